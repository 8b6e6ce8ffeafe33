#pragma once
/*
 * Folk tunes whose keys their authors wrote: a selection of the Nottingham Music Database (see
 * fixtures/README.md), ABC text with K: fields and chord symbols. A tune is rendered by abcmidi's
 * abc2midi (melody, chords and bass from the chord symbols) and played through a General MIDI
 * SoundFont with FluidSynth, transposed and with instruments of the caller's choice.
 */
#include <optional>
#include <string>
#include <vector>

#include "HVXSongRenderer.h"

struct HVXFolkTune {
    int number = 0;  // position in the collection, from 0
    std::string title;
    std::string meter;             // the first M: field, "4/4" when none
    std::vector<HVXSongKey> keys;  // the K: fields in order, a repeat of the last one left out
    std::string text;              // the whole tune, X: line first
};

// The tunes of the collection kept with the tests; empty when the file cannot be read.
const std::vector<HVXFolkTune>& HVXFolkTunes();

// The key of a K: field's value: a tonic letter, an optional # or b and "m" or "min" for minor;
// nothing for other modes and for values that are no key.
std::optional<HVXSongKey> HVXAbcKey(const std::string& value);

// "jig" (6/8, 9/8), "waltz" (3/4, 3/2, 6/4) or "reel" (any other meter).
std::string HVXFolkTuneStyle(const HVXFolkTune& tune);

struct HVXTuneRendering {
    int transpose = 0;  // semitones
    std::string soundFont = HVXGeneralMidiSoundFont;
    int melodyProgram = 0;
    int chordProgram = 0;
    int bassProgram = 32;
    double maximumSeconds = 60.0;
};

// The tune's key moved by a number of semitones.
HVXSongKey HVXTransposedKey(const HVXSongKey& key, int semitones);

// Interleaved stereo at 44100 Hz, peak 0.7; empty when abc2midi, FluidSynth or the SoundFont is
// missing or the tune cannot be converted.
std::vector<float> HVXRenderFolkTune(const HVXFolkTune& tune, const HVXTuneRendering& rendering);
