/*
 * Shows the controller's arranged songs as a themed table and keeps the columns, overlays, artwork
 * requests and repaints in step with them. The constructor does the wiring; after that, signals
 * from the controller, settings, scrollers, sidebar selection and store drive small update methods
 * that work their result out afresh. Row numbers are indexes into the controller's arranged
 * objects, and changes to the selection or the list go through the controller. Two orders matter:
 * updateDisplayState sets the header's drawing flag before placeFileIcon reads it, and the notes
 * watchLayoutCauses takes before a model change are used up by the next doItemsLayout.
 */
#include "HVXSongsTableView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/library/HVXAnalysisFolder.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsArtworkLoader.h"
#include "Harmovexia/library/HVXSongsTableModel.h"
#include "Harmovexia/library/views/HVXRowDragImage.h"
#include "Harmovexia/library/views/HVXSongsTableArtworkCellView.h"
#include "Harmovexia/library/views/HVXSongsTableOverlays.h"
#include "Harmovexia/library/views/SongPathTableCellView.h"
#include "Harmovexia/library/views/SongRatingTableCellView.h"
#include "Harmovexia/library/views/SongTableCellView.h"
#include "Harmovexia/library/views/SongTableItemDelegate.h"
#include "Harmovexia/library/views/SongTableKeyCellView.h"
#include "Harmovexia/library/views/SongTitleTableCellView.h"
#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXCell.h"
#include "Harmovexia/theme/HVXToolTip.h"
#include "Harmovexia/theme/tables/HVXThemeTableCornerView.h"
#include "Harmovexia/theme/tables/HVXThemeTableHeaderView.h"
#include "Harmovexia/theme/tables/NoResultsViewController.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

// A column's state at construction, before settings and the selected collection have their say.
struct ColumnSetUp {
    const char* identifier;
    int width;
    bool shown;
};

// The order here does not place the columns, since each entry is looked up by its identifier. The
// "status" and "referenceKey" entries are starting values: updateStatusColumn and
// updateReferenceKeyColumn decide on both before the constructor ends.
const ColumnSetUp kColumnSetUp[] = {
    {"artwork", 140, false},     {"name", 240, true},
    {"artist", 170, true},       {"key", 80, true},
    {"referenceKey", 80, false}, {"tempo", 70, true},
    {"energy", 80, true},        {"date", 120, true},
    {"grouping", 120, false},    {"genre", 120, true},
    {"year", 60, false},         {"album", 160, true},
    {"volume", 80, false},       {"clippedPeakCount", 70, false},
    {"rating", 100, true},       {"bitrate", 80, false},
    {"comment", 160, false},     {"cuePoints", 70, false},
    {"status", 110, false},      {"path", 320, true},
};

// Settings whose change can alter the order of the rows; settingChanged answers them by
// rearranging rather than by reloading.
const QStringList kTempoKeys = {HVXAdjustTempoKey, HVXTempoMinimumKey, HVXTempoMaximumKey};

}  // namespace

