/*
 * Loads one model cell into a reusable painter and draws it in layers: background and tint, text
 * with search matches, region edges, fill handle. takeValues must run before each paint or hit
 * test, since a single object stands for many cells and keeps the last one's state. It resets that
 * state and then calls back into the table, which supplies the edges and the handle. Geometry is
 * computed in y-up coordinates from a zero origin and reaches the painter through the onScreen
 * helpers.
 */
#include "RegionSelectableTableCellView.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>

#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXYUp.h"
#include "RegionSelectableTableView.h"
#include "TableNumberFormatters.h"
#include "TagEditingTableModel.h"

namespace {

constexpr double kBackgroundInset = 1.0;
constexpr double kFrameCornerRadius = 3.0;
constexpr double kFillHandleFontSize = 14.0;
constexpr double kFallbackHandleInset = 3.0;
// The legs of the corner mark of a tinted cell.
constexpr double kTintMarkSize = 9.0;
const QList<qreal> kEdgeDashes = {6.0, 4.0};
// Where the glyph's line box starts, from the square's origin, y-up.
const QPointF kGlyphOffset(-1.0, 1.0);

QRectF boundsOf(const QRectF& frame) { return QRectF(QPointF(), frame.size()); }

// A y-up rectangle of the cell at frame, in the painter's coordinates.
QRectF onScreen(const QRectF& frame, const QRectF& rect) {
    // The flip needs bounds that start at zero, so the cell's position is added only afterwards.
    return HVXYUp::rect(boundsOf(frame), rect).translated(frame.topLeft());
}

QPointF onScreen(const QRectF& frame, const QPointF& point) {
    return HVXYUp::point(boundsOf(frame), point) + frame.topLeft();
}

}  // namespace

RegionSelectableTableCellView::RegionSelectableTableCellView() { m_textField.setFont(font()); }

// With bounds of 100 x 24 and an edge width of 1, x is 100 - 16 - 1 = 83; y is 0 + 1 = 1 for the
// bottom handle and 24 - 1 - 16 = 7 for any other type. The edge width keeps the square clear of
// the frame line.
QRectF RegionSelectableTableCellView::fillHandleOrigin(const QRectF& bounds) const {
    const double width = m_selectedEdgeWidth;
    const double x = bounds.right() - kFillHandleSize - width;
    const double y = m_fillHandleType == FillHandleType::bottom
                         ? bounds.top() + width
                         : bounds.bottom() - width - kFillHandleSize;
    return {x, y, kFillHandleSize, kFillHandleSize};
}

QRectF RegionSelectableTableCellView::fillHandleRect(const QRectF& frame) const {
    return onScreen(frame, fillHandleOrigin(boundsOf(frame)));
}

// Each end is pulled in by the selected edges it meets, not only by the edge asked for. In 100 x
// 24 with width 1 and all four edges, the top line runs from (0.5, 23.5) to (99.5, 23.5); with the
// top edge alone it runs from 0 to 100, so it joins the line of the neighbouring cell.
QLineF RegionSelectableTableCellView::edgePath(Edge edge, const QRectF& bounds) const {
    const double inset = m_selectedEdgeWidth * 0.5;
    double left = bounds.left(), right = bounds.right();
    double bottom = bounds.top(), top = bounds.bottom();  // y-up: the minimum y is the bottom
    if (m_selectedEdges.contains(Edge::left)) left += inset;
    if (m_selectedEdges.contains(Edge::right)) right -= inset;
    if (m_selectedEdges.contains(Edge::bottom)) bottom += inset;
    if (m_selectedEdges.contains(Edge::top)) top -= inset;
    switch (edge) {
        case Edge::top:
            return {left, top, right, top};
        case Edge::bottom:
            return {left, bottom, right, bottom};
        case Edge::left:
            return {left, bottom, left, top};
        case Edge::right:
            return {right, bottom, right, top};
    }
    return {};
}

// Clears only what the table's updateCell sets; the tint is reset in takeValues, and
// shouldDrawBackground keeps its value.
void RegionSelectableTableCellView::prepareForReuse() {
    m_fillHandleType = FillHandleType::none;
    m_selectedEdges.clear();
}

// The order matters: the table's configureCell comes last, because it sets edges, handle and
// possibly more through its configurator, and the resets above it would wipe that out. Under a
// control view of another type the cell simply stays undecorated.
void RegionSelectableTableCellView::takeValues(const QModelIndex& index) {
    prepareForReuse();
    SongTableCellView::takeValues(index);
    m_file = index.data(TagEditingTableModel::FileRole).value<std::shared_ptr<TagEditingFile>>();
    m_backgroundColor = QColor();
    // The ranges belong to the previous cell's text, so they go before the new value arrives.
    m_textField.setMatchRanges({});
    m_textField.setObjectValue(index.data(Qt::DisplayRole));
    if (auto* table = qobject_cast<const RegionSelectableTableView*>(controlView()))
        table->configureCell(*this, index);
}

void RegionSelectableTableCellView::drawWithFrame(QPainter& painter, const QRectF& frame,
                                                  const HVXCellState& state) const {
    if (m_shouldDrawBackground) {
        const QRectF background = frame.adjusted(0.0, kBackgroundInset, 0.0, -kBackgroundInset);
        painter.fillRect(background, HVXThemeCell::backgroundColor());
        if (m_backgroundColor.isValid()) {
            // Laid over the theme colour rather than instead of it, so a translucent tint blends
            // with the theme and not with whatever the row painted.
            painter.fillRect(background, m_backgroundColor);
            drawTintMark(painter, background);
        }
    }
    drawInterior(painter, frame, state);
    drawSelectionEdges(painter, frame);
    if (m_fillHandleType != FillHandleType::none) drawFillHandle(painter, frame);
}

