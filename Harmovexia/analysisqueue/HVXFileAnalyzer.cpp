/*
 * Runs one decoding pass over a song and feeds every block to whichever analyzers are switched on,
 * each in its own slot of an array. analyzeFile opens the file, has makeAnalyzers fill the slots,
 * reads to the end and lets finish collect the results into the members. When segments are given,
 * reads are shortened to meet a segment's end, where closeSegment stores its key and volume and
 * puts fresh analyzers in those two slots. A false return means the pass did not complete;
 * m_rowFailed is set as well for some analyzer failures.
 */
#include "HVXFileAnalyzer.h"

#include <QByteArray>
#include <cmath>
#include <limits>
#include <vector>

#include "HVXClippedPeaksAnalyzer.h"
#include "Harmovexia/analysisqueue/HVXWaveformAnalyzerWaveform.h"
#include "analysis/HVXBeatAnalyzer.h"
#include "analysis/HVXEnergyAnalyzer.h"
#include "analysis/HVXVolumeAnalyzer.h"
#include "analysis/HVXWaveformAnalyzer.h"
#include "engine/waveform/HVXNewWaveformAnalyzer.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/log/HVXLog.h"

namespace {

constexpr const char* kMethodName = "-[HVXFileAnalyzer analyzeFile:]";
constexpr int kVolumeVersion = 2;
// Larger than any frame total, so a segment with this end is never closed during the read; finish
// gives it its length.
constexpr uint64_t kOpenEnd = std::numeric_limits<uint64_t>::max();

// Null for a slot that was not switched on or whose analyzer could not be made; the process
// methods take null as nothing to do.
HVXAnalyzerAdapter* slotOf(
    const std::array<std::unique_ptr<HVXAnalyzerAdapter>, kHVXAnalyzerSlotCount>& analyzers,
    HVXAnalyzerSlot slot) {
    return analyzers[size_t(slot)].get();
}

// The frame at which a segment closes: its end time at 44100 Hz, truncated.
uint64_t segmentEndFrame(const HVXAnalysisSegment& segment) {
    if (!segment.hasEndTime()) return kOpenEnd;
    // A segment from 10.0 with length 2.5 ends at 12.5 * 44100 = frame 551250.
    const double end = (segment.startTime() + segment.length()) * HVXFileAnalyzer::kSampleRate;
    // Written as a negation so that NaN lands here too.
    if (!(end > 0.0)) return 0;
    // The bound is the largest double below 2^64. Converting a double of 2^64 or more to uint64_t
    // is undefined, so huge ends count as open.
    if (end >= 18446744073709549568.0) return kOpenEnd;
    return uint64_t(end);
}

// 512-frame blocks the pass will feed for a file of `length` frames at `rate`, rounded up so
// that the overview analyzer has a bucket for the last, short block; a header's absurd length
// counts as the longest song analysed.
long long expectedBlocks(SInt64 length, double rate) {
    if (length <= 0) return 0;
    // One second at 48000 Hz: 48000 * 44100 / 48000 = 44100 frames, and 44100 / 512 = 86.1 gives
    // 87 blocks. The rate must be above zero, which readAndAnalyze checks before calling.
    const float converted = std::ceil(float(double(length) * HVXFileAnalyzer::kSampleRate / rate));
    const double blocks = std::ceil(double(converted) / HVXFileAnalyzer::kFramesPerBlock);
    // Compared as doubles, before the cast, because a value too large for long long could not be
    // converted.
    return blocks < double(HVXWaveformAnalyzer::kMostExpectedBlocks)
               ? (long long)blocks
               : HVXWaveformAnalyzer::kMostExpectedBlocks;
}

template <class Analyzer>
std::unique_ptr<HVXAnalyzerAdapter> adapt(std::shared_ptr<Analyzer> analyzer) {
    // A null analyzer becomes a null adapter, so a failed creation shows as an empty slot instead
    // of an adapter that would call through null.
    if (!analyzer) return nullptr;
    return std::make_unique<HVXAnalyzerAdapterFor<Analyzer>>(std::move(analyzer));
}

}  // namespace

HVXFileAnalyzer::~HVXFileAnalyzer() { closeAudioFile(); }

std::shared_ptr<HVXFileAnalyzer> HVXFileAnalyzer::analyzer() {
    return std::make_shared<HVXFileAnalyzer>();
}

