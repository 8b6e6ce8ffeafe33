/*
 * Draws the update button's cell and gives the button that cell through cellClass().
 * drawInterior() draws the theme image, the outline and the title in that order, the title after
 * the painter's state is restored.
 */
#include "HVXUpdateButton.h"

#include <QPainter>

#include "HVXFonts.h"
#include "HVXThemeManager.h"

namespace {

const QColor kTitleColor = QColor::fromRgbF(1.0, 0.99, 0.93);
const QColor kTitleShadowColor = QColor::fromRgbF(0.326, 0.326, 0.326);
const QColor kOutlineColor = QColor::fromRgbF(0.2, 0.518, 0.773);
constexpr double kOutlineRadius = 2;
constexpr double kTitleTop = 6;

}  // namespace

QColor HVXUpdateButtonCell::textColor() const { return kTitleColor; }

QColor HVXUpdateButtonCell::textShadowColor() const { return kTitleShadowColor; }

QFont HVXUpdateButtonCell::font() const {
    return HVXFonts::shared().fontOrSystemFont(QStringLiteral("Helvetica Neue"), 13);
}

void HVXUpdateButtonCell::drawInterior(QPainter& painter, const QRectF& frame,
                                       const HVXButtonCellState&) const {
    painter.save();
    if (const auto& theme = HVXThemeManager::sharedManager().currentTheme()) {
        const QImage image = theme->tableHighLightBackgroundImage();
        if (!image.isNull()) {
            // SourceOut keeps the image only in proportion to how transparent the destination
            // already is; the outline needs SourceOver back.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
            painter.drawImage(frame, image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
    painter.setPen(kOutlineColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, kOutlineRadius, kOutlineRadius);
    painter.restore();
    const HVXButtonTitle title = attributedTitle();
    // The title's left edge is the frame's middle less half the title's width: in a frame 100 wide
    // at x 0, a title 40 wide starts at 50 - 20 = 30.
    title.draw(painter,
               {frame.x() + frame.width() / 2 - title.size().width() / 2, frame.y() + kTitleTop});
}

std::unique_ptr<HVXButtonCell> HVXUpdateButton::cellClass() const {
    return std::make_unique<HVXUpdateButtonCell>();
}
