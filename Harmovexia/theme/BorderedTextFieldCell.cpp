/*
 * Draws a text field as a rounded path with the text over it, choosing the colours at draw time.
 * drawWithFrame() asks the virtual borderFillColor() and attributedStringValue(), so the key
 * variant changes the look by overriding those two alone. The setters store their value and call
 * redisplay().
 */
#include "BorderedTextFieldCell.h"

#include <QPainter>
#include <QPainterPath>

#include "HVXAppearance.h"
#include "HVXColors.h"
#include "platform/foundation/HVXNotificationCenter.h"

namespace {

// The 1-point stroke is centred on its path, so half a point of inset keeps its outer edge on the
// frame.
constexpr double kBorderInset = 0.5;
constexpr double kBorderRadius = 2;
// The plain cell's text room inside the frame: 2 points from each side, 5 from the top.
constexpr double kInheritedSideMargin = 2;
constexpr double kInheritedTopMargin = 5;
constexpr double kTitleSideInset = 3;
constexpr double kTitleRaise = 5;

}  // namespace

BorderedTextFieldCell::BorderedTextFieldCell() = default;

void BorderedTextFieldCell::setStringValue(const QString& text) {
    m_stringValue = text;
    redisplay();
}

void BorderedTextFieldCell::setFont(const QFont& font) {
    m_font = font;
    redisplay();
}

HVXAttributedString BorderedTextFieldCell::attributedStringValue() const {
    return {m_stringValue, m_font,
            HVXAppearance::usingDarkMode() ? QColor(Qt::white) : QColor(Qt::black)};
}

QRectF BorderedTextFieldCell::titleRect(const QRectF& bounds) const {
    const QRectF inherited =
        bounds.adjusted(kInheritedSideMargin, kInheritedTopMargin, -kInheritedSideMargin, 0);
    // The raise cancels the inherited top margin but leaves the height reduced. Bounds at (0, 0)
    // of 100 by 20 give an inherited rectangle at (2, 5) of 96 by 15, and the result is at (5, 0),
    // 90 by 15.
    return inherited.adjusted(kTitleSideInset, 0, -kTitleSideInset, 0).translated(0, -kTitleRaise);
}

void BorderedTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                          const HVXCellState&) const {
    QPainterPath border;
    border.addRoundedRect(frame.adjusted(kBorderInset, kBorderInset, -kBorderInset, -kBorderInset),
                          kBorderRadius, kBorderRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = borderFillColor();
    if (fill.isValid()) {
        painter.fillPath(border, fill);
        painter.strokePath(border, QPen(fill, 1));
    } else {
        painter.strokePath(border, QPen(HVXAppearance::usingDarkMode() ? HVXColors::darkLineColor()
                                                                       : HVXColors::lineColor(),
                                        1));
    }
    painter.restore();
    attributedStringValue().draw(painter, titleRect(frame), Qt::AlignLeft);
}

void BorderedKeyTextFieldCell::setEditorController(SongKey songKey) {
    m_songKey = std::move(songKey);
    redisplay();
}

QColor BorderedKeyTextFieldCell::borderFillColor() const {
    // Calling an empty std::function would throw, so it is tested first. The invalid colour
    // returned here makes drawWithFrame() draw the outline alone.
    if (!m_songKey) return {};
    const QString key = m_songKey();
    return key.isEmpty() ? QColor() : HVXColors::keyColor(key);
}

HVXAttributedString BorderedKeyTextFieldCell::attributedStringValue() const {
    HVXAttributedString value = BorderedTextFieldCell::attributedStringValue();
    if (borderFillColor().isValid()) value.setColor(Qt::black);
    // drawWithFrame() computes this value, so each paint posts too; an observer that repaints this
    // cell in response would make the drawing trigger itself again.
    HVXNotificationCenter::defaultCenter().post(HVXThemeKeyColorChangedNotification);
    return value;
}
