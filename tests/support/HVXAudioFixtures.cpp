/*
 * Synthesises repeatable test signals and writes them as audio files through libsndfile, libFLAC
 * or the ffmpeg program. A signal becomes interleaved float samples first, and a writer then
 * encodes these into a temporary file beside the target. Only a finished file is renamed to its
 * final path, so an interrupted run leaves no half-written fixture there. Formats that need ffmpeg
 * take a detour through float WAV files, one for each track. The writers return the path, or an
 * empty string on failure.
 */
#include "HVXAudioFixtures.h"

#include <FLAC/stream_encoder.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

// POSIX leaves this declaration to the program; ffmpeg is started with this environment.
extern char** environ;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Deterministic generator, the same on every machine.
class Lcg {
public:
    // Seed 0 gives the same sequence as seed 1.
    explicit Lcg(uint32_t seed) : m_state(seed ? seed : 1) {}
    // Uniform in [-1, 1).
    double next() {
        // The unsigned overflow is intended: it is the generator's modulus of 2^32.
        m_state = m_state * 1664525u + 1013904223u;
        // Dividing by 2^31 maps state 0 to -1 and state 2^31 to 0; the largest state stays just
        // below 1.
        return static_cast<double>(m_state) / 2147483648.0 - 1.0;
    }

private:
    uint32_t m_state;
};