std::unique_ptr<HVXAnalyzerAdapter> HVXFileAnalyzer::makeStandardAnalyzer(
    HVXAnalyzerSlot slot, const HVXAnalyzerSetup& setup) {
    switch (slot) {
        case HVXAnalyzerSlot::NewWaveform:
            return adapt(std::make_shared<HVXNewWaveformAnalyzer>(setup.expectedBlocks));
        case HVXAnalyzerSlot::Volume:
            return adapt(std::make_shared<HVXVolumeAnalyzer>(kVolumeVersion));
        case HVXAnalyzerSlot::Waveform:
            return adapt(std::make_shared<HVXWaveformAnalyzer>(setup.expectedBlocks));
        case HVXAnalyzerSlot::Energy:
            return adapt(std::make_shared<HVXEnergyAnalyzer>(setup.energyDuration, 0.0, 0.0));
        case HVXAnalyzerSlot::Beat: {
            std::shared_ptr<HVXBeatAnalyzer> beat = HVXBeatAnalyzer::create(setup.channels);
            if (beat) beat->setAdaptationSpeed(setup.tempoAdaptationSpeed);
            return adapt(std::move(beat));
        }
        case HVXAnalyzerSlot::Key:
            return adapt(std::make_shared<HVXNewKeyAnalyzer>(setup.expectedBlocks));
        case HVXAnalyzerSlot::ClippedPeaks:
            return adapt(std::make_shared<HVXClippedPeaksAnalyzer>());
    }
    return nullptr;
}

std::unique_ptr<HVXAnalyzerAdapter> HVXFileAnalyzer::makeAnalyzer(HVXAnalyzerSlot slot,
                                                                  const HVXAnalyzerSetup& setup) {
    // Both makeAnalyzers and closeSegment get their adapters here, so the analyzers renewed at a
    // segment's end are made the same way as the first ones.
    return makeStandardAnalyzer(slot, setup);
}

bool HVXFileAnalyzer::openInputFile(const QString& path, AudioStreamBasicDescription* format) {
    const QByteArray bytes = HVXFilePath::toNative(path);
    HVXAudioFile* file = nullptr;
    OSStatus status = m_audioFile.open(&file, bytes.constData());
    if (status != 0 || !file) {
        HVXAudioFilePrintError(status, "HVXAudioFileOpen failed to open file: '%s'",
                               bytes.constData());
        return false;
    }
    status = m_audioFile.getFileStreamFormat(file, format);
    if (status != 0) {
        HVXAudioFilePrintError(status,
                               "HVXAudioFileGetFileStreamFormat could not get asbd for "
                               "file: '%s'",
                               bytes.constData());
        // m_inputFile is not set yet, so closeAudioFile would not find this file; it has to be
        // disposed of here.
        m_audioFile.dispose(file);
        return false;
    }
    m_inputFile = file;
    return true;
}

void HVXFileAnalyzer::closeAudioFile() {
    if (!m_inputFile) return;
    const OSStatus status = m_audioFile.dispose(m_inputFile);
    if (status != 0) HVXAudioFilePrintError(status, "HVXAudioFileDispose failed");
    m_inputFile = nullptr;
}

bool HVXFileAnalyzer::analyzeFile(const QString& path) {
    // Reset for each file. It stays false when the pass ends because the file could not be opened
    // or read, or was cancelled.
    m_rowFailed = false;
    const bool finished = readAndAnalyze(path);
    // The one place that closes the file after a pass, which lets readAndAnalyze return from any
    // step without cleaning up.
    closeAudioFile();
    return finished;
}

