/*
 * Shows the collections held by an array controller as table rows and turns clicks, keys, menu
 * choices and drags into calls on that controller. The controller holds the list, the selection
 * and the drop rules, while the view keeps the drop mark, two buttons laid over the rows and the
 * observers that repaint them. A change of the arranged objects rebuilds the observers, places the
 * buttons again and renews the search placeholder. Painting goes from the delegate through one
 * shared cell that is refilled for each row. A drag passes through enter, move and drop, and the
 * drop is validated again before the controller accepts it.
 */
#include "HVXCollectionsTableView.h"

#include <QCoreApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cerrno>
#include <cstring>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/library/HVXBrowserAsker.h"
#include "Harmovexia/library/HVXCollectionExportMenu.h"
#include "Harmovexia/library/HVXDatabaseController.h"
#include "Harmovexia/library/views/HVXCollectionThemeCell.h"
#include "Harmovexia/library/views/HVXRowDragImage.h"
#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"
#include "Harmovexia/tageditor/copying/FileCopyingManager.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/hvx8/HVX8ButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8PlayPauseButton.h"
#include "Harmovexia/theme/tables/HVXThemeItemDelegate.h"
#include "platform/arraycontroller/HVXArrayTableModel.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/Observe.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

const QColor kDropRingColor = QColor::fromRgbF(0.7, 0.7, 0.7, 0.4);
const QColor kDropBarColor = QColor::fromRgbF(0.6, 0.6, 0.6, 0.4);
const QColor kMenuRingColor = QColor::fromRgbF(0.6, 0.6, 0.6, 0.4);
// Taken off the view's full width when the selected row's highlight is drawn, so that the shape
// ends short of the right edge.
const int kScrollerRoom = 15;
// Gap between a control's right edge and the view's: in a view 240 wide, a control 24 wide sits at
// x = 240 - 24 - 21 = 195.
const int kControlsRightInset = 21;
// Offset of the add button from the top of its row; the pause button is centred in its row
// instead.
const int kAddButtonDrop = 6;
const int kRowControlSize = 24;
// A folder name's longest UTF-8 form, under the usual 255-byte limit with room for " NNN".
const int kLongestFolderNameBytes = 240;

// Looks texts up under the class name, the same context that the class's own tr uses, so free
// functions and members share one set of translations.
QString tr(const char* text) {
    return QCoreApplication::translate("HVXCollectionsTableView", text);
}

// Draws each row through the view's cell for that row.
class CollectionsItemDelegate : public HVXThemeItemDelegate {
public:
    explicit CollectionsItemDelegate(HVXCollectionsTableView& view)
        : HVXThemeItemDelegate(view), m_view(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        // The cell is shared by all rows, so it is drawn at once, before another call to
        // cellForRow can refill it.
        m_view.cellForRow(index.row()).drawWithFrame(*painter, option.rect, {});
        painter->restore();
    }

private:
    HVXCollectionsTableView& m_view;
};

// Gives null for a null item or one that is not a song collection, so callers test the result
// before using it.
std::shared_ptr<HVXDataSongCollection> asCollection(const HVXArrayController::Object& item) {
    return std::dynamic_pointer_cast<HVXDataSongCollection>(item);
}

// Spaces and tabs off both ends; line breaks stay.
QString trimmedOfBlanks(const QString& text) {
    qsizetype first = 0;
    // One past the last kept character. For "  My list " (10 characters) first ends at 2 and last
    // at 9, which leaves the 7 characters of "My list". Text of blanks alone comes out empty, and
    // both nameRefusal and addCollection rely on that.
    qsizetype last = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.mid(first, last - first);
}

