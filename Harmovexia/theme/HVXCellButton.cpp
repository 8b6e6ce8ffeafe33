/*
 * Turns the button's own flags into an HVXCellState at each paint and lets the cell draw from it.
 * The mixed state is kept beside QAbstractButton's checked flag, which has just two values.
 */
#include "HVXCellButton.h"

#include <QPainter>

#include "HVXFocusRing.h"

namespace {

constexpr double kButtonFocusRingRadius = 4.0;

}  // namespace

HVXCellButton::HVXCellButton(std::unique_ptr<HVXCell> cell, QWidget* parent)
    : QAbstractButton(parent), m_cell(std::move(cell)) {
    // Gives the cell the widget that its redisplay() repaints.
    m_cell->setControlView(this);
    connect(this, &QAbstractButton::toggled, this, [this] { m_mixed = false; });
}

HVXCellButton::~HVXCellButton() = default;

HVXCellState HVXCellButton::cellState() const {
    HVXCellState state;
    state.enabled = isEnabled();
    state.highlighted = isDown();
    state.value = isChecked() ? HVXCellValue::On
                  : m_mixed   ? HVXCellValue::Mixed
                              : HVXCellValue::Off;
    state.tag = m_tag;
    return state;
}

void HVXCellButton::setTag(int tag) {
    m_tag = tag;
    update();
}

void HVXCellButton::setValue(HVXCellValue value) {
    setChecked(value == HVXCellValue::On);
    // Must follow setChecked(): going from On to Mixed emits toggled, whose handler clears
    // m_mixed, and the flag set earlier would be lost.
    m_mixed = value == HVXCellValue::Mixed;
    update();
}

QSize HVXCellButton::sizeHint() const { return HVXCellSizeHint(*m_cell); }

void HVXCellButton::paintEvent(QPaintEvent*) {
    HVXPaintCell(*m_cell, *this, cellState());
    // HVXPaintCell() has ended its own painter by now; Qt allows one active painter on a widget at
    // a time.
    QPainter painter(this);
    HVXFocusRing::drawIfShown(*this, painter, kButtonFocusRingRadius);
}
