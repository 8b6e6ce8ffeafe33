/*
 * Decodes one file block by block on a pool thread and feeds the same interleaved float samples to
 * a beat and a waveform analyzer. analyzeFileAtURL sets the state and queues analyzeAudioData,
 * which opens the file, reads it, closes it and then posts notifyDelegate to the main thread.
 * Every step that fails leaves its text in m_errorReason, and that string alone decides between
 * the two delegate calls. The worker writes the results before it posts the report, so they are to
 * be read after the report and not while m_analyzing is true.
 */
#include "HVXAudioAnalyzer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <vector>

#include "analysis/HVXBeatAnalyzer.h"
#include "engine/waveform/HVXNewWaveformAnalyzer.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

QString localized(const char* text) {
    return QCoreApplication::translate("HVXAudioAnalyzer", text);
}

// A status as the four characters of a type code between single quotes, big-endian; bytes that
// are not printable show as '?'.
QString fourCharacterCode(OSStatus status) {
    const auto code = quint32(status);
    QString text(QLatin1Char('\''));
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = char((code >> shift) & 0xFF);
        text += (byte >= 0x20 && byte < 0x7F) ? QLatin1Char(byte) : QLatin1Char('?');
    }
    text += QLatin1Char('\'');
    return text;
}

}  // namespace

void HVXAudioAnalyzerDelegate::analysisDidFinish(HVXAudioAnalyzer&) {}
void HVXAudioAnalyzerDelegate::analysisDidFail(HVXAudioAnalyzer&, const HVXError&) {}

std::shared_ptr<HVXAudioAnalyzer> HVXAudioAnalyzer::create() {
    return std::make_shared<HVXAudioAnalyzer>(ConstructionKey{});
}

HVXAudioAnalyzer::~HVXAudioAnalyzer() {
    closeAudioFile();
    m_delegate.reset();
}

void HVXAudioAnalyzer::analyzeFileAtURL(const QUrl& url) {
    if (m_analyzing.load()) return;
    m_errorReason.clear();
    m_analyzing.store(true);
    m_fileURL = url;
    // The task owns a reference, so the analyzer outlives a caller that lets go of it in the
    // middle of the analysis. shared_from_this needs an existing shared owner, which create()
    // provides.
    std::shared_ptr<HVXAudioAnalyzer> self = shared_from_this();
    QThreadPool::globalInstance()->start([self] { self->analyzeAudioData(); },
                                         QThread::HighPriority);
}

bool HVXAudioAnalyzer::openAudioFile(AudioStreamBasicDescription* format) {
    const QString path = m_fileURL.toLocalFile();
    // toLocalFile is empty for a URL that is not a local file, so such URLs end here too.
    if (path.isEmpty() || !HVXFilePath::exists(path)) {
        m_errorReason = localized("No file at path:'%1'").arg(HVXFilePath::displayText(path));
        return false;
    }
    HVXAudioFile* file = nullptr;
    OSStatus status = HVXAudioFileOpen(&file, HVXFilePath::toNative(path).constData());
    if (status != 0 || !file) {
        m_errorReason =
            localized("Could not open the input audio file (%1)").arg(fourCharacterCode(status));
        return false;
    }
    m_audioFile = file;
    status = HVXAudioFileGetFileStreamFormat(m_audioFile, format);
    if (status != 0) {
        m_errorReason = localized("Could not get input file basic description (%1)")
                            .arg(fourCharacterCode(status));
        closeAudioFile();
        return false;
    }
    return true;
}

void HVXAudioAnalyzer::closeAudioFile() {
    if (!m_audioFile) return;
    const OSStatus status = HVXAudioFileDispose(m_audioFile);
    if (status != 0) HVXLog(QStringLiteral("HVXAudioFileDispose failed (%1)").arg(status));
    m_audioFile = nullptr;
}

void HVXAudioAnalyzer::analyzeAudioData() {
    AudioStreamBasicDescription fileFormat{};
    if (openAudioFile(&fileFormat)) {
        const UInt32 channels = fileFormat.mChannelsPerFrame;
        // Checked before readAndAnalyze, which multiplies by the channel count to size its buffer
        // and frames: at most 512 * 32 floats.
        if (channels == 0 || channels > kMaximumChannels) {
            m_errorReason = localized("Unsupported number of channels (%1)").arg(channels);
        } else {
            readAndAnalyze(channels);
        }
    }
    // The file is closed on this thread before the report is posted, so the delegate never finds
    // it open. This point is reached on failure as well, which is why the steps above record a
    // reason instead of reporting themselves.
    closeAudioFile();
    std::shared_ptr<HVXAudioAnalyzer> self = shared_from_this();
    HVXDispatchQueue::mainAsync([self] { self->notifyDelegate(); });
}

