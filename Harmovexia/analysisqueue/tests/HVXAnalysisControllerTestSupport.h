#pragma once
// Shared pieces of the analysis-queue tests: recording stand-ins for the parts the controller
// talks to, a gate that holds the queue, fixtures and waiting on the event loop.
#include <fcntl.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceTransport.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXOperation.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXDJCollections.h"
#include "tests/support/HVXAudioFixtures.h"

namespace hvxqueue {

// Serves the event loop until the condition holds or two minutes pass.
inline bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 120000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    return true;
}

// The queue ran and every step that followed has been served.
inline bool waitUntilIdle(HVXAnalysisController& controller) {
    if (!waitFor([&] { return !controller.isAnalyzing() && !controller.isQueueingFiles(); })) {
        return false;
    }
    // The queue announces its last change after the count reached 0; the emptying step then
    // runs on the main thread and leaves the start button starting again.
    controller.analysisQueue().waitUntilAllOperationsAreFinished();
    return waitFor([&] {
        return !controller.isAnalyzing() &&
               controller.startButtonAction() ==
                   HVXAnalysisController::StartButtonAction::StartAnalysis;
    });
}

struct Delegate : HVXAnalysisApplicationDelegate {
    bool disabled = false;
    int goToQueueCount = 0;
    int alertCount = 0;
    bool answerRetry = false;
    // Each telling of files that left the queue, as told.
    QList<HVXRefusedFiles> dropped;
    bool analysisIsDisabled() const override { return disabled; }
    void goToAnalysisQueue() override { ++goToQueueCount; }
    bool alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(const HVXError&) override {
        ++alertCount;
        const bool retry = answerRetry;
        answerRetry = false;
        return retry;
    }
    void tellUserOfDroppedFiles(const HVXRefusedFiles& files) override { dropped.append(files); }
};

struct Sidebar : HVXAnalysisSidebarSelection {
    bool library = false;
    int selectCount = 0;
    bool isLibrarySelected() const override { return library; }
    void selectAnalysisFolder() override { ++selectCount; }
};

struct MissingFiles : HVXMissingFilesWindow {
    QList<std::shared_ptr<HVXDataSong>> files;
    int shown = 0;
    void setFiles(const QList<std::shared_ptr<HVXDataSong>>& songs) override { files = songs; }
    void showWindow() override { ++shown; }
};

// A DJ export queue that records saves and cancels; failures answers its next saves with an
// error (Traktor running).
template <class Base>
struct RecordingQueue : Base {
    int saves = 0;
    int cancels = 0;
    int failures = 0;
    void save(HVXDJCollectionCompletion completion) override {
        ++saves;
        if (failures > 0) {
            --failures;
            completion(false, HVXError(QStringLiteral("HVXTagErrorDomain"), 1000));
        } else {
            completion(true, HVXError());
        }
    }
    void cancel() override { ++cancels; }
};
using TraktorQueue = RecordingQueue<HVXTraktorQueue>;
using RekordboxQueue = RecordingQueue<HVXRekordboxQueue>;

// An operation that holds its queue until opened.
struct Gate {
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<HVXOperation> operation() const {
        auto flag = open;
        auto count = started;
        return HVXBlockOperation::blockOperationWithBlock([flag, count] {
            ++*count;
            while (!flag->load()) QThread::msleep(2);
        });
    }
    void release() const { open->store(true); }
};

// 120 BPM drums: enough for the whole analysis to run.
inline bool writeSong(const QString& path, double seconds) {
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = seconds;
    return !HVXWriteAudioFixture(path.toStdString(), drums, HVXFixtureFormat::Flac16).empty();
}

// Bytes that no reader takes for audio.
inline bool writeJunk(const QString& path) {
    QFile file;
    const int fd =
        ::open(HVXFilePath::toNative(path).constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    return fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
           file.write(QByteArray(4096, 'x')) == 4096;
}

// A service answer built from the request: key 8A over the whole song, one energy segment.
inline QByteArray serviceAnswer(const QByteArray& body) {
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const double duration = request.value("DurationInSeconds").toDouble();
    const QJsonObject answer{
        {"KeySummary", QJsonObject{{"MainKey", "8A"}, {"SecondKey", QJsonValue::Null}}},
        {"Segments",
         QJsonArray{QJsonObject{
             {"StartTime", 0}, {"EndTime", duration}, {"Key", "8A"}, {"KeyConfidence", 0.5}}}},
        {"EnergyLevelSegments",
         QJsonArray{QJsonObject{{"StartTime", 0}, {"EndTime", duration}, {"EnergyLevel", 6}}}},
        {"CuePoints", QJsonArray{}},
        {"OverallEnergy", 6}};
    return QJsonDocument(answer).toJson();
}

inline void installService(std::function<void()> whileAnswering = {}) {
    HVXAnalysisServiceTransport::setInProcessService(
        [whileAnswering](const QByteArray&, const QString&, const QByteArray& body, int* status) {
            if (whileAnswering) whileAnswering();
            *status = 200;
            return serviceAnswer(body);
        });
}

// A saved song of the library for the file, analysed once.
inline std::shared_ptr<HVXDataSong> storedSong(HVXDatabase& database, const QString& path,
                                               bool save = true) {
    std::shared_ptr<HVXDataSong> song = database.newSong();
    song->setFileURL(QUrl::fromLocalFile(path));
    song->setName(QFileInfo(path).completeBaseName());
    song->setAnalysisDate(QDateTime::currentDateTime());
    database.addLibrarySong(song);
    if (save) database.save();
    return song;
}

inline std::shared_ptr<HVXAnalysisFile> rowFor(const HVXAnalysisController& controller,
                                               const QString& path) {
    const QString wanted = HVXFilePath::absolutePath(path);
    for (const auto& row : controller.files()) {
        if (HVXFileBookmark::recordedPath(row->bookmarkData()) == wanted) return row;
    }
    return nullptr;
}

}  // namespace hvxqueue
