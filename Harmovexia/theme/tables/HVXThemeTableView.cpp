#include "HVXThemeTableView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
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
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
        if (size != rowHeight()) verticalHeader()->resizeSection(row, rowHeight());
    });
    setAutoFillBackground(true);
    updateTheme();
    applyRowHeight();
}

HVXThemeTableView::~HVXThemeTableView() = default;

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
    if (m_contextMenu) disconnect(m_contextMenu, nullptr, this, nullptr);
    m_contextMenu = menu;
    if (!menu) return;
    connect(menu, &QMenu::aboutToShow, this, [this] { menuWillOpen(); });
    connect(menu, &QMenu::aboutToHide, this, [this] { menuDidClose(); });
}

QList<int> HVXThemeTableView::targetRows() const {
    const int clicked = clickedRow();
    if (!m_menuShown || clicked < 0 || !model() || clicked >= model()->rowCount(rootIndex()))
        return {};
    if (!selectionModel() || !selectionModel()->isRowSelected(clicked, rootIndex()))
        return {clicked};
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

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

void HVXThemeTableView::setSortDescriptors(const QList<HVXSortDescriptor>& descriptors) {
    m_sortDescriptors = descriptors;
    m_header->viewport()->update();
    emit sortDescriptorsChanged();
}

QRect HVXThemeTableView::rectOfRow(int row) const {
    if (!model() || model()->columnCount(rootIndex()) == 0) return {};
    const int width = std::max(viewport()->width(), m_header->length() - m_header->offset());
    return QRect(0, rowViewportPosition(row), width, rowHeight(row));
}

void HVXThemeTableView::setModel(QAbstractItemModel* newModel) {
    if (model()) disconnect(model(), nullptr, this, nullptr);
    QTableView::setModel(newModel);
    m_clickedRow = -1;
    if (newModel) {
        const auto forgetClickedRow = [this] { m_clickedRow = -1; };
        connect(newModel, &QAbstractItemModel::modelReset, this, forgetClickedRow);
        connect(newModel, &QAbstractItemModel::rowsRemoved, this, forgetClickedRow);
        connect(newModel, &QAbstractItemModel::layoutChanged, this, forgetClickedRow);
    }
    applyRowHeight();
}

void HVXThemeTableView::highlightSelection(QPainter& painter, const QRect& clip) {
    if (!model() || !selectionModel()) return;
    const QImage image = themeHighlightImage();
    const QColor edge = HVXHighlightEdgeColor::forImage(image);
    const QList<int> targets = targetRows();
    const auto [first, last] = rowsIn(clip);
    for (int row = first; row <= last; ++row) {
        const QRect rect = rectOfRow(row);
        if (!selectionModel()->isRowSelected(row, rootIndex()) || !rect.intersects(clip) ||
            targets.contains(row))
            continue;
        if (image.isNull()) {
            drawStandardHighlight(painter, rect);
            continue;
        }
        painter.drawImage(rect, image);
        painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), edge);
        painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), edge);
    }
}

void HVXThemeTableView::drawRow(QPainter& painter, int row, const QRect& clip) {
    if (!alternatingRowColors() || row % 2 != 1 ||
        selectionModel()->isRowSelected(row, rootIndex()))
        return;
    const QRect stripe = rectOfRow(row) & clip;
    if (!stripe.isEmpty()) painter.fillRect(stripe, kStripeColor);
}

void HVXThemeTableView::highlightMenuRows(QPainter& painter) {
    const QList<int> targets = targetRows();
    if (!m_menuShown || targets.isEmpty()) return;
    painter.save();
    painter.setPen(QPen(kMenuRingColor, 2.0));
    painter.setBrush(Qt::NoBrush);
    for (int row : targets) {
        const QRect rect = rectOfRow(row);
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

void HVXThemeTableView::columnClicked(int column) {
    const QString key = m_header->sortKey(column);
    if (key.isEmpty()) return;
    QList<HVXSortDescriptor> descriptors = m_sortDescriptors;
    const bool reverse = !descriptors.isEmpty() && descriptors.first().key == key;
    const bool ascending = reverse ? !descriptors.first().ascending : true;
    descriptors.removeIf([&key](const HVXSortDescriptor& d) { return d.key == key; });
    descriptors.prepend({key, ascending});
    setSortDescriptors(descriptors);
    if (model()) model()->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QModelIndex HVXThemeTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const bool choosesRows = selectionBehavior() == SelectRows && selectionMode() != NoSelection;
    // With no row selected, Down picks the first row and Up the last, as Home and End do; a
    // selection made elsewhere than here (by its controller) is where the arrows start from.
    if (choosesRows && rows > 0 && !selectionModel()->hasSelection()) {
        if (action == MoveDown) action = MoveHome;
        if (action == MoveUp) action = MoveEnd;
    } else if (choosesRows && !selectionModel()->isRowSelected(currentIndex().row(), rootIndex())) {
        const QModelIndexList selected =
            selectionModel()->selectedRows(qMax(0, currentIndex().column()));
        if (!selected.isEmpty())
            selectionModel()->setCurrentIndex(selected.first(), QItemSelectionModel::NoUpdate);
    }
    if (!choosesRows || rows == 0 || (action != MoveHome && action != MoveEnd))
        return QTableView::moveCursor(action, modifiers);
    const int column = currentIndex().isValid() ? currentIndex().column() : qMax(0, columnAt(0));
    return model()->index(action == MoveHome ? 0 : rows - 1, column, rootIndex());
}

void HVXThemeTableView::paintEvent(QPaintEvent* event) {
    const QRect clip = event->rect();
    {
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
    const bool ringed = window()->testAttribute(Qt::WA_KeyboardFocusChange);
    QTableView::focusOutEvent(event);
    if (ringed) viewport()->update();
}

void HVXThemeTableView::contextMenuEvent(QContextMenuEvent* event) {
    m_clickedRow = rowAt(event->pos().y());
    if (!m_contextMenu) return;
    m_menuShown = true;
    m_contextMenu->popup(event->globalPos());
}

void HVXThemeTableView::showEvent(QShowEvent* event) {
    applyRowHeight();
    QTableView::showEvent(event);
}

void HVXThemeTableView::applyRowHeight() {
    verticalHeader()->setMinimumSectionSize(
        std::min(rowHeight(), verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(rowHeight());
    for (int row = 0; row < verticalHeader()->count(); ++row)
        if (verticalHeader()->sectionSize(row) != rowHeight())
            verticalHeader()->resizeSection(row, rowHeight());
}

std::pair<int, int> HVXThemeTableView::rowsIn(const QRect& clip) const {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (rows == 0) return {0, -1};
    int first = rowAt(clip.top());
    if (first < 0) first = clip.top() < rowViewportPosition(0) ? 0 : rows;
    const int last = rowAt(clip.bottom());
    return {first, last < 0 ? rows - 1 : last};
}

void HVXThemeTableView::drawStandardHighlight(QPainter& painter, const QRect& row) const {
    const QPalette::ColorGroup group = isActiveAndFocused() ? QPalette::Active : QPalette::Inactive;
    painter.fillRect(row, QApplication::palette().color(group, QPalette::Highlight));
}

bool HVXThemeTableView::isActiveAndFocused() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive && hasFocus();
}
