#pragma once
/*
 * HVXBeatAnalyzer: the object front of the beat-tracking engine. Fed a song's PCM block by block,
 * it hands out the beats in seconds (two marks per beat of the tempo), the 12-byte stBeatInfo
 * marks and the time-signature index. Every engine call runs under one process-wide recursive
 * lock ("tactus_semaphore") but the onset and tempo measuring done ahead of the engine calls,
 * which touches only the analyzer's own engine; results are read and engines destroyed outside
 * it.
 *
 * Blocks are copied through fixed scratch made at creation (no allocation per block) and reach
 * the engine in batches, each block still as its own call, when the scratch fills; a frame
 * count larger than the buffers hold is cut to what they hold, a block with another channel count
 * is refused, and NaN or infinite samples reach the engine as 0 or +-1. The media sample-buffer
 * intake is not provided: the application never uses it.
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "HVXBeats.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

class CTactus_If;

class HVXBeatAnalyzer {
public:
    // 0 selects the version-0 engine, 1 the version-1 engine; anything else is logged and kept.
    static void setTactusVersion(int32_t version);
    static int32_t tactusVersion();
    static QString tactusBuild();
    static QString tactusDate();

    // Null (with a log line) when the engine cannot be made.
    static std::unique_ptr<HVXBeatAnalyzer> create(quint64 numberOfChannels = 2);
    ~HVXBeatAnalyzer();
    HVXBeatAnalyzer(const HVXBeatAnalyzer&) = delete;
    HVXBeatAnalyzer& operator=(const HVXBeatAnalyzer&) = delete;

    // One block: one interleaved buffer of the analyzer's channel count, or one buffer per
    // channel. Always 0.
    OSStatus analyzeFrames(UInt32 frames, const AudioBufferList* buffers);
    bool finishAnalysis();

    std::shared_ptr<HVXBeats> beats() const { return m_beats; }
    void setBeats(std::shared_ptr<HVXBeats> beats) { m_beats = std::move(beats); }
    const QList<QByteArray>& beatmarks() const { return m_beatmarks; }
    void setBeatmarks(QList<QByteArray> beatmarks) { m_beatmarks = std::move(beatmarks); }
    int32_t signature() const { return m_signature; }
    void setSignature(int32_t signature) { m_signature = signature; }
    float adaptationSpeed() const { return m_adaptationSpeed; }
    void setAdaptationSpeed(float speed) { m_adaptationSpeed = speed; }

    // The speed passed to the engine's final pass: clamped to 0..50, NaN gives 50.
    static float clampedAdaptationSpeed(float speed);

private:
    HVXBeatAnalyzer(CTactus_If* engine, int channels);
    // Room for a block of `frames` in the scratch (channel 0's slot), flushing first when full.
    float* reserve(int frames);
    // Measures the waiting blocks, then feeds them to the engine under one hold of the lock;
    // without waitForLock, the blocks keep waiting while another analysis holds it.
    void flush(bool waitForLock);
    // Calls visit(frames) for each waiting block from `first` on, with m_channelPointers on it.
    template <class Visit>
    void forEachPendingBlock(int first, const Visit& visit);

    CTactus_If* m_tactus;
    int m_channels;
    // channels x kScratchFrames, each block written before it is read, so never cleared.
    std::unique_ptr<float[]> m_scratch;
    std::vector<const float*> m_channelPointers;
    std::vector<int> m_pendingBlocks;  // frame counts of the blocks waiting in the scratch
    int m_pendingCount = 0;
    int m_measuredCount = 0;  // waiting blocks already measured ahead
    int m_pendingFrames = 0;
    std::shared_ptr<HVXBeats> m_beats;
    QList<QByteArray> m_beatmarks;
    int32_t m_signature = 0;
    float m_adaptationSpeed = 0.0f;
};