bool HVXFileAnalyzer::makeAnalyzers(Analyzers& analyzers, const HVXAnalyzerSetup& setup) {
    auto make = [&](HVXAnalyzerSlot slot) {
        analyzers[size_t(slot)] = makeAnalyzer(slot, setup);
        // Only key and tempo look at this result: without their analyzer the pass is given up. The
        // others leave an empty slot, which the read loop skips.
        return analyzers[size_t(slot)] != nullptr;
    };
    if (m_analyzesVolume) make(HVXAnalyzerSlot::Volume);
    if (m_analyzesKey) {
        if (!make(HVXAnalyzerSlot::Key)) return false;
        if (m_wholeFileKeyAnalysis) {
            // Shares ownership of the key analyzer, so it outlives the slots, which are released
            // at the end of the pass. In this mode neither closeSegment nor finish calls its
            // finishAnalysis.
            m_wholeFileKeyAnalyzer =
                HVXAdaptedAnalyzer<HVXNewKeyAnalyzer>(slotOf(analyzers, HVXAnalyzerSlot::Key));
        }
    }
    if (m_analyzesWaveform) make(HVXAnalyzerSlot::Waveform);
    if (m_analyzesTempo) {
        // Set on the class, not on an instance, and before the beat analyzer is made.
        HVXBeatAnalyzer::setTactusVersion(0);
        if (!make(HVXAnalyzerSlot::Beat)) return false;
    }
    if (m_analyzesEnergy) make(HVXAnalyzerSlot::Energy);
    if (m_analyzesNewWaveform) make(HVXAnalyzerSlot::NewWaveform);
    if (m_analyzesClippedPeaks) make(HVXAnalyzerSlot::ClippedPeaks);
    return true;
}

bool HVXFileAnalyzer::readAndAnalyze(const QString& path) {
    AudioStreamBasicDescription fileFormat{};
    if (!openInputFile(path, &fileFormat)) return false;

    SInt64 lengthFrames = 0;
    OSStatus status = m_audioFile.getLengthFrames(m_inputFile, &lengthFrames);
    if (status != 0) {
        HVXLogFormat("%s HVXAudioFileGetLengthFrames failed (%ld)", kMethodName, long(status));
        return false;
    }
    const UInt32 channels = fileFormat.mChannelsPerFrame;
    // The rate test is a negation so that NaN is refused along with zero and negative rates; the
    // rate is a divisor below. The channel limit bounds the sample buffer.
    if (channels == 0 || channels > kMaximumChannels || !(fileFormat.mSampleRate > 0.0)) {
        HVXLogFormat("%s unsupported file format: %u channels at %g Hz", kMethodName,
                     unsigned(channels), fileFormat.mSampleRate);
        return false;
    }

    AudioStreamBasicDescription clientFormat{};
    clientFormat.mSampleRate = kSampleRate;
    clientFormat.mFormatID = kAudioFormatLinearPCM;
    clientFormat.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    clientFormat.mBitsPerChannel = 32;
    clientFormat.mChannelsPerFrame = channels;
    clientFormat.mBytesPerFrame = 4 * channels;
    clientFormat.mBytesPerPacket = 4 * channels;
    clientFormat.mFramesPerPacket = 1;
    status = m_audioFile.setReadStreamFormat(m_inputFile, &clientFormat);
    if (status != 0) {
        HVXLogFormat("%s HVXAudioFileSetReadStreamFormat failed (%ld)", kMethodName, long(status));
        return false;
    }

    HVXAnalyzerSetup setup;
    setup.channels = channels;
    setup.expectedBlocks = expectedBlocks(lengthFrames, fileFormat.mSampleRate);
    // A duration already held takes precedence; otherwise it is worked out from the file's own
    // frame count and rate, not from the 44100 Hz the samples are converted to.
    setup.energyDuration =
        m_duration > 0.0 ? m_duration : double(lengthFrames) / fileFormat.mSampleRate;
    setup.tempoAdaptationSpeed = m_tempoAdaptationSpeed;

    // Held for the pass only, released (in reverse order) when it returns.
    Analyzers analyzers;
    if (!makeAnalyzers(analyzers, setup)) return false;

    qsizetype segmentIndex = 0;
    // Segments are taken in list order, one at a time; null means that no segment is open.
    m_currentSegment = m_segments.isEmpty() ? nullptr : m_segments.first();

    std::vector<float> samples(size_t(kFramesPerBlock) * channels);
    AudioBufferList bufferList{};
    bufferList.mNumberBuffers = 1;
    bufferList.mBuffers[0].mNumberChannels = channels;
    bufferList.mBuffers[0].mData = samples.data();

    uint64_t total = 0;
    UInt32 request = kFramesPerBlock;
    for (;;) {
        // Stays the full capacity even when fewer frames are requested; set again each time
        // because the reader may have changed it.
        bufferList.mBuffers[0].mDataByteSize = UInt32(samples.size() * sizeof(float));
        UInt32 frames = request;
        status = m_audioFile.read(m_inputFile, &frames, &bufferList);
        if (status != 0) {
            HVXAudioFilePrintError(status, "HVXAudioFileRead returned error");
            return false;
        }
        if (frames == 0) break;
        // A reader never delivers more than asked; the analyzers must not look past the buffer.
        if (frames > request) frames = request;
        total += frames;
        for (const auto& analyzer : analyzers) {
            if (analyzer) analyzer->analyzeFrames(frames, &bufferList);
        }

        request = kFramesPerBlock;
        if (m_currentSegment) {
            const uint64_t end = segmentEndFrame(*m_currentSegment);
            if (total < end) {
                // Cuts the next read so that it stops exactly at the segment's end. With an end at
                // frame 1000, the first read takes 512 frames and the second 488; the total then
                // equals the end and the segment is closed.
                request = UInt32(std::min<uint64_t>(end - total, kFramesPerBlock));
            } else if (!closeSegment(analyzers, setup, total, segmentIndex)) {
                return false;
            }
        }
        // Asked once per block, after the analyzers have had it, so a cancelled pass stops within
        // one block.
        if (isCancelled()) return false;
    }
    // Catches a cancellation that arrives during the last, empty read, before the finishing steps
    // start.
    if (isCancelled()) return false;
    return finish(analyzers, total);
}

