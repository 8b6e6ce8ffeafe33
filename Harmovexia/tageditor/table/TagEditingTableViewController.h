#pragma once
/*
 * TagEditingTableViewController ("TagEditingTableView"): the controller of the tag editor's
 * spreadsheet, one row per arranged file of its files controller, one column per property (and
 * "path"). It owns no rows: every edit lives in the rows' wrappers and is announced through the
 * change registry.
 *
 * - The view, built on first use: a TagEditingBackgroundView holding a RegionSelectableTableView
 *   over a TagEditingTableModel of the files controller (set it before the view loads; the
 *   controller makes one of its own otherwise), the path, artwork and number cells, the cell
 *   editing controller and a context menu of the commands. Rows are never selected.
 * - Cells are configured when painted: the search matches of tagCleanupViewController, the light
 *   blue tint (alpha 0.1) of a property with an unsaved change, none otherwise; the table gives
 *   the region's decoration.
 * - A made or reverted notice reloads one row: the notice's row index, else its file's row
 *   among the visible rows; a saved notice reloads the table; a save or discard request runs
 *   saveChangesToTags or undoAllChanges.
 * - Artwork strips load for the rows on screen (TagTableArtworkLoader); the artwork cells
 *   observe those rows. showArtworkPopover opens a Qt::Popup right of the cell, once per file.
 * - Commands: copy, cut, paste, delete (TagTableCommands over selectedFiles and
 *   selectedPropertyIDs), saveChangesToTags and undoAllChanges (end editing, save or revert
 *   every row, reset the table's mouse-down record and redraw the region; a save writes the files
 *   off the main thread and ends when they are written, a request during it being passed over; a
 *   failed save logs "Error saving tags: " with the error, shows a window-modal alert naming each
 *   file not saved and why, and keeps the record), changeCase (tags 0 to 3),
 *   revealInFinder. A command that cannot run beeps and changes nothing. Menu items are
 *   validated when the menu is about to show (validateMenuItem).
 * - Fill-handle drags (as the table's selection delegate) go to TagTableFillHandle.
 * - undoManager records the cell edits typed into the table, step by step; a save or a revert of
 *   all changes empties it.
 * Main thread.
 */
#include <QHash>
#include <QList>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "RegionSelectableTableView.h"
#include "TagTableArtworkLoader.h"
#include "TagTableCommands.h"
#include "TagTableFillHandle.h"
#include "TagTableSearchMatches.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUndoManager.h"
#include "platform/toolkit/HVXViewController.h"

class ArtworkPopoverViewController;
class ArtworkTableCellView;
class ChangeRegistry;
class QAction;
class QMenu;
class TableCellEditingController;
class TagEditingFilesController;
class TagEditingTableModel;

