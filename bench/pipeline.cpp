// The whole analysis of a generated 4-minute stereo MP3 (drums, bass, chords) as the program runs
// it: the analysis operation with the local analysis driver and every analyzer, the in-process
// analysis service and the store. Reports CPU seconds per minute of audio for the whole (a run
// as the program makes it, after the first) and for each analyzer slot (a run with every slot
// timed, first in each pass; its whole is reported too), and the heap allocations per 512-frame
// block of each slot after warm-up; then N copies analysed at once (N = 1, 2, 4, every core) and
// the wall time of the batch; then every core against one, for the songs and for a reference
// work of the same kind (the machine's own ceiling), as ratios of wall and CPU time.
// Exits non-zero when the outputs differ from the recorded ones (bench/golden/pipeline.json).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "Harmovexia/analysisqueue/HVXClippedPeaksAnalyzer.h"
#include "analysis/HVXBeatAnalyzer.h"
#include "analysis/HVXEnergyAnalyzer.h"
#include "analysis/HVXVolumeAnalyzer.h"
#include "analysis/HVXWaveformAnalyzer.h"
#include "bench/BenchApplication.h"
#include "bench/CpuClock.h"
#include "engine/waveform/HVXNewWaveformAnalyzer.h"
#include "service/HVXLocalAnalysisService.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXAnalysisPipeline.h"
#include "tests/support/HVXGoldenOutputs.h"

