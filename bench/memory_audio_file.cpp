// In-memory audio: one writer appends 10 minutes of 44.1 kHz stereo to a MemoryAudioFile in
// 4096-frame pieces, alone or while four readers poll the frame count and copy out every new
// frame. The time is the writer's (target: with readers within 20 % of alone). Counters:
// "stored_MiB" is what 16-bit stereo takes, "blocks" the 1 MiB blocks that holds, and
// "rss_growth_MiB" how much the process grew while writing (target: about one block per MiB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/beatgrid/ConvertAudio.h"
#include "engine/beatgrid/MemoryAudioFile.h"

namespace {

using HVX::tarvon::MemoryAudioFile;

constexpr int kRate = 44100;
constexpr int kTotalFrames = 10 * 60 * kRate;
constexpr int kPieceFrames = 4096;
constexpr int kReaderFrames = 4096;

double residentMiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// One second of a stereo sine in the given format, appended over and over.
std::vector<uint8_t> secondOfAudio(const HVX::PcmFormat& format) {
    std::vector<double> wave(static_cast<size_t>(kRate) * 2);
    for (size_t i = 0; i < wave.size(); ++i) {
        wave[i] = 0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i / 2) / kRate);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(kRate) *
                               static_cast<size_t>(format.BytesPerFrame()));
    HVX::ConvertAudio(wave.data(), HVX::PcmFormat{kRate, 2, 64, true, 0}, bytes.data(), format,
                      kRate);
    return bytes;
}

// Copies out every frame as it arrives; returns how many it copied.
long readAll(const MemoryAudioFile& file) {
    std::vector<HVX::tarvon::StereoSample16> buffer(kReaderFrames);
    long copied = 0;
    for (;;) {
        const bool finished = file.IsFinishedLoading();
        const int available = file.GetSampleCount();
        if (copied == available) {
            if (finished) return copied;
            std::this_thread::yield();
            continue;
        }
        const int n = std::min<long>(kReaderFrames, available - copied);
        copied += file.GetAudioData(static_cast<int>(copied), n, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
}

void write(benchmark::State& state, HVX::PcmFormat format, int readerCount) {
    const std::vector<uint8_t> second = secondOfAudio(format);
    const int frameBytes = format.BytesPerFrame();
    double growth = 0;
    for (auto _ : state) {
        const double residentBefore = residentMiB();
        auto file = std::make_unique<MemoryAudioFile>();
        std::vector<long> copied(static_cast<size_t>(readerCount));
        std::vector<std::thread> readers;
        for (int r = 0; r < readerCount; ++r) {
            readers.emplace_back([&file, &copied, r] { copied[r] = readAll(*file); });
        }
        const auto start = std::chrono::steady_clock::now();
        for (int written = 0; written < kTotalFrames;) {
            const int offset = written % kRate;
            const int n = std::min({kPieceFrames, kRate - offset, kTotalFrames - written});
            file->AddAudio(second.data() + static_cast<size_t>(offset) * frameBytes, n * frameBytes,
                           format);
            written += n;
        }
        file->IsFinishedLoading(true);
        const auto end = std::chrono::steady_clock::now();
        growth = residentMiB() - residentBefore;
        for (auto& reader : readers) reader.join();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (file->GetSampleCount() != kTotalFrames ||
            std::any_of(copied.begin(), copied.end(), [](long n) { return n != kTotalFrames; })) {
            state.SkipWithError("frames lost");
            return;
        }
    }
    const double stored = static_cast<double>(kTotalFrames) * 4 / (1024.0 * 1024.0);
    state.counters["stored_MiB"] = stored;
    state.counters["blocks"] =
        std::ceil(static_cast<double>(kTotalFrames) / MemoryAudioFile::kBlockFrames);
    state.counters["rss_growth_MiB"] = growth;
}

}  // namespace

BENCHMARK_CAPTURE(write, s16_alone, HVX::PcmFormat{kRate, 2, 16, false, 0}, 0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write, s16_with_4_readers, HVX::PcmFormat{kRate, 2, 16, false, 0}, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write, f32_alone, HVX::PcmFormat{kRate, 2, 32, true, 0}, 0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write, f32_with_4_readers, HVX::PcmFormat{kRate, 2, 32, true, 0}, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
