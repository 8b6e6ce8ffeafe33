/*
 * Presents the tag editor's rows filtered by the search and sorted by a chosen column, and runs
 * saving, reverting and trimming on them. Rows are fetched from the songs controller by source
 * row; filterAcceptsRow and lessThan read their values directly and not through model data.
 * content() gives all rows, arrangedObjects() those shown, in their shown order. The commands
 * report their outcome to the shared ChangeRegistry, and a clean-up finally rearranges the rows,
 * as its new values may change both filter and order.
 */
#include "TagEditingFilesController.h"

#include <QEventLoop>
#include <algorithm>

#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingFileSave.h"
#include "TagCleanupFindReplaceProcessor.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "store/HVXDataSong.h"

namespace {

QList<TagEditingPropertyID> propertiesWithWrappers(const TagEditingFile& row) {
    QList<TagEditingPropertyID> properties;
    for (TagEditingPropertyID id : TagEditingPropertyID::allProperties()) {
        if (row.wrapper(id)) properties.append(id);
    }
    return properties;
}

// The changed flag is cleared after the value is set, so it ends false whatever setting the value
// does to it. The observer, if there is one, runs last and sees both.
void revertToOriginals(const TagEditingFile& row) {
    for (const auto& wrapper : row.allWrappers()) {
        wrapper->setValue(wrapper->originalValue());
        wrapper->setHasChanged(false);
        if (wrapper->changeObserver()) wrapper->changeObserver()();
    }
}

// What a row is ordered by in a column: a number, a text, or nothing.
QVariant sortValue(const TagEditingFile& row, const QString& identifier) {
    // Handled before the lookup below, which turns identifiers into tag properties.
    if (identifier == QLatin1String("path")) {
        const std::shared_ptr<HVXDataSong> song = row.dataSong();
        return song ? QVariant(SongTableSongFileURL(*song).toLocalFile()) : QVariant();
    }
    const std::optional<TagEditingPropertyID> id = TagEditingPropertyID::fromRawValue(identifier);
    if (!id) return {};
    if (*id == TagEditingPropertyID::AdditionalComments) return row.additionalCommentsString();
    // Flags become 0 or 1 as qint64, the one number type lessThan compares by value.
    if (*id == TagEditingPropertyID::HasID3v2) return qint64(row.hasID3v2());
    if (*id == TagEditingPropertyID::HasSerato) return qint64(row.hasSerato());
    if (*id == TagEditingPropertyID::HasTraktor) return qint64(row.hasTraktor());
    const auto wrapper = row.wrapper(*id);
    if (!wrapper) return {};
    if (const qint64* number = wrapper->value().number()) return *number;
    if (const QString* text = wrapper->value().text()) return *text;
    if (const bool* flag = wrapper->value().boolean()) return qint64(*flag);
    return {};
}

// A number 0 is not empty, only a missing value or a text of length 0.
bool isEmptyValue(const QVariant& value) {
    return !value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

}  // namespace

TagEditingFilesController::TagEditingFilesController(TagEditingDataSongsController* songsController,
                                                     QObject* parent)
    : QSortFilterProxyModel(parent) {
    // New songs, or another list of them, replace the rows the search has folded.
    connect(this, &QAbstractItemModel::modelReset, this, [this] { m_search.forgetRows(); });
    // Comes after the connection above, so that the model reset caused by setting the source is
    // already received.
    setDataSongsController(songsController);
}

TagEditingFilesController::~TagEditingFilesController() {
    // Without a save there is no queue and nothing to wait for.
    if (!m_saveQueue) return;
    // The writes hop to the main thread: it serves events until they have ended.
    QEventLoop loop;
    // Connected before the count is read: if the queue empties on another thread between the check
    // and exec, the signal is delivered inside the loop and still ends it.
    connect(m_saveQueue.get(), &HVXOperationQueue::operationCountChanged, &loop, [&] {
        if (m_saveQueue->operationCount() == 0) loop.quit();
    });
    if (m_saveQueue->operationCount() > 0) loop.exec();
}

void TagEditingFilesController::setDataSongsController(
    TagEditingDataSongsController* songsController) {
    // Set before the source model, because filtering and sorting take their rows from this
    // controller.
    m_songsController = songsController;
    setSourceModel(songsController);
}

// Gives null without a songs controller or for a row out of range; callers must check.
std::shared_ptr<TagEditingFile> TagEditingFilesController::fileAtSourceRow(int sourceRow) const {
    if (!m_songsController) return nullptr;
    const HVXTagEditingFileWrapperArray& files = m_songsController->tagEditingFiles();
    return sourceRow >= 0 && sourceRow < files.count() ? files[sourceRow] : nullptr;
}

// Every row, including those the search hides.
TagCleanupFiles TagEditingFilesController::content() const {
    TagCleanupFiles files;
    if (!m_songsController) return files;
    const HVXTagEditingFileWrapperArray& rows = m_songsController->tagEditingFiles();
    files.reserve(std::size_t(rows.count()));
    for (qsizetype row = 0; row < rows.count(); ++row) files.push_back(rows[row]);
    return files;
}

// Only the rows the filter lets through, in sorted order. Each position is mapped back to its
// source row, since files are indexed by that.
TagCleanupFiles TagEditingFilesController::arrangedObjects() const {
    TagCleanupFiles files;
    files.reserve(std::size_t(rowCount()));
    for (int row = 0; row < rowCount(); ++row) {
        if (auto file = fileAtSourceRow(mapToSource(index(row, 0)).row())) files.push_back(file);
    }
    return files;
}

// Works in three steps: beginSave on every row, hidden ones included, then the writes on the save
// queue, then finishSave on the main queue once the writes have ended. The saves are shared by
// both blocks, so they live until the second is done.
void TagEditingFilesController::saveChanges(SaveCompletion completion) {
    std::vector<std::shared_ptr<TagEditingFileSave>> saves;
    for (const auto& row : content()) {
        // A row that returns no save is left out of both later steps.
        if (auto save = row->beginSave()) saves.push_back(std::move(save));
    }
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    registry.setSaving(true);
    auto write = HVXBlockOperation::blockOperationWithBlock([saves] {
        for (const auto& save : saves) save->write();
    });
    // Holds the controller through a QPointer, as it may be destroyed before this block runs; the
    // rows are still finished then, because the saves are held by the block.
    auto finish = HVXBlockOperation::blockOperationWithBlock(
        [saves, self = QPointer(this), completion = std::move(completion), &registry] {
            QList<HVXError> failures;
            for (const auto& save : saves) {
                // Called for failed saves too. One failure does not stop the others, and all
                // errors are gathered into one.
                save->row->finishSave(*save);
                if (!save->saved) failures.append(save->error);
            }
            HVXError failure;
            if (!failures.isEmpty()) {
                failure = tagCleanupError(TagCleanupError::saveFailed, {}, failures);
            } else {
                // Asked anew, because a row may have been edited while the files were written.
                // After a failure this is skipped, so the registry keeps its changes flag and no
                // saved notification goes out.
                const TagCleanupFiles rows = self ? self->content() : TagCleanupFiles();
                registry.setHasChanges(std::any_of(
                    rows.begin(), rows.end(), [](const auto& row) { return row->hasChanges(); }));
                registry.postChange(ChangeRegistry::ChangeKind::saved, nullptr, {});
            }
            // Gets a default HVXError on success. It runs while the registry still says saving,
            // which ends only afterwards.
            if (completion) completion(failure);
            registry.setSaving(false);
        });
    finish->addDependency(write);
    // Made by the first save and kept for later ones; the destructor waits for it.
    if (!m_saveQueue) m_saveQueue = std::make_unique<HVXOperationQueue>(QString(), 1);
    m_saveQueue->addOperation(write);
    HVXOperationQueue::mainQueue().addOperation(finish);
}

void TagEditingFilesController::revertChanges() {
    // All rows are reverted first, hidden ones too, so whoever hears the notifications below finds
    // no row half way.
    for (const auto& row : content()) revertToOriginals(*row);
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    const TagCleanupFiles arranged = arrangedObjects();
    // Only shown rows are announced one by one, since the notification carries the position in the
    // shown order.
    for (std::size_t position = 0; position < arranged.size(); ++position) {
        const QList<TagEditingPropertyID> properties = propertiesWithWrappers(*arranged[position]);
        if (properties.isEmpty()) continue;
        registry.postChange(ChangeRegistry::ChangeKind::reverted, arranged[position].get(),
                            properties, qint64(position));
    }
    // The flag is cleared before the closing notification, which names no row, so its receivers
    // read the new state.
    registry.setHasChanges(false);
    registry.postChange(ChangeRegistry::ChangeKind::reverted, nullptr, {});
}

std::shared_ptr<HVXProgress> TagEditingFilesController::trim(const TagCleanupProperties& properties,
                                                             Completion completion) {
    // Trims only the shown rows: with a search active, hidden rows keep their spaces. The local
    // pointer may go at the end of this function because run() keeps the processor alive.
    auto processor = std::make_shared<SpaceStrippingProcessor>(arrangedObjects(), properties);
    processor->run([completion = std::move(completion),
                    filesController = QPointer(this)](qint64 numberOfChanges) {
        cleanupCompletion(numberOfChanges, completion, filesController);
    });
    return processor->progress();
}

// Uses no member of the controller except through the pointer, so a clean-up that outlives the
// controller still updates the registry and calls the completion.
void TagEditingFilesController::cleanupCompletion(
    qint64 numberOfChanges, const Completion& completion,
    const QPointer<TagEditingFilesController>& filesController) {
    // A run that changed nothing leaves the flag alone, which may be true from earlier edits.
    if (numberOfChanges != 0) {
        ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
        registry.setHasChanges(true);
        registry.postChange(ChangeRegistry::ChangeKind::made, nullptr, {});
    }
    if (completion) completion(numberOfChanges);
    // Last, so the completion still sees the rows arranged as before the clean-up.
    if (filesController) filesController->rearrangeObjects();
}

void TagEditingFilesController::updateSearchPredicate(const QString& query) {
    // The terms must be in place before rearranging, which filters the rows by them.
    m_search.setQuery(query);
    rearrangeObjects();
}

void TagEditingFilesController::rearrangeObjects() {
    // One layout change for the new set of rows, so views reload once; invalidateFilter would
    // announce every removed and inserted run of rows by itself.
    invalidate();
}

bool TagEditingFilesController::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // Without terms no row is fetched or read.
    if (!m_search.hasTerms()) return true;
    const std::shared_ptr<TagEditingFile> row = fileAtSourceRow(sourceRow);
    return row && m_search.matches(sourceRow, *row);
}

