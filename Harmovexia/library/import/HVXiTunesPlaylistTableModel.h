#pragma once
/*
 * HVXiTunesPlaylistTableModel: the playlists the import window shows, one row each, in one
 * column "Name" (sort key "name"). The rows are arranged by name, ascending unless sort() asks
 * otherwise, compared as people read names; setPlaylists() keeps the arrangement.
 */
#include <QAbstractTableModel>

#include "platform/musiclibrary/ITLibrary.h"

class HVXiTunesPlaylistTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setPlaylists(QList<ITLibPlaylistPtr> playlists);
    // In arranged order.
    const QList<ITLibPlaylistPtr>& arrangedPlaylists() const { return m_arranged; }
    QList<ITLibPlaylistPtr> playlistsAtRows(const QList<int>& rows) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void arrange();

    QList<ITLibPlaylistPtr> m_arranged;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};
