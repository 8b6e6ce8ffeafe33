/*
 * Presents the rows of a files controller as an editable table without keeping cell values of its
 * own: a read maps the arranged row to its source row and asks the TagEditingFile found there. An
 * edit enters through setData, which parses the input and passes old and new value to changeValue;
 * that writes the wrapper, registers the inverse step and reloads the row. The controller's row
 * signals are repeated as this model's own, so attached views follow its filtering and sorting.
 * The list of identifiers and the parallel list of properties change together and decide what a
 * column shows and accepts.
 */
#include "TagEditingTableModel.h"

#include <QHash>

#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/library/views/SongPathTableCellView.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/theme/tables/HVXThemeTableHeaderView.h"
#include "TableNumberFormatters.h"
#include "platform/foundation/HVXUndoManager.h"
#include "store/HVXDataSong.h"

namespace {

const QString kCheckMark = QStringLiteral("\u2713");

// An identifier without an entry is its own title. The path column does have an entry, an empty
// one, so its header stays blank instead of reading "path".
QString columnTitle(const QString& identifier) {
    static const QHash<QString, QString> titles = {
        {QStringLiteral("PrimaryComment"), QStringLiteral("Comment")},
        {QStringLiteral("AdditionalComments"), QStringLiteral("More Comments")},
        {QStringLiteral("Bpm"), QStringLiteral("BPM")},
        {QStringLiteral("HasID3v1"), QStringLiteral("ID3v1")},
        {QStringLiteral("HasID3v2"), QStringLiteral("ID3v2")},
        {QStringLiteral("HasSerato"), QStringLiteral("Serato")},
        {QStringLiteral("HasTraktor"), QStringLiteral("Traktor")},
        {TagEditingTableModel::kPathIdentifier, QString()},
    };
    return titles.value(identifier, identifier);
}

bool isNumberProperty(TagEditingPropertyID id) {
    return id == TagEditingPropertyID::Energy || id == TagEditingPropertyID::Bpm;
}

bool isFlagProperty(TagEditingPropertyID id) {
    return id == TagEditingPropertyID::HasID3v1 || id == TagEditingPropertyID::HasID3v2 ||
           id == TagEditingPropertyID::HasSerato || id == TagEditingPropertyID::HasTraktor;
}

// Columns whose cells open a text editor.
bool isTextEditable(TagEditingPropertyID id) {
    return isNumberProperty(id) ||
           (id != TagEditingPropertyID::Artwork && id != TagEditingPropertyID::AdditionalComments &&
            !isFlagProperty(id));
}

// Three flags come from the file itself. HasID3v1 reaches the default branch and is read from its
// wrapper, where setData writes it, so a new tick shows before it is saved. A missing wrapper or a
// value that is no boolean counts as false.
bool flagOf(const TagEditingFile& file, TagEditingPropertyID id) {
    switch (id) {
        case TagEditingPropertyID::HasID3v2:
            return file.hasID3v2();
        case TagEditingPropertyID::HasSerato:
            return file.hasSerato();
        case TagEditingPropertyID::HasTraktor:
            return file.hasTraktor();
        default: {
            const auto wrapper = file.wrapper(id);
            const bool* flag = wrapper ? wrapper->value().boolean() : nullptr;
            return flag && *flag;
        }
    }
}

// The result is an invalid variant, and the cell empty, when the file has no wrapper for the
// property or the value holds neither a number nor a text.
QVariant displayValue(const TagEditingFile& file, TagEditingPropertyID id) {
    if (isFlagProperty(id)) return flagOf(file, id) ? kCheckMark : QString();
    if (id == TagEditingPropertyID::AdditionalComments) return file.additionalCommentsString();
    const auto wrapper = file.wrapper(id);
    if (!wrapper) return {};
    const TagEditingValue& value = wrapper->value();
    if (const qint64* number = value.number()) return *number;
    if (const QString* text = value.text()) return *text;
    return {};
}

// The file's location for tips: looked up (and checked on disk) only when a tip is asked for.
QUrl fileURL(const TagEditingFile& file) {
    const std::shared_ptr<HVXDataSong> song = file.dataSong();
    return song ? HVXDataSongTags::fasterFileURL(*song) : QUrl();
}

// The result has one entry for each identifier in the same order, so a column number indexes both
// lists. An identifier that names no property keeps its place as nullopt.
QList<std::optional<TagEditingPropertyID>> propertyIDsOf(const QStringList& identifiers) {
    QList<std::optional<TagEditingPropertyID>> ids;
    for (const QString& identifier : identifiers)
        ids.append(TagEditingPropertyID::fromRawValue(identifier));
    return ids;
}

// Display asks for this on every painted path cell, so it takes the recorded location and leaves
// the disk lookup of fileURL to the tips.
QString recordedPath(const TagEditingFile& file) {
    const std::shared_ptr<HVXDataSong> song = file.dataSong();
    return song ? SongTableSongFileURL(*song).toLocalFile() : QString();
}

}  // namespace

