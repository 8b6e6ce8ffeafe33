#pragma once
// Screenshots of views for judging by eye: written only when HVX_SHOTS_DIR names a folder.
#include <QString>

class QImage;
class QWidget;

// Saves widget.grab() as "<HVX_SHOTS_DIR>/<name>.png"; does nothing without the variable.
void HVXSaveScreenshot(QWidget& widget, const QString& name);
// Saves an image already grabbed, the same way.
void HVXSaveScreenshot(const QImage& image, const QString& name);
