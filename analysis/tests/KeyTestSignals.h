#pragma once
// Generated test music for the key analysis tests: sines and chord progressions at 44100 Hz.
#include <cmath>
#include <vector>

namespace keysignals {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

inline std::vector<float> sine(double frequency, double seconds, double amplitude = 0.5) {
    std::vector<float> samples(size_t(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(amplitude * std::sin(2.0 * kPi * frequency * double(i) / kRate));
    }
    return samples;
}

// I-IV-I-V (i-iv-i-v for minor keys) in the key of a key-table row (tonic = row % 12 semitones
// above A, minor from row 12), one chord per second, tones with three partials, detuned by cents.
inline std::vector<float> chordProgression(int row, double cents = 0.0) {
    const bool minor = row >= 12;
    const int third = minor ? 3 : 4;
    const int chords[4][3] = {{0, third, 7}, {5, 5 + third, 12}, {0, third, 7}, {7, 7 + third, 14}};
    const double tonic = 220.0 * std::pow(2.0, (row % 12) / 12.0 + cents / 1200.0);
    const size_t perChord = size_t(kRate);
    std::vector<float> samples(4 * perChord, 0.0f);
    for (int c = 0; c < 4; ++c) {
        for (int note : chords[c]) {
            const double f = tonic * std::pow(2.0, note / 12.0);
            for (size_t i = 0; i < perChord; ++i) {
                const double t = double(i) / kRate;
                const double value = std::sin(2 * kPi * f * t) + 0.4 * std::sin(4 * kPi * f * t) +
                                     0.15 * std::sin(6 * kPi * f * t);
                samples[size_t(c) * perChord + i] += float(0.1 * value);
            }
        }
    }
    return samples;
}

// The three pitch classes (0 = A) with the largest folded sums, strongest first.
inline std::vector<int> strongestClasses(const std::vector<double>& features, size_t offset = 0) {
    double classes[12] = {};
    for (size_t k = 0; k < 88; ++k) {
        classes[k % 12] += features[offset + k];
    }
    std::vector<int> order;
    for (int n = 0; n < 3; ++n) {
        int best = -1;
        for (int c = 0; c < 12; ++c) {
            bool used = false;
            for (int o : order) used = used || o == c;
            if (!used && (best < 0 || classes[c] > classes[best])) best = c;
        }
        order.push_back(best);
    }
    return order;
}

}  // namespace keysignals