bool HVXFileAnalyzer::closeSegment(Analyzers& analyzers, const HVXAnalyzerSetup& setup,
                                   uint64_t total, qsizetype& segmentIndex) {
    auto& key = analyzers[size_t(HVXAnalyzerSlot::Key)];
    if (m_analyzesKey && !m_wholeFileKeyAnalysis) {
        // Finishes the key of the frames since the last renewal and writes it into the current
        // segment, so it must run before m_currentSegment moves on.
        if (!processKeyData(key.get())) {
            m_rowFailed = true;
            return false;
        }
        // The renewed analyzer expects the rest of the file.
        HVXAnalyzerSetup rest = setup;
        // Only whole blocks already read are taken off: with 87 expected and 22050 frames read,
        // 22050 / 512 = 43 and 44 remain. The floor of zero covers files that run longer than
        // their header said.
        rest.expectedBlocks =
            std::max(0LL, setup.expectedBlocks - (long long)(total / kFramesPerBlock));
        key = makeAnalyzer(HVXAnalyzerSlot::Key, rest);
        if (!key) return false;
    }
    auto& volume = analyzers[size_t(HVXAnalyzerSlot::Volume)];
    if (m_analyzesVolume) {
        // The volume is read before the slot is refilled, because the assignment below destroys
        // the old analyzer and its running value.
        m_currentSegment->setVolume(volumeOf(volume.get()));
        volume = makeAnalyzer(HVXAnalyzerSlot::Volume, setup);
    }
    ++segmentIndex;
    // After the last segment this is null: reading goes on in full blocks and finish has no
    // segment to complete.
    m_currentSegment = segmentIndex < m_segments.size() ? m_segments.at(segmentIndex) : nullptr;
    return true;
}

float HVXFileAnalyzer::volumeOf(const HVXAnalyzerAdapter* adapter) const {
    const auto volume = HVXAdaptedAnalyzer<HVXVolumeAnalyzer>(adapter);
    return volume ? volume->volume() : 0.0f;
}