QStringList TagEditingTableModel::defaultColumnIdentifiers() {
    QStringList identifiers{kPathIdentifier};
    for (TagEditingPropertyID id : TagEditingPropertyID::allProperties())
        identifiers.append(id.rawValue());
    return identifiers;
}

// m_propertyIDs is computed from m_identifiers, which works because the class declares
// m_identifiers first: members are initialised in the order of declaration.
TagEditingTableModel::TagEditingTableModel(TagEditingFilesController* filesController,
                                           QObject* parent)
    : QAbstractTableModel(parent),
      m_filesController(filesController),
      m_identifiers(defaultColumnIdentifiers()),
      m_propertyIDs(propertyIDsOf(m_identifiers)) {
    followFilesController();
}

void TagEditingTableModel::followFilesController() {
    if (!m_filesController) return;
    TagEditingFilesController* files = m_filesController;
    // Rows here match the controller's rows one to one, so first and last pass unchanged. Qt wants
    // the begin call before the rows change and the end call after, which is why both signals of
    // each pair are connected.
    connect(files, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
    connect(files, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(files, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); });
    connect(files, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    // Moves, sorts and resets rebuild the whole table.
    const auto begin = [this] { beginResetModel(); };
    const auto end = [this] { endResetModel(); };
    // Each of the three opening signals is matched by one of the three closing signals below. A
    // pair must stay complete, or the model would be left inside a reset.
    connect(files, &QAbstractItemModel::modelAboutToBeReset, this, begin);
    connect(files, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);
    connect(files, &QAbstractItemModel::rowsAboutToBeMoved, this, begin);
    connect(files, &QAbstractItemModel::modelReset, this, end);
    connect(files, &QAbstractItemModel::layoutChanged, this, end);
    connect(files, &QAbstractItemModel::rowsMoved, this, end);
    // The songs' rows are made after their list model has reset.
    if (auto* songs = qobject_cast<TagEditingDataSongsController*>(files->sourceModel())) {
        // The files have already been exchanged at this point, so the reset encloses nothing; it
        // only makes the views read all cells again. The connection exists only if the controller
        // had its songs as source model when this ran.
        connect(songs, &TagEditingDataSongsController::tagEditingFilesChanged, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }
    connect(files, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // The controller's columns are not this table's columns, so a change in one of
                // them is widened to the full width of the rows.
                emit dataChanged(index(topLeft.row(), 0),
                                 index(bottomRight.row(), columnCount() - 1));
            });
}

// Both lists are replaced inside one reset because data() takes the property of a column from one
// and its identifier from the other; a view must not read them while they disagree.
void TagEditingTableModel::setColumnIdentifiers(const QStringList& identifiers) {
    beginResetModel();
    m_identifiers = identifiers;
    m_propertyIDs = propertyIDsOf(identifiers);
    endResetModel();
}

int TagEditingTableModel::columnOfIdentifier(const QString& identifier) const {
    return int(m_identifiers.indexOf(identifier));
}

std::optional<TagEditingPropertyID> TagEditingTableModel::propertyIDAt(int column) const {
    // value() returns a default-made optional for a column outside the list, so a bad column gives
    // the same nullopt as a column without a property.
    return m_propertyIDs.value(column);
}

std::shared_ptr<TagEditingFile> TagEditingTableModel::fileAt(int row) const {
    if (!m_filesController || row < 0 || row >= m_filesController->rowCount()) return nullptr;
    const auto* songs =
        qobject_cast<const TagEditingDataSongsController*>(m_filesController->sourceModel());
    if (!songs) return nullptr;
    // The file list is in source order, not in the arranged one. If sorting shows source rows 2,
    // 0, 1, then row 0 here reads files[2].
    const int sourceRow = m_filesController->mapToSource(m_filesController->index(row, 0)).row();
    const HVXTagEditingFileWrapperArray& files = songs->tagEditingFiles();
    // Checked against the list's own count, because the files are made after the song list has
    // reset and the two can differ until then.
    return sourceRow >= 0 && sourceRow < files.count() ? files[sourceRow] : nullptr;
}

void TagEditingTableModel::reloadRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TagEditingTableModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children. The controller is held by a QPointer, so once it is destroyed the
    // table simply has no rows.
    return parent.isValid() || !m_filesController ? 0 : m_filesController->rowCount();
}

int TagEditingTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_identifiers.size());
}

// The file is resolved before the role is looked at, so a row without a file answers nothing for
// any role. FileRole is answered before the column is examined and therefore works in the path
// column too.
QVariant TagEditingTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const std::shared_ptr<TagEditingFile> file = fileAt(index.row());
    if (!file) return {};
    if (role == FileRole) return QVariant::fromValue(file);
    const std::optional<TagEditingPropertyID> id = propertyIDAt(index.column());
    if (role == Qt::DisplayRole) {
        // Without a property the column is either the path or an unknown identifier; the name
        // tells them apart, and an unknown column stays empty.
        if (id) return displayValue(*file, *id);
        return columnIdentifier(index.column()) == kPathIdentifier ? recordedPath(*file)
                                                                   : QVariant();
    }
    if (role == Qt::ToolTipRole) {
        const QUrl url = fileURL(*file);
        // The path column passes even an empty URL on, so that its tip can say the file is
        // missing; the other columns then have no tip.
        if (!id && columnIdentifier(index.column()) == kPathIdentifier)
            return SongPathTableCellView::toolTip(url);
        return url.isEmpty() ? QVariant() : url.toLocalFile();
    }
    if (role == Qt::EditRole && id && isTextEditable(*id)) {
        const QVariant value = displayValue(*file, *id);
        // The editor opens on what the cell shows: nothing for a 0.
        if (isNumberProperty(*id))
            return NumberFormatter::isZero(value) ? QStringLiteral("")
                                                  : NumberFormatter().stringForObjectValue(value);
        return value;
    }
    // All four flags report a check state, but flags() lets the user change only HasID3v1.
    if (role == Qt::CheckStateRole && id && isFlagProperty(*id))
        return flagOf(*file, *id) ? Qt::Checked : Qt::Unchecked;
    return {};
}

QVariant TagEditingTableModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == ColumnIdentifierRole) return columnIdentifier(section);
    if (role == Qt::DisplayRole) return columnTitle(columnIdentifier(section));
    // The path column has no property, and an empty optional is unequal to Artwork, so it receives
    // a sort key as well.
    if (role == HVXSortKeyRole && propertyIDAt(section) != TagEditingPropertyID::Artwork)
        return columnIdentifier(section);
    return {};
}

void TagEditingTableModel::sort(int column, Qt::SortOrder order) {
    if (!m_filesController || column < 0 || column >= columnCount()) return;
    // Relies on headerData's sort key, so the rule about which columns sort stands in one place.
    if (headerData(column, Qt::Horizontal, HVXSortKeyRole).isNull()) return;
    // The controller does the sorting; the new order comes back through the signals connected in
    // followFilesController.
    m_filesController->sortByColumn(columnIdentifier(column), order);
}

Qt::ItemFlags TagEditingTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const std::optional<TagEditingPropertyID> id = propertyIDAt(index.column());
    // Qt::ItemIsSelectable is left out on purpose of the region selection: cells are selected by
    // the table view's region, not by Qt's selection model.
    if (id && isTextEditable(*id)) return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    if (id == TagEditingPropertyID::HasID3v1) return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled;
}

