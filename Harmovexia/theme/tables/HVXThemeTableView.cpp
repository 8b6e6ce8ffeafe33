/*
 * A table that selects whole rows and paints its own background, highlight, stripes, menu ring and
 * focus ring around Qt's cell drawing. Selection lives in an HVXRowSelectionModel, which
 * setSelectionModel() puts in place of Qt's plain one; painting, keyboard movement and mouse
 * handling all ask it which rows are selected. A header click goes through columnClicked(), which
 * updates the sort descriptors, announces them and then sorts the model. A context menu sets the
 * clicked row and a shown flag, and from these targetRows() and isTargetRow() work out what the
 * menu applies to.
 */
#include "HVXThemeTableView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "HVXHighlightEdgeColor.h"
#include "HVXThemeItemDelegate.h"
#include "HVXThemeTableCornerView.h"
#include "HVXThemeTableHeaderView.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFocusRing.h"
#include "Harmovexia/theme/HVXThemeManager.h"

namespace {

const QColor kStripeColor = QColor::fromRgbF(0.93, 0.94, 0.96);
const QColor kMenuRingColor = QColor::fromRgbF(0.6, 0.6, 0.6, 0.4);

}  // namespace

HVXThemeTableView::HVXThemeTableView(QWidget* parent,
                                     const HVXHarmovexiaScrollers::ScrollerMaker& makeScroller)
    : QTableView(parent),
      m_delegate(new HVXThemeItemDelegate(*this)),
      m_cornerView(new HVXThemeTableCornerView),
      m_scrollers(*this, makeScroller),
      m_themedView(*this, [this] { updateTheme(); }) {
    // The header is set first because later steps, such as rectOfRow() and setSortDescriptors(),
    // use m_header unchecked.
    setThemeHeader(new HVXThemeTableHeaderView(this));
    setItemDelegate(m_delegate);
    addScrollBarWidget(m_cornerView, Qt::AlignTop);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    // Rows are chosen whole, so Tab moves on to the next control instead of to the next cell.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // The table paints its own background, selection and stripes; the style paints none of them.
    QPalette colors = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colors.setColor(group, QPalette::Highlight, Qt::transparent);
        colors.setColor(group, QPalette::AlternateBase, Qt::transparent);
        colors.setColor(group, QPalette::Base, Qt::transparent);
    }
    setPalette(colors);
    // Puts back any row resized to another height. The nested resizeSection() reports the right
    // size, so the size test ends the recursion.
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
        if (size != rowHeight()) verticalHeader()->resizeSection(row, rowHeight());
    });
    setAutoFillBackground(true);
    // Comes after the palette change above and touches only the Window role, so the transparent
    // roles stay as set.
    updateTheme();
    applyRowHeight();
}

HVXThemeTableView::~HVXThemeTableView() = default;

// Keeps the header under its own type as well, since columnClicked() needs its sortKey().
void HVXThemeTableView::setThemeHeader(HVXThemeTableHeaderView* header) {
    m_header = header;
    setHorizontalHeader(header);
    connect(header, &QHeaderView::sectionClicked, this, [this](int c) { columnClicked(c); });
}

void HVXThemeTableView::setHovered(bool hovered) {
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    viewport()->update();
}

void HVXThemeTableView::setContextMenu(QMenu* menu) {
    // Removes the connections to the previous menu, whose opening and closing would otherwise
    // still flip the shown flag here.
    if (m_contextMenu) disconnect(m_contextMenu, nullptr, this, nullptr);
    m_contextMenu = menu;
    if (!menu) return;
    connect(menu, &QMenu::aboutToShow, this, [this] { menuWillOpen(); });
    connect(menu, &QMenu::aboutToHide, this, [this] { menuDidClose(); });
}

// A click inside the selection stands for the whole selection, a click outside it for that row
// alone. With rows 2, 3 and 5 selected, clicking 3 gives 2, 3 and 5, while clicking an unselected
// 7 gives just 7. The list is empty once the menu has closed, so read it while the menu is shown.
QList<int> HVXThemeTableView::targetRows() const {
    const int clicked = clickedRow();
    if (!m_menuShown || clicked < 0 || !model() || clicked >= model()->rowCount(rootIndex()))
        return {};
    if (!isRowSelected(clicked)) return {clicked};
    return m_rows->selectedRanges().rows();
}

