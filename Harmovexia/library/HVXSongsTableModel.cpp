/*
 * Supplies the song table with its cell text, headings, sort keys and drag data, all driven by the
 * one list in columns(). data() fetches the object behind a row, finds its song and passes both to
 * the column's text function; a row can be a song or an analysis queue entry. The headings,
 * identifiers and sort keys come from the same list, so a column's number means the same
 * throughout. Sorting and drag data are handed to the controller.
 */
#include "HVXSongsTableModel.h"

#include <QLocale>
#include <QMimeData>
#include <functional>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/formatting/HVXTempoFormatter.h"
#include "Harmovexia/library/HVXSongRowValues.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/theme/HVXValueTransformers.h"
#include "Harmovexia/theme/tables/HVXThemeCell.h"
#include "Harmovexia/theme/tables/HVXThemeTableHeaderView.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

using Row = HVXArrayController::Object;

// A tag that reads exactly "0" is shown as blank, while "10" stays as it is.
QString tagText(const Row& row, const char* field) {
    const QVariant value = HVXSongRowValue(*row, QStringLiteral("tagItem.") + field);
    return value.toString() == QLatin1String("0") ? QString() : value.toString();
}

// Zero gives an empty cell: 0 becomes "", 3 becomes "3".
QString numberOrEmpty(qint64 value) { return value ? QString::number(value) : QString(); }

// The value through the named transformer; empty for none.
QString transformed(const char* transformer, const QVariant& value) {
    // The result of the lookup is used unchecked, so the name must be one the lookup knows.
    return HVXValueTransformer::valueTransformerForName(QString::fromLatin1(transformer))
        ->transformedValue(value)
        .toString();
}

// Unlike tagText, this hands the raw value over, zero included, so how a zero looks is up to the
// transformer.
QString transformedTag(const Row& row, const char* field, const char* transformer) {
    return transformed(transformer, HVXSongRowValue(*row, QStringLiteral("tagItem.") + field));
}

// One column of the table. An empty sortKey makes sort() ignore the column, as with "status".
struct Column {
    const char* identifier;
    const char* title;
    const char* sortKey;
    // The song can be null, so a function that reads it has to test it first.
    std::function<QString(const Row& row, const std::shared_ptr<HVXDataSong>& song)> text;
};

