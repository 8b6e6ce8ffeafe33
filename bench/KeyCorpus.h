#pragma once
// The labelled songs of the key benchmark and of the fit of the service's key decision, held
// apart: every song belongs to one part, Fit (the key profiles are taken from it), Choose (the
// settings are chosen on it) or Report (only ever scored). A song is a piece of the song generator
// (tests/support/HVXSongRenderer: its chosen key) or a folk tune of the collection kept with the
// tests (tests/support/HVXFolkTunes: its K: fields), rendered with one General MIDI SoundFont.
// Fit uses one SoundFont, Choose two, Report three; tunes are transposed and voiced by their
// number so that every key and several instruments occur.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/HVXFolkTunes.h"
#include "tests/support/HVXSongRenderer.h"

enum class HVXKeyCorpusPart { Fit, Choose, Report };

struct HVXKeyCorpusSong {
    std::string source;  // "generated" or "folk"
    std::string style;
    std::string soundFontName;
    std::vector<int> keyRows;  // the keys written, in order; a key-changing song has two or more
    std::string name;          // for reports
    // What to render: a generated song, or the folk tune of that number.
    HVXSongDescription generated;
    int folkTune = -1;
    HVXTuneRendering folkRendering;
};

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
    if (song.folkTune >= 0) {
        return HVXRenderFolkTune(HVXFolkTunes()[size_t(song.folkTune)], song.folkRendering);
    }
    return HVXRenderSong(song.generated).samples;
}
