// The analysis service and its client for the longest song analysed (1020 s: a whole-file key
// segment of 352 features, 3000 cue-point scores, 120 energy segments of 183 features): the time
// to build the request, to answer it in-process, and a loopback round trip (loader → HTTP server
// on 127.0.0.1 → service → answer read back). Then key accuracy: generated songs, a chord in each
// of the 24 keys over drums at tempos from 70 to 180 BPM, through the local analysis and the
// service, counting main keys that come out right.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
#include "ServiceKeyPipeline.h"
#include "analysis/EnergyFeatureExtractor.h"
#include "analysis/HVXKeyTable.h"
#include "platform/toolkit/HVXLoader.h"
#include "service/HVXLocalAnalysisService.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

constexpr double kLongSongSeconds = 1020.0;
constexpr int kKeyFeatureCount = 352;
constexpr int kScoreCount = 3000;
constexpr int kEnergySegmentCount = 120;
constexpr double kTempo = 124.0;
constexpr double kDownbeat = 0.35;
constexpr double kAccuracySongSeconds = 40.0;

// Deterministic values in [0, 1) so every run sends the same bytes.
double pseudoRandom(unsigned& state) {
    // The unsigned product wraps modulo 2^32, which is well defined. The low 8 bits, the least
    // random of such a generator, are dropped, and the 24 left are divided by 2^24, so 1 is never
    // reached. From state 7 the next state is 1025555898, which gives about 0.239.
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24);
}

struct LongSongInputs {
    QList<std::shared_ptr<HVXAnalysisSegment>> segments;
    QList<std::shared_ptr<HVXEnergySegment>> energy;
    QList<double> scores;
};

// Built on the first call and then shared by reference, so the cost falls outside the timed loops.
// All values come from one generator in sequence: adding or moving a draw changes each value after
// it, and so the request's bytes.
const LongSongInputs& longSongInputs() {
    static const LongSongInputs inputs = [] {
        LongSongInputs made;
        unsigned state = 7;
        auto segment = HVXAnalysisSegment::segment();
        segment->setStartTime(0.0);
        segment->setLength(kLongSongSeconds);
        float power[HVXAnalysisSegment::kPowerCount];
        for (float& value : power) value = float(pseudoRandom(state));
        segment->setPower(power);
        QList<double> features;
        for (int i = 0; i < kKeyFeatureCount; ++i) features.append(pseudoRandom(state));
        segment->setFeatures(features);
        made.segments.append(segment);

        // 1020 s over 120 segments is 8.5 s each: segment 1 runs from 8.5 to 17, and the last ends
        // at 1020, so they cover the song without gaps.
        const double length = kLongSongSeconds / kEnergySegmentCount;
        for (int i = 0; i < kEnergySegmentCount; ++i) {
            EnergyFeatureExtractor::SegmentFeatures record;
            record.tempo = kTempo;
            record.startTime = i * length;
            record.endTime = (i + 1) * length;
            // Gives volumes from -30 up to, but not including, -10.
            record.volume = -30.0 + 20.0 * pseudoRandom(state);
            for (int f = 0; f < EnergyFeatureExtractor::kFeatureCount; ++f) {
                record.features.push_back(pseudoRandom(state));
            }
            made.energy.append(HVXEnergySegment::segmentWithSegmentFeatures(&record));
        }
        // Phrase-like peaks every 16 granules over a low floor.
        for (int i = 0; i < kScoreCount; ++i) {
            // Indices 0, 16, 32 and so on get 0.5 to 1, the others less than 0.05, so no floor
            // value can reach a peak. With 3000 scores that makes 188 peaks, the last at 2992.
            made.scores.append(i % 16 == 0 ? 0.5 + 0.5 * pseudoRandom(state)
                                           : 0.05 * pseudoRandom(state));
        }
        return made;
    }();
    return inputs;
}

// Passes the same arguments as BM_BuildRequest, so the other two benchmarks work on the very
// request whose building is timed there. They call this before their loops, which keeps the
// building out of their times.
QByteArray longSongRequest() {
    const LongSongInputs& inputs = longSongInputs();
    HVXError error;
    return HVXAnalysisServiceClient::requestData(inputs.segments, inputs.energy, std::nullopt,
                                                 kTempo, kDownbeat, 32, inputs.scores, &error);
}

void BM_BuildRequest(benchmark::State& state) {
    const LongSongInputs& inputs = longSongInputs();
    qsizetype bytes = 0;
    for (auto _ : state) {
        HVXError error;
        const QByteArray request =
            HVXAnalysisServiceClient::requestData(inputs.segments, inputs.energy, std::nullopt,
                                                  kTempo, kDownbeat, 32, inputs.scores, &error);
        if (request.isEmpty()) state.SkipWithError("no request");
        bytes = request.size();
    }
    state.counters["request_bytes"] = double(bytes);
}
BENCHMARK(BM_BuildRequest)->Unit(benchmark::kMillisecond);

void BM_AnswerInProcess(benchmark::State& state) {
    const QByteArray request = longSongRequest();
    for (auto _ : state) {
        int status = 0;
        const QByteArray answer = HVXLocalAnalysisService::analyzeSong(request, &status);
        // On a refusal the answer's own text becomes the error message, which shows why the
        // service refused.
        if (status != 200) state.SkipWithError(answer.constData());
        benchmark::DoNotOptimize(answer.constData());
    }
}
BENCHMARK(BM_AnswerInProcess)->Unit(benchmark::kMillisecond);

