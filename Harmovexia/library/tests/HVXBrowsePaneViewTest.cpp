#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMutex>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QToolTip>
#include <functional>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/HVXAnalysisOperation.h"
#include "Harmovexia/analysisqueue/tests/HVXAnalysisControllerTestSupport.h"
#include "Harmovexia/library/HVXAnalysisFolder.h"
#include "Harmovexia/library/HVXBrowsePaneBindingsHelper.h"
#include "Harmovexia/library/HVXSongRowValues.h"
#include "Harmovexia/library/HVXSongsArtworkLoader.h"
#include "Harmovexia/library/HVXSongsTableModel.h"
#include "Harmovexia/library/tests/HVXBrowsePaneTestSupport.h"
#include "Harmovexia/library/views/HVXCollectionThemeCell.h"
#include "Harmovexia/library/views/HVXRowDragImage.h"
#include "Harmovexia/library/views/HVXSongTableCommands.h"
#include "Harmovexia/library/views/HVXSongsTableOverlays.h"
#include "Harmovexia/library/views/HVXSongsTableViewCommands.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "Harmovexia/theme/hvx8/HVX8PlayPauseButton.h"
#include "Harmovexia/theme/tables/HVXThemeItemDelegate.h"
#include "Harmovexia/theme/tables/HVXThemeTableHeaderView.h"
#include "platform/toolkit/tests/HVXPaintSpy.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSmartCollection.h"

namespace {

QStringList names(const QList<HVXArrayController::Object>& rows) {
    QStringList listed;
    for (const auto& row : rows) listed << static_cast<const HVXDataSong&>(*row).name();
    return listed;
}

// Within what a picture's compression changes of a plain colour.
bool closeColors(const QColor& shown, const QColor& expected) {
    return qAbs(shown.red() - expected.red()) <= 12 &&
           qAbs(shown.green() - expected.green()) <= 12 &&
           qAbs(shown.blue() - expected.blue()) <= 12;
}

}  // namespace

// A DJ building a set in the browse pane.
TEST_F(HVXBrowsePaneTest, BuildingASet) {
    userCollection("Untitled");
    userCollection("Untitled 1");
    m_asker.sheetAnswer = "   ";
    if (!collections().analysisFolder()) {
        // Without the queue's row the add button ends the library row, clear of every badge.
        const QRect library = sidebar().visualRect(
            sidebar().model()->index(rowOf(collections().libraryCollection()), 0));
        EXPECT_TRUE(library.contains(sidebar().addCollectionButton().geometry().center()));
    }
    QTest::mouseClick(&sidebar().addCollectionButton(), Qt::LeftButton);
    const auto created =
        std::dynamic_pointer_cast<HVXDataCollection>(collections().content().last());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name(), "Untitled 2");
    // The new collection is shown, and the search field names it.
    EXPECT_EQ(collections().selectedObjects(), QList<HVXArrayController::Object>{created});
    EXPECT_EQ(m_pane->searchField().placeholderText(), "Search in Untitled 2");

    // Three library songs dragged onto it are copied; its badge reads 3.
    selectRow(rowOf(collections().libraryCollection()));
    songs().setSelectionIndexes({0, 1, 2});
    std::unique_ptr<QMimeData> drag(songs().mimeDataForRows(songs().selectionIndexes()));
    EXPECT_EQ(dropOnSidebar(*drag, &table(), rowCenter(rowOf(created))), Qt::CopyAction);
    EXPECT_EQ(created->songs().size(), 3);
    EXPECT_EQ(m_database->libraryCollection()->songs().size(), 50);
    // The badge follows in a turn of its own.
    EXPECT_TRUE(
        HVXRunUntil([&] { return sidebar().cellForRow(rowOf(created)).countString() == "3"; }));

    m_asker.sheetAnswer = "Warm-up";
    QTest::mouseDClick(sidebar().viewport(), Qt::LeftButton, {}, rowCenter(rowOf(created)));
    EXPECT_EQ(created->name(), "Warm-up");

    // Its files go into a new folder beside "Warm-up" and "Warm-up 1".
    const QString exports = path("exports");
    for (const char* taken : {"Warm-up", "Warm-up 1"}) QDir().mkpath(exports + "/" + taken);
    m_asker.exportFolder = exports;
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowCenter(rowOf(created)));
    QCoreApplication::sendEvent(sidebar().viewport(), &rightClick);
    ASSERT_TRUE(sidebar().menu().isVisible());
    shoot(*m_pane, "browse-pane-menu");
    sidebar().menu().actions().last()->trigger();
    sidebar().menu().hide();
    ASSERT_EQ(m_copies.size(), 1);
    EXPECT_EQ(m_copies[0], std::pair(exports + "/Warm-up 2", 3));

    // A search that finds nothing, then cleared.
    selectRow(rowOf(collections().libraryCollection()));
    QTest::keyClicks(&m_pane->searchField(), "zzz");
    EXPECT_EQ(table().displayState(), HVXSongsTableView::DisplayState::NoSearchResults);
    EXPECT_TRUE(table().noSearchResultsView()->isVisible());
    EXPECT_FALSE(table().themeHeader().drawCells());
    shoot(*m_pane, "browse-pane-no-results");
    m_pane->searchField().clear();
    EXPECT_EQ(table().displayState(), HVXSongsTableView::DisplayState::Songs);
    EXPECT_TRUE(table().themeHeader().drawCells());
    EXPECT_FALSE(table().noSearchResultsView()->isVisible());
    EXPECT_TRUE(m_pane->searchField().isVisible());
    shoot(*m_pane, "browse-pane-library");

    // The empty queue.
    selectRow(0);
    EXPECT_EQ(table().displayState(), HVXSongsTableView::DisplayState::EmptyQueue);
    EXPECT_TRUE(table().emptyQueueView().isVisible());
    EXPECT_FALSE(m_pane->searchField().isVisible());
    shoot(*m_pane, "browse-pane-empty-queue");

    // A file dragged over the list while "Improve Tracks" shows switches to the queue.
    selectRow(rowOf(collections().improveCollection()));
    ASSERT_TRUE(collections().isImproveCollectionSelected());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(path("music/0.mp3"))});
    QDragEnterEvent enter(table().viewport()->rect().center(), Qt::CopyAction, &files,
                          Qt::LeftButton, {});
    QCoreApplication::sendEvent(table().viewport(), &enter);
    EXPECT_TRUE(collections().isAnalysisFolderSelected());
    ASSERT_NE(table().dropHighlightView(), nullptr);
    shoot(*m_pane, "browse-pane-file-drag");
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(table().viewport(), &leave);
    EXPECT_EQ(table().dropHighlightView(), nullptr);
}

// The browser models' check: search, key wheel, and songs moved or copied between collections.
TEST_F(HVXBrowsePaneTest, SearchingAndSortingSongsIntoCollections) {
    selectRow(rowOf(collections().libraryCollection()));
    QSignalSpy recounts(&m_pane->counters(), &HVXBrowsePaneBindingsHelper::quietCountChanged);
    QTest::keyClicks(&m_pane->searchField(), "128 house");
    // The blank after 128 leaves the search as it was.
    EXPECT_EQ(recounts.size(), 8) << "one recount a keystroke that changes the search";
    const QStringList found = names(songs().arrangedObjects());
    // Songs at 128 (every fourth), the one at 64.1, and those holding both words.
    EXPECT_EQ(found.size(), 14);
    EXPECT_TRUE(found.contains("Track 3"));
    EXPECT_FALSE(found.contains("House Anthem 5"));
    shoot(*m_pane, "browse-pane-search");
    m_wheelKeys = {"8A"};
    m_pane->search();
    EXPECT_EQ(songs().arrangedObjects().size(), 14 + 6);  // the 8A songs not yet listed join
    EXPECT_EQ(m_pane->countField().text(), "20 songs");

    m_pane->searchField().clear();
    m_wheelKeys.clear();
    m_pane->search();
    auto a = userCollection("A");
    auto b = userCollection("B");
    m_database->addSongs(m_songs.mid(0, 6), a);
    selectRow(rowOf(a));
    QCoreApplication::processEvents();
    songs().setSelectionIndexes({0, 1, 2});
    const QList<HVXArrayController::Object> dragged = songs().selectedObjects();
    std::unique_ptr<QMimeData> move(songs().mimeDataForRows(songs().selectionIndexes()));
    EXPECT_EQ(dropOnSidebar(*move, &table(), rowCenter(rowOf(b))), Qt::MoveAction);
    EXPECT_EQ(a->songs().size(), 3);
    EXPECT_EQ(b->songs().size(), 3);
    for (const auto& song : dragged)
        EXPECT_FALSE(a->songs().contains(std::static_pointer_cast<HVXDataSong>(song)));

    // The list reloads once the spacing between reloads allows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return songs().arrangedObjects().size() == 3; }));
    songs().setSelectionIndexes({0});
    std::unique_ptr<QMimeData> copy(songs().mimeDataForRows(songs().selectionIndexes()));
    EXPECT_EQ(dropOnSidebar(*copy, &table(), rowCenter(rowOf(b)), Qt::AltModifier), Qt::CopyAction);
    EXPECT_EQ(a->songs().size(), 3);
    EXPECT_EQ(b->songs().size(), 4);
}