// Turns the editor's text or the tick into a TagEditingValue. Returning false means nothing was
// written; true is also returned when the value was the same as before.
bool TagEditingTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    const std::optional<TagEditingPropertyID> id = propertyIDAt(index.column());
    const std::shared_ptr<TagEditingFile> file = fileAt(index.row());
    const bool checks = role == Qt::CheckStateRole && id == TagEditingPropertyID::HasID3v1;
    const bool edits = role == Qt::EditRole && id && isTextEditable(*id);
    // Past this test id holds a value, since both checks and edits require one; the *id uses below
    // depend on that.
    if (!file || !(checks || edits)) return false;
    const auto wrapper = file->wrapper(*id);
    if (!wrapper) return false;
    TagEditingValue newValue;
    if (checks) {
        newValue = TagEditingValue::boolean(value.toInt() == Qt::Checked);
    } else if (isNumberProperty(*id)) {
        const QString text = value.toString();
        // Blank text leaves newValue as the default, empty value, which clears the number. Text
        // that the formatter cannot read, such as "abc", refuses the edit.
        if (!text.trimmed().isEmpty()) {
            const std::optional<qint64> number = NumberFormatter().numberForString(text);
            if (!number) return false;
            newValue = TagEditingValue::number(*number);
        }
    } else {
        newValue = TagEditingValue::text(value.toString());
    }
    const TagEditingValue previous = wrapper->value();
    // An equal value gets no undo step, because undoing it would lead to the same value. The
    // wrapper is still assigned, for the mark this leaves on it.
    if (previous == newValue) {
        wrapper->setValue(newValue);
        emit dataChanged(index, index);
        return true;
    }
    changeValue(file, *id, newValue, previous);
    return true;
}

// Compares addresses, not contents, and maps each row through the controller, so the cost grows
// with the number of rows shown.
int TagEditingTableModel::rowOfFile(const TagEditingFile& file) const {
    for (int row = 0; row < rowCount(); ++row)
        if (fileAt(row).get() == &file) return row;
    return -1;
}

// Edits, undo and redo all pass through here, which is what gives each of them its opposite step.
void TagEditingTableModel::changeValue(const std::shared_ptr<TagEditingFile>& file,
                                       TagEditingPropertyID id, const TagEditingValue& value,
                                       const TagEditingValue& previous) {
    const auto wrapper = file->wrapper(id);
    if (!wrapper) return;
    wrapper->setValue(value);
    if (m_undoManager) {
        const QPointer<TagEditingTableModel> model(this);
        // The step may outlive the model and the file, so it owns neither and does nothing once
        // one of them is gone. The values are captured as copies.
        const std::weak_ptr<TagEditingFile> weakFile = file;
        m_undoManager->registerUndo([model, weakFile, id, value, previous] {
            const std::shared_ptr<TagEditingFile> file = weakFile.lock();
            // The two values change places: an edit from 120 to 128 registers a step that sets 120
            // with 128 as previous, and running it registers the way back to 128.
            if (model && file) model->undoValue(file, id, previous, value);
        });
    }
    // The row is looked up now instead of being captured with the step, because sorting or
    // filtering may have moved or hidden the file since the edit.
    const int row = rowOfFile(*file);
    if (row >= 0) reloadRow(row);
}

void TagEditingTableModel::undoValue(const std::shared_ptr<TagEditingFile>& file,
                                     TagEditingPropertyID id, const TagEditingValue& value,
                                     const TagEditingValue& previous) {
    // The value is written before the registry is told, so that whoever reacts to the change
    // already reads the restored value.
    changeValue(file, id, value, previous);
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    registry.setHasChanges(true);
    const int row = rowOfFile(*file);
    // A file that is filtered out is still announced, only without a row.
    registry.postChange(ChangeRegistry::ChangeKind::made, file.get(), {id},
                        row >= 0 ? std::optional<qint64>(row) : std::nullopt);
}
