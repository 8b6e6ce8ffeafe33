/*
 * Runs the tag table: it builds the view, the model and the column cells, turns menu commands into
 * operations on the selected files and properties, and keeps tints, search marks and artwork in
 * step with the rows in view. Commands read the selection through selectedFiles and
 * selectedPropertyIDs, where nullopt means no usable selection. The table exists only once the
 * view is loaded, so the accessors load it and many other methods test m_tableView first. Tag
 * changes arrive as notifications and lead to redrawing. Saving and reverting first close an open
 * editor, so its text is part of what they handle.
 */
#include "TagEditingTableViewController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ArtworkPopoverViewController.h"
#include "ArtworkTableCellView.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupCaseChanging.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupProcessingOperation.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/theme/HVXColors.h"
#include "RegionSelectablePathTableCellView.h"
#include "RegionSelectableTableItemDelegate.h"
#include "TableCellEditingController.h"
#include "TableNumberFormatters.h"
#include "TagEditingBackgroundView.h"
#include "TagEditingTableModel.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/toolkit/HVXBeep.h"
#include "platform/workspace/HVXWorkspace.h"
#include "store/HVXDataSong.h"

namespace {

using PropertyID = TagEditingPropertyID;

// Strong enough to tell an edited cell from its row in both looks; the cell adds a corner mark.
constexpr double kUnsavedChangeAlpha = 0.3;
constexpr int kPopoverGap = 4;

int columnWidth(const QString& identifier) {
    const std::optional<PropertyID> id = PropertyID::fromRawValue(identifier);
    // An identifier that names no property, as the path column's does, gets the widest column.
    if (!id) return 200;
    switch (*id) {
        case PropertyID::Artwork:
            return 140;
        case PropertyID::Energy:
        case PropertyID::Bpm:
            return 70;
        case PropertyID::HasID3v1:
        case PropertyID::HasID3v2:
        case PropertyID::HasSerato:
        case PropertyID::HasTraktor:
            return 90;
        default:
            return 170;
    }
}

}  // namespace

QColor TagEditingTableViewController::unsavedChangeColor() {
    QColor color = HVXColors::lightBlueColor();
    color.setAlphaF(kUnsavedChangeAlpha);
    return color;
}

// The fill handle finds files through fileAt, which returns null while there is no model, so it
// can be made here before the view is loaded.
TagEditingTableViewController::TagEditingTableViewController()
    : m_changeRegistry(ChangeRegistry::sharedRegistry()),
      m_commands(m_changeRegistry, *QGuiApplication::clipboard()),
      m_fillHandle(m_changeRegistry, [this](qint64 row) { return fileAt(row); }) {}

TagEditingTableViewController::~TagEditingTableViewController() {
    // The base destroys the view; nothing of it may call back into this half-gone controller.
    m_observers.clear();
    if (m_tableModel) m_tableModel->disconnect(this);
    if (m_tableView) m_tableView->verticalScrollBar()->disconnect(this);
    // Deleted here, while the members are still alive, because its destroyed signal runs
    // popoverDidClose, which clears two of them.
    if (m_popover) delete m_popover.data();
}

void TagEditingTableViewController::setTagCleanupViewController(TagTableSearch* screen) {
    m_tagCleanupViewController = screen;
    // configureCell reads the search screen whenever it prepares a cell, so a repaint is enough to
    // bring the marks up to date.
    if (m_tableView) m_tableView->viewport()->update();
}

// Must be called before the view is loaded: loadView hands the controller to the table model,
// which offers no way to exchange it later.
void TagEditingTableViewController::setFilesController(TagEditingFilesController* filesController) {
    m_filesController = filesController;
}

RegionSelectableTableView* TagEditingTableViewController::tableView() {
    // Asking for the view first makes sure loadView has set the member returned below; the next
    // two accessors do the same.
    view();
    return m_tableView;
}

TagEditingTableModel* TagEditingTableViewController::tableModel() {
    view();
    return m_tableModel;
}

TableCellEditingController* TagEditingTableViewController::cellEditingController() {
    view();
    return m_cellEditingController;
}