QString safeFolderName(const QString& name) {
    QString safe = name;
    // A slash would split the name into nested folders: "Rock/Pop" becomes "Rock-Pop". The length
    // limit below counts UTF-8 bytes while chop removes UTF-16 units, so the size is measured
    // again after each cut: 100 characters of three bytes, 300 bytes in all, are cut to 80.
    safe.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QChar(0), QLatin1Char('-'));
    while (safe.toUtf8().size() > kLongestFolderNameBytes) safe.chop(1);
    // An empty name or "." would mean the chosen folder itself, and ".." its parent, so the files
    // would not get a folder of their own.
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return tr("Untitled");
    return safe;
}

}  // namespace

// The controller and the asker are held by reference and must outlive the view. Both buttons are
// children of the viewport, so they lie above the painted rows and share the coordinates that
// rowViewportPosition and the tooltip lookup use.
HVXCollectionsTableView::HVXCollectionsTableView(HVXCollectionsArrayController& controller,
                                                 HVXBrowserAsker& asker, QWidget* parent)
    : HVXThemeTableView(
          parent, [](Qt::Orientation orientation) { return new CollectionsScroller(orientation); }),
      m_controller(controller),
      m_asker(asker),
      m_model(std::make_unique<HVXArrayTableModel>(
          &controller, QList<HVXArrayTableColumn>{{QString(), QStringLiteral("name")}})),
      m_cell(std::make_unique<HVXCollectionThemeCell>()),
      m_addButton(new HVXCellButton(std::make_unique<HVX8ButtonCell>(), viewport())),
      m_pauseButton(new HVX8PlayPauseButton(viewport())),
      m_menu(new QMenu(this)),
      m_copier([](const QList<std::shared_ptr<HVXDataSong>>& songs, const QUrl& folder) {
          // The copier takes plain pointers; the caller's list of shared pointers keeps the songs
          // alive until copySongs returns.
          QList<HVXDataSong*> files;
          for (const auto& song : songs) files.append(song.get());
          FileCopyingManager::sharedManager().copySongs(files, folder);
      }) {
    setItemDelegate(new CollectionsItemDelegate(*this));
    setModel(m_model.get());
    // Must follow setModel, which gives a Qt item view a fresh selection model of its own and
    // would replace this one.
    setSelectionModel(m_model->selectionModel());
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setAcceptDrops(true);
    // Qt's own indicator is off because paintEvent draws the ring or the bar from m_dropRow and
    // m_dropOperation.
    setDropIndicatorShown(false);
    setDragDropMode(DragDrop);
    setMouseTracking(true);

    auto& addCell = static_cast<HVX8ButtonCell&>(m_addButton->cell());
    addCell.setTitle(QStringLiteral("+"));
    // White on the light blue reads at about 2.3:1; the dark blue reads at about 7:1.
    addCell.setTitleColor(HVXColors::darkBlueColor());
    addCell.setTitleColorDark(HVXColors::darkBlueColor());
    addCell.setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), 18));
    m_addButton->resize(kRowControlSize, kRowControlSize);
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { addCollection(); });
    m_pauseButton->resize(kRowControlSize, kRowControlSize);
    // Hands back the queue that the controller already has, so that the pause button is connected
    // to it and shows its state from the start.
    setAnalysisController(controller.analysisController());

    m_renameAction = m_menu->addAction(tr("Rename Collection"), this, [this] {
        const QList<HVXArrayController::Object> clicked = clickedCollections();
        if (!clicked.isEmpty()) editCollection(asCollection(clicked.last()));
    });
    m_removeAction =
        m_menu->addAction(tr("Remove Collection"), this, [this] { removeCollection(); });
    m_menu->addSeparator();
    // The title stays empty here, since validateMenu sets it before each showing to suit the keys
    // held at that time.
    m_exportCollectionsAction = m_menu->addAction(QString(), this, [this] {
        // The pointer is a QPointer, so it is null both before a database controller is set and
        // after that controller is destroyed.
        if (!m_databaseController) return;
        HVXDatabaseController::Items items;
        for (const auto& item : m_controller.arrangedObjects())
            if (auto collection = asCollection(item)) items.append(collection);
        // Asks for the keys held at this moment, as they may have changed since the menu opened;
        // the choice of format is made from them together with the title shown.
        const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
        if (HVXCollectionExportMenu::exportsJSON(m_exportCollectionsAction->text(), modifiers))
            m_databaseController->exportCollectionsAsJSON(items);
        else
            m_databaseController->exportCollections(items);
    });
    m_exportFilesAction =
        m_menu->addAction(tr("Export Files to Folder…"), this, [this] { exportFiles(); });
    connect(m_menu, &QMenu::aboutToShow, this, &HVXCollectionsTableView::validateMenu);
    setContextMenu(m_menu);

    // The observers are tied to the objects in the list, and the rows that carry the buttons may
    // shift or vanish with it, so both are renewed before the placeholder.
    connect(&controller, &HVXArrayController::arrangedObjectsChanged, this, [this] {
        watchCounts();
        tile();
        updateSearchPlaceholder();
    });
    // A selection made by the controller (a new collection, an import) may keep the same row.
    connect(&controller, &HVXArrayController::selectionChanged, this,
            qOverload<>(&HVXCollectionsTableView::updateSearchPlaceholder));
    connect(&controller, &HVXCollectionsArrayController::songCountsChanged, this,
            &HVXCollectionsTableView::redrawRowsOf);
    // Run by hand once, because the connections above report only later changes and the controller
    // may already hold items.
    watchCounts();
    tile();
}

