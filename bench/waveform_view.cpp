// Waveform view: bursts of 50 quick resizes of a view showing a 10-minute song. A burst may run
// at most the render already running and the newest one, and the images alive at any moment
// may add up to at most two of the final size. The time is from the first resize to the final
// image being applied.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>

#include "Harmovexia/editor/HVXNewWaveformView.h"
#include "WaveformBenchRecord.h"
#include "engine/waveform/HVXNewWaveform.h"

namespace {

constexpr double kSongSeconds = 600.0;
constexpr int kHeight = 150;
constexpr int kFirstWidth = 2000;
constexpr int kResizes = 50;
constexpr int kWidthStep = 200;
constexpr int kFinalWidth = kFirstWidth + kResizes * kWidthStep;

// Counts the renders it runs and the bytes of its images still alive.
class CountingWaveform : public HVXNewWaveform {
public:
    using HVXNewWaveform::HVXNewWaveform;

    std::atomic<int> renders{0};
    std::atomic<long long> liveBytes{0};
    std::atomic<long long> peakBytes{0};

    QImage waveformImageWithSize(const QSizeF& size, const QSizeF& backingSize,
                                 double verticalScale, int64_t style) override {
        ++renders;
        QImage image =
            HVXNewWaveform::waveformImageWithSize(size, backingSize, verticalScale, style);
        return image.isNull() ? image : tracked(std::move(image));
    }

private:
    struct Tracked {
        QImage image;
        CountingWaveform* owner;
    };

    // The same pixels, announcing when the last copy is gone.
    QImage tracked(QImage image) {
        auto* holder = new Tracked{std::move(image), this};
        const long long bytes = holder->image.sizeInBytes();
        const long long live = liveBytes += bytes;
        long long peak = peakBytes.load();
        while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
        }
        QImage& kept = holder->image;
        return QImage(
            kept.bits(), kept.width(), kept.height(), kept.bytesPerLine(), kept.format(),
            [](void* info) {
                auto* held = static_cast<Tracked*>(info);
                held->owner->liveBytes -= held->image.sizeInBytes();
                delete held;
            },
            holder);
    }
};

bool WaitForWidth(const HVXNewWaveformView& view, int width) {
    QElapsedTimer timer;
    timer.start();
    while (view.waveformImage().width() != width) {
        if (timer.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void BM_ResizeBurst(benchmark::State& state) {
    auto waveform = std::make_shared<CountingWaveform>(HVXBenchWaveformRecord(kSongSeconds));
    waveform->setDuration(kSongSeconds);
    HVXNewWaveformView view;
    view.resize(kFirstWidth, kHeight);
    view.show();
    view.setSongDuration(kSongSeconds);
    view.setWaveform(waveform);
    double renders = 0.0;
    double peakRatio = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        view.resize(kFirstWidth, kHeight);
        if (!WaitForWidth(view, kFirstWidth)) state.SkipWithError("no image at the first width");
        waveform->renders = 0;
        waveform->peakBytes = waveform->liveBytes.load();
        state.ResumeTiming();
        for (int step = 1; step <= kResizes; ++step) {
            view.resize(kFirstWidth + step * kWidthStep, kHeight);
        }
        if (!WaitForWidth(view, kFinalWidth)) state.SkipWithError("no final image");
        renders = std::max(renders, static_cast<double>(waveform->renders.load()));
        const double finalBytes = 4.0 * kFinalWidth * kHeight;
        peakRatio = std::max(peakRatio, waveform->peakBytes.load() / finalBytes);
    }
    state.counters["max_renders_per_burst"] = renders;
    state.counters["peak_images_of_final_size"] = peakRatio;
}
BENCHMARK(BM_ResizeBurst)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // The look is read from the settings: a fresh home keeps the real ones out of it.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
