/*
 * Turns mouse presses into value steps and paints the stepper through its own cell. A press stores
 * the area and the highlight, steps the value within the range and asks for a repaint; the cell
 * then looks back at the stepper through its control view to learn which half to tint. Release
 * clears the highlight but leaves the area, so the two must be read together.
 */
#include "HVX8Stepper.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "HVX8Drawing.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXYUp.h"

// Casting a number outside 0 to 2 would give a ClickArea with no enumerator, so such input yields
// no value.
std::optional<HVX8Stepper::ClickArea> HVX8Stepper::clickAreaFromRaw(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return ClickArea(raw);
}

HVX8Stepper::HVX8Stepper(QWidget* parent)
    : QWidget(parent), m_cell(std::make_unique<HVX8StepperCell>()) {
    // Without this link areaBackgroundColor finds no stepper and the pressed half stays clear.
    m_cell->setControlView(this);
}

HVX8Stepper::~HVX8Stepper() = default;

HVX8Stepper::ClickArea HVX8Stepper::areaAt(const QPointF& point) const {
    const QRectF bounds = rect();
    if (!bounds.contains(point)) return ClickArea::None;
    const QPointF yUp = HVXYUp::point(bounds, point);
    // With a height of 30, a point at y = 8 is at 22 in y-up terms, and 15 > 22 is false, so it is
    // Top; y = 20 becomes 10 and is Bottom.
    return bounds.y() + bounds.height() * 0.5 > yUp.y() ? ClickArea::Bottom : ClickArea::Top;
}

void HVX8Stepper::setValue(double value) {
    const double bounded = std::clamp(value, m_minimum, m_maximum);
    // A step that the range swallows, such as 59 + 1 with a maximum of 59, ends here and emits
    // nothing.
    if (bounded == m_value) return;
    m_value = bounded;
    emit valueChanged(m_value);
}

void HVX8Stepper::setRange(double minimum, double maximum) {
    m_minimum = minimum;
    // std::clamp needs minimum <= maximum, so a smaller maximum is raised to the minimum.
    m_maximum = std::max(minimum, maximum);
    // Runs after both bounds are stored: a value of 40 under a new range of 0 to 23 becomes 23 and
    // is signalled.
    setValue(m_value);
}

void HVX8Stepper::setIncrement(double increment) { m_increment = increment; }

void HVX8Stepper::paintEvent(QPaintEvent*) {
    HVXCellState state;
    state.enabled = isEnabled();
    state.highlighted = m_highlighted;
    HVXPaintCell(*m_cell, *this, state);
}

void HVX8Stepper::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The area and highlight are set before the value, so a slot on valueChanged already sees the
    // new press.
    m_clickedArea = areaAt(event->position());
    m_highlighted = m_clickedArea != ClickArea::None;
    if (m_clickedArea == ClickArea::Top) setValue(m_value + m_increment);
    if (m_clickedArea == ClickArea::Bottom) setValue(m_value - m_increment);
    update();
}

void HVX8Stepper::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_highlighted = false;
    update();
}

QColor HVX8StepperCell::areaBackgroundColor(HVX8Stepper::ClickArea area,
                                            const HVXCellState& state) const {
    const auto* stepper = qobject_cast<const HVX8Stepper*>(controlView());
    if (stepper && state.highlighted && stepper->clickedArea() == area) {
        const bool dark = HVXAppearance::usingDarkMode();
        QColor pressed = dark ? QColor(Qt::white) : HVXColors::darkGray();
        pressed.setAlphaF(dark ? 0.15f : 0.05f);
        return pressed;
    }
    return Qt::transparent;
}

void HVX8StepperCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                    const HVXCellState& state) const {
    if (frame.isEmpty()) return;
    HVX8DrawStepper(painter, *this, frame, state);
}