// Every song selected, then a search typed and taken back: the songs it hid are left unselected
// among the selected ones, and show so, until a click selects one song alone.
TEST_F(HVXBrowsePaneTest, ASearchTakenBackLeavesTheSongsItHidUnselected) {
    selectRow(rowOf(collections().libraryCollection()));
    QCoreApplication::processEvents();
    const int title = HVXSongsTableModel::columnOf(QStringLiteral("name"));
    const auto titleCell = [&](int row) {
        return table().visualRect(table().model()->index(row, title));
    };
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, titleCell(0).center());
    QTest::keyClick(&table(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(songs().selectionIndexes().size(), 50);
    QLineEdit& field = m_pane->searchField();
    field.setFocus();
    QTest::keyClick(&field, 'k');  // the tracks, not the anthems
    ASSERT_EQ(songs().arrangedObjects().size(), 40);
    QTest::keyClick(&field, Qt::Key_Backspace);
    ASSERT_EQ(songs().arrangedObjects().size(), 50);

    QStringList selected = names(songs().selectedObjects());
    EXPECT_EQ(selected.size(), 40);
    EXPECT_TRUE(selected.filter(QStringLiteral("House Anthem")).isEmpty());
    EXPECT_EQ(table().selectionModel()->selectedRanges().ranges().size(), 10);
    // Each row on screen shows the selection's tint above its title, or the plain background.
    const QImage shown = HVXGrabImage(*table().viewport());
    for (int row = table().rowAt(0); row >= 0 && titleCell(row).bottom() < shown.height(); ++row) {
        SCOPED_TRACE(row);
        const QRect cell = titleCell(row);
        const QColor tint = shown.pixelColor(cell.right() - 8, cell.top() + 4);
        EXPECT_NE(HVX8ColorNear(tint, Qt::white), bool(table().isRowSelected(row)));
    }
    shoot(*m_pane, QStringLiteral("song-list-scattered-selection"));

    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, titleCell(7).center());
    EXPECT_EQ(songs().selectionIndexes(), QList<int>{7});
    EXPECT_TRUE(table().hasFocus());
}

TEST_F(HVXBrowsePaneTest, SidebarRowsBadgesAndTooltips) {
    auto empty = userCollection("Empty");
    auto twelve = userCollection("Twelve");
    m_database->addSongs(m_songs.mid(0, 12), twelve);
    auto longName = userCollection(QString(10000, QLatin1Char('W')));
    m_database->addSongs(m_songs.mid(0, 3), longName);
    m_songs[49]->setAnalysisDate(QDateTime::currentDateTimeUtc());
    collections().fileWasAnalyzed();
    const int library = rowOf(collections().libraryCollection());
    ASSERT_TRUE(HVXRunUntil([&] {
        return sidebar().cellForRow(rowOf(twelve)).countString() == "12" &&
               sidebar().cellForRow(rowOf(longName)).countString() == "3" &&
               collections().songCount(*empty) &&
               collections().songCount(*m_database->libraryCollection());
    }));
    EXPECT_EQ(sidebar().cellForRow(library).title(), "My Collection");
    EXPECT_EQ(sidebar().cellForRow(library).countString(), "");
    EXPECT_EQ(sidebar().cellForRow(rowOf(empty)).countString(), "");
    const QRectF frame = sidebar().visualRect(sidebar().model()->index(rowOf(twelve), 0));
    EXPECT_DOUBLE_EQ(sidebar().cellForRow(rowOf(twelve)).badgeRect(frame).right(),
                     HVXCollectionThemeCell::kBadgeEnd);
    EXPECT_EQ(frame.height(), 38);
    // A long name is elided before its badge.
    const QRectF longRow = sidebar().visualRect(sidebar().model()->index(rowOf(longName), 0));
    const HVXCollectionThemeCell& longCell = sidebar().cellForRow(rowOf(longName));
    QImage drawn(longRow.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        longCell.drawWithFrame(painter, QRectF(QPointF(), longRow.size()), {});
    }
    const int beforeBadge = int(longCell.badgeRect(longRow).left()) - 2;
    for (int y = 0; y < drawn.height(); ++y) EXPECT_EQ(qAlpha(drawn.pixel(beforeBadge, y)), 0) << y;
    selectRow(library);
    EXPECT_EQ(table().visualRect(table().model()->index(0, 1)).height(), 37);
    // The pause control at the end of the queue's row, the add button at the end of the
    // library's, both ending where the badges do.
    for (const auto& [control, row] :
         {std::pair<QWidget*, int>(&sidebar().pauseButton(), 0),
          std::pair<QWidget*, int>(&sidebar().addCollectionButton(), library)}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(sidebar()
                        .visualRect(sidebar().model()->index(row, 0))
                        .contains(control->geometry().center()));
        EXPECT_EQ(control->geometry().right() + 1, HVXCollectionThemeCell::kBadgeEnd);
    }

    const struct {
        QPoint at;
        const char* tip;
    } tips[] = {
        {sidebar().addCollectionButton().geometry().center(), "Add a new collection"},
        {sidebar().pauseButton().geometry().center(), "Resume file analysis"},
        {rowCenter(0) - QPoint(80, 0), "Songs analyzed since Harmovexia was started"},
        {rowCenter(library) - QPoint(80, 0), "Your complete library of songs"},
        {rowCenter(rowOf(collections().improveCollection())),
         "Songs which can be improved with Lustrafy"},
        {rowCenter(rowOf(collections().recentlyAddedCollection())),
         "Songs added during the last 24 hours"},
        {rowCenter(rowOf(twelve)), "Twelve"},
    };
    for (const auto& row : tips) {
        SCOPED_TRACE(row.tip);
        EXPECT_EQ(sidebar().toolTipAt(row.at), row.tip);
    }
    sidebar().pauseButton().setShowPause(true);
    EXPECT_EQ(sidebar().toolTipAt(sidebar().pauseButton().geometry().center()),
              "Pause file analysis");

    // Drops: on a row a ring, between rows a bar, past the last row a bar at its bottom.
    QMimeData outside;
    outside.setUrls({QUrl::fromLocalFile(path("music/1.mp3"))});
    const QRect emptyRow = sidebar().visualRect(sidebar().model()->index(rowOf(empty), 0));
    hoverSidebar(outside, nullptr, emptyRow.center());
    EXPECT_EQ(sidebar().dropRow(), rowOf(empty));
    EXPECT_EQ(sidebar().dropOperation(), HVXDropOperation::On);
    shoot(sidebar(), "sidebar-drop-ring");

    sidebar().selectionModel()->clearSelection();
    collections().setSelectionIndexes({rowOf(twelve)});
    std::unique_ptr<QMimeData> reorder(collections().mimeDataForRows({rowOf(twelve)}));
    hoverSidebar(*reorder, &sidebar(), emptyRow.topLeft() + QPoint(20, 2));
    EXPECT_EQ(sidebar().dropRow(), rowOf(empty));
    EXPECT_EQ(sidebar().dropOperation(), HVXDropOperation::Above);
    const int rows = sidebar().model()->rowCount();
    const QRect last = sidebar().visualRect(sidebar().model()->index(rows - 1, 0));
    collections().setSelectionIndexes({rowOf(empty)});
    std::unique_ptr<QMimeData> reorderEmpty(collections().mimeDataForRows({rowOf(empty)}));
    hoverSidebar(*reorderEmpty, &sidebar(), QPoint(20, last.bottom() + 10));
    EXPECT_EQ(sidebar().dropRow(), rows);
    EXPECT_EQ(sidebar().dropOperation(), HVXDropOperation::Above);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(sidebar().viewport(), &leave);
    EXPECT_EQ(sidebar().dropRow(), -1);
}

