/*
 * Lets tests examine painting without comparing pixels. A QPainter opened on the device fetches
 * its engine, and each image draw reaching the engine is added to the list kept by the device. The
 * region spy watches a real widget instead and unites the regions of its paint events. Neither spy
 * clears what it has gathered, so checking a single paint takes a fresh one.
 */
#pragma once
// Paint spies: a paint device that records the images drawn on it instead of drawing them, and
// an event filter that collects the regions a widget is asked to paint.
#include <QEvent>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QRectF>
#include <QRegion>
#include <QWidget>
#include <vector>

class HVXPaintSpy : public QPaintDevice {
public:
    struct Draw {
        QRectF target;
        QRectF source;
    };

    explicit HVXPaintSpy(QSize size, double devicePixelRatio = 1.0)
        : m_size(size), m_devicePixelRatio(devicePixelRatio), m_engine(*this) {}

    std::vector<Draw> draws;

    QPaintEngine* paintEngine() const override { return &m_engine; }
    // Overlapping draws are not merged: a piece drawn twice counts twice and shows up as excess
    // area.
    double sourceArea() const {
        double area = 0.0;
        for (const Draw& draw : draws) area += draw.source.width() * draw.source.height();
        return area;
    }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return m_size.width();
            case PdmHeight:
                return m_size.height();
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return static_cast<int>(m_devicePixelRatio);
            case PdmDevicePixelRatioScaled:
                // Qt takes this metric as a scaled integer, which keeps the fraction of a ratio
                // such as 1.5; the plain metric above cuts it to 1.
                return static_cast<int>(m_devicePixelRatio * devicePixelRatioFScale());
            default:
                return 96;
        }
    }

private:
    // Takes every state as it comes, so the painter hands over its own coordinates.
    class Engine : public QPaintEngine {
    public:
        explicit Engine(HVXPaintSpy& spy) : QPaintEngine(AllFeatures), m_spy(spy) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF& target, const QImage&, const QRectF& source,
                       Qt::ImageConversionFlags) override {
            m_spy.draws.push_back({target, source});
        }
        Type type() const override { return User; }

    private:
        HVXPaintSpy& m_spy;
    };

    QSize m_size;
    double m_devicePixelRatio;
    // Mutable because paintEngine() is const but must return a pointer through which the painter
    // changes the engine.
    mutable Engine m_engine;
};

class HVXPaintRegionSpy : public QObject {
public:
    explicit HVXPaintRegionSpy(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        // False passes the event on, so the widget still paints.
        return false;
    }
};
