// The local analysis driver over a 4-minute stereo WAV on one core: the real-time factor with
// no-op analyzers (decoding and the block loop) and the C++ allocations per block, the real-time
// factor with every analyzer and each analyzer's share of the pass, clip counting in samples per
// second with its allocations, and the latency from cancel() to the pass returning.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Harmovexia/analysisqueue/HVXClippedPeaksAnalyzer.h"
#include "Harmovexia/analysisqueue/HVXFileAnalyzer.h"
#include "TotalAllocationCounter.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

constexpr double kSongSeconds = 240.0;
// Indexed by slot number, so the order must follow HVXAnalyzerSlot. BM_DriverEveryAnalyzer pairs
// name i with the time that TimedDriver stored under slot i, and a wrong order would put the right
// figures under the wrong names.
constexpr std::array kSlotNames = {"new_waveform", "volume", "waveform",     "energy",
                                   "beat",         "key",    "clipped_peaks"};

// Mixes drums with a quieter chord and writes the song once, on the first call. Callers fetch the
// path before their timed loop, so the synthesis isn't measured. The static folder keeps the file
// until the program exits.
const std::string& songPath() {
    static QTemporaryDir folder;
    static const std::string path = [] {
        HVXSignal drums;
        drums.kind = HVXSignal::Kind::Drums;
        drums.seconds = kSongSeconds;
        HVXSignal chords = drums;
        chords.kind = HVXSignal::Kind::Chord;
        chords.amplitude = 0.25;
        std::vector<float> mix = HVXSynthesize(drums);
        const std::vector<float> chord = HVXSynthesize(chords);
        // Stops at the shorter signal, so a difference in length can't read past the chord.
        for (size_t i = 0; i < mix.size() && i < chord.size(); ++i) mix[i] += chord[i];
        return HVXWriteAudioFixture(folder.filePath("song.wav").toStdString(), mix, 44100, 2,
                                    HVXFixtureFormat::Wav16);
    }();
    return path;
}

// Does no analysis, so a pass with it costs only the decoding and the block loop. The arguments go
// through DoNotOptimize so that the compiler has to produce them.
class NoOpAnalyzer : public HVXAnalyzerAdapter {
public:
    void analyzeFrames(UInt32 frames, const AudioBufferList* list) override {
        benchmark::DoNotOptimize(frames);
        benchmark::DoNotOptimize(list);
        ++m_blocks;
    }
    bool finishAnalysis() override { return true; }
    long long blocks() const { return m_blocks; }

private:
    long long m_blocks = 0;
};

