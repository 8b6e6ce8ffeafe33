/*
 * Builds two-state button cells that turn a glyph of an icon font into their mark. currentImage
 * picks the string for the state and passes it to the virtual iconImage, which names the font and
 * hands over to renderGlyph; drawImage then places the result with the stored offset. The check
 * cell changes the font and the mark's place and inherits the rest.
 */
#include "HVX8StateButtonCell.h"

#include <QPainter>
#include <cmath>

#include "HVX8Drawing.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"

void HVX8StateButtonCell::setOnIconString(const QString& text) {
    m_onIconString = text;
    redisplay();
}

void HVX8StateButtonCell::setOffIconString(const QString& text) {
    m_offIconString = text;
    redisplay();
}

void HVX8StateButtonCell::setIconOffset(double offset) {
    m_iconOffset = offset;
    redisplay();
}

QImage HVX8StateButtonCell::iconImage(const QString& text) const {
    return renderGlyph(QStringLiteral("MaterialIcons-Regular"), text);
}

// The look is read here, while rendering, so an image kept across a look switch would hold the old
// ink.
QImage HVX8StateButtonCell::renderGlyph(const QString& fontName, const QString& text) const {
    const std::optional<QFont> font = HVXFonts::shared().font(fontName, 16);
    if (!font) return {};
    const HVXAttributedString glyph(
        text, *font, HVXAppearance::usingDarkMode() ? QColor(Qt::white) : QColor(Qt::black));
    const QSizeF size = glyph.size();
    if (size.width() <= 0 || size.height() <= 0) return {};
    // Fractional sizes are rounded up: a glyph of 15.2 × 16 gets an image of 16 × 16, where
    // cutting the fraction would lose its right edge.
    QImage image(int(std::ceil(size.width())), int(std::ceil(size.height())),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before the glyph is blended onto
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    glyph.draw(painter, QPointF(0, 0));
    return image;
}

QImage HVX8StateButtonCell::currentImage(const HVXCellState& state) const {
    return iconImage(state.value == HVXCellValue::On ? m_onIconString : m_offIconString);
}

HVXAttributedString HVX8StateButtonCell::attributedTitle(const HVXCellState& state) const {
    HVXAttributedString title = HVXStandardButtonCell::attributedTitle(state);
    const bool dark = HVXAppearance::usingDarkMode();
    title.setColor(state.enabled ? (dark ? QColor(Qt::white) : QColor(Qt::black))
                   : dark        ? HVXColors::darkDividerColor()
                                 : HVXColors::lightGrayColor());
    return title;
}

// The 22 points are the mark's 20 and a gap of 2. The right edge stays, so bounds 80 wide leave 58
// for the title.
QRectF HVX8StateButtonCell::titleRect(const QRectF& bounds, const HVXCellState&) const {
    return bounds.adjusted(22, 0, 0, 0);
}

QRectF HVX8StateButtonCell::imageRect(const QRectF& bounds, const HVXCellState&) const {
    return {bounds.x(), bounds.y(), 20, 22};
}

void HVX8StateButtonCell::drawImage(QPainter& painter, const QImage& image, const QRectF& frame,
                                    const HVXCellState& state) const {
    // image is the glyph of the state, rendered once for this draw.
    HVX8DrawStateImage(painter, image, m_iconOffset, frame, state);
}

HVX8CheckButtonCell::HVX8CheckButtonCell() { setIconOffset(1.0); }

QImage HVX8CheckButtonCell::iconImage(const QString& text) const {
    return renderGlyph(QStringLiteral("FontAwesome"), text);
}

// With bounds at (0, 0) the mark's rectangle starts at (3, 0) when on and at (3.5, 1) otherwise.
QRectF HVX8CheckButtonCell::imageRect(const QRectF& bounds, const HVXCellState& state) const {
    const bool on = state.value == HVXCellValue::On;
    return HVX8StateButtonCell::imageRect(bounds, state).translated(on ? 3.0 : 3.5, on ? 0 : 1.0);
}