// The initialisers follow the members' declaration order: m_noResults has to stand before
// m_noResultsView, which is taken from it. The corner is made without a parent and gets one when
// it joins the corner layout below.
HVXSongsTableView::HVXSongsTableView(HVXSongsArrayController& controller, HVXUserDefaults& defaults,
                                     QWidget* parent)
    : HVXThemeTableView(parent),
      m_controller(controller),
      m_defaults(defaults),
      m_model(std::make_unique<HVXSongsTableModel>(controller)),
      m_artwork(std::make_unique<HVXSongsArtworkLoader>()),
      m_delegate(new SongTableItemDelegate(*this)),
      m_corner(new HVXSongsTableCornerView),
      m_fileIcon(new HVXSongsTableFileIcon(horizontalHeader())),
      m_displayedColumnsMenu(new QMenu(tr("Displayed Columns"), this)),
      m_noResults(NoResultsViewController::viewController()),
      m_noResultsView(m_noResults->view()),
      m_emptyQueueView(new HVXEmptyQueueView(this)) {
    setItemDelegate(m_delegate);
    // Every column starts with the plain text cell, so a column without a special cell still has
    // something to draw it; the calls after the loop then set the special ones.
    for (int column = 0; column < m_model->columnCount(); ++column)
        m_delegate->setColumnCell(column, std::make_unique<SongTableCellView>());
    // The title carries the "LQ" badge of a song whose audio quality can be improved, or the
    // "MISSING" badge of a row whose file is gone.
    m_delegate->setColumnCell(HVXSongsTableModel::columnOf(QStringLiteral("name")),
                              std::make_unique<SongTitleTableCellView>());
    m_delegate->setColumnCell(HVXSongsTableModel::columnOf(QStringLiteral("key")),
                              std::make_unique<SongTableKeyCellView>());
    m_delegate->setColumnCell(HVXSongsTableModel::columnOf(QStringLiteral("rating")),
                              std::make_unique<SongRatingTableCellView>());
    m_delegate->setColumnCell(HVXSongsTableModel::columnOf(QStringLiteral("path")),
                              std::make_unique<SongPathTableCellView>());
    m_delegate->setColumnCell(HVXSongsTableModel::columnOf(QStringLiteral("artwork")),
                              std::make_unique<HVXSongsTableArtworkCellView>());
    setModel(m_model.get());
    // This has to follow setModel, which installs a selection model of its own and would replace
    // one set earlier.
    setSelectionModel(m_model->selectionModel());
    watchLayoutCauses();
    // The header shows the order the list keeps (the stored one at start), and ends up showing
    // the order of the rows shown once a long list is sorted.
    setSortDescriptors(controller.sortDescriptors());
    connect(&controller, &HVXArrayController::arrangedSortDescriptorsChanged, this,
            [this] { setSortDescriptors(m_controller.arrangedSortDescriptors()); });
    for (const ColumnSetUp& column : kColumnSetUp) {
        const int at = HVXSongsTableModel::columnOf(QString::fromLatin1(column.identifier));
        setColumnWidth(at, column.width);
        // Goes straight to the table rather than through setColumnWithIdentifier, so setting up
        // announces no visibility change. It has to come before the menu is built, as the menu
        // takes its check marks from the columns.
        setColumnHidden(at, !column.shown);
    }
    horizontalHeader()->setStretchLastSection(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    // A drop lands on the list as a whole: acceptDrop is given the data but no row, so a line
    // between two rows would promise a position that is not used. The highlight view marks the
    // drop instead.
    setDropIndicatorShown(false);
    setDragDropMode(DragDrop);

    // The song table's corner fills the themed table's corner above the vertical scroller.
    auto* corner = new QVBoxLayout(cornerView());
    corner->setContentsMargins(0, 0, 0, 0);
    corner->addWidget(m_corner);
    buildDisplayedColumnsMenu();
    m_corner->setMenu(m_displayedColumnsMenu);
    m_noResultsView->setParent(this);
    m_noResultsView->hide();
    m_emptyQueueView->hide();

    // One observation for each of the seven settings. They are held in m_observations, so they
    // last as long as the view whose pointer their callbacks capture.
    for (const QString& key :
         kTempoKeys + QStringList{HVXPadKeywheelKeysWithZeroKey, HVXKeyViewOptionKey,
                                  HVXReferenceKeyOptionKey, HVXShowAudioQualityWarningsKey}) {
        m_observations.push_back(std::make_unique<Observe>(
            &defaults, key, [this, key](const QVariant&) { settingChanged(key); }));
    }
    // False because no setting has changed yet: the column takes its first state without the list
    // being sorted again.
    updateReferenceKeyColumn(false);

    connect(&controller, &HVXArrayController::arrangedObjectsChanged, this,
            &HVXSongsTableView::updateDisplayState);
    connect(&controller, &HVXArrayController::arrangedObjectsChanged, this,
            &HVXSongsTableView::reportVisibleRows);
    // A new content may come from another store, so the watched context is checked again each
    // time; with the same context the call returns at once.
    connect(&controller, &HVXArrayController::arrangedObjectsChanged, this,
            &HVXSongsTableView::watchStoreChanges);
    connect(&controller, &HVXArrayController::arrangedObjectInserted, this,
            &HVXSongsTableView::updateDisplayState);
    connect(&controller, &HVXArrayController::arrangedObjectInserted, this,
            &HVXSongsTableView::reportVisibleRows);
    // A move leaves the number of rows as it was, so the display state stands and just the rows on
    // screen need reporting.
    connect(&controller, &HVXArrayController::arrangedObjectMoved, this,
            &HVXSongsTableView::reportVisibleRows);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &HVXSongsTableView::reportVisibleRows);
    connect(m_artwork.get(), &HVXSongsArtworkLoader::artworkFoundMissing, this,
            [this](const std::shared_ptr<QObject>& row) {
                m_controller.keepPlaceAtNextChange(row.get());
            });
    connect(m_artwork.get(), &HVXSongsArtworkLoader::artworkLoaded, this,
            [this](const std::shared_ptr<QObject>& row) {
                // Only a row on screen needs drawing: the list itself is not searched.
                const auto [first, last] = visibleRows();
                const QList<HVXArrayController::Object>& rows = m_controller.arrangedObjects();
                // With nothing on screen visibleRows gives {0, -1}, and the loop does not run.
                for (int at = first; at <= last; ++at)
                    if (rows[at] == row) viewport()->update(rectOfRow(at));
            });
    // Without a collections controller there is no sidebar selection to follow: the status column
    // stays hidden and the empty-queue state is not reached.
    if (HVXCollectionsArrayController* collections = collectionsController()) {
        connect(collections, &HVXArrayController::selectionChanged, this, [this] {
            updateStatusColumn();
            updateDisplayState();
            // Each list opens at its first column: the queue's sideways scroll stays the queue's.
            horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
        });
    }
    QHeaderView* header = horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, &HVXSongsTableView::placeFileIcon);
    connect(header, &QHeaderView::sectionMoved, this, &HVXSongsTableView::placeFileIcon);
    connect(header, &QHeaderView::geometriesChanged, this, &HVXSongsTableView::placeFileIcon);
    // The icon is placed in header viewport coordinates, which shift with the sideways scroll, so
    // scrolling has to place it again just as resizing or moving a section does.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &HVXSongsTableView::placeFileIcon);
    // Run once by hand, because the signals connected above report changes and not the state the
    // view starts in.
    updateStatusColumn();
    updateDisplayState();
    watchStoreChanges();
}

