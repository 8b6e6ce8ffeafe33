// Waveform render styles 0 to 6: wide images of styles 0 to 2 drawn in strips (peak heap above the
// output buffer at widths 6000 and 20000), the time per column of VellocFast and Pallis across
// zoom levels, and Dremmen's time per pixel.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/waveform/render/WaveformRenderer.h"

namespace {

// Heap bytes in use and their high-water mark. The C allocation functions are replaced (glibc
// lets a program do so) and pass on to glibc's own, so that every allocation counts: operator new,
// and the engine's aligned allocator, which calls malloc directly.
std::atomic<long long> gHeapInUse{0};
std::atomic<long long> gHeapPeak{0};

void Track(void* p, long long sign) {
    if (!p) return;
    const long long size = sign * static_cast<long long>(malloc_usable_size(p));
    const long long now = gHeapInUse.fetch_add(size) + size;
    long long peak = gHeapPeak.load();
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
}

void* Tracked(void* p) {
    Track(p, 1);
    return p;
}

}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) { return Tracked(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return Tracked(__libc_calloc(count, size)); }
void* memalign(size_t alignment, size_t size) { return Tracked(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
void* realloc(void* p, size_t size) {
    const long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, size);
    if (!q && size != 0) return q;  // p is still allocated
    gHeapInUse.fetch_sub(before);
    return Tracked(q);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    Track(p, -1);
    __libc_free(p);
}
}

namespace {

using namespace HVX;
using namespace HVX::tarvon;

constexpr double kLongest = 1020.0;
constexpr double kTempo = 126.0;

// A record of the longest song: a slowly swelling melody, and a kick on every beat.
std::shared_ptr<WaveformData> LongSong() {
    static const std::shared_ptr<WaveformData> song = [] {
        auto data = std::make_shared<WaveformData>();
        const double hop = data->hopSize / data->sampleRate;
        const auto frames = static_cast<int>(kLongest / hop);
        for (int i = 0; i < frames; ++i) {
            const double t = i * hop;
            const bool kick = std::fmod(t, 60.0 / kTempo) < 0.03;
            const float melody = 12.0f + 9.0f * static_cast<float>(std::fabs(std::sin(t * 0.2)));
            const float values[4] = {0.2f, kick ? 16.0f : 0.3f, melody, kick ? 12.0f : 0.2f};
            for (size_t a = 0; a < 4; ++a) data->featureArrays[a].frames.Add({values[a], true});
        }
        data->totalFrames = static_cast<uint64_t>(frames) * data->hopSize;
        data->valid = true;
        return data;
    }();
    return song;
}

std::unique_ptr<WaveformRenderer> RendererWithGrid() {
    auto renderer = std::make_unique<WaveformRenderer>(LongSong());
    std::vector<double> beats;
    for (double t = 0.0; t < kLongest; t += 60.0 / kTempo) beats.push_back(t);
    renderer->SetBeats(AudioFileBeats(beats, kTempo, kLongest));
    return renderer;
}

WaveformRenderArgs Request(int style, std::vector<ARGB>& pixels, int width, int height,
                           double span) {
    WaveformRenderArgs args(style);
    args.pixels = pixels.data();
    args.width = width;
    args.height = height;
    args.stride = 4 * width;
    args.startTime = 30.0;
    args.endTime = 30.0 + span;
    return args;
}

// Styles 0 to 2 over 600 s at widths 6000 (one piece) and 20000 (strips of 4096 columns). The peak
// heap above the level before each render leaves out the output buffer; with strips it should
// not exceed the 6000-wide figure.
void BM_WideStillStyles(benchmark::State& state) {
    const int style = static_cast<int>(state.range(0));
    const int width = static_cast<int>(state.range(1));
    const int height = 200;
    const auto renderer = RendererWithGrid();
    std::vector<ARGB> pixels(static_cast<size_t>(width) * height);
    const WaveformRenderArgs args = Request(style, pixels, width, height, 600.0);
    renderer->Render(args);  // post-processes and caches the whole song's features
    long long peakAbove = 0;
    for (auto _ : state) {
        const long long before = gHeapInUse.load();
        gHeapPeak.store(before);
        benchmark::DoNotOptimize(renderer->Render(args));
        peakAbove = std::max(peakAbove, gHeapPeak.load() - before);
    }
    state.counters["strips"] = static_cast<double>(StripWidths(width).size());
    state.counters["peak_heap_bytes"] = benchmark::Counter(
        static_cast<double>(peakAbove), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["output_bytes"] =
        benchmark::Counter(static_cast<double>(pixels.size() * sizeof(ARGB)),
                           benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_WideStillStyles)
    ->ArgsProduct({{0, 1, 2}, {6000, 20000}})
    ->ArgNames({"style", "width"})
    ->Unit(benchmark::kMillisecond);

// VellocFast (4) and Pallis (5, 6) at 2000 columns over spans from 10 s to 1020 s: the time per
// column should stay flat (within 20 %) as the span grows.
void BM_ColumnStylesZoom(benchmark::State& state) {
    const int style = static_cast<int>(state.range(0));
    const double span = static_cast<double>(state.range(1));
    const auto renderer = RendererWithGrid();
    std::vector<ARGB> pixels(2000 * 200);
    WaveformRenderArgs args = Request(style, pixels, 2000, 200, span);
    if (span + 30.0 > kLongest) {
        args.startTime = 0.0;
        args.endTime = span;
    }
    renderer->Render(args);
    for (auto _ : state) benchmark::DoNotOptimize(renderer->Render(args));
    state.counters["per_column"] = benchmark::Counter(
        2000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ColumnStylesZoom)
    ->ArgsProduct({{4, 5, 6}, {10, 60, 600, 1020}})
    ->ArgNames({"style", "span"})
    ->Unit(benchmark::kMillisecond);

// Dremmen, meant for stills: the time per pixel of a 1200 x 200 image of a minute (recorded only).
void BM_DremmenPerPixel(benchmark::State& state) {
    const auto renderer = RendererWithGrid();
    std::vector<ARGB> pixels(1200 * 200);
    const WaveformRenderArgs args = Request(2, pixels, 1200, 200, 60.0);
    renderer->Render(args);
    for (auto _ : state) benchmark::DoNotOptimize(renderer->Render(args));
    state.counters["per_pixel"] =
        benchmark::Counter(1200.0 * 200.0, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_DremmenPerPixel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