// The same rule as targetRows() for a single row, without building the list, as painting asks it
// row by row. Change the two together.
bool HVXThemeTableView::isTargetRow(int row) const {
    const int clicked = clickedRow();
    if (!m_menuShown || clicked < 0 || !model() || clicked >= model()->rowCount(rootIndex()))
        return false;
    return isRowSelected(clicked) ? isRowSelected(row) : row == clicked;
}

// A null image, as when there is no current theme, makes highlightSection() fall back to the
// standard highlight.
QImage HVXThemeTableView::themeHighlightImage() const {
    const auto& theme = HVXThemeManager::sharedManager().currentTheme();
    if (!theme) return {};
    return isActiveAndFocused() ? theme->tableHighLightBackgroundImage()
                                : theme->tableHighLightNoFocusBackgroundImage();
}

QColor HVXThemeTableView::backgroundColor() const {
    return HVXAppearance::usingDarkMode() ? HVXColors::dark2Color() : QColor(Qt::white);
}

void HVXThemeTableView::updateTheme() {
    QPalette colors = palette();
    colors.setColor(QPalette::Window, backgroundColor());
    setPalette(colors);
    HVXThemedView::repaintSubtree(*this);
}

// Records and announces the order but does not sort the model; columnClicked() does that itself.
// The signal goes out even when the list is unchanged.
void HVXThemeTableView::setSortDescriptors(const QList<HVXSortDescriptor>& descriptors) {
    m_sortDescriptors = descriptors;
    m_header->viewport()->update();
    emit sortDescriptorsChanged();
}

// Starts at the viewport's left edge and reaches the end of the last column or of the viewport,
// whichever is further. With a viewport 400 wide and columns 600 long scrolled by 100, the width
// is 500. Without a model or columns the rectangle is empty.
QRect HVXThemeTableView::rectOfRow(int row) const {
    if (!model() || model()->columnCount(rootIndex()) == 0) return {};
    const int width = std::max(viewport()->width(), m_header->length() - m_header->offset());
    return QRect(0, rowViewportPosition(row), width, rowHeight(row));
}

void HVXThemeTableView::setModel(QAbstractItemModel* newModel) {
    if (model()) disconnect(model(), nullptr, this, nullptr);
    QTableView::setModel(newModel);
    // The clicked row is a plain number, which after a new model, a reset, a removal or a new
    // layout could name a different row.
    m_clickedRow = -1;
    if (newModel) {
        const auto forgetClickedRow = [this] { m_clickedRow = -1; };
        connect(newModel, &QAbstractItemModel::modelReset, this, forgetClickedRow);
        connect(newModel, &QAbstractItemModel::rowsRemoved, this, forgetClickedRow);
        connect(newModel, &QAbstractItemModel::layoutChanged, this, forgetClickedRow);
    }
    applyRowHeight();
}

// Accepts an HVXRowSelectionModel as it is and replaces any other kind with one made here for the
// same model. The table owns only the one it made, tracked in m_madeRows; one passed in by a
// caller is not deleted here.
void HVXThemeTableView::setSelectionModel(QItemSelectionModel* selection) {
    auto* rows = qobject_cast<HVXRowSelectionModel*>(selection);
    if (selection && !rows) {
        // Qt's setModel() offers a plain one: the table makes its own instead, which goes with
        // its model as Qt's would.
        rows = new HVXRowSelectionModel(selection->model(), this);
        if (selection->model())
            connect(selection->model(), &QObject::destroyed, rows, &QObject::deleteLater);
        // The plain model is deleted only when this table is its parent, as it is when Qt's
        // setModel() made it.
        if (selection->parent() == this) selection->deleteLater();
    }
    // Dropped before the swap, so that changes are not reported twice or from a model no longer in
    // use.
    disconnect(m_rowsChanged);
    QTableView::setSelectionModel(rows);
    // Read back rather than assumed, because Qt refuses a selection model that works on a
    // different item model and keeps the old one.
    m_rows = qobject_cast<HVXRowSelectionModel*>(QTableView::selectionModel());
    // One the table made goes as soon as it is not the one used.
    if (m_madeRows && m_madeRows != m_rows) delete m_madeRows.data();
    if (rows != selection) m_madeRows = rows;
    // The second check covers a model made just above that Qt refused.
    if (m_madeRows && m_madeRows != m_rows) delete m_madeRows.data();
    if (m_rows) {
        m_rowsChanged = connect(m_rows, &HVXRowSelectionModel::rowsSelectionChanged, this,
                                [this](int first, int last) { rowsSelectionChanged(first, last); });
    }
}

void HVXThemeTableView::clearSelection() {
    if (m_rows) m_rows->clearSelection();
}

