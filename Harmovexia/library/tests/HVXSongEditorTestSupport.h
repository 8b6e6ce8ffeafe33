#pragma once
// The information panel over a store whose songs are generated, tagged audio files in the test's
// folder, with the settings a test sets removed again afterwards.
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>

#include "Harmovexia/library/views/HVXSongEditor.h"
#include "Harmovexia/library/views/HVXSongInfoPanel.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/TagItemManager.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"
#include "platform/arraycontroller/HVXArrayController.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

class HVXSongEditorTest : public HVX8Test {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(QUrl::fromLocalFile(path("Library.hvxdb")));
        m_tagItems = std::make_unique<TagItemManager>(m_database);
        m_editor = std::make_unique<HVXSongEditor>(m_controller, *m_tagItems);
        set(HVXKeyViewOptionKey, 0);
        set(HVXAutomaticallyRenameFilesKey, true);
        set(HVXFileRenamingFormatKey, 1);
        set(HVXWritesID3TagKey, true);
        set(HVXID3TagOptionKey, 1);
        set(HVXID3TagValueKey, 2);
    }
    void TearDown() override {
        // Bit rates of the songs' files are read on pool threads; their log lines end here.
        QThreadPool::globalInstance()->waitForDone();
        m_editor.reset();
        for (const QString& key : m_settings)
            HVXUserDefaults::standardUserDefaults().removeObjectForKey(key);
        HVX8Test::TearDown();
    }
    void set(const QString& key, const QVariant& value) {
        m_settings.append(key);
        HVXUserDefaults::standardUserDefaults().setObject(key, value);
    }
    QString path(const QString& name) const { return m_folder.filePath(name); }

    // A song over a new file titled "Song", with an ".asd" sidecar: key 8A, tempo 127.6,
    // energy 7.
    std::shared_ptr<HVXDataSong> song(const QString& name,
                                      HVXFixtureFormat format = HVXFixtureFormat::Mp3Cbr) {
        const QString file = HVXWriteTaggedFile(path(name), format, QStringLiteral("Song"));
        EXPECT_FALSE(file.isEmpty());
        QFile sidecar(file + QStringLiteral(".asd"));
        EXPECT_TRUE(sidecar.open(QIODevice::WriteOnly));
        auto made = m_database->newLibrarySong();
        made->setPath(file);
        made->setKey(QStringLiteral("8A"));
        made->setTempo(127.6f);
        made->setEnergy(7);
        return made;
    }
    // Shows the items in the list with the first song row selected.
    void list(const QList<std::shared_ptr<QObject>>& items, int selected = 0) {
        m_controller.setContent(items);
        m_controller.setSelectionIndexes({selected});
    }

    // Runs steps inside the panel's modal session; the panel is closed afterwards if still open.
    void whileOpen(const std::function<void(HVXSongInfoPanel&)>& steps) {
        QTimer::singleShot(0, [&] {
            m_editor->panel().activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&m_editor->panel()));
            steps(m_editor->panel());
            if (m_editor->isEditing()) m_editor->stopEditing();
        });
        m_editor->startEditing();
    }

    // Clicks the button and serves the main thread until the write it started, if any, ends.
    void press(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(HVXRunUntil([&] { return !m_editor->isWriting(); }));
    }

    // Picks the item titled title the way the keyboard does: arrows on the focused pop-up.
    static void choose(QComboBox& popUp, const QString& title) {
        const int wanted = popUp.findText(title);
        ASSERT_GE(wanted, 0) << title.toStdString();
        popUp.setFocus();
        for (int guard = 0; popUp.currentIndex() != wanted && guard < 40; ++guard)
            QTest::keyClick(&popUp, popUp.currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_EQ(popUp.currentIndex(), wanted);
    }
    static void retype(QLineEdit& field, const QString& text) {
        field.setFocus();
        field.selectAll();
        QTest::keyClick(&field, Qt::Key_Backspace);
        QTest::keyClicks(&field, text);
    }
    static QString title(const QString& file) {
        const auto tag = HVXTag::tagAtPath(file, true);
        return tag ? tag->title() : QStringLiteral("<no tag>");
    }
    static QByteArray digest(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    QTemporaryDir m_folder;
    HVXApplicationPalette m_palette;
    std::shared_ptr<HVXDatabase> m_database;
    std::unique_ptr<TagItemManager> m_tagItems;
    HVXArrayController m_controller;
    std::unique_ptr<HVXSongEditor> m_editor;

private:
    QStringList m_settings;
};
