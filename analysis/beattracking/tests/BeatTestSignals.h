#pragma once
// Generated test signals for the beat-tracking engine: deterministic noise, clicks and drum loops.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace BeatTestSignals {

// Deterministic white noise in [-1, 1).
class Noise {
public:
    explicit Noise(uint32_t seed = 12345) : m_state(seed) {}
    float next() {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<float>(m_state >> 8) / 8388608.0f - 1.0f;
    }

private:
    uint32_t m_state;
};

// Decaying noise bursts at `clicks` (sample positions) over a low noise floor that fades in
// over the first 0.4 s.
inline std::vector<float> ClickTrack(int sampleRate, double seconds, const std::vector<int>& clicks,
                                     float floor = 0.01f) {
    std::vector<float> out(static_cast<size_t>(seconds * sampleRate));
    Noise noise(7);
    const double fade = 0.4 * sampleRate;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = floor * noise.next() * static_cast<float>(std::min(1.0, i / fade));
    const int length = sampleRate / 50;
    for (int start : clicks)
        for (int i = 0; i < length && start + i < static_cast<int>(out.size()); ++i)
            out[start + i] += 0.8f * noise.next() * std::exp(-i / (0.002f * sampleRate));
    return out;
}

inline void AddKick(std::vector<float>& out, int start, int sampleRate, float gain = 0.9f) {
    const int length = static_cast<int>(0.15 * sampleRate);
    double phase = 0.0;
    for (int i = 0; i < length && start + i < static_cast<int>(out.size()); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        phase += 2.0 * M_PI * (50.0 + 100.0 * std::exp(-t / 0.03)) / sampleRate;
        out[start + i] += gain * static_cast<float>(std::sin(phase) * std::exp(-t / 0.05));
    }
}

inline void AddNoiseHit(std::vector<float>& out, int start, int sampleRate, double decay,
                        float gain, Noise& noise) {
    const int length = static_cast<int>(decay * 6 * sampleRate);
    for (int i = 0; i < length && start + i < static_cast<int>(out.size()); ++i)
        out[start + i] +=
            gain * noise.next() *
            static_cast<float>(std::exp(-static_cast<double>(i) / (decay * sampleRate)));
}

// Kick on every beat; with `full`, snare on beats 2 and 4 and hi-hats on every eighth.
// `offset` seconds of silence come first.
inline std::vector<float> DrumLoop(double bpm, double seconds, int sampleRate, bool full = true,
                                   double offset = 0.0, std::vector<int>* kicks = nullptr) {
    std::vector<float> out(static_cast<size_t>((seconds + offset) * sampleRate), 0.0f);
    Noise noise(99);
    const double beat = 60.0 / bpm;
    int index = 0;
    // Hits stop a quarter second before the end, so every one of them sounds.
    for (double t = 0.0; t < seconds - 0.25; t += beat / 2, ++index) {
        const int at = static_cast<int>((t + offset) * sampleRate);
        if (index % 2 == 0) {
            AddKick(out, at, sampleRate);
            if (kicks) kicks->push_back(at);
            if (full && (index / 2) % 4 % 2 == 1)
                AddNoiseHit(out, at, sampleRate, 0.03, 0.4f, noise);
        }
        if (full) AddNoiseHit(out, at, sampleRate, 0.005, 0.15f, noise);
    }
    return out;
}

// A 1 kHz click of 30 ms on every beat, switched on and off for whole blocks of 1024 samples,
// as a volume gate evaluated once per block renders it: each click starts on the block edge at
// or after its beat, so the onsets wander by up to 23 ms around a steady tempo.
inline std::vector<float> BlockGatedClicks(double bpm, double seconds, int sampleRate) {
    constexpr int kBlock = 1024;
    std::vector<float> out(static_cast<size_t>(seconds * sampleRate), 0.0f);
    const double beat = 60.0 / bpm;
    for (size_t start = 0; start < out.size(); start += kBlock) {
        const double t = static_cast<double>(start) / sampleRate;
        if (std::fmod(t, beat) >= 0.03) continue;
        for (size_t i = start; i < std::min(out.size(), start + kBlock); ++i)
            out[i] = 0.8f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / sampleRate));
    }
    return out;
}

}  // namespace BeatTestSignals