void RegionSelectableTableCellView::drawTintMark(QPainter& painter,
                                                 const QRectF& background) const {
    QColor solid = m_backgroundColor;
    // Only the copy is made opaque; the tint itself keeps its alpha for the cell's fill.
    solid.setAlphaF(1.0);
    const QPointF corner = background.topLeft();
    const QPointF triangle[] = {corner, corner + QPointF(kTintMarkSize, 0.0),
                                corner + QPointF(0.0, kTintMarkSize)};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(solid);
    painter.drawPolygon(triangle, 3);
    painter.restore();
}

// Takes one of three ways: a text field with an AttributableNumberFormatter draws itself, text
// without formats is drawn plainly, and text with formats gets its matches painted by hand below.
void RegionSelectableTableCellView::drawInterior(QPainter& painter, const QRectF& frame,
                                                 const HVXCellState& state) const {
    const QRectF rect = textRect(frame);
    const QColor color = textColor(state.highlighted);
    if (dynamic_cast<const AttributableNumberFormatter*>(m_textField.formatter())) {
        m_textField.draw(painter, rect, color);
        return;
    }
    const HighlightedText& shown = m_textField.attributedStringValue();
    if (shown.formats.isEmpty()) {
        drawString(painter, rect, alignment(), color, shown.text);
        return;
    }
    // The matches' backgrounds, the text, then the matched letters again in their own colour.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    // Placed once and used for both text passes, so the recoloured letters fall exactly on the
    // first ones.
    const PlacedString placed = placeString(rect, alignment(), shown.text);
    const QString elided = placed.text->text();
    // Format ranges count characters of the full text. If 20 characters were shortened to 12,
    // visible is 11, which leaves out the last character; a match at 8 of length 6 then ends at
    // min(14, 11) = 11 and one starting at 11 or later is skipped.
    const int visible =
        elided.size() == shown.text.size() ? int(elided.size()) : int(elided.size()) - 1;
    const QFontMetricsF metrics(font());
    QList<std::pair<QRectF, QColor>> matches;
    for (const QTextLayout::FormatRange& format : shown.formats) {
        const int end = qMin(format.start + format.length, visible);
        if (end <= format.start) continue;
        const double left =
            placed.rect.left() + metrics.horizontalAdvance(elided.left(format.start));
        const double width =
            metrics.horizontalAdvance(elided.mid(format.start, end - format.start));
        const QRectF match(left, placed.rect.top(), width, placed.rect.height());
        painter.fillRect(match, format.format.background());
        matches.append({match, format.format.foreground().color()});
    }
    drawPlacedString(painter, placed, color);
    // Runs after the whole text is drawn, since the plain pass would otherwise cover the match
    // colours. The clip limits each repeat to its own match.
    for (const auto& [match, matchColor] : matches) {
        painter.save();
        painter.setClipRect(match, Qt::IntersectClip);
        drawPlacedString(painter, placed, matchColor);
        painter.restore();
    }
}

void RegionSelectableTableCellView::drawSelectionEdges(QPainter& painter,
                                                       const QRectF& frame) const {
    if (m_fillHandleType == FillHandleType::none && m_selectedEdges.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(HVXColors::lightBlueColor(), m_selectedEdgeWidth);
    if (m_fillHandleType != FillHandleType::none) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so half the width inward keeps all of it inside the
        // cell, where neighbours don't paint over it.
        const double inset = m_selectedEdgeWidth * 0.5;
        painter.drawRoundedRect(frame.adjusted(inset, inset, -inset, -inset), kFrameCornerRadius,
                                kFrameCornerRadius);
        painter.restore();
        return;
    }
    // Qt counts dash lengths in pen widths: 6 on and 4 off hold for width 1, while width 2 would
    // give 12 and 8.
    pen.setDashPattern(kEdgeDashes);
    pen.setDashOffset(0.0);
    // Other cap styles extend each dash by half the pen width at both ends and would narrow the
    // gaps.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const QRectF bounds = boundsOf(frame);
    for (Edge edge : m_selectedEdges) {
        const QLineF line = edgePath(edge, bounds);
        painter.drawLine(onScreen(frame, line.p1()), onScreen(frame, line.p2()));
    }
    painter.restore();
}

void RegionSelectableTableCellView::drawFillHandle(QPainter& painter, const QRectF& frame) const {
    const QRectF square = fillHandleOrigin(boundsOf(frame));
    const std::optional<QFont> iconFont =
        HVXFonts::shared().font(kFillHandleFontName, kFillHandleFontSize);
    painter.save();
    // Both checks are needed, as a font can load and still lack the glyph; either failure leads to
    // the drawn square.
    if (iconFont && HVXFonts::hasGlyph(*iconFont, kFillHandleGlyph)) {
        const QString glyph = QString::fromUcs4(&kFillHandleGlyph, 1);
        const QFontMetricsF metrics(*iconFont);
        const QPointF origin = square.topLeft() + kGlyphOffset;
        const QRectF line(origin, QSizeF(metrics.horizontalAdvance(glyph), metrics.height()));
        painter.setFont(*iconFont);
        painter.setPen(HVXColors::lightBlueColor());
        painter.drawText(onScreen(frame, line), Qt::AlignLeft | Qt::AlignTop, glyph);
    } else {
        painter.setPen(QPen(HVXColors::lightBlueColor(), 1.0));
        painter.setBrush(Qt::NoBrush);
        const QRectF framed = onScreen(frame, square)
                                  .adjusted(kFallbackHandleInset, kFallbackHandleInset,
                                            -kFallbackHandleInset, -kFallbackHandleInset);
        // The 16-wide square less 3 on each side leaves 10; the further half point centres the
        // one-point line within that square's outermost pixels.
        painter.drawRect(framed.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.restore();
}
