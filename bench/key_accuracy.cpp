// Key accuracy of the whole program on rendered songs: 14 songs of each style of the song
// generator (98 songs, seeds 1 to 98; the service's key weights were derived from seeds 1000 to
// 1419 and its settings chosen on seeds 5000 to 5209), each rendered with FluidSynth, written as a
// WAV file, analysed as the analysis operation does and answered by the local service. Prints every
// wrong song, the share of exact main keys per style, and the weighted score: 1 for the right key,
// 0.5 for the fifth above, 0.3 for the relative key, 0.2 for the parallel key. A key-changing song
// counts either of its keys as right. Then the time of the service's key decision for one song.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

#include "BenchApplication.h"
#include "ServiceKeyPipeline.h"
#include "analysis/HVXKeyTable.h"
#include "service/HVXServiceKeyDetector.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXSongRenderer.h"

namespace {

constexpr int kSongsPerStyle = 14;
constexpr HVXSongStyle kStyles[] = {
    HVXSongStyle::Pop,         HVXSongStyle::Dance,  HVXSongStyle::Piano,    HVXSongStyle::Waltz,
    HVXSongStyle::DrumAndBass, HVXSongStyle::HipHop, HVXSongStyle::KeyChange};

QString keywheel(int row) { return HVXKeyString(row, HVXKeyNotationKeywheel); }

int rowOf(const QString& keywheelCode) {
    for (int row = 0; row < 24; ++row) {
        if (keywheel(row) == keywheelCode) return row;
    }
    return -1;
}

// The weighted score of a found key for an expected key (rows count semitones above A).
double keyScore(int found, int expected) {
    if (found < 0) return 0.0;
    const bool foundMinor = found >= 12, expectedMinor = expected >= 12;
    const int step = (found - expected + 24) % 12;
    if (found == expected) return 1.0;
    if (foundMinor == expectedMinor) return step == 7 ? 0.5 : 0.0;
    if (found == HVXRelativeKeyRow(expected)) return 0.3;
    return step == 0 ? 0.2 : 0.0;
}

struct StyleTally {
    int songs = 0;
    int exact = 0;
    double weighted = 0.0;
    int bothKeys = 0;  // key-changing songs whose second key is the other key
};

void BM_KeyAccuracyOnRenderedSongs(benchmark::State& state) {
    QTemporaryDir folder;
    std::map<HVXSongStyle, StyleTally> tallies;
    for (auto _ : state) {
        tallies.clear();
        uint32_t seed = 1;
        for (HVXSongStyle style : kStyles) {
            for (int i = 0; i < kSongsPerStyle; ++i, ++seed) {
                const HVXSongDescription song = HVXRandomSong(style, seed);
                const HVXRenderedSong rendered = HVXRenderSong(song);
                if (rendered.samples.empty()) {
                    state.SkipWithError("FluidSynth or its SoundFont is missing");
                    return;
                }
                const std::string path = HVXWriteAudioFixture(
                    folder.filePath(QStringLiteral("song.wav")).toStdString(), rendered.samples,
                    HVXSongSampleRate, 2, HVXFixtureFormat::Wav16);
                const QJsonObject summary = HVXServiceKeySummaryOf(HVXServiceRequestForFile(path));
                const int found = rowOf(summary.value(QStringLiteral("MainKey")).toString());
                const int second = rowOf(summary.value(QStringLiteral("SecondKey")).toString());
                const bool changes = style == HVXSongStyle::KeyChange;
                double score = keyScore(found, song.key.keyRow());
                if (changes) score = std::max(score, keyScore(found, song.secondKey.keyRow()));
                StyleTally& tally = tallies[style];
                ++tally.songs;
                tally.exact += score == 1.0;
                tally.weighted += score;
                if (changes && score == 1.0 &&
                    second == (found == song.key.keyRow() ? song.secondKey : song.key).keyRow()) {
                    ++tally.bothKeys;
                }
                if (score < 1.0) {
                    std::printf("wrong: seed %u %s at %.0f BPM, expected %s%s%s, found %s\n", seed,
                                HVXSongStyleName(style).c_str(), rendered.tempo,
                                qPrintable(keywheel(song.key.keyRow())), changes ? " then " : "",
                                changes ? qPrintable(keywheel(song.secondKey.keyRow())) : "",
                                found < 0 ? "nothing" : qPrintable(keywheel(found)));
                }
            }
        }
    }
    StyleTally all;
    for (const auto& [style, tally] : tallies) {
        std::printf("%-14s %2d of %2d exact (%5.1f %%), weighted %.3f",
                    HVXSongStyleName(style).c_str(), tally.exact, tally.songs,
                    100.0 * tally.exact / tally.songs, tally.weighted / tally.songs);
        if (style == HVXSongStyle::KeyChange) {
            std::printf(", %d with the other key as second key", tally.bothKeys);
        }
        std::printf("\n");
        state.counters[HVXSongStyleName(style) + "_exact"] = double(tally.exact) / tally.songs;
        all.songs += tally.songs;
        all.exact += tally.exact;
        all.weighted += tally.weighted;
    }
    std::printf("all %d songs: %.1f %% exact, weighted %.3f\n", all.songs,
                100.0 * all.exact / all.songs, all.weighted / all.songs);
    state.counters["exact"] = double(all.exact) / all.songs;
    state.counters["weighted"] = all.weighted / all.songs;
}
BENCHMARK(BM_KeyAccuracyOnRenderedSongs)->Unit(benchmark::kSecond)->Iterations(1);

// The key decision alone for a whole-song segment of four bar phases of 88 notes.
void BM_SongKeyDecision(benchmark::State& state) {
    std::vector<double> features(4 * 88);
    unsigned random = 11;
    for (double& value : features) {
        random = random * 1664525u + 1013904223u;
        value = double(random >> 8) / double(1u << 24);
    }
    for (auto _ : state) {
        const HVXService::KeyDecision decision =
            HVXService::decideSongKey({{0.0, 240.0, HVXService::keyEvidence({}, features)}});
        benchmark::DoNotOptimize(decision.mainKey);
    }
}
BENCHMARK(BM_SongKeyDecision)->Unit(benchmark::kMicrosecond);

}  // namespace

// A temporary home, so that the analysis leaves nothing in the real one.
int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
