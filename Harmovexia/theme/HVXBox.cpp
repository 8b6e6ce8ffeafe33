#include "HVXBox.h"

#include <QPainter>

#include "HVXAppearance.h"
#include "HVXColors.h"
#include "HVXYUp.h"

QRectF HVXBox::lineRect(const QRectF& bounds) {
    // The visible half of the line, widened to a whole pixel row.
    return HVXYUp::rect(bounds, QRectF(bounds.x(), bounds.y(), bounds.width(), 1));
}

void HVXBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(lineRect(rect()), HVXAppearance::usingDarkMode()
                                           ? HVXColors::darkTextGrayColor()
                                           : HVXColors::lightTextColor());
}
