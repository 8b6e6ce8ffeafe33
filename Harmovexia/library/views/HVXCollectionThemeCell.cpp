/*
 * Draws a sidebar row in two parts, an elided name and an optional count badge, whose rectangles
 * are worked out afresh from the font and the frame. An empty countString() is the one sign for no
 * badge, and both badgeRect and drawInterior go by it. The badge's vertical place derives from
 * titleRect, so moving the title moves the badge too, while its right end is a fixed x that
 * ignores the frame.
 */
#include "HVXCollectionThemeCell.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

namespace {

const double kTitleInset = 19.0;
const double kTitleRightInset = 4.0;
const double kTitleRaise = 2.5;
const double kBadgeTextPadding = 30.0;
// The badge reaches 8 points past its text box on each side, so 228 + 8 gives the 236 of
// kBadgeEnd; change them together.
const double kBadgeTextEnd = 228.0;
const double kBadgeHeight = 26.0;
// Half the badge's height: a pill.
const double kBadgeRadius = 13.0;
const double kTitleBadgeRoom = 40.0;
const double kTitleBadgeGap = 4.0;

}  // namespace

QString HVXCollectionThemeCell::title() const {
    return m_library ? QCoreApplication::translate("HVXCollectionThemeCell", "My Collection")
                     : stringValue();
}

QColor HVXCollectionThemeCell::textColor(bool) const {
    return HVXAppearance::usingDarkMode() ? QColor(Qt::white) : QColor(Qt::black);
}

QString HVXCollectionThemeCell::countString() const {
    if (m_library || m_analysis || m_numberOfSongs == 0) return {};
    return QString::number(m_numberOfSongs);
}

QRectF HVXCollectionThemeCell::titleRect(const QRectF& bounds) const {
    const double height = QFontMetricsF(font()).height();
    return {bounds.x() + kTitleInset, bounds.y() + bounds.height() / 2 - height / 2 - kTitleRaise,
            bounds.width() - kTitleInset - kTitleRightInset, height};
}

// The box grows leftwards from its fixed end: a count 20 points wide gives a width of 50, from x =
// 178 to 228.
QRectF HVXCollectionThemeCell::countTextRect(const QRectF& frame) const {
    const QFontMetricsF metrics(font());
    const double width = metrics.horizontalAdvance(countString()) + kBadgeTextPadding;
    return {kBadgeTextEnd - width, titleRect(frame).y(), width, metrics.height()};
}

QRectF HVXCollectionThemeCell::badgeRect(const QRectF& frame) const {
    if (countString().isEmpty()) return {};
    // The top moves by -5 + 7.5 = 2.5, which cancels kTitleRaise and puts it half a line height
    // above the row's middle. setHeight then keeps that top and moves only the bottom edge.
    QRectF badge = countTextRect(frame).adjusted(-8.0, -5.0, 8.0, 5.0).translated(0.0, 7.5);
    badge.setHeight(kBadgeHeight);
    return badge;
}

void HVXCollectionThemeCell::drawInterior(QPainter& painter, const QRectF& frame,
                                          const HVXCellState&) const {
    const QString count = countString();
    const QFontMetricsF metrics(font());
    const double badgeWidth =
        count.isEmpty() ? kTitleBadgeRoom : metrics.horizontalAdvance(count) + kTitleBadgeRoom;
    // Without a count, 40 points stay free at the right. With a count 20 points wide in a row 257
    // wide starting at x = 0, the title would end at 257 - 60 - 4 = 193, but the badge starts at
    // 170, so the limit below cuts it to 166.
    QRectF title = titleRect(frame.adjusted(0.0, 0.0, -badgeWidth, 0.0));
    // The badge stays at its place whatever the row's width; a long name stops short of it.
    if (!count.isEmpty())
        title.setRight(std::min(title.right(), badgeRect(frame).left() - kTitleBadgeGap));
    painter.save();
    painter.setFont(font());
    painter.setPen(textColor(false));
    // The text is elided with metrics of the same font the painter was given, so the measured
    // width matches what is drawn.
    painter.drawText(title, Qt::AlignLeft | Qt::AlignTop,
                     metrics.elidedText(this->title(), Qt::ElideRight, title.width()));
    if (!count.isEmpty()) {
        const bool dark = HVXAppearance::usingDarkMode();
        // A filled pill with no edge, so that the count does not read as a field to type in.
        QPainterPath badge;
        // The inset leaves a height of 25, and Qt caps the radius of 13 at half of that, so the
        // ends stay fully round.
        badge.addRoundedRect(badgeRect(frame).adjusted(0.5, 0.5, -0.5, -0.5), kBadgeRadius,
                             kBadgeRadius);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dark ? HVXColors::darkHighlightColor() : HVXColors::lineColor());
        painter.drawPath(badge);
        // The pen was switched off for the fill and must be set again, or the count would not be
        // drawn.
        painter.setPen(textColor(false));
        // Centred in the badge: the font's line box is taller than the badge's text box.
        painter.drawText(badgeRect(frame).translated(0.0, -0.5), Qt::AlignCenter, count);
    }
    painter.restore();
}
