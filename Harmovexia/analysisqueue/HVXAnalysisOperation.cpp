/*
 * Carries one queue row through its analysis on the operation's thread and hops to the main thread
 * to announce and to store. After the start is announced, the run measures the file, analyses it
 * locally, corrects the beat grid, builds the service's inputs from the corrected grid and sends
 * them. The local and the service results then go together to duringOperation, which stores them
 * and announces the end; earlier exits announce it through finish. The analyzer is shared with
 * cancel under m_analyzerLock, and the outcome is kept in two atomics.
 */
#include "HVXAnalysisOperation.h"

#include <vector>

#include "HVXAnalysisFile.h"
#include "HVXFileAnalyzer.h"
#include "HVXFileRefusal.h"
#include "HVXServiceInputs.h"
#include "Harmovexia/formatting/HVXTempoFormatter.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "analysis/HVXAnalysisSegment.h"
#include "analysis/HVXBeats.h"
#include "audiofile/HVXAudioFile.h"
#include "engine/beatgrid/HVXEnergeticEngineUtils.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "platform/assert/HVXAssert.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDatabase.h"

namespace {

// A null row gives an empty path, which ends the run before any file is opened.
QString pathOf(const std::shared_ptr<HVXAnalysisFile>& file) {
    HVX_ASSERT(HVXDispatchQueue::isMainThread());
    return file ? file->path() : QString();
}

}  // namespace

std::shared_ptr<HVXAnalysisOperation> HVXAnalysisOperation::operationWithFile(
    const std::shared_ptr<HVXAnalysisFile>& file) {
    return std::make_shared<HVXAnalysisOperation>(file);
}

std::shared_ptr<HVXAnalysisOperation> HVXAnalysisOperation::operationWithFile(
    const std::shared_ptr<HVXAnalysisFile>& file, const QString& path) {
    return std::make_shared<HVXAnalysisOperation>(file, path);
}

// m_file is declared before m_path, so pathOf reads the member already filled and not the
// moved-from parameter. Swapping the two declarations would leave the path empty.
HVXAnalysisOperation::HVXAnalysisOperation(std::shared_ptr<HVXAnalysisFile> file)
    : m_file(std::move(file)), m_path(pathOf(m_file)) {}

// Reads nothing from the row, so unlike the constructor above it has no main-thread assertion.
HVXAnalysisOperation::HVXAnalysisOperation(std::shared_ptr<HVXAnalysisFile> file, QString path)
    : m_file(std::move(file)), m_path(std::move(path)) {}

HVXAnalysisOperation::~HVXAnalysisOperation() = default;

// The copy is taken under the lock and keeps the analyzer alive for the caller; it is null until a
// run has made one.
std::shared_ptr<HVXFileAnalyzer> HVXAnalysisOperation::analyzer() const {
    std::lock_guard lock(m_analyzerLock);
    return m_analyzer;
}

void HVXAnalysisOperation::cancel() {
    {
        std::lock_guard lock(m_analyzerLock);
        if (m_analyzer) m_analyzer->setCancelled(true);
    }
    HVXOperation::cancel();
}

void HVXAnalysisOperation::setApplicationTerminating(bool terminating) {
    HVXDispatchQueue::setApplicationTerminating(terminating);
}

bool HVXAnalysisOperation::isApplicationTerminating() {
    return HVXDispatchQueue::isApplicationTerminating();
}

// False means the block never ran, so nothing it would have set can be relied on.
bool HVXAnalysisOperation::performOnMainThread(const std::function<void()>& block) {
    return HVXDispatchQueue::mainSyncUnlessTerminating(block);
}

void HVXAnalysisOperation::preOperation() {
    HVXNotificationCenter::defaultCenter().post(
        HVXNotification(HVXAnalysisOperationDidStartNotification, this));
}

void HVXAnalysisOperation::postOperation() {
    HVXNotificationCenter::defaultCenter().post(
        HVXNotification(HVXAnalysisOperationWillFinishNotification, this));
}

// The result of the hop is ignored: at termination the run ends unannounced and there is nothing
// left to do.
void HVXAnalysisOperation::finish() {
    performOnMainThread([this] { postOperation(); });
}

void HVXAnalysisOperation::main() {
    // A run whose start could not be announced stops here, so no finish notification appears
    // without its start.
    if (!performOnMainThread([this] { preOperation(); })) return;
    // Early exits need no error of their own: only the too-long and unreachable cases overwrite
    // this value, and a stored success clears it at the very end.
    m_error.store(OtherFailure);
    performSinglePassSingleSegmentOnnxAnalysis();
}

