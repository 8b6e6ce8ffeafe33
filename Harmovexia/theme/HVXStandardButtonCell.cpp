/*
 * Lays out a button's image and title as one centred group, image on the left, and draws them over
 * a bezel. drawWithFrame() runs drawBezel() and then drawInterior(), which gets the content from
 * currentImage() and attributedTitle() and its places from imageRect() and titleRect(). Both
 * rectangles build on contentWidth() and contentLeft(), so a change to either shifts the whole
 * group. The setters store their value and call redisplay().
 */
#include "HVXStandardButtonCell.h"

#include <QPainter>
#include <QPalette>

#include "HVXFonts.h"

HVXStandardButtonCell::HVXStandardButtonCell() : m_font(HVXFonts::systemFont(13)) {}

void HVXStandardButtonCell::setTitle(const QString& title) {
    m_title = title;
    redisplay();
}

void HVXStandardButtonCell::setFont(const QFont& font) {
    m_font = font;
    redisplay();
}

void HVXStandardButtonCell::setImage(const QImage& image) {
    m_image = image;
    redisplay();
}

void HVXStandardButtonCell::setAlternateImage(const QImage& image) {
    m_alternateImage = image;
    redisplay();
}

void HVXStandardButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                          const HVXCellState& state) const {
    if (frame.isEmpty()) return;
    drawBezel(painter, frame, state);
    drawInterior(painter, frame, state);
}

QSizeF HVXStandardButtonCell::cellSize() const {
    // The size is measured in the default state, so it does not vary with the state being drawn.
    const HVXCellState state;
    const QSizeF title = attributedTitle(state).size();
    const QSizeF image = currentImage(state).size();
    // The widths add up but only the greater height counts: a title 16 high beside an image 20
    // high gives 20 + 8 = 28.
    return {contentWidth(state) + 16, std::max(title.height(), image.height()) + 8};
}

HVXAttributedString HVXStandardButtonCell::attributedTitle(const HVXCellState&) const {
    return HVXAttributedString(m_title, m_font, buttonTextColor());
}

double HVXStandardButtonCell::contentWidth(const HVXCellState& state) const {
    const double title = attributedTitle(state).size().width();
    const double image = currentImage(state).width();
    // The gap counts only when both parts have a width, so a lone title or image is centred
    // without it.
    return title + image + (title > 0 && image > 0 ? kImageSpacing : 0);
}

double HVXStandardButtonCell::contentLeft(const QRectF& bounds, const HVXCellState& state) const {
    // Content wider than bounds overhangs both sides equally: 100 in a width of 80 starts 10
    // before the left edge.
    return bounds.x() + (bounds.width() - contentWidth(state)) / 2;
}

QRectF HVXStandardButtonCell::imageRect(const QRectF& bounds, const HVXCellState& state) const {
    const QSizeF image = currentImage(state).size();
    return {contentLeft(bounds, state), bounds.y() + (bounds.height() - image.height()) / 2,
            image.width(), image.height()};
}

QRectF HVXStandardButtonCell::titleRect(const QRectF& bounds, const HVXCellState& state) const {
    const double image = currentImage(state).width();
    // Without an image the title gets the whole bounds, and titleAlignment() decides where the
    // text sits.
    if (image <= 0) return bounds;
    const double contentRight = contentLeft(bounds, state) + contentWidth(state);
    // The left edge follows the virtual imageRect() while the right edge stays, so an override
    // that moves the image 4 points right also makes the title 4 narrower.
    const double left = imageRect(bounds, state).right() + kImageSpacing;
    return {left, bounds.y(), contentRight - left, bounds.height()};
}

QImage HVXStandardButtonCell::currentImage(const HVXCellState&) const { return m_image; }

// Draws nothing by default; an override paints beneath the image and title.
void HVXStandardButtonCell::drawBezel(QPainter&, const QRectF&, const HVXCellState&) const {}

void HVXStandardButtonCell::drawInterior(QPainter& painter, const QRectF& frame,
                                         const HVXCellState& state) const {
    const QImage image = currentImage(state);
    if (!image.isNull()) drawImage(painter, image, imageRect(frame, state), state);
    const HVXAttributedString title = attributedTitle(state);
    if (!title.isEmpty()) drawTitle(painter, title, titleRect(frame, state), state);
}

void HVXStandardButtonCell::drawImage(QPainter& painter, const QImage& image, const QRectF& frame,
                                      const HVXCellState&) const {
    // The image is scaled to frame, which has the image's own size unless imageRect() is
    // overridden to return another.
    painter.drawImage(frame, image);
}

QRectF HVXStandardButtonCell::drawTitle(QPainter& painter, const HVXAttributedString& title,
                                        const QRectF& frame, const HVXCellState&) const {
    title.draw(painter, frame, titleAlignment());
    // Returns the band the text takes up, across the full width: a text 16 high in a frame 30 high
    // starts 7 below its top.
    const QSizeF size = title.size();
    return {frame.x(), frame.y() + (frame.height() - size.height()) / 2, frame.width(),
            size.height()};
}

QColor HVXStandardButtonCell::buttonTextColor() const {
    const QWidget* view = controlView();
    // A cell without a view falls back to the default palette, so it can still be measured and
    // drawn.
    return (view ? view->palette() : QPalette()).color(QPalette::ButtonText);
}
