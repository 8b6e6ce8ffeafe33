#pragma once
/*
 * Labelled test songs for key detection: a seeded composer writes MIDI events (chords, bass line,
 * melody, drums) in a known key and FluidSynth renders them with a General MIDI SoundFont (by
 * default the one of the fluid-soundfont-gm package). The same song description always gives the
 * same samples.
 *
 * Every song is phrases of one progression, ending on its first chord (the tonic chord); the bass
 * plays chord roots within one octave starting between E1 and G2, the melody keeps to the key's
 * scale and ends on the tonic. A key-changing song plays the second key from its middle bar on.
 */
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int HVXSongSampleRate = 44100;
inline constexpr const char* HVXGeneralMidiSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

enum class HVXSongStyle {
    Pop,          // drums, bass, chords, melody; 92 to 124 BPM
    Dance,        // four on the floor, off-beat bass, pad; 120 to 130 BPM
    Piano,        // one piano, no drums; 66 to 100 BPM
    Waltz,        // three beats a bar, bass on one, chords on two and three, no drums
    DrumAndBass,  // breakbeat at 170 to 176 BPM, sub bass, a chord every two bars
    HipHop,       // boom-bap drums at 84 to 96 BPM, electric piano
    KeyChange,    // pop arrangement, the second key from the middle on
};

enum class HVXScale { Major, NaturalMinor, HarmonicMinor };

struct HVXSongKey {
    int tonic = 0;  // pitch class, 0 = C
    HVXScale scale = HVXScale::Major;

    bool isMinor() const { return scale != HVXScale::Major; }
    // Row of the key table: 0 to 11 major from A upward, 12 to 23 minor.
    int keyRow() const { return (tonic + 3) % 12 + (isMinor() ? 12 : 0); }
};

struct HVXChord {
    int root = 0;  // semitones above the key's tonic
    bool minor = false;
};

struct HVXSongDescription {
    HVXSongStyle style = HVXSongStyle::Pop;
    HVXSongKey key;
    HVXSongKey secondKey;  // used by KeyChange only
    int bars = 16;
    uint32_t seed = 1;
    // One chord a phrase bar in the first key; empty: a progression of the key's scale drawn
    // from the seed.
    std::vector<HVXChord> progression;
    std::string soundFont = HVXGeneralMidiSoundFont;
};

struct HVXRenderedSong {
    std::vector<float> samples;  // interleaved stereo at 44100 Hz
    double tempo = 120.0;
    int beatsPerBar = 4;
};

// The rendered song; no samples when FluidSynth or the SoundFont is missing.
HVXRenderedSong HVXRenderSong(const HVXSongDescription& song);

// The key sharing the row's notes: A minor for C major and back.
int HVXRelativeKeyRow(int keyRow);

// "pop", "dance", ...: names for reports.
std::string HVXSongStyleName(HVXSongStyle style);

// A description drawn from the seed: the style given, a key, a scale (half the minor songs in
// harmonic minor) and, for KeyChange, a different second key.
HVXSongDescription HVXRandomSong(HVXSongStyle style, uint32_t seed, int bars = 16);
