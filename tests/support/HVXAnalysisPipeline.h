#pragma once
/*
 * The whole analysis of a song as the program runs it, for golden-output tests and benchmarks:
 * a generated song (drums, bass, chords), analysis operations run on a queue while the calling
 * (main) thread serves their hops, the service requests they send, and one JSON document of
 * everything the local analysis produced. Header only: include it from programs that link the
 * application core.
 */
#include <QCborValue>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <mutex>
#include <vector>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/HVXAnalysisOperation.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceTransport.h"
#include "Harmovexia/analysisqueue/HVXFileAnalyzer.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "tests/support/HVXAudioFixtures.h"

struct HVXPipelineSong {
    double seconds = 30.0;
    double tempo = 120.0;
    int keyRoot = 9;
    bool minor = true;
};

// Stereo 44100 Hz: drums at tempo, a bass note on the key's root, the key's chord.
inline std::vector<float> HVXSynthesizePipelineSong(const HVXPipelineSong& song) {
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = song.seconds;
    drums.tempo = song.tempo;
    HVXSignal bass = drums;
    bass.kind = HVXSignal::Kind::Harmonic;
    bass.frequency = 55.0 * std::pow(2.0, ((song.keyRoot + 3) % 12) / 12.0 - 0.25);
    bass.amplitude = 0.2;
    HVXSignal chords = drums;
    chords.kind = HVXSignal::Kind::Chord;
    chords.keyRoot = song.keyRoot;
    chords.minor = song.minor;
    chords.amplitude = 0.2;
    std::vector<float> mix = HVXSynthesize(drums);
    for (const HVXSignal& part : {bass, chords}) {
        const std::vector<float> samples = HVXSynthesize(part);
        for (size_t i = 0; i < mix.size() && i < samples.size(); ++i) mix[i] += samples[i];
    }
    return mix;
}

// Runs the operations on a queue of the given width while this thread serves their main-thread
// hops; false when they did not all end within the timeout.
inline bool HVXRunAnalysisOperations(
    const std::vector<std::shared_ptr<HVXAnalysisOperation>>& operations, int width,
    int timeoutMilliseconds = 600000) {
    HVXOperationQueue queue(QStringLiteral("analysis pipeline"), width);
    // An event loop that sleeps until the queue's count changes (the change reaches this thread
    // as an event) or the time is up, so that waiting costs no CPU, as the program's own loop.
    QEventLoop loop;
    QObject::connect(&queue, &HVXOperationQueue::operationCountChanged, &loop, [&] {
        if (queue.operationCount() == 0) loop.quit();
    });
    QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
    for (const auto& operation : operations) queue.addOperation(operation);
    if (queue.operationCount() > 0) loop.exec();
    QCoreApplication::processEvents();
    return queue.operationCount() == 0;
}

// Installs an in-process service that keeps every request body before answering with answerer.
class HVXRequestRecorder {
public:
    explicit HVXRequestRecorder(HVXInProcessAnalysisService answerer)
        : m_state(std::make_shared<State>()) {
        m_state->answerer = std::move(answerer);
        HVXAnalysisServiceTransport::setInProcessService(
            [state = m_state](const QByteArray& method, const QString& path, const QByteArray& body,
                              int* status) {
                {
                    std::lock_guard lock(state->lock);
                    state->requests.push_back(body);
                }
                return state->answerer(method, path, body, status);
            });
    }
    std::vector<QByteArray> takeRequests() {
        std::lock_guard lock(m_state->lock);
        return std::exchange(m_state->requests, {});
    }

private:
    struct State {
        std::mutex lock;
        std::vector<QByteArray> requests;
        HVXInProcessAnalysisService answerer;
    };
    std::shared_ptr<State> m_state;
};

inline std::shared_ptr<HVXAnalysisOperation> HVXAnalysisOperationFor(const QString& path) {
    const auto row = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(path));
    return row ? HVXAnalysisOperation::operationWithFile(row) : nullptr;
}

// What one analysis produced: the service request less the program's version (key and energy
// features, tempo, downbeat, cue scores), the corrected beats, the beat marks, volume, clipped
// peaks and a digest of the waveform record.
inline QJsonObject HVXAnalysisOutputs(const HVXFileAnalyzer& analyzer, const QByteArray& request) {
    const auto digest = [](const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    QJsonObject outputs;
    QJsonObject requestDocument = QJsonDocument::fromJson(request).object();
    // The program's version is no output of the analysis.
    requestDocument.remove(QStringLiteral("ProductVersion"));
    outputs.insert(QStringLiteral("request"), requestDocument);
    if (const auto& beats = analyzer.beats()) {
        QJsonArray times;
        for (double time : beats->beatTimes()) times.append(time);
        outputs.insert(QStringLiteral("beatTimes"), times);
        outputs.insert(QStringLiteral("tempo"), double(beats->tempo()));
    }
    QByteArray beatmarks;
    for (const QByteArray& mark : analyzer.beatmarks()) beatmarks += mark;
    outputs.insert(QStringLiteral("beatmarks"), digest(beatmarks));
    outputs.insert(QStringLiteral("signature"), analyzer.signature());
    outputs.insert(QStringLiteral("volume"), double(analyzer.volume()));
    outputs.insert(QStringLiteral("clippedPeaks"), qint64(analyzer.numberOfClippedPeaks()));
    if (const auto& waveform = analyzer.waveformNew()) {
        QCborMap keys;
        waveform->encode(keys);
        outputs.insert(QStringLiteral("waveform"), digest(QCborValue(keys).toCbor()));
    }
    return outputs;
}