// Defined here, where the types held by unique_ptr are complete; the header merely declares them,
// and deleting them there would not compile.
HVXSongsTableView::~HVXSongsTableView() = default;

// May be null, so each caller checks the result before using it.
HVXCollectionsArrayController* HVXSongsTableView::collectionsController() const {
    return m_controller.collectionsArrayController();
}

// Null is accepted and means no search. The old field is disconnected first, so typing in it no
// longer reaches this view, and the state is worked out at once because the new field may already
// hold text. The QPointer turns null if the field is destroyed.
void HVXSongsTableView::setSearchField(QLineEdit* field) {
    if (m_searchField) m_searchField->disconnect(this);
    m_searchField = field;
    if (field)
        connect(field, &QLineEdit::textChanged, this, &HVXSongsTableView::updateDisplayState);
    updateDisplayState();
}

// The order is also the order of the menu's entries. "name", "key" and "status" have no entry, so
// no setting and no menu item hides them; "status" is switched by updateStatusColumn alone.
const QList<std::pair<QString, QString>>& HVXSongsTableView::columnVisibilityProperties() {
    static const QList<std::pair<QString, QString>> properties = {
        {"pathColumnHidden", "path"},
        {"artistColumnHidden", "artist"},
        {"referenceKeyColumnHidden", "referenceKey"},
        {"tempoColumnHidden", "tempo"},
        {"energyColumnHidden", "energy"},
        {"dateColumnHidden", "date"},
        {"groupingColumnHidden", "grouping"},
        {"genreColumnHidden", "genre"},
        {"yearColumnHidden", "year"},
        {"albumColumnHidden", "album"},
        {"artworkColumnHidden", "artwork"},
        {"volumeColumnHidden", "volume"},
        {"clippedColumnHidden", "clippedPeakCount"},
        {"ratingColumnHidden", "rating"},
        {"bitrateColumnHidden", "bitrate"},
        {"commentColumnHidden", "comment"},
        {"cuePointsColumnHidden", "cuePoints"},
    };
    return properties;
}

// An unknown identifier reads as not hidden. This overload hides the base class's version that
// takes a column number, which is why calls with a number name HVXThemeTableView.
bool HVXSongsTableView::isColumnHidden(const QString& identifier) const {
    const int column = HVXSongsTableModel::columnOf(identifier);
    return column >= 0 && HVXThemeTableView::isColumnHidden(column);
}

// The one path by which a column changes visibility after construction, whether from the menu, a
// setting's name or the update methods. It keeps the column, its menu item and the
// columnVisibilityChanged signal together.
void HVXSongsTableView::setColumnWithIdentifier(const QString& identifier, bool visible) {
    const int column = HVXSongsTableModel::columnOf(identifier);
    // This return also ends the loop between menu and column. Hiding "genre" from code hides the
    // column first, then unchecks its action; the action's toggled signal comes back here through
    // setColumnVisibilityProperty, finds the column already hidden and stops. Changing the action
    // before the column would let the inner call do the work and announce the change twice.
    if (column < 0 || HVXThemeTableView::isColumnHidden(column) == !visible) return;
    setColumnHidden(column, !visible);
    // A column without a visibility setting, such as "status", matches nothing here: it changes
    // without a menu item or a signal.
    for (const auto& [name, id] : columnVisibilityProperties()) {
        if (id != identifier) continue;
        for (QAction* action : m_displayedColumnsMenu->actions())
            if (action->data() == name) action->setChecked(visible);
        emit columnVisibilityChanged(name);
    }
    placeFileIcon();
}

// An unknown name reads as false, the same answer as for a column that shows.
bool HVXSongsTableView::columnVisibilityProperty(const QString& name) const {
    for (const auto& [property, identifier] : columnVisibilityProperties())
        if (property == name) return isColumnHidden(identifier);
    return false;
}