// Built once, on the first call. The position of an entry is its column number in the model, so
// inserting or moving one shifts the columns after it; code that needs a particular column looks
// it up by identifier through columnOf.
const std::vector<Column>& columns() {
    static const std::vector<Column> table = {
        {"artwork", "", "hasArtwork", [](const Row&, const auto&) { return QString(); }},
        {"name", "Title", "name",
         [](const Row& row, const auto& song) {
             // The song's name wins; the queue entry's own name is used only while the row has no
             // song.
             if (song) return HVXDataSongTags::listedName(*song);
             const auto file = std::dynamic_pointer_cast<HVXAnalysisFile>(row);
             return file ? file->listedName() : QString();
         }},
        {"artist", "Artist", "artist",
         [](const Row& row, const auto& song) {
             if (song) return HVXDataSongTags::listedArtist(*song);
             const auto file = std::dynamic_pointer_cast<HVXAnalysisFile>(row);
             return file ? file->listedArtist() : QString();
         }},
        {"key", "Key", "key",
         [](const Row&, const auto& song) {
             return song ? HVXDataSongTags::displayedKey(*song) : QString();
         }},
        {"referenceKey", "Sharp", "key",
         [](const Row&, const auto& song) {
             // This column has the same sort key as "key", so sorting by either asks the
             // controller for the same order.
             return song ? HVXDataSongTags::referenceKey(*song) : QString();
         }},
        {"tempo", "BPM", "tempo",
         [](const Row&, const auto& song) {
             return song ? HVXTempoFormatter::sharedFormatter().stringForObjectValue(song->tempo())
                         : QString();
         }},
        {"energy", "Energy", "energy",
         [](const Row&, const auto& song) {
             return song ? numberOrEmpty(HVXDataSongTags::displayedEnergy(*song)) : QString();
         }},
        {"date", "Date", "analysisDate",
         [](const Row&, const auto& song) {
             // The time is made local before the date is taken: 23:30 UTC already belongs to the
             // next day in a zone two hours ahead.
             return song ? QLocale().toString(song->analysisDate().toLocalTime().date(),
                                              QLocale::ShortFormat)
                         : QString();
         }},
        {"grouping", "Grouping", "tagItem.grouping",
         [](const Row& row, const auto&) { return tagText(row, "grouping"); }},
        {"genre", "Genre", "tagItem.genre",
         [](const Row& row, const auto&) { return tagText(row, "genre"); }},
        {"year", "Year", "tagItem.year",
         [](const Row& row, const auto&) {
             return transformedTag(row, "year", "HVXTagYearTransformer");
         }},
        {"album", "Album", "tagItem.album",
         [](const Row& row, const auto&) { return tagText(row, "album"); }},
        {"volume", "Volume", "volume",
         [](const Row&, const auto& song) {
             return song ? transformed("HVXVolumeTransformer", song->volume()) : QString();
         }},
        {"clippedPeakCount", "Clips", "clippedPeakCount",
         [](const Row&, const auto& song) {
             return song ? numberOrEmpty(song->clippedPeakCount()) : QString();
         }},
        {"rating", "Rating", "rating", [](const Row&, const auto&) { return QString(); }},
        {"bitrate", "Bitrate", "tagItem.bitrate",
         [](const Row& row, const auto&) {
             return transformedTag(row, "bitrate", "HVXBitrateTransformer");
         }},
        {"comment", "Comment", "tagItem.firstComment",
         [](const Row& row, const auto&) { return tagText(row, "firstComment"); }},
        {"cuePoints", "Cues", "cuePoints.@count",
         [](const Row&, const auto& song) {
             return song ? HVXDataSongTags::numCuePointsTitle(*song) : QString();
         }},
        {"status", "Status", "",
         [](const Row& row, const auto&) {
             // Only a queue entry has a status; a row that is a plain song leaves the cell blank.
             const auto file = std::dynamic_pointer_cast<HVXAnalysisFile>(row);
             return file ? file->statusString() : QString();
         }},
        {"path", "", "path",
         [](const Row& row, const auto&) {
             return SongTableRowFileURL({std::dynamic_pointer_cast<HVXDataSong>(row),
                                         std::dynamic_pointer_cast<HVXAnalysisFile>(row)})
                 .toLocalFile();
         }},
    };
    return table;
}

// Keeps the order of columns(), so that the base model's sections line up with the text functions.
QList<HVXArrayTableColumn> arrayColumns() {
    QList<HVXArrayTableColumn> list;
    for (const Column& column : columns())
        list.append({QString::fromLatin1(column.title), QString::fromLatin1(column.sortKey)});
    return list;
}

}  // namespace

HVXSongsTableModel::HVXSongsTableModel(HVXSongsArrayController& controller, QObject* parent)
    : HVXArrayTableModel(&controller, arrayColumns(), parent), m_controller(controller) {}

const QStringList& HVXSongsTableModel::columnIdentifiers() {
    static const QStringList identifiers = [] {
        QStringList list;
        for (const Column& column : columns()) list << QString::fromLatin1(column.identifier);
        return list;
    }();
    return identifiers;
}

int HVXSongsTableModel::columnOf(const QString& identifier) {
    // An unknown identifier gives -1, which equals no valid column, so comparisons against it
    // simply fail.
    return int(columnIdentifiers().indexOf(identifier));
}