class TagEditingTableViewController : public HVXViewController,
                                      public RegionSelectableTableSelectionDelegate {
    Q_OBJECT
public:
    static QString nibName() { return QStringLiteral("TagEditingTableView"); }
    // The tint of a cell whose value has an unsaved change: lightBlueColor, translucent.
    static QColor unsavedChangeColor();

    TagEditingTableViewController();
    ~TagEditingTableViewController() override;

    ChangeRegistry& changeRegistry() const { return m_changeRegistry; }
    // The screen that embeds the table, whose search the cells highlight; it outlives the
    // controller.
    TagTableSearch* tagCleanupViewController() const { return m_tagCleanupViewController; }
    void setTagCleanupViewController(TagTableSearch* screen);
    QObject* collectionsController() const { return m_collectionsController; }
    void setCollectionsController(QObject* controller) { m_collectionsController = controller; }
    HVXOperationQueue& imageLoadingQueue() { return m_artworkLoader.imageLoadingQueue(); }
    const NumberFormatter& numberFormatter() const { return m_commands.numberFormatter(); }
    const QHash<qint64, std::shared_ptr<HVXOperation>>& imageLoadOperations() const {
        return m_artworkLoader.imageLoadOperations();
    }
    QWidget* popover() const { return m_popover; }
    ArtworkPopoverViewController* popoverViewController() const {
        return m_popoverViewController.get();
    }
    const TagTableFillHandle::OriginalChangedValues& fillHandleOriginalChangedValues() const {
        return m_fillHandle.fillHandleOriginalChangedValues();
    }
    TagEditingFilesController* filesController() const { return m_filesController; }
    void setFilesController(TagEditingFilesController* filesController);
    // The outlets; the view loads on first call.
    RegionSelectableTableView* tableView();
    TagEditingTableModel* tableModel();
    TableCellEditingController* cellEditingController();
    HVXUndoManager& undoManager() { return m_undoManager; }

    // The commands and the context menu that shows them.
    QAction* copyAction() const { return m_copyAction; }
    QAction* cutAction() const { return m_cutAction; }
    QAction* pasteAction() const { return m_pasteAction; }
    QAction* deleteAction() const { return m_deleteAction; }
    QAction* saveChangesAction() const { return m_saveChangesAction; }
    QAction* undoAllChangesAction() const { return m_undoAllChangesAction; }
    QAction* revealInFinderAction() const { return m_revealInFinderAction; }
    const QList<QAction*>& changeCaseActions() const { return m_changeCaseActions; }
    QMenu* contextMenu() const { return m_contextMenu; }
    bool validateMenuItem(const QAction* item) const;

    void copy() { copySelectedCell(false); }
    void cut() { copySelectedCell(true); }
    void paste();
    void deleteSelectedValues();
    void saveChangesToTags();
    void undoAllChanges();
    void changeCase(qint64 tag);
    void revealInFinder();
    void searchTags(const QString& query);
    void showArtworkPopover(ArtworkTableCellView* sender);

    std::optional<TagCleanupFiles> selectedFiles() const;
    std::optional<TagCleanupFiles> clickedFiles() const;
    std::optional<QList<TagEditingPropertyID>> selectedPropertyIDs() const;
    // The rows the viewport shows (first > last when none).
    TagTableRowRange visibleRows() const;

    // RegionSelectableTableSelectionDelegate.
    void selectionDidBegin() override { m_fillHandle.selectionDidBegin(); }
    void fillRegion(RegionSelectableTableView& table, const TableCoordinate& source,
                    const std::optional<TableRegion>& previous, const TableRegion& region) override;
    void restoreCellsLeftByFill(const std::optional<QList<TableCoordinate>>& cells,
                                TagEditingPropertyID propertyID);

    // Forgets the mouse-down record, so that a save, a revert or a clean-up run ends any
    // gesture, and redraws the edge cells of the selected region, which stays; nothing before the
    // view is loaded.
    void resetMouseDownInfo();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeActions();
    // The end of a save: the undo steps dropped, the tints redrawn, the failures shown.
    void saveDidEnd(const HVXError& error);
    // The alert of a failed save, open over the table's window until the user closes it.
    void showSaveFailures(const QStringList& reasons);
    void makeColumnCells();
    void configureCell(RegionSelectableTableCellView& cell, const QModelIndex& index);
    void tagValueChangeWasMade(const HVXNotification& notification);
    void tagValueChangesWereSaved();
    void copySelectedCell(bool cut);
    // Ends the editing of a cell, committing what was typed.
    void endEditing();
    void reload(const TagTableFillHandle::CellsToReload& cells);
    void visibleRowsDidChange();
    void rowsDidChange();
    std::shared_ptr<TagEditingFile> fileAt(qint64 row) const;
    void popoverDidClose(QObject* popover);

    ChangeRegistry& m_changeRegistry;
    TagTableSearch* m_tagCleanupViewController = nullptr;
    QPointer<QObject> m_collectionsController;
    TagTableArtworkLoader m_artworkLoader;
    TagTableCommands m_commands;
    TagTableFillHandle m_fillHandle;
    TagTableSearchMatcher m_matcher;
    QPointer<QWidget> m_popover;
    std::shared_ptr<ArtworkPopoverViewController> m_popoverViewController;
    QPointer<TagEditingFilesController> m_filesController;
    QPointer<RegionSelectableTableView> m_tableView;
    TagEditingTableModel* m_tableModel = nullptr;
    TableCellEditingController* m_cellEditingController = nullptr;
    ArtworkTableCellView* m_artworkCell = nullptr;
    std::vector<HVXNotificationObserver> m_observers;
    HVXUndoManager m_undoManager;

    QMenu* m_contextMenu = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_cutAction = nullptr;
    QAction* m_pasteAction = nullptr;
    QAction* m_deleteAction = nullptr;
    QAction* m_saveChangesAction = nullptr;
    QAction* m_undoAllChangesAction = nullptr;
    QAction* m_revealInFinderAction = nullptr;
    QList<QAction*> m_changeCaseActions;
};