// The settings say "hidden" while setColumnWithIdentifier takes "visible", hence the negation. An
// unknown name changes nothing.
void HVXSongsTableView::setColumnVisibilityProperty(const QString& name, bool hidden) {
    for (const auto& [property, identifier] : columnVisibilityProperties())
        if (property == name) setColumnWithIdentifier(identifier, !hidden);
}

void HVXSongsTableView::buildDisplayedColumnsMenu() {
    for (const auto& [name, identifier] : columnVisibilityProperties()) {
        const int column = HVXSongsTableModel::columnOf(identifier);
        QString title = m_model->headerData(column, Qt::Horizontal).toString();
        // A column may have an empty heading, which would leave a blank menu item, so the title is
        // supplied here.
        if (title.isEmpty())
            title = identifier == QLatin1String("path") ? tr("Path") : tr("Artwork");
        QAction* action = m_displayedColumnsMenu->addAction(title);
        action->setData(name);
        action->setCheckable(true);
        action->setChecked(!isColumnHidden(identifier));
        // Connected after the first setChecked, so filling the menu toggles no column. The name is
        // copied into the capture under its own name because a structured binding cannot be
        // captured directly before C++20.
        connect(action, &QAction::toggled, this,
                [this, name = name](bool checked) { setColumnVisibilityProperty(name, !checked); });
    }
}

void HVXSongsTableView::settingChanged(const QString& key) {
    if (kTempoKeys.contains(key)) {
        if (!isColumnHidden(QStringLiteral("tempo"))) m_controller.rearrangeObjects();
    } else if (key == HVXPadKeywheelKeysWithZeroKey || key == HVXShowAudioQualityWarningsKey) {
        // Both settings leave the order alone, so the rows are reloaded without sorting.
        m_model->reloadData();
    } else {
        // The remaining two keys are the key notation and the reference key. Each can show or hide
        // the column, but just the reference key asks for a new arrangement.
        updateReferenceKeyColumn(key == HVXReferenceKeyOptionKey);
    }
}

void HVXSongsTableView::updateReferenceKeyColumn(bool rearrange) {
    const qint64 notation = m_defaults.integerForKey(HVXKeyViewOptionKey);
    const quint64 reference = quint64(m_defaults.integerForKey(HVXReferenceKeyOptionKey));
    // Set even when the column stays hidden, so the heading is already right whenever the column
    // appears.
    m_model->setReferenceKeyHeading(reference);
    const bool shown = reference != 0 && notation == 0;
    setColumnWithIdentifier(QStringLiteral("referenceKey"), shown);
    if (rearrange && shown) m_controller.rearrangeObjects();
}

void HVXSongsTableView::updateStatusColumn() {
    HVXCollectionsArrayController* collections = collectionsController();
    const QList<HVXArrayController::Object> selected =
        collections ? collections->selectedObjects() : QList<HVXArrayController::Object>();
    // Stays null without a collections controller, with nothing selected, or when the first
    // selected object is not an analysis folder; the column is then hidden. The local list keeps
    // the folder alive while the pointer is used.
    const auto* folder =
        selected.isEmpty() ? nullptr : dynamic_cast<HVXAnalysisFolder*>(selected.first().get());
    const bool shown = folder && folder->shouldShowStatusColumn();
    setColumnWithIdentifier(QStringLiteral("status"), shown);
    // Every status a queue row gives reads whole, also after a narrower width was restored.
    const int column = HVXSongsTableModel::columnOf(QStringLiteral("status"));
    const int fitting = statusColumnWidth();
    // The width is raised but not lowered. If the widest status needed 150, a column at 110 would
    // go to 150 and one at 200 would stay.
    if (shown && columnWidth(column) < fitting) setColumnWidth(column, fitting);
}

// Measures each status in a cell of the same class the status column draws with, so the cell's own
// margins count. The cell is a local and is not put in the table.
int HVXSongsTableView::statusColumnWidth() {
    SongTableCellView cell;
    int widest = 0;
    for (const QString& status : HVXAnalysisFile::statusStrings()) {
        cell.setStringValue(status);
        widest = std::max(widest, HVXCellSizeHint(cell).width());
    }
    return widest;
}

// Without a collections controller the queue cannot be selected, and the answer is true. startDrag
// uses it to choose the actions it offers.
bool HVXSongsTableView::dragsInsideApplication() const {
    HVXCollectionsArrayController* collections = collectionsController();
    return !(collections && collections->isAnalysisFolderSelected());
}

QList<HVXArrayController::Object> HVXSongsTableView::clickedItems() const {
    const int clicked = clickedRow();
    // The clicked row can be -1, or lie past the end once the list has become shorter; both give
    // an empty list, which targetItems takes as a cue to use the selection.
    if (clicked < 0 || clicked >= m_controller.arrangedObjects().size()) return {};
    // With rows 2 and 4 selected, a click on 4 gives both, while a click on 7 gives row 7 alone
    // and leaves the selection as it is.
    if (isRowSelected(clicked)) return m_controller.selectedObjects();
    return {m_controller.arrangedObjects()[clicked]};
}

