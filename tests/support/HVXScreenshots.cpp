/*
 * Grabs a widget and hands it to the QImage overload, which alone reads the environment and
 * writes.
 */
#include "HVXScreenshots.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

void HVXSaveScreenshot(QWidget& widget, const QString& name) {
    HVXSaveScreenshot(widget.grab().toImage(), name);
}

void HVXSaveScreenshot(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("HVX_SHOTS_DIR");
    if (folder.isEmpty()) return;
    // A failure here ends this function, not the calling test.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}
