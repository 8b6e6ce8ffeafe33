/*
 * Lays out and draws the text of table cells, sharing finished layouts between all cells.
 * takeValues fills the cell from its row; drawing then goes through drawString, which places the
 * text with placeString and paints it with drawPlacedString. Since the layouts sit in one static
 * cache without a lock, the calls must stay on one thread, and a placed text must be drawn before
 * the next is placed.
 */
#include "SongTableCellView.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStaticText>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXFonts.h"

namespace {

constexpr qsizetype kMaximumCachedTexts = 4096;

// The text elided to width and laid out in font, from the cache when it was laid out before.
const QStaticText& laidOutText(const QString& text, const QFont& font, double width) {
    static QHash<QString, QStaticText> cache;
    // QFont::key() spells out every attribute; cells draw in one font over and over.
    static QFont keyedFont;
    static QString fontKey;
    // The key string is rebuilt only when the font differs from the last one used.
    if (fontKey.isEmpty() || !(font == keyedFont)) {
        keyedFont = font;
        fontKey = font.key();
    }
    // The width counts in quarter units, so 100.0 and 100.1 both give 400 and share a layout,
    // while 100.2 gives 401.
    const QString key =
        fontKey + QChar(0x1f) + QString::number(qRound(width * 4)) + QChar(0x1f) + text;
    const auto found = cache.constFind(key);
    if (found != cache.cend()) return *found;
    // The whole cache is emptied when full. This, like an insertion that rehashes, ends the life
    // of references returned earlier.
    if (cache.size() >= kMaximumCachedTexts) cache.clear();
    QStaticText laidOut(QFontMetricsF(font).elidedText(text, Qt::ElideRight, width));
    // Without this, Qt would guess the format, and a title containing tags could be laid out as
    // rich text.
    laidOut.setTextFormat(Qt::PlainText);
    // Laid out in the cell's font now, so that size() measures with this font.
    laidOut.prepare(QTransform(), font);
    return *cache.insert(key, laidOut);
}

}  // namespace

SongTableCellView::SongTableCellView() { setFont(HVXFonts::shared().tabularDigitsFont(font())); }

void SongTableCellView::takeValues(const QModelIndex& index) {
    HVXThemeCell::takeValues(index);
    m_object = SongTableObjectAt(index);
    // The placeholder becomes the string value itself, so it is drawn like any other text.
    if (stringValue().isEmpty() && !m_placeholder.isEmpty()) setStringValue(m_placeholder);
}

QColor SongTableCellView::textColor(bool) const { return foregroundColor(); }

QColor SongTableForegroundColor() {
    return HVXAppearance::usingDarkMode() ? QColor(Qt::white) : QColor(Qt::black);
}

QColor SongTableCellView::foregroundColor() const { return SongTableForegroundColor(); }

void SongTableCellView::drawInterior(QPainter& painter, const QRectF& frame,
                                     const HVXCellState& state) const {
    drawString(painter, textRect(frame), alignment(), textColor(state.highlighted));
}

SongTableCellView::PlacedString SongTableCellView::placeString(const QRectF& rect,
                                                               Qt::Alignment alignment,
                                                               const QString& text) const {
    const QStaticText& laidOut = laidOutText(text, font(), rect.width());
    const QSizeF size = laidOut.size();
    // Left is the default, and centring wins if both flags are set. For a text 40 wide in a rect
    // from 10 to 110, x is 10 at left, 70 at right and 40 centred.
    double x = rect.left();
    if (alignment & (Qt::AlignRight | Qt::AlignTrailing)) x = rect.right() - size.width();
    if (alignment & Qt::AlignHCenter) x = rect.center().x() - 0.5 * size.width();
    const double y =
        alignment & Qt::AlignVCenter ? rect.center().y() - 0.5 * size.height() : rect.top();
    return {&laidOut, QRectF(QPointF(x, y), size)};
}

void SongTableCellView::drawPlacedString(QPainter& painter, const PlacedString& placed,
                                         const QColor& color) const {
    painter.save();
    // Must be the font the text was prepared with, or Qt lays it out again while drawing.
    painter.setFont(font());
    painter.setPen(color);
    painter.drawStaticText(placed.rect.topLeft(), *placed.text);
    painter.restore();
}

void SongTableCellView::drawString(QPainter& painter, const QRectF& rect, Qt::Alignment alignment,
                                   const QColor& color, const QString& text) const {
    // Leaves early so that empty texts and collapsed cells take no place in the cache.
    if (rect.width() <= 0 || rect.height() <= 0 || text.isEmpty()) return;
    drawPlacedString(painter, placeString(rect, alignment, text), color);
}