// Equal temperament around note 69 at 440 Hz; twelve notes lower, 57 gives 220 Hz.
double noteFrequency(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

// Eight harmonics, each at 1/k of the first one's strength. The phase grows with k as well, so a
// channel's phase moves the whole wave in time and leaves its shape alone. The eighth harmonic
// must stay below half the sample rate, or it folds back to a lower tone.
double harmonicTone(double frequency, double t, double phase) {
    double value = 0;
    for (int k = 1; k <= 8; ++k) {
        value += std::sin(kTwoPi * frequency * k * t + phase * k) / k;
    }
    return value * 0.5;
}

// One channel's sample at frame i; the channel only shifts phases and noise seeds.
float sampleAt(const HVXSignal& s, int channel, int64_t i, Lcg& noise) {
    // The noise generator moves on with each draw, so frames have to be asked for in ascending
    // order, starting at 0, to get the same signal again.
    const double t = static_cast<double>(i) / s.sampleRate;
    const double phase = 0.3 * channel;
    switch (s.kind) {
        case HVXSignal::Kind::Sine:
            return static_cast<float>(s.amplitude * std::sin(kTwoPi * s.frequency * t + phase));
        case HVXSignal::Kind::Harmonic:
            return static_cast<float>(s.amplitude * harmonicTone(s.frequency, t, phase));
        case HVXSignal::Kind::Chord: {
            const int root = 60 + s.keyRoot % 12;
            // Root two octaves down, root, third and fifth. Key root 9 in minor gives the notes
            // 45, 69, 72 and 76.
            const int notes[] = {root - 24, root, root + (s.minor ? 3 : 4), root + 7};
            double value = 0;
            for (int note : notes) value += harmonicTone(noteFrequency(note), t, phase);
            return static_cast<float>(s.amplitude * value / 4);
        }
        case HVXSignal::Kind::Drums: {
            // Length of a beat in seconds, so the tempo must be above zero. At 120 a beat lasts
            // 0.5 s and an eighth 0.25 s.
            const double beat = 60.0 / s.tempo;
            const double inBeat = std::fmod(t, beat);
            const int beatIndex = static_cast<int>(t / beat);
            const double inEighth = std::fmod(t, beat / 2);
            // Drawn once per frame and shared by the two noise sounds below.
            const double n = noise.next();
            double value = 0;
            // Kick: a falling sine.
            value += std::sin(kTwoPi * (50 + 100 * std::exp(-inBeat * 30)) * inBeat) *
                     std::exp(-inBeat * 12);
            // Snare: a noise burst on every second beat, at 0.5 s, 1.5 s and so on for tempo 120.
            if (beatIndex % 2 == 1) value += 0.6 * n * std::exp(-inBeat * 25);
            // Hi-hat: a much shorter burst on each eighth.
            value += 0.2 * n * std::exp(-inEighth * 120);
            return static_cast<float>(s.amplitude * value * 0.6);
        }
        case HVXSignal::Kind::Silence:
            return 0.0f;
        case HVXSignal::Kind::Clipping: {
            // The wave is flattened only when the amplitude exceeds 2/3. With amplitude 1 it is
            // cut wherever the sine goes beyond about 0.67.
            const double v = 1.5 * s.amplitude * std::sin(kTwoPi * s.frequency * t + phase);
            return static_cast<float>(std::clamp(v, -1.0, 1.0));
        }
        case HVXSignal::Kind::NaNs:
            // Frames 10, 20 and 30 of each thousand are not finite, in all channels alike; the
            // rest is a plain sine.
            if (i % 1000 == 10) return std::numeric_limits<float>::quiet_NaN();
            if (i % 1000 == 20) return std::numeric_limits<float>::infinity();
            if (i % 1000 == 30) return -std::numeric_limits<float>::infinity();
            return static_cast<float>(s.amplitude * std::sin(kTwoPi * s.frequency * t + phase));
        case HVXSignal::Kind::Click: {
            // The click starts at the frame nearest to clickTime and lasts four frames: 0.9, then
            // 0.45 three times.
            const int64_t at = std::llround(s.clickTime * s.sampleRate);
            return (i >= at && i < at + 4) ? static_cast<float>(0.9 * (i == at ? 1 : 0.5)) : 0.0f;
        }
        case HVXSignal::Kind::Noise:
            return static_cast<float>(s.amplitude * noise.next());
    }
    return 0.0f;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // A file directly under the root gives an empty folder, which still works because the caller
    // adds the slash.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Staying in the target's folder keeps the rename within one file system. The process id keeps
// parallel programs apart, and the name comes last so that ffmpeg still sees the extension it
// picks the container by: "out/a.mp3" in process 42 becomes "out/.hvx-part-42-a.mp3".
std::string temporaryPathFor(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folderOf(path) + "/.hvx-part-" + std::to_string(getpid()) + "-" + name;
}

// The rename replaces an existing file in one step. If it fails, the temporary file is removed and
// the target stays as it was.
bool commit(const std::string& temporary, const std::string& path) {
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Bits of the integer samples of a libsndfile format; 0 for float.
int integerBits(int format) {
    // The mask strips the container, so 16-bit WAV, AIFF and FLAC give the same answer. Double
    // falls to 0 too and takes the float path.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        default:
            return 0;
    }
}

bool writeWithSndfile(const std::string& path, const std::vector<float>& pcm, int rate,
                      int channels, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    // Whole frames only: left-over samples of an incomplete frame are not written.
    const sf_count_t frames = static_cast<sf_count_t>(pcm.size()) / channels;
    bool written = false;
    const int bits = integerBits(format);
    if (bits == 0) {
        written = sf_writef_float(file, pcm.data(), frames) == frames;
    } else {
        // Quantised here, the same way for every container, so twins hold equal integers.
        const double maximum = std::ldexp(1.0, bits - 1) - 1;
        std::vector<int> samples(pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) {
            // NaN and infinities become silence, since rounding them to an integer has no defined
            // result.
            const double v = std::isfinite(pcm[i]) ? std::clamp<double>(pcm[i], -1, 1) : 0.0;
            // libsndfile expects the sample in the top bits of a 32-bit integer. For 16 bits, 0.5
            // gives 16383.5, rounded to 16384 and multiplied by 65536. Full scale is symmetric: -1
            // becomes -32767.
            samples[i] = static_cast<int>(std::lround(v * maximum)) * (1 << (32 - bits));
        }
        written = sf_writef_int(file, samples.data(), frames) == frames;
    }
    // Closing comes first in the expression so that it also happens after a failed write.
    return sf_close(file) == 0 && written;
}

bool runFfmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    std::vector<char*> argv;
    // argv points into the strings of arguments, so that vector must not change from here until
    // the spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // An ffmpeg ended by a signal counts as failed, like one with a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Encodes float WAV sources with ffmpeg into path, through a temporary file.
std::string encodeWithFfmpeg(const std::string& path, const std::vector<std::vector<float>>& tracks,
                             int rate, int channels, const std::vector<std::string>& codec) {
    std::vector<std::string> sources;
    std::vector<std::string> arguments;
    bool ok = true;
    for (size_t i = 0; i < tracks.size() && ok; ++i) {
        // Listed before it is written, so that the clean-up below also removes a source whose
        // writing failed.
        sources.push_back(temporaryPathFor(path) + "." + std::to_string(i) + ".wav");
        ok = writeWithSndfile(sources.back(), tracks[i], rate, channels,
                              SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        arguments.insert(arguments.end(), {"-i", sources.back()});
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
        // One map per input puts every track into the output as its own stream; without them
        // ffmpeg would choose a single audio stream. Maps and codec options must follow all inputs
        // and precede the output name, as ffmpeg applies options to the file named next.
        arguments.insert(arguments.end(), {"-map", std::to_string(i) + ":a"});
    }
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    const std::string temporary = temporaryPathFor(path);
    arguments.push_back(temporary);
    ok = ok && runFfmpeg(arguments);
    for (const auto& source : sources) std::remove(source.c_str());
    if (!ok) {
        std::remove(temporary.c_str());
        return {};
    }
    return commit(temporary, path) ? path : std::string();
}

}  // namespace

std::vector<float> HVXSynthesize(const HVXSignal& signal) {
    if (signal.channels <= 0 || signal.sampleRate <= 0 || signal.seconds <= 0) return {};
    const int64_t frames = std::llround(signal.seconds * signal.sampleRate);
    std::vector<float> pcm(static_cast<size_t>(frames * signal.channels));
    for (int c = 0; c < signal.channels; ++c) {
        // Each channel has its own generator, run from its first frame to its last. A channel's
        // noise thus differs from its neighbour's and does not depend on how many channels there
        // are.
        Lcg noise(signal.seed + 7919u * static_cast<uint32_t>(c));
        for (int64_t i = 0; i < frames; ++i) {
            pcm[static_cast<size_t>(i * signal.channels + c)] = sampleAt(signal, c, i, noise);
        }
    }
    return pcm;
}

std::string HVXWriteAudioFixture(const std::string& path, const std::vector<float>& interleaved,
                                 int sampleRate, int channels, HVXFixtureFormat format) {
    if (channels <= 0 || sampleRate <= 0) return {};
    // Each format sets either this or codec; a value other than 0 selects libsndfile further down.
    int sndfileFormat = 0;
    std::vector<std::string> codec;
    switch (format) {
        case HVXFixtureFormat::Wav8:
            sndfileFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
            break;
        case HVXFixtureFormat::Wav16:
            sndfileFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            break;
        case HVXFixtureFormat::Wav24:
            sndfileFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
            break;
        case HVXFixtureFormat::WavFloat:
            sndfileFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            break;
        case HVXFixtureFormat::WavDouble:
            sndfileFormat = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
            break;
        case HVXFixtureFormat::Aiff16:
            sndfileFormat = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
            break;
        case HVXFixtureFormat::Flac16:
            sndfileFormat = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
            break;
        case HVXFixtureFormat::Flac24:
            sndfileFormat = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
            break;
        case HVXFixtureFormat::Mp3Cbr:
            codec = {"-c:a", "libmp3lame", "-b:a", "192k"};
            break;
        case HVXFixtureFormat::Mp3Vbr:
            codec = {"-c:a", "libmp3lame", "-q:a", "4"};
            break;
        case HVXFixtureFormat::Mp3VbrNoXing:
            // Without the Xing header a reader finds no frame count for the variable bit rate and
            // has to scan the file or estimate its length.
            codec = {"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"};
            break;
        case HVXFixtureFormat::M4aAac:
            codec = {"-c:a", "aac", "-b:a", "160k"};
            break;
        case HVXFixtureFormat::M4aAlac:
            // The sources are float, so the sample format is what holds ALAC to 16 bits.
            codec = {"-c:a", "alac", "-sample_fmt", "s16p"};
            break;
    }
    if (sndfileFormat != 0) {
        const std::string temporary = temporaryPathFor(path);
        if (!writeWithSndfile(temporary, interleaved, sampleRate, channels, sndfileFormat)) {
            std::remove(temporary.c_str());
            return {};
        }
        return commit(temporary, path) ? path : std::string();
    }
    return encodeWithFfmpeg(path, {interleaved}, sampleRate, channels, codec);
}

std::string HVXWriteAudioFixture(const std::string& path, const HVXSignal& signal,
                                 HVXFixtureFormat format) {
    return HVXWriteAudioFixture(path, HVXSynthesize(signal), signal.sampleRate, signal.channels,
                                format);
}

std::string HVXWriteFlacFixture(const std::string& path, const std::vector<float>& interleaved,
                                int sampleRate, int channels, int bitsPerSample) {
    if (channels <= 0 || channels > 8 || bitsPerSample < 4 || bitsPerSample > 24) return {};
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (!encoder) return {};
    const std::string temporary = temporaryPathFor(path);
    // The settings have to be made before the encoder is initialised. The chain stops at the first
    // one refused, and ok then skips the encoding.
    bool ok =
        FLAC__stream_encoder_set_channels(encoder, static_cast<unsigned>(channels)) &&
        FLAC__stream_encoder_set_bits_per_sample(encoder, static_cast<unsigned>(bitsPerSample)) &&
        FLAC__stream_encoder_set_sample_rate(encoder, static_cast<unsigned>(sampleRate)) &&
        FLAC__stream_encoder_set_compression_level(encoder, 5) &&
        FLAC__stream_encoder_init_file(encoder, temporary.c_str(), nullptr, nullptr) ==
            FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    // Scaled by 2^(bits-1), not by the maximum as in writeWithSndfile: at 16 bits 0.5 gives 16384,
    // -1 gives -32768, and 1 gives 32768, which the clamp lowers to 32767.
    const double scale = std::ldexp(1.0, bitsPerSample - 1);
    const auto maximum = static_cast<FLAC__int32>(scale - 1);
    std::vector<FLAC__int32> samples(interleaved.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const double v = std::isfinite(interleaved[i]) ? interleaved[i] * scale : 0.0;
        samples[i] = std::clamp(static_cast<FLAC__int32>(std::lround(v)), -maximum - 1, maximum);
    }
    const auto frames = static_cast<unsigned>(samples.size() / static_cast<size_t>(channels));
    ok = ok && FLAC__stream_encoder_process_interleaved(encoder, samples.data(), frames);
    // Called on the left of && so that it runs after a failure too; it flushes the last block and
    // completes the file's header.
    ok = FLAC__stream_encoder_finish(encoder) && ok;
    FLAC__stream_encoder_delete(encoder);
    if (!ok) {
        std::remove(temporary.c_str());
        return {};
    }
    return commit(temporary, path) ? path : std::string();
}

std::string HVXWriteMultiTrackMp4(const std::string& path,
                                  const std::vector<std::vector<float>>& tracks, int sampleRate,
                                  int channels, HVXTrackCodec codec) {
    if (tracks.empty() || channels <= 0 || sampleRate <= 0) return {};
    std::vector<std::string> options =
        codec == HVXTrackCodec::Aac
            ? std::vector<std::string>{"-c:a", "aac", "-b:a", "128k"}
            : std::vector<std::string>{"-c:a", "alac", "-sample_fmt", "s16p"};
    return encodeWithFfmpeg(path, tracks, sampleRate, channels, options);
}
