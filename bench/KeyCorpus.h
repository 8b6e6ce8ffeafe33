#pragma once
// The labelled songs of the key benchmark and of the fit of the service's key decision, held
// apart: every song belongs to one part, Fit (the key profiles are taken from it), Choose (scored
// with Fit when the settings are chosen by the source left out, bench/KeyModelFit.h) or Report
// (only ever scored). A song is a piece of the song generator
// (tests/support/HVXSongRenderer: its chosen key), a folk tune of the collection kept with the
// tests (tests/support/HVXFolkTunes: its K: fields) or a pop song of the POP909 songs kept in
// bench/data/pop909 (tests/support/HVXPopSongs: the keys annotated), rendered with one General
// MIDI SoundFont. Fit uses one SoundFont, Choose two, Report three for the generated songs and folk
// tunes; tunes are transposed and voiced by their number so that every key and several
// instruments occur. A pop song is rendered once, its SoundFont, instruments and added bass and
// drums taken by its number.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/HVXFolkTunes.h"
#include "tests/support/HVXPopSongs.h"
#include "tests/support/HVXSongRenderer.h"

enum class HVXKeyCorpusPart { Fit, Choose, Report };

struct HVXKeyCorpusSong {
    std::string source;  // "generated", "folk" or "POP909"
    std::string style;
    std::string soundFontName;
    // The keys written, in order; a key-changing song has two or more. A pop song's are the keys
    // holding at least kHVXSecondKeyShare of its time, by their share.
    std::vector<int> keyRows;
    std::string name;  // for reports
    // What to render: a generated song, the folk tune of that number, or a pop song.
    HVXSongDescription generated;
    int folkTune = -1;
    HVXTuneRendering folkRendering;
    std::optional<HVXPopSong> popSong;
    HVXPopRendering popRendering;
};

inline constexpr double kHVXSecondKeyShare = 0.25;
// The pop songs that may be used; the collection's later songs are kept for checks made elsewhere.
inline constexpr int kHVXPopSongsUsed = 800;
// The length of a pop song rendered, from its start.
inline constexpr double kHVXPopSongSeconds = 120.0;

struct HVXKeyCorpusSoundFont {
    std::string name;
    std::string path;
};

inline const std::vector<HVXKeyCorpusSoundFont>& HVXKeyCorpusSoundFonts() {
    static const std::vector<HVXKeyCorpusSoundFont> fonts = {
        {"FluidR3", HVXGeneralMidiSoundFont},
        {"TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2"},
        {"MuseScore", "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3"},
    };
    return fonts;
}

inline int HVXKeyCorpusSoundFontCount(HVXKeyCorpusPart part) {
    return part == HVXKeyCorpusPart::Fit ? 1 : part == HVXKeyCorpusPart::Choose ? 2 : 3;
}

// The folk tunes' part by their number: two in five fit, one chooses, two report.
inline HVXKeyCorpusPart HVXFolkTunePart(int number) {
    const int slot = number % 5;
    return slot < 2    ? HVXKeyCorpusPart::Fit
           : slot == 2 ? HVXKeyCorpusPart::Choose
                       : HVXKeyCorpusPart::Report;
}

// The pop songs' part by their number: of eight, one chooses, one reports and the others fit;
// songs are cut to their first two minutes, to keep the programs' time short.
inline HVXKeyCorpusPart HVXPopSongPart(int number) {
    switch (number % 8) {
        case 2:
            return HVXKeyCorpusPart::Choose;
        case 3:
            return HVXKeyCorpusPart::Report;
        default:
            return HVXKeyCorpusPart::Fit;
    }
}

inline std::vector<HVXKeyCorpusSong> HVXPopSongs(HVXKeyCorpusPart part) {
    static constexpr int kMelodyPrograms[] = {0, 73, 65, 80, 52, 71};
    static constexpr int kBridgePrograms[] = {0, 48, 11, 89};
    static constexpr int kPianoPrograms[] = {0, 4, 1, 5, 0};
    static constexpr int kBassPrograms[] = {33, 38, 34};
    std::vector<HVXKeyCorpusSong> songs;
    for (int number = 1; number <= kHVXPopSongsUsed; ++number) {
        if (HVXPopSongPart(number) != part) continue;
        std::optional<HVXPopSong> pop = HVXReadPopSong(HVX_POP909_FOLDER, number);
        if (!pop) continue;
        HVXKeyCorpusSong song;
        song.source = "POP909";
        const int variant = number / 8;
        const HVXKeyCorpusSoundFont& soundFont = HVXKeyCorpusSoundFonts()[size_t(variant % 3)];
        song.soundFontName = soundFont.name;
        song.popRendering.soundFont = soundFont.path;
        song.popRendering.bassAndDrums = variant / 3 % 2 == 0;
        song.popRendering.melodyProgram = kMelodyPrograms[number % 6];
        song.popRendering.bridgeProgram = kBridgePrograms[number % 4];
        song.popRendering.pianoProgram = kPianoPrograms[number % 5];
        song.popRendering.bassProgram = kBassPrograms[number % 3];
        song.popRendering.maximumSeconds = kHVXPopSongSeconds;
        song.style = song.popRendering.bassAndDrums ? "band" : "piano";
        for (const auto& [key, share] : pop->keyShares(0.0, kHVXPopSongSeconds)) {
            if (song.keyRows.empty() || share >= kHVXSecondKeyShare) {
                song.keyRows.push_back(key.keyRow());
            }
        }
        char name[16];
        std::snprintf(name, sizeof name, "song %03d", number);
        song.name = name;
        song.popSong = std::move(pop);
        songs.push_back(std::move(song));
    }
    return songs;
}

