#pragma once
/*
 * TagEditingFilesController: the tag editor's rows as a filter model over a
 * TagEditingDataSongsController; the arranged rows are those the search lets through, in the
 * source's order. It saves, reverts and trims the rows and is the common completion of every
 * clean-up run.
 *
 * - saveChanges saves every changed row, hidden ones too, each through its tag item. The rows'
 *   edits are taken at once; the files are written one after another off the main thread, while
 *   the registry says isSaving; then, on the main thread, the saved rows reload and the completion
 *   runs. The failures come back together as one saveFailed error whose underlying errors are the
 *   rows' errors in row order, and those rows keep their edits. Only when nothing failed is "saved"
 *   posted, and hasChanges then says whether a row is still changed (a row without tag item saves
 *   nothing, and an edit made while the files were written stays).
 * - revertChanges puts every row, hidden ones too, back to its originals (each wrapper's observer
 *   sees the value, then the cleared mark), posts "reverted" for every arranged row with its
 *   properties and position, then one "reverted" alone, and clears hasChanges.
 * - cleanupCompletion: a run that changed values sets hasChanges and posts "made"; then the
 *   caller's completion, then the rows are re-filtered.
 * - The search (TagEditingFileSearch) cuts the query at spaces and "-" into terms; a row is shown
 *   when every term occurs in one of its text values (case and diacritics ignored through the
 *   store's predicate folding) or in its file's name, or, read as a whole integer, equals its
 *   Energy or Bpm.
 * - sortByColumn orders the arranged rows by a column of the tag table (a property's raw value or
 *   "path"): numbers by value, texts in the locale's order ignoring letter case, rows without a
 *   value first; equal rows keep the songs' order. The order holds through later searches.
 * Main thread.
 */
#include <QPointer>
#include <QSortFilterProxyModel>
#include <functional>
#include <memory>

#include "TagCleanupProcessingOperation.h"
#include "TagEditingFileSearch.h"

class HVXOperationQueue;
class TagEditingDataSongsController;

class TagEditingFilesController : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using Completion = TagCleanupProcessor::Completion;
    // With the saveFailed error, or a default one when every row was saved.
    using SaveCompletion = std::function<void(const HVXError& failure)>;

    explicit TagEditingFilesController(TagEditingDataSongsController* songsController = nullptr,
                                       QObject* parent = nullptr);
    // Waits for the files of a save under way to be written, serving events meanwhile.
    ~TagEditingFilesController() override;

    void setDataSongsController(TagEditingDataSongsController* songsController);
    // Every row of the songs, and those shown, in order.
    TagCleanupFiles content() const;
    TagCleanupFiles arrangedObjects() const;

    void saveChanges(SaveCompletion completion);
    void revertChanges();
    // Trims the arranged rows; the run's progress.
    std::shared_ptr<HVXProgress> trim(const TagCleanupProperties& properties,
                                      Completion completion);
    static void cleanupCompletion(qint64 numberOfChanges, const Completion& completion,
                                  const QPointer<TagEditingFilesController>& filesController);

    void updateSearchPredicate(const QString& query);
    void rearrangeObjects();
    void sortByColumn(const QString& identifier, Qt::SortOrder order);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    std::shared_ptr<TagEditingFile> fileAtSourceRow(int sourceRow) const;

    TagEditingDataSongsController* m_songsController = nullptr;
    // Writes the files of a save, one after another.
    std::unique_ptr<HVXOperationQueue> m_saveQueue;
    TagEditingFileSearch m_search;
    QString m_sortIdentifier;
};