QList<HVXArrayController::Object> HVXSongsTableView::targetItems() const {
    const QList<HVXArrayController::Object> clicked = clickedItems();
    return clicked.isEmpty() ? m_controller.selectedObjects() : clicked;
}

void HVXSongsTableView::updateDisplayState() {
    const bool empty = m_model->rowCount() == 0;
    const bool searched = m_searchField && !m_searchField->text().isEmpty();
    HVXCollectionsArrayController* collections = collectionsController();
    const DisplayState previous = m_displayState;
    // The search is tested before the queue, so an empty queue with text in the search field shows
    // the no-results view.
    if (empty && searched)
        m_displayState = DisplayState::NoSearchResults;
    else if (empty && collections && collections->isAnalysisFolderSelected())
        m_displayState = DisplayState::EmptyQueue;
    else
        m_displayState = DisplayState::Songs;
    // Listeners run with the new state already stored but before the overlays, header and
    // scrollers below have followed it.
    if (m_displayState != previous) emit displayStateChanged(m_displayState);
    const bool songs = m_displayState == DisplayState::Songs;
    m_noResultsView->setVisible(m_displayState == DisplayState::NoSearchResults);
    m_emptyQueueView->setVisible(m_displayState == DisplayState::EmptyQueue);
    themeHeader().setDrawCells(songs);
    // Nothing to scroll over an overlay: no scrollers, and no corner with them.
    setHorizontalScrollBarPolicy(songs ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(songs ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Comes after the scroll bar policies, because showing or hiding the scrollers changes the
    // viewport geometry the overlays copy. placeFileIcon in turn needs the drawing flag set above.
    placeOverlays();
    placeFileIcon();
}

void HVXSongsTableView::updateTheme() {
    HVXThemeTableView::updateTheme();
    // The header turns its titles back on with the look; the state decides once all have seen it.
    QTimer::singleShot(0, this, &HVXSongsTableView::updateDisplayState);
}

// The overlays are children of the table and not of the viewport, so they stay put when the rows
// scroll. The no-results view leaves the header uncovered, while the empty-queue view covers the
// whole table. The drop highlight is raised last and so lies above both.
void HVXSongsTableView::placeOverlays() {
    m_noResultsView->setGeometry(viewport()->geometry());
    m_noResultsView->raise();
    m_emptyQueueView->setGeometry(rect());
    m_emptyQueueView->raise();
    if (m_dropHighlight) {
        m_dropHighlight->setGeometry(viewport()->geometry());
        m_dropHighlight->raise();
    }
}

void HVXSongsTableView::placeFileIcon() {
    const int column = HVXSongsTableModel::columnOf(QStringLiteral("path"));
    QHeaderView* header = horizontalHeader();
    const bool shown = themeHeader().drawCells() && !HVXThemeTableView::isColumnHidden(column);
    m_fileIcon->setVisible(shown);
    // The section's viewport position already has the sideways scroll taken off: a section
    // starting at 1500 in a header scrolled by 400 puts the icon at 1100.
    if (shown)
        m_fileIcon->setGeometry(header->sectionViewportPosition(column), 0,
                                header->sectionSize(column), header->height());
}

// Returns an inclusive range. With rows 37 high, an offset of 100 and a viewport 400 high, the
// first row is 100 / 37 = 2 and the last is 499 / 37 = 13. Callers loop from first to last, so {0,
// -1} stands for no rows.
std::pair<int, int> HVXSongsTableView::visibleRows() const {
    const int count = int(m_controller.arrangedObjects().size());
    if (count == 0 || !isVisible()) return {0, -1};
    // Every row is one height, so the row at a height follows from the scroll offset: the header's
    // own look-up walks every row once after each row that joins, in a list that grows one
    // arriving song at a time.
    const int height = std::max(1, verticalHeader()->defaultSectionSize());
    const int laidOut = verticalHeader()->count();
    const int offset = verticalHeader()->offset();
    const auto rowAtHeight = [&](int y) {
        const int position = offset + y;
        // Gives -1 above the first row and beyond the rows the header has laid out; the two
        // callers below treat that differently, as row 0 and as a reason to estimate.
        return position < 0 || position / height >= laidOut ? -1 : position / height;
    };
    const int first = std::max(0, rowAtHeight(0));
    const int last = rowAtHeight(viewport()->height() - 1);
    if (last >= 0) return {first, last};
    // Past the list's end, or rows not laid out yet (a new content announced before the table
    // took it): as many rows as the viewport holds, never the whole list.
    const int fit = viewport()->height() / height;
    // Adding fit to first takes in one row more than fits whole, which covers a row cut by the
    // lower edge. With a height of 400, 400 / 37 = 10, so from row 0 the range is 0 to 10; a list
    // of four rows ends at 3.
    return {first, std::min(count - 1, first + fit)};
}

// Passes the row objects themselves rather than their numbers. While the table is hidden or empty
// the loader is given an empty list.
void HVXSongsTableView::reportVisibleRows() {
    const QList<HVXArrayController::Object>& rows = m_controller.arrangedObjects();
    const auto [first, last] = visibleRows();
    QList<HVXArrayController::Object> visible;
    for (int row = first; row <= last; ++row) visible.append(rows[row]);
    m_artwork->setVisibleRows(visible);
}

void HVXSongsTableView::showEvent(QShowEvent* event) {
    HVXThemeTableView::showEvent(event);
    // Reports made while the table was hidden were empty, so the rows are reported again once it
    // shows.
    reportVisibleRows();
}

// Has to run before the base class handles the resize, while row positions still belong to the old
// height. Shrinking from 400 to 300 keeps a row spanning 333 to 370, since it was whole and would
// now be cut. A row spanning 259 to 296 still fits and gives -1, as does one that was already
// partly out of sight.
int HVXSongsTableView::rowToKeepInSight(const QResizeEvent& event) const {
    const int row = currentIndex().row();
    const int oldHeight = event.oldSize().height();
    if (row < 0 || !isRowSelected(row) || oldHeight <= event.size().height()) return -1;
    const int top = rowViewportPosition(row);
    const int bottom = top + rowHeight(row);
    const bool wasInSight = top >= 0 && bottom <= oldHeight;
    return wasInSight && bottom > event.size().height() ? row : -1;
}

void HVXSongsTableView::resizeEvent(QResizeEvent* event) {
    // The viewport's resize, before the scroll range follows it.
    const int keptRow = rowToKeepInSight(*event);
    HVXThemeTableView::resizeEvent(event);
    // The index takes the leftmost column on screen, so bringing the row back does not carry the
    // list sideways to a distant column. columnAt gives -1 where there is no column, hence the
    // lower bound of 0.
    if (keptRow >= 0) scrollTo(m_model->index(keptRow, std::max(0, columnAt(0))));
    reportVisibleRows();
    placeOverlays();
    placeFileIcon();
}

int HVXSongsTableView::rowPickedWithoutSelection(const QKeyEvent& event) const {
    const int count = m_model->rowCount();
    if (count == 0 || !m_controller.selectionIndexes().isEmpty()) return -1;
    // Shift, Control and the keypad flag are let through; with Alt or Meta held the key keeps its
    // usual handling.
    if (event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier | Qt::ControlModifier))
        return -1;
    switch (event.key()) {
        case Qt::Key_Down:
        case Qt::Key_Home:
            return 0;
        case Qt::Key_Up:
        case Qt::Key_End:
            return count - 1;
        default:
            return -1;
    }
}

void HVXSongsTableView::selectOnlyRow(int row) {
    // The selection is set through the controller first. The current index then moves with
    // NoUpdate, because a selecting command could alter what was just set. Keeping the current
    // column, or else the leftmost one on screen, avoids a needless sideways scroll.
    m_controller.setSelectionIndexes({row});
    const int column =
        currentIndex().isValid() ? currentIndex().column() : std::max(0, columnAt(0));
    const QModelIndex index = m_model->index(row, column);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

void HVXSongsTableView::keyPressEvent(QKeyEvent* event) {
    // With no row selected, a key that moves through the list picks its row, whatever row was
    // current.
    if (const int picked = rowPickedWithoutSelection(*event); picked >= 0) {
        selectOnlyRow(picked);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const QList<int> selected = m_controller.selectionIndexes();
            // With several rows selected the first index is the one played. The key is consumed
            // even when nothing is selected.
            if (!selected.isEmpty()) emit playItemAtRow(selected.first());
            return;
        }
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            m_controller.remove();
            return;
        default:
            break;
    }
    // A plain character that must not type-select is ignored, so Qt offers it to the parent
    // widget. Passed on to the base class, a space would reach the item view's own handling, which
    // changes the selection.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && event->text().size() == 1 &&
        !HVXSongsArrayController::shouldTypeSelect(event->text())) {
        event->ignore();
        return;
    }
    HVXThemeTableView::keyPressEvent(event);
}