void HVXThemeTableView::highlightSelection(QPainter& painter, const QRect& clip) {
    if (!model() || !m_rows) return;
    const QImage image = themeHighlightImage();
    const QColor edge = HVXHighlightEdgeColor::forImage(image);
    const auto [first, last] = rowsIn(clip);
    for (int row = first; row <= last; ++row) {
        const QRect rect = rectOfRow(row);
        // Rows the context menu applies to are left out here; highlightMenuRows() marks them with
        // a ring instead.
        if (!isRowSelected(row) || !rect.intersects(clip) || isTargetRow(row)) continue;
        if (image.isNull()) {
            drawStandardHighlight(painter, rect);
            continue;
        }
        painter.drawImage(rect, image);
        // The theme image is stretched over the whole row, then one-point lines in the edge colour
        // close its left and right ends.
        painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), edge);
        painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), edge);
    }
}

void HVXThemeTableView::drawRow(QPainter& painter, int row, const QRect& clip) {
    // Rows count from 0, so 1, 3, 5 and so on get a stripe. Selected rows are skipped because this
    // runs after highlightSection() and would paint over the highlight.
    if (!alternatingRowColors() || row % 2 != 1 || isRowSelected(row)) return;
    const QRect stripe = rectOfRow(row) & clip;
    if (!stripe.isEmpty()) painter.fillRect(stripe, kStripeColor);
}

void HVXThemeTableView::highlightMenuRows(QPainter& painter) {
    if (!m_menuShown) return;
    painter.save();
    painter.setPen(QPen(kMenuRingColor, 2.0));
    painter.setBrush(Qt::NoBrush);
    const auto [first, last] = rowsIn(viewport()->rect());
    for (int row = first; row <= last; ++row) {
        if (!isTargetRow(row)) continue;
        const QRect rect = rectOfRow(row);
        // The ring is inset by 3 on each side, so a rectangle of 6 or less would turn empty or
        // inside out.
        if (rect.width() > 6 && rect.height() > 6)
            painter.drawRect(QRectF(rect).adjusted(3.0, 3.0, -3.0, -3.0));
    }
    painter.restore();
}

void HVXThemeTableView::menuWillOpen() {
    m_menuShown = true;
    viewport()->update();
}

void HVXThemeTableView::menuDidClose() {
    m_menuShown = false;
    viewport()->update();
}

// The clicked column becomes the first sort key and the other keys keep their order behind it.
// From [a up, b down], clicking b gives [b up, a up]; clicking b again gives [b down, a up]. Only
// a click on the key already in front reverses the direction.
void HVXThemeTableView::columnClicked(int column) {
    const QString key = m_header->sortKey(column);
    if (key.isEmpty()) return;
    QList<HVXSortDescriptor> descriptors = m_sortDescriptors;
    const bool reverse = !descriptors.isEmpty() && descriptors.first().key == key;
    // Has to be read before removeIf() takes the old descriptor out.
    const bool ascending = reverse ? !descriptors.first().ascending : true;
    descriptors.removeIf([&key](const HVXSortDescriptor& d) { return d.key == key; });
    // Keeps one descriptor per clicked key, as the old entry has just been removed.
    descriptors.prepend({key, ascending});
    setSortDescriptors(descriptors);
    if (model()) model()->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Decides where a cursor key leads when rows are chosen whole; every case other than Home and End
// ends in Qt's own movement.
QModelIndex HVXThemeTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const bool choosesRows =
        m_rows && selectionBehavior() == SelectRows && selectionMode() != NoSelection;
    // With no row selected, Down picks the first row and Up the last, as Home and End do; a
    // selection made elsewhere than here (by its controller) is where the arrows start from.
    if (choosesRows && rows > 0 && !m_rows->hasSelection()) {
        if (action == MoveDown) action = MoveHome;
        if (action == MoveUp) action = MoveEnd;
    } else if (choosesRows && !isRowSelected(currentIndex().row())) {
        const int first = m_rows->firstSelectedRow();
        if (first >= 0) {
            // NoUpdate moves the current index without touching the selection. With rows 5 to 8
            // selected and row 0 current, the current row becomes 5, and Down then leads to 6.
            m_rows->setCurrentIndex(
                model()->index(first, qMax(0, currentIndex().column()), rootIndex()),
                QItemSelectionModel::NoUpdate);
        }
    }
    if (!choosesRows || rows == 0 || (action != MoveHome && action != MoveEnd))
        return QTableView::moveCursor(action, modifiers);
    // Home and End go to the first and last row in the current column, where Qt's would move along
    // the row. Without a current index the leftmost column in view is used.
    const int column = currentIndex().isValid() ? currentIndex().column() : qMax(0, columnAt(0));
    return model()->index(action == MoveHome ? 0 : rows - 1, column, rootIndex());
}

