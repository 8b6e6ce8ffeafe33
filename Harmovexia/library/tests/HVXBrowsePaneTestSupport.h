/*
 * Builds a store whose names, keys, tempos, volumes and dates follow simple patterns of the song's
 * number, puts a browse pane on it and drives the pane with mouse and drag events sent to the
 * sidebar's viewport. Tests change data through the pane's controllers or the store and read the
 * outcome from the lists, the asker and m_copies. Their expected numbers come from the patterns in
 * SetUp, so a changed pattern changes those numbers too.
 */
#pragma once
// The browse pane on a fixture store of 50 songs with files, shown offscreen in the program's
// fonts, with a scripted asker, its own settings, an analysis queue and a recording file copier.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/library/HVXAnalysisFolder.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/tests/HVXBrowserTestSupport.h"
#include "Harmovexia/library/views/HVXBrowsePaneView.h"
#include "Harmovexia/library/views/HVXCollectionsTableView.h"
#include "Harmovexia/library/views/HVXSongsTableView.h"
#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/tests/support/HVXScopedDragSource.h"
#include "Harmovexia/theme/tables/tests/HVXTableTestSupport.h"
#include "store/HVXDataCollection.h"
#include "tests/support/HVXScreenshots.h"

class HVXBrowsePaneTest : public HVXTableTest {
protected:
    // Dealt out by i % 7, so of the 50 songs eight have 8A and each other key has seven.
    static constexpr const char* kKeys[] = {"8A", "9A", "10A", "8B", "11B", "2A", "5A"};