// Divides the frame count by the sample rate: 13230000 frames at 44100 Hz give 300 s. Once the
// file is open, every return has to dispose of it first.
double HVXAnalysisOperation::audioFileDuration(const QString& path) {
    if (path.isEmpty()) {
        HVXLog(QStringLiteral("%1 Called with invalid argument: '%2'").arg(__func__, path));
        return -1;
    }
    // Kept in a named variable because the open call and the log calls below use its raw pointer.
    const QByteArray filePath = HVXFilePath::toNative(path);
    HVXAudioFile* file = nullptr;
    OSStatus status = HVXAudioFileOpen(&file, filePath.constData());
    if (status != 0) {
        HVXAudioFilePrintError(status, "HVXAudioFileOpen failed to open file: '%s'",
                               filePath.constData());
        return -1;
    }
    AudioStreamBasicDescription format{};
    status = HVXAudioFileGetFileStreamFormat(file, &format);
    if (status != 0) {
        HVXAudioFilePrintError(status,
                               "HVXAudioFileGetFileStreamFormat could not get asbd for file: '%s'",
                               filePath.constData());
        HVXAudioFileDispose(file);
        return -1;
    }
    SInt64 frames = 0;
    status = HVXAudioFileGetLengthFrames(file, &frames);
    if (status != 0) {
        HVXAudioFilePrintError(status,
                               "HVXAudioFileGetLengthFrames could not read the frame "
                               "count of file: '%s'",
                               filePath.constData());
        HVXAudioFileDispose(file);
        // Unlike -1, this does not end the run: the caller goes on with a length of 0, which also
        // passes the limit check.
        return 0;
    }
    HVXAudioFileDispose(file);
    return format.mSampleRate > 0 ? double(frames) / format.mSampleRate : 0;
}