// Defined here, where the types held by unique_ptr are complete; the header only declares them.
HVXCollectionsTableView::~HVXCollectionsTableView() = default;

void HVXCollectionsTableView::setDatabaseController(HVXDatabaseController* controller) {
    m_databaseController = controller;
}

// Moves the pause button from one queue to another. The old links are cut in both directions
// first, so calling this again, even with the same queue, never leaves a click toggling twice.
void HVXCollectionsTableView::setAnalysisController(HVXAnalysisController* queue) {
    disconnect(m_pauseButton, &QAbstractButton::clicked, nullptr, nullptr);
    // The old queue has to be read before the controller is given the new one. This also removes
    // the lambda below, because the button is that connection's context object.
    if (HVXAnalysisController* previous = m_controller.analysisController())
        previous->disconnect(m_pauseButton);
    m_controller.setAnalysisController(queue);
    if (!queue) return;
    // Set directly, since the signal tells only of later changes and the queue may already be
    // running.
    m_pauseButton->setShowPause(queue->isAnalyzing());
    connect(queue, &HVXAnalysisController::isAnalyzingChanged, m_pauseButton,
            [this, queue] { m_pauseButton->setShowPause(queue->isAnalyzing()); });
    connect(m_pauseButton, &QAbstractButton::clicked, queue,
            &HVXAnalysisController::toggleAnalysis);
    tile();
}

void HVXCollectionsTableView::setSearchField(QLineEdit* field) {
    m_searchField = field;
    updateSearchPlaceholder();
}

void HVXCollectionsTableView::watchCounts() {
    // Every row shows a count: a change of a row's songs redraws that row alone, as songs arriving
    // one at a time change the library's count at each. The controller counts the smart
    // collections' songs and tells of new counts.
    m_countObservers.clear();
    for (const HVXArrayController::Object& item : m_controller.arrangedObjects()) {
        if (item && !dynamic_cast<HVXDataSmartCollection*>(item.get())) {
            // The captured pointer only identifies the item: redrawRowsOf compares it with the
            // rows and never dereferences it. The row is looked up at the time of the change, so
            // it is right even if the item has moved.
            m_countObservers.push_back(std::make_unique<Observe>(
                item, QStringLiteral("songs"),
                [this, counted = item.get()](const QVariant&) { redrawRowsOf({counted}); }));
        }
        // A rename shows at once, in the row and in the search field.
        if (std::dynamic_pointer_cast<HVXDataCollection>(item)) {
            m_countObservers.push_back(
                std::make_unique<Observe>(item, QStringLiteral("name"), [this](const QVariant&) {
                    viewport()->update();
                    updateSearchPlaceholder();
                }));
        }
    }
}

