#pragma once
// A fresh store and settings in the test's own folder, and a scripted asker, for the browser
// models' and views' tests.
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "Harmovexia/library/HVXBrowserAsker.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

// Answers each question as set and records what it was asked.
class HVXScriptedAsker : public HVXBrowserAsker {
public:
    void beep() override { ++beeps; }
    int runRemoveCollectionPanel(const QString& message) override {
        messages << message;
        return removeAnswer;
    }
    int runDragDialog() override {
        ++dragDialogs;
        return dragDialogAnswer;
    }
    bool confirmSongRemoval(const QString& message, const QString& informativeText) override {
        messages << message + '|' + informativeText;
        return confirmsRemoval;
    }
    // A refused answer is shown and then cancelled, as a person who gives up would.
    std::optional<QString> runCollectionNameSheet(const QString& title, const QString& name,
                                                  const NameRefusal& refusal) override {
        messages << title + '|' + name;
        if (whileAsking) whileAsking();
        const QString refused = sheetAnswer && refusal ? refusal(*sheetAnswer) : QString();
        if (refused.isEmpty()) return sheetAnswer;
        messages << refused;
        return std::nullopt;
    }
    QString chooseExportFolder() override {
        if (whileAsking) whileAsking();
        return exportFolder;
    }

    int beeps = 0;
    int removeAnswer = 0;
    int dragDialogs = 0;
    int dragDialogAnswer = 0;
    bool confirmsRemoval = false;
    std::optional<QString> sheetAnswer;
    QString exportFolder;
    QStringList messages;
    // Runs while a sheet or the folder chooser is up.
    std::function<void()> whileAsking;
};

class HVXBrowserStoreTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    }

    std::shared_ptr<HVXDatabase> m_database;
    HVXUserDefaults m_defaults{path(QStringLiteral("defaults.ini"))};
    HVXScriptedAsker m_asker;
};