void TagEditingFilesController::sortByColumn(const QString& identifier, Qt::SortOrder order) {
    m_sortIdentifier = identifier;
    // Column -1 makes the proxy return to the source order. Otherwise the column passed is 0, as
    // lessThan takes what to compare from m_sortIdentifier, which is therefore set first.
    sort(identifier.isEmpty() ? -1 : 0, order);
}

bool TagEditingFilesController::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const std::shared_ptr<TagEditingFile> leftRow = fileAtSourceRow(left.row());
    const std::shared_ptr<TagEditingFile> rightRow = fileAtSourceRow(right.row());
    // A missing row comes before a present one, and two missing rows are equal.
    if (!leftRow || !rightRow) return bool(rightRow);
    const QVariant leftValue = sortValue(*leftRow, m_sortIdentifier);
    const QVariant rightValue = sortValue(*rightRow, m_sortIdentifier);
    // Empty values come first in ascending order and last in descending. Two empty ones are equal,
    // so neither is less, as sorting requires.
    if (isEmptyValue(leftValue) || isEmptyValue(rightValue))
        return isEmptyValue(leftValue) && !isEmptyValue(rightValue);
    // As numbers 9 comes before 10; as texts "10" would come first.
    if (leftValue.typeId() == QMetaType::LongLong && rightValue.typeId() == QMetaType::LongLong)
        return leftValue.toLongLong() < rightValue.toLongLong();
    return QString::localeAwareCompare(leftValue.toString().toLower(),
                                       rightValue.toString().toLower()) < 0;
}