bool HVXFileAnalyzer::finish(Analyzers& analyzers, uint64_t totalFrames) {
    // Counted from the frames actually decoded, which replaces any duration held before.
    m_duration = double(totalFrames) / kSampleRate;
    // The segment still open runs to the end of the file: with 3969000 frames, or 90 seconds, and
    // a start at 60.0, its length becomes 30.
    if (m_currentSegment) m_currentSegment->setLength(m_duration - m_currentSegment->startTime());

    // The steps run in a fixed order and the first failure returns, so results of earlier steps
    // stay in the members while later ones are not collected. Key, tempo and new waveform failures
    // also set m_rowFailed; waveform and energy failures only return false.
    if (!m_wholeFileKeyAnalysis && !processKeyData(slotOf(analyzers, HVXAnalyzerSlot::Key))) {
        HVXLogFormat("%s failed key analysis", kMethodName);
        m_rowFailed = true;
        return false;
    }
    if (!processTempoData(slotOf(analyzers, HVXAnalyzerSlot::Beat))) {
        HVXLogFormat("%s failed tempo analysis", kMethodName);
        m_rowFailed = true;
        return false;
    }
    if (!processNewWaveformData(slotOf(analyzers, HVXAnalyzerSlot::NewWaveform))) {
        HVXLogFormat("%s failed new waveform analysis", kMethodName);
        m_rowFailed = true;
        return false;
    }
    if (!processWaveformData(slotOf(analyzers, HVXAnalyzerSlot::Waveform))) {
        HVXLogFormat("%s failed waveform analysis", kMethodName);
        return false;
    }
    if (!processEnergyData(slotOf(analyzers, HVXAnalyzerSlot::Energy))) {
        HVXLogFormat("%s failed energy analysis", kMethodName);
        return false;
    }
    // A failed clip count is only logged and the pass still succeeds.
    if (!processClippedPeaksData(slotOf(analyzers, HVXAnalyzerSlot::ClippedPeaks))) {
        HVXLogFormat("%s failed clip analysis", kMethodName);
    }

    const HVXAnalyzerAdapter* volume = slotOf(analyzers, HVXAnalyzerSlot::Volume);
    // The volume analyzer has no finishing step, so its value is simply read. An empty slot leaves
    // m_volume as it was.
    if (volume) {
        m_volume = volumeOf(volume);
        if (m_currentSegment) m_currentSegment->setVolume(m_volume);
    }
    return true;
}

bool HVXFileAnalyzer::processKeyData(HVXAnalyzerAdapter* analyzer) {
    if (!analyzer) return true;
    if (!analyzer->finishAnalysis()) return false;
    // Null when the adapter wraps something other than the real analyzer; the step then succeeds
    // without touching any result. The other process methods work the same way, except that the
    // new waveform must also exist.
    if (const auto key = HVXAdaptedAnalyzer<HVXNewKeyAnalyzer>(analyzer)) {
        // Overwritten at each segment's end, so after a pass with segments it holds the result for
        // the last stretch; the earlier ones are in their segments.
        m_key = key->result();
        if (m_currentSegment) key->getResult(*m_currentSegment);
    }
    return true;
}

bool HVXFileAnalyzer::processTempoData(HVXAnalyzerAdapter* analyzer) {
    if (!analyzer) return true;
    if (!analyzer->finishAnalysis()) return false;
    if (const auto beat = HVXAdaptedAnalyzer<HVXBeatAnalyzer>(analyzer)) {
        // Copied only after finishAnalysis has succeeded, so a failed tempo step leaves all three
        // members unchanged.
        m_beats = beat->beats();
        m_beatmarks = beat->beatmarks();
        m_signature = beat->signature();
    }
    return true;
}

bool HVXFileAnalyzer::processWaveformData(HVXAnalyzerAdapter* analyzer) {
    if (!analyzer) return true;
    if (!analyzer->finishAnalysis()) return false;
    if (const auto overview = HVXAdaptedAnalyzer<HVXWaveformAnalyzer>(analyzer)) {
        m_waveform = HVXWaveformAnalyzerWaveform::waveform(*overview);
    }
    return true;
}

bool HVXFileAnalyzer::processEnergyData(HVXAnalyzerAdapter* analyzer) {
    if (!analyzer) return true;
    if (!analyzer->finishAnalysis()) return false;
    if (const auto energy = HVXAdaptedAnalyzer<HVXEnergyAnalyzer>(analyzer)) {
        m_energySegments = energy->energySegments();
    }
    return true;
}

bool HVXFileAnalyzer::processNewWaveformData(HVXAnalyzerAdapter* analyzer) {
    if (!analyzer) return true;
    if (!analyzer->finishAnalysis()) return false;
    if (const auto waveform = HVXAdaptedAnalyzer<HVXNewWaveformAnalyzer>(analyzer)) {
        m_waveformNew = waveform->waveform();
    }
    // Finishing is not enough here: without a waveform to show for it, the step counts as failed
    // and finish gives up the pass.
    return m_waveformNew != nullptr;
}

bool HVXFileAnalyzer::processClippedPeaksData(HVXAnalyzerAdapter* analyzer) {
    if (!analyzer) return true;
    if (!analyzer->finishAnalysis()) return false;
    if (const auto clips = HVXAdaptedAnalyzer<HVXClippedPeaksAnalyzer>(analyzer)) {
        m_numberOfClippedPeaks = clips->numberOfClippedPeaks();
    }
    return true;
}