    void SetUp() override {
        HVXTableTest::SetUp();
        m_defaults.setBool(HVXAdjustTempoKey, true);
        m_defaults.setInteger(HVXTempoMinimumKey, 70);
        m_defaults.setInteger(HVXTempoMaximumKey, 140);
        m_defaults.setInteger(HVXKeyViewOptionKey, 0);
        QDir().mkpath(path("music"));
        // Thirty days back and a minute apart: the dates follow the order of creation, and no song
        // counts as added during the last 24 hours until a test gives it a new date.
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < 50; ++i) {
            auto song = m_database->newLibrarySong();
            // Every fifth song is an anthem, which makes 10 anthems and 40 tracks.
            song->setName(i % 5 == 0 ? QStringLiteral("House Anthem %1").arg(i)
                                     : QStringLiteral("Track %1").arg(i));
            song->setArtist(QStringLiteral("Artist %1").arg(i % 7));
            song->setKey(QString::fromLatin1(kKeys[i % 7]));
            // Song 3 lies below the tempo range of 70 to 140 set above; doubled it is 128.2, and a
            // search for 128 finds it along with the songs at 128.
            song->setTempo(i == 3 ? 64.1f : i % 4 == 0 ? 128.0f : 100.0f + i);
            song->setVolume(i % 10 == 9 ? -20.0f : -12.0f);
            song->setAnalysisDate(start.addSecs(i * 60));
            QFile file(path(QStringLiteral("music/%1.mp3").arg(i)));
            // Opening for writing creates an empty file, so the song's URL points to something
            // that exists.
            file.open(QIODevice::WriteOnly);
            song->setFileURL(QUrl::fromLocalFile(file.fileName()));
            m_songs.append(song);
        }
        m_pane = std::make_unique<HVXBrowsePaneView>(m_asker, m_defaults);
        // The lambda reads m_wheelKeys when it is called, so a test changes the list and then
        // calls search().
        m_pane->setSelectedKeysSource([this] { return m_wheelKeys; });
        m_pane->setAnalysisController(&m_analysis);
        m_pane->setDatabase(m_database);
        // Copies nothing: it only notes the target folder and the number of songs for the test to
        // compare.
        m_pane->collectionsTableView().setFileCopier([this](const auto& songs, const QUrl& folder) {
            m_copies.append({folder.toLocalFile(), int(songs.size())});
        });
        m_pane->resize(1180, 640);
        m_pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
    }

    void TearDown() override {
        // The pane goes first, while the asker, settings, queue and store it was given still
        // exist.
        m_pane.reset();
        HVXTableTest::TearDown();
    }

    QString path(const QString& name) const { return m_folder.filePath(name); }
    HVXCollectionsArrayController& collections() const { return m_pane->collectionsController(); }
    HVXSongsArrayController& songs() const { return m_pane->songsController(); }
    HVXCollectionsTableView& sidebar() const { return m_pane->collectionsTableView(); }
    HVXSongsTableView& table() const { return m_pane->songsTableView(); }

    std::shared_ptr<HVXDataCollection> userCollection(const QString& name) {
        auto collection = m_database->newCollection();
        collection->setName(name);
        // One past the present number of items, so the new collection's index follows those
        // already listed.
        collection->setIndex(qint16(collections().content().size() + 1));
        QList<HVXArrayController::Object> content = collections().content();
        content.append(collection);
        collections().setContent(content);
        return collection;
    }

    int rowOf(const std::shared_ptr<QObject>& item) const {
        // Gives -1 for an item that is not arranged, which tests use to see that a collection is
        // gone.
        return int(collections().arrangedObjects().indexOf(item));
    }

    void selectRow(int row) {
        QTest::mouseClick(sidebar().viewport(), Qt::LeftButton, {},
                          sidebar().visualRect(sidebar().model()->index(row, 0)).center());
    }

    // The queue holding the row alone, selected in the sidebar until the list shows the row (the
    // queue shown just before reloads its rows a spacing after its last reload).
    bool showQueueRow(const std::shared_ptr<HVXAnalysisFile>& row) {
        auto* folder = dynamic_cast<HVXAnalysisFolder*>(collections().analysisFolder().get());
        folder->setRows({row});
        selectRow(0);
        // The size alone would not do: a queue shown before with one row also has size 1, so the
        // row itself is compared.
        return QTest::qWaitFor([&] {
            return songs().arrangedObjects().size() == 1 &&
                   songs().arrangedObjects().first().get() == row.get();
        });
    }

    QPoint rowCenter(int row) const {
        return sidebar().visualRect(sidebar().model()->index(row, 0)).center();
    }

    // A drag from source (null: another program) entering the sidebar and moving to at;
    // whether the sidebar takes it there.
    bool hoverSidebar(QMimeData& data, QWidget* source, QPoint at,
                      Qt::KeyboardModifiers modifiers = {}) {
        const HVXScopedDragSource dragging(source);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              modifiers);
        QCoreApplication::sendEvent(sidebar().viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        // The answer is read from the move, not the entry, because the sidebar can take a drag as
        // it enters and still refuse it at this place.
        QCoreApplication::sendEvent(sidebar().viewport(), &move);
        return move.isAccepted();
    }

    // The drag hovering and then dropped at; the drop's action.
    Qt::DropAction dropOnSidebar(QMimeData& data, QWidget* source, QPoint at,
                                 Qt::KeyboardModifiers modifiers = {}) {
        // A refused hover ends here without a drop event, as a real drag would.
        if (!hoverSidebar(data, source, at, modifiers)) return Qt::IgnoreAction;
        // The source set inside hoverSidebar() ended with that call, so it is set again for the
        // drop.
        const HVXScopedDragSource dragging(source);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(sidebar().viewport(), &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    void shoot(QWidget& widget, const QString& name) {
        for (const bool dark : {false, true}) {
            setLook(dark);
            QCoreApplication::processEvents();
            HVXSaveScreenshot(widget, name + (dark ? "-dark" : "-light"));
        }
        // Back to the light look, so that whatever the test checks next does not depend on a
        // picture having been taken.
        setLook(false);
    }

    // Declared first because the store and the settings below take their paths from it; members
    // are destroyed in reverse, so the folder is removed after them.
    QTemporaryDir m_folder;
    std::shared_ptr<HVXDatabase> m_database = std::make_shared<HVXDatabase>(
        QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Library.hvxdb"))));
    HVXUserDefaults m_defaults{m_folder.filePath(QStringLiteral("defaults.ini"))};
    HVXScriptedAsker m_asker;
    HVXAnalysisController m_analysis{m_database};
    QList<std::shared_ptr<HVXDataSong>> m_songs;
    QStringList m_wheelKeys;
    QList<std::pair<QString, int>> m_copies;
    std::unique_ptr<HVXBrowsePaneView> m_pane;
};