QWidget* TagEditingTableViewController::loadView() {
    auto* background = new TagEditingBackgroundView;
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new RegionSelectableTableView(background);
    m_tableView->setObjectName(nibName());
    layout->addWidget(m_tableView);
    // The model needs a controller to follow, so without one from outside the table makes its own,
    // as a child of this object.
    if (!m_filesController) m_filesController = new TagEditingFilesController(nullptr, this);
    m_tableModel = new TagEditingTableModel(m_filesController, this);
    m_tableModel->setUndoManager(&m_undoManager);
    // The model is set before makeColumnCells runs, since widths and cells are assigned by the
    // columns the header knows.
    m_tableView->setModel(m_tableModel);
    // Qt's own selection is switched off because the selected cells are the region that the table
    // view keeps.
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_cellEditingController = new TableCellEditingController(this);
    m_cellEditingController->setTableView(m_tableView);
    makeColumnCells();
    makeActions();
    return background;
}

// Gives the path, artwork and number columns cells of their own; for other columns only the width
// is set, and the delegate's usual cell draws them.
void TagEditingTableViewController::makeColumnCells() {
    RegionSelectableTableItemDelegate& delegate = m_tableView->regionDelegate();
    for (int column = 0; column < m_tableModel->columnCount(); ++column) {
        const QString identifier = m_tableModel->columnIdentifier(column);
        m_tableView->setColumnWidth(column, columnWidth(identifier));
        const std::optional<PropertyID> id = PropertyID::fromRawValue(identifier);
        if (!id) {
            delegate.setColumnCell(column, std::make_unique<RegionSelectablePathTableCellView>());
        } else if (*id == PropertyID::Artwork) {
            auto cell = std::make_unique<ArtworkTableCellView>();
            cell->setViewController(this);
            // The delegate becomes the owner of the cell, and this pointer is only borrowed for
            // visibleRowsDidChange. It has to be taken before the move, which leaves the
            // unique_ptr empty.
            m_artworkCell = cell.get();
            delegate.setColumnCell(column, std::move(cell));
        } else if (*id == PropertyID::Energy || *id == PropertyID::Bpm) {
            auto cell = std::make_unique<RegionSelectableTableCellView>();
            // The tag's 0 is no energy or tempo at all: the cell stays empty.
            auto formatter = std::make_shared<AttributableNumberFormatter>();
            formatter->setFiltersZero(true);
            cell->textField().setFormatter(std::move(formatter));
            delegate.setColumnCell(column, std::move(cell));
        }
    }
}

void TagEditingTableViewController::makeActions() {
    m_contextMenu = new QMenu(m_tableView);
    // Each action is added twice: to the table, where its shortcut takes effect, and to the
    // context menu, where it is shown.
    const auto action = [this](const QString& title, QKeySequence shortcut, auto method) {
        auto* item = new QAction(title, m_tableView);
        item->setShortcut(shortcut);
        // Limits the shortcut to the time when the table or one of its children has the focus, so
        // Cut, Copy and Paste elsewhere in the window are left alone.
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(item, &QAction::triggered, this, method);
        m_tableView->addAction(item);
        m_contextMenu->addAction(item);
        return item;
    };
    m_cutAction = action(tr("Cut"), QKeySequence::Cut, &TagEditingTableViewController::cut);
    m_copyAction = action(tr("Copy"), QKeySequence::Copy, &TagEditingTableViewController::copy);
    m_pasteAction = action(tr("Paste"), QKeySequence::Paste, &TagEditingTableViewController::paste);
    m_deleteAction = action(tr("Delete"), QKeySequence::Delete,
                            &TagEditingTableViewController::deleteSelectedValues);
    m_contextMenu->addSeparator();
    QMenu* caseMenu = m_contextMenu->addMenu(tr("Change Case"));
    const QString caseTitles[] = {tr("Normal"), tr("Capitalized"), tr("Lowercase"),
                                  tr("Uppercase")};
    // The tag is the raw value that changeCase converts to a CaseStyle, so the titles above must
    // stay in the order of those values.
    for (qint64 tag = 0; tag < 4; ++tag) {
        QAction* item = caseMenu->addAction(caseTitles[tag]);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag] { changeCase(tag); });
        m_changeCaseActions.append(item);
    }
    m_contextMenu->addSeparator();
    m_revealInFinderAction =
        action(tr("Show in File Manager"), {}, &TagEditingTableViewController::revealInFinder);
    m_contextMenu->addSeparator();
    m_saveChangesAction =
        action(tr("Save All Changes"), {}, &TagEditingTableViewController::saveChangesToTags);
    m_undoAllChangesAction =
        action(tr("Undo All Changes"), {}, &TagEditingTableViewController::undoAllChanges);
    const auto validate = [this](QMenu* menu) {
        // An entry that opens a submenu is skipped and stays enabled; the items inside are
        // validated when that submenu itself is about to show.
        for (QAction* item : menu->actions())
            if (!item->menu()) item->setEnabled(validateMenuItem(item));
    };
    // validate is a local, so both connections hold a copy of it, which is still there when a menu
    // opens later.
    connect(m_contextMenu, &QMenu::aboutToShow, this, [=, this] { validate(m_contextMenu); });
    connect(caseMenu, &QMenu::aboutToShow, this, [=, this] { validate(caseMenu); });
    m_tableView->setContextMenu(m_contextMenu);
}

