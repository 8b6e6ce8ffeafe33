#pragma once
// Waveforms and a host view for the waveform view tests.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "Harmovexia/editor/HVXNewWaveformView.h"
#include "Harmovexia/editor/HVXSongWaveformLayer.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "engine/waveform/HVXNewWaveformAnalyzer.h"
#include "tests/support/HVXAudioFixtures.h"

// Runs the event loop until done() holds or ten seconds have passed.
inline bool HVXWaitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A waveform recording its renders, which can be held until released. With a record it draws
// the real waveform; without one a plain test pattern, grey in the light style and dark blue in
// the dark one.
class HVXScriptedWaveform : public HVXNewWaveform {
public:
    struct Render {
        QSizeF size;
        double verticalScale;
        int64_t style;
    };
    static inline const QColor kLightPattern = QColor(0x80, 0x80, 0x80);
    static inline const QColor kDarkPattern = QColor(0x10, 0x20, 0x60);

    using HVXNewWaveform::HVXNewWaveform;

    void holdRenders() {
        std::lock_guard lock(m_lock);
        m_holding = true;
    }
    // Lets count held renders finish.
    void release(int count = 1) {
        std::lock_guard lock(m_lock);
        m_permits += count;
        m_changed.notify_all();
    }
    void setAnswersNoImage(bool noImage) { m_noImage = noImage; }
    std::vector<Render> renders() const {
        std::lock_guard lock(m_lock);
        return m_renders;
    }
    // Waits until count renders have started.
    bool waitForRenders(size_t count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_renders.size() >= count; });
    }

    QImage waveformImageWithSize(const QSizeF& size, const QSizeF& backingSize,
                                 double verticalScale, int64_t style) override {
        {
            std::unique_lock lock(m_lock);
            m_renders.push_back({size, verticalScale, style});
            m_changed.notify_all();
            // Bounded, so that a failed test ends instead of hanging.
            if (m_changed.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return !m_holding || m_permits > 0; }) &&
                m_holding) {
                --m_permits;
            }
        }
        if (m_noImage) return QImage();
        if (renderer()) {
            return HVXNewWaveform::waveformImageWithSize(size, backingSize, verticalScale, style);
        }
        QImage image(backingSize.toSize(), QImage::Format_RGBA8888_Premultiplied);
        image.fill(style == 2 ? kDarkPattern : kLightPattern);
        return image;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Render> m_renders;
    bool m_holding = false;
    int m_permits = 0;
    std::atomic<bool> m_noImage{false};
};

// The spectral waveform of a generated four-minute song at 128 BPM: a quiet pad alone for the
// first 30 s, drums over the pad up to 3:20, the pad alone to the end. Analysed once.
inline std::shared_ptr<HVXScriptedWaveform> HVXFourMinuteSongWaveform() {
    static const std::shared_ptr<HVX::tarvon::WaveformData> record = [] {
        constexpr double kSeconds = 240.0;
        constexpr int kRate = 44100;
        auto loop = [](HVXSignal::Kind kind) {
            HVXSignal signal;
            signal.kind = kind;
            signal.seconds = 7.5;
            signal.tempo = 128.0;
            signal.keyRoot = 9;
            signal.minor = true;
            return HVXSynthesize(signal);
        };
        const std::vector<float> drums = loop(HVXSignal::Kind::Drums);
        const std::vector<float> pad = loop(HVXSignal::Kind::Chord);
        HVXNewWaveformAnalyzer analyzer;
        std::vector<float> block(2 * 512);
        const size_t frames = static_cast<size_t>(kSeconds * kRate);
        for (size_t start = 0; start < frames; start += 512) {
            const size_t count = std::min<size_t>(512, frames - start);
            for (size_t i = 0; i < 2 * count; ++i) {
                const size_t at = (2 * start + i) % drums.size();
                const double t = static_cast<double>(start + i / 2) / kRate;
                const float drum = t >= 30.0 && t < 200.0 ? drums[at] : 0.0f;
                const float chord = (t < 30.0 ? 0.3f : 1.0f) * pad[at];
                block[i] = 0.45f * (drum + chord);
            }
            AudioBufferList list{};
            list.mNumberBuffers = 1;
            list.mBuffers[0].mNumberChannels = 2;
            list.mBuffers[0].mDataByteSize = static_cast<UInt32>(count * 8);
            list.mBuffers[0].mData = block.data();
            analyzer.analyzeFrames(static_cast<UInt32>(count), &list);
        }
        analyzer.finishAnalysis();
        return analyzer.waveform()->sharedWaveformData();
    }();
    auto beats = std::make_shared<std::vector<double>>();
    for (double t = 0.0; t < 240.0; t += 60.0 / 128.0) beats->push_back(t);
    auto waveform = std::make_shared<HVXScriptedWaveform>(record);
    waveform->setDuration(240.0);
    waveform->setTempo(128.0);
    waveform->setBeats(beats);
    return waveform;
}

// A waveform view that shows its image through a waveform layer, as the editor's lanes do.
class HVXTiledWaveformView : public HVXNewWaveformView {
public:
    HVXTiledWaveformView() {
        m_layer.setHostWidget(this);
        m_layer.setParentView(this);
    }
    HVXSongWaveformLayer& layer() { return m_layer; }
    void setWaveformImage(const QImage& image) override {
        HVXNewWaveformView::setWaveformImage(image);
        m_layer.setImage(waveformImage());
    }
    void setSongDuration(double duration) override {
        HVXNewWaveformView::setSongDuration(duration);
        m_layer.setSongDuration(duration);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        m_layer.setBounds(QRectF(QPointF(0.0, 0.0), QSizeF(size())));
        HVXNewWaveformView::resizeEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), HVXAppearance::usingDarkMode() ? HVXColors::dark2Color()
                                                                       : HVXColors::bgColor());
        m_layer.render(painter, event->rect());
    }

private:
    HVXSongWaveformLayer m_layer;
};
