/*
 * Reads a song's MIDI path and its key, chord and beat annotations from a numbered folder, works
 * out how much of a time window each key fills, and renders the song to float samples. Two sources
 * feed one synthesiser during rendering: the MIDI player, whose events pass through playEvent, and
 * an optional bass and drum part computed from the chords and beats beforehand. The amount of
 * audio rendered so far is the clock for both, which keeps them together.
 */
#include "HVXPopSongs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "HVXSynthesiser.h"

namespace {

// Channels count from 0. The first three carry the song's own parts, so the added bass takes the
// next one; 9 is the percussion channel of General MIDI.
constexpr int kBassChannel = 3;
constexpr int kDrumChannel = 9;
constexpr int kKick = 36, kSnare = 38, kClosedHiHat = 42;
// Added notes start only between blocks, so the block length bounds their delay: 256 frames are
// about 5.8 ms at 44100 Hz.
constexpr int kBlock = 256;

std::optional<int> pitchClass(const std::string& name) {
    static const std::map<char, int> naturals = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                 {'G', 7}, {'A', 9}, {'B', 11}};
    if (name.empty() || !naturals.count(name[0])) return std::nullopt;
    int pitch = naturals.at(name[0]);
    for (char accidental : name.substr(1)) {
        if (accidental == '#') {
            ++pitch;
        } else if (accidental == 'b') {
            --pitch;
        } else {
            return std::nullopt;
        }
    }
    // Adding 12 first keeps flats from giving a negative remainder: Cb is 0 - 1 + 12 = 11.
    return (pitch + 12) % 12;
}

// Semitones above the root of an inverted chord's bass degree ("3", "b7", ...).
std::optional<int> degreeSemitones(const std::string& degree) {
    static const std::map<std::string, int> degrees = {
        {"1", 0}, {"b2", 1}, {"2", 2},  {"b3", 3}, {"3", 4},   {"4", 5},   {"#4", 6}, {"b5", 6},
        {"5", 7}, {"#5", 8}, {"b6", 8}, {"6", 9},  {"bb7", 9}, {"b7", 10}, {"7", 11}};
    const auto found = degrees.find(degree);
    return found == degrees.end() ? std::nullopt : std::optional<int>(found->second);
}

// "B:maj" gives B, "A:min7/b3" gives C, "N" and unreadable chords give -1.
int chordBass(const std::string& label) {
    const size_t colon = label.find(':');
    const std::optional<int> root = pitchClass(label.substr(0, colon));
    if (!root || colon == std::string::npos) return -1;
    const size_t slash = label.find('/', colon);
    if (slash == std::string::npos) return *root;
    const std::optional<int> degree = degreeSemitones(label.substr(slash + 1));
    // A bass degree missing from the table falls back to the root, so the chord still has a bass
    // note.
    return degree ? (*root + *degree) % 12 : *root;
}

// A file that cannot be opened gives no rows, just as an empty one does; callers check the number
// of fields in a row themselves.
std::vector<std::vector<std::string>> rows(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string field; fields >> field;) row.push_back(field);
        if (!row.empty()) lines.push_back(row);
    }
    return lines;
}

struct NoteEvent {
    double time = 0.0;
    int channel = 0;
    int key = 0;
    int velocity = 0;  // 0 ends the note
};