void TagEditingTableViewController::viewDidLoad() {
    m_tableView->setSelectionDelegate(this);
    m_tableView->setCellConfigurator(
        [this](RegionSelectableTableCellView& cell, const QModelIndex& index,
               const TableCoordinate&) { configureCell(cell, index); });
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    // The observers are kept in m_observers so that the destructor can end them all before the
    // view goes away.
    const auto observe = [&](const QString& name, auto handler) {
        m_observers.push_back(center.addObserver(name, nullptr, handler));
    };
    observe(TagEditingFileChangeWasMadeNotification,
            [this](const HVXNotification& note) { tagValueChangeWasMade(note); });
    observe(TagEditingFileChangesWereSavedNotification,
            [this](const HVXNotification&) { tagValueChangesWereSaved(); });
    // A reverted change takes the same path as a made one, since either way the row only has to be
    // read again.
    observe(TagEditingFileChangeWasRevertedNotification,
            [this](const HVXNotification& note) { tagValueChangeWasMade(note); });
    // Requests to save or discard that arrive as notifications run the same methods as the menu
    // items, with the same checks.
    observe(TagEditingFileChangeRequestedNotification,
            [this](const HVXNotification&) { saveChangesToTags(); });
    observe(TagEditingFileChangeDiscardRequestedNotification,
            [this](const HVXNotification&) { undoAllChanges(); });

    connect(m_tableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TagEditingTableViewController::visibleRowsDidChange);
    // Rows now show other files: loads and observations start over.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_tableModel, signal, this, &TagEditingTableViewController::rowsDidChange);
    connect(m_tableModel, &QAbstractItemModel::modelReset, this,
            &TagEditingTableViewController::rowsDidChange);
    connect(m_tableModel, &QAbstractItemModel::layoutChanged, this,
            &TagEditingTableViewController::rowsDidChange);
    // The height of the viewport decides which rows are in view, and a resize moves no scroll bar
    // by necessity, so eventFilter watches for it.
    m_tableView->viewport()->installEventFilter(this);
}

