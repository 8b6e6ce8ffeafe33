// The commands on the browse pane's song table: a right-click opens their menu validated for the
// rows clicked, and the information command opens the panel on the clicked song.
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "HVXBrowsePaneTestSupport.h"
#include "Harmovexia/library/HVXSongEditor.h"
#include "Harmovexia/library/HVXSongInfoPanel.h"
#include "Harmovexia/library/HVXSongTableCommands.h"
#include "Harmovexia/library/HVXSongsTableViewCommands.h"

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