// A click on the sidebar's empty part below its rows, with or without a modifier, keeps the item
// selected and the list showing its songs.
TEST_F(HVXBrowsePaneTest, AClickBelowTheSidebarsRowsKeepsTheSelection) {
    auto twelve = userCollection("Twelve");
    m_database->addSongs(m_songs.mid(0, 12), twelve);
    const QRect last =
        sidebar().visualRect(sidebar().model()->index(sidebar().model()->rowCount() - 1, 0));
    const QPoint below(20, last.bottom() + 20);
    ASSERT_LT(below.y(), sidebar().viewport()->height());
    const struct {
        std::shared_ptr<QObject> item;
        qsizetype songs;
    } selected[] = {{collections().libraryCollection(), m_songs.size()}, {twelve, 12}};
    for (const auto& [item, shown] : selected) {
        for (const Qt::KeyboardModifier modifier :
             {Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier}) {
            SCOPED_TRACE(testing::Message() << rowOf(item) << " " << modifier);
            selectRow(rowOf(item));
            ASSERT_TRUE(HVXRunUntil([&] { return songs().arrangedObjects().size() == shown; }));
            QTest::mouseClick(sidebar().viewport(), Qt::LeftButton, modifier, below);
            QCoreApplication::processEvents();
            EXPECT_EQ(collections().selectedObjects(), QList<HVXArrayController::Object>{item});
            EXPECT_EQ(songs().arrangedObjects().size(), shown);
        }
    }
}

// Rows and counts are read as they paint: a change made elsewhere (the analysis storing a song)
// must repaint them without any click.
TEST_F(HVXBrowsePaneTest, ChangesMadeElsewhereRepaintTheRowsAndCounts) {
    auto twelve = userCollection("Twelve");
    selectRow(rowOf(collections().libraryCollection()));
    QCoreApplication::processEvents();
    // The sidebar row whose count changed; none for the song list.
    const auto sidebarRowOf = [&](const std::shared_ptr<QObject>& item) {
        return std::function<QRect()>([&, item] { return sidebar().rectOfRow(rowOf(item)); });
    };
    const struct {
        const char* name;
        std::function<void()> change;
        QWidget* repainted;
        std::function<QRect()> countRow;
    } cases[] = {
        {"a shown song's artist", [&] { m_songs[0]->setArtist(QStringLiteral("Renamed")); },
         table().viewport(), [] { return QRect(); }},
        {"a user collection's songs", [&] { m_database->addSongs(m_songs.mid(0, 3), twelve); },
         sidebar().viewport(), sidebarRowOf(twelve)},
        {"a song joining the library",
         [&] { m_database->newLibrarySong()->setName(QStringLiteral("Joining")); },
         sidebar().viewport(), sidebarRowOf(collections().libraryCollection())},
        {"a smart collection's songs",
         [&] {
             m_songs[49]->setAnalysisDate(QDateTime::currentDateTimeUtc());
             HVXNotificationCenter::defaultCenter().post(
                 HVXAnalysisControllerDidAnalyzeFileNotification, &m_analysis);
         },
         sidebar().viewport(), sidebarRowOf(collections().recentlyAddedCollection())},
        {"a stored collection's count read",
         [&] { emit collections().songCountsChanged({twelve.get()}); }, sidebar().viewport(),
         sidebarRowOf(twelve)},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTest::qWait(20);
        HVXPaintRegionSpy spy(*entry.repainted);
        entry.change();
        // The row showing the new count is painted whole, its badge with it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QRegion row(entry.countRow().intersected(entry.repainted->rect()));
                return !spy.painted.isEmpty() && row.subtracted(spy.painted).isEmpty();
            },
            2000));
    }
}

// A change repaints the rows it names or moves, and no other: a song analysed into a long list
// below the rows on screen repaints none of them.
TEST_F(HVXBrowsePaneTest, ChangesRepaintOnlyTheRowsTheyNameOrMove) {
    selectRow(rowOf(collections().libraryCollection()));
    QWidget& rows = *table().viewport();
    ASSERT_GE(table().rowAt(rows.height() - 1), 0) << "the rows must fill the screen";
    const auto joining = [&](const QDateTime& analysed) {
        return [&, analysed] {
            auto song = m_database->newLibrarySong();
            song->setName(QStringLiteral("Joining"));
            song->setAnalysisDate(analysed);
        };
    };
    const auto rowOfSong = [&](const std::shared_ptr<HVXDataSong>& song) {
        return QRegion(table().rectOfRow(int(songs().arrangedObjects().indexOf(song))));
    };
    const QDateTime first = m_songs.first()->analysisDate();
    const struct {
        const char* name;
        int scrolledTo;
        std::function<void()> change;
        int joins;
        std::function<QRegion()> repainted;
    } cases[] = {
        {"a song joining after the last row", 0, joining(first.addDays(60)), 1,
         [] { return QRegion(); }},
        {"a song joining before the first row", 0, joining(first.addDays(-1)), 1,
         [&] { return QRegion(rows.rect()); }},
        {"a song joining above the rows of a scrolled list", 5, joining(first.addDays(-2)), 1,
         [] { return QRegion(); }},
        {"a shown song's artist", 0, [&] { m_songs[2]->setArtist(QStringLiteral("Renamed")); }, 0,
         [&] { return rowOfSong(m_songs[2]); }},
    };
    const auto songAtTop = [&] { return songs().arrangedObjects().value(table().rowAt(0)); };
    // With the rows' artwork and tags in and no changed song waiting to be placed, the table lays
    // its rows out before it answers where a point is, and a repaint of one corner pixel then
    // carries with it every repaint asked before: the region painted since.
    const QRect corner(rows.width() - 1, rows.height() - 1, 1, 1);
    const auto paintedWhenSettled = [&] {
        HVXPaintRegionSpy spy(rows);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            m_database->managedObjectContext()->processPendingChanges();
            return table().artworkLoader().pendingCount() == 0 && !HVXSongRowSnapshotsLoading() &&
                   !songs().placesChangedSongsLater();
        }));
        table().indexAt(QPoint());
        rows.update(corner);
        EXPECT_TRUE(QTest::qWaitFor([&] { return spy.painted.contains(corner); }));
        return spy.painted.subtracted(corner);
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        table().verticalScrollBar()->setValue(entry.scrolledTo);
        // The rows at rest first: what painting them or loading their files wrote into their songs
        // announced, placed and repainted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return paintedWhenSettled().isEmpty(); }));
        const qsizetype shown = songs().arrangedObjects().size();
        const HVXArrayController::Object top = songAtTop();
        QSignalSpy announced(m_database->managedObjectContext(),
                             &HVXManagedObjectContext::objectsDidChange);
        HVXPaintRegionSpy spy(rows);
        entry.change();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !announced.isEmpty() && songs().arrangedObjects().size() == shown + entry.joins;
        }));
        const QRegion painted = spy.painted.subtracted(corner) + paintedWhenSettled();
        const QRegion expected = entry.repainted().intersected(rows.rect()).subtracted(corner);
        EXPECT_TRUE(painted.subtracted(expected).isEmpty() &&
                    expected.subtracted(painted).isEmpty())
            << "painted " << painted.boundingRect().height() << " px from "
            << painted.boundingRect().top() << ", expected " << expected.boundingRect().height()
            << " px from " << expected.boundingRect().top();
        // A scrolled list keeps the rows it shows where they were painted.
        if (entry.scrolledTo > 0) EXPECT_EQ(songAtTop(), top);
    }
}

TEST_F(HVXBrowsePaneTest, SheetsMenuAndPlaceholders) {
    auto set = userCollection("Set");
    m_asker.sheetAnswer = "";
    QTest::mouseDClick(sidebar().viewport(), Qt::LeftButton, {}, rowCenter(rowOf(set)));
    EXPECT_EQ(set->name(), "Set");

    const auto menuFor = [this](int row) {
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowCenter(row));
        QCoreApplication::sendEvent(sidebar().viewport(), &rightClick);
        const QList<QAction*> actions = sidebar().menu().actions();
        const std::pair enabled(actions[0]->isEnabled(), actions[1]->isEnabled());
        sidebar().menu().hide();
        return enabled;
    };
    EXPECT_EQ(menuFor(rowOf(set)), std::pair(true, true));
    for (const auto& item : {collections().analysisFolder(),
                             HVXArrayController::Object(collections().libraryCollection()),
                             HVXArrayController::Object(collections().improveCollection()),
                             HVXArrayController::Object(collections().recentlyAddedCollection())}) {
        SCOPED_TRACE(rowOf(item));
        EXPECT_EQ(menuFor(rowOf(item)), std::pair(false, false));
    }
    auto other = userCollection("Other");
    collections().setSelectionIndexes({rowOf(set), rowOf(other)});
    EXPECT_EQ(menuFor(rowOf(set)), std::pair(false, false));

    selectRow(rowOf(collections().libraryCollection()));
    EXPECT_EQ(m_pane->searchField().placeholderText(),
              "Search your " + collections().libraryCollection()->name());
    QTest::keyClick(sidebar().viewport(), Qt::Key_Delete);
    EXPECT_EQ(m_asker.beeps, 1);
    EXPECT_TRUE(collections().content().contains(collections().libraryCollection()));
    selectRow(rowOf(set));
    EXPECT_EQ(m_pane->searchField().placeholderText(), "Search in Set");
}