void HVXCollectionsTableView::redrawRowsOf(const QList<const QObject*>& counted) {
    // An object that is not in the list matches no row and is passed over.
    const QList<HVXArrayController::Object>& items = m_controller.arrangedObjects();
    for (int row = 0; row < items.size(); ++row)
        if (counted.contains(items[row].get())) viewport()->update(rectOfRow(row));
}

// Refills the one shared cell and returns a reference to it, so the result describes this row only
// until the next call for another row.
const HVXCollectionThemeCell& HVXCollectionsTableView::cellForRow(int row) const {
    const bool queueShown = bool(m_controller.analysisFolder());
    m_cell->setAnalysis(queueShown && row == 0);
    // With the queue shown, row 0 is the queue and row 1 the library; without it, row 0 is the
    // library and no row gets the queue look.
    m_cell->setLibrary(row == (queueShown ? 1 : 0));
    const QList<HVXArrayController::Object>& items = m_controller.arrangedObjects();
    if (row >= 0 && row < items.size()) {
        if (const auto collection = asCollection(items[row])) {
            m_cell->setStringValue(collection->name());
            // A count not made yet shows no badge, as an empty collection does.
            m_cell->setNumberOfSongs(quint64(m_controller.songCount(*collection).value_or(0)));
        }
    }
    return *m_cell;
}

// False for a null item too, which startDrag relies on when it looks up a row past the end of the
// list.
bool HVXCollectionsTableView::isUserCollection(const HVXArrayController::Object& item) const {
    const auto collection = asCollection(item);
    return collection && collection->isUserCollection();
}

QList<HVXArrayController::Object> HVXCollectionsTableView::clickedCollections() const {
    const int clicked = clickedRow();
    const QList<HVXArrayController::Object>& items = m_controller.arrangedObjects();
    // The empty list must be ruled out here, as the clamp below would otherwise give index -1.
    if (clicked < 0 || items.isEmpty()) return {};
    if (isRowSelected(clicked)) return m_controller.selectedObjects();
    return {items[std::min<qsizetype>(clicked, items.size() - 1)]};
}

QString HVXCollectionsTableView::toolTipAt(const QPoint& point) const {
    // The buttons are tested before the row because they lie on top of it. A hidden button is
    // passed over, so the row's own tip shows in its place.
    if (m_addButton->isVisible() && m_addButton->geometry().contains(point))
        return tr("Add a new collection");
    if (m_pauseButton->isVisible() && m_pauseButton->geometry().contains(point))
        return m_pauseButton->showPause() ? tr("Pause file analysis") : tr("Resume file analysis");
    const int row = rowAt(point.y());
    const QList<HVXArrayController::Object>& items = m_controller.arrangedObjects();
    if (row < 0 || row >= items.size()) return {};
    const HVXArrayController::Object& item = items[row];
    if (item == m_controller.analysisFolder())
        return tr("Songs analyzed since Harmovexia was started");
    if (item == m_controller.libraryCollection()) return tr("Your complete library of songs");
    if (item.get() == m_controller.improveCollection().get())
        return tr("Songs which can be improved with Lustrafy");
    if (item.get() == m_controller.recentlyAddedCollection().get())
        return tr("Songs added during the last 24 hours");
    const auto collection = asCollection(item);
    return collection ? collection->name() : QString();
}

void HVXCollectionsTableView::highlightSelection(QPainter& painter, const QRect& clip) {
    const QList<int> selected = m_controller.selectionIndexes();
    if (selected.isEmpty()) return;
    const int row = selected.first();
    // The row with the open menu gets its ring from highlightMenuRows instead of this fill.
    if (isMenuShown() && row == clickedRow()) return;
    QRect rect = rectOfRow(row);
    if (!rect.intersects(clip)) return;
    rect.setWidth(width() - kScrollerRoom);
    // Widens the shape by 4 on both sides, then moves it 4 to the left. For a row at x = 0 in a
    // view 300 wide, 0 to 285 becomes -4 to 289 and then -8 to 285: the right edge stays where it
    // was, and the rounded left corners fall outside the view.
    const QRectF shape = QRectF(rect).adjusted(-4.0, 0.0, 4.0, 0.0).translated(-4.0, 0.0);
    QPainterPath path;
    path.addRoundedRect(shape, 4.0, 4.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, HVXAppearance::usingDarkMode() ? HVXColors::darkShadowColor()
                                                          : HVXColors::lineColor());
    painter.restore();
}