// Called by Qt during press, move, release and key handling to learn what an event does to the
// selection. It starts from Qt's answer and replaces it only where the row's selected state
// matters. A press can set the two mutable Control flags, which the moves and the release of the
// same gesture then read, so the result depends on the calls before it.
QItemSelectionModel::SelectionFlags HVXThemeTableView::selectionCommand(const QModelIndex& index,
                                                                        const QEvent* event) const {
    using Flags = QItemSelectionModel;
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    const bool extended = selectionMode() == ExtendedSelection;
    // Without an input event, a valid index, a row selection model or one of these two modes, Qt's
    // answer stands.
    if (!event || !event->isInputEvent() || !m_rows || !index.isValid() ||
        (!extended && selectionMode() != SingleSelection))
        return command;
    // Qt's answer reads its own list of selected ranges, which stays empty: where the answer
    // depends on whether the row is selected, it is made here from the rows, as Qt makes it.
    const Qt::KeyboardModifiers modifiers = static_cast<const QInputEvent*>(event)->modifiers();
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool selected = isRowSelected(index.row());
    const bool right = (event->type() == QEvent::MouseButtonPress ||
                        event->type() == QEvent::MouseButtonRelease) &&
                       static_cast<const QMouseEvent*>(event)->button() == Qt::RightButton;
    const QItemSelectionModel::SelectionFlags whole =
        selectionBehavior() == SelectRows ? Flags::Rows : Flags::NoUpdate;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (!selected || (right && (shift || control))) return command;
            // A press on a selected row leaves the selection to the release, as the press may
            // start a drag; with Control too, unless the row cannot be dragged.
            if (!extended || (!shift && !control)) return Flags::NoUpdate;
            if (control && !right && dragEnabled() &&
                model()->flags(index).testFlag(Qt::ItemIsDragEnabled)) {
                // Tells the release to toggle the row, which takes it out of the selection if no
                // drag began.
                m_controlPressWaits = true;
                return Flags::NoUpdate;
            }
            if (command.testFlag(Flags::Toggle)) {
                // The row is already selected, so Toggle here means Deselect. The flag makes the
                // rest of the drag deselect the rows it sweeps over, instead of toggling each by
                // its own state.
                m_controlDragDeselects = true;
                return (command & ~Flags::Toggle) | Flags::Deselect;
            }
            return command;
        case QEvent::MouseMove:
            if (m_controlDragDeselects && command.testFlag(Flags::Toggle))
                return (command & ~Flags::Toggle) | Flags::Deselect;
            return command;
        case QEvent::MouseButtonRelease:
            if (index != m_pressedIndex || right) return command;
            // Carries out what a plain press on a selected row put off: the selection shrinks to
            // that row. After a drag selection it must not, or the rows just swept would be lost.
            if (extended && selected && !shift && !control && state() != DragSelectingState)
                return Flags::ClearAndSelect | whole;
            if (extended && control && m_controlPressWaits) return Flags::Toggle | whole;
            [[fallthrough]];
        case QEvent::KeyPress:
            // In single selection, Control with a click or a key on the selected row clears it.
            if (!extended && control && selected) return Flags::Deselect | whole;
            return command;
        default:
            return command;
    }
}

// Builds one index for each visible cell of the selected rows, so rows 2 to 4 over three visible
// columns give nine. The cost grows with rows times columns; where rows are enough, the ranges are
// cheaper.
QModelIndexList HVXThemeTableView::selectedIndexes() const {
    QModelIndexList indexes;
    if (!m_rows || !model()) return indexes;
    const int columns = model()->columnCount(rootIndex());
    for (const HVXRowRanges::Range& range : m_rows->selectedRanges().ranges()) {
        for (int row = range.first; row <= range.last; ++row) {
            if (isRowHidden(row)) continue;
            for (int column = 0; column < columns; ++column) {
                if (!isColumnHidden(column))
                    indexes.append(model()->index(row, column, rootIndex()));
            }
        }
    }
    return indexes;
}

void HVXThemeTableView::mousePressEvent(QMouseEvent* event) {
    // The pressed index and the cleared flags must be in place before the base class runs, as it
    // calls selectionCommand() from its press handling.
    m_pressedIndex = indexAt(event->position().toPoint());
    m_controlDragDeselects = m_controlPressWaits = false;
    QTableView::mousePressEvent(event);
}