TEST_F(HVXBrowsePaneTest, CollectionsMadeOrRemovedInTheStoreShowAtOnce) {
    // A playlist import makes its collection in the store, not through the sidebar.
    auto imported = m_database->newCollection();
    imported->setName(QStringLiteral("Imported Set"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(imported) >= 0; }));
    selectRow(rowOf(imported));
    EXPECT_EQ(m_pane->searchField().placeholderText(), "Search in Imported Set");
    imported->setName(QStringLiteral("Renamed Set"));
    EXPECT_EQ(m_pane->searchField().placeholderText(), "Search in Renamed Set");
    EXPECT_EQ(sidebar().cellForRow(rowOf(imported)).title(), "Renamed Set");

    m_database->removeCollection(imported);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(imported) < 0; }));
    EXPECT_FALSE(collections().selectedObjects().isEmpty());
    EXPECT_NE(m_pane->searchField().placeholderText(), "Search in Renamed Set");
}

// Removing the shown collection, by its menu or by the Delete key, leaves the search field naming
// the collection shown in its place.
TEST_F(HVXBrowsePaneTest, TheSearchFieldNamesTheCollectionShownAfterARemoval) {
    const struct {
        const char* name;
        std::function<void(int row)> remove;
    } ways[] = {
        {"menu",
         [this](int row) {
             QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowCenter(row));
             QCoreApplication::sendEvent(sidebar().viewport(), &rightClick);
             sidebar().menu().actions()[1]->trigger();
             sidebar().menu().hide();
         }},
        {"Delete key", [this](int) { QTest::keyClick(sidebar().viewport(), Qt::Key_Delete); }},
    };
    m_asker.removeAnswer = 1;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        auto gone = userCollection(QStringLiteral("Gone Set"));
        gone->setSongs({m_songs[0]});
        selectRow(rowOf(gone));
        ASSERT_EQ(m_pane->searchField().placeholderText(), "Search in Gone Set");
        way.remove(rowOf(gone));
        ASSERT_LT(rowOf(gone), 0);
        const QList<HVXArrayController::Object> shown = collections().selectedObjects();
        ASSERT_EQ(shown.size(), 1);
        const auto collection = std::dynamic_pointer_cast<HVXDataSongCollection>(shown.first());
        ASSERT_TRUE(collection);
        EXPECT_TRUE(m_pane->searchField().placeholderText().endsWith(collection->name()))
            << m_pane->searchField().placeholderText().toStdString();
    }
}
// Songs of the library whose files carry a cover show its strip in their rows, also songs stored
// before the artwork flag was kept; a file without a picture is marked and left alone after.
TEST_F(HVXBrowsePaneTest, LibraryRowsShowTheStripsOfTheirFilesCovers) {
    const QColor colors[] = {QColor(200, 40, 40), QColor(30, 140, 60)};
    for (int i = 0; i < 2; ++i) {
        QImage cover(300, 300, QImage::Format_RGB32);
        cover.fill(colors[i]);
        const QString file = m_songs[i]->fileURL().toLocalFile();
        ASSERT_FALSE(HVXWriteTaggedFile(file, HVXFixtureFormat::Mp3Cbr, m_songs[i]->name(),
                                        [&](HVXTag& tag) { tag.replaceOriginalImage(cover); })
                         .isEmpty());
    }
    m_songs[1]->setHasArtwork(true);
    ASSERT_FALSE(HVXWriteTaggedFile(m_songs[2]->fileURL().toLocalFile(), HVXFixtureFormat::Mp3Cbr,
                                    m_songs[2]->name())
                     .isEmpty());
    table().setColumnWithIdentifier(QStringLiteral("artwork"), true);
    selectRow(rowOf(collections().libraryCollection()));
    const int artwork = HVXSongsTableModel::columnOf(QStringLiteral("artwork"));
    const auto shownColor = [&](int i) {
        const int row = int(songs().arrangedObjects().indexOf(m_songs[i]));
        const QRect cell = table().visualRect(table().model()->index(row, artwork));
        return table().viewport()->grab().toImage().pixelColor(cell.center());
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QTRY_VERIFY_WITH_TIMEOUT(!HVXDataSongTags::croppedAlbumArtwork(*m_songs[i]).isNull(),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(closeColors(shownColor(i), colors[i]), 30000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_songs[2]->hasArtwork(), 30000);
    EXPECT_TRUE(HVXDataSongTags::croppedAlbumArtwork(*m_songs[2]).isNull());
    shoot(table(), "library-rows-artwork");
}

// Scrolled, the list has the covers of the rows it brings on screen read, and of no other row.
TEST_F(HVXBrowsePaneTest, CoversAreReadForTheRowsScrolledOnScreen) {
    QMutex lock;
    QSet<QString> read;
    table().artworkLoader().setReader([&](const QString& file) {
        const QMutexLocker locked(&lock);
        read.insert(QFileInfo(file).canonicalFilePath());
        // Unreadable: the song keeps its flag and its row, and the file is not read again.
        return std::optional<QImage>();
    });
    for (const auto& song : m_songs) song->setHasArtwork(true);
    selectRow(rowOf(collections().libraryCollection()));
    const auto readFiles = [&] {
        const QMutexLocker locked(&lock);
        return read;
    };
    const auto shownFiles = [&] {
        QSet<QString> files;
        const int rows = int(songs().arrangedObjects().size());
        const int last = table().rowAt(table().viewport()->height() - 1);
        for (int row = std::max(0, table().rowAt(0)); row <= (last < 0 ? rows - 1 : last); ++row) {
            const auto song = HVXSongsArrayController::songOf(songs().arrangedObjects()[row]);
            files.insert(QFileInfo(song->fileURL().toLocalFile()).canonicalFilePath());
        }
        return files;
    };
    // The rows shown first, read as the list settled.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return table().artworkLoader().pendingCount() == 0 && readFiles().contains(shownFiles());
    }));
    QScrollBar& scroller = *table().verticalScrollBar();
    ASSERT_GT(scroller.maximum(), 7);
    QSet<QString> expected = readFiles();
    for (const int scrolledTo : {7, scroller.maximum()}) {
        SCOPED_TRACE(scrolledTo);
        scroller.setValue(scrolledTo);
        expected.unite(shownFiles());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return table().artworkLoader().pendingCount() == 0 && readFiles() == expected;
        })) << readFiles().size()
            << " files read, " << expected.size() << " expected";
    }
}