void HVXAnalysisOperation::performSinglePassSingleSegmentOnnxAnalysis() {
    if (m_path.isEmpty()) return finish();
    const double duration = audioFileDuration(m_path);
    if (duration == -1) return finish();
    // A file of exactly 1020 s is still analysed; one of 1020.5 s is refused.
    if (duration > kHVXMaximumAnalysisDuration) {
        m_error.store(FileTooLong);
        return finish();
    }

    // One object serves the whole run: the analyzer works on it, the key stretches are cut from
    // it, and its pitch and volume are stored in the song.
    std::shared_ptr<HVXAnalysisSegment> segment = HVXAnalysisSegment::segment();
    std::shared_ptr<HVXFileAnalyzer> analyzer =
        m_analyzerFactory ? m_analyzerFactory() : HVXFileAnalyzer::analyzer();
    if (!analyzer) return finish();
    {
        // Published before analyzeFile starts, so that cancel can reach the analyzer from another
        // thread while the analysis is running.
        std::lock_guard lock(m_analyzerLock);
        m_analyzer = analyzer;
        // A cancel that came before the driver existed still reaches it.
        if (isCancelled()) analyzer->setCancelled(true);
    }
    analyzer->setAnalyzesKey(true);
    analyzer->setAnalyzesTempo(true);
    analyzer->setAnalyzesVolume(true);
    analyzer->setAnalyzesEnergy(true);
    analyzer->setAnalyzesWaveform(
        HVXUserDefaults::standardUserDefaults().boolForKey(HVXCachesWaveformsKey));
    // Not tied to a setting like the one above, because grid correction, cue detection and storing
    // all use waveformNew.
    analyzer->setAnalyzesNewWaveform(true);
    analyzer->setAnalyzesClippedPeaks(true);
    analyzer->setWholeFileKeyAnalysis(true);
    analyzer->setSegments({segment});

    // True from here on if the local analysis worked; later failures take it back. A run cancelled
    // just afterwards can therefore end with succeeded true, which is why observers must read
    // isCancelled first.
    m_succeeded.store(analyzer->analyzeFile(m_path));
    if (!m_succeeded.load() || isCancelled()) return finish();

    // Beat-grid correction.
    const double analyzedDuration = analyzer->duration();
    std::shared_ptr<HVXBeats> beats = analyzer->beats();
    // An empty object stands in for missing beats, since the steps below dereference it without a
    // check.
    if (!beats) beats = std::make_shared<HVXBeats>();
    const QList<double>& localBeats = beats->beatTimes();
    const std::vector<double> beatTimes(localBeats.begin(), localBeats.end());
    double tempo = HVXTempoFormatter::sharedFormatter().displayedValueForTempo(beats->tempo());
    double downbeatTime = 0.0;
    std::vector<double> correctedBeats;
    // The beat times are replaced only when this returns true. Tempo and downbeat are used either
    // way, so without a correction the tempo is still the formatter's displayed value, and the
    // downbeat stays 0.0 unless the call wrote it.
    if (HVXEnergeticAdjustBeatmarks(beatTimes, &correctedBeats, &tempo, &downbeatTime,
                                    analyzer->waveformNew().get(), analyzedDuration)) {
        beats->setBeatTimes(QList<double>(correctedBeats.begin(), correctedBeats.end()));
    }
    beats->setTempo(float(tempo));
    m_adjustedDownbeatTime = downbeatTime;
    segment->setLength(analyzedDuration);
    if (isCancelled()) return finish();

    // Service inputs.
    const QList<double>& gridList = beats->beatTimes();
    // Read again from beats, because beatTimes above still holds the uncorrected grid.
    const std::vector<double> grid(gridList.begin(), gridList.end());
    // Without a finished key analysis the service gets the whole file as a single key segment.
    QList<std::shared_ptr<HVXAnalysisSegment>> keySegments = {segment};
    const std::shared_ptr<HVXNewKeyAnalyzer>& keyAnalyzer = analyzer->wholeFileKeyAnalyzer();
    if (keyAnalyzer && keyAnalyzer->finishAnalysis()) {
        keySegments = HVXKeyStretchSegments(*segment, *keyAnalyzer, grid, downbeatTime);
    }
    // Finding no cue information does not stop the run: the service is then asked with start beat
    // 0 and no scores.
    const std::optional<HVXDetectedCuePointInfo> cueInfo = HVXDetectCuePointInfo(
        HVXCuePointEnergyPairs(analyzer->energySegments()), analyzer->waveformNew().get(), grid, 8,
        double(beats->tempo()), downbeatTime, analyzedDuration);
    QList<double> scores;
    if (cueInfo) {
        scores =
            QList<double>(cueInfo->preAnalysisScores().begin(), cueInfo->preAnalysisScores().end());
    }
    std::optional<QVariantMap> eliteInfo;
    // The file's tags are read for the service only with this setting on; otherwise eliteInfo
    // stays empty.
    if (HVXUserDefaults::standardUserDefaults().boolForKey(HVXEliteKey)) {
        eliteInfo =
            HVXTrackInformation(analyzedDuration, m_path, beats->tempo(), HVXReadTrackTags(m_path));
    }

    HVXError serviceError;
    std::optional<HVXAnalysisServiceResult> results =
        HVXAnalysisServiceClient::client()->analyzeTrack(
            keySegments, analyzer->energySegments(), eliteInfo, double(beats->tempo()),
            downbeatTime, cueInfo ? qint64(cueInfo->startBeat()) : 0, scores, &serviceError);
    if (!results) {
        HVXLog(
            QStringLiteral("service returned error: %1").arg(serviceError.localizedDescription()));
        m_error.store(serviceError.code() == HVXAnalysisTransportError ? ServiceUnreachable
                                                                       : OtherFailure);
        // Still true from the local analysis, so it has to be taken back before the end is
        // announced.
        m_succeeded.store(false);
        return finish();
    }
    // Each answered segment gets the volume measured locally over the whole file, not one of its
    // own.
    for (const std::shared_ptr<HVXAnalysisSegment>& answerSegment : results->segments) {
        answerSegment->setVolume(segment->volume());
    }

    HVXLocalAnalysisResults local;
    local.file = segment;
    local.duration = analyzedDuration;
    local.beats = beats;
    local.waveform = analyzer->waveformNew();
    local.clippedPeakCount = analyzer->numberOfClippedPeaks();
    local.adjustedDownbeatTime = downbeatTime;
    // The block may hold references to this stack's objects because the hop waits for it.
    // m_succeeded is read again afterwards, since duringOperation clears it when the file has
    // gone.
    if (performOnMainThread([this, &local, &results] { duringOperation(local, *results); }) &&
        m_succeeded.load()) {
        m_error.store(NoError);
    }
}

// Storing and announcing share one main-thread hop, so the finish notification follows the storing
// directly and the caller must not call finish as well. If the file can no longer be read, the end
// is still announced, with succeeded false.
void HVXAnalysisOperation::duringOperation(const HVXLocalAnalysisResults& local,
                                           const HVXAnalysisServiceResult& results) {
    HVX_ASSERT(HVXDispatchQueue::isMainThread());
    // A file gone (or unreadable) since it was read gives no song: it would have no name.
    if (m_file && HVXFileRefusalForPath(m_file->path()) != HVXFileRefusal::None) {
        m_succeeded.store(false);
    } else if (const std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
               database && m_file) {
        // Results are no edit of the user's: no undo step takes them back.
        HVXManagedObjectContext::performWithoutUndo(database->managedObjectContext(), [&] {
            storeAnalysisResults(*database, *m_file, local, results);
        });
    }
    postOperation();
}