void HVXCollectionsTableView::highlightMenuRows(QPainter& painter) {
    const int clicked = clickedRow();
    // The row count is tested as well, since the clicked row may have gone from the list while the
    // menu was open.
    if (!isMenuShown() || clicked < 0 || clicked >= m_model->rowCount()) return;
    painter.save();
    painter.setPen(QPen(kMenuRingColor, 2.0));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and reaches 1 to each side of the line, so an inset of 3 keeps the whole
    // ring inside the row.
    painter.drawRect(QRectF(rectOfRow(clicked)).adjusted(3.0, 3.0, -3.0, -3.0));
    painter.restore();
}

void HVXCollectionsTableView::paintEvent(QPaintEvent* event) {
    // The base paints the rows first, so the drop mark lies over them.
    HVXThemeTableView::paintEvent(event);
    const int rows = m_model->rowCount();
    // The pointer is tested as well as the drop row, so no mark is drawn once the pointer is
    // outside the viewport, even while m_dropRow is still set.
    if (m_dropRow < 0 || rows == 0 ||
        !viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos())))
        return;
    // The drop row may equal the row count, meaning after the last row: with 5 rows, 5 is drawn at
    // row 4, and the bar then goes to that row's bottom.
    const int row = std::min(m_dropRow, rows - 1);
    const QRectF rect = rectOfRow(row);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_dropOperation == HVXDropOperation::On) {
        QPainterPath ring;
        // With this rule the inner rounded shape is cut out of the outer one, leaving a filled
        // frame 5 wide.
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRect(rect);
        ring.addRoundedRect(rect.adjusted(5.0, 5.0, -5.0, -5.0), 3.0, 3.0);
        painter.fillPath(ring, kDropRingColor);
    } else {
        const bool afterLast = m_dropRow >= rows;
        const double top = afterLast ? rect.bottom() + 1.0 - 4.0 : rect.top();
        painter.fillRect(QRectF(rect.left(), top, rect.width(), 4.0), kDropBarColor);
    }
}

// The buttons are widgets, not part of the painted rows, so they must be placed again whenever
// rows move, appear or go. A button whose row does not exist is hidden.
void HVXCollectionsTableView::tile() {
    const auto place = [this](QWidget& control, int row, int drop) {
        const bool exists = row < m_model->rowCount();
        control.setVisible(exists);
        if (exists)
            control.move(width() - control.width() - kControlsRightInset,
                         rowViewportPosition(row) + drop);
    };
    // The add button ends the library row: row 1 below the analysis queue's row, else row 0
    // (where row 1 may hold a collection's count badge).
    place(*m_addButton, m_controller.analysisFolder() ? 1 : 0, kAddButtonDrop);
    // Centred in its row: (38 - 24) / 2 = 7 below the top. Placing may show the button even
    // without a queue, so the line that hides it must come after this one.
    place(*m_pauseButton, 0, (kRowHeight - m_pauseButton->height()) / 2);
    if (!m_controller.analysisFolder()) m_pauseButton->hide();
}

void HVXCollectionsTableView::resizeEvent(QResizeEvent* event) {
    HVXThemeTableView::resizeEvent(event);
    tile();
}

void HVXCollectionsTableView::scrollContentsBy(int dx, int dy) {
    HVXThemeTableView::scrollContentsBy(dx, dy);
    // Follows the base call so that rowViewportPosition gives the scrolled positions.
    tile();
}