TEST_F(HVXBrowsePaneTest, ColumnsFollowTheirSettings) {
    for (const auto& [property, identifier] : HVXSongsTableView::columnVisibilityProperties()) {
        SCOPED_TRACE(property.toStdString());
        table().setColumnVisibilityProperty(property, true);
        EXPECT_TRUE(table().isColumnHidden(identifier));
        EXPECT_TRUE(table().columnVisibilityProperty(property));
        table().setColumnVisibilityProperty(property, false);
        EXPECT_FALSE(table().isColumnHidden(identifier));
    }
    EXPECT_EQ(HVXSongsTableModel::columnIdentifiers().value(
                  HVXSongsTableModel::columnOf("clippedPeakCount")),
              "clippedPeakCount");

    selectRow(rowOf(collections().libraryCollection()));
    EXPECT_TRUE(table().isColumnHidden("status"));
    selectRow(0);
    EXPECT_FALSE(table().isColumnHidden("status"));

    const struct {
        int notation;
        int reference;
        bool shown;
    } keys[] = {{0, 0, false}, {0, 1, true}, {0, 2, true}, {2, 1, false}, {0, 0, false}};
    for (const auto& row : keys) {
        SCOPED_TRACE(row.notation * 10 + row.reference);
        m_defaults.setInteger(HVXKeyViewOptionKey, row.notation);
        m_defaults.setInteger(HVXReferenceKeyOptionKey, row.reference);
        EXPECT_EQ(!table().isColumnHidden("referenceKey"), row.shown);
    }
    m_defaults.setInteger(HVXReferenceKeyOptionKey, 1);
    EXPECT_EQ(
        table().model()->headerData(HVXSongsTableModel::columnOf("referenceKey"), Qt::Horizontal),
        "FLAT");

    int arrangements = 0;
    QObject::connect(&songs(), &HVXArrayController::arrangedObjectsChanged,
                     [&] { ++arrangements; });
    table().setColumnWithIdentifier("tempo", false);
    m_defaults.setInteger(HVXTempoMinimumKey, 60);
    EXPECT_EQ(arrangements, 0);
    table().setColumnWithIdentifier("tempo", true);
    m_defaults.setInteger(HVXTempoMinimumKey, 70);
    EXPECT_EQ(arrangements, 1);

    selectRow(rowOf(collections().libraryCollection()));
    QSignalSpy reloads(&table().songsModel(), &QAbstractItemModel::dataChanged);
    m_defaults.setBool(HVXPadKeywheelKeysWithZeroKey, true);
    ASSERT_EQ(reloads.size(), 1);
    EXPECT_EQ(reloads[0][0].toModelIndex(), table().model()->index(0, 0));
    EXPECT_EQ(reloads[0][1].toModelIndex().row(), table().model()->rowCount() - 1);

    // The corner opens the Displayed Columns menu, whose items show and hide columns.
    table().setColumnVisibilityProperty("yearColumnHidden", true);
    QTest::mouseClick(&table().songsCornerView(), Qt::LeftButton);
    QMenu& menu = table().displayedColumnsMenu();
    EXPECT_TRUE(menu.isVisible());
    for (QAction* item : menu.actions())
        if (item->data() == "yearColumnHidden") item->trigger();
    menu.hide();
    EXPECT_FALSE(table().isColumnHidden("year"));
}

TEST_F(HVXBrowsePaneTest, KeysAndDrags) {
    selectRow(rowOf(collections().libraryCollection()));
    QList<HVXSongTableItem> loaded;
    HVXSongTableCommands::Services editor = HVXSongTableCommands::defaultServices();
    editor.loadSong = [&](const HVXSongTableItem& item) { loaded << item; };
    m_pane->songCommands().commands().setServices(editor);
    songs().setSelectionIndexes({4});
    table().setFocus();
    QTest::keyClick(table().viewport(), Qt::Key_Return);
    EXPECT_EQ(loaded, QList{songs().arrangedObjects()[4]});

    // Plain text and web links are refused at entry by both lists.
    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
    } refused[] = {
        {"plain text", [this](QMimeData& data) { data.setText(path("music/0.mp3")); }},
        {"web link", [](QMimeData& data) { data.setUrls({QUrl("https://example.com/0.mp3")}); }},
    };
    for (const auto& row : refused) {
        for (QWidget* list : {table().viewport(), sidebar().viewport()}) {
            SCOPED_TRACE(std::string(row.name) + (list == sidebar().viewport() ? " sidebar" : ""));
            QMimeData data;
            row.fill(data);
            QDragEnterEvent enter(list->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(list, &enter);
            EXPECT_FALSE(enter.isAccepted());
            EXPECT_EQ(table().dropHighlightView(), nullptr);
        }
    }

    // Rows of the queue stay inside the queue.
    auto set = userCollection("Set");
    auto row = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(path("music/7.mp3")));
    row->setSong(m_songs[7]);
    auto* folder = dynamic_cast<HVXAnalysisFolder*>(collections().analysisFolder().get());
    folder->setRows({row});
    selectRow(0);
    QCoreApplication::processEvents();
    ASSERT_EQ(songs().arrangedObjects().size(), 1);
    EXPECT_FALSE(table().dragsInsideApplication());
    std::unique_ptr<QMimeData> queued(songs().mimeDataForRows({0}));
    EXPECT_EQ(dropOnSidebar(*queued, &table(), rowCenter(rowOf(set))), Qt::IgnoreAction);

    // The table's own rows, plain text and web links are refused; files are taken.
    const HVXScopedDragSource fromTable(&table());
    QDragEnterEvent own(table().viewport()->rect().center(), Qt::CopyAction, queued.get(),
                        Qt::LeftButton, {});
    QCoreApplication::sendEvent(table().viewport(), &own);
    EXPECT_FALSE(own.isAccepted());
    EXPECT_EQ(table().dropHighlightView(), nullptr);
}

// With no row selected the list's moving keys pick their row, whatever row was current before
// the selection went: Down and Home the first, Up and End the last. Return and Space pick and play
// nothing. An empty list takes the same keys and nothing happens.
TEST_F(HVXBrowsePaneTest, KeysWithNoRowSelectedPickTheirRow) {
    selectRow(rowOf(collections().libraryCollection()));
    QList<HVXSongTableItem> loaded;
    HVXSongTableCommands::Services editor = HVXSongTableCommands::defaultServices();
    editor.loadSong = [&](const HVXSongTableItem& item) { loaded << item; };
    m_pane->songCommands().commands().setServices(editor);
    table().setFocus();
    const int last = int(songs().arrangedObjects().size()) - 1;
    ASSERT_GT(last, 1);
    const struct {
        const char* name;
        Qt::Key key;
        int current;
        // -1: none.
        int picked;
    } rows[] = {
        {"Down", Qt::Key_Down, 0, 0},
        {"Home", Qt::Key_Home, 0, 0},
        {"Up", Qt::Key_Up, last, last},
        {"End", Qt::Key_End, last, last},
        {"Return", Qt::Key_Return, 0, -1},
        {"Space", Qt::Key_Space, last, -1},
        {"Down from the end", Qt::Key_Down, last, 0},
        {"End from the top", Qt::Key_End, 0, last},
    };
    // A click leaves its row current; the selection then goes (as a new search or sort may
    // take it).
    const auto clickThenDeselect = [&](int current) {
        const QModelIndex index = table().model()->index(current, 1);
        table().scrollTo(index);
        QTest::mouseClick(table().viewport(), Qt::LeftButton, {},
                          table().visualRect(index).center());
        songs().setSelectionIndexes({});
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clickThenDeselect(row.current);
        loaded.clear();
        ASSERT_EQ(table().currentIndex().row(), row.current);
        QTest::keyClick(table().viewport(), row.key);
        EXPECT_TRUE(loaded.isEmpty());
        if (row.picked < 0) {
            EXPECT_TRUE(songs().selectionIndexes().isEmpty());
            continue;
        }
        EXPECT_EQ(songs().selectionIndexes(), QList<int>{row.picked});
        EXPECT_TRUE(table().viewport()->rect().intersects(
            table().visualRect(table().model()->index(row.picked, 1))))
            << "the picked row is in sight";
    }
    // The next Down goes on from the picked row.
    clickThenDeselect(last);
    QTest::keyClick(table().viewport(), Qt::Key_Down);
    QTest::keyClick(table().viewport(), Qt::Key_Down);
    EXPECT_EQ(songs().selectionIndexes(), QList<int>{1});
    shoot(*m_pane, QStringLiteral("song-list-row-picked-by-keys"));

    selectRow(rowOf(userCollection("Empty")));
    ASSERT_TRUE(songs().arrangedObjects().isEmpty());
    loaded.clear();
    table().setFocus();
    for (const Qt::Key key :
         {Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End, Qt::Key_Return, Qt::Key_Space}) {
        QTest::keyClick(table().viewport(), key);
    }
    EXPECT_TRUE(songs().selectionIndexes().isEmpty());
    EXPECT_TRUE(loaded.isEmpty());
}

