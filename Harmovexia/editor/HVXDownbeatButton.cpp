/*
 * Keeps the button pressed from a left press to its release by answering every hit test with true,
 * wherever the pointer is.
 */
#include "HVXDownbeatButton.h"

#include <QMetaMethod>
#include <QMouseEvent>

HVXDownbeatButton::HVXDownbeatButton(QWidget* parent) : HVXBlendoraButton(parent) {}

bool HVXDownbeatButton::hasMouseUpAction() const {
    return isSignalConnected(QMetaMethod::fromSignal(&HVXDownbeatButton::mouseUpAction));
}

bool HVXDownbeatButton::hitButton(const QPoint& position) const {
    if (m_tracking) return true;
    return HVXBlendoraButton::hitButton(position);
}

void HVXDownbeatButton::mousePressEvent(QMouseEvent* event) {
    HVXBlendoraButton::mousePressEvent(event);
    // The base handles the press first, since isDown() tells its outcome.
    m_tracking = isDown() && event->button() == Qt::LeftButton && hasMouseUpAction();
}

void HVXDownbeatButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool released = m_tracking && event->button() == Qt::LeftButton;
    // Cleared before the base runs, so that its hit test uses the real pointer position.
    if (released) m_tracking = false;
    HVXBlendoraButton::mouseReleaseEvent(event);
    if (released) emit mouseUpAction();
}