// Qt's item view calls this with typed text, so it stops what keyPressEvent lets through. Shift
// with Space is not plain there and goes to the base class, but its text is turned away here.
void HVXSongsTableView::keyboardSearch(const QString& search) {
    if (HVXSongsArrayController::shouldTypeSelect(search))
        HVXThemeTableView::keyboardSearch(search);
}

bool HVXSongsTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        // The path column is left to the base class, which asks the delegate for its tip. An empty
        // tip from toolTipAt falls through to the same place.
        if (index.isValid() &&
            index.column() != HVXSongsTableModel::columnOf(QStringLiteral("path"))) {
            const QString tip = toolTipAt(index);
            if (!tip.isEmpty()) {
                HVXShowToolTipInsideWindow(help->globalPos(), tip, viewport());
                return true;
            }
        }
    }
    // Elsewhere a cut text shows whole (the cells' expansion tool tip).
    return HVXThemeTableView::viewportEvent(event);
}

QString HVXSongsTableView::toolTipAt(const QModelIndex& index) const {
    // The missing-file flag is read from the title column of the same row, so the tip appears over
    // whichever column is pointed at. It comes before the other tips.
    if (index.siblingAtColumn(HVXSongsTableModel::columnOf(QStringLiteral("name")))
            .data(SongTableFileMissingRole)
            .toBool()) {
        // An empty URL, or one that is not a local file, gives an empty path; the tip then speaks
        // of the recorded place instead.
        const QString path = SongTableRowFileURL(SongTableObjectAt(index)).toLocalFile();
        return tr("The file was not found at %1.\nRight-click the song to locate its file, "
                  "or to remove it.")
            .arg(path.isEmpty() ? tr("its recorded place") : path);
    }
    // A cell that explains itself (a queue row's status) says so, under its whole text.
    if (const QString described = index.data(Qt::ToolTipRole).toString(); !described.isEmpty())
        return index.data(Qt::DisplayRole).toString() + QLatin1Char('\n') + described;
    return m_controller.qualityToolTip(index.row(), isRowSelected(index.row()));
}