// The queue's rows follow the sort arrow, also as their files are analysed one by one.
TEST_F(HVXBrowsePaneTest, QueueRowsFollowTheSortArrow) {
    HVXAnalysisController::Rows rows;
    for (int i = 0; i < 4; ++i)
        rows.append(HVXAnalysisFile::fileWithFileURL(
            QUrl::fromLocalFile(path(QStringLiteral("music/%1.mp3").arg(i)))));
    m_analysis.setFiles(rows);
    selectRow(0);
    ASSERT_TRUE(collections().isAnalysisFolderSelected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return songs().arrangedObjects().size() == 4; }));
    const auto listed = [&] {
        QList<int> order;
        for (const auto& shown : songs().arrangedObjects())
            order.append(int(rows.indexOf(std::static_pointer_cast<HVXAnalysisFile>(shown))));
        return order;
    };
    const int column = HVXSongsTableModel::columnOf(QStringLiteral("tempo"));
    QHeaderView& header = *table().horizontalHeader();
    const QPoint tempoHeading(
        header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
        header.height() / 2);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, tempoHeading);
    ASSERT_EQ(songs().sortDescriptors().value(0).key, "tempo");
    ASSERT_TRUE(songs().sortDescriptors().value(0).ascending);

    // Each file's analysis ends with its song (tempos 128, 101, 102 and 64.1): the row moves to
    // its place among those analysed before it.
    const QList<QList<int>> expected = {{1, 2, 3, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {3, 1, 2, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        rows[i]->setSong(m_songs[i]);
        const auto operation = HVXAnalysisOperation::operationWithFile(rows[i], rows[i]->path());
        HVXNotificationCenter::defaultCenter().post(HVXAnalysisOperationWillFinishNotification,
                                                    operation.get());
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == expected[i]; }))
            << QDebug::toString(listed()).toStdString();
    }

    // The arrow turned: the highest tempo first.
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, tempoHeading);
    ASSERT_FALSE(songs().sortDescriptors().value(0).ascending);
    EXPECT_EQ(listed(), (QList<int>{0, 2, 1, 3}));
}

// The queue's search is its own: a search typed in the library does not hide the files just
// handed over, and each list finds its own text again when it is selected again.
TEST_F(HVXBrowsePaneTest, TheQueueKeepsItsOwnSearch) {
    HVXAnalysisController::Rows rows;
    for (const char* name : {"Encore", "Opener", "Peak"})
        rows.append(HVXAnalysisFile::fileWithFileURL(
            QUrl::fromLocalFile(path(QStringLiteral("music/%1.mp3").arg(name)))));
    selectRow(rowOf(collections().libraryCollection()));
    QLineEdit& field = m_pane->searchField();
    QTest::keyClicks(&field, "zzz");
    ASSERT_EQ(table().displayState(), HVXSongsTableView::DisplayState::NoSearchResults);
    m_analysis.setFiles(rows);

    selectRow(0);
    ASSERT_TRUE(collections().isAnalysisFolderSelected());
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return songs().arrangedObjects().size() == 3; }));
    EXPECT_EQ(table().displayState(), HVXSongsTableView::DisplayState::Songs);
    EXPECT_TRUE(field.isVisible());
    const auto noRows = [&] { return songs().arrangedObjects().isEmpty(); };
    QTest::keyClicks(&field, "qqq");
    EXPECT_TRUE(QTest::qWaitFor(noRows));

    selectRow(rowOf(collections().libraryCollection()));
    EXPECT_EQ(field.text(), "zzz");
    EXPECT_TRUE(QTest::qWaitFor(noRows));
    EXPECT_EQ(table().displayState(), HVXSongsTableView::DisplayState::NoSearchResults);
    selectRow(0);
    EXPECT_EQ(field.text(), "qqq");
    field.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return songs().arrangedObjects().size() == 3; }));
}

// The artwork and cue headings sort the list as the other headings do: songs without artwork
// first, fewest cue points first, and the other way round at the second click. A long list's cue
// points are counted in the store, off the main thread; a song's cue points not saved yet count
// too.
TEST_F(HVXBrowsePaneTest, TheArtworkAndCueHeadingsSortTheList) {
    const auto cuePoints = [](int song) { return song % 4 + (song == 5 ? 5 : 0); };
    const auto addCuePoints = [&](int song, int count) {
        for (int cue = 0; cue < count; ++cue) {
            auto point = m_database->newCuePoint();
            point->setTime(10.0 * cue);
            point->setSong(m_songs[song]);
        }
    };
    for (int i = 0; i < int(m_songs.size()); ++i) {
        m_songs[i]->setHasArtwork(i % 3 == 0);
        addCuePoints(i, i % 4);
    }
    ASSERT_TRUE(m_database->save());
    addCuePoints(5, 5);
    // The files are not read for covers: what a read finds keeps its row until the next sort
    // (CoversFoundMissingUnderAnArtworkSortKeepTheirRowsUntilTheNextSort).
    table().artworkLoader().setReader([](const QString&) { return std::optional<QImage>(); });
    table().setColumnWithIdentifier("artwork", true);
    table().setColumnWithIdentifier("cuePoints", true);
    selectRow(rowOf(collections().libraryCollection()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return songs().arrangedObjects().size() == 50; }));
    QHeaderView& header = *table().horizontalHeader();
    const auto clickHeading = [&](const char* column) {
        const int section = HVXSongsTableModel::columnOf(QLatin1String(column));
        QTest::mouseClick(
            header.viewport(), Qt::LeftButton, {},
            {header.sectionViewportPosition(section) + header.sectionSize(section) / 2,
             header.height() / 2});
        return QTest::qWaitFor([&] { return !songs().isSorting(); });
    };
    const auto listed = [&](const std::function<int(int song)>& value) {
        QList<int> values;
        for (const auto& row : songs().arrangedObjects())
            values.append(value(int(m_songs.indexOf(std::static_pointer_cast<HVXDataSong>(row)))));
        return values;
    };
    const auto sorted = [](QList<int> values, bool ascending) {
        if (!ascending) std::reverse(values.begin(), values.end());
        return std::is_sorted(values.begin(), values.end());
    };
    const auto artwork = [&](int song) { return int(m_songs[song]->hasArtwork()); };

    for (const qsizetype offMainThreadFrom :
         {std::numeric_limits<qsizetype>::max(), qsizetype(0)}) {
        SCOPED_TRACE(offMainThreadFrom);
        songs().setSortsOffMainThreadFrom(offMainThreadFrom);
        for (const char* column : {"cuePoints", "artwork"}) {
            SCOPED_TRACE(column);
            const std::function<int(int)> value = QLatin1String(column) == QLatin1String("artwork")
                                                      ? std::function<int(int)>(artwork)
                                                      : cuePoints;
            ASSERT_TRUE(clickHeading(column));
            const bool ascending = songs().sortDescriptors().value(0).ascending;
            EXPECT_EQ(songs().sortDescriptors().value(0).key,
                      HVXSongsTableModel::sortKeyOf(HVXSongsTableModel::columnOf(column)));
            // Songs whose values arrive meanwhile take their places.
            EXPECT_TRUE(QTest::qWaitFor([&] { return sorted(listed(value), ascending); }))
                << QDebug::toString(listed(value)).toStdString();
            ASSERT_TRUE(clickHeading(column));
            EXPECT_EQ(songs().sortDescriptors().value(0).ascending, !ascending);
            EXPECT_TRUE(QTest::qWaitFor([&] { return sorted(listed(value), !ascending); }))
                << QDebug::toString(listed(value)).toStdString();
        }
    }
}

// Sorted by artwork, songs that said they had a cover and whose files hold none keep their rows as
// the reading of the visible rows finds so: the list stays still instead of sliding a screenful at
// a time through every such song. The next sort places them.
TEST_F(HVXBrowsePaneTest, CoversFoundMissingUnderAnArtworkSortKeepTheirRowsUntilTheNextSort) {
    for (const auto& song : m_songs) song->setHasArtwork(true);
    ASSERT_TRUE(m_database->save());
    auto reads = std::make_shared<QAtomicInt>(0);
    table().artworkLoader().setReader([reads](const QString&) {
        reads->ref();
        return std::optional<QImage>(QImage());
    });
    QSet<const HVXManagedObject*> announced;
    QObject::connect(m_database->managedObjectContext(), &HVXManagedObjectContext::objectsDidChange,
                     &table(), [&](const auto&, const auto& updated, const auto&) {
                         for (const auto& object : updated) announced.insert(object.get());
                     });
    table().setColumnWithIdentifier("artwork", true);
    selectRow(rowOf(collections().libraryCollection()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return songs().arrangedObjects().size() == 50; }));
    QHeaderView& header = *table().horizontalHeader();
    const int section = HVXSongsTableModel::columnOf(QStringLiteral("artwork"));
    const auto clickHeading = [&] {
        QTest::mouseClick(
            header.viewport(), Qt::LeftButton, {},
            {header.sectionViewportPosition(section) + header.sectionSize(section) / 2,
             header.height() / 2});
        return QTest::qWaitFor([&] { return !songs().isSorting(); });
    };
    // Songs with a cover first: those found without one would move down.
    ASSERT_TRUE(clickHeading());
    if (songs().sortDescriptors().value(0).ascending) ASSERT_TRUE(clickHeading());
    const QList<HVXArrayController::Object> sorted = songs().arrangedObjects();
    const auto found = [&] {
        QList<const HVXManagedObject*> missing;
        for (const auto& song : m_songs)
            if (!song->hasArtwork()) missing.append(song.get());
        return missing;
    };
    // Every song found without a cover announced, and nothing left to read or place.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<const HVXManagedObject*> missing = found();
        return !missing.isEmpty() && table().artworkLoader().pendingCount() == 0 &&
               std::all_of(missing.begin(), missing.end(),
                           [&](const auto* song) { return announced.contains(song); }) &&
               !songs().placesChangedSongsLater();
    }));
    EXPECT_EQ(songs().arrangedObjects(), sorted);
    // The first screenful only: no row moved to bring another into view.
    const int visible = table().rowAt(table().viewport()->height() - 1) + 1;
    ASSERT_GT(visible, 0);
    EXPECT_LT(reads->loadRelaxed(), 2 * visible);
    EXPECT_LT(found().size(), m_songs.size());

    ASSERT_TRUE(clickHeading());
    QList<bool> covers;
    for (const auto& row : songs().arrangedObjects())
        covers.append(static_cast<const HVXDataSong&>(*row).hasArtwork());
    EXPECT_TRUE(songs().sortDescriptors().value(0).ascending);
    EXPECT_TRUE(std::is_sorted(covers.begin(), covers.end()));
}

