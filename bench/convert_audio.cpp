// PCM conversion: nanoseconds per sample written for every pair of sample types (stereo to stereo,
// 4096 frames a call), plus the channel changes on the loader's usual float-to-16-bit path.
// Counter "allocations" is heap allocations per call (target: 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "engine/beatgrid/ConvertAudio.h"

namespace {

// Both buffers are sized from this count and every conversion call passes it, so the two must stay
// equal or a call would run past the end of a buffer.
constexpr int kFrames = 4096;
// Eight bytes is one f64 sample, the widest entry of kTypes. The target in convert is sized from
// this, not from its format, so a wider type needs a larger value here.
constexpr int kMaxBytesPerSample = 8;

struct SampleType {
    const char* name;
    int bits;
    bool isFloat;
};

constexpr SampleType kTypes[] = {{"u8", 8, false},   {"s16", 16, false}, {"s24", 24, false},
                                 {"s32", 32, false}, {"f32", 32, true},  {"f64", 64, true}};

// A source buffer of a 1 kHz sine at -6 dB in the given format.
std::vector<uint8_t> sineIn(const HVX::PcmFormat& format) {
    // Rate and channel count match the wanted format, so the conversion below changes only the
    // sample type.
    const HVX::PcmFormat doubles{format.sampleRate, format.channels, 64, true, 0};
    std::vector<double> wave(static_cast<size_t>(kFrames * format.channels));
    for (size_t i = 0; i < wave.size(); ++i) {
        // Integer division turns the sample index into a frame index, so all channels of a frame
        // carry the same value: in stereo, samples 6 and 7 both belong to frame 3.
        const auto frame = static_cast<double>(i / static_cast<size_t>(format.channels));
        wave[i] = 0.5 * std::sin(2 * M_PI * 1000.0 * frame / format.sampleRate);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(kFrames * format.BytesPerFrame()));
    HVX::ConvertAudio(wave.data(), doubles, bytes.data(), format, kFrames);
    return bytes;
}

void convert(benchmark::State& state, HVX::PcmFormat from, HVX::PcmFormat to) {
    const std::vector<uint8_t> source = sineIn(from);
    std::vector<uint8_t> target(static_cast<size_t>(kFrames) * kMaxBytesPerSample *
                                static_cast<size_t>(to.channels));
    // Read after both buffers exist, so that only allocations made inside the loop are counted.
    const long before = HVXBenchAllocations();
    for (auto _ : state) {
        if (!HVX::ConvertAudio(source.data(), from, target.data(), to, kFrames)) {
            state.SkipWithError("conversion refused");
            // Leaves before the counters are set, so a refused format pair reports an error and no
            // figures.
            return;
        }
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the written samples as read, so it can't drop the conversion's
        // stores.
        benchmark::ClobberMemory();
    }
    const long allocations = HVXBenchAllocations() - before;
    const auto samples = static_cast<double>(kFrames) * to.channels;  // samples written
    // The rate is samples per second and the inversion makes it seconds per sample, printed with
    // an SI prefix. A stereo call writes 8192 samples, so one taking 8.192 us shows as 1n.
    state.counters["ns/sample"] = benchmark::Counter(
        samples * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["allocations"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void registerAll() {
    for (const SampleType& from : kTypes) {
        // Pairs of equal types are included, so the table gives 6 x 6 = 36 benchmarks.
        for (const SampleType& to : kTypes) {
            const std::string name = std::string("ConvertAudio/") + from.name + "_to_" + to.name;
            benchmark::RegisterBenchmark(name.c_str(), convert,
                                         HVX::PcmFormat{44100, 2, from.bits, from.isFloat, 0},
                                         HVX::PcmFormat{44100, 2, to.bits, to.isFloat, 0});
        }
    }
    benchmark::RegisterBenchmark("ConvertAudio/f32_mono_to_s16_stereo", convert,
                                 HVX::PcmFormat{44100, 1, 32, true, 0},
                                 HVX::PcmFormat{44100, 2, 16, false, 0});
    benchmark::RegisterBenchmark("ConvertAudio/f32_6ch_to_s16_stereo", convert,
                                 HVX::PcmFormat{44100, 6, 32, true, 0},
                                 HVX::PcmFormat{44100, 2, 16, false, 0});
    benchmark::RegisterBenchmark("ConvertAudio/s16_stereo_to_f32_mono", convert,
                                 HVX::PcmFormat{44100, 2, 16, false, 0},
                                 HVX::PcmFormat{44100, 1, 32, true, 0});
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Registration has to come before the run, which only sees benchmarks that are already
    // registered.
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
