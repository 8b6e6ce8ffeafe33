#pragma once
/*
 * Where pop-ups and small windows go: moved inside the available area (without panels and docks)
 * of the screen that shows their anchor, so that all of them can be seen and used. A window
 * larger than the area keeps its top-left corner inside it. Main thread.
 */
#include <QPoint>
#include <QRect>

// The rectangle moved the least that lies inside area.
QRect HVXRectInsideArea(const QRect& rect, const QRect& area);
// The available area of the screen at anchor (global coordinates), else the primary screen's.
QRect HVXAvailableAreaAt(const QPoint& anchor);
// rect moved inside the available area of the screen at anchor.
QRect HVXRectOnScreen(const QRect& rect, const QPoint& anchor);
