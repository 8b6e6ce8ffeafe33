/*
 * Shows a list of SongTableObject values as a table and gives each column its cell. setObjects()
 * swaps the list inside a model reset and ties the signals of the analysis files to dataChanged,
 * which makes the view ask data() again. data() answers the whole object under SongTableObjectRole
 * and the column's text under Qt::DisplayRole.
 */
#include "SongTestTable.h"

#include <QHeaderView>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/library/views/SongPathTableCellView.h"
#include "Harmovexia/library/views/SongRatingTableCellView.h"
#include "Harmovexia/library/views/SongTableItemDelegate.h"
#include "Harmovexia/library/views/SongTableKeyCellView.h"
#include "store/HVXDataSong.h"

namespace {

const char* const kTitles[] = {"Title",  "Artist", "Album", "Genre",   "Key",  "BPM",
                               "Energy", "Rating", "Year",  "Comment", "Path", "Bitrate"};
// Indexed by SongTestTableModel::Column like kTitles, so both arrays must keep the enum's order:
// Tempo is 5, which gives the title BPM and the attribute tempo. data() answers the Path column
// before it reaches this table.
const char* const kAttributes[] = {"name",   "artist", "album", "genre",   "key", "tempo",
                                   "energy", "rating", "year",  "comment", "",    "bitrate"};

}  // namespace

void SongTestTableModel::setObjects(const QList<SongTableObject>& objects) {
    beginResetModel();
    // The old files are disconnected while m_objects still holds them. A file that is also in the
    // new list would otherwise keep its earlier connection and report each change once more after
    // every call.
    for (const SongTableObject& object : m_objects)
        if (object.file) disconnect(object.file.get(), nullptr, this, nullptr);
    m_objects = objects;
    for (int row = 0; row < m_objects.size(); ++row) {
        HVXAnalysisFile* file = m_objects[row].file.get();
        if (!file) continue;
        // Rows are looked up when the signal arrives, by comparing file pointers, so no row number
        // is stored. A file listed at rows 1 and 4 has both rows repainted, across all columns.
        const auto repaint = [this, file] {
            for (int at = 0; at < m_objects.size(); ++at)
                if (m_objects[at].file.get() == file)
                    emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
        };
        connect(file, &HVXAnalysisFile::songKeyChanged, this, repaint);
        connect(file, &HVXAnalysisFile::canBeRatedChanged, this, repaint);
    }
    endResetModel();
}

int SongTestTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_objects.size());
}

int SongTestTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SongTestTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_objects.size()) return {};
    const SongTableObject& object = m_objects[index.row()];
    if (role == SongTableObjectRole) return QVariant::fromValue(object);
    if (role != Qt::DisplayRole) return {};
    const int column = index.column();
    if (column == Path) return SongTableRowFileURL(object).toLocalFile();
    // The rating has no display text; the object itself can still be read through
    // SongTableObjectRole.
    if (column == Rating) return {};
    // A queue row without a shown song still gets a title, the file's listed name; its attribute
    // columns stay empty through the null test below.
    if (column == Title && object.file && !SongTableShownSong(object))
        return object.file->listedName();
    const std::shared_ptr<HVXDataSong> song = SongTableShownSong(object);
    return song ? song->value(QString::fromLatin1(kAttributes[column])) : QVariant();
}

QVariant SongTestTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return {};
    return QString::fromLatin1(kTitles[section]);
}

Qt::ItemFlags SongTestTableModel::flags(const QModelIndex& index) const {
    return QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
}

SongTestTable::SongTestTable(QWidget* parent)
    : HVXThemeTableView(parent), m_songDelegate(new SongTableItemDelegate(*this)) {
    setItemDelegate(m_songDelegate);
    // Each column gets the text cell first, so a column added to the enum has one without a change
    // here; Key, Rating and Path then get their own.
    for (int column = 0; column < SongTestTableModel::ColumnCount; ++column)
        m_songDelegate->setColumnCell(column, std::make_unique<SongTableCellView>());
    m_songDelegate->setColumnCell(SongTestTableModel::Key,
                                  std::make_unique<SongTableKeyCellView>());
    m_songDelegate->setColumnCell(SongTestTableModel::Rating,
                                  std::make_unique<SongRatingTableCellView>());
    m_songDelegate->setColumnCell(SongTestTableModel::Path,
                                  std::make_unique<SongPathTableCellView>());
    setModel(&m_model);
    setColumnWidth(SongTestTableModel::Key, 100);
    setColumnWidth(SongTestTableModel::Rating, 100);
    horizontalHeader()->setStretchLastSection(true);
}
