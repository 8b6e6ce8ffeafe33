#pragma once
/*
 * Audio fixture maker for tests: synthesises deterministic test music as interleaved float PCM
 * in memory and writes it as audio files. Lossless and PCM formats go through libsndfile (odd
 * FLAC depths through libFLAC), compressed ones through the ffmpeg program. Every writer returns
 * the written path, or an empty string on failure; nothing is left half-written at the path.
 *
 * Channel c of a signal depends only on c, so the first two channels of a six-channel signal
 * equal the two channels of its stereo twin.
 */
#include <cstdint>
#include <string>
#include <vector>

struct HVXSignal {
    enum class Kind {
        Sine,      // frequency, amplitude
        Harmonic,  // frequency with eight decaying harmonics
        Chord,     // triad of keyRoot (major or minor) over its bass note, with harmonics
        Drums,     // kick on every beat, snare on 2 and 4, hi-hat on eighths, at tempo
        Silence,
        Clipping,  // sine at 1.5 × amplitude, clipped to ±1
        NaNs,      // sine with NaN, +inf and -inf samples every 1000 samples
        Click,     // silence with a short impulse at clickTime
        Noise,     // white noise from seed
    };
    Kind kind = Kind::Sine;
    int sampleRate = 44100;
    int channels = 2;
    double seconds = 1.0;
    double frequency = 440.0;
    double amplitude = 0.5;
    int keyRoot = 0;  // pitch class, 0 = C
    bool minor = false;
    double tempo = 120.0;
    double clickTime = 1.0;
    uint32_t seed = 1;
};

enum class HVXFixtureFormat {
    Wav8,
    Wav16,
    Wav24,
    WavFloat,
    WavDouble,
    Aiff16,
    Flac16,
    Flac24,
    Mp3Cbr,        // 192 kbit/s
    Mp3Vbr,        // with a Xing/LAME information frame
    Mp3VbrNoXing,  // without one
    M4aAac,
    M4aAlac,
};

// Interleaved samples, frames × channels.
std::vector<float> HVXSynthesize(const HVXSignal& signal);

std::string HVXWriteAudioFixture(const std::string& path, const std::vector<float>& interleaved,
                                 int sampleRate, int channels, HVXFixtureFormat format);
std::string HVXWriteAudioFixture(const std::string& path, const HVXSignal& signal,
                                 HVXFixtureFormat format);

// A FLAC of any depth libFLAC accepts (4 to 24 bits), e.g. 12 or 20 bits.
std::string HVXWriteFlacFixture(const std::string& path, const std::vector<float>& interleaved,
                                int sampleRate, int channels, int bitsPerSample);

// One MP4 (or M4A, after the path's extension) with one audio track per element of tracks.
enum class HVXTrackCodec { Aac, Alac };
std::string HVXWriteMultiTrackMp4(const std::string& path,
                                  const std::vector<std::vector<float>>& tracks, int sampleRate,
                                  int channels, HVXTrackCodec codec);
