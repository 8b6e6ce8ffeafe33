#pragma once
/*
 * HVX::tarvon::MemoryAudioFile holds a song's audio in memory as 16-bit stereo while it is still
 * being loaded. One loader thread appends audio in any PcmFormat (converted on the way in, never
 * resampled: the file keeps the first rate it is given) and sets the finished flag; any number
 * of reader threads poll the frame count and copy frames out, without locks. Each stream is a
 * BlockBuffer of 1 MiB blocks, so stored audio never moves.
 */
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "AudioFileBeats.h"
#include "PcmFormat.h"
#include "engine/waveform/analysis/BlockBuffer.h"

namespace HVX::tarvon {

struct StereoSample16 {
    PcmSample<16, false> left;
    PcmSample<16, false> right;
};

struct StereoFloat {
    float left;
    float right;
};

class MemoryAudioFile {
public:
    static constexpr int kBlockFrames = 0x40000;  // 262144 frames, 1 MiB
    static constexpr int kChunkFrames = 0x4000;   // conversion chunk

    explicit MemoryAudioFile(int streamCount = 1);

    int GetStreamCount() const { return static_cast<int>(m_streams.size()); }
    int GetSampleRate() const { return m_sampleRate.load(std::memory_order_acquire); }
    void SetSampleRate(int rate) { m_sampleRate.store(rate, std::memory_order_release); }

    int GetSampleCount() const { return GetSampleCount(0); }
    int GetSampleCount(int stream) const;

    void AddAudio(int stream, const void* data, int bytes, const PcmFormat& format);
    void AddAudio(const void* data, int bytes, const PcmFormat& format) {
        AddAudio(0, data, bytes, format);
    }

    int GetAudioData(int stream, int start, int count, StereoSample16* out) const;
    int GetAudioData(int start, int count, StereoSample16* out) const {
        return GetAudioData(0, start, count, out);
    }
    // The same frames as floats (sample / 32767); out holds count frames.
    int GetAudioData(int stream, int start, int count, StereoFloat* out) const;
    int GetAudioData(int start, int count, StereoFloat* out) const {
        return GetAudioData(0, start, count, out);
    }

    bool IsFinishedLoading() const { return m_finished.load(std::memory_order_acquire); }
    void IsFinishedLoading(bool finished) { m_finished.store(finished, std::memory_order_release); }

    void SetBeatGrid(std::shared_ptr<AudioFileBeats> beats) { m_beats = std::move(beats); }
    double GetTempoFactor() const { return m_tempoFactor; }
    void SetTempoRange(std::pair<double, double> range);

private:
    using Stream = BlockBuffer<StereoSample16>;

    std::shared_ptr<AudioFileBeats> m_beats;
    double m_tempoFactor = 1.0;
    std::atomic<bool> m_finished{false};
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::atomic<int> m_sampleRate{0};
    std::vector<StereoSample16> m_chunk;  // the loader's reused conversion buffer
};

}  // namespace HVX::tarvon
