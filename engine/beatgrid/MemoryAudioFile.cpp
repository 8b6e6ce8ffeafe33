/*
 * Converts arriving PCM to 16-bit stereo chunk by chunk, appends it to per-stream block buffers
 * and copies ranges back out as integers or floats. The appending side shares one chunk buffer and
 * one sample rate across the streams. Separately, the attached beat grid's tempo is moved by whole
 * octaves towards a wanted range, which yields a factor to multiply it by.
 */
#include "MemoryAudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ConvertAudio.h"

namespace HVX::tarvon {

// A count below 1 still makes one stream, so the overloads without a stream index have stream 0 to
// work on.
MemoryAudioFile::MemoryAudioFile(int streamCount) {
    for (int i = 0; i < std::max(streamCount, 1); ++i) {
        m_streams.push_back(std::make_unique<Stream>(kBlockFrames));
    }
}

int MemoryAudioFile::GetSampleCount(int stream) const {
    if (stream < 0 || stream >= GetStreamCount()) return 0;
    return m_streams[static_cast<size_t>(stream)]->GetSize();
}

void MemoryAudioFile::AddAudio(int stream, const void* data, int bytes, const PcmFormat& format) {
    if (stream < 0 || stream >= GetStreamCount() || !data || bytes <= 0) return;
    Stream& target = *m_streams[static_cast<size_t>(stream)];
    if (GetSampleRate() == 0) SetSampleRate(format.sampleRate);
    const int frameBytes = format.BytesPerFrame();
    if (format.channels <= 0 || format.bitsPerSample <= 0 || bytes < frameBytes) return;
    // Reached with 0 only if the first format carried no rate; later audio then finds 44100
    // already set.
    if (GetSampleRate() == 0) SetSampleRate(44100);

    const PcmFormat stereo16{format.sampleRate, 2, 16, false, 0};
    const auto* in = static_cast<const uint8_t*>(data);
    // Trailing bytes short of a whole frame are dropped: 10 bytes of 4-byte frames give 2 frames.
    const int frames = bytes / frameBytes;
    const bool isStereo16 = format.channels == 2 && format.bitsPerSample == 16 && !format.isFloat;
    m_chunk.resize(static_cast<size_t>(kChunkFrames));
    if (isStereo16) {
        // Stored as is; copied through the chunk buffer so unaligned input is fine.
        for (int done = 0; done < frames;) {
            const int n = std::min(kChunkFrames, frames - done);
            std::memcpy(m_chunk.data(), in + static_cast<size_t>(done) * 4,
                        static_cast<size_t>(n) * 4);
            target.Add(m_chunk.data(), n);
            done += n;
        }
        return;
    }
    for (int done = 0; done < frames;) {
        const int n = std::min(kChunkFrames, frames - done);
        // A failed conversion ends the call, but chunks added before it stay in the stream.
        if (!ConvertAudio(in + static_cast<size_t>(done) * static_cast<size_t>(frameBytes), format,
                          m_chunk.data(), stereo16, n)) {
            return;
        }
        target.Add(m_chunk.data(), n);
        done += n;
    }
}

int MemoryAudioFile::GetAudioData(int stream, int start, int count, StereoSample16* out) const {
    if (start < 0 || count <= 0 || stream < 0 || stream >= GetStreamCount()) return 0;
    const Stream& source = *m_streams[static_cast<size_t>(stream)];
    // A start at or past the current size makes count zero or negative, which the next line turns
    // into 0 frames.
    count = std::min(count, source.GetSize() - start);
    if (count <= 0) return 0;
    return source.Get(out, start, count);
}

int MemoryAudioFile::GetAudioData(int stream, int start, int count, StereoFloat* out) const {
    if (start < 0 || count <= 0 || stream < 0 || stream >= GetStreamCount()) return 0;
    const Stream& source = *m_streams[static_cast<size_t>(stream)];
    count = std::min(count, source.GetSize() - start);
    if (count <= 0) return 0;
    // The 16-bit frames go into the second half of the caller's array (count × 8 bytes), then
    // are widened in place from the front: the float written never overtakes the 16-bit read.
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    uint8_t* packed = bytes + static_cast<size_t>(count) * 4;
    const int copied = source.Get(reinterpret_cast<StereoSample16*>(packed), start, count);
    for (int i = 0; i < copied; ++i) {
        StereoSample16 frame;
        // The local copy matters for the last frame: with count 4, frame 3 is read from bytes 28
        // to 31 and written over bytes 24 to 31.
        std::memcpy(&frame, packed + static_cast<size_t>(i) * 4, sizeof frame);
        out[i].left = static_cast<float>(frame.left.value / 32767.0);
        out[i].right = static_cast<float>(frame.right.value / 32767.0);
    }
    return copied;
}

// Needs SetBeatGrid first; without a grid the factor keeps its old value. An empty or non-positive
// range resets it to 1.
void MemoryAudioFile::SetTempoRange(std::pair<double, double> range) {
    if (!m_beats) return;
    const auto [minimum, maximum] = range;
    const double overall = m_beats->GetOverallTempo();
    if (!(minimum > 0 && minimum < maximum)) {
        m_tempoFactor = 1.0;
        return;
    }
    double t = overall;
    // Halves until the tempo fits under the maximum: 174 in 80 to 160 gives ceil(0.12) = 1
    // halving, so 87 and a factor of 0.5.
    if (t > maximum) t *= std::exp2(-std::ceil(std::log2(t / maximum)));
    // A range narrower than an octave cannot hold every tempo, so the floor drops to half the
    // maximum. For 100 to 160 it is 80: 85 stays, since 170 would be too fast, while 70 doubles to
    // 140.
    const double floor = maximum < 2 * minimum ? maximum * 0.5 : minimum;
    if (floor > t && t > 0) t *= std::exp2(-std::floor(std::log2(t / floor)));
    m_tempoFactor = overall > 0 ? t / overall : 1.0;
}

}  // namespace HVX::tarvon
