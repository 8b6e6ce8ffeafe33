// Key accuracy of the whole program on labelled songs it was not fitted on: the report part of
// the key corpus (bench/KeyCorpus.h: songs of the generator and folk tunes, each rendered with
// three General MIDI SoundFonts, and the pop songs whose number leaves 3 when divided by 8, each
// with one; no song of this part is used to fit or choose the model), written as WAV files and
// analysed as the analysis operation does, three songs at a time; the stretches of each song's
// request are kept in key_fit's cache folder (report-stretches.tsv), HVX_KEY_FIT_CACHE or else
// "key-fit-cache", and the request the program's client makes of them is answered by the local
// service. Prints every wrong song, then per source, per source and SoundFont and per source and
// style the share of exact main keys and the weighted score: 1 for the right key, 0.5 for the
// fifth above, 0.3 for the relative key, 0.2 for the parallel key; a key-changing song counts any
// of its keys as right. One-key songs answered with a second key are counted as spurious second
// keys; songs holding a second key for at least a quarter of their time count when answered with
// both keys.
//
// Then each source left out as bench/key_fit scores it (bench/KeyModelFit.h): the service's
// settings with mean profiles fitted on the other sources' Fit songs, on all of the source's Fit
// and Choose songs, from the same cache folder. Last, the time of the service's key decision for a
// six-minute song and a two-hour mix.
#include <benchmark/benchmark.h>

#include <QDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "BenchApplication.h"
#include "KeyCorpus.h"
#include "KeyModelFit.h"
#include "ServiceKeyPipeline.h"
#include "analysis/HVXKeyTable.h"
#include "service/HVXServiceKeyDetector.h"

namespace {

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

// The program's request for the song again, from the stretches it sent (kept in the cache).
QByteArray requestOf(const HVXKeyFit::SongFeatures& entry) {
    QList<std::shared_ptr<HVXAnalysisSegment>> segments;
    for (const HVXKeyFit::Stretch& stretch : entry.stretches) {
        std::shared_ptr<HVXAnalysisSegment> segment = HVXAnalysisSegment::segment();
        segment->setStartTime(stretch.startTime);
        segment->setLength(stretch.endTime - stretch.startTime);
        std::array<float, HVXAnalysisSegment::kPowerCount> power{};
        std::copy_n(stretch.pitch.begin(), std::min(stretch.pitch.size(), power.size()),
                    power.begin());
        segment->setPower(power.data());
        segment->setFeatures(QList<double>(stretch.features.begin(), stretch.features.end()));
        segments.append(segment);
    }
    HVXError error;
    return HVXAnalysisServiceClient::requestData(segments, {}, std::nullopt, 0.0, 0.0, 0, {},
                                                 &error);
}

Answer answerFor(const HVXKeyFit::SongFeatures& entry) {
    const QJsonObject summary = HVXServiceKeySummaryOf(requestOf(entry));
    return {!summary.isEmpty(), rowOf(summary.value(QStringLiteral("MainKey")).toString()),
            rowOf(summary.value(QStringLiteral("SecondKey")).toString())};
}

QDir cacheFolder() {
    return QDir(qEnvironmentVariable("HVX_KEY_FIT_CACHE", QStringLiteral("key-fit-cache")));
}

void BM_KeyAccuracyOnSongsNotFitted(benchmark::State& state) {
    const QDir cache = cacheFolder();
    if (!cache.mkpath(QStringLiteral("."))) {
        state.SkipWithError("the key fit's cache folder cannot be made");
        return;
    }
    const auto report = HVXKeyFit::partFeatures(
        HVXKeyCorpusPart::Report, cache.filePath(QStringLiteral("report-stretches.tsv")));
    if (!report || report->empty()) {
        state.SkipWithError("a song could not be rendered or analysed");
        return;
    }
    const std::vector<HVXKeyFit::SongFeatures>& entries = *report;
    std::vector<Answer> answers(entries.size());
    for (auto _ : state) {
        for (size_t i = 0; i < entries.size(); ++i) answers[i] = answerFor(entries[i]);
    }
    std::map<std::string, Tally> tallies;
    for (size_t i = 0; i < entries.size(); ++i) {
        const HVXKeyCorpusSong& song = entries[i].song;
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
    const QDir cache = cacheFolder();
    if (!cache.mkpath(QStringLiteral("."))) {
        state.SkipWithError("the key fit's cache folder cannot be made");
        return;
    }
    const auto fit = HVXKeyFit::partFeatures(HVXKeyCorpusPart::Fit,
                                             cache.filePath(QStringLiteral("fit-stretches.tsv")));
    const auto choose = HVXKeyFit::partFeatures(
        HVXKeyCorpusPart::Choose, cache.filePath(QStringLiteral("choose-stretches.tsv")));
    if (!fit || !choose || fit->empty()) {
        state.SkipWithError("a song could not be rendered or analysed");
        return;
    }
    HVXKeyFit::Scores scores;
    for (auto _ : state) {
        scores = HVXKeyFit::leftOutScores(
            HVXKeyFit::leftOutSources(HVXKeyFit::ProfileKind::Mean, *fit, *choose),
            HVXService::serviceKeyModel());
    }
    std::printf("Each source left out, the service's settings with mean profiles:\n");
    HVXKeyFit::printScores(scores);
    for (const auto& [source, counts] : scores.exactBySource) {
        state.counters[source + " left out exact"] = double(counts.first) / counts.second;
    }
}
BENCHMARK(BM_KeyAccuracyOfEachSourceLeftOut)->Unit(benchmark::kSecond)->Iterations(1);

// The service's key decision alone for a six-minute song and a two-hour mix at 120 BPM as the
// program sends them: stretches of eight bars of 16 s, each four bar phases of 88 notes.
void BM_SongKeyDecision(benchmark::State& state) {
    const size_t seconds = size_t(state.range(0));
    std::vector<std::vector<double>> stretches(seconds / 16, std::vector<double>(4 * 88));
    unsigned random = 11;
    for (std::vector<double>& features : stretches) {
        for (double& value : features) {
            random = random * 1664525u + 1013904223u;
            value = double(random >> 8) / double(1u << 24);
        }
    }
    for (auto _ : state) {
        std::vector<HVXService::TimedKeyEvidence> evidence;
        std::vector<double> song;
        for (size_t i = 0; i < stretches.size(); ++i) {
            evidence.push_back({16.0 * double(i), 16.0 * double(i + 1),
                                HVXService::keyEvidence({}, stretches[i])});
            HVXService::addKeyValues(song, stretches[i]);
        }
        const HVXService::SongKeyDecision decision =
            HVXService::decideSongKey(HVXService::keyEvidence({}, song), evidence);
        benchmark::DoNotOptimize(decision.song.mainKey);
    }
}
BENCHMARK(BM_SongKeyDecision)->Arg(360)->Arg(7200)->Unit(benchmark::kMicrosecond);

}  // namespace

// A temporary home, so that the analysis leaves nothing in the real one.
int main(int argc, char** argv) { return HVXRunBenchmarksInTemporaryHome(argc, argv); }
