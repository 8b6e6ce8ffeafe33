/*
 * Draws a table's column header itself instead of leaving it to the style, and tracks which column
 * is held down. paintEvent() fills the background, has paintSection() draw each column through its
 * cell, and puts the sort chevrons on top. Cells are made on demand by headerCell() and thrown
 * away together by forgetCells() when the model's header data or columns change. The sort order is
 * not kept here: it is read at each paint from the table that is the header's parent, so whoever
 * changes it must repaint the viewport.
 */
#include "HVXThemeTableHeaderView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "HVXThemeTableCornerView.h"
#include "HVXThemeTableView.h"

HVXThemeTableHeaderView::HVXThemeTableHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent),
      m_backgroundColor(HVXThemeHeaderBackgroundColor()),
      m_themedView(*this, [this] { appearanceChanged(); }) {
    setFixedHeight(kHeight);
    // Without clickable sections QHeaderView emits no sectionClicked, the signal the table sorts
    // on.
    setSectionsClickable(true);
    setHighlightSections(false);
    // Qt no longer erases the viewport before a paint, so paintEvent() must cover the whole dirty
    // area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

HVXThemeTableHeaderView::~HVXThemeTableHeaderView() = default;

void HVXThemeTableHeaderView::setDrawCells(bool drawCells) {
    if (drawCells == m_drawCells) return;
    m_drawCells = drawCells;
    viewport()->update();
}

void HVXThemeTableHeaderView::setBackgroundColor(const QColor& color) {
    if (color == m_backgroundColor) return;
    m_backgroundColor = color;
    viewport()->update();
}

// The reference is good only until the next forgetCells(); fetch the cell again rather than
// keeping it. Being const, the method fills the mutable map, so a mere paint can create cells.
HVXThemeTableHeaderCell& HVXThemeTableHeaderView::headerCell(int logicalIndex) const {
    auto& cell = m_cells[logicalIndex];
    if (!cell) {
        const QVariant alignment =
            model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole)
                    : QVariant();
        const QString title =
            model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
        cell = std::make_unique<HVXThemeTableHeaderCell>(
            title, alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::AlignLeft);
        // Lets the cell find this header as its background host when it draws.
        cell->setControlView(const_cast<HVXThemeTableHeaderView*>(this));
    }
    return *cell;
}

QString HVXThemeTableHeaderView::sortKey(int logicalIndex) const {
    if (!model()) return {};
    return model()->headerData(logicalIndex, orientation(), HVXSortKeyRole).toString();
}

QList<HVXSortDescriptor> HVXThemeTableHeaderView::sortDescriptors() const {
    const auto* table = qobject_cast<const HVXThemeTableView*>(parentWidget());
    return table ? table->sortDescriptors() : QList<HVXSortDescriptor>();
}

QWidget* HVXThemeTableHeaderView::cornerView() const {
    const auto* table = qobject_cast<const HVXThemeTableView*>(parentWidget());
    return table ? table->cornerView() : nullptr;
}

QRect HVXThemeTableHeaderView::sortIndicatorFrame(int logicalIndex) const {
    QRect frame(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height());
    const QWidget* corner = cornerView();
    if (corner && corner->isVisible() && corner->parentWidget()) {
        // The corner view has another parent, so its position goes up to the shared window and
        // back down into this viewport.
        const QRect cornerFrame(
            viewport()->mapFrom(window(), corner->parentWidget()->mapTo(window(), corner->pos())),
            corner->size());
        const QRect overlap = frame & cornerFrame;
        // Only the width shrinks, which suits a corner view covering the right end: a column from
        // x 200, 100 wide, with 15 covered, keeps 200 to 285 and its chevron moves left.
        if (!overlap.isEmpty()) frame.setWidth(frame.width() - overlap.width());
    }
    return frame;
}

QSize HVXThemeTableHeaderView::sizeHint() const {
    return {QHeaderView::sizeHint().width(), kHeight};
}

void HVXThemeTableHeaderView::setModel(QAbstractItemModel* newModel) {
    // Otherwise the previous model would go on clearing the cells through the connections made
    // below.
    if (model()) disconnect(model(), nullptr, this, nullptr);
    QHeaderView::setModel(newModel);
    forgetCells();
    if (!newModel) return;
    connect(newModel, &QAbstractItemModel::headerDataChanged, this, [this] { forgetCells(); });
    connect(newModel, &QAbstractItemModel::modelReset, this, [this] { forgetCells(); });
    // Cells are keyed by logical index, and an inserted or removed column shifts the indexes after
    // it.
    connect(newModel, &QAbstractItemModel::columnsInserted, this, [this] { forgetCells(); });
    connect(newModel, &QAbstractItemModel::columnsRemoved, this, [this] { forgetCells(); });
}

void HVXThemeTableHeaderView::appearanceChanged() {
    setBackgroundColor(HVXThemeHeaderBackgroundColor());
    setDrawCells(true);
    // Needed even when both setters above return early on equal values, as the cells pick their
    // colours at draw time.
    viewport()->update();
}

void HVXThemeTableHeaderView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect dirty = event->rect() & viewport()->rect();
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(dirty, m_backgroundColor);
    painter.restore();
    if (!m_drawCells || count() == 0) return;
    // visualIndexAt() gives -1 when the dirty area starts beyond the last column, and the loop is
    // then skipped.
    for (int visual = visualIndexAt(dirty.left()); visual >= 0 && visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical)) continue;
        const QRect rect(sectionViewportPosition(logical), 0, sectionSize(logical), height());
        if (rect.left() > dirty.right()) break;
        paintSection(&painter, rect, logical);
    }
    // Comes after all the cells, whose fills would otherwise cover the chevrons.
    drawSortIndicators(painter);
}

void HVXThemeTableHeaderView::paintSection(QPainter* painter, const QRect& rect,
                                           int logicalIndex) const {
    HVXCellState state;
    state.highlighted = logicalIndex == m_pressedSection;
    state.value = state.highlighted ? HVXCellValue::On : HVXCellValue::Off;
    painter->save();
    // Keeps a cell's drawing from spilling into its neighbours.
    painter->setClipRect(rect);
    headerCell(logicalIndex).drawWithFrame(*painter, rect, state);
    painter->restore();
}

void HVXThemeTableHeaderView::drawSortIndicators(QPainter& painter) const {
    const QList<HVXSortDescriptor> descriptors = sortDescriptors();
    if (descriptors.isEmpty()) return;
    const HVXSortDescriptor& first = descriptors.first();
    for (int column = 0; column < count(); ++column) {
        // The test for an empty key keeps columns that cannot sort from matching a descriptor
        // whose key is empty too.
        if (isSectionHidden(column) || sortKey(column).isEmpty() || sortKey(column) != first.key)
            continue;
        headerCell(column).drawSortIndicator(painter, sortIndicatorFrame(column), first.ascending,
                                             column == m_pressedSection);
    }
}

void HVXThemeTableHeaderView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressedSection = logicalIndexAt(event->position().toPoint());
        viewport()->update();
    }
    QHeaderView::mousePressEvent(event);
}

void HVXThemeTableHeaderView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class emits sectionClicked in here, so its slots run while the column still counts
    // as pressed. The release of any button then clears the mark.
    QHeaderView::mouseReleaseEvent(event);
    m_pressedSection = -1;
    viewport()->update();
}

void HVXThemeTableHeaderView::forgetCells() {
    m_cells.clear();
    viewport()->update();
}