// The bass line and drum part of the song's annotations, in time order.
std::vector<NoteEvent> bassAndDrumEvents(const HVXPopSong& song) {
    std::vector<NoteEvent> events;
    for (size_t i = 0; i < song.beats.size(); ++i) {
        const double time = song.beats[i].time;
        // The last beat has no successor to measure against and is taken to last half a second.
        const double next = i + 1 < song.beats.size() ? song.beats[i + 1].time : time + 0.5;
        const double length = next - time;
        // Looking 0.05 s past the beat lets a chord annotated slightly late still count: a beat at
        // 9.97 picks the chord that starts at 10.00.
        const auto chord = std::find_if(song.chords.begin(), song.chords.end(), [&](const auto& c) {
            return c.start <= time + 0.05 && time + 0.05 < c.end;
        });
        if (chord != song.chords.end() && chord->bass >= 0) {
            // A1 to G#2.
            const int key = 33 + (chord->bass + 3) % 12;
            // With C as 0, a bass of 9 (A) gives key 33, 0 gives 36 and 8 gives 44. The note ends
            // at 85% of the beat, so that a repeated note is struck anew.
            events.push_back({time, kBassChannel, key, 96});
            events.push_back({time + 0.85 * length, kBassChannel, key, 0});
        }
        // Beats counted from the last bar start: the kick on one and three, the snare on two and
        // four, the hi-hat on every beat and between beats.
        size_t beatInBar = 0;
        // Without a bar start behind it the count runs back to the song's first beat, which then
        // serves as one.
        for (size_t j = i; j > 0 && !song.beats[j].barStart; --j) ++beatInBar;
        const int drum = beatInBar % 2 == 0 ? kKick : kSnare;
        events.push_back({time, kDrumChannel, drum, 100});
        events.push_back({time + 0.1, kDrumChannel, drum, 0});
        for (double hat : {time, time + 0.5 * length}) {
            events.push_back({hat, kDrumChannel, kClosedHiHat, 70});
            events.push_back({hat + 0.05, kDrumChannel, kClosedHiHat, 0});
        }
    }
    // The events above are added out of order, a bass note's end before the drum's earlier one,
    // while rendering walks the list once and relies on rising times.
    std::stable_sort(events.begin(), events.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });
    return events;
}

// What the MIDI player hands the synthesiser: every event, program changes replaced by the
// rendering's instruments.
struct Playback {
    // Borrowed from the HVXSynthesiser of the rendering, which must outlive the player that calls
    // back with this struct.
    fluid_synth_t* synth = nullptr;
    std::array<int, 3> programs{};
};

int playEvent(void* data, fluid_midi_event_t* event) {
    const auto* playback = static_cast<const Playback*>(data);
    const int channel = fluid_midi_event_get_channel(event);
    // 0xC0 is the MIDI status of a program change. Letting the file's own through on the first
    // three channels would undo the instruments set before playing.
    if (fluid_midi_event_get_type(event) == 0xC0 && channel >= 0 && channel < 3) {
        return fluid_synth_program_change(playback->synth, channel,
                                          playback->programs[size_t(channel)]);
    }
    return fluid_synth_handle_midi_event(playback->synth, event);
}

}  // namespace

