// The whole analysis of realistic files as the program runs it, on one core: pop songs of
// bench/data/pop909 rendered with bass and drums (up to four minutes each), written as MP3,
// M4A (AAC), FLAC, WAV and AIFF, one FLAC at 48000 Hz so that reading resamples, the compressed
// ones tagged with title, artist, album and a cover. Each file is analysed by the analysis
// operation with the local analysis driver, the in-process analysis service and the store, as a
// queue of width 1 runs it, up to its bitrate read in the background and the store saved.
// Reports process CPU seconds per minute of audio for the whole and by stage: opening and
// decoding in the driver, each analyzer, the rest of the analysis thread's work before the
// service request (the beat-grid correction, cue detection, the key's bar ranges), the service,
// the main thread (storing the results, the tag read, the store's save) and the rest (the length
// probe, the bitrate read, the queue); also the page faults per minute of audio, each of which
// costs the kernel tens of microseconds on a virtual machine. The rendered files are kept in
// HVX_ANALYSIS_FILES_FOLDER between runs.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Harmovexia/analysisqueue/HVXClippedPeaksAnalyzer.h"
#include "analysis/HVXBeatAnalyzer.h"
#include "analysis/HVXEnergyAnalyzer.h"
#include "analysis/HVXVolumeAnalyzer.h"
#include "analysis/HVXWaveformAnalyzer.h"
#include "bench/BenchApplication.h"
#include "bench/CpuClock.h"
#include "engine/waveform/HVXNewWaveformAnalyzer.h"
#include "platform/foundation/HVXMemoryReuse.h"
#include "service/HVXLocalAnalysisService.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXAnalysisPipeline.h"
#include "tests/support/HVXPopSongs.h"

namespace {

constexpr double kMostSeconds = 240.0;
// A pass takes seconds; under callgrind it may take most of an hour.
constexpr int kMostPassMilliseconds = 3600 * 1000;
constexpr std::array kSlotNames = {"new_waveform", "volume", "waveform",     "energy",
                                   "beat",         "key",    "clipped_peaks"};

struct FileKind {
    int song;
    const char* extension;
    HVXFixtureFormat format;
    int sampleRate;
    bool tagged;
};

// One song a file; the 48000 Hz FLAC plays its rendering a little faster.
constexpr std::array kFiles = {
    FileKind{1, "mp3", HVXFixtureFormat::Mp3Vbr, 44100, true},
    FileKind{161, "mp3", HVXFixtureFormat::Mp3Cbr, 44100, true},
    FileKind{321, "m4a", HVXFixtureFormat::M4aAac, 44100, true},
    FileKind{481, "flac", HVXFixtureFormat::Flac16, 44100, true},
    FileKind{641, "wav", HVXFixtureFormat::Wav16, 44100, false},
    FileKind{97, "aiff", HVXFixtureFormat::Aiff16, 44100, false},
    FileKind{257, "flac", HVXFixtureFormat::Flac24, 48000, true},
};

void failLoudly(const QString& why) {
    std::fprintf(stderr, "analysis_files: %s\n", qPrintable(why));
    std::exit(1);
}

QImage cover() {
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 600, 600);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::darkYellow);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Sans"), 48));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Pop"));
    return image;
}