void HVXAudioAnalyzer::readAndAnalyze(UInt32 channels) {
    SInt64 lengthFrames = 0;
    OSStatus status = HVXAudioFileGetLengthFrames(m_audioFile, &lengthFrames);
    if (status != 0) {
        m_errorReason = localized("Getting file length frames failed (%1)").arg(status);
        return;
    }
    AudioStreamBasicDescription clientFormat{};
    clientFormat.mSampleRate = 44100.0;
    clientFormat.mFormatID = kAudioFormatLinearPCM;
    clientFormat.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    clientFormat.mBitsPerChannel = 32;
    clientFormat.mChannelsPerFrame = channels;
    // Interleaved samples: one frame holds a 4-byte float for every channel, 8 bytes in stereo,
    // and a packet is one frame.
    clientFormat.mBytesPerFrame = 4 * channels;
    clientFormat.mBytesPerPacket = 4 * channels;
    clientFormat.mFramesPerPacket = 1;
    status = HVXAudioFileSetReadStreamFormat(m_audioFile, &clientFormat);
    if (status != 0) {
        m_errorReason = localized("Setting client stream format failed (%1)").arg(status);
        return;
    }

    HVXNewWaveformAnalyzer waveformAnalyzer;
    const std::unique_ptr<HVXBeatAnalyzer> beatAnalyzer = HVXBeatAnalyzer::create(channels);

    std::vector<float> samples(size_t(kFramesPerBlock) * channels);
    AudioBufferList bufferList{};
    bufferList.mNumberBuffers = 1;
    bufferList.mBuffers[0].mNumberChannels = channels;
    bufferList.mBuffers[0].mData = samples.data();
    for (;;) {
        // Set to the full capacity again before each read, since the reader may have lowered it to
        // what it delivered last.
        bufferList.mBuffers[0].mDataByteSize = UInt32(samples.size() * sizeof(float));
        UInt32 frames = kFramesPerBlock;
        status = HVXAudioFileRead(m_audioFile, &frames, &bufferList);
        if (status != 0) {
            m_errorReason = localized("ExtAudioFileRead returned error: %1").arg(status);
            break;
        }
        // No error and no frames means the end of the file.
        if (frames == 0) break;
        if (frames > kFramesPerBlock) frames = kFramesPerBlock;
        if (beatAnalyzer) beatAnalyzer->analyzeFrames(frames, &bufferList);
        waveformAnalyzer.analyzeFrames(frames, &bufferList);
    }

    // Also reached after a read error. The reason set there stays and makes the report a failure,
    // unless a failing finish below replaces it.
    if (!beatAnalyzer || !beatAnalyzer->finishAnalysis()) {
        m_errorReason = localized("Beat analysis failed");
        return;
    }
    m_beats = beatAnalyzer->beats();
    if (waveformAnalyzer.finishAnalysis()) {
        m_waveform = waveformAnalyzer.waveform();
    } else {
        m_errorReason = localized("Waveform analysis failed");
    }
}

void HVXAudioAnalyzer::notifyDelegate() {
    // Cleared before the delegate is called, so that it can start the next analysis from within
    // its callback.
    m_analyzing.store(false);
    const std::shared_ptr<HVXAudioAnalyzerDelegate> delegate = m_delegate.lock();
    if (!delegate) return;
    // Null, not merely empty, stands for success: clear() at the start made the string null, and
    // each failure assigns a text.
    if (m_errorReason.isNull()) {
        delegate->analysisDidFinish(*this);
        return;
    }
    const QString path = m_fileURL.isLocalFile() ? m_fileURL.toLocalFile() : QString();
    const HVXError error(
        HVXErrorDomain, 0,
        {{HVXLocalizedDescriptionKey, localized("Creating the audio waveform failed")},
         {HVXLocalizedFailureReasonKey, m_errorReason},
         {HVXFilePathErrorKey, path.isEmpty() ? QStringLiteral("Unknown File") : path}});
    delegate->analysisDidFail(*this, error);
}