void HVXThemeTableView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    // Cleared only after the base class, whose release handling still reads the flags through
    // selectionCommand().
    m_controlDragDeselects = m_controlPressWaits = false;
}

// Repaints only the changed rows that are in view, plus the one after them. With rows 10 to 30
// shown, a change of 5 to 12 repaints 10 to 13.
void HVXThemeTableView::rowsSelectionChanged(int first, int last) {
    // Nothing is lost by returning: Qt repaints the widget when it is shown or its updates are
    // turned on again.
    if (!isVisible() || !updatesEnabled()) return;
    const auto [shownFirst, shownLast] = rowsIn(viewport()->rect());
    const int from = std::max(first, shownFirst);
    const int to = std::min(last + 1, shownLast);
    if (from > to) return;
    const int top = rowViewportPosition(from);
    viewport()->update(
        QRect(0, top, viewport()->width(), rowViewportPosition(to) + rowHeight(to) - top));
}

// Paints in layers: background, highlight and stripes below Qt's cells, menu ring and focus ring
// above them.
void HVXThemeTableView::paintEvent(QPaintEvent* event) {
    const QRect clip = event->rect();
    {
        // The block ends this painter before QTableView::paintEvent() opens its own, as only one
        // may be active on the viewport at a time.
        QPainter painter(viewport());
        painter.fillRect(clip & viewport()->rect(), backgroundColor());
        highlightSelection(painter, clip);
        const auto [first, last] = rowsIn(clip);
        for (int row = first; row <= last; ++row) drawRow(painter, row, clip);
    }
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    highlightMenuRows(painter);
    if (HVXFocusRing::isShown(*this)) HVXFocusRing::draw(painter, QRectF(viewport()->rect()), 0);
}

void HVXThemeTableView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (HVXFocusRing::isShown(*this)) viewport()->update();
}

void HVXThemeTableView::focusOutEvent(QFocusEvent* event) {
    // Read before the base class handles the loss of focus; the repaint below then takes away a
    // ring drawn earlier.
    const bool ringed = window()->testAttribute(Qt::WA_KeyboardFocusChange);
    QTableView::focusOutEvent(event);
    if (ringed) viewport()->update();
}

void HVXThemeTableView::contextMenuEvent(QContextMenuEvent* event) {
    // Below the last row this is -1, so the menu has no target rows and no ring is drawn.
    m_clickedRow = rowAt(event->pos().y());
    if (!m_contextMenu) return;
    // Set ahead of popup(), so that slots connected to aboutToShow before the table's own already
    // get the target rows.
    m_menuShown = true;
    m_contextMenu->popup(event->globalPos());
}

void HVXThemeTableView::showEvent(QShowEvent* event) {
    applyRowHeight();
    QTableView::showEvent(event);
}

void HVXThemeTableView::applyRowHeight() {
    // Lowered first so that the header allows a row height below its usual minimum; std::min()
    // keeps it from being raised.
    verticalHeader()->setMinimumSectionSize(
        std::min(rowHeight(), verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(rowHeight());
    // Brings rows that still have another height into line and leaves the others alone, which
    // saves needless resize signals.
    for (int row = 0; row < verticalHeader()->count(); ++row)
        if (verticalHeader()->sectionSize(row) != rowHeight())
            verticalHeader()->resizeSection(row, rowHeight());
}

// First and last row touching the clip, both inclusive. An empty range has first greater than
// last, so callers can loop without a check: no rows give 0 and -1.
std::pair<int, int> HVXThemeTableView::rowsIn(const QRect& clip) const {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (rows == 0) return {0, -1};
    int first = rowAt(clip.top());
    // rowAt() gives -1 off the rows. A clip starting above row 0 begins at 0; one starting below
    // the last of 5 rows yields 5 and 4, an empty range.
    if (first < 0) first = clip.top() < rowViewportPosition(0) ? 0 : rows;
    const int last = rowAt(clip.bottom());
    return {first, last < 0 ? rows - 1 : last};
}

void HVXThemeTableView::drawStandardHighlight(QPainter& painter, const QRect& row) const {
    const QPalette::ColorGroup group = isActiveAndFocused() ? QPalette::Active : QPalette::Inactive;
    // Takes the application's palette because this table's own Highlight colour was made
    // transparent.
    painter.fillRect(row, QApplication::palette().color(group, QPalette::Highlight));
}

bool HVXThemeTableView::isActiveAndFocused() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive && hasFocus();
}