QString writeFile(const QDir& folder, const FileKind& kind) {
    const QString path = folder.filePath(QStringLiteral("%1-%2.%3")
                                             .arg(kind.song, 3, 10, QLatin1Char('0'))
                                             .arg(kind.sampleRate)
                                             .arg(QLatin1String(kind.extension)));
    if (QFileInfo::exists(path)) return path;
    const std::optional<HVXPopSong> song = HVXReadPopSong(HVX_POP909_FOLDER, kind.song);
    if (!song) failLoudly(QStringLiteral("pop song %1 cannot be read").arg(kind.song));
    HVXPopRendering rendering;
    rendering.bassAndDrums = true;
    rendering.maximumSeconds = kMostSeconds;
    const std::vector<float> samples = HVXRenderPopSong(*song, rendering);
    if (samples.empty())
        failLoudly(QStringLiteral("pop song %1 cannot be rendered").arg(kind.song));
    const QString partial = path + QStringLiteral(".part.") + QLatin1String(kind.extension);
    if (HVXWriteAudioFixture(partial.toStdString(), samples, kind.sampleRate, 2, kind.format)
            .empty()) {
        failLoudly(QStringLiteral("%1 cannot be written").arg(path));
    }
    if (kind.tagged) {
        const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(partial);
        if (!tag) failLoudly(QStringLiteral("%1 cannot be tagged").arg(path));
        tag->setTitle(QStringLiteral("Pop song %1").arg(kind.song));
        tag->setArtist(QStringLiteral("The Arrangers"));
        tag->setAlbum(QStringLiteral("Piano Pop"));
        tag->setGenre(QStringLiteral("Pop"));
        tag->setAllImages({HVXTagImage{cover(), 3}});
        if (!tag->save(nullptr)) failLoudly(QStringLiteral("%1 cannot be tagged").arg(path));
    }
    if (!QFile::rename(partial, path)) failLoudly(QStringLiteral("%1 cannot be kept").arg(path));
    return path;
}

struct Song {
    QString path;
    double minutes = 0.0;
};

const std::vector<Song>& songs() {
    static const std::vector<Song> made = [] {
        QDir folder(QStringLiteral(HVX_ANALYSIS_FILES_FOLDER));
        if (!folder.mkpath(QStringLiteral("."))) failLoudly(QStringLiteral("no folder"));
        std::vector<Song> list;
        for (const FileKind& kind : kFiles) {
            Song song;
            song.path = writeFile(folder, kind);
            song.minutes = HVXAnalysisOperation::audioFileDuration(song.path) / 60.0;
            list.push_back(song);
        }
        return list;
    }();
    return made;
}

// Each stage's CPU seconds, summed over every pass. The driver's stages are timed in processor
// ticks (a thread CPU clock read costs microseconds on some machines, more than an analyzer's
// block): an analysis's ticks in each stage, as shares of the ticks from the driver's making to
// the service request, share out the thread's CPU time over the same span.
struct StageCosts {
    std::mutex lock;
    std::array<double, kHVXAnalyzerSlotCount> analyzers{};
    double decoding = 0.0;
    double driverRest = 0.0;  // the length probe aside, what the analysis thread did before asking
    double service = 0.0;
};

// The ticks of the analysis under way on this thread.
struct AnalysisTicks {
    double startCpu = 0.0;
    uint64_t start = 0;
    std::array<uint64_t, kHVXAnalyzerSlotCount> analyzers{};
    uint64_t decoding = 0;
};
thread_local AnalysisTicks t_ticks;

template <class Function>
auto ticked(uint64_t& stage, Function&& function) {
    const uint64_t start = __rdtsc();
    auto result = function();
    stage += __rdtsc() - start;
    return result;
}

void startAnalysisTicks() {
    t_ticks = AnalysisTicks{};
    t_ticks.startCpu = threadCpuSeconds();
    t_ticks.start = __rdtsc();
}

// Shares the thread's CPU time since startAnalysisTicks among the stages.
void addAnalysisTicks(StageCosts& costs) {
    const double seconds = threadCpuSeconds() - t_ticks.startCpu;
    const uint64_t span = __rdtsc() - t_ticks.start;
    if (span == 0) return;
    const double perTick = seconds / double(span);
    std::lock_guard guard(costs.lock);
    uint64_t staged = t_ticks.decoding;
    costs.decoding += double(t_ticks.decoding) * perTick;
    for (size_t slot = 0; slot < kHVXAnalyzerSlotCount; ++slot) {
        costs.analyzers[slot] += double(t_ticks.analyzers[slot]) * perTick;
        staged += t_ticks.analyzers[slot];
    }
    costs.driverRest += double(span - std::min(span, staged)) * perTick;
    t_ticks = AnalysisTicks{};
}

