#pragma once
/*
 * HVXDimWhileDisabled: draws widget at half opacity while it is disabled and fully opaque while
 * enabled. Call it at construction and on each QEvent::EnabledChange.
 */
class QWidget;

void HVXDimWhileDisabled(QWidget& widget);
