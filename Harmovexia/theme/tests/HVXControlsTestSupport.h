#pragma once
// Shared pieces of the themed-controls tests: a fake key wheel, a fake application delegate and
// pixel probes.
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QWidget>

#include "Harmovexia/theme/HVXApplicationDelegate.h"
#include "Harmovexia/theme/HVXVolumeButton.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"

// Stands in for the key-wheel control: a press selects its key, setting the selection announces
// the change and sends the action (counted as searches).
class HVXFakeKeywheel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(
        QStringList selectedKeys READ selectedKeys WRITE setSelectedKeys NOTIFY selectedKeysChanged)
public:
    explicit HVXFakeKeywheel(QWidget* parent = nullptr, QString key = QStringLiteral("8A"))
        : QWidget(parent), m_key(std::move(key)) {}

    QStringList selectedKeys() const { return m_selectedKeys; }
    void setSelectedKeys(const QStringList& keys) {
        m_selectedKeys = keys;
        emit selectedKeysChanged();
        ++searches;
        update();
    }
    int searches = 0;

signals:
    void selectedKeysChanged();

protected:
    void mousePressEvent(QMouseEvent*) override { setSelectedKeys({m_key}); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::gray, 8));
        painter.setBrush(m_selectedKeys.isEmpty() ? Qt::transparent : QColor(0xF4B4E8));
        painter.drawEllipse(QRectF(rect()).adjusted(6, 6, -6, -6));
    }

private:
    QString m_key;
    QStringList m_selectedKeys;
};

class HVXFakeApplicationDelegate : public HVXApplicationDelegate {
public:
    HVXFakeApplicationDelegate() { setCurrent(this); }
    ~HVXFakeApplicationDelegate() override { setCurrent(nullptr); }
    bool isApplicationUpdateRequired() const override { return updateRequired; }
    bool isNetworkAvailable() const override { return networkAvailable; }

    bool updateRequired = false;
    bool networkAvailable = true;
};

// The most opaque pixel of image in the column range [x0, x1] of row y.
inline QColor HVXStrongestPixel(const QImage& image, int x0, int x1, int y) {
    QColor best(Qt::transparent);
    for (int x = x0; x <= x1; ++x) {
        const QColor color = image.pixelColor(x, y);
        if (color.alpha() > best.alpha()) best = color;
    }
    return best;
}

// The number of loudspeaker waves the button shows (probed along its middle row, where the red
// cross of a muted icon does not count).
inline int HVXWaveCount(HVXVolumeButton& button) {
    const QImage image = HVX8RenderWidget(button);
    const QPoint center = button.rect().center() + QPoint(1, 1);
    int waves = 0;
    for (int wave = 1; wave <= 3; ++wave) {
        const int x = center.x() + int(wave * 1.3 * 2.3);
        const QColor ink = HVXStrongestPixel(image, x - 1, x + 1, center.y());
        const bool red = ink.red() > 150 && ink.green() < 80;
        if (ink.alpha() > 100 && !red) ++waves;
    }
    return waves;
}
