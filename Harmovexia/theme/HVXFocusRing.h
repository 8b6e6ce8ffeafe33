#pragma once
/*
 * The keyboard focus mark of the themed controls: a 2-point rounded ring in a colour that stands
 * out from the controls and the background of the look (the dark blue in the light look, white in
 * the dark one). It shows on the control that has the focus while the focus is moved by the
 * keyboard (Tab, Backtab, shortcuts), not after a click, as the desktop's own controls do.
 */
#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace HVXFocusRing {

inline constexpr double kWidth = 2.0;

bool isShown(const QWidget& control);
QColor color();
// The ring drawn inside rect, its outer edge on rect's edge.
void draw(QPainter& painter, const QRectF& rect, double radius);
// The ring drawn around the whole control when it shows.
void drawIfShown(const QWidget& control, QPainter& painter, double radius);

}  // namespace HVXFocusRing
