#pragma once
/*
 * HVXSongsTableViewCommands: the song table's commands attached to HVXSongsTableView. It answers
 * the commands' questions from the table (its clicked and target items, its window), makes their
 * menu the table's context menu, and plays a row on a double-click or Return. It belongs to the
 * table (a child object) and lives as long as it. Main thread only.
 */
#include <QObject>

#include "HVXSongTableCommands.h"

class HVXSongsTableView;

class HVXSongsTableViewCommands : public QObject, public HVXSongTableCommandsTable {
    Q_OBJECT
public:
    HVXSongsTableViewCommands(HVXSongsTableView& table, HVXSongEditor& songEditor,
                              HVXBrowserAsker& asker);

    HVXSongTableCommands& commands() { return m_commands; }

    QList<HVXSongTableItem> clickedItems() const override;
    QList<HVXSongTableItem> targetItems() const override;
    bool hasClickedRow() const override;
    bool isTableEnabled() const override;
    void selectAndShowRow(int row) override;
    QWidget* tableWindow() const override;

private:
    HVXSongsTableView& m_table;
    HVXSongTableCommands m_commands;
};
