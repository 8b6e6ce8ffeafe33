// Preview player: the output callback over 10,000 callbacks, pulled by a null output at 16 times
// real-time pace from a 44.1 kHz stereo WAV (restarted from 0 at its end). Counters, over all
// callbacks: "allocations" (operator new) and "locks" (pthread mutex and rwlock acquisitions)
// made inside the callback (target: 0 each), "ns/callback", and "audio_share", the part of the
// requested frames the decoder had ready (the rest, a lagging decoder, is silence).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "AllocationCounter.h"
#include "audiofile/HVXAudioFilePlayer.h"
#include "platform/audiooutput/NullAudioOutput.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

thread_local long tLocks = 0;

template <typename Function>
Function next(std::atomic<Function>& cache, const char* name) {
    Function f = cache.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(f, std::memory_order_release);
    }
    return f;
}

using MutexFunction = int (*)(pthread_mutex_t*);
using RwlockFunction = int (*)(pthread_rwlock_t*);
std::atomic<MutexFunction> gMutexLock{nullptr};
std::atomic<MutexFunction> gMutexTrylock{nullptr};
std::atomic<RwlockFunction> gReadLock{nullptr};
std::atomic<RwlockFunction> gWriteLock{nullptr};

}  // namespace

// Lock acquisitions are counted per thread by standing in for the C library's functions.
extern "C" {
int pthread_mutex_lock(pthread_mutex_t* mutex) {
    ++tLocks;
    return next(gMutexLock, "pthread_mutex_lock")(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    ++tLocks;
    return next(gMutexTrylock, "pthread_mutex_trylock")(mutex);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
    ++tLocks;
    return next(gReadLock, "pthread_rwlock_rdlock")(lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
    ++tLocks;
    return next(gWriteLock, "pthread_rwlock_wrlock")(lock);
}
}

namespace {

constexpr long kCallbacks = 10000;
// Fast enough to finish soon, slow enough for the decoder to keep the ring filled.
constexpr double kSpeedUp = 16.0;

struct Tally {
    std::atomic<long> callbacks{0};
    std::atomic<long> allocations{0};
    std::atomic<long> locks{0};
    std::atomic<long> nanoseconds{0};
    std::atomic<long> silentFrames{0};
};

// A null output pulling at kSpeedUp times real time, whose render is measured and which stops
// itself after kCallbacks callbacks.
class CountingOutput : public AudioOutput {
public:
    explicit CountingOutput(Tally& tally) : m_tally(tally) {}

    bool open(int channels, double sampleRate, unsigned long framesPerBuffer, Render render,
              Stopped stopped) override {
        auto measured = [this, channels, render = std::move(render)](float* out,
                                                                     unsigned long frames) {
            const long allocations = HVXBenchAllocations();
            const long locks = tLocks;
            const auto start = std::chrono::steady_clock::now();
            const bool more = render(out, frames);
            const auto end = std::chrono::steady_clock::now();
            m_tally.allocations += HVXBenchAllocations() - allocations;
            m_tally.locks += tLocks - locks;
            m_tally.nanoseconds +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
            // The decoder's lag shows as silence at the end of the buffer.
            unsigned long silent = 0;
            while (silent < frames && out[(frames - silent) * channels - 1] == 0.0f) ++silent;
            m_tally.silentFrames += static_cast<long>(silent);
            return more && ++m_tally.callbacks < kCallbacks;
        };
        return m_inner.open(channels, sampleRate * kSpeedUp, framesPerBuffer, std::move(measured),
                            std::move(stopped));
    }
    bool start() override { return m_inner.start(); }
    void stop() override { m_inner.stop(); }
    bool isRunning() const override { return m_inner.isRunning(); }

private:
    Tally& m_tally;
    NullAudioOutput m_inner{NullAudioOutput::Pace::RealTime};
};

// Whether the counting stand-ins see this thread's allocations and locks.
bool countersWork() {
    const long allocations = HVXBenchAllocations();
    const long locks = tLocks;
    auto item = std::make_unique<int>(1);
    benchmark::DoNotOptimize(item.get());
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    return HVXBenchAllocations() > allocations && tLocks > locks;
}

void BM_PlayerCallback(benchmark::State& state) {
    if (!countersWork()) {
        state.SkipWithError("allocation or lock counting is not in effect");
        return;
    }
    QTemporaryDir folder;
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Harmonic;
    signal.seconds = 30.0;
    const std::string path = HVXWriteAudioFixture(folder.filePath("p.wav").toStdString(), signal,
                                                  HVXFixtureFormat::Wav16);
    Tally tally;
    for (auto _ : state) {
        tally.callbacks = 0;
        HVXAudioFilePlayer player;
        player.setOutputFactory([&tally] { return std::make_unique<CountingOutput>(tally); });
        if (path.empty() || !player.openURL(QUrl::fromLocalFile(QString::fromStdString(path)))) {
            state.SkipWithError("fixture cannot be played");
            return;
        }
        while (tally.callbacks < kCallbacks) {
            if (!player.isPlaying()) player.togglePlayback();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        player.stopPlayback(false);
    }
    const auto callbacks = static_cast<double>(kCallbacks * state.iterations());
    state.counters["callbacks"] = callbacks;
    state.counters["allocations"] = static_cast<double>(tally.allocations);
    state.counters["locks"] = static_cast<double>(tally.locks);
    state.counters["ns/callback"] = static_cast<double>(tally.nanoseconds) / callbacks;
    state.counters["audio_share"] = 1.0 - static_cast<double>(tally.silentFrames) /
                                              (callbacks * HVXAudioFilePlayer::kBufferFrames);
}
BENCHMARK(BM_PlayerCallback)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
