#pragma once
/*
 * HVXAnalysisOperation: analyses one queue row end to end on an operation queue: it measures the
 * file, refuses files over 1020 s, runs the local analysis, corrects the beat grid, asks the
 * analysis service and stores the results into the song on the main thread.
 *
 * - Made on the main thread, where it takes the row's path; its own thread never resolves the
 *   row's bookmark nor changes the row.
 * - preOperation, duringOperation and postOperation run on the main thread while the queue
 *   thread waits. A wait that has not begun gives up once the application is terminating, so no
 *   worker holds a quit hostage; the run then ends without announcing.
 * - One HVXAnalysisOperationWillFinishNotification per started run; none for an operation
 *   cancelled before it started. Observers read isCancelled, then succeeded, then error.
 * - error: 0 none, 1 the service could not be reached, 2 file too long, 3 any other failure
 *   (set at the start of every run, and still 3 while a success is announced).
 * - A row whose file is gone or unreadable when the results would be stored gets no song: the
 *   run fails with error 3.
 */
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "HVXAnalysisServiceClient.h"
#include "platform/foundation/HVXOperation.h"

class HVXAnalysisFile;
class HVXAnalysisSegment;
class HVXBeats;
class HVXDatabase;
class HVXFileAnalyzer;
class HVXNewWaveform;

inline const QString HVXAnalysisOperationDidStartNotification =
    QStringLiteral("HVXAnalysisOperationDidStartNotification");
inline const QString HVXAnalysisOperationWillFinishNotification =
    QStringLiteral("HVXAnalysisOperationWillFinishNotification");

inline constexpr double kHVXMaximumAnalysisDuration = 1020.0;

// What the local analysis hands to the storing step, by reference.
struct HVXLocalAnalysisResults {
    // The whole-file segment: pitch and volume.
    std::shared_ptr<HVXAnalysisSegment> file;
    double duration = 0.0;
    std::shared_ptr<HVXBeats> beats;
    std::shared_ptr<HVXNewWaveform> waveform;
    uint64_t clippedPeakCount = 0;
    double adjustedDownbeatTime = 0.0;
};

class HVXAnalysisOperation : public HVXOperation {
    Q_OBJECT
public:
    enum Error : qint64 { NoError = 0, ServiceUnreachable = 1, FileTooLong = 2, OtherFailure = 3 };
    using AnalyzerFactory = std::function<std::shared_ptr<HVXFileAnalyzer>()>;

    // Main thread.
    static std::shared_ptr<HVXAnalysisOperation> operationWithFile(
        const std::shared_ptr<HVXAnalysisFile>& file);
    // With the row's path as already resolved.
    static std::shared_ptr<HVXAnalysisOperation> operationWithFile(
        const std::shared_ptr<HVXAnalysisFile>& file, const QString& path);
    explicit HVXAnalysisOperation(std::shared_ptr<HVXAnalysisFile> file);
    HVXAnalysisOperation(std::shared_ptr<HVXAnalysisFile> file, QString path);
    ~HVXAnalysisOperation() override;

    void cancel() override;

    const std::shared_ptr<HVXAnalysisFile>& file() const { return m_file; }
    const QString& path() const { return m_path; }
    std::shared_ptr<HVXFileAnalyzer> analyzer() const;
    bool succeeded() const { return m_succeeded.load(); }
    qint64 error() const { return m_error.load(); }
    double adjustedDownbeatTime() const { return m_adjustedDownbeatTime; }

    // The local analysis driver of the run; the program's own by default.
    void setAnalyzerFactory(AnalyzerFactory factory) { m_analyzerFactory = std::move(factory); }

    // Main-thread hops give up from now on (set at quit; also when the application object is
    // gone or closing down).
    static void setApplicationTerminating(bool terminating);
    static bool isApplicationTerminating();

    // Seconds, -1 when the file or its format cannot be read, 0 when its length cannot be.
    static double audioFileDuration(const QString& path);

    // A boundary's beat index on 16-beat phrase lines from the downbeat beat, at most the last
    // beat; beats must hold at least one beat.
    static quint64 snappedBeatIndex(const HVXBeats& beats, quint64 downbeatIndex, double time);

    // Main thread: writes the results into the row's song (a new one, or the song being
    // re-analysed) without announcing the end.
    static void storeAnalysisResults(HVXDatabase& database, HVXAnalysisFile& row,
                                     const HVXLocalAnalysisResults& local,
                                     const HVXAnalysisServiceResult& results);

protected:
    void main() override;

private:
    void preOperation();
    void duringOperation(const HVXLocalAnalysisResults& local,
                         const HVXAnalysisServiceResult& results);
    void postOperation();
    void performSinglePassSingleSegmentOnnxAnalysis();
    void finish();
    // Runs the block on the main thread and waits; false when it was given up at termination.
    static bool performOnMainThread(const std::function<void()>& block);

    const std::shared_ptr<HVXAnalysisFile> m_file;
    const QString m_path;
    mutable std::mutex m_analyzerLock;
    std::shared_ptr<HVXFileAnalyzer> m_analyzer;
    std::atomic<bool> m_succeeded{false};
    std::atomic<qint64> m_error{NoError};
    double m_adjustedDownbeatTime = 0.0;
    AnalyzerFactory m_analyzerFactory;
};
