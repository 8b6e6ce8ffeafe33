/*
 * Draws one line of text for a table cell or another host, choosing its colours at each draw. The
 * host loads the cell through takeValues() or the setters and calls drawWithFrame(), which leads
 * to drawInterior(). Drawing and expansionFrame() share textRect(), so the tool tip is decided on
 * the width the text is elided to. Subclasses change the outcome through the virtual textColor(),
 * textBounds() and underlineWidth().
 */
#include "HVXThemeCell.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QModelIndex>
#include <QPainter>
#include <QPalette>
#include <algorithm>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"

QColor HVXThemeTextColor(bool highlighted, const QColor& darkColor, const QColor& lightColor) {
    if (HVXAppearance::usingDarkMode()) {
        if (highlighted) return HVXColors::lightGrayColor();
        return darkColor.isValid() ? darkColor : QColor(Qt::white);
    }
    if (highlighted) return HVXColors::darkGray();
    return lightColor.isValid() ? lightColor : QColor(Qt::black);
}

// AlignVCenter alone counts as left, having no horizontal bits. The comparison is exact, so
// AlignLeft combined with AlignAbsolute, which the mask keeps, does not.
bool HVXIsLeftAligned(Qt::Alignment alignment) {
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    return horizontal == 0 || horizontal == Qt::AlignLeft || horizontal == Qt::AlignLeading;
}

HVXThemeCell::HVXThemeCell()
    : m_font(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), 15.0)) {}

void HVXThemeCell::setStringValue(const QString& value) {
    m_stringValue = value;
    redisplay();
}

void HVXThemeCell::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    redisplay();
}

void HVXThemeCell::setFont(const QFont& font) {
    m_font = font;
    redisplay();
}

// Writes the members directly, not through the setters, so loading a cell during a paint never
// calls redisplay().
void HVXThemeCell::takeValues(const QModelIndex& index) {
    m_stringValue = index.data(Qt::DisplayRole).toString();
    const QVariant alignment = index.data(Qt::TextAlignmentRole);
    // A missing role resets to left, otherwise the alignment of the index loaded before would
    // remain.
    m_alignment = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::AlignLeft;
}

QColor HVXThemeCell::textColor(bool highlighted) const {
    return HVXThemeTextColor(highlighted, m_darkColor, m_lightColor);
}

QColor HVXThemeCell::backgroundColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::dark2Color() : QColor(Qt::white);
}

QRectF HVXThemeCell::titleRectForBounds(const QRectF& bounds, Qt::Alignment alignment) {
    const QRectF below = bounds.adjusted(10.0, 7.0, -10.0, 0.0);
    // The shift moves the rectangle without narrowing it: bounds 100 wide from 0 give 14..94 for
    // left-aligned text and 7..87 otherwise.
    return below.translated(HVXIsLeftAligned(alignment) ? 4.0 : -3.0, 0.0);
}

QRectF HVXThemeCell::textRect(const QRectF& frame) const {
    const QRectF bounds = textBounds(frame);
    return drawsInTable() ? titleRectForBounds(bounds, m_alignment)
                          : bounds.adjusted(4.0, 2.0, -4.0, -2.0);
}

QRectF HVXThemeCell::frameBeforeBadge(const QRectF& frame, const QRectF& badge) {
    // A badge at 60 in a frame from 0 leaves 56; one less than 4 points from the left edge leaves
    // 0, and drawInterior() then draws nothing.
    return QRectF(frame.left(), frame.top(), std::max(0.0, badge.left() - 4.0 - frame.left()),
                  frame.height());
}

QRectF HVXThemeCell::expansionFrame(const QRectF& frame) const {
    const QRectF text = textRect(frame);
    const QFontMetricsF metrics(m_font);
    const QSizeF size(metrics.horizontalAdvance(m_stringValue), metrics.height());
    if (size.width() <= text.width()) return {};
    return QRectF(text.topLeft(), size).adjusted(-4.0, -2.0, 4.0, 2.0);
}

void HVXThemeCell::setUpFieldEditor(QWidget& editor) const {
    QPalette palette = editor.palette();
    // Both roles are set because text fields fill with Base and plain widgets with Window. The
    // editor takes the unselected text colour, whatever the row's state.
    palette.setColor(QPalette::Base, backgroundColor());
    palette.setColor(QPalette::Window, backgroundColor());
    palette.setColor(QPalette::Text, textColor(false));
    editor.setPalette(palette);
    editor.setAutoFillBackground(true);
}

void HVXThemeCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                 const HVXCellState& state) const {
    drawInterior(painter, frame, state);
}

QSizeF HVXThemeCell::cellSize() const {
    const QFontMetricsF metrics(m_font);
    // Adds back what titleRectForBounds() removes, 10 on each side and 7 on top: text 80 wide asks
    // for 100, which leaves a title rectangle of 80.
    return {metrics.horizontalAdvance(m_stringValue) + 20.0, metrics.height() + 7.0};
}

void HVXThemeCell::drawInterior(QPainter& painter, const QRectF& frame,
                                const HVXCellState& state) const {
    const QRectF rect = textRect(frame);
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const QFontMetricsF metrics(m_font);
    const QString shown = metrics.elidedText(m_stringValue, Qt::ElideRight, rect.width());
    const QColor color = textColor(state.highlighted);
    painter.save();
    painter.setFont(m_font);
    painter.setPen(color);
    const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
    QRectF drawn;
    // Only the horizontal part of the alignment is used; the text always sits at the top. drawn
    // receives the box the text really took, which the underline follows for any alignment.
    painter.drawText(rect, int(horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignTop, shown,
                     &drawn);
    const double underline = underlineWidth(state.highlighted);
    if (underline > 0 && !shown.isEmpty()) {
        // The top plus the ascent is the baseline, and underlinePos() is the distance below it.
        const double y = drawn.top() + metrics.ascent() + metrics.underlinePos();
        painter.fillRect(QRectF(drawn.left(), y, drawn.width(), underline), color);
    }
    painter.restore();
}

double HVXThemeCell::underlineWidth(bool) const { return 0.0; }

bool HVXThemeCell::drawsInTable() const {
    // A cell without a control view also counts as outside a table and gets the plain inset.
    return qobject_cast<const QAbstractItemView*>(controlView()) != nullptr;
}

void HVXThemeWarnableCell::takeValues(const QModelIndex& index) {
    HVXThemeCell::takeValues(index);
    // A model without these roles gives an invalid value, which reads as false, so flags do not
    // carry over from one index to the next.
    m_shouldWarn = index.data(HVXShouldWarnRole).toBool();
    m_hovered = index.data(HVXHoveredRole).toBool();
}
