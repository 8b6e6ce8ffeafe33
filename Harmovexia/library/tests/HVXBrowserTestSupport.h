#pragma once
// A fresh store in the test's own folder, for the browser models' tests.
#include <QUrl>
#include <memory>

#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

class HVXBrowserStoreTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    }

    std::shared_ptr<HVXDatabase> m_database;
};