// A header click sorts a long list off the main thread: meanwhile the rows stay as they were and
// take clicks and songs arrive; then they show the order the arrow shows, with the song that
// arrived, the row selected meanwhile still selected. A second click before the first sort ends
// leaves the list in the second order.
TEST_F(HVXBrowsePaneTest, AHeaderClickSortsALongListWhileTheRowsStayUsable) {
    songs().setSortsOffMainThreadFrom(0);
    selectRow(rowOf(collections().libraryCollection()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return songs().arrangedObjects().size() == 50; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !songs().isSorting(); }));
    const int title = HVXSongsTableModel::columnOf(QStringLiteral("name"));
    QHeaderView& header = *table().horizontalHeader();
    const QPoint titleHeading(header.sectionViewportPosition(title) + header.sectionSize(title) / 2,
                              header.height() / 2);
    const auto sortedByTitle = [&](bool ascending) {
        QStringList folded;
        for (const QString& name : names(songs().arrangedObjects())) folded << name.toCaseFolded();
        if (!ascending) std::reverse(folded.begin(), folded.end());
        return std::is_sorted(folded.begin(), folded.end());
    };
    const auto arrowShows = [&](bool ascending) {
        const HVXSortDescriptor arrow = table().sortDescriptors().value(0);
        return arrow.key == "name" && arrow.ascending == ascending;
    };

    const QList<HVXArrayController::Object> before = songs().arrangedObjects();
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, titleHeading);
    ASSERT_TRUE(songs().isSorting());
    EXPECT_EQ(songs().arrangedObjects(), before);
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {},
                      table().visualRect(table().model()->index(7, title)).center());
    EXPECT_EQ(songs().selectedObjects(), QList<HVXArrayController::Object>{before[7]});
    // A song analysed meanwhile joins the library.
    auto arrived = m_database->newLibrarySong();
    arrived->setName(QStringLiteral("Ärger"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !songs().isSorting() && songs().arrangedObjects().contains(arrived); }));
    EXPECT_TRUE(sortedByTitle(true));
    EXPECT_TRUE(arrowShows(true));
    EXPECT_EQ(songs().selectedObjects(), QList<HVXArrayController::Object>{before[7]});
    EXPECT_TRUE(table().selectionModel()->isRowSelected(
        int(songs().arrangedObjects().indexOf(before[7])), {}));

    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, titleHeading);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, titleHeading);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !songs().isSorting(); }));
    EXPECT_TRUE(sortedByTitle(true));
    EXPECT_TRUE(arrowShows(true));
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, titleHeading);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !songs().isSorting(); }));
    EXPECT_TRUE(sortedByTitle(false));
    EXPECT_TRUE(arrowShows(false));
}

// The sidebar's pause button pauses the queue as the user's pause, which the saved queue keeps for
// the next start; pressed again it starts the queue, ending the pause.
TEST_F(HVXBrowsePaneTest, ThePauseButtonMakesAPauseThatLasts) {
    const hvxqueue::Gate gate;
    m_analysis.analysisQueue().addOperation(gate.operation());
    ASSERT_TRUE(m_analysis.isAnalyzing());
    QTest::mouseClick(&sidebar().pauseButton(), Qt::LeftButton);
    EXPECT_TRUE(m_analysis.isPaused());
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_analysis.isAnalyzing(); }));
    EXPECT_TRUE(m_analysis.isPaused());

    auto row = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(path("music/7.mp3")));
    m_analysis.setFiles({row});
    QTest::mouseClick(&sidebar().pauseButton(), Qt::LeftButton);
    EXPECT_FALSE(m_analysis.isPaused());
}

// A queue row's status cut short by its column shows whole in its tool tip; a status with a
// reason shows it under the status whatever the width.
TEST_F(HVXBrowsePaneTest, ACutQueueStatusShowsWholeInItsToolTip) {
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed, with a reason" : "completed");
        auto row = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(path("music/7.mp3")));
        row->setStatus(failed ? HVXAnalysisFile::Failed : HVXAnalysisFile::Completed);
        ASSERT_EQ(row->statusDescription().isEmpty(), !failed);
        ASSERT_TRUE(showQueueRow(row));
        const int status = HVXSongsTableModel::columnOf(QStringLiteral("status"));
        const auto toolTipAt = [&](int width) {
            table().setColumnWidth(status, width);
            const QModelIndex index = table().model()->index(0, status);
            table().scrollTo(index);
            QCoreApplication::processEvents();
            QToolTip::hideText();
            QTest::qWaitFor([] { return !QToolTip::isVisible(); });
            const QPoint at = table().visualRect(index).center();
            QHelpEvent event(QEvent::ToolTip, at, table().viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(table().viewport(), &event);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // The tip breaks its lines to fit the window: compared word for word.
        const QString reason = failed ? " " + row->statusDescription() : QString();
        EXPECT_EQ(toolTipAt(60).simplified(), row->statusString() + reason);
        EXPECT_EQ(toolTipAt(400).simplified(), failed ? row->statusString() + reason : QString())
            << "the whole text shows in the cell";
    }
}

// A row whose tags were not written reads so whole in the status column, and its reason, however
// long its file's name, shows in a tip that stays inside the window.
TEST_F(HVXBrowsePaneTest, TagsNotWrittenReadsWholeAndItsReasonStaysInsideTheWindow) {
    m_pane->resize(720, 480);
    m_pane->move(40, 40);
    auto row = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(path("music/7.mp3")));
    row->setStatus(HVXAnalysisFile::Completed);
    const QString name = QStringLiteral("Artist - ") + QString(200, QLatin1Char('x')) + ".mp3";
    row->setTagWriteFailure(
        QStringLiteral("The tag of \u201c%1\u201d was not saved: the file cannot be "
                       "written (it is read-only).")
            .arg(name));
    ASSERT_TRUE(showQueueRow(row));
    const int status = HVXSongsTableModel::columnOf(QStringLiteral("status"));
    const QModelIndex index = table().model()->index(0, status);
    EXPECT_EQ(index.data().toString(), QStringLiteral("Tags not written"));
    table().scrollTo(index);
    QCoreApplication::processEvents();
    const QRect cell = table().visualRect(index);
    auto& painter = dynamic_cast<HVXThemeCell&>(
        static_cast<HVXThemeItemDelegate*>(table().itemDelegate())->cellForIndex(index));
    painter.takeValues(index);
    EXPECT_TRUE(painter.expansionFrame(cell).isNull()) << "the status is not cut";
    shoot(*m_pane, "queue-status-fits");

    QToolTip::hideText();
    QTest::qWaitFor([] { return !QToolTip::isVisible(); });
    const QPoint at = cell.center();
    QHelpEvent event(QEvent::ToolTip, at, table().viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(table().viewport(), &event);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().remove(QLatin1Char('\n')),
              "Tags not written" + row->statusDescription());
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
    ASSERT_TRUE(tip);
    const QRect window(m_pane->mapToGlobal(QPoint(0, 0)), m_pane->size());
    EXPECT_TRUE(window.contains(tip->geometry()))
        << tip->geometry().x() << "," << tip->geometry().y() << " " << tip->width() << "x"
        << tip->height();
    // The tip is a window of its own: shot where it shows over the pane.
    QImage shot = m_pane->grab().toImage();
    QPainter(&shot).drawPixmap(m_pane->mapFromGlobal(tip->geometry().topLeft()), tip->grab());
    HVXSaveScreenshot(shot, "queue-status-reason-tip");
    QToolTip::hideText();
}

