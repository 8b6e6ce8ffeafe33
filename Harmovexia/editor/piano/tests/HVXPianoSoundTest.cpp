/*
 * Renders piano notes offline into memory and checks the sound by numbers: pitch by probing single
 * frequencies, loudness by root mean square and peak. The fixture switches the audio graph to
 * offline rendering before a test builds its player. Note-ons go to the player, samples come back
 * from its synth, and the helpers reduce them to one figure that a test can compare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Harmovexia/editor/piano/HVXPianoKeyboardPlayer.h"

namespace {

constexpr double kSampleRate = HVXAudioGraphSampleRate;

// The left channel of `frames` frames rendered after the player's note-on.
std::vector<float> renderNote(HVXPianoKeyboardPlayer& player, qint64 note, unsigned long frames) {
    player.setIsEnabled(true);
    player.noteOn(note);
    // Frames are interleaved with the left sample first, so the buffer needs two floats per frame
    // and the left channel sits at the even indices.
    std::vector<float> stereo(frames * 2);
    player.pianoSynth()->renderOffline(stereo.data(), frames);
    std::vector<float> left(frames);
    for (unsigned long i = 0; i < frames; ++i) left[i] = stereo[i * 2];
    return left;
}

// Correlates the samples with a cosine and a sine of the given frequency and returns the length of
// that vector, so the phase of the tone does not matter. The sum is not divided by the sample
// count, so compare magnitudes only between buffers of equal length.
double magnitudeAt(const std::vector<float>& samples, double frequency) {
    double real = 0.0;
    double imaginary = 0.0;
    const double step = 2.0 * std::numbers::pi * frequency / kSampleRate;
    for (size_t i = 0; i < samples.size(); ++i) {
        // A Hann window fades both ends towards zero, which keeps a tone with a broken last cycle
        // from leaking far into other frequencies.
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / samples.size());
        real += samples[i] * window * std::cos(step * i);
        imaginary -= samples[i] * window * std::sin(step * i);
    }
    return std::hypot(real, imaginary);
}

// The strongest frequency in [low, high], in steps of a quarter hertz.
double strongestFrequency(const std::vector<float>& samples, double low, double high) {
    double best = low;
    // Lies below every possible magnitude, so the first candidate is taken even in silence; on a
    // tie the lower frequency stays.
    double bestMagnitude = -1.0;
    for (double frequency = low; frequency <= high; frequency += 0.25) {
        const double magnitude = magnitudeAt(samples, frequency);
        if (magnitude > bestMagnitude) {
            bestMagnitude = magnitude;
            best = frequency;
        }
    }
    return best;
}

// Needs at least one sample: an empty vector would divide zero by zero and give NaN.
double rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float sample : samples) sum += double(sample) * sample;
    return std::sqrt(sum / samples.size());
}

class HVXPianoSound : public testing::Test {
protected:
    void SetUp() override { HVXAudioGraph::setOfflineRendering(true); }
};

TEST_F(HVXPianoSound, NoteFiftySevenSoundsAtTwoHundredTwentyHertz) {
    HVXPianoKeyboardPlayer player(HVXPianoKeyboardSingleKeyPlayer);
    ASSERT_NE(player.pianoSynth()->instrumentUnit(), nullptr);
    // Key 57 is twelve semitones below A at 440 Hz (key 69), hence 440 / 2 = 220 Hz.
    const std::vector<float> samples = renderNote(player, 57, 16384);
    EXPECT_NEAR(strongestFrequency(samples, 150.0, 300.0), 220.0, 2.0);
}

TEST_F(HVXPianoSound, MajorChordOnMiddleCShowsItsThreeNotes) {
    HVXPianoKeyboardPlayer player(HVXPianoKeyboardMajorChordPlayer);
    const std::vector<float> samples = renderNote(player, 60, 16384);
    // 300 Hz lies between the chord's two lower notes, 261.6 and 329.6 Hz, so it measures what is
    // there without a note.
    const double floor = magnitudeAt(samples, 300.0);
    for (double frequency : {261.6, 329.6, 392.0}) {
        SCOPED_TRACE(frequency);
        EXPECT_NEAR(strongestFrequency(samples, frequency - 8.0, frequency + 8.0), frequency, 2.0);
        EXPECT_GT(magnitudeAt(samples, frequency), 5.0 * floor);
    }
}

TEST_F(HVXPianoSound, VolumeZeroIsSilent) {
    HVXPianoKeyboardPlayer player(HVXPianoKeyboardMajorChordPlayer);
    player.setVolume(0.0f);
    EXPECT_LT(rms(renderNote(player, 60, 8192)), 1e-5);
}

TEST_F(HVXPianoSound, FullVolumeSixNoteChordNeverPassesFullScale) {
    HVXPianoKeyboardPlayer player(HVXPianoKeyboardMajorChordPlayer);
    player.setIsEnabled(true);
    // The chords cover keys 48, 52, 55 and 60, 64, 67, so six different notes sound together.
    player.noteOn(48);
    player.noteOn(60);
    std::vector<float> stereo(2 * 44100);
    player.pianoSynth()->renderOffline(stereo.data(), 44100);
    float peak = 0.0f;
    for (float sample : stereo) peak = std::max(peak, std::fabs(sample));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);  // loud enough that the limiter had work to do
}

TEST_F(HVXPianoSound, HalvingTheVolumeLowersTheLevelBySixDecibels) {
    HVXPianoKeyboardPlayer louder(HVXPianoKeyboardSingleKeyPlayer);
    louder.setVolume(0.25f);
    HVXPianoKeyboardPlayer softer(HVXPianoKeyboardSingleKeyPlayer);
    softer.setVolume(0.125f);
    // With amplitude proportional to volume, 20 * log10(0.25 / 0.125) = 20 * log10(2), about 6.02
    // dB.
    const double difference =
        20.0 * std::log10(rms(renderNote(louder, 57, 8192)) / rms(renderNote(softer, 57, 8192)));
    EXPECT_NEAR(difference, 6.02, 0.5);
}

}  // namespace
