#pragma once
/*
 * Pop songs whose keys people annotated: piano arrangements of the POP909 collection, one folder a
 * song ("001" ...) holding "NNN.mid" (tracks MELODY, BRIDGE and PIANO on channels 0 to 2),
 * "key_audio.txt" (start, end, key such as "Gb:maj" or "C#:min"), "chord_midi.txt" (start, end,
 * chord such as "B:maj", "A:min7/b3" or "N") and "beat_midi.txt" (time, a flag, 1 on a bar's first
 * beat). A song is played through a General MIDI SoundFont with FluidSynth, its three parts on
 * instruments of the caller's choice; a bass line (chord roots, or the bass note an inverted chord
 * names, on every beat) and a drum part (kick, snare and hi-hats on the annotated beats) can be
 * added.
 */
#include <optional>
#include <string>
#include <vector>

#include "HVXSongRenderer.h"

struct HVXPopKeySpan {
    double start = 0.0, end = 0.0;
    HVXSongKey key;
};

struct HVXPopChord {
    double start = 0.0, end = 0.0;
    int bass = -1;  // pitch class of the chord's bass note, 0 = C; -1 for no chord
};

struct HVXPopBeat {
    double time = 0.0;
    bool barStart = false;
};

struct HVXPopSong {
    int number = 0;
    std::string midiPath;
    std::vector<HVXPopKeySpan> keys;
    std::vector<HVXPopChord> chords;
    std::vector<HVXPopBeat> beats;

    // The keys by the share they hold of the annotated time between two times, largest first
    // (ties by first appearance); the shares sum to 1.
    std::vector<std::pair<HVXSongKey, double>> keyShares(double from, double to) const;
};

// The folder of the few pop songs kept with the tests.
std::string HVXPopSongFixtureFolder();

// The song in the folder (a collection folder and the number's three-digit name); nothing when a
// file is missing or a key cannot be read.
std::optional<HVXPopSong> HVXReadPopSong(const std::string& collectionFolder, int number);

// A key annotation's key: a tonic ("C", "F#", "Bb"), ":" and "maj" or "min".
std::optional<HVXSongKey> HVXPopKey(const std::string& text);

struct HVXPopRendering {
    std::string soundFont = HVXGeneralMidiSoundFont;
    int melodyProgram = 0;
    int bridgeProgram = 0;
    int pianoProgram = 0;
    bool bassAndDrums = false;
    int bassProgram = 33;
    double startSeconds = 0.0;
    double maximumSeconds = 600.0;
};

// Interleaved stereo at 44100 Hz from startSeconds on, peak 0.7; empty when FluidSynth or the
// SoundFont is missing or the MIDI file cannot be played.
std::vector<float> HVXRenderPopSong(const HVXPopSong& song, const HVXPopRendering& rendering);