inline std::vector<HVXKeyCorpusSong> HVXKeyCorpus(HVXKeyCorpusPart part) {
    static constexpr HVXSongStyle kStyles[] = {HVXSongStyle::Pop,         HVXSongStyle::Dance,
                                               HVXSongStyle::Piano,       HVXSongStyle::Waltz,
                                               HVXSongStyle::DrumAndBass, HVXSongStyle::HipHop,
                                               HVXSongStyle::KeyChange};
    static constexpr int kMelodyPrograms[] = {0, 40, 73, 21, 24, 71, 22};
    static constexpr int kChordPrograms[] = {0, 24, 48, 4, 21};
    static constexpr int kBassPrograms[] = {32, 33, 43, 0};
    const int songsPerStyle = part == HVXKeyCorpusPart::Fit ? 40 : 20;
    const uint32_t firstSeed = part == HVXKeyCorpusPart::Fit      ? 2000
                               : part == HVXKeyCorpusPart::Choose ? 3000
                                                                  : 1;
    std::vector<HVXKeyCorpusSong> songs;
    for (int font = 0; font < HVXKeyCorpusSoundFontCount(part); ++font) {
        const HVXKeyCorpusSoundFont& soundFont = HVXKeyCorpusSoundFonts()[size_t(font)];
        uint32_t seed = firstSeed;
        for (HVXSongStyle style : kStyles) {
            for (int i = 0; i < songsPerStyle; ++i, ++seed) {
                HVXKeyCorpusSong song;
                song.source = "generated";
                song.style = HVXSongStyleName(style);
                song.soundFontName = soundFont.name;
                song.generated = HVXRandomSong(style, seed);
                song.generated.soundFont = soundFont.path;
                song.keyRows = {song.generated.key.keyRow()};
                if (style == HVXSongStyle::KeyChange) {
                    song.keyRows.push_back(song.generated.secondKey.keyRow());
                }
                song.name = "seed " + std::to_string(seed) + " " + song.style;
                songs.push_back(song);
            }
        }
        for (const HVXFolkTune& tune : HVXFolkTunes()) {
            if (HVXFolkTunePart(tune.number) != part || tune.keys.empty()) continue;
            HVXKeyCorpusSong song;
            song.source = "folk";
            song.style = tune.keys.size() > 1 ? "key-change" : HVXFolkTuneStyle(tune);
            song.soundFontName = soundFont.name;
            song.folkTune = tune.number;
            const int n = tune.number + 7 * font;
            song.folkRendering.transpose = (tune.number * 7) % 12 - 5;
            song.folkRendering.soundFont = soundFont.path;
            song.folkRendering.melodyProgram = kMelodyPrograms[n % 7];
            song.folkRendering.chordProgram = kChordPrograms[n % 5];
            song.folkRendering.bassProgram = kBassPrograms[n % 4];
            for (const HVXSongKey& key : tune.keys) {
                song.keyRows.push_back(
                    HVXTransposedKey(key, song.folkRendering.transpose).keyRow());
            }
            song.name = "tune " + std::to_string(tune.number) + " \"" + tune.title + "\"";
            songs.push_back(song);
        }
    }
    for (HVXKeyCorpusSong& song : HVXPopSongs(part)) songs.push_back(std::move(song));
    return songs;
}

// The weighted score of a found key row for a written one: 1 for the right key, 0.5 for the fifth
// above, 0.3 for the relative key, 0.2 for the parallel key, else 0.
inline double HVXKeyCorpusScore(int found, int expected) {
    if (found < 0) return 0.0;
    if (found == expected) return 1.0;
    const bool foundMinor = found >= 12, expectedMinor = expected >= 12;
    const int step = (found - expected + 24) % 12;
    if (foundMinor == expectedMinor) return step == 7 ? 0.5 : 0.0;
    if (found == HVXRelativeKeyRow(expected)) return 0.3;
    return step == 0 ? 0.2 : 0.0;
}

// The song's score for a found main key: its best over the keys written.
inline double HVXKeyCorpusScore(const HVXKeyCorpusSong& song, int found) {
    double score = 0.0;
    for (int row : song.keyRows) score = std::max(score, HVXKeyCorpusScore(found, row));
    return score;
}

// Interleaved stereo at 44100 Hz; empty when a renderer or the SoundFont is missing.
inline std::vector<float> HVXRenderKeyCorpusSong(const HVXKeyCorpusSong& song) {
    if (song.popSong) return HVXRenderPopSong(*song.popSong, song.popRendering);
    if (song.folkTune >= 0) {
        return HVXRenderFolkTune(HVXFolkTunes()[size_t(song.folkTune)], song.folkRendering);
    }
    return HVXRenderSong(song.generated).samples;
}
