#include "HVX8PopupButton.h"

#include <QPainter>
#include <QPainterPath>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFocusRing.h"

namespace {

constexpr double kPopupFocusRingRadius = 4.0;

QColor titleColor() {
    return HVXAppearance::usingDarkMode() ? QColor(Qt::white) : HVXColors::darkGray();
}

}  // namespace

HVXAttributedString HVX8PopupButtonCell::attributedTitle(const HVXCellState& state) const {
    HVXAttributedString title = HVXStandardButtonCell::attributedTitle(state);
    title.setColor(titleColor());
    return title;
}

QRectF HVX8PopupButtonCell::titleRect(const QRectF& bounds, const HVXCellState&) const {
    // The plain pop-up layout: the title 10 points in, the arrow at the right.
    return adjustedTitleRect(bounds.adjusted(10, 0, -kArrowWidth, 0));
}

QRectF HVX8PopupButtonCell::adjustedTitleRect(const QRectF& inherited) {
    return {5, inherited.top() - 2, inherited.right() + 5, inherited.height()};
}

void HVX8PopupButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                        const HVXCellState& state) const {
    if (frame.isEmpty()) return;
    drawInterior(painter, frame, state);
    const QPointF tip(frame.right() - kArrowWidth / 2, frame.center().y() + 2);
    QPainterPath arrow(tip + QPointF(-3.5, -3.5));
    arrow.lineTo(tip);
    arrow.lineTo(tip + QPointF(3.5, -3.5));
    painter.save();
    painter.setPen(QPen(titleColor(), 1.5));
    painter.drawPath(arrow);
    painter.restore();
}

HVX8PopupButton::HVX8PopupButton(QWidget* parent)
    : QComboBox(parent), m_cell(std::make_unique<HVX8PopupButtonCell>()) {
    m_cell->setControlView(this);
}

HVX8PopupButton::~HVX8PopupButton() = default;

void HVX8PopupButton::paintEvent(QPaintEvent*) {
    // Read when drawn: a choice set with the signals blocked (a setting shown) tells no one.
    m_cell->setTitle(currentText());
    HVXCellState state;
    state.enabled = isEnabled();
    HVXPaintCell(*m_cell, *this, state);
    QPainter painter(this);
    HVXFocusRing::drawIfShown(*this, painter, kPopupFocusRingRadius);
}
