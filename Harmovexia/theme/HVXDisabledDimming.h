#pragma once
/*
 * HVXDimWhileDisabled: draws widget at the opacity given (half unless told) while it is disabled
 * and fully opaque while enabled. Call it at construction and on each QEvent::EnabledChange.
 */
class QWidget;

void HVXDimWhileDisabled(QWidget& widget, double disabledOpacity = 0.5);
