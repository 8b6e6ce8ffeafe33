// Decoding to the analysis format (44.1 kHz interleaved float, 512-frame reads), per format.
// Counter "realtime" is seconds of audio decoded per second of wall time (target: ≥ 100).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "audiofile/HVXAudioFile.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

constexpr double kSeconds = 60.0;

// Fixtures are cached by name alone: on a hit, format and rate are ignored, so each pairing of the
// two needs its own name. The returned reference points into the vector and holds only until a
// call with a new name adds to it.
const std::string& fixture(HVXFixtureFormat format, int rate, const char* name) {
    static QTemporaryDir folder;
    static std::vector<std::pair<std::string, std::string>> made;
    for (const auto& [key, path] : made) {
        if (key == name) return path;
    }
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Drums;
    signal.sampleRate = rate;
    signal.seconds = kSeconds;
    made.emplace_back(name,
                      HVXWriteAudioFixture(folder.filePath(name).toStdString(), signal, format));
    return made.back().second;
}

void decode(benchmark::State& state, HVXFixtureFormat format, int rate, const char* name) {
    const std::string& path = fixture(format, rate, name);
    // Room for one read: 512 frames of 2 channels, 1024 floats or 4096 bytes.
    std::vector<float> block(512 * 2);
    for (auto _ : state) {
        HVXAudioFile* file = nullptr;
        if (HVXAudioFileOpen(&file, path.c_str()) != 0) {
            state.SkipWithError("fixture cannot be opened");
            return;
        }
        // One frame is a packet of 8 bytes, two 32-bit floats. The rate asked for stays 44100 even
        // for the 96 kHz file.
        AudioStreamBasicDescription asbd{
            44100.0, kAudioFormatLinearPCM, kAudioFormatFlagsNativeFloatPacked, 8, 1, 8, 2, 32, 0};
        HVXAudioFileSetReadStreamFormat(file, &asbd);
        for (;;) {
            // List and count are set afresh for each read, because the call takes both by pointer;
            // a frame count of 0 ends the loop.
            AudioBufferList list{1, {{2, static_cast<UInt32>(block.size() * 4), block.data()}}};
            UInt32 frames = 512;
            if (HVXAudioFileRead(file, &frames, &list) != 0 || frames == 0) break;
            benchmark::DoNotOptimize(block.data());
        }
        HVXAudioFileDispose(file);
    }
    // Each iteration decodes the whole 60 s, so an iteration measured at 0.5 s reads as 120.
    state.counters["realtime"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(decode, mp3, HVXFixtureFormat::Mp3Cbr, 44100, "a.mp3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, aac, HVXFixtureFormat::M4aAac, 44100, "a.m4a")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, flac24_96k, HVXFixtureFormat::Flac24, 96000, "a.flac")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