// Only looks at the events: they go on to the base class in every case. A resize event is
// delivered after the new size is set, so visibleRows already measures with it.
bool TagEditingTableViewController::eventFilter(QObject* watched, QEvent* event) {
    if (m_tableView && watched == m_tableView->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        visibleRowsDidChange();
    return HVXViewController::eventFilter(watched, event);
}

std::shared_ptr<TagEditingFile> TagEditingTableViewController::fileAt(qint64 row) const {
    // Rows come as qint64 from table regions, which may reach outside the table; the range is
    // checked before the number is narrowed to int.
    if (!m_tableModel || row < 0 || row >= m_tableModel->rowCount()) return nullptr;
    return m_tableModel->fileAt(int(row));
}

// Gives the first and last row in view, both included, or an empty range. rowAt returns -1 where
// there is no row: at the top that means nothing is shown, at the bottom that the rows end above
// the edge. Five rows in a viewport with room for twenty give 0 to 4.
TagTableRowRange TagEditingTableViewController::visibleRows() const {
    if (!m_tableView || !m_tableModel || m_tableModel->rowCount() == 0) return {};
    const int first = m_tableView->rowAt(0);
    if (first < 0) return {};
    const int last = m_tableView->rowAt(m_tableView->viewport()->height() - 1);
    return {first, last < 0 ? m_tableModel->rowCount() - 1 : last};
}

void TagEditingTableViewController::visibleRowsDidChange() {
    // A hidden table counts as having no rows in view, so artwork is not requested for rows that
    // nobody sees.
    const TagTableRowRange rows =
        m_tableView && m_tableView->isVisible() ? visibleRows() : TagTableRowRange{};
    const TagTableFileAtRow fileAtRow = [this](qint64 row) { return fileAt(row); };
    m_artworkLoader.setVisibleRows(rows, fileAtRow);
    if (m_artworkCell) m_artworkCell->observeVisibleRows(rows, fileAtRow);
}

void TagEditingTableViewController::rowsDidChange() {
    // After a sort the range can be the same, say 0 to 9, while the files in it are others. The
    // empty range passed first makes the loader let go of the old rows before it gets the new
    // ones.
    m_artworkLoader.setVisibleRows({}, {});
    visibleRowsDidChange();
}

// Prepares a cell object for one index. The same object serves the rows of its column in turn, so
// what was set for one row has to be set again for the next.
void TagEditingTableViewController::configureCell(RegionSelectableTableCellView& cell,
                                                  const QModelIndex& index) {
    const std::optional<PropertyID> id = m_tableModel->propertyIDAt(index.column());
    const std::shared_ptr<TagEditingFile>& file = cell.file();
    if (!id || !file) return;
    const TagEditingFile::WrapperPointer wrapper = file->wrapper(*id);
    const QList<SearchMatchRange> ranges = m_matcher.matchRanges(
        m_tagCleanupViewController, *id, wrapper ? wrapper->value() : TagEditingValue());
    // Set even when there are no matches, because an empty list removes the marks of the row drawn
    // before.
    cell.textField().setMatchRanges(ranges);
    // In number cells the formatter produces the text, so it needs the ranges as well as the
    // field.
    if (auto* formatter = dynamic_cast<AttributableNumberFormatter*>(cell.textField().formatter()))
        formatter->setMatchRanges(ranges);
    // An unchanged value sets an invalid colour, which takes away the tint left by an edited row.
    if (wrapper) cell.setBackgroundColor(wrapper->hasChanged() ? unsavedChangeColor() : QColor());
}

void TagEditingTableViewController::tagValueChangeWasMade(const HVXNotification& notification) {
    if (!m_tableView) return;
    // The row is determined from the notification, the rows in view and the files in them; without
    // a result nothing is reloaded.
    const std::optional<qint64> row = TagTableRowToReload(
        notification, visibleRows(), [this](qint64 row) { return fileAt(row); });
    if (row) m_tableModel->reloadRow(int(*row));
}

void TagEditingTableViewController::tagValueChangesWereSaved() {
    if (!m_tableView) return;
    // Saving can affect many rows and the notification is not asked which, so the whole viewport
    // is redrawn.
    m_tableView->viewport()->update();
    visibleRowsDidChange();
}

void TagEditingTableViewController::reload(const TagTableFillHandle::CellsToReload& cells) {
    for (const qint64 row : cells.rows) m_tableModel->reloadRow(int(row));
}

// Lists the files of the selected rows from top to bottom, whichever way the selection was
// dragged.
std::optional<TagCleanupFiles> TagEditingTableViewController::selectedFiles() const {
    if (!m_tableView || !m_tableView->selectedRegion()) return std::nullopt;
    const TableRegion& region = *m_tableView->selectedRegion();
    // A region that reaches outside the rows is refused as a whole, not cut to fit. Select All on
    // an empty table, with its negative corners, ends here.
    if (region.minimumRow() < 0 || region.maximumRow() >= m_tableModel->rowCount())
        return std::nullopt;
    TagCleanupFiles files;
    for (qint64 row = region.minimumRow(); row <= region.maximumRow(); ++row)
        files.push_back(fileAt(row));
    return files;
}

std::optional<TagCleanupFiles> TagEditingTableViewController::clickedFiles() const {
    if (!m_tableView) return std::nullopt;
    const int row = m_tableView->clickedRow();
    if (row < 0) return std::nullopt;
    const std::optional<TableRegion>& region = m_tableView->selectedRegion();
    // A click within the selected rows stands for the whole selection, whatever column it hits;
    // elsewhere it stands for its own row. With rows 2 to 5 selected, a click on row 3 gives four
    // files and one on row 7 gives a single file.
    if (region && row >= region->minimumRow() && row <= region->maximumRow())
        return selectedFiles();
    if (row >= m_tableModel->rowCount()) return std::nullopt;
    return TagCleanupFiles{fileAt(row)};
}

std::optional<QList<TagEditingPropertyID>> TagEditingTableViewController::selectedPropertyIDs()
    const {
    const std::optional<QList<int>> columns =
        m_tableView ? m_tableView->selectedColumns() : std::nullopt;
    if (!columns) return std::nullopt;
    QList<PropertyID> ids;
    // Columns without a property are passed over, so selecting only the path column gives an empty
    // list, which is not the same as nullopt for no selection.
    for (const int column : *columns)
        if (const std::optional<PropertyID> id = m_tableModel->propertyIDAt(column))
            ids.append(*id);
    return ids;
}

void TagEditingTableViewController::copySelectedCell(bool cut) {
    const std::optional<TableRegion> region =
        m_tableView ? m_tableView->selectedRegion() : std::nullopt;
    const std::optional<QList<int>> columns =
        m_tableView ? m_tableView->selectedColumns() : std::nullopt;
    const std::optional<TagCleanupFiles> files = selectedFiles();
    const std::optional<PropertyID> id = columns && !columns->isEmpty()
                                             ? m_tableModel->propertyIDAt(columns->first())
                                             : std::nullopt;
    // The tests run from left to right and the command comes last, so files->front() is reached
    // only when there is a file. A refusal by the command beeps as well.
    if (!region || !region->isSingleCell() || !id || !files || files->empty() ||
        !m_commands.copySelectedCell(*files->front(), *id, cut))
        HVXBeep();
}

void TagEditingTableViewController::paste() {
    const std::optional<TagCleanupFiles> files = selectedFiles();
    const std::optional<QList<PropertyID>> ids = selectedPropertyIDs();
    // As in copySelectedCell, the command runs only after the checks before it have passed. The
    // list of properties may be empty here; only a missing one is caught.
    if (!ids || !files || files->empty() || !m_commands.pasteIntoSelection(*files, *ids)) HVXBeep();
}

void TagEditingTableViewController::deleteSelectedValues() {
    const std::optional<TagCleanupFiles> files = selectedFiles();
    const std::optional<QList<PropertyID>> ids = selectedPropertyIDs();
    if (!files || !ids) {
        HVXBeep();
        return;
    }
    m_commands.deleteSelectedValues(*files, *ids);
}

void TagEditingTableViewController::endEditing() {
    // The search goes through all descendants of the table, because Qt places editors inside the
    // viewport and not directly in the view.
    auto* editor = m_tableView ? m_tableView->findChild<QLineEdit*>() : nullptr;
    if (!editor) return;
    QAbstractItemDelegate& delegate = m_tableView->regionDelegate();
    // Sends the signals that the delegate itself sends when an edit ends. The commit has to come
    // first: it makes the view write the editor's text to the model while the editor still exists.
    emit delegate.commitData(editor);
    emit delegate.closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Runs after a successful save or a revert, so that nothing noted at an earlier mouse press is
// used with the values that hold now.
void TagEditingTableViewController::resetMouseDownInfo() {
    if (!m_tableView) return;
    m_tableView->setMouseDownInfo({});
    if (const std::optional<TableRegion> region = m_tableView->selectedRegion())
        m_tableView->refreshEdgeCells(*region);
}

void TagEditingTableViewController::saveChangesToTags() {
    // Tested before endEditing, so a request made while a save is running leaves an open editor as
    // it is.
    if (!m_tableView || !m_filesController || ChangeRegistry::sharedRegistry().isSaving()) return;
    endEditing();
    // The completion may arrive after this controller has been destroyed; the QPointer is then
    // null and the result is dropped.
    m_filesController->saveChanges([self = QPointer(this)](const HVXError& error) {
        if (self) self->saveDidEnd(error);
    });
}

void TagEditingTableViewController::saveDidEnd(const HVXError& error) {
    // The undo steps are dropped whether or not the save succeeded, since this stands before any
    // look at the error.
    m_undoManager.removeAllActions();
    if (!m_tableView) return;
    // Rows that were saved lose their tints, also when another row failed.
    m_tableView->viewport()->update();
    if (!error.isNull()) {
        QStringList reasons;
        // A failed save can carry several errors, one reason for each. If none are listed, the
        // alert shows the description of the error itself.
        for (const HVXError& failure : tagCleanupUnderlyingErrors(error))
            reasons.append(failure.localizedDescription());
        HVXLog(QStringLiteral("Error saving tags: ") + error.localizedDescription() +
               (reasons.isEmpty() ? QString() : QStringLiteral(" (") + reasons.join("; ") + ")"));
        showSaveFailures(reasons.isEmpty() ? QStringList{error.localizedDescription()} : reasons);
        // Leaves before resetMouseDownInfo, which therefore runs only after a save without errors.
        return;
    }
    resetMouseDownInfo();
}

void TagEditingTableViewController::showSaveFailures(const QStringList& reasons) {
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Save All Changes"),
                                  tr("Some changes could not be saved. They stay in the table."),
                                  QMessageBox::Ok, m_tableView->window());
    alert->setObjectName(QStringLiteral("saveFailureAlert"));
    alert->setTextFormat(Qt::PlainText);
    QStringList lines;
    for (const QString& reason : reasons) lines.append(reason.toHtmlEscaped());
    alert->setInformativeText(lines.join(QStringLiteral("<br>")));
    alert->setWindowModality(Qt::WindowModal);
    // open() returns at once, so no code here is left to delete the alert; closing it does.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

void TagEditingTableViewController::undoAllChanges() {
    if (!m_tableView || !m_filesController) return;
    // An editor left open could commit its text after the revert and so make a new change. Its
    // edit is taken in first and then reverted with the others.
    endEditing();
    m_filesController->revertChanges();
    // The steps hold values from before the revert, so undoing them afterwards would bring
    // reverted edits back.
    m_undoManager.removeAllActions();
    resetMouseDownInfo();
}

void TagEditingTableViewController::changeCase(qint64 tag) {
    const std::optional<CaseStyle> style = caseStyleFromRawValue(tag);
    if (!style || !m_filesController) {
        HVXBeep();
        return;
    }
    // Columns and rows fall back separately: without selected columns all properties are
    // processed, and without usable selected rows all arranged files are.
    const QList<PropertyID> ids = selectedPropertyIDs().value_or(PropertyID::allProperties());
    const TagCleanupFiles files = selectedFiles().value_or(m_filesController->arrangedObjects());
    auto processor = std::make_shared<CaseChangingProcessor>(*style, files, ids);
    // The completion captures the files controller and not this object, so it does not depend on
    // this controller being alive when the work ends.
    processor->run([filesController = m_filesController](qint64 changes) {
        TagEditingFilesController::cleanupCompletion(changes, {}, filesController);
    });
}

void TagEditingTableViewController::revealInFinder() {
    const int row = m_tableView ? m_tableView->clickedRow() : -1;
    if (row < 0 || row >= m_tableModel->rowCount()) return;
    const std::shared_ptr<HVXDataSong> song = fileAt(row)->dataSong();
    const QString path = song ? HVXDataSongTags::fasterFileURL(*song).toLocalFile() : QString();
    // The path is empty when the file has no song as well as when the song yields no local
    // location.
    if (path.isEmpty()) {
        HVXBeep();
        return;
    }
    HVXWorkspace::revealFile(path);
}

void TagEditingTableViewController::searchTags(const QString& query) {
    if (m_filesController) m_filesController->updateSearchPredicate(query);
}

// Called for each plain item just before its menu shows; the result enables or disables it.
bool TagEditingTableViewController::validateMenuItem(const QAction* item) const {
    if (m_changeCaseActions.contains(item)) {
        const std::optional<TagCleanupFiles> files = selectedFiles();
        const std::optional<QList<PropertyID>> ids = selectedPropertyIDs();
        // One column with a string property is enough, and others may be selected beside it. The
        // menu asks for a selection here, although changeCase also works without one.
        return files && !files->empty() && ids &&
               std::any_of(ids->begin(), ids->end(), isStringProperty);
    }
    if (item == m_revealInFinderAction) {
        // The clicked row goes first, and the selection counts only when no row was clicked.
        const std::optional<TagCleanupFiles> files =
            clickedFiles() ? clickedFiles() : selectedFiles();
        return files && !files->empty();
    }
    // The remaining items stay enabled and check their own conditions when they are triggered.
    return true;
}

void TagEditingTableViewController::showArtworkPopover(ArtworkTableCellView* sender) {
    const QModelIndex index = sender ? QModelIndex(sender->index()) : QModelIndex();
    // An invalid index becomes row -1, for which fileAt returns null, so a missing sender, a stale
    // index and a row without a file all end in the same beep.
    const std::shared_ptr<TagEditingFile> file = fileAt(index.isValid() ? index.row() : -1);
    if (!m_tableView || !file) {
        HVXBeep();
        return;
    }
    // Asking again for the file already shown keeps the open popover, along with whatever state it
    // has.
    if (m_popover && m_popoverViewController && m_popoverViewController->file() == file) return;
    // With Qt::WA_DeleteOnClose the old popover is deleted later, from the event loop. Its
    // destroyed signal therefore arrives when the new one is already in place, which
    // popoverDidClose allows for.
    if (m_popover) m_popover->close();
    auto controller = std::make_shared<ArtworkPopoverViewController>();
    controller->setFile(file);
    auto* popover = new QWidget(m_tableView, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller->view());
    connect(popover, &QObject::destroyed, this,
            [this](QObject* closed) { popoverDidClose(closed); });
    m_popover = popover;
    // The popover contains only the controller's view, so this member is what keeps the controller
    // itself alive while the popover is open.
    m_popoverViewController = controller;

    const QSize size = popover->sizeHint();
    const QRect cell = m_tableView->visualRect(index);
    // QRect::right() is the last pixel inside the cell, hence the + 1: a cell from x 100 to 239
    // places the popover at 240 + 4 = 244.
    const QPoint right = m_tableView->viewport()->mapToGlobal(
        QPoint(cell.right() + 1 + kPopoverGap, cell.center().y()));
    // Centred on the middle of the cell: with a middle at y 500 and a height of 200 the popover
    // starts at y 400.
    QRect frame(QPoint(right.x(), right.y() - size.height() / 2), size);
    // Beside the cell, moved up or down only as far as it takes to stay on the screen.
    const QRect screen = m_tableView->screen()->availableGeometry();
    // The bottom is corrected before the top, so a popover taller than the screen ends up with its
    // upper edge visible.
    if (frame.bottom() > screen.bottom()) frame.moveBottom(screen.bottom());
    if (frame.top() < screen.top()) frame.moveTop(screen.top());
    popover->setGeometry(frame);
    popover->show();
}

void TagEditingTableViewController::popoverDidClose(QObject* popover) {
    // A late signal from a replaced popover must not clear the one that took its place. When the
    // current popover is destroyed, the QPointer is already null, so the test lets the clean-up go
    // on.
    if (popover != m_popover.data() && m_popover) return;
    m_popover = nullptr;
    m_popoverViewController.reset();
}

void TagEditingTableViewController::fillRegion(RegionSelectableTableView& table,
                                               const TableCoordinate& source,
                                               const std::optional<TableRegion>& previous,
                                               const TableRegion& region) {
    // Table coordinates count columns in display order while the model counts them in its own, and
    // the two differ once the user has moved a column. A position without a column gives -1, for
    // which propertyIDAt returns nullopt.
    const int column = table.horizontalHeader()->logicalIndex(int(source.column));
    const std::optional<PropertyID> id = m_tableModel->propertyIDAt(column);
    if (!id) return;
    // The fill handle changes the values and reports the rows it touched, and these are then
    // reloaded in full.
    reload(m_fillHandle.fillRegion(*id, source, previous, region));
}

void TagEditingTableViewController::restoreCellsLeftByFill(
    const std::optional<QList<TableCoordinate>>& cells, TagEditingPropertyID propertyID) {
    // The property is passed in directly, so no display column has to be translated as in
    // fillRegion.
    reload(m_fillHandle.restoreCellsLeftByFill(cells, propertyID));
}