namespace {

constexpr double kSongSeconds = 240.0;
constexpr double kSongMinutes = kSongSeconds / 60.0;
// Blocks each analyzer may allocate in while it sizes its buffers.
constexpr long long kWarmUpBlocks = 64;
constexpr std::array kSlotNames = {"new_waveform", "volume", "waveform",     "energy",
                                   "beat",         "key",    "clipped_peaks"};

QTemporaryDir& songFolder() {
    static QTemporaryDir folder;
    return folder;
}

// The song, or its copy-th copy: a file of its own, so that each copy gets its own store row.
QString songPath(int copy) {
    static const QString original = [] {
        const HVXPipelineSong song{kSongSeconds, 124.0, 9, true};
        return QString::fromStdString(HVXWriteAudioFixture(
            songFolder().filePath(QStringLiteral("song.mp3")).toStdString(),
            HVXSynthesizePipelineSong(song), 44100, 2, HVXFixtureFormat::Mp3Cbr));
    }();
    if (copy == 0) return original;
    const QString path = songFolder().filePath(QStringLiteral("song-%1.mp3").arg(copy));
    if (!QFile::exists(path)) QFile::copy(original, path);
    return path;
}

// Every slot's CPU time and allocations after warm-up, over all passes.
struct SlotCosts {
    std::mutex lock;
    std::array<double, kHVXAnalyzerSlotCount> seconds{};
    std::array<long long, kHVXAnalyzerSlotCount> allocations{};
    std::array<long long, kHVXAnalyzerSlotCount> blocks{};
};

// An analyzer of the program, timed on its thread and with its allocations counted; still
// recognised by the driver as the analyzer it wraps.
template <class Analyzer>
class MeasuredAnalyzer : public HVXAnalyzerAdapterFor<Analyzer> {
public:
    MeasuredAnalyzer(std::shared_ptr<Analyzer> analyzer, SlotCosts& costs, size_t slot)
        : HVXAnalyzerAdapterFor<Analyzer>(std::move(analyzer)), m_costs(costs), m_slot(slot) {}
    ~MeasuredAnalyzer() override {
        std::lock_guard lock(m_costs.lock);
        m_costs.seconds[m_slot] += m_seconds;
        m_costs.allocations[m_slot] += m_allocations;
        m_costs.blocks[m_slot] += std::max(0LL, m_blocks - kWarmUpBlocks);
    }
    void analyzeFrames(UInt32 frames, const AudioBufferList* list) override {
        const double start = threadCpuSeconds();
        const long allocations = HVXBenchAllocations();
        HVXAnalyzerAdapterFor<Analyzer>::analyzeFrames(frames, list);
        if (++m_blocks > kWarmUpBlocks) m_allocations += HVXBenchAllocations() - allocations;
        m_seconds += threadCpuSeconds() - start;
    }
    bool finishAnalysis() override {
        const double start = threadCpuSeconds();
        const bool finished = HVXAnalyzerAdapterFor<Analyzer>::finishAnalysis();
        m_seconds += threadCpuSeconds() - start;
        return finished;
    }

private:
    SlotCosts& m_costs;
    size_t m_slot;
    double m_seconds = 0.0;
    long long m_allocations = 0;
    long long m_blocks = 0;
};

template <class... Analyzers>
std::unique_ptr<HVXAnalyzerAdapter> measured(std::unique_ptr<HVXAnalyzerAdapter> standard,
                                             SlotCosts& costs, size_t slot) {
    std::unique_ptr<HVXAnalyzerAdapter> wrapped;
    const auto tryWrap = [&]<class Analyzer>() {
        if (wrapped) return;
        if (auto analyzer = HVXAdaptedAnalyzer<Analyzer>(standard.get())) {
            wrapped = std::make_unique<MeasuredAnalyzer<Analyzer>>(analyzer, costs, slot);
        }
    };
    (tryWrap.template operator()<Analyzers>(), ...);
    return wrapped ? std::move(wrapped) : std::move(standard);
}

class MeasuredDriver : public HVXFileAnalyzer {
public:
    explicit MeasuredDriver(SlotCosts& costs) : m_costs(costs) {}

protected:
    std::unique_ptr<HVXAnalyzerAdapter> makeAnalyzer(HVXAnalyzerSlot slot,
                                                     const HVXAnalyzerSetup& setup) override {
        auto analyzer = makeStandardAnalyzer(slot, setup);
        if (!analyzer) return nullptr;
        return measured<HVXNewWaveformAnalyzer, HVXVolumeAnalyzer, HVXWaveformAnalyzer,
                        HVXEnergyAnalyzer, HVXBeatAnalyzer, HVXNewKeyAnalyzer,
                        HVXClippedPeaksAnalyzer>(std::move(analyzer), m_costs, size_t(slot));
    }

private:
    SlotCosts& m_costs;
};

// The program's own service, timed.
struct ServiceCost {
    std::mutex lock;
    double seconds = 0.0;
};

QByteArray timedAnswer(ServiceCost& cost, const QByteArray& method, const QString& path,
                       const QByteArray& body, int* status) {
    const double start = threadCpuSeconds();
    QByteArray answer = HVXLocalAnalysisService::answer(method, path, body, status);
    std::lock_guard lock(cost.lock);
    cost.seconds += threadCpuSeconds() - start;
    return answer;
}

void failLoudly(const QString& why) {
    std::fprintf(stderr, "pipeline: %s\n", qPrintable(why));
    std::exit(1);
}

void BM_PipelineCpu(benchmark::State& state) {
    SlotCosts costs;
    ServiceCost service;
    HVXRequestRecorder recorder(
        [&](const QByteArray& method, const QString& path, const QByteArray& body, int* status) {
            return timedAnswer(service, method, path, body, status);
        });
    const QString path = songPath(0);
    if (path.isEmpty()) failLoudly(QStringLiteral("the song could not be written"));
    // CPU seconds of one analysis and its save; the timed slots' clock reads count in them too.
    const auto analyse = [&](const std::shared_ptr<HVXAnalysisOperation>& operation) {
        const double start = processCpuSeconds();
        const bool ended = HVXRunAnalysisOperations({operation}, 1);
        HVXDatabase::sharedDatabase()->save();
        const double seconds = processCpuSeconds() - start;
        if (!ended || !operation->succeeded()) failLoudly(QStringLiteral("the analysis failed"));
        return seconds;
    };
    double seconds = 0.0;
    double timedSeconds = 0.0;
    bool checked = false;
    for (auto _ : state) {
        // The timed run first: the process's first analysis, with its one-time set-up, is one.
        const auto operation = HVXAnalysisOperationFor(path);
        operation->setAnalyzerFactory([&] { return std::make_shared<MeasuredDriver>(costs); });
        timedSeconds += analyse(operation);
        const std::vector<QByteArray> requests = recorder.takeRequests();
        if (!checked && requests.size() == 1) {
            const QString difference =
                HVXCheckGolden(HVX_SOURCE_DIR "/bench/golden/pipeline.json",
                               HVXAnalysisOutputs(*operation->analyzer(), requests[0]));
            if (!difference.isEmpty()) failLoudly(difference);
            checked = true;
        }
        seconds += analyse(HVXAnalysisOperationFor(path));
        recorder.takeRequests();
    }
    if (!checked) failLoudly(QStringLiteral("no request to check"));
    const double minutes = kSongMinutes * double(state.iterations());
    state.counters["cpu_s_per_min"] = seconds / minutes;
    state.counters["cpu_s_per_min_timed_run"] = timedSeconds / minutes;
    double analyzers = 0.0;
    for (size_t slot = 0; slot < kHVXAnalyzerSlotCount; ++slot) {
        analyzers += costs.seconds[slot];
        state.counters[std::string("cpu_s_per_min_") + kSlotNames[slot]] =
            costs.seconds[slot] / minutes;
        if (costs.blocks[slot] > 0) {
            state.counters[std::string("allocs_per_block_") + kSlotNames[slot]] =
                double(costs.allocations[slot]) / double(costs.blocks[slot]);
        }
    }
    state.counters["cpu_s_per_min_service"] = service.seconds / minutes;
    // Decoding, the block loop, the beat-grid correction, the request and the store; a little
    // low, as the slots' own times hold part of their clock reads.
    state.counters["cpu_s_per_min_rest"] = (seconds - analyzers - service.seconds) / minutes;
}
BENCHMARK(BM_PipelineCpu)->Unit(benchmark::kMillisecond)->Iterations(2);

// Wall and CPU seconds of one batch: every copy analysed at once, then the store saved.
struct BatchCost {
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
};

std::vector<QString> songPaths(int copies) {
    std::vector<QString> paths;
    for (int copy = 0; copy < copies; ++copy) paths.push_back(songPath(copy));
    return paths;
}

BatchCost analyseAtOnce(const std::vector<QString>& paths) {
    std::vector<std::shared_ptr<HVXAnalysisOperation>> operations;
    for (const QString& path : paths) operations.push_back(HVXAnalysisOperationFor(path));
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    const bool ended = HVXRunAnalysisOperations(operations, int(paths.size()));
    HVXDatabase::sharedDatabase()->save();
    BatchCost cost;
    cost.cpuSeconds = processCpuSeconds() - cpuStart;
    cost.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    for (const auto& operation : operations) {
        if (!ended || !operation->succeeded()) failLoudly(QStringLiteral("an analysis failed"));
    }
    return cost;
}

double machineLoad() {
    double load[1] = {0.0};
    getloadavg(load, 1);
    return load[0];
}

void BM_PipelineParallel(benchmark::State& state) {
    const int copies = int(state.range(0));
    HVXRequestRecorder recorder(&HVXLocalAnalysisService::answer);
    const std::vector<QString> paths = songPaths(copies);
    const double load = machineLoad();
    double cpu = 0.0;
    for (auto _ : state) {
        cpu += analyseAtOnce(paths).cpuSeconds;
        recorder.takeRequests();
    }
    state.counters["songs"] = copies;
    state.counters["cpu_s_per_min"] = cpu / (kSongMinutes * copies * double(state.iterations()));
    // The machine's load before the batch: wall times mean little when it exceeds the cores.
    state.counters["load_before"] = load;
}
BENCHMARK(BM_PipelineParallel)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(int(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The machine's own ceiling for work of the analysis's kind: each thread turns a private set of
// complex values and takes their powers, three times the size of a core's own cache, so that the
// work is floating-point bound, vectorised and leans on the shared cache; every thread does the
// same work whatever their number.
BatchCost referenceWorkAtOnce(int threads) {
    constexpr size_t kValues = 256 * 1024;  // 1 MB each of real parts, imaginary parts and powers
    constexpr int kPasses = 3000;
    const auto work = [](double* cpu) {
        const double start = threadCpuSeconds();
        std::vector<float> re(kValues, 0.5f);
        std::vector<float> im(kValues, 0.25f);
        std::vector<float> power(kValues, 0.0f);
        for (int pass = 0; pass < kPasses; ++pass) {
            const float c = 0.999f + 1e-7f * float(pass & 7);
            const float s = 0.001f;
            for (size_t i = 0; i < kValues; ++i) {
                const float r = re[i] * c - im[i] * s;
                const float q = re[i] * s + im[i] * c;
                re[i] = r;
                im[i] = q;
                power[i] = r * r + q * q;
            }
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(power.data());
        *cpu = threadCpuSeconds() - start;
    };
    std::vector<double> cpu(size_t(threads), 0.0);
    const auto wallStart = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (double& seconds : cpu) workers.emplace_back(work, &seconds);
    for (std::thread& worker : workers) worker.join();
    BatchCost cost;
    cost.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    for (double seconds : cpu) cost.cpuSeconds += seconds;
    return cost;
}

// One song against one on every core, and the reference work alike, back to back in each round
// so that the machine's load weighs on both: the ratios of wall time (a batch against one) and of
// CPU time per song (or per thread).
void BM_PipelineScaling(benchmark::State& state) {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    HVXRequestRecorder recorder(&HVXLocalAnalysisService::answer);
    const std::vector<QString> one = songPaths(1);
    const std::vector<QString> all = songPaths(cores);
    const double load = machineLoad();
    BatchCost songOne, songAll, referenceOne, referenceAll;
    const auto add = [](BatchCost& sum, const BatchCost& cost) {
        sum.wallSeconds += cost.wallSeconds;
        sum.cpuSeconds += cost.cpuSeconds;
    };
    for (auto _ : state) {
        add(songOne, analyseAtOnce(one));
        add(songAll, analyseAtOnce(all));
        recorder.takeRequests();
        add(referenceOne, referenceWorkAtOnce(1));
        add(referenceAll, referenceWorkAtOnce(cores));
    }
    state.counters["songs"] = cores;
    state.counters["songs_wall_ratio"] = songAll.wallSeconds / songOne.wallSeconds;
    state.counters["songs_cpu_ratio"] = songAll.cpuSeconds / cores / songOne.cpuSeconds;
    state.counters["machine_wall_ratio"] = referenceAll.wallSeconds / referenceOne.wallSeconds;
    state.counters["machine_cpu_ratio"] = referenceAll.cpuSeconds / cores / referenceOne.cpuSeconds;
    state.counters["load_before"] = load;
}
BENCHMARK(BM_PipelineScaling)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