// The program's analyzers, each timed; wrapped so that the driver still recognises them.
template <class Analyzer>
class TimedAdapter : public HVXAnalyzerAdapterFor<Analyzer> {
public:
    TimedAdapter(std::shared_ptr<Analyzer> analyzer, size_t slot)
        : HVXAnalyzerAdapterFor<Analyzer>(std::move(analyzer)), m_slot(slot) {}
    void analyzeFrames(UInt32 frames, const AudioBufferList* list) override {
        const uint64_t start = __rdtsc();
        HVXAnalyzerAdapterFor<Analyzer>::analyzeFrames(frames, list);
        t_ticks.analyzers[m_slot] += __rdtsc() - start;
    }
    bool finishAnalysis() override {
        return ticked(t_ticks.analyzers[m_slot],
                      [&] { return HVXAnalyzerAdapterFor<Analyzer>::finishAnalysis(); });
    }

private:
    size_t m_slot;
};

template <class... Analyzers>
std::unique_ptr<HVXAnalyzerAdapter> timedAdapter(std::unique_ptr<HVXAnalyzerAdapter> standard,
                                                 size_t slot) {
    std::unique_ptr<HVXAnalyzerAdapter> wrapped;
    const auto tryWrap = [&]<class Analyzer>() {
        if (wrapped) return;
        if (auto analyzer = HVXAdaptedAnalyzer<Analyzer>(standard.get())) {
            wrapped = std::make_unique<TimedAdapter<Analyzer>>(analyzer, slot);
        }
    };
    (tryWrap.template operator()<Analyzers>(), ...);
    return wrapped;
}

// Made on the analysis thread when the analysis starts.
class TimedDriver : public HVXFileAnalyzer {
public:
    TimedDriver() {
        startAnalysisTicks();
        HVXAudioFileFunctions functions;
        functions.open = [](HVXAudioFile** file, const char* path) {
            return ticked(t_ticks.decoding, [&] { return HVXAudioFileOpen(file, path); });
        };
        functions.read = [](HVXAudioFile* file, UInt32* frames, AudioBufferList* list) {
            return ticked(t_ticks.decoding, [&] { return HVXAudioFileRead(file, frames, list); });
        };
        functions.dispose = [](HVXAudioFile* file) {
            return ticked(t_ticks.decoding, [&] { return HVXAudioFileDispose(file); });
        };
        setAudioFileFunctions(functions);
    }

protected:
    std::unique_ptr<HVXAnalyzerAdapter> makeAnalyzer(HVXAnalyzerSlot slot,
                                                     const HVXAnalyzerSetup& setup) override {
        auto analyzer = makeStandardAnalyzer(slot, setup);
        if (!analyzer) return nullptr;
        return timedAdapter<HVXNewWaveformAnalyzer, HVXVolumeAnalyzer, HVXWaveformAnalyzer,
                            HVXEnergyAnalyzer, HVXBeatAnalyzer, HVXNewKeyAnalyzer,
                            HVXClippedPeaksAnalyzer>(std::move(analyzer), size_t(slot));
    }
};