std::vector<std::pair<HVXSongKey, double>> HVXPopSong::keyShares(double from, double to) const {
    std::vector<std::pair<HVXSongKey, double>> shares;
    double total = 0.0;
    for (const HVXPopKeySpan& span : keys) {
        // The overlap of the span with the window: a span from 10 to 30 in a window from 20 to 50
        // counts 10 seconds. Without an overlap the result is 0 and the span is skipped.
        const double length = std::max(0.0, std::min(span.end, to) - std::max(span.start, from));
        if (length <= 0.0) continue;
        total += length;
        auto same = std::find_if(shares.begin(), shares.end(), [&](const auto& share) {
            return share.first.keyRow() == span.key.keyRow();
        });
        if (same == shares.end()) {
            shares.push_back({span.key, length});
        } else {
            same->second += length;
        }
    }
    // Shares are parts of the annotated time inside the window, not of the window's length, so
    // they add up to 1: 30 s of one key and 10 s of another give 0.75 and 0.25.
    for (auto& share : shares) share.second = total > 0.0 ? share.second / total : 0.0;
    std::stable_sort(shares.begin(), shares.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return shares;
}

std::string HVXPopSongFixtureFolder() { return HVX_POP_SONG_FIXTURES; }

std::optional<HVXSongKey> HVXPopKey(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::optional<int> tonic = pitchClass(text.substr(0, colon));
    const std::string mode = text.substr(colon + 1);
    if (!tonic || (mode != "maj" && mode != "min")) return std::nullopt;
    return HVXSongKey{*tonic, mode == "maj" ? HVXScale::Major : HVXScale::NaturalMinor};
}

std::optional<HVXPopSong> HVXReadPopSong(const std::string& collectionFolder, int number) {
    char name[8];
    // Folder and MIDI file share the padded number: 7 gives 007/007.mid.
    std::snprintf(name, sizeof name, "%03d", number);
    const std::filesystem::path folder = std::filesystem::path(collectionFolder) / name;
    HVXPopSong song;
    song.number = number;
    song.midiPath = (folder / (std::string(name) + ".mid")).string();
    if (!std::filesystem::exists(song.midiPath)) return std::nullopt;
    for (const auto& row : rows((folder / "key_audio.txt").string())) {
        // One unreadable key row refuses the whole song, whereas chord and beat rows without three
        // fields are merely passed over.
        const std::optional<HVXSongKey> key = row.size() == 3 ? HVXPopKey(row[2]) : std::nullopt;
        if (!key) return std::nullopt;
        song.keys.push_back({std::stod(row[0]), std::stod(row[1]), *key});
    }
    for (const auto& row : rows((folder / "chord_midi.txt").string())) {
        if (row.size() == 3)
            song.chords.push_back({std::stod(row[0]), std::stod(row[1]), chordBass(row[2])});
    }
    for (const auto& row : rows((folder / "beat_midi.txt").string())) {
        if (row.size() == 3) song.beats.push_back({std::stod(row[0]), std::stod(row[2]) == 1.0});
    }
    // A missing key file ends here too, as it gives no rows. Missing chords or beats are accepted
    // and leave the added part without bass or altogether empty.
    if (song.keys.empty()) return std::nullopt;
    return song;
}

std::vector<float> HVXRenderPopSong(const HVXPopSong& song, const HVXPopRendering& rendering) {
    HVXSynthesiser synthesiser(rendering.soundFont);
    if (!synthesiser.get()) return {};
    Playback playback{synthesiser.get(),
                      {rendering.melodyProgram, rendering.bridgeProgram, rendering.pianoProgram}};
    // Set ahead of playing for files that hold no program change for a channel.
    for (int channel = 0; channel < 3; ++channel) {
        fluid_synth_program_change(playback.synth, channel, playback.programs[size_t(channel)]);
    }
    fluid_synth_program_change(playback.synth, kBassChannel, rendering.bassProgram);
    const std::vector<NoteEvent> extra =
        rendering.bassAndDrums ? bassAndDrumEvents(song) : std::vector<NoteEvent>();

    fluid_player_t* player = new_fluid_player(synthesiser.get());
    if (!player) return {};
    fluid_player_set_playback_callback(player, playEvent, &playback);
    std::vector<float> samples;
    if (fluid_player_add(player, song.midiPath.c_str()) == FLUID_OK &&
        fluid_player_play(player) == FLUID_OK) {
        // The song is rendered from its beginning and the lead-in cut off afterwards, so notes and
        // controls from before the start are in effect. Doubling after the conversion to a whole
        // number keeps the cut on a frame boundary: 10 s are 441000 frames, 882000 samples.
        const size_t skipped =
            2 * size_t(std::max(0.0, rendering.startSeconds) * HVXSongSampleRate);
        const double end =
            (std::max(0.0, rendering.startSeconds) + rendering.maximumSeconds) * HVXSongSampleRate;
        size_t next = 0;
        while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING &&
               double(samples.size() / 2) < end) {
            const double now = double(samples.size() / 2) / HVXSongSampleRate;
            // Sends each event that has come due since the last block, before the next block is
            // rendered; next never moves back.
            for (; next < extra.size() && extra[next].time <= now; ++next) {
                const NoteEvent& event = extra[next];
                if (event.velocity > 0) {
                    fluid_synth_noteon(playback.synth, event.channel, event.key, event.velocity);
                } else {
                    fluid_synth_noteoff(playback.synth, event.channel, event.key);
                }
            }
            synthesiser.render(kBlock, samples);
        }
        fluid_player_stop(player);
        // The notes still sounding fade out over a second.
        fluid_synth_all_notes_off(synthesiser.get(), -1);
        synthesiser.render(HVXSongSampleRate, samples);
        // A song shorter than the start time leaves fewer samples than are to be skipped, hence
        // the minimum.
        samples.erase(samples.begin(), samples.begin() + std::min(skipped, samples.size()));
    }
    delete_fluid_player(player);
    // Done after the cut, so the peak is that of the excerpt and not of the part dropped.
    HVXNormalisePeak(samples);
    return samples;
}
