/*
 * Tells single from double clicks by a flag that the second press sets and the next release
 * clears.
 */
#include "ClickView.h"

#include <QMouseEvent>

void ClickView::mouseDoubleClickEvent(QMouseEvent* event) {
    m_inDoubleClick = true;
    event->accept();
}

void ClickView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (m_inDoubleClick) {
        m_inDoubleClick = false;
        return;
    }
    emit action(this);
}