TEST(HVXCollectionExportFolder, StaysOneFolderInsideTheChosenOne) {
    QTemporaryDir base;
    QDir(base.path()).mkpath("Set");
    const struct {
        QString name;
        QString folder;
    } cases[] = {
        {"Set", "Set 1"},
        {"a/b", "a-b"},
        {"..", "Untitled"},
        {"../x", "..-x"},
        {"", "Untitled"},
        {".", "Untitled"},
        {QString::fromUtf8("a\0b", 3), "a-b"},
        {QString(10000, 'x'), QString(240, 'x')},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name.left(20).toStdString());
        const QString path = HVXCollectionsTableView::exportFolderPath(base.path(), row.name);
        EXPECT_EQ(QFileInfo(path).dir().absolutePath(), QDir(base.path()).absolutePath());
        EXPECT_EQ(QFileInfo(path).fileName(), row.folder);
    }
}

TEST_F(HVXBrowsePaneTest, AFolderThatCannotBeMadeCopiesNothing) {
    auto set = userCollection("Set");
    m_database->addSongs(m_songs.mid(0, 2), set);
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    m_asker.exportFolder = blocker.fileName();  // a file, so no folder goes inside it
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowCenter(rowOf(set)));
    QCoreApplication::sendEvent(sidebar().viewport(), &rightClick);
    testing::internal::CaptureStderr();
    sidebar().menu().actions().last()->trigger();
    const std::string log = testing::internal::GetCapturedStderr();
    sidebar().menu().hide();
    EXPECT_TRUE(m_copies.isEmpty());
    EXPECT_NE(log.find("Unable to create directory at URL file://"), std::string::npos) << log;
}

TEST_F(HVXBrowsePaneTest, AResetWhileASheetIsUpActsOnWhatTheCommandTookAtItsStart) {
    auto set = userCollection("Set");
    m_database->addSongs(m_songs.mid(0, 2), set);
    const QList<HVXArrayController::Object> content = collections().content();
    m_asker.whileAsking = [this] { collections().setContent({}); };

    m_asker.exportFolder = path("exports");
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowCenter(rowOf(set)));
    QCoreApplication::sendEvent(sidebar().viewport(), &rightClick);
    sidebar().menu().actions().last()->trigger();
    sidebar().menu().hide();
    EXPECT_EQ(m_copies, (QList<std::pair<QString, int>>{{path("exports/Set"), 2}}));

    collections().setContent(content);
    m_asker.sheetAnswer = "Renamed";
    QTest::mouseDClick(sidebar().viewport(), Qt::LeftButton, {}, rowCenter(rowOf(set)));
    EXPECT_EQ(set->name(), "Renamed");
}

// A name another collection has is taken, in adding (trimmed) and in renaming (as typed): the
// collection is made or renamed and both are listed. Renaming to spaces only is refused with a
// message and changes nothing. A new collection starts with an empty search, not the search of
// the collection before.
TEST_F(HVXBrowsePaneTest, CollectionNamesMayRepeatButNotBeBlank) {
    auto warmUp = userCollection("Warm-up");
    auto peak = userCollection("Peak");
    const auto namesInSidebar = [this](const QString& name) {
        qsizetype count = 0;
        for (const auto& item : collections().arrangedObjects()) {
            const auto collection = std::dynamic_pointer_cast<HVXDataCollection>(item);
            count += collection && collection->name() == name;
        }
        return count;
    };
    const struct {
        const char* name;
        const char* typed;
        const char* made;
    } added[] = {
        {"taken", "Warm-up", "Warm-up"},
        {"taken with spaces", "  Peak ", "Peak"},
    };
    for (const auto& row : added) {
        SCOPED_TRACE(row.name);
        const qsizetype before = collections().content().size();
        const qsizetype named = namesInSidebar(row.made);
        m_asker.messages.clear();
        m_asker.sheetAnswer = QString::fromUtf8(row.typed);
        QTest::mouseClick(&sidebar().addCollectionButton(), Qt::LeftButton);
        EXPECT_EQ(m_asker.messages.size(), 1) << m_asker.messages.join('\n').toStdString();
        EXPECT_EQ(collections().content().size(), before + 1);
        EXPECT_EQ(namesInSidebar(row.made), named + 1);
        const auto selected = collections().selectedObjects();
        ASSERT_EQ(selected.size(), 1);
        const auto made = std::dynamic_pointer_cast<HVXDataCollection>(selected.first());
        ASSERT_TRUE(made);
        EXPECT_NE(made, warmUp);
        EXPECT_NE(made, peak);
        EXPECT_EQ(made->name(), row.made);
    }

    m_asker.messages.clear();
    m_asker.sheetAnswer = "   ";
    QTest::mouseDClick(sidebar().viewport(), Qt::LeftButton, {}, rowCenter(rowOf(warmUp)));
    EXPECT_EQ(m_asker.messages.value(1), "A collection's name cannot be only spaces.");
    EXPECT_EQ(warmUp->name(), "Warm-up");

    m_asker.messages.clear();
    m_asker.sheetAnswer = "Peak";
    QTest::mouseDClick(sidebar().viewport(), Qt::LeftButton, {}, rowCenter(rowOf(warmUp)));
    EXPECT_EQ(m_asker.messages.size(), 1);
    EXPECT_EQ(warmUp->name(), "Peak");
    EXPECT_EQ(peak->name(), "Peak");

    const qsizetype before = collections().content().size();
    selectRow(rowOf(collections().libraryCollection()));
    QTest::keyClicks(&m_pane->searchField(), "zzz");
    m_asker.sheetAnswer = "Closing";
    QTest::mouseClick(&sidebar().addCollectionButton(), Qt::LeftButton);
    EXPECT_EQ(collections().content().size(), before + 1);
    EXPECT_TRUE(m_pane->searchField().text().isEmpty());
    EXPECT_NE(table().displayState(), HVXSongsTableView::DisplayState::NoSearchResults);
}

TEST_F(HVXBrowsePaneTest, AResetWhileTheMenuIsOpenActsOnNothingAndKeepsRunning) {
    auto set = userCollection("Set");
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowCenter(rowOf(set)));
    QCoreApplication::sendEvent(sidebar().viewport(), &rightClick);
    collections().setContent({});
    m_asker.sheetAnswer = "Renamed";
    for (QAction* action : sidebar().menu().actions()) action->trigger();
    sidebar().menu().hide();
    EXPECT_EQ(set->name(), "Set");
    EXPECT_TRUE(m_asker.messages.isEmpty());
}

TEST(HVXSongsTableFileIcon, EachLookGetsAnImageOfItsOwn) {
    const QImage light = HVXFileIconImage(false);
    const QImage dark = HVXFileIconImage(true);
    EXPECT_NE(light, dark);
    EXPECT_EQ(HVXFileIconImage(false), light);
}

TEST_F(HVXBrowsePaneTest, DraggedRowsShowFramedInTheirDragImage) {
    selectRow(rowOf(collections().libraryCollection()));
    const QImage image = HVXRowDragImage(table(), {1, 2}).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 2 * HVXSongsTableView::kRowHeight);
    EXPECT_EQ(image.width(), table().viewport()->width());
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)})
        EXPECT_EQ(image.pixelColor(corner), QColor(Qt::darkGray));
    EXPECT_TRUE(HVXRowDragImage(table(), {49}).isNull());  // scrolled out of sight
}

// Every stop of the Tab loop is a control that shows it holds the keys; the box that scrolls
// the sidebar is none.
TEST_F(HVXBrowsePaneTest, TabStopsOnlyAtControls) {
    m_pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pane.get()));
    m_pane->searchField().setFocus();
    QList<QWidget*> stops;
    do {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget();
    } while (stops.last() != &m_pane->searchField() && stops.size() < 20);
    EXPECT_TRUE(stops.contains(&table()));
    EXPECT_TRUE(stops.contains(&sidebar()));
    for (QWidget* stop : stops) EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << stop;
}
