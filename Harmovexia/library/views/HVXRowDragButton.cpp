/*
 * Sorts the mouse events on the button between its own click and a drag of the row beneath.
 * holdPress stores a copy of the press, the first move replays that copy to the row, and the
 * release reads m_clickCount and m_handedOver to tell a click from the end of a drag.
 */
#include "HVXRowDragButton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

namespace {

constexpr int kFadeMilliseconds = 150;

}  // namespace

HVXRowDragButton::HVXRowDragButton(QWidget* parent)
    : QPushButton(parent), m_opacity(new QGraphicsOpacityEffect(this)) {
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    setFlat(true);
    // A table eats the presses on a cell whose widget takes the focus.
    setFocusPolicy(Qt::NoFocus);
}

HVXRowDragButton::~HVXRowDragButton() = default;

QWidget* HVXRowDragButton::rowView() const {
    // Climbs until the parent is an item view, which makes the widget its viewport; outside a view
    // it settles for the direct parent, null without one.
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
        if (qobject_cast<QAbstractItemView*>(widget->parentWidget())) return widget;
    return parentWidget();
}

double HVXRowDragButton::alpha() const { return m_opacity->opacity(); }

void HVXRowDragButton::setAlpha(double alpha) { m_opacity->setOpacity(alpha); }

void HVXRowDragButton::fadeIn() {
    // Without a start value the fade begins at the current opacity, 0.5 just after a press.
    auto* animation = new QPropertyAnimation(m_opacity, "opacity", this);
    animation->setDuration(kFadeMilliseconds);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void HVXRowDragButton::sendToRow(const QMouseEvent& event, QEvent::Type type) {
    QWidget* row = rowView();
    if (!row) return;
    // Mapped through the screen, so a press 5 pixels into a button that starts at x 40 of the row
    // widget arrives there as 45.
    const QPointF at = row->mapFromGlobal(event.globalPosition());
    QMouseEvent copy(type, at, at, event.globalPosition(), event.button(), event.buttons(),
                     event.modifiers());
    QApplication::sendEvent(row, &copy);
}

void HVXRowDragButton::holdPress(const QMouseEvent& event, int clickCount) {
    if (!hasAction() || event.button() != Qt::LeftButton) {
        sendToRow(event, event.type());
        return;
    }
    setAlpha(0.5);
    m_clickCount = clickCount;
    m_handedOver = false;
    // Cloned because Qt's event is gone once the handler returns.
    m_mouseDownEvent = std::unique_ptr<QMouseEvent>(event.clone());
}

void HVXRowDragButton::mousePressEvent(QMouseEvent* event) { holdPress(*event, 1); }

void HVXRowDragButton::mouseDoubleClickEvent(QMouseEvent* event) { holdPress(*event, 2); }

void HVXRowDragButton::mouseMoveEvent(QMouseEvent* event) {
    if (!hasAction()) {
        sendToRow(*event, QEvent::MouseMove);
        return;
    }
    fadeIn();
    if (m_mouseDownEvent) {
        sendToRow(*m_mouseDownEvent, QEvent::MouseButtonPress);
        m_mouseDownEvent.reset();
        m_handedOver = true;
    }
    sendToRow(*event, QEvent::MouseMove);
}

void HVXRowDragButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!hasAction() || event->button() != Qt::LeftButton) {
        sendToRow(*event, QEvent::MouseButtonRelease);
        return;
    }
    // After a double click without a drag the count is 2 and the press is still held, so neither
    // branch acts.
    if (m_clickCount == 1 && !m_handedOver) {
        if (rect().contains(event->position().toPoint())) m_action();
    } else if (!m_mouseDownEvent) {
        sendToRow(*event, QEvent::MouseButtonRelease);
    }
    setAlpha(1.0);
}

void HVXRowDragButton::paintEvent(QPaintEvent* event) {
    if (icon().isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(rect()), 2.0, 2.0);
    painter.setClipPath(corners);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    // An icon may return a smaller pixmap than asked for; drawing into rect() stretches it.
    painter.drawPixmap(rect(), icon().pixmap(size(), devicePixelRatioF(), mode));
}
