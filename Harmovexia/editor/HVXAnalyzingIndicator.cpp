/*
 * Draws a three-quarter arc and turns it: a timer advances a step counter and asks for a repaint,
 * and the paint takes the arc's angle from that counter.
 */
#include "HVXAnalyzingIndicator.h"

#include <QPainter>

#include "Harmovexia/theme/HVXColors.h"

namespace {
constexpr int kTurnMs = 1000;
constexpr double kLineWidth = 3.0;
constexpr int kArcSpanDegrees = 270;
}  // namespace

HVXAnalyzingIndicator::HVXAnalyzingIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 1000 / 12 is 83 in whole milliseconds, so a turn takes 996 ms.
    m_timer.setInterval(kTurnMs / kStepsPerTurn);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kStepsPerTurn;
        update();
    });
}

void HVXAnalyzingIndicator::startAnimation() { m_timer.start(); }

void HVXAnalyzingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(HVXColors::darkBlueColor(), kLineWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF arc = QRectF(rect()).adjusted(kLineWidth, kLineWidth, -kLineWidth, -kLineWidth);
    // Qt's angles grow counterclockwise, so the minus turns the arc clockwise: step 3 starts at
    // -90 degrees.
    const int start = -m_step * 360 / kStepsPerTurn;
    painter.drawArc(arc, start * 16, kArcSpanDegrees * 16);
}
