#pragma once
/*
 * Builds synthetic waveform analysis features for the beat-grid and cue-point engine tests:
 * sample rate, hop, onset pulses at a tempo and phase (array 1), melodic loudness over time or
 * beat ranges (array 2). Array 0 gets the frame count and stays 0, as the analyzer leaves it.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/beatgrid/WaveformFeatures.h"
#include "engine/waveform/analysis/WaveformData.h"

class HVXWaveformRecordBuilder {
public:
    HVXWaveformRecordBuilder(double seconds, double sampleRate = 44100.0, int hopSize = 1024)
        : m_sampleRate(sampleRate), m_hopSize(hopSize) {
        const int frames = static_cast<int>(seconds * sampleRate / hopSize);
        for (auto& array : m_arrays) array.assign(frames, 0.0f);
        m_totalFrames = static_cast<uint64_t>(frames) * static_cast<uint64_t>(hopSize);
    }

    double frameTime() const { return m_hopSize / m_sampleRate; }
    int frameCount() const { return static_cast<int>(m_arrays[0].size()); }

    // Adds `level` to every frame of array 1.
    HVXWaveformRecordBuilder& onsetFloor(float level) {
        for (float& v : m_arrays[1]) v += level;
        return *this;
    }

    // A pulse every 60 / bpm s from `firstTime` to `endTime` (the song's end when negative),
    // each split linearly between the two frames around its time.
    HVXWaveformRecordBuilder& onsetPulses(double bpm, double firstTime, float strength = 1.0f,
                                          double endTime = -1.0) {
        const double end = endTime < 0 ? frameCount() * frameTime() : endTime;
        for (double t = firstTime; t < end; t += 60.0 / bpm) onsetAt(t, strength);
        return *this;
    }

    HVXWaveformRecordBuilder& onsetAt(double time, float strength) {
        const double position = time / frameTime();
        const int frame = static_cast<int>(std::floor(position));
        const float fraction = static_cast<float>(position - frame);
        addTo(1, frame, strength * (1.0f - fraction));
        addTo(1, frame + 1, strength * fraction);
        return *this;
    }

    // Sets array 2 to `level` over [from, to) seconds.
    HVXWaveformRecordBuilder& melody(double from, double to, float level) {
        const int first = std::max(0, static_cast<int>(std::ceil(from / frameTime())));
        const int end = std::min(frameCount(), static_cast<int>(std::ceil(to / frameTime())));
        for (int i = first; i < end; ++i) m_arrays[2][i] = level;
        return *this;
    }

    // Sets array 2 over beats [fromBeat, toBeat) of a grid at bpm whose beat 0 is at `phase`.
    HVXWaveformRecordBuilder& melodyBeats(double bpm, double phase, double fromBeat, double toBeat,
                                          float level) {
        const double period = 60.0 / bpm;
        return melody(phase + fromBeat * period, phase + toBeat * period, level);
    }

    std::vector<float>& array(int index) { return m_arrays[index]; }

    HVX::tarvon::WaveformFeatures features() const {
        HVX::tarvon::WaveformFeatures features;
        features.sampleRate = m_sampleRate;
        features.hopSize = m_hopSize;
        features.totalFrames = m_totalFrames;
        for (int a = 0; a < 3; ++a) {
            features.arrays[a].values = m_arrays[a];
            features.arrays[a].isSet.assign(m_arrays[a].size(), a == 0 ? 0 : 1);
        }
        return features;
    }

    // The record as the analyzer leaves it: array 0 unset, arrays 1 and 2 set, array 3 empty
    // frames, valid.
    std::shared_ptr<HVX::tarvon::WaveformData> record() const {
        auto data = std::make_shared<HVX::tarvon::WaveformData>();
        data->sampleRate = m_sampleRate;
        data->hopSize = m_hopSize;
        data->totalFrames = m_totalFrames;
        for (int a = 0; a < 4; ++a) {
            std::vector<HVX::tarvon::WaveformData::FeatureFrame> frames(m_arrays[0].size());
            for (size_t i = 0; a < 3 && i < frames.size(); ++i) {
                frames[i] = {m_arrays[a][i], a != 0};
            }
            if (!frames.empty()) {
                data->featureArrays[a].frames.Add(frames.data(), static_cast<int>(frames.size()));
            }
        }
        data->valid = true;
        return data;
    }

private:
    void addTo(int array, int frame, float value) {
        if (frame >= 0 && frame < frameCount()) m_arrays[array][frame] += value;
    }

    double m_sampleRate;
    int m_hopSize;
    uint64_t m_totalFrames;
    std::vector<float> m_arrays[3];
};
