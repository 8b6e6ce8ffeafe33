// The album artwork cache: registering a cropped artwork costs a few microseconds however full
// the cache is (100,000 registrations over 5,000 owners, evicting as they go), and one eviction
// of the 10 oldest out of 500 stays well under a frame.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <memory>
#include <vector>

#include "Harmovexia/songtags/HVXAlbumArtworkCache.h"
#include "bench/BenchApplication.h"

namespace {

class Owner : public QObject {};

HVXAlbumArtworkOwner ownerFor(const std::shared_ptr<Owner>& owner) {
    return HVXAlbumArtworkOwner(owner, HVXAlbumArtworkKey(owner.get()),
                                [](Owner&, const QImage&) {});
}

std::vector<HVXAlbumArtworkOwner> makeOwners(std::vector<std::shared_ptr<Owner>>& objects,
                                             size_t count) {
    std::vector<HVXAlbumArtworkOwner> owners;
    for (size_t i = 0; i < count; ++i) {
        objects.push_back(std::make_shared<Owner>());
        owners.push_back(ownerFor(objects.back()));
    }
    return owners;
}

const QImage& strip() {
    static const QImage image = [] {
        QImage made(130, 30, QImage::Format_ARGB32_Premultiplied);
        made.fill(Qt::darkCyan);
        return made;
    }();
    return image;
}

// Waits until the cache's queue has stored everything registered so far.
void drain(HVXAlbumArtworkCache& cache, const HVXAlbumArtworkOwner& any) {
    benchmark::DoNotOptimize(cache.croppedAlbumArtworkForSong(any));
}

void BM_Registrations(benchmark::State& state) {
    std::vector<std::shared_ptr<Owner>> objects;
    const std::vector<HVXAlbumArtworkOwner> owners = makeOwners(objects, 5000);
    constexpr int kRegistrations = 100000;
    for (auto _ : state) {
        HVXAlbumArtworkCache cache;
        for (int i = 0; i < kRegistrations; ++i) {
            cache.cacheCroppedAlbumArtwork(strip(), owners[size_t(i) % owners.size()]);
        }
        drain(cache, owners.front());
        // The evicted owners' resets, queued for the main thread.
        QCoreApplication::processEvents();
    }
    // Seconds per registration, queue work included.
    state.counters["per_call"] =
        benchmark::Counter(double(state.iterations() * kRegistrations),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Registrations)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneEviction(benchmark::State& state) {
    std::vector<std::shared_ptr<Owner>> objects;
    const std::vector<HVXAlbumArtworkOwner> owners =
        makeOwners(objects, size_t(HVXAlbumArtworkCache::kMaximumCount) + 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = std::make_unique<HVXAlbumArtworkCache>();
        for (qsizetype i = 0; i < HVXAlbumArtworkCache::kMaximumCount; ++i) {
            cache->cacheCroppedAlbumArtwork(strip(), owners[size_t(i)]);
        }
        drain(*cache, owners.front());
        state.ResumeTiming();
        cache->cacheCroppedAlbumArtwork(strip(), owners.back());
        drain(*cache, owners.front());
        state.PauseTiming();
        cache.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OneEviction)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInApplication(argc, argv); }