QVariant HVXSongsTableModel::data(const QModelIndex& index, int role) const {
    const Row row = objectAt(index);
    if (!row) return {};
    if (role == SongTableObjectRole) {
        // Both casts are tried, and the one that does not fit the row leaves its pointer null;
        // whoever takes the object has to test which is set.
        return QVariant::fromValue(
            SongTableObject{std::dynamic_pointer_cast<HVXDataSong>(row),
                            std::dynamic_pointer_cast<HVXAnalysisFile>(row)});
    }
    // The column is tested first, so the check for a missing file runs only for the name cell and
    // not for each cell of the row.
    if (role == SongTableFileMissingRole)
        return index.column() == columnOf(QStringLiteral("name")) &&
               SongTableRowFileIsMissing({std::dynamic_pointer_cast<HVXDataSong>(row),
                                          std::dynamic_pointer_cast<HVXAnalysisFile>(row)});
    // The controller is asked by row number, so the model's rows must stand in the same order as
    // the controller's.
    if (role == HVXShouldWarnRole)
        return index.column() == columnOf(QStringLiteral("name")) &&
               m_controller.showsQualityWarning(index.row());
    // Tool tips for other columns fall through to the empty value below.
    if (role == Qt::ToolTipRole && index.column() == columnOf(QStringLiteral("status"))) {
        const auto file = std::dynamic_pointer_cast<HVXAnalysisFile>(row);
        return file ? file->statusDescription() : QString();
    }
    if (role != Qt::DisplayRole) return {};
    // The column number indexes the list directly, so the model must have exactly as many columns
    // as columns() has entries.
    return columns()[size_t(index.column())].text(row, HVXSongsArrayController::songOf(row));
}

// Option 1 gives the flat heading and every other value the sharp one; upper case is applied after
// translation.
QString HVXSongsTableModel::referenceKeyHeading(quint64 option) {
    return (option == 1 ? tr("Flat") : tr("Sharp")).toUpper();
}

void HVXSongsTableModel::reloadData() {
    // Announces the whole grid as changed rather than resetting the model, which would cost the
    // views their selection. With no rows there is no valid last index, so nothing is sent.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void HVXSongsTableModel::setReferenceKeyHeading(quint64 option) {
    const QString heading = referenceKeyHeading(option);
    if (heading == m_referenceKeyHeading) return;
    // Stored before the signal goes out, because views answer it by asking headerData again.
    m_referenceKeyHeading = heading;
    const int column = columnOf(QStringLiteral("referenceKey"));
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QVariant HVXSongsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Takes the place of the fixed title in columns(), since this heading changes with the option.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole &&
        section == columnOf(QStringLiteral("referenceKey")))
        return m_referenceKeyHeading;
    if (orientation == Qt::Horizontal && role == HVXSortKeyRole) return sortKeyOf(section);
    return HVXArrayTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags HVXSongsTableModel::flags(const QModelIndex& index) const {
    // Views start a drag only from items with this flag; mimeData then supplies what is dragged.
    return HVXArrayTableModel::flags(index) | Qt::ItemIsDragEnabled;
}

QString HVXSongsTableModel::sortKeyOf(int column) {
    // Out-of-range columns get an empty key, the same answer as for a column that does not sort.
    if (column < 0 || size_t(column) >= columns().size()) return QString();
    return QString::fromLatin1(columns()[size_t(column)].sortKey);
}

void HVXSongsTableModel::sort(int column, Qt::SortOrder order) {
    const QString key = sortKeyOf(column);
    // Qt passes -1 for "no sort column"; that yields an empty key, so the controller keeps its
    // present order.
    if (!key.isEmpty()) m_controller.sortAndStore({{key, order == Qt::AscendingOrder}});
}

QStringList HVXSongsTableModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list"), HVXSongDragType, HVXDataSongPasteboardType};
}

QMimeData* HVXSongsTableModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> rows;
    // A view passes one index per selected cell, so a row can appear many times. Cells (3,0),
    // (3,1) and (5,0) give rows 3 and 5, in the order first met.
    for (const QModelIndex& index : indexes)
        if (!rows.contains(index.row())) rows.append(index.row());
    return m_controller.mimeDataForRows(rows);
}