void HVXSongsTableView::startDrag(Qt::DropActions) {
    QList<int> rows = m_controller.selectionIndexes();
    if (rows.isEmpty()) return;
    // Qt deletes the drag object once the drag has ended. The action exec returns is not used, so
    // a move takes no rows out here, unlike in Qt's own startDrag.
    auto* drag = new QDrag(this);
    drag->setMimeData(m_controller.mimeDataForRows(rows));
    drag->setPixmap(HVXRowDragImage(*this, rows));
    drag->exec(dragsInsideApplication() ? Qt::MoveAction | Qt::CopyAction : Qt::CopyAction);
}

void HVXSongsTableView::setDropHovered(bool hovered) {
    // The highlight pointer is itself the hover state, so repeated calls with the same value
    // neither build a second view nor delete one twice.
    if (hovered == bool(m_dropHighlight)) return;
    setHovered(hovered);
    if (hovered) {
        m_dropHighlight = new HVXAnalysisDropHighlightView(this);
        m_dropHighlight->show();
        placeOverlays();
    } else {
        // The pointer is cleared before the view is deleted, so a placeOverlays call during the
        // deletion finds null rather than a dying view.
        delete std::exchange(m_dropHighlight, nullptr);
    }
}

void HVXSongsTableView::dragEnterEvent(QDragEnterEvent* event) {
    // Refuses the table's own rows and data without any local file. An ignored entry starts no
    // hover state.
    if (HVXDragSourceOf(*event) == this || HVXLocalFileURLs(*event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    HVXCollectionsArrayController* collections = collectionsController();
    if (collections && !collections->isUserCollectionSelected() &&
        !collections->isLibrarySelected()) {
        // Selected before the signal goes out, so listeners find the queue in place. This also
        // runs when the queue is already selected, as just a user collection and the library are
        // excepted.
        collections->selectAnalysisFolder();
        emit goToAnalysisQueue();
    }
    setDropHovered(true);
    event->acceptProposedAction();
}

void HVXSongsTableView::dragMoveEvent(QDragMoveEvent* event) {
    // Asked on every move, since the answer depends on the controller's current state as well as
    // on the data.
    if (m_controller.validateDrop(HVXDragSourceOf(*event) == this, *event->mimeData()) ==
        Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The action is set to copy whatever the source proposed, so the source is not told that its
    // files were moved away.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void HVXSongsTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropHovered(false);
    event->accept();
}

void HVXSongsTableView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the hover state is ended here, whether or not the
    // data is then accepted.
    setDropHovered(false);
    if (!m_controller.acceptDrop(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Sorts each coming model change into one that leaves the rows on screen where they are and one
// that may not. It listens to the "about to" signals because the row numbers on screen must be
// read before the change. With rows 10 to 20 showing, an insertion at 25 is below the view and one
// at 3 is above it.
void HVXSongsTableView::watchLayoutCauses() {
    connect(m_model.get(), &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) {
                // Rows after the last one on screen, with the screen full, move none it shows;
                // rows before the first one of a scrolled list neither, once scrolled past.
                // Rows joined above and not yet laid out stand where the shown ones were.
                const auto shownRow = [this](int y) {
                    // After two rows have joined above and await layout, the header still answers
                    // 10 for a row the model now numbers 12. Adding the count lets the comparison
                    // with first use the model's numbers. A -1 for no row is passed on unchanged.
                    const int row = rowAt(y);
                    return row < 0 ? row : row + m_rowsJoinedAboveView;
                };
                const int lastShown = shownRow(viewport()->height() - 1);
                const int firstShown = shownRow(0);
                // With room left under the last row, rowAt gives -1 at the lower edge; the new row
                // would be visible there, so a full layout is needed.
                const bool belowView = isVisible() && lastShown >= 0 && first > lastShown;
                // A list at its top has firstShown 0 and does not count as scrolled, so a row
                // inserted at 0 gets a full layout and comes into view.
                const bool aboveView = isVisible() && firstShown > 0 && first < firstShown;
                // Once Any is noted it holds until the next layout: a single change that touches
                // the view rules out the short way for the whole batch.
                if (m_pendingLayout == PendingLayout::Any || !(belowView || aboveView)) {
                    m_pendingLayout = PendingLayout::Any;
                    return;
                }
                m_pendingLayout = PendingLayout::RowsOffView;
                if (aboveView) m_rowsJoinedAboveView += last - first + 1;
            });
    // Resets, sorts, removals, moves and column changes are not examined further; each asks for a
    // full layout.
    const auto anyLayout = [this] { m_pendingLayout = PendingLayout::Any; };
    QAbstractItemModel* model = m_model.get();
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, anyLayout);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, anyLayout);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, anyLayout);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, anyLayout);
    connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, anyLayout);
    connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, anyLayout);
    connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, anyLayout);
}

