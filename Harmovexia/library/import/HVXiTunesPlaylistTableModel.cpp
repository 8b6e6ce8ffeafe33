/*
 * Holds the playlists in display order and serves their names as a single column. Both
 * setPlaylists() and sort() go through arrange(), which orders m_arranged itself, so a row number
 * is an index into that list. The order last asked for is kept in m_order and applies to later
 * lists too.
 */
#include "HVXiTunesPlaylistTableModel.h"

#include <algorithm>

#include "Harmovexia/theme/tables/HVXThemeTableHeaderView.h"

void HVXiTunesPlaylistTableModel::setPlaylists(QList<ITLibPlaylistPtr> playlists) {
    beginResetModel();
    m_arranged = std::move(playlists);
    arrange();
    endResetModel();
}

QList<ITLibPlaylistPtr> HVXiTunesPlaylistTableModel::playlistsAtRows(const QList<int>& rows) const {
    QList<ITLibPlaylistPtr> playlists;
    // Rows outside the list are skipped, and the result follows the order of the given rows.
    for (int row : rows)
        if (row >= 0 && row < m_arranged.size()) playlists.append(m_arranged[row]);
    return playlists;
}

int HVXiTunesPlaylistTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_arranged.size());
}

int HVXiTunesPlaylistTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant HVXiTunesPlaylistTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_arranged.size() || role != Qt::DisplayRole) return {};
    return m_arranged[index.row()]->name();
}

QVariant HVXiTunesPlaylistTableModel::headerData(int section, Qt::Orientation orientation,
                                                 int role) const {
    if (orientation != Qt::Horizontal || section != 0) return {};
    if (role == Qt::DisplayRole) return tr("Name");
    if (role == HVXSortKeyRole) return QStringLiteral("name");
    return {};
}

void HVXiTunesPlaylistTableModel::sort(int column, Qt::SortOrder order) {
    if (column != 0) return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<ITLibPlaylistPtr> held;
    // Remembers the playlist behind each persistent index before the rows move. With A and B
    // turned to descending order, an index on A goes from row 0 to row 1 and so still means A.
    for (const QModelIndex& index : before) held.append(m_arranged.value(index.row()));
    m_order = order;
    arrange();
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(int(m_arranged.indexOf(held[i])), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void HVXiTunesPlaylistTableModel::arrange() {
    std::stable_sort(m_arranged.begin(), m_arranged.end(),
                     [this](const ITLibPlaylistPtr& a, const ITLibPlaylistPtr& b) {
                         const int order = a->name().localeAwareCompare(b->name());
                         // Descending order swaps the test instead of reversing the list, so the
                         // stable sort keeps playlists of equal name in their previous relative
                         // order.
                         return m_order == Qt::AscendingOrder ? order < 0 : order > 0;
                     });
}