bool HVXCollectionsTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        // Answering true keeps the base class from handling the tooltip a second time.
        return true;
    }
    return HVXThemeTableView::viewportEvent(event);
}

void HVXCollectionsTableView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // The key goes no further than this view, and the controller decides what may be removed.
        m_controller.removeSelection();
        return;
    }
    HVXThemeTableView::keyPressEvent(event);
}

void HVXCollectionsTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class is not called, so a double click on a row that is not a user collection does
    // nothing here.
    const int row = rowAt(event->position().toPoint().y());
    const QList<HVXArrayController::Object>& items = m_controller.arrangedObjects();
    if (row >= 0 && row < items.size() && isUserCollection(items[row]))
        editCollection(asCollection(items[row]));
}

QItemSelectionModel::SelectionFlags HVXCollectionsTableView::selectionCommand(
    const QModelIndex& index, const QEvent* event) const {
    // Only mouse events are held back; a call with no event, or with a key event, still follows
    // the base rules.
    if (!index.isValid() && dynamic_cast<const QMouseEvent*>(event))
        return QItemSelectionModel::NoUpdate;
    return HVXThemeTableView::selectionCommand(index, event);
}

void HVXCollectionsTableView::startDrag(Qt::DropActions) {
    const QList<int> rows = selectionModel()->selectedRanges().rows();
    for (int row : rows) {
        // One row that is not a user collection stops the whole drag. For a row past the end,
        // value gives a null item, which is refused in the same way.
        if (!isUserCollection(m_controller.arrangedObjects().value(row))) return;
    }
    if (rows.isEmpty()) return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, so nothing is freed here.
    drag->setMimeData(m_controller.mimeDataForRows(rows));
    drag->setPixmap(HVXRowDragImage(*this, rows));
    // Returns only when the drag has ended; a drop on this same view therefore runs dropEvent
    // inside this call.
    drag->exec(Qt::MoveAction);
}

HVXCollectionDrop HVXCollectionsTableView::dropAt(const QDropEvent& event) const {
    HVXCollectionDrop drop;
    if (HVXDragSourceOf(event) == this)
        drop.source = HVXCollectionDrop::Source::Sidebar;
    else if (HVXDragSourceOf(event))
        drop.source = HVXCollectionDrop::Source::Application;
    drop.data = event.mimeData();
    drop.altHeld = event.modifiers().testFlag(Qt::AltModifier);
    const int y = event.position().toPoint().y();
    const int row = rowAt(y);
    // A point on no row counts as a drop after the last one.
    if (row < 0) {
        drop.row = m_model->rowCount();
        drop.operation = HVXDropOperation::Above;
        return drop;
    }
    const int top = rowViewportPosition(row);
    // Integer division gives 9 for a row of 38. Measured from the row's top, 0 to 8 drops above
    // it, 9 to 28 drops on it, and 29 to 37 drops above the next row.
    const int quarter = kRowHeight / 4;
    drop.row = y >= top + kRowHeight - quarter ? row + 1 : row;
    drop.operation = y < top + quarter || y >= top + kRowHeight - quarter ? HVXDropOperation::Above
                                                                          : HVXDropOperation::On;
    return drop;
}

void HVXCollectionsTableView::setDropRow(int row) {
    if (row == m_dropRow) return;
    m_dropRow = row;
    viewport()->update();
}

// Looks only at the kind of data, as the position is judged at each move. A drag ignored here gets
// no move or drop events.
void HVXCollectionsTableView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data->hasFormat(HVXSongDragType) || data->hasFormat(HVXCollectionDragType) ||
        !HVXLocalFileURLs(*data).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

HVXDropValidation HVXCollectionsTableView::validate(const QDropEvent& event) const {
    // A source that keeps its rows inside (the song list showing the queue) drops nothing here.
    const QObject* source = HVXDragSourceOf(event);
    // Without a source widget, or when the source lacks this property, the value is invalid and
    // the controller decides.
    const QVariant inside = source ? source->property("dragsInsideApplication") : QVariant();
    if (inside.isValid() && !inside.toBool()) return {};
    return m_controller.validateDrop(dropAt(event));
}

