/*
 * Draws the key column's cell in two layers: a badge filled with the key's colour, then whatever
 * the base cell draws, with the text centred on the badge. The colour comes from the song's key
 * code, while the text comes from stringValue(), so the two are looked up separately. Both layers
 * place themselves with badgeRect(), which keeps the text on the badge.
 */
#include "SongTableKeyCellView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "analysis/HVXKeyTable.h"
#include "store/HVXDataSong.h"

QString SongTableKeyCellView::key() const {
    const std::shared_ptr<HVXDataSong> song = SongTableShownSong(objectValue());
    return song ? song->key() : QString();
}

QRectF SongTableKeyCellView::badgeRect(const QRectF& frame) {
    // setWidth() keeps the left edge and overrides the right inset. A cell 100 wide and 30 high
    // gives a badge at x 12, y 5, 76 by 20; a cell 60 wide still gives 76, so the badge runs to x
    // 88, past the cell's edge.
    QRectF badge = frame.adjusted(12.0, 5.0, -12.0, -5.0);
    badge.setWidth(kBadgeWidth);
    return badge;
}

QColor SongTableKeyCellView::foregroundColor() const {
    if (key() == HVXNoKeyCode && HVXAppearance::usingDarkMode()) return Qt::white;
    return Qt::black;
}

void SongTableKeyCellView::drawWithFrame(QPainter& painter, const QRectF& frame,
                                         const HVXCellState& state) const {
    const QString code = key();
    // An empty code leaves the colour invalid, and an invalid colour from either branch means no
    // badge is filled.
    const QColor color = code.isEmpty() ? QColor() : HVXColors::keyColor(code);
    if (color.isValid()) {
        QPainterPath badge;
        badge.addRoundedRect(badgeRect(frame), 2.0, 2.0);
        // The saved state keeps antialiasing from reaching the drawing that follows.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(badge, color);
        painter.restore();
    }
    SongTableCellView::drawWithFrame(painter, frame, state);
}

// Steps down by half a point while the text is too wide: 11 becomes 10.5, and so on to 8, where
// the next step to 7.5 is refused. The result can therefore still be too wide, and the caller
// elides it. A font sized in pixels reports -1 points and comes back unchanged.
QFont SongTableKeyCellView::fittedFont(const QFont& font, const QString& text, double width) {
    QFont fitted = font;
    // Two keys in a long notation are wider than the badge: the text shrinks before it is cut.
    while (QFontMetricsF(fitted).horizontalAdvance(text) > width &&
           fitted.pointSizeF() - kFontStep >= kSmallestPointSize)
        fitted.setPointSizeF(fitted.pointSizeF() - kFontStep);
    return fitted;
}

void SongTableKeyCellView::drawInterior(QPainter& painter, const QRectF& frame,
                                        const HVXCellState& state) const {
    // A column narrower than the badge cuts it: the text keeps to the part that shows.
    const QRectF badge = badgeRect(frame) & frame;
    const QString text = stringValue();
    // A whole badge leaves 76 - 6 = 70 for the text; in a column 60 wide the part from 12 to 60
    // shows, which leaves 48 - 6 = 42.
    const double room = badge.width() - 2 * kTextInset;
    if (QFontMetricsF(font()).horizontalAdvance(text) <= room) {
        drawString(painter, badge, Qt::AlignCenter, textColor(state.highlighted));
        return;
    }
    const QFont fitted = fittedFont(font(), text, room);
    painter.save();
    painter.setFont(fitted);
    painter.setPen(textColor(state.highlighted));
    // The text is elided with the metrics of the fitted font, the one it is drawn in; the cell's
    // own font would cut it too early.
    painter.drawText(badge, Qt::AlignCenter,
                     QFontMetricsF(fitted).elidedText(text, Qt::ElideRight, room));
    painter.restore();
}
