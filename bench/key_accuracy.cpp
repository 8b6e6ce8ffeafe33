// Key accuracy of the whole program on labelled songs it was not fitted on: the report part of
// the key corpus (bench/KeyCorpus.h: songs of the generator and folk tunes, each rendered with
// three General MIDI SoundFonts, and the pop songs whose number leaves 3 when divided by 8, each
// with one; no song of this part is used to fit or choose the model), written as WAV files,
// analysed as the analysis operation does and answered by the local service, three songs at a
// time. Prints every wrong song, then per source, per source and SoundFont and per source and style
// the share of exact main keys and the weighted score: 1 for the right key, 0.5 for the fifth
// above, 0.3 for the relative key, 0.2 for the parallel key; a key-changing song counts any of its
// keys as right. One-key songs answered with a second key are counted as spurious second keys.
//
// Then each source left out as bench/key_fit scores it (bench/KeyModelFit.h): the service's
// settings with mean profiles fitted on the other sources' Fit songs, on all of the source's Fit
// and Choose songs; their features come from key_fit's cache folder, HVX_KEY_FIT_CACHE or else
// "key-fit-cache" (made when missing). Last, the time of the service's key decision for one song.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "BenchApplication.h"
#include "KeyCorpus.h"
#include "KeyModelFit.h"
#include "ServiceKeyPipeline.h"
#include "analysis/HVXKeyTable.h"
#include "service/HVXServiceKeyDetector.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

constexpr int kWorkers = 3;

QString keywheel(int row) { return HVXKeyString(row, HVXKeyNotationKeywheel); }

int rowOf(const QString& keywheelCode) {
    for (int row = 0; row < 24; ++row) {
        if (keywheel(row) == keywheelCode) return row;
    }
    return -1;
}

struct Tally {
    int songs = 0;
    int exact = 0;
    double weighted = 0.0;
    int oneKeySongs = 0;
    int spuriousSecondKeys = 0;
    int twoKeySongs = 0;
    int bothKeys = 0;
};

struct Answer {
    bool analysed = false;
    int mainKey = -1;  // -1 also for the no-key answer, which scores as wrong
    int secondKey = -1;
};

Answer answerFor(const HVXKeyCorpusSong& song, const QString& path) {
    const std::vector<float> samples = HVXRenderKeyCorpusSong(song);
    if (samples.empty()) return {};
    HVXWriteAudioFixture(path.toStdString(), samples, HVXSongSampleRate, 2,
                         HVXFixtureFormat::Wav16);
    const QJsonObject summary =
        HVXServiceKeySummaryOf(HVXServiceRequestForFile(path.toStdString()));
    return {!summary.isEmpty(), rowOf(summary.value(QStringLiteral("MainKey")).toString()),
            rowOf(summary.value(QStringLiteral("SecondKey")).toString())};
}

void BM_KeyAccuracyOnSongsNotFitted(benchmark::State& state) {
    QTemporaryDir folder;
    const std::vector<HVXKeyCorpusSong> songs = HVXKeyCorpus(HVXKeyCorpusPart::Report);
    std::vector<Answer> answers(songs.size());
    for (auto _ : state) {
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (int worker = 0; worker < kWorkers; ++worker) {
            workers.emplace_back([&, worker] {
                const QString path = folder.filePath(QStringLiteral("song%1.wav").arg(worker));
                for (size_t i; (i = next++) < songs.size();) answers[i] = answerFor(songs[i], path);
            });
        }
        for (std::thread& worker : workers) worker.join();
    }
    std::map<std::string, Tally> tallies;
    for (size_t i = 0; i < songs.size(); ++i) {
        const HVXKeyCorpusSong& song = songs[i];
        const Answer& answer = answers[i];
        if (!answer.analysed) {
            state.SkipWithError("a song could not be rendered or analysed");
            return;
        }
        const double score = HVXKeyCorpusScore(song, answer.mainKey);
        const bool oneKey = song.keyRows.size() == 1;
        const std::pair<int, int> answered = std::minmax(answer.mainKey, answer.secondKey);
        const bool bothKeys =
            !oneKey && answer.secondKey >= 0 &&
            answered == std::pair<int, int>(std::minmax(song.keyRows[0], song.keyRows[1]));
        for (const std::string& group : {song.source, song.source + " " + song.soundFontName,
                                         song.source + " " + song.style}) {
            Tally& tally = tallies[group];
            ++tally.songs;
            tally.exact += score == 1.0;
            tally.weighted += score;
            tally.oneKeySongs += oneKey;
            tally.spuriousSecondKeys += oneKey && answer.secondKey >= 0;
            tally.twoKeySongs += !oneKey;
            tally.bothKeys += bothKeys;
        }
        if (score < 1.0) {
            std::string expected;
            for (int row : song.keyRows) {
                expected += (expected.empty() ? "" : " then ") + keywheel(row).toStdString();
            }
            std::printf("wrong: %s %s (%s, %s), expected %s, found %s\n", song.source.c_str(),
                        song.name.c_str(), song.style.c_str(), song.soundFontName.c_str(),
                        expected.c_str(),
                        answer.mainKey < 0 ? "no key" : qPrintable(keywheel(answer.mainKey)));
        }
    }
    for (const auto& [group, tally] : tallies) {
        std::printf(
            "%-26s %3d of %3d exact (%5.1f %%), weighted %.3f, second key on %d of %d "
            "one-key songs, both keys on %d of %d two-key songs\n",
            group.c_str(), tally.exact, tally.songs, 100.0 * tally.exact / tally.songs,
            tally.weighted / tally.songs, tally.spuriousSecondKeys, tally.oneKeySongs,
            tally.bothKeys, tally.twoKeySongs);
        state.counters[group + " exact"] = double(tally.exact) / tally.songs;
        state.counters[group + " weighted"] = tally.weighted / tally.songs;
    }
}
BENCHMARK(BM_KeyAccuracyOnSongsNotFitted)->Unit(benchmark::kSecond)->Iterations(1);

void BM_KeyAccuracyOfEachSourceLeftOut(benchmark::State& state) {
    const QDir cache(qEnvironmentVariable("HVX_KEY_FIT_CACHE", QStringLiteral("key-fit-cache")));
    if (!cache.mkpath(QStringLiteral("."))) {
        state.SkipWithError("the key fit's cache folder cannot be made");
        return;
    }
    const std::vector<HVXKeyFit::SongFeatures> fit =
        HVXKeyFit::partFeatures(HVXKeyCorpusPart::Fit, cache.filePath(QStringLiteral("fit.tsv")));
    const std::vector<HVXKeyFit::SongFeatures> choose = HVXKeyFit::partFeatures(
        HVXKeyCorpusPart::Choose, cache.filePath(QStringLiteral("choose.tsv")));
    if (fit.empty() || choose.empty()) {
        state.SkipWithError("a song could not be rendered or analysed");
        return;
    }
    HVXKeyFit::Scores scores;
    for (auto _ : state) {
        scores = HVXKeyFit::leftOutScores(
            HVXKeyFit::leftOutSources(HVXKeyFit::ProfileKind::Mean, fit, choose),
            HVXService::serviceKeyModel());
    }
    std::printf("Each source left out, the service's settings with mean profiles:\n");
    HVXKeyFit::printScores(scores);
    for (const auto& [source, counts] : scores.exactBySource) {
        state.counters[source + " left out exact"] = double(counts.first) / counts.second;
    }
}
BENCHMARK(BM_KeyAccuracyOfEachSourceLeftOut)->Unit(benchmark::kSecond)->Iterations(1);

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