void HVXSongsTableView::doItemsLayout() {
    // Both notes are taken and cleared here, whichever branch follows, so a count left from a
    // batch that ended as Any does not leak into the next one. A layout with nothing noted takes
    // the full way.
    const int joinedAbove = std::exchange(m_rowsJoinedAboveView, 0);
    if (std::exchange(m_pendingLayout, PendingLayout::None) == PendingLayout::RowsOffView) {
        // The scroller takes the new rows in and moves past those above, without scrolling the
        // rows on screen: they stay as they were painted.
        updateGeometries();
        // The range must already include the new rows, or setValue would be clamped to the old
        // maximum. The scroller counts rows: at 10 with two joined above it goes to 12. Its
        // signals are blocked so that the painted rows do not scroll, which leaves the vertical
        // header's offset to be set by hand.
        if (joinedAbove > 0) {
            QScrollBar& scroller = *verticalScrollBar();
            const QSignalBlocker still(scroller);
            scroller.setValue(scroller.value() + joinedAbove);
            verticalHeader()->setOffsetToSectionPosition(scroller.value());
        }
        return;
    }
    HVXThemeTableView::doItemsLayout();
}

void HVXSongsTableView::watchStoreChanges() {
    const std::shared_ptr<HVXDatabase> database = m_controller.store();
    HVXManagedObjectContext* context = database ? database->managedObjectContext() : nullptr;
    // Called after every new arrangement, so this check keeps a single connection per context.
    // When the context differs, the old one is disconnected first and its changes no longer
    // repaint these rows.
    if (context == m_watchedContext) return;
    disconnect(m_storeChanges);
    m_watchedContext = context;
    if (context) {
        m_storeChanges = connect(context, &HVXManagedObjectContext::objectsDidChange, this,
                                 &HVXSongsTableView::updateChangedRows);
    }
}

void HVXSongsTableView::updateChangedRows(const QList<HVXManagedObject::Pointer>& inserted,
                                          const QList<HVXManagedObject::Pointer>& updated,
                                          const QList<HVXManagedObject::Pointer>& deleted) {
    // The pointers serve for comparing identity and are not followed, so deleted songs can be in
    // the set too.
    QSet<const QObject*> changedSongs;
    for (const QList<HVXManagedObject::Pointer>* objects : {&inserted, &updated, &deleted}) {
        for (const HVXManagedObject::Pointer& object : *objects) {
            if (qobject_cast<const HVXDataSong*>(object.get())) {
                changedSongs.insert(object.get());
            } else if (!qobject_cast<const HVXDataCollection*>(object.get())) {
                // A song's cue points, segments or waveform: the song they belong to is not at
                // hand, so every row may show them.
                viewport()->update();
                return;
            }
        }
    }
    if (changedSongs.isEmpty()) return;
    const QList<HVXArrayController::Object>& rows = m_controller.arrangedObjects();
    const auto [first, last] = visibleRows();
    for (int at = first; at <= last; ++at) {
        const std::shared_ptr<HVXDataSong> song = HVXSongsArrayController::songOf(rows[at]);
        // A row without a song is passed over. This repaints without sorting: a changed value
        // shows in the row's present place until the controller rearranges.
        if (song && changedSongs.contains(song.get())) viewport()->update(rectOfRow(at));
    }
}