void HVXCollectionsTableView::dragMoveEvent(QDragMoveEvent* event) {
    const HVXDropValidation answer = validate(*event);
    if (answer.action == Qt::IgnoreAction) {
        setDropRow(-1);
        event->ignore();
        return;
    }
    m_dropOperation = answer.operation;
    setDropRow(answer.row);
    // setDropRow repaints only when the row changes. Moving from the middle of a row to its top
    // quarter keeps the row but turns the ring into a bar, which needs this repaint.
    viewport()->update();
    event->setDropAction(answer.action);
    event->accept();
}

void HVXCollectionsTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropRow(-1);
    event->accept();
}

void HVXCollectionsTableView::dropEvent(QDropEvent* event) {
    HVXCollectionDrop drop = dropAt(*event);
    const HVXDropValidation answer = validate(*event);
    // Cleared before either outcome, because Qt sends no leave event after a drop and the mark
    // would stay on screen.
    setDropRow(-1);
    if (answer.action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The controller may answer with another target than the one under the pointer, so the drop
    // carries the validated row and operation.
    drop.row = answer.row;
    drop.operation = answer.operation;
    m_controller.acceptDrop(drop);
    event->setDropAction(answer.action);
    event->accept();
}

void HVXCollectionsTableView::rowsSelectionChanged(int first, int last) {
    HVXThemeTableView::rowsSelectionChanged(first, last);
    updateSearchPlaceholder();
    // The highlight marks only the first selected row and can move outside the changed range: with
    // rows 2 and 4 selected, deselecting 2 brings it to row 4. So the whole viewport is repainted.
    viewport()->update();
}

void HVXCollectionsTableView::updateSearchPlaceholder() {
    const QList<HVXArrayController::Object> selected = m_controller.selectedObjects();
    // With nothing selected, the field keeps its last placeholder.
    if (!selected.isEmpty()) updateSearchPlaceholder(selected.first());
}

void HVXCollectionsTableView::updateSearchPlaceholder(const HVXArrayController::Object& item) {
    const auto collection = asCollection(item);
    if (!collection) return;
    const bool own =
        item == m_controller.libraryCollection() || item == m_controller.analysisFolder();
    const QString placeholder =
        (own ? tr("Search your %1") : tr("Search in %1")).arg(collection->name());
    // The field may be unset or already destroyed; the signal goes out in either case.
    if (m_searchField) m_searchField->setPlaceholderText(placeholder);
    emit searchPlaceholderChanged(placeholder);
}

void HVXCollectionsTableView::validateMenu() {
    const QList<HVXArrayController::Object> clicked = clickedCollections();
    const bool one = clicked.size() == 1 && isUserCollection(clicked.first());
    m_renameAction->setEnabled(isEnabled() && one);
    m_removeAction->setEnabled(isEnabled() && one);
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    m_exportCollectionsAction->setText(HVXCollectionExportMenu::title(modifiers));
    m_exportCollectionsAction->setEnabled(isEnabled() && m_databaseController);
    // Takes the last clicked item, the same one exportFiles will copy, so the two must be changed
    // together.
    const auto last = clicked.isEmpty() ? nullptr : asCollection(clicked.last());
    m_exportFilesAction->setEnabled(isEnabled() && last && !last->songs().isEmpty());
}

QString HVXCollectionsTableView::nameForNewCollection() const {
    const QString base = tr("Untitled");
    QStringList names;
    for (const auto& item : m_controller.arrangedObjects())
        if (auto collection = asCollection(item)) names << collection->name();
    QString name = base;
    // Counts up until the name is free: with "Untitled" and "Untitled 1" in the list, the result
    // is "Untitled 2".
    for (qulonglong n = 1; names.contains(name); ++n)
        name = QStringLiteral("%1 %2").arg(base).arg(n);
    return name;
}

QString HVXCollectionsTableView::nameRefusal(const QString& typed) {
    // An empty field leaves the name as it was. A name another collection has is taken as well:
    // imported playlists share names too.
    if (typed.isEmpty() || !trimmedOfBlanks(typed).isEmpty()) return {};
    return tr("A collection's name cannot be only spaces.");
}

void HVXCollectionsTableView::addCollection() {
    const std::optional<QString> typed =
        m_asker.runCollectionNameSheet(tr("Create a new collection."), QString(), {});
    const std::shared_ptr<HVXDatabase> database = m_controller.database();
    // No value means that no name was given and nothing is created, while an empty text is an
    // answer and leads to a default name.
    if (!typed || !database) return;
    QString name = trimmedOfBlanks(*typed);
    // The sheet gets no refusal check here, so a name of only blanks is possible; it is trimmed to
    // nothing and replaced by a free "Untitled" name.
    if (name.isEmpty()) name = nameForNewCollection();
    const std::shared_ptr<HVXDataCollection> collection = database->newCollection();
    if (!collection) return;
    collection->setName(name);
    QList<HVXArrayController::Object> content = m_controller.content();
    content.append(collection);
    // A new collection has no songs to search: the last search would only find nothing in it.
    if (m_searchField) m_searchField->clear();
    // The content has to be set before the selection, since the new collection can be selected
    // only once it is in the list.
    m_controller.setContent(content);
    // The new collection is shown at once, and the search field names it.
    m_controller.setSelectedObjects({collection});
    updateSearchPlaceholder(collection);
    viewport()->update();
}

void HVXCollectionsTableView::editCollection(
    const std::shared_ptr<HVXDataSongCollection>& collection) {
    if (!collection || !collection->isUserCollection()) return;
    const std::optional<QString> typed = m_asker.runCollectionNameSheet(
        tr("Choose a new playlist name"), collection->name(), &nameRefusal);
    // No answer or an empty one leaves the name alone. The refusal is tested again here, so the
    // rule holds whatever the asker returns.
    if (!typed || typed->isEmpty() || !nameRefusal(*typed).isEmpty()) return;
    collection->setName(*typed);
    viewport()->update();
}

void HVXCollectionsTableView::removeCollection() {
    // Acts on the clicked rows, which may differ from the selection that the Delete key removes.
    m_controller.removeObjects(clickedCollections());
}

void HVXCollectionsTableView::exportFiles() {
    const QList<HVXArrayController::Object> clicked = clickedCollections();
    const auto collection = clicked.isEmpty() ? nullptr : asCollection(clicked.last());
    if (!collection) return;
    const QString base = m_asker.chooseExportFolder();
    // Read after the folder has been chosen, so the songs are those in the collection at that
    // time.
    const QList<std::shared_ptr<HVXDataSong>> songs = collection->songs();
    // Leaves before mkpath, so a cancelled choice or an empty collection creates no folder.
    if (base.isEmpty() || songs.isEmpty()) return;
    const QString folder = exportFolderPath(base, collection->name());
    if (!QDir().mkpath(folder)) {
        HVXLog(QStringLiteral("Unable to create directory at URL %1. %2")
                   .arg(QUrl::fromLocalFile(folder).toString(),
                        QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    m_copier(songs, QUrl::fromLocalFile(folder));
}

QString HVXCollectionsTableView::exportFolderPath(const QString& base,
                                                  const QString& collectionName) {
    const QString name = safeFolderName(collectionName);
    const QDir folder(base);
    QString candidate = name;
    // A file of the same name counts as taken too. If "Mix" and "Mix 1" exist in base, the result
    // is "Mix 2"; the path is only worked out here, and the caller creates the folder.
    for (qulonglong n = 1; QFileInfo::exists(folder.filePath(candidate)); ++n)
        candidate = QStringLiteral("%1 %2").arg(name).arg(n);
    return folder.filePath(candidate);
}
