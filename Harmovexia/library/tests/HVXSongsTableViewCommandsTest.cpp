// The commands on the browse pane's song table: a right-click opens their menu validated for the
// rows clicked, and the information command opens the panel on the clicked song.
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTimer>

#include "HVXBrowsePaneTestSupport.h"
#include "Harmovexia/library/HVXSongEditor.h"
#include "Harmovexia/library/HVXSongInfoPanel.h"
#include "Harmovexia/library/HVXSongTableCommands.h"
#include "Harmovexia/library/HVXSongsTableModel.h"
#include "Harmovexia/library/HVXSongsTableViewCommands.h"
#include "Harmovexia/library/SongTableItemDelegate.h"
#include "Harmovexia/theme/tables/HVXThemeWarningCell.h"

namespace {

using Command = HVXSongTableCommands::Command;

class HVXSongsTableViewCommandsTest : public HVXBrowsePaneTest {
protected:
    // Right-clicks the row; the menu that opens.
    QMenu& rightClick(int row) {
        const QPoint at = table().visualRect(table().model()->index(row, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table().viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(table().viewport(), &event);
        QMenu* menu = table().contextMenu();
        EXPECT_TRUE(menu && menu->isVisible());
        return *menu;
    }
    QAction& action(Command command) { return *m_pane->songCommands().commands().action(command); }
};

}  // namespace

TEST_F(HVXSongsTableViewCommandsTest, RightClickValidatesTheMenuForTheClickedRows) {
    collections().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    ASSERT_EQ(songs().arrangedObjects().size(), 50);

    QMenu& single = rightClick(4);
    EXPECT_EQ(action(Command::ExportFiles).text(), "Export File...");
    EXPECT_EQ(action(Command::RemoveFiles).text(), "Remove Song from Library...");
    EXPECT_TRUE(action(Command::RevealFile).isEnabled());
    EXPECT_TRUE(action(Command::ShowFileInfo).isEnabled());
    shoot(single, QStringLiteral("song-table-menu"));
    single.hide();

    songs().setSelectionIndexes({2, 3});
    QMenu& several = rightClick(3);
    EXPECT_EQ(action(Command::ReprocessFiles).text(), "Re-analyze Songs");
    EXPECT_EQ(action(Command::RemoveFiles).text(), "Remove Songs from Library...");
    EXPECT_FALSE(action(Command::RevealFile).isEnabled());
    EXPECT_FALSE(action(Command::ShowFileInfo).isEnabled());
    several.hide();
}

TEST_F(HVXSongsTableViewCommandsTest, TheInformationCommandOpensThePanelOnTheClickedSong) {
    collections().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    const auto clicked = songs().arrangedObjects()[6];
    QMenu& menu = rightClick(6);
    QString shown;
    QTimer::singleShot(0, [&] {
        HVXSongEditor& editor = m_pane->songEditor();
        shown = editor.panel().nameField->text();
        editor.stopEditing();
    });
    menu.hide();
    action(Command::ShowFileInfo).trigger();
    EXPECT_EQ(shown, QFileInfo(std::static_pointer_cast<HVXDataSong>(clicked)->path()).fileName());
    EXPECT_EQ(songs().selectedObjects(), QList<HVXArrayController::Object>{clicked});
}

// A song whose audio can be improved carries the "LQ" badge at the right end of its title cell,
// while quality warnings are on; the others, and every row with the warnings off, carry none.
TEST_F(HVXSongsTableViewCommandsTest, TheTitleOfASongThatCanBeImprovedCarriesTheBadge) {
    collections().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    std::static_pointer_cast<HVXDataSong>(songs().arrangedObjects()[0])->setVolume(-20.0f);
    const int title = HVXSongsTableModel::columnOf(QStringLiteral("name"));
    ASSERT_TRUE(dynamic_cast<HVXThemeWarningCell*>(
        &table().songDelegate().cellForIndex(table().model()->index(0, title))));
    const auto badgeInk = [&](int row) {
        const QRect cell = table().visualRect(table().model()->index(row, title));
        const QRect badge = HVXThemeWarningCell::warningIconRectForBounds(cell).toRect();
        const QImage shown = table().viewport()->grab().toImage();
        QSet<QRgb> colours;
        for (int x = badge.left(); x <= badge.right(); ++x)
            colours.insert(shown.pixel(x, badge.center().y()));
        return colours.size() > 2;
    };
    for (const bool warnings : {true, false}) {
        SCOPED_TRACE(warnings ? "warnings on" : "warnings off");
        m_defaults.setBool(HVXShowAudioQualityWarningsKey, warnings);
        QCoreApplication::processEvents();
        EXPECT_EQ(table().model()->index(0, title).data(HVXShouldWarnRole).toBool(), warnings);
        EXPECT_FALSE(table().model()->index(1, title).data(HVXShouldWarnRole).toBool());
        EXPECT_EQ(badgeInk(0), warnings);
        EXPECT_FALSE(badgeInk(1));
        if (warnings) HVXSaveScreenshot(*table().viewport(), QStringLiteral("song-table-lq-badge"));
    }
}
