#pragma once
// Shared pieces of the HVX8 tests: the program's fonts registered once, the look switched per
// test, cells and widgets rendered on a transparent image for pixel probes, and a paint counter.
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "Harmovexia/theme/HVXCell.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/tests/HVXThemeTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"

class HVX8Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool registered = [] {
            HVXFonts::shared().registerFolder(QStringLiteral(HVX_FONTS_FOLDER));
            return true;
        }();
        (void)registered;
    }
    // Each test starts and ends in the light look, whatever an earlier test registered.
    void SetUp() override { HVXSetDarkMode(false); }
    void TearDown() override { HVXSetDarkMode(false); }

    static void setLook(bool dark) {
        HVXSetDarkMode(dark);
        HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
    }
};

inline HVXCellState HVX8State(bool enabled, bool highlighted,
                              HVXCellValue value = HVXCellValue::Off, int tag = 0) {
    HVXCellState state;
    state.enabled = enabled;
    state.highlighted = highlighted;
    state.value = value;
    state.tag = tag;
    return state;
}

inline QImage HVX8RenderCell(const HVXCell& cell, QSize size, const HVXCellState& state,
                             QRectF frame = {}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    cell.drawWithFrame(painter, frame.isNull() ? QRectF(QPointF(), size) : frame, state);
    return image;
}

// The widget alone on a transparent image, as it paints itself.
inline QImage HVX8RenderWidget(QWidget& widget, const QRegion& region = {}) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), region, QWidget::DrawChildren);
    return image;
}

inline ::testing::AssertionResult HVX8ColorNear(const QColor& actual, const QColor& expected,
                                                int tolerance = 2) {
    const QColor a = actual.toRgb();
    const QColor e = expected.toRgb();
    if (std::abs(a.red() - e.red()) <= tolerance && std::abs(a.green() - e.green()) <= tolerance &&
        std::abs(a.blue() - e.blue()) <= tolerance && std::abs(a.alpha() - e.alpha()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << a.name(QColor::HexArgb).toStdString()
                                         << ", expected " << e.name(QColor::HexArgb).toStdString();
}

// Counts the paint events a widget receives from its construction on.
class HVXPaintCounter : public QObject {
public:
    explicit HVXPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints() const { return m_paints; }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++m_paints;
        return false;
    }

private:
    int m_paints = 0;
};

// Whether any pixel of image inside rect differs from transparent.
inline bool HVX8HasInk(const QImage& image, const QRect& rect) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}