void BM_LoopbackRoundTrip(benchmark::State& state) {
    const QByteArray request = longSongRequest();
    httplib::Server server;
    server.set_payload_max_length(size_t(HVXLocalAnalysisService::kMaxRequestBytes));
    // The pattern matches any path; the real path is handed on, so the service itself decides what
    // it answers. Status 500 stands unless the service sets another.
    server.Post(".*", [](const httplib::Request& in, httplib::Response& out) {
        int status = 500;
        const QByteArray body = HVXLocalAnalysisService::answer(
            "POST", QString::fromStdString(in.path), QByteArray::fromStdString(in.body), &status);
        out.status = status;
        out.set_content(body.toStdString(), "application/json");
    });
    // Binding here, before the thread starts, makes the port known for the URL. The early return
    // below also comes before there is a thread to join.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        state.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }
    // The thread uses the server by reference, so it must be joined before the server goes out of
    // scope.
    std::thread serving([&server] { server.listen_after_bind(); });

    HVXURLRequest post;
    post.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(HVXAnalysisServicePath));
    post.method = "POST";
    post.headers = {{"Content-Type", "application/json"}};
    post.body = request;
    post.timeoutInterval = 10.0;
    for (auto _ : state) {
        auto loader = HVXLoader::loader();
        if (!loader->loadRequest(post, true) || loader->HTTPStatusCode() != 200) {
            state.SkipWithError("the exchange failed");
            // Leaves the loop rather than the function, so that the server is still stopped and
            // the thread joined; destroying a joinable std::thread ends the program.
            break;
        }
        HVXError error;
        // Reading the answer back is part of the timed round trip.
        if (!HVXAnalysisServiceClient::resultFromData(loader->data(), &error)) {
            state.SkipWithError("the answer was not read");
            break;
        }
    }
    // listen_after_bind() returns only once the server is stopped, so joining first would wait
    // forever.
    server.stop();
    serving.join();
}
BENCHMARK(BM_LoopbackRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(50);

// Key-table row (0 = A major upward, 12 = A minor upward) of a pitch class counted from C.
int keyRow(int rootFromC, bool minor) { return (rootFromC + 3) % 12 + (minor ? 12 : 0); }

// Mixes a chord over drums and returns the path of the file written; the caller takes an empty
// path as failure. Root and mode are in the name, so D minor becomes song-2-m.wav.
std::string writeSong(const QTemporaryDir& folder, int rootFromC, bool minor, double tempo) {
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = kAccuracySongSeconds;
    drums.tempo = tempo;
    drums.amplitude = 0.5;
    // Copied from the drums so that length and tempo agree; only kind, key and loudness are then
    // changed.
    HVXSignal chord = drums;
    chord.kind = HVXSignal::Kind::Chord;
    chord.keyRoot = rootFromC;
    chord.minor = minor;
    chord.amplitude = 0.3;
    std::vector<float> mix = HVXSynthesize(drums);
    const std::vector<float> tones = HVXSynthesize(chord);
    // Stops at the shorter signal; any drums beyond the chord's end stay as they are.
    for (size_t i = 0; i < mix.size() && i < tones.size(); ++i) mix[i] += tones[i];
    const QString name = QStringLiteral("song-%1-%2.wav").arg(rootFromC).arg(minor ? "m" : "M");
    return HVXWriteAudioFixture(folder.filePath(name).toStdString(), mix, 44100, 2,
                                HVXFixtureFormat::Wav16);
}

void BM_KeyAccuracyOnGeneratedSongs(benchmark::State& state) {
    QTemporaryDir folder;
    int right = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counter stays a number out of 24 even with more iterations.
        right = 0;
        for (int key = 0; key < 24; ++key) {
            const int rootFromC = key % 12;
            const bool minor = key >= 12;
            // Tempo rises with the key index, from 70 at key 0 to 180 at key 23. Major keys
            // therefore end near 122.6 BPM and minor ones start near 127.4, so a fault at fast
            // tempos shows up as wrong minor keys.
            const double tempo = 70.0 + 110.0 * key / 23.0;
            const std::string path = writeSong(folder, rootFromC, minor, tempo);
            // Key 14, for example, is root 2 and minor, which gives row (2 + 3) % 12 + 12 = 17.
            const QString expected = HVXKeyString(keyRow(rootFromC, minor), HVXKeyNotationKeywheel);
            // A song that could not be written gives an empty string, so it counts as wrong and is
            // printed as "nothing".
            const QString found = path.empty()
                                      ? QString()
                                      : HVXServiceKeySummaryOf(HVXServiceRequestForFile(path))
                                            .value(QStringLiteral("MainKey"))
                                            .toString();
            if (found == expected) {
                ++right;
            } else {
                std::fprintf(stderr, "wrong key at %.1f BPM: expected %s, found %s\n", tempo,
                             qPrintable(expected), found.isEmpty() ? "nothing" : qPrintable(found));
            }
        }
    }
    state.counters["right_of_24"] = double(right);
}
// The result is the count rather than the time, so a single pass over the 24 songs is enough.
BENCHMARK(BM_KeyAccuracyOnGeneratedSongs)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
