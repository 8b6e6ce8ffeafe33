#pragma once
/*
 * Test support. Every test program's main (HVXTestMain.cpp) points HOME and the XDG folders at a
 * fresh temporary folder before anything runs, then creates an offscreen QApplication, so no
 * test touches the real home. HVXTemporaryFolderTest gives each test an empty folder of its own.
 */
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The temporary home of this test program.
QString HVXTestHome();

class HVXTemporaryFolderTest : public ::testing::Test {
protected:
    // Path of name inside this test's own folder.
    QString path(const QString& name) const { return m_folder.filePath(name); }
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};
