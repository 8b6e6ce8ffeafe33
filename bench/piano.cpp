// The piano: real-time factor of rendering a six-note chord through the instrument and the
// limiter, frames from a note-on to its first sound, the time to make a new player (a mode
// change, the SoundFont already loaded) and the throughput of parsing raw MIDI bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Harmovexia/editor/piano/HVXPianoKeyboardPlayer.h"
#include "platform/midi/HVXMIDICommand.h"

namespace {

constexpr unsigned long kBuffer = HVXAudioGraphFramesPerBuffer;

std::unique_ptr<HVXPianoKeyboardPlayer> enabledPlayer(qint64 type) {
    HVXAudioGraph::setOfflineRendering(true);
    auto player = std::make_unique<HVXPianoKeyboardPlayer>(type);
    player->setIsEnabled(true);
    return player;
}

void BM_SixNoteChordRealTimeFactor(benchmark::State& state) {
    auto player = enabledPlayer(HVXPianoKeyboardMajorChordPlayer);
    std::vector<float> buffer(kBuffer * 2);
    std::int64_t rendered = 0;
    for (auto _ : state) {
        // The chord is struck again every second, so that six notes always sound.
        if (rendered++ % 172 == 0) {
            for (qint64 note : {48, 60}) {
                player->noteOff(note);
                player->noteOn(note);
            }
        }
        player->pianoSynth()->renderOffline(buffer.data(), kBuffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Seconds of audio per second of work.
    state.counters["x real time"] =
        benchmark::Counter(double(kBuffer) / HVXAudioGraphSampleRate * double(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SixNoteChordRealTimeFactor);

void BM_NoteOnToFirstSound(benchmark::State& state) {
    auto player = enabledPlayer(HVXPianoKeyboardSingleKeyPlayer);
    std::vector<float> buffer(kBuffer * 2);
    double firstSoundFrame = 0;
    for (auto _ : state) {
        player->noteOn(57);
        player->pianoSynth()->renderOffline(buffer.data(), kBuffer);
        unsigned long frame = 0;
        while (frame < kBuffer && std::fabs(buffer[frame * 2]) < 1e-4f) ++frame;
        firstSoundFrame = std::max(firstSoundFrame, double(frame));
        player->noteOff(57);
    }
    state.counters["first sound frame (max)"] = firstSoundFrame;
}
BENCHMARK(BM_NoteOnToFirstSound);

void BM_ModeChangeMakesANewPlayer(benchmark::State& state) {
    auto warm = enabledPlayer(HVXPianoKeyboardSingleKeyPlayer);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            std::make_unique<HVXPianoKeyboardPlayer>(HVXPianoKeyboardMinorChordPlayer));
}
BENCHMARK(BM_ModeChangeMakesANewPlayer)->Unit(benchmark::kMillisecond);

void BM_ParseMIDIBytes(benchmark::State& state) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; bytes.size() < (1 << 20); ++i) {
        bytes.insert(bytes.end(), {0x90, std::uint8_t(i % 128), 100, 0xF8});
        bytes.insert(bytes.end(), {std::uint8_t((i + 4) % 128), 0, 0xB0, 7, 90});
    }
    std::vector<HVXMIDICommand> commands;
    for (auto _ : state) {
        HVXMIDIParser parser;
        commands.clear();
        parser.parse(bytes.data(), bytes.size(), commands);
        benchmark::DoNotOptimize(commands.data());
    }
    state.SetBytesProcessed(qint64(bytes.size()) * state.iterations());
}
BENCHMARK(BM_ParseMIDIBytes);

}  // namespace

BENCHMARK_MAIN();
