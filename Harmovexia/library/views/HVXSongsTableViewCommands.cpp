/*
 * Links a song table to the commands that act on it. Activations in the table go into m_commands,
 * and the overrides here answer from the table's live state, so nothing is cached. The table is
 * the parent and deletes this object, which keeps the m_table reference valid.
 */
#include "HVXSongsTableViewCommands.h"

#include <QMenu>

#include "HVXSongsTableView.h"

HVXSongsTableViewCommands::HVXSongsTableViewCommands(HVXSongsTableView& table,
                                                     HVXSongEditor& songEditor,
                                                     HVXBrowserAsker& asker)
    : QObject(&table),
      m_table(table),
      m_commands(*this, table.songsController(), songEditor, asker) {
    table.setContextMenu(m_commands.makeContextMenu(&table));
    connect(&table, &HVXSongsTableView::playItemAtRow, &m_commands,
            &HVXSongTableCommands::playItemAtRow);
    // The signal carries a model index while the commands take a row number, hence the lambda.
    // With m_commands as the context object, the connection ends when it is destroyed.
    connect(&table, &QAbstractItemView::doubleClicked, &m_commands,
            [this](const QModelIndex& index) { m_commands.playItemAtRow(index.row()); });
}

QList<HVXSongTableItem> HVXSongsTableViewCommands::clickedItems() const {
    return m_table.clickedItems();
}

QList<HVXSongTableItem> HVXSongsTableViewCommands::targetItems() const {
    return m_table.targetItems();
}

bool HVXSongsTableViewCommands::hasClickedRow() const { return m_table.clickedRow() >= 0; }

bool HVXSongsTableViewCommands::isTableEnabled() const { return m_table.isEnabled(); }

void HVXSongsTableViewCommands::selectAndShowRow(int row) {
    // The selection is set through the controller, not on the view itself.
    m_table.songsController().setSelectionIndexes({row});
    m_table.scrollTo(m_table.model()->index(row, 0));
}

QWidget* HVXSongsTableViewCommands::tableWindow() const { return m_table.window(); }