// Serves main-thread hops until every song has its bitrate (read in the background after the
// results are stored), or a minute passed.
void awaitBitrates(const std::vector<std::shared_ptr<HVXAnalysisOperation>>& operations) {
    QElapsedTimer elapsed;
    elapsed.start();
    const auto pending = [&] {
        for (const auto& operation : operations) {
            const auto song = operation->file() ? operation->file()->song() : nullptr;
            if (song && song->bitrate() == 0) return true;
        }
        return false;
    };
    while (pending() && elapsed.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

struct PassCost {
    double process = 0.0;
    double mainThread = 0.0;
    long pageFaults = 0;
};

long processPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// One pass over every file, as a queue of width 1 runs it, every stage timed.
PassCost analyseFiles(const std::vector<Song>& files, StageCosts& stages) {
    std::vector<std::shared_ptr<HVXAnalysisOperation>> operations;
    for (const Song& song : files) {
        const auto operation = HVXAnalysisOperationFor(song.path);
        operation->setAnalyzerFactory([] { return std::make_shared<TimedDriver>(); });
        operations.push_back(operation);
    }
    HVXAnalysisServiceTransport::setInProcessService(
        [&stages](const QByteArray& method, const QString& path, const QByteArray& body,
                  int* status) {
            addAnalysisTicks(stages);
            const double start = threadCpuSeconds();
            QByteArray answer = HVXLocalAnalysisService::answer(method, path, body, status);
            std::lock_guard guard(stages.lock);
            stages.service += threadCpuSeconds() - start;
            return answer;
        });
    const double start = processCpuSeconds();
    const double mainStart = threadCpuSeconds();
    const long faultsBefore = processPageFaults();
    const bool ended = HVXRunAnalysisOperations(operations, 1, kMostPassMilliseconds);
    awaitBitrates(operations);
    HVXDatabase::sharedDatabase()->save();
    PassCost cost{processCpuSeconds() - start, threadCpuSeconds() - mainStart,
                  processPageFaults() - faultsBefore};
    for (const auto& operation : operations) {
        if (!ended || !operation->succeeded()) failLoudly(QStringLiteral("an analysis failed"));
    }
    return cost;
}

// The first pass sets up what a process sets up once (the service's model, FFT plans) and is
// left out.
void BM_AnalysisOfFiles(benchmark::State& state) {
    const std::vector<Song>& files = songs();
    double minutes = 0.0;
    for (const Song& song : files) minutes += song.minutes;
    StageCosts warmUp;
    analyseFiles(files, warmUp);
    StageCosts costs;
    PassCost passes;
    for (auto _ : state) {
        const PassCost pass = analyseFiles(files, costs);
        passes.process += pass.process;
        passes.mainThread += pass.mainThread;
        passes.pageFaults += pass.pageFaults;
    }
    const double measured = minutes * double(state.iterations());
    double staged = costs.decoding + costs.driverRest + costs.service + passes.mainThread;
    for (size_t slot = 0; slot < kHVXAnalyzerSlotCount; ++slot) {
        staged += costs.analyzers[slot];
        state.counters[std::string("cpu_s_per_min_") + kSlotNames[slot]] =
            costs.analyzers[slot] / measured;
    }
    state.counters["minutes"] = minutes;
    state.counters["cpu_s_per_min"] = passes.process / measured;
    state.counters["cpu_s_per_min_decoding"] = costs.decoding / measured;
    state.counters["cpu_s_per_min_driver_rest"] = costs.driverRest / measured;
    state.counters["cpu_s_per_min_service"] = costs.service / measured;
    state.counters["cpu_s_per_min_main_thread"] = passes.mainThread / measured;
    state.counters["cpu_s_per_min_rest"] = (passes.process - staged) / measured;
    state.counters["page_faults_per_min"] = double(passes.pageFaults) / measured;
    double load[1] = {0.0};
    getloadavg(load, 1);
    state.counters["load_after"] = load[0];
}
BENCHMARK(BM_AnalysisOfFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

// One pass, set-up included, for counting instructions under callgrind
// (--benchmark_filter=OnePass).
void BM_AnalysisOfFilesOnePass(benchmark::State& state) {
    const std::vector<Song>& files = songs();
    StageCosts costs;
    for (auto _ : state) analyseFiles(files, costs);
}
BENCHMARK(BM_AnalysisOfFilesOnePass)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// The allocator is set up as the program's main sets it up.
int main(int argc, char** argv) {
    HVXKeepFreedMemoryForReuse();
    return HVXRunBenchmarksInTemporaryHome(argc, argv);
}