// Times every call into the analyzer it wraps, adding to its slot's total.
class TimedAnalyzer : public HVXAnalyzerAdapter {
public:
    // Takes over the wrapped analyzer but only refers to the total, which belongs to the driver.
    TimedAnalyzer(std::unique_ptr<HVXAnalyzerAdapter> analyzer, double& seconds)
        : m_analyzer(std::move(analyzer)), m_seconds(seconds) {}
    void analyzeFrames(UInt32 frames, const AudioBufferList* list) override {
        const auto start = std::chrono::steady_clock::now();
        m_analyzer->analyzeFrames(frames, list);
        m_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    bool finishAnalysis() override {
        const auto start = std::chrono::steady_clock::now();
        // The result is kept in a variable so that the clock is read after the work and before
        // returning. Work that an analyzer leaves to the end thus counts toward its share.
        const bool finished = m_analyzer->finishAnalysis();
        m_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return finished;
    }

private:
    std::unique_ptr<HVXAnalyzerAdapter> m_analyzer;
    // Points into TimedDriver::seconds, so it must not be written once that driver is gone. Writes
    // happen only during the two analysis calls.
    double& m_seconds;
};

// Answers every request for an analyzer with a counting no-op, whatever the slot. The public
// fields are filled during analyzeFile and are read after it returns.
class NoOpDriver : public HVXFileAnalyzer {
public:
    NoOpDriver() { setAnalyzesClippedPeaks(true); }
    // Shared by all analyzers this driver makes, so with more than one of them a block would be
    // counted once for each.
    long long blocks = 0;
    // Stays -1 until a block arrives, and is then set once.
    long long allocationsAtFirstBlock = -1;

protected:
    std::unique_ptr<HVXAnalyzerAdapter> makeAnalyzer(HVXAnalyzerSlot,
                                                     const HVXAnalyzerSetup&) override {
        class Counting : public NoOpAnalyzer {
        public:
            explicit Counting(NoOpDriver& driver) : m_driver(driver) {}
            void analyzeFrames(UInt32 frames, const AudioBufferList* list) override {
                // The old value is compared, so only the first block takes the reading.
                // Allocations for opening the file and setting up the decoder come before it and
                // are left out.
                if (m_driver.blocks++ == 0) {
                    m_driver.allocationsAtFirstBlock = HVXBenchTotalAllocations();
                }
                NoOpAnalyzer::analyzeFrames(frames, list);
            }

        private:
            NoOpDriver& m_driver;
        };
        return std::make_unique<Counting>(*this);
    }
};

class TimedDriver : public HVXFileAnalyzer {
public:
    // Starts at zero for each driver, with one total per slot number. An analyzer adds only to its
    // own element.
    std::array<double, kHVXAnalyzerSlotCount> seconds{};

protected:
    std::unique_ptr<HVXAnalyzerAdapter> makeAnalyzer(HVXAnalyzerSlot slot,
                                                     const HVXAnalyzerSetup& setup) override {
        auto analyzer = makeStandardAnalyzer(slot, setup);
        // A slot without a standard analyzer stays empty; wrapping the null pointer would crash on
        // the first block.
        if (!analyzer) return nullptr;
        return std::make_unique<TimedAnalyzer>(std::move(analyzer), seconds[size_t(slot)]);
    }
};

void BM_DriverNoOpAnalyzers(benchmark::State& state) {
    const QString path = QString::fromStdString(songPath());
    long long blocks = 0;
    long long allocationsAfterFirstBlock = 0;
    for (auto _ : state) {
        // A new driver each time, so that the block count and the first-block reading start
        // afresh.
        NoOpDriver driver;
        benchmark::DoNotOptimize(driver.analyzeFile(path));
        // Read before the driver is destroyed, so its cleanup doesn't enter the difference.
        const long long end = HVXBenchTotalAllocations();
        blocks += driver.blocks;
        allocationsAfterFirstBlock += end - driver.allocationsAtFirstBlock;
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kSongSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    // Includes the closing steps after the last block; per block it must stay far below 1.
    state.counters["allocs_per_block"] = double(allocationsAfterFirstBlock) / double(blocks);
}
BENCHMARK(BM_DriverNoOpAnalyzers)->Unit(benchmark::kMillisecond);

// Runs the pass with all seven analyses on. The overall factor includes decoding, while the
// per-slot factors use only the time inside each analyzer and so show which one dominates.
void BM_DriverEveryAnalyzer(benchmark::State& state) {
    const QString path = QString::fromStdString(songPath());
    std::array<double, kHVXAnalyzerSlotCount> seconds{};
    for (auto _ : state) {
        TimedDriver driver;
        driver.setAnalyzesKey(true);
        driver.setAnalyzesTempo(true);
        driver.setAnalyzesVolume(true);
        driver.setAnalyzesEnergy(true);
        driver.setAnalyzesWaveform(true);
        driver.setAnalyzesNewWaveform(true);
        driver.setAnalyzesClippedPeaks(true);
        driver.setWholeFileKeyAnalysis(true);
        driver.setSegments({HVXAnalysisSegment::segment()});
        if (!driver.analyzeFile(path)) state.SkipWithError("the pass failed");
        // The driver and its totals end with the iteration, so they are added up here first.
        for (size_t i = 0; i < seconds.size(); ++i) seconds[i] += driver.seconds[i];
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kSongSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    // A slot that recorded no time reports 0 instead of dividing by zero. With two iterations, 480
    // s of audio and 1.2 s spent in a slot give 400.
    for (size_t i = 0; i < seconds.size(); ++i) {
        // Each analyzer's own real-time factor, from the time spent inside it.
        state.counters[std::string("x_realtime_") + kSlotNames[i]] =
            seconds[i] > 0.0 ? kSongSeconds * double(state.iterations()) / seconds[i] : 0.0;
    }
}
BENCHMARK(BM_DriverEveryAnalyzer)->Unit(benchmark::kMillisecond)->Iterations(2);

// Calls the analyzer directly, with no driver or decoder, so the figures are for clip counting
// alone.
void BM_ClipCounting(benchmark::State& state) {
    HVXSignal clipping;
    clipping.kind = HVXSignal::Kind::Clipping;
    clipping.seconds = 10.0;
    std::vector<float> pcm = HVXSynthesize(clipping);
    HVXClippedPeaksAnalyzer analyzer;
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    // Counts floats, not frames: 512 stereo frames are 1024 samples, or 4096 bytes.
    const size_t blockSamples = 512 * 2;
    // The first block grows the working channel; every later one must allocate nothing.
    list.mBuffers[0] = {2, UInt32(blockSamples * sizeof(float)), pcm.data()};
    analyzer.analyzeFrames(512, &list);
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = HVXBenchTotalAllocations();
        // Takes full blocks only, because the buffer's byte size is fixed above. For 882,000
        // samples that is 861 blocks, and the last 336 samples are skipped.
        for (size_t start = 0; start + blockSamples <= pcm.size(); start += blockSamples) {
            list.mBuffers[0].mData = pcm.data() + start;
            analyzer.analyzeFrames(512, &list);
        }
        allocations += HVXBenchTotalAllocations() - before;
    }
    benchmark::DoNotOptimize(analyzer.numberOfClippedPeaks());
    // The integer division and multiplication round down to full blocks, matching what the loop
    // feeds.
    state.counters["samples_per_s"] = benchmark::Counter(
        double(pcm.size() / blockSamples * blockSamples) * double(state.iterations()),
        benchmark::Counter::kIsRate);
    // This is the total over all iterations, not an average, so even a single allocation shows.
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_ClipCounting);

// Runs the pass on a second thread and times from the cancel() call here until that thread has
// ended.
void BM_CancelLatency(benchmark::State& state) {
    const QString path = QString::fromStdString(songPath());
    double latency = 0.0;
    for (auto _ : state) {
        NoOpDriver driver;
        std::atomic<bool> started{false};
        std::thread pass([&] {
            // Set before the pass begins, so the flag shows only that the thread is running, not
            // that a block has been read.
            started.store(true);
            driver.analyzeFile(path);
        });
        while (!started.load()) std::this_thread::yield();
        // Gives the pass time to get under way, so that cancel() meets it at work and not at its
        // start.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto cancelled = std::chrono::steady_clock::now();
        driver.cancel();
        // Ends the measurement once analyzeFile has returned. It also has to come before the scope
        // closes, because the thread uses driver and started by reference.
        pass.join();
        latency +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count();
    }
    // Average in milliseconds. The benchmark's own time column also covers thread creation and, in
    // wall time, the 20 ms sleep, so this counter is the one to read.
    state.counters["latency_ms"] = 1000.0 * latency / double(state.iterations());
}
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
