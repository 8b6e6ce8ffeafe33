/*
 * Finds the available area at a point and shifts a rectangle into it without resizing; with no
 * screen the area is empty and the rectangle stays put.
 */
#include "HVXScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

QRect HVXRectInsideArea(const QRect& rect, const QRect& area) {
    if (area.isEmpty()) return rect;
    QRect moved = rect;
    // right() is one less than the real edge: in an area from 0 to 999, a width of 200 at 900
    // moves to 800. Taking the maximum last lets the left edge win for an oversized rectangle.
    moved.moveLeft(std::max(std::min(rect.left(), area.right() + 1 - rect.width()), area.left()));
    moved.moveTop(std::max(std::min(rect.top(), area.bottom() + 1 - rect.height()), area.top()));
    return moved;
}

QRect HVXAvailableAreaAt(const QPoint& anchor) {
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect HVXRectOnScreen(const QRect& rect, const QPoint& anchor) {
    return HVXRectInsideArea(rect, HVXAvailableAreaAt(anchor));
}
