/*
 * Draws an image and a title without a bezel of its own, both placed by shifting the inherited
 * rectangles. drawInterior() asks imageRect(), titleRect() and attributedTitle() with the same
 * state, so position and colour follow that state. The button class just supplies the cell.
 */
#include "HVXBlendoraButton.h"

#include <QPainter>

#include "HVXAppearance.h"
#include "HVXColors.h"
#include "HVXFonts.h"

namespace {

const QColor kTitleColor(0x3F, 0x4F, 0x68);
const QColor kDisabledTitleColor(0xB1, 0xC2, 0xDF);
constexpr double kPressedBlend = 0.5;
constexpr double kImageShift = 10;
constexpr double kTitleShift = 16;
constexpr double kTitleRaise = 2;

}  // namespace

HVXAttributedString HVXBlendoraButtonCell::attributedTitle(const HVXCellState& state) const {
    // The slate reads at about 1.9:1 on the dark surface: the dark look takes the light grey.
    const QColor resting =
        HVXAppearance::usingDarkMode() ? HVXColors::lightGrayColor() : kTitleColor;
    QColor color = resting;
    // Disabled is tested first, so it wins over pressed. Pressed in the light look turns 63, 79,
    // 104 into about 32, 40, 52.
    if (!state.enabled)
        color = HVXAppearance::usingDarkMode() ? kTitleColor : kDisabledTitleColor;
    else if (state.highlighted)
        color = HVXBlendColor(resting, kPressedBlend, Qt::black);
    return {title(), HVXFonts::shared().fontOrSystemFont(QStringLiteral("Helvetica Neue"), 13),
            color};
}

QRectF HVXBlendoraButtonCell::imageRect(const QRectF& bounds, const HVXCellState& state) const {
    return HVXStandardButtonCell::imageRect(bounds, state).translated(kImageShift, 0);
}

QRectF HVXBlendoraButtonCell::titleRect(const QRectF& bounds, const HVXCellState& state) const {
    // The inherited title rectangle follows imageRect(), which already carries the image's shift.
    const double inheritedShift = currentImage(state).isNull() ? 0 : kImageShift;
    // With an image the rest to add is 16 - 10 = 6, without one the full 16.
    return HVXStandardButtonCell::titleRect(bounds, state)
        .translated(kTitleShift - inheritedShift, 0);
}

void HVXBlendoraButtonCell::drawInterior(QPainter& painter, const QRectF& frame,
                                         const HVXCellState& state) const {
    // A cell without a control view still draws.
    if (controlView() && controlView()->isHidden()) return;
    const QImage image = state.enabled ? this->image() : alternateImage();
    if (!image.isNull()) painter.drawImage(imageRect(frame, state), image);
    const QRectF room = titleRect(frame, state);
    const HVXAttributedString title = attributedTitle(state);
    // Only the left edge and the middle of room are used, so its width does not limit the title.
    // With the middle at 20 and a title 16 high, the top is 20 - 8 - 2 = 10.
    title.draw(painter,
               QPointF(room.x(), room.center().y() - title.size().height() / 2 - kTitleRaise));
}

// blendoraCell() casts without a check, so the cell made here must be an HVXBlendoraButtonCell.
HVXBlendoraButton::HVXBlendoraButton(QWidget* parent)
    : HVXCellButton(std::make_unique<HVXBlendoraButtonCell>(), parent) {}
