// Waveform renderer, application styles 9 and 10: cached renders per pixel, the first render of a
// long song (post-processing it whole), and the cost per column across zoom levels. Before timing,
// every style's pixels are checked against the recorded hashes (bench/golden/waveform_render.txt;
// HVX_REWRITE_GOLDENS=1 records them anew): the program exits non-zero when one differs.
#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QPair>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "WaveformBenchRecord.h"
#include "engine/waveform/render/WaveformRenderer.h"

namespace {

using namespace HVX;
using namespace HVX::tarvon;

constexpr double kSongSeconds = 1020.0;

// Beats lie 60/128 = 0.46875 s apart from 0 up to, but not including, the end: 1020 s give 2,176
// beats. That step is exact in binary, so adding it up again and again gathers no rounding error.
AudioFileBeats Grid(double seconds) {
    std::vector<double> beats;
    for (double t = 0.0; t < seconds; t += 60.0 / 128.0) beats.push_back(t);
    return AudioFileBeats(beats, 128.0, seconds);
}

// Built on first use and shared by every renderer in the program, so constructing a renderer does
// not include making the song.
const std::shared_ptr<WaveformData>& SharedSong() {
    static const std::shared_ptr<WaveformData> song = HVXBenchWaveformRecord(kSongSeconds);
    return song;
}

// The buffer must hold at least width * height pixels, which is not checked here. The stride is in
// bytes, 4 per pixel: a width of 2400 gives 9600. Arguments not set here keep what the constructor
// chose for the style.
uint16_t Draw(WaveformRenderer& renderer, std::vector<ARGB>& pixels, int width, int height,
              double start, double end, int style = 9) {
    WaveformRenderArgs args(style);
    args.pixels = pixels.data();
    args.width = width;
    args.height = height;
    args.stride = 4 * width;
    args.startTime = start;
    args.endTime = end;
    return renderer.Render(args);
}

void BM_Style9Cached(benchmark::State& state) {
    WaveformRenderer renderer(SharedSong());
    renderer.SetBeats(Grid(kSongSeconds));
    std::vector<ARGB> pixels(2400 * 240);
    // This untimed draw makes the renderer do its first-render work, so the loop measures only the
    // cached case.
    Draw(renderer, pixels, 2400, 240, 0.0, kSongSeconds);
    for (auto _ : state)
        benchmark::DoNotOptimize(Draw(renderer, pixels, 2400, 240, 0.0, kSongSeconds));
    // An iteration-invariant rate takes the amount of one round and multiplies it by the rounds
    // itself. One round is 576,000 pixels, so a render of 2.88 ms reads as 5 ns per pixel.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(2400.0 * 240.0, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_Style9Cached)->Unit(benchmark::kMillisecond);

void BM_Style9FirstRender(benchmark::State& state) {
    std::vector<ARGB> pixels(2400 * 240);
    for (auto _ : state) {
        // The renderer is created inside the loop, because one that had already drawn would no
        // longer show the first-render cost. Its construction and the building of the grid are
        // timed too.
        WaveformRenderer renderer(SharedSong());
        renderer.SetBeats(Grid(kSongSeconds));
        benchmark::DoNotOptimize(Draw(renderer, pixels, 2400, 240, 0.0, kSongSeconds));
    }
}
BENCHMARK(BM_Style9FirstRender)->Unit(benchmark::kMillisecond);

// 2000 columns over the given span: the time per column should not grow with the span.
void BM_Style9Zoom(benchmark::State& state) {
    // The span in seconds is spread over 2,000 columns: 10 s makes 5 ms per column, 1020 s makes
    // 510 ms.
    const double span = static_cast<double>(state.range(0));
    WaveformRenderer renderer(SharedSong());
    renderer.SetBeats(Grid(kSongSeconds));
    std::vector<ARGB> pixels(2000 * 200);
    Draw(renderer, pixels, 2000, 200, 0.0, span);
    for (auto _ : state) benchmark::DoNotOptimize(Draw(renderer, pixels, 2000, 200, 0.0, span));
    state.counters["per_column"] = benchmark::Counter(
        2000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Style9Zoom)->Arg(10)->Arg(60)->Arg(600)->Arg(1020)->Unit(benchmark::kMillisecond);

// Peak memory at widths 2000 and 20000 differs only by the output buffer (compare RSS).
void BM_Style10Width(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    WaveformRenderer renderer(SharedSong());
    // The width is widened before the multiplication. A width of 20,000 makes 4,000,000 pixels,
    // ten times the buffer of the smaller run.
    std::vector<ARGB> pixels(static_cast<size_t>(width) * 200);
    for (auto _ : state)
        benchmark::DoNotOptimize(Draw(renderer, pixels, width, 200, 0.0, kSongSeconds, 10));
}
BENCHMARK(BM_Style10Width)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A renderer of the bench song with its grid and a swaying cue-score curve.
std::unique_ptr<WaveformRenderer> ScoredRenderer() {
    auto renderer = std::make_unique<WaveformRenderer>(SharedSong());
    renderer->SetBeats(Grid(kSongSeconds));
    auto cues = std::make_shared<CuePointDetectionData>();
    // The same beat length as in Grid(), so the curve has one score for each beat.
    cues->beatLength = 60.0 / 128.0;
    // The comparison adds 1 during the first second of every 30. At t = 30 the score is |sin(1.5)|
    // + 1, about 1.997, while at t = 15 it is only |sin(0.75)|, about 0.68.
    for (double t = 0.0; t < kSongSeconds; t += cues->beatLength)
        cues->scoreCurve.push_back(std::fabs(std::sin(t * 0.05)) + (std::fmod(t, 30.0) < 1.0));
    renderer->SetCuePointDetectionData(cues);
    return renderer;
}

// One picture to check: the renderer's arguments and the name under which its hash is recorded.
// The optional adjust function runs after the other arguments are set, so it can override them.
// Being a plain function pointer, it accepts only lambdas without captures.
struct GoldenCase {
    QByteArray name;
    int style;
    int width;
    int height;
    double start;
    double end;
    void (*adjust)(WaveformRenderArgs&);
};

// Each case gets a new renderer, so its hash cannot depend on what an earlier case left cached.
// The pixels start with a fixed, non-zero colour, so a pixel that Render leaves alone hashes
// differently from one it clears to zero. The first 32 hex digits, 128 bits of the SHA-256, are
// kept.
QByteArray PixelHash(const GoldenCase& c) {
    const auto renderer = ScoredRenderer();
    std::vector<ARGB> pixels(static_cast<size_t>(c.width) * c.height, ARGB(0x11223344));
    WaveformRenderArgs args(c.style);
    args.pixels = pixels.data();
    args.width = c.width;
    args.height = c.height;
    args.stride = 4 * c.width;
    args.startTime = c.start;
    args.endTime = c.end;
    if (c.adjust) c.adjust(args);
    renderer->Render(args);
    return QCryptographicHash::hash(
               QByteArrayView(reinterpret_cast<const char*>(pixels.data()),
                              static_cast<qsizetype>(pixels.size() * sizeof(ARGB))),
               QCryptographicHash::Sha256)
        .toHex()
        .left(32);
}

// Makes 27 cases: two for each of the 11 styles and five special ones. Order and names are part of
// the recorded file, which is compared by position, so inserting, moving or renaming a case calls
// for recording the hashes anew.
QList<GoldenCase> GoldenCases() {
    QList<GoldenCase> cases;
    for (int style = 0; style <= 10; ++style) {
        const QByteArray name = "style" + QByteArray::number(style);
        cases.append({name + "_whole", style, 1200, 120, 0.0, kSongSeconds, nullptr});
        cases.append({name + "_minute", style, 1200, 200, 30.0, 90.0, nullptr});
    }
    // The same size, span and style as the cached and first-render benchmarks.
    cases.append({"style9_bench", 9, 2400, 240, 0.0, kSongSeconds, nullptr});
    // Width and height are swapped against the wide one-minute case, since time runs along the
    // height here.
    cases.append({"style9_vertical", 9, 200, 1200, 30.0, 90.0,
                  [](WaveformRenderArgs& a) { a.vertical = true; }});
    cases.append({"style9_retina", 9, 2400, 240, 100.0, 400.0,
                  [](WaveformRenderArgs& a) { a.pixelScale = 2.0; }});
    // Ten seconds over 1,600 columns are 160 columns per second, so beats 0.46875 s apart lie 75
    // columns apart.
    cases.append({"style9_gridlines_warped", 9, 1600, 160, 100.0, 110.0, [](WaveformRenderArgs& a) {
                      a.beatgridColor = 0x80ff2040;
                      a.warpToBeats = true;
                      a.verticalScale = 0.6;
                  }});
    cases.append({"style10_beats_only", 10, 800, 100, 200.0, 260.0,
                  [](WaveformRenderArgs& a) { a.displayMode = 1; }});
    return cases;
}

// Compares every case with the recorded hashes, or records them; false on any difference.
bool CheckGoldenHashes() {
    const QString path = QStringLiteral(HVX_SOURCE_DIR "/bench/golden/waveform_render.txt");
    QList<QPair<QByteArray, QByteArray>> hashes;
    // All cases are rendered before the mode is chosen, so recording and comparing use the same
    // hashes.
    for (const GoldenCase& c : GoldenCases()) hashes.append({c.name, PixelHash(c)});
    QFile file(path);
    // Only the exact value "1" records. Any other value, or none, compares.
    if (qEnvironmentVariable("HVX_REWRITE_GOLDENS") == QLatin1String("1")) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        for (const auto& [name, hash] : hashes) file.write(name + ' ' + hash + '\n');
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "waveform_render: no recorded hashes at %s\n", qPrintable(path));
        return false;
    }
    // Trimming removes the last line break, which would otherwise add an empty entry to the split
    // and upset the count below.
    const QList<QByteArray> recorded = file.readAll().trimmed().split('\n');
    // Comparing the counts first catches leftover lines at the end of the file, which the loop
    // would not reach.
    bool same = recorded.size() == hashes.size();
    for (qsizetype i = 0; i < hashes.size(); ++i) {
        const QByteArray line = hashes[i].first + ' ' + hashes[i].second;
        // The index is checked first because the recorded list may be shorter. The loop goes on
        // after a difference, so one run names all the cases that differ.
        if (i >= recorded.size() || recorded[i] != line) {
            std::fprintf(stderr, "waveform_render: %s differs from the recorded pixels\n",
                         hashes[i].first.constData());
            same = false;
        }
    }
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    // The check runs before the benchmark flags are read, so a filter does not skip it. It also
    // builds the shared song, which keeps that work out of the first benchmark's time. After
    // recording new hashes the benchmarks still run.
    if (!CheckGoldenHashes()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
