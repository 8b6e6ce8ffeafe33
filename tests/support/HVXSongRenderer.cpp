/*
 * Composes a song from a seeded description and plays it into samples. The style picks an
 * arrangement, the Composer writes chords, bass, melody and drums bar by bar as note events timed
 * in beats, and HVXRenderSong sorts these by time and renders the stretch before each one. The
 * choices come from seeded Dice, so the order and number of draws belong to the result: an added
 * draw changes what is drawn after it.
 */
#include "HVXSongRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "HVXSynthesiser.h"

namespace {

using Chord = HVXChord;

// Each chord is its root in semitones above the tonic and whether its triad is minor: in C major,
// kvi is A minor.
constexpr Chord kI{0, false}, kii{2, true}, kiii{4, true}, kIV{5, false}, kV{7, false},
    kvi{9, true};
constexpr Chord ki{0, true}, kIII{3, false}, kiv{5, true}, kv{7, true}, kVI{8, false},
    kVII{10, false};

using Progression = std::vector<Chord>;

const std::vector<Progression> kMajorProgressions = {{kI, kV, kvi, kIV},  {kI, kIV, kV, kI},
                                                     {kI, kvi, kIV, kV},  {kI, kIV, kvi, kV},
                                                     {kI, kiii, kIV, kV}, {kI, kii, kV, kI}};
const std::vector<Progression> kNaturalMinorProgressions = {
    {ki, kVI, kIII, kVII}, {ki, kVII, kVI, kVII}, {ki, kiv, kVI, kv},
    {ki, kVI, kVII, ki},   {ki, kiv, kv, ki},     {ki, kIII, kVII, kiv}};
// These use the major kV, whose third (7 + 4 = 11) is the raised seventh of kHarmonicMinorScale.
const std::vector<Progression> kHarmonicMinorProgressions = {
    {ki, kiv, kV, ki}, {ki, kVI, kiv, kV}, {ki, kiv, kVI, kV}, {ki, kVII, kVI, kV}};

// Semitones above the tonic in rising order; addMelody uses the index as the scale degree.
constexpr std::array<int, 7> kMajorScale = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> kNaturalMinorScale = {0, 2, 3, 5, 7, 8, 10};
constexpr std::array<int, 7> kHarmonicMinorScale = {0, 2, 3, 5, 7, 8, 11};

// General MIDI keeps this channel (counted from 0) for percussion, where the key selects a drum
// instead of a pitch.
constexpr int kDrumChannel = 9;
enum Channel { kChordChannel = 0, kBassChannel = 1, kMelodyChannel = 2 };
enum Drum { kKick = 36, kSnare = 38, kClap = 39, kClosedHat = 42, kOpenHat = 46, kCrash = 49 };

// Seeded choices; the arithmetic is ours so every library gives the same song.
class Dice {
public:
    explicit Dice(uint32_t seed) : m_engine(seed) {}
    // Takes one draw; count must be above zero.
    int below(int count) { return int(m_engine() % uint32_t(count)); }
    double between(double low, double high) {
        // The divisor is 2^32, one more than the largest draw, so chance(1.0) is always true and
        // chance(0.0) never.
        return low + (high - low) * double(m_engine()) / 4294967296.0;
    }
    bool chance(double probability) { return between(0.0, 1.0) < probability; }
    template <typename T>
    const T& pick(const std::vector<T>& values) {
        // The list must not be empty, as its size becomes the divisor in below().
        return values[size_t(below(int(values.size())))];
    }

private:
    std::mt19937 m_engine;
};

// A note is two of these, a start and an end, with beats counted from the start of the song.
struct NoteEvent {
    double beat = 0.0;
    int channel = 0;
    int key = 0;
    int velocity = 0;  // 0 ends the note
};

struct Arrangement {
    double tempoLow, tempoHigh;
    int beatsPerBar;
    int barsPerChord;
    std::vector<int> chordPrograms, bassPrograms, melodyPrograms;  // empty bass: left hand
    bool drums;
};

// An empty bass list also moves the Composer's lowest bass note, and an empty melody list puts the
// melody on the chord channel.
Arrangement arrangementOf(HVXSongStyle style) {
    switch (style) {
        case HVXSongStyle::Dance:
            return {120, 130, 4, 1, {89, 90, 50}, {38, 39}, {81, 80}, true};
        case HVXSongStyle::Piano:
            return {66, 100, 4, 1, {0, 1}, {}, {}, false};
        case HVXSongStyle::Waltz:
            return {96, 168, 3, 1, {0, 48}, {}, {0, 40, 73}, false};
        case HVXSongStyle::DrumAndBass:
            return {170, 176, 4, 2, {89, 91, 48}, {38, 39}, {81, 54}, true};
        case HVXSongStyle::HipHop:
            return {84, 96, 4, 1, {4, 5, 11}, {33, 38}, {11, 73}, true};
        case HVXSongStyle::Pop:
        case HVXSongStyle::KeyChange:
            break;
    }
    return {92, 124, 4, 1, {0, 4, 24, 25, 48, 16}, {33, 34, 32}, {73, 65, 56, 80, 40}, true};
}

const std::array<int, 7>& scaleOf(HVXScale scale) {
    switch (scale) {
        case HVXScale::NaturalMinor:
            return kNaturalMinorScale;
        case HVXScale::HarmonicMinor:
            return kHarmonicMinorScale;
        case HVXScale::Major:
            break;
    }
    return kMajorScale;
}

const std::vector<Progression>& progressionsOf(HVXScale scale) {
    switch (scale) {
        case HVXScale::NaturalMinor:
            return kNaturalMinorProgressions;
        case HVXScale::HarmonicMinor:
            return kHarmonicMinorProgressions;
        case HVXScale::Major:
            break;
    }
    return kMajorProgressions;
}

// The MIDI note of a pitch class at or above the lowest note.
int noteFrom(int lowest, int pitchClass) { return lowest + ((pitchClass - lowest) % 12 + 12) % 12; }

// Writes one song's events. It keeps references to the song and the arrangement, so both must
// outlive it, and compose() appends to m_events, so an instance serves for one call.
class Composer {
public:
    Composer(const HVXSongDescription& song, const Arrangement& arrangement)
        : m_song(song),
          m_arrangement(arrangement),
          m_dice(song.seed),
          m_bassLowest(arrangement.bassPrograms.empty() ? 36 + 2 * m_dice.below(4)
                                                        : 28 + 3 * m_dice.below(6)) {}

    // Writes the song as two stretches, each with its own key and progression. Only a key change
    // has a second one: 17 bars split into 8 and 9, while in other styles the first takes them
    // all. The events come out part by part within a bar, not in order of time.
    std::vector<NoteEvent> compose() {
        const int beats = m_arrangement.beatsPerBar;
        const int changeBar =
            m_song.style == HVXSongStyle::KeyChange ? m_song.bars / 2 : m_song.bars;
        for (int half = 0; half < 2; ++half) {
            const HVXSongKey& key = half == 0 ? m_song.key : m_song.secondKey;
            const int firstBar = half == 0 ? 0 : changeBar;
            const int endBar = half == 0 ? changeBar : m_song.bars;
            // An empty stretch is left before the draw below and so uses up no random number.
            if (firstBar >= endBar) continue;
            // Drawn even when the description brings its own progression, so that the later draws
            // stay the same either way. The given progression serves the first stretch only.
            const Progression& drawn = m_dice.pick(progressionsOf(key.scale));
            const Progression& progression =
                half == 0 && !m_song.progression.empty() ? m_song.progression : drawn;
            const int phraseBars = int(progression.size()) * m_arrangement.barsPerChord;
            for (int bar = firstBar; bar < endBar; ++bar) {
                const bool lastBar = bar == endBar - 1;
                // With two bars a chord and four chords, bar 5 of a stretch gives 5 / 2 = 2, the
                // third chord, and bar 8 gives 4 % 4 = 0, the first again.
                const size_t step =
                    size_t((bar - firstBar) / m_arrangement.barsPerChord) % progression.size();
                // Each stretch closes on the first chord of its progression, whatever the step
                // says.
                const Chord chord = lastBar ? progression[0] : progression[step];
                const double start = double(bar * beats);
                const bool chordStarts = (bar - firstBar) % m_arrangement.barsPerChord == 0;
                // The last bar strikes its chord even in the middle of a chord's span, because it
                // may differ from the one begun before.
                if (chordStarts || lastBar) addChord(key, chord, start);
                addBass(key, chord, start, lastBar);
                addMelody(key, chord, start, lastBar);
                if (m_arrangement.drums) {
                    // Only the song's own last bar counts as its end; the bar before a key change
                    // keeps its full drum pattern.
                    addDrums(start, (bar - firstBar) % phraseBars == 0,
                             lastBar && bar + 1 == m_song.bars);
                }
            }
        }
        return m_events;
    }

private:
    // The start's velocity is held to at least 1, since 0 would turn it into an end.
    void note(int channel, int key, double beat, double length, int velocity) {
        m_events.push_back({beat, channel, key, std::clamp(velocity, 1, 127)});
        m_events.push_back({beat + length, channel, key, 0});
    }

    // Varies the base by -8 to +7, with one draw a call.
    int velocity(int base) { return base + m_dice.below(16) - 8; }

    // Folds each tone of the triad into the octave above a lowest note drawn anew for each chord,
    // so the inversion varies. With 53 as the lowest, C major becomes C 60, E 64 and G 55, with
    // the G at the bottom.
    void addChord(const HVXSongKey& key, const Chord& chord, double start) {
        const double length = double(m_arrangement.beatsPerBar * m_arrangement.barsPerChord);
        const int root = key.tonic + chord.root;
        const int lowest = 53 + m_dice.below(4);
        // The waltz's bass note is written here, on the chord channel, which is why addBass
        // returns at once for this style.
        if (m_song.style == HVXSongStyle::Waltz) {
            // Bass on one, the chord on two and three.
            note(kChordChannel, noteFrom(m_bassLowest, root), start, 1.0, velocity(84));
            for (double beat : {1.0, 2.0}) {
                for (int interval : {0, chord.minor ? 3 : 4, 7}) {
                    note(kChordChannel, noteFrom(lowest, root + interval), start + beat, 0.9,
                         velocity(60));
                }
            }
            return;
        }
        for (int interval : {0, chord.minor ? 3 : 4, 7}) {
            // The chord stops 0.05 beats short of its span: at 3.95 for one bar of four beats, at
            // 7.95 for two.
            note(kChordChannel, noteFrom(lowest, root + interval), start, length - 0.05,
                 velocity(m_song.style == HVXSongStyle::Piano ? 58 : 66));
        }
    }

    // Called for every bar, also where a chord spans two, so the root is struck again in the
    // second. Only the piano style treats the last bar differently.
    void addBass(const HVXSongKey& key, const Chord& chord, double start, bool lastBar) {
        const int root = noteFrom(m_bassLowest, key.tonic + chord.root);
        switch (m_song.style) {
            case HVXSongStyle::Waltz:
                return;
            case HVXSongStyle::Piano:
                // Left hand: root, then fifth, octave, fifth.
                note(kChordChannel, root, start, lastBar ? 4.0 : 2.0, velocity(80));
                if (lastBar) return;
                note(kChordChannel, root + 7, start + 1.0, 1.0, velocity(60));
                note(kChordChannel, root + 12, start + 2.0, 1.0, velocity(62));
                note(kChordChannel, root + 7, start + 3.0, 1.0, velocity(58));
                return;
            case HVXSongStyle::Dance:
                for (int beat = 0; beat < 4; ++beat) {
                    // The notes fall on the half beats, between the kicks that addDrums puts on
                    // the beats.
                    note(kBassChannel, root, start + beat + 0.5, 0.4, velocity(96));
                }
                return;
            case HVXSongStyle::DrumAndBass:
                note(kBassChannel, root, start, 3.8, velocity(100));
                return;
            case HVXSongStyle::HipHop:
                note(kBassChannel, root, start, 1.4, velocity(100));
                note(kBassChannel, root, start + 1.5, 0.9, velocity(88));
                note(kBassChannel, root, start + 3.0, 0.9, velocity(90));
                return;
            case HVXSongStyle::Pop:
            case HVXSongStyle::KeyChange:
                note(kBassChannel, root, start, 1.4, velocity(96));
                note(kBassChannel, root, start + 1.5, 0.9, velocity(84));
                note(kBassChannel, root, start + 2.0, 0.9, velocity(92));
                note(kBassChannel, m_dice.chance(0.5) ? root + 7 : root + 12, start + 3.0, 0.9,
                     velocity(84));
                return;
        }
    }

    void addMelody(const HVXSongKey& key, const Chord& chord, double start, bool lastBar) {
        const std::array<int, 7>& scale = scaleOf(key.scale);
        // Turns a scale degree into a MIDI note, with degree 0 the tonic in the octave from middle
        // C (60). Degree 9 in C major is octave 1 and scale step 2: 60 + 12 + 4 = 76. Subtracting
        // 6 first makes the division round down for negative degrees.
        auto pitch = [&](int degree) {
            const int octave = degree >= 0 ? degree / 7 : (degree - 6) / 7;
            return 60 + key.tonic % 12 + 12 * octave + scale[size_t(degree - 7 * octave)];
        };
        // Without melody instruments, as in the piano style, the melody shares the channel and the
        // sound of the chords.
        const int channel = m_arrangement.melodyPrograms.empty() ? kChordChannel : kMelodyChannel;
        // The stretch ends on one held tonic, an octave above degree 0.
        if (lastBar) {
            note(channel, pitch(7), start, double(m_arrangement.beatsPerBar) - 0.1, velocity(90));
            return;
        }
        // The chord's root or third on the downbeat, then steps along the scale.
        const int chordDegree =
            int(std::find(scale.begin(), scale.end(), chord.root % 12) - scale.begin());
        // Starts each bar afresh from the chord: A minor in C major has root 9, scale step 5, so
        // degree 12, or 14 when the third is drawn. A root outside the scale, such as kVII (10) in
        // harmonic minor, counts as the tonic.
        m_degree = 7 + (chordDegree < 7 ? chordDegree : 0) + (m_dice.chance(0.4) ? 2 : 0);
        for (int beat = 0; beat < m_arrangement.beatsPerBar; ++beat) {
            // The downbeat always sounds; each later beat is a rest with a chance of 15%.
            if (beat > 0 && m_dice.chance(0.15)) continue;
            // Moves by at most two steps and stays within degrees 4 to 14. The downbeat is not
            // clamped and can reach 15.
            if (beat > 0) m_degree = std::clamp(m_degree + m_dice.below(5) - 2, 4, 14);
            // About a third of the sounding beats split into two halves, the second a step away
            // unless the clamp holds it.
            if (m_dice.chance(0.35)) {
                note(channel, pitch(m_degree), start + beat, 0.45, velocity(88));
                m_degree = std::clamp(m_degree + (m_dice.chance(0.5) ? 1 : -1), 4, 14);
                note(channel, pitch(m_degree), start + beat + 0.5, 0.45, velocity(80));
            } else {
                note(channel, pitch(m_degree), start + beat, 0.9, velocity(beat == 0 ? 92 : 82));
            }
        }
    }

    void addDrums(double start, bool phraseStart, bool songEnd) {
        auto hit = [&](Drum drum, double beat, int base) {
            note(kDrumChannel, drum, start + beat, 0.2, velocity(base));
        };
        // Comes before the return below, so the song's last bar can still have a crash when it
        // starts a phrase, but nothing else.
        if (phraseStart) hit(kCrash, 0.0, 90);
        if (songEnd) return;
        switch (m_song.style) {
            case HVXSongStyle::Dance:
                for (int beat = 0; beat < 4; ++beat) {
                    hit(kKick, beat, 110);
                    hit(kOpenHat, beat + 0.5, 70);
                }
                hit(kClap, 1.0, 96);
                hit(kClap, 3.0, 96);
                return;
            case HVXSongStyle::DrumAndBass:
                for (double beat : {0.0, 2.5}) hit(kKick, beat, 110);
                for (double beat : {1.0, 3.0}) hit(kSnare, beat, 104);
                for (int eighth = 0; eighth < 8; ++eighth) hit(kClosedHat, eighth * 0.5, 64);
                return;
            case HVXSongStyle::HipHop:
                for (double beat : {0.0, 1.5, 2.5}) hit(kKick, beat, 110);
                for (double beat : {1.0, 3.0}) hit(kSnare, beat, 100);
                for (int eighth = 0; eighth < 8; ++eighth) {
                    // Every second hi-hat comes 0.08 beats late, which gives the pattern its
                    // swing.
                    hit(kClosedHat, eighth * 0.5 + (eighth % 2 ? 0.08 : 0.0), 60);
                }
                return;
            // Pop and key-change songs come here; the piano and waltz arrangements have no drums.
            default:
                for (double beat : {0.0, 2.0}) hit(kKick, beat, 104);
                if (m_dice.chance(0.5)) hit(kKick, 2.5, 90);
                for (double beat : {1.0, 3.0}) hit(kSnare, beat, 96);
                for (int eighth = 0; eighth < 8; ++eighth) hit(kClosedHat, eighth * 0.5, 62);
                return;
        }
    }

    const HVXSongDescription& m_song;
    const Arrangement& m_arrangement;
    // Must stay declared before m_bassLowest: members are initialised in order of declaration, and
    // that one draws from the dice.
    Dice m_dice;
    std::vector<NoteEvent> m_events;
    int m_bassLowest;  // the bass line keeps to the octave from here
    int m_degree = 7;
};

}  // namespace

HVXRenderedSong HVXRenderSong(const HVXSongDescription& song) {
    const Arrangement arrangement = arrangementOf(song.style);
    Composer composer(song, arrangement);
    std::vector<NoteEvent> events = composer.compose();
    // At the same beat, ends go before starts; otherwise the end of a note would silence the same
    // key just struck again. Remaining ties keep the order they were written in.
    std::stable_sort(events.begin(), events.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return a.beat < b.beat || (a.beat == b.beat && a.velocity == 0 && b.velocity != 0);
    });
    // A separate sequence, so the tempo and the instruments do not depend on how many draws the
    // composing took.
    Dice dice(song.seed ^ 0x5bd1e995u);
    HVXRenderedSong rendered;
    rendered.tempo = std::round(dice.between(arrangement.tempoLow, arrangement.tempoHigh));
    rendered.beatsPerBar = arrangement.beatsPerBar;
    // At 120 beats a minute a beat is half the sample rate in frames.
    const double framesPerBeat = 60.0 * HVXSongSampleRate / rendered.tempo;

    HVXSynthesiser synthesiser(song.soundFont);
    fluid_synth_t* synth = synthesiser.get();
    // Without a synthesiser the result still has its tempo and metre, but no sound has been
    // rendered.
    if (!synth) return rendered;
    auto program = [&](int channel, const std::vector<int>& choices) {
        // An empty list selects program 0 without a draw. The calls below share one sequence of
        // draws, so their order decides the instruments.
        fluid_synth_program_change(synth, channel, choices.empty() ? 0 : dice.pick(choices));
    };
    program(kChordChannel, arrangement.chordPrograms);
    program(kBassChannel, arrangement.bassPrograms);
    program(kMelodyChannel, arrangement.melodyPrograms);

    int renderedFrames = 0;
    for (const NoteEvent& event : events) {
        // Each frame is worked out from the beat since the song's start, so rounding errors do not
        // add up over the song.
        const int frame = int(std::lround(event.beat * framesPerBeat));
        // Sound up to this event is rendered before the event takes effect; for events on the same
        // frame the stretch is 0.
        synthesiser.render(frame - renderedFrames, rendered.samples);
        renderedFrames = std::max(renderedFrames, frame);
        if (event.velocity > 0) {
            fluid_synth_noteon(synth, event.channel, event.key, event.velocity);
        } else {
            fluid_synth_noteoff(synth, event.channel, event.key);
        }
    }
    // One more second after the last event, for the released notes to die away.
    synthesiser.render(HVXSongSampleRate, rendered.samples);
    HVXNormalisePeak(rendered.samples);
    return rendered;
}

std::string HVXSongStyleName(HVXSongStyle style) {
    switch (style) {
        case HVXSongStyle::Pop:
            return "pop";
        case HVXSongStyle::Dance:
            return "dance";
        case HVXSongStyle::Piano:
            return "piano";
        case HVXSongStyle::Waltz:
            return "waltz";
        case HVXSongStyle::DrumAndBass:
            return "drum-and-bass";
        case HVXSongStyle::HipHop:
            return "hip-hop";
        case HVXSongStyle::KeyChange:
            return "key-change";
    }
    // Reached only by a value that no case names.
    return "?";
}

// The seed serves twice: here for the keys, and again in the song itself for composing and
// rendering it.
HVXSongDescription HVXRandomSong(HVXSongStyle style, uint32_t seed, int bars) {
    Dice dice(seed);
    auto randomKey = [&dice] {
        // Half of the keys are major, and a quarter each natural and harmonic minor.
        const int kind = dice.below(4);
        return HVXSongKey{dice.below(12), kind < 2   ? HVXScale::Major
                                          : kind < 3 ? HVXScale::NaturalMinor
                                                     : HVXScale::HarmonicMinor};
    };
    HVXSongDescription song;
    song.style = style;
    song.key = randomKey();
    song.bars = bars;
    song.seed = seed;
    if (style == HVXSongStyle::KeyChange) {
        // A key of its own: neither the same tonic and mode nor the relative key.
        do {
            song.secondKey = randomKey();
        } while (song.secondKey.keyRow() == song.key.keyRow() ||
                 song.secondKey.keyRow() == HVXRelativeKeyRow(song.key.keyRow()));
    }
    return song;
}

// Rows 0 to 11 are the major keys by tonic and 12 to 23 the minor ones. C major (0) gives 9 + 12 =
// 21, A minor, and 21 gives (9 + 3) % 12 = 0, so applying it twice returns the same row.
int HVXRelativeKeyRow(int keyRow) {
    return keyRow < 12 ? (keyRow + 9) % 12 + 12 : (keyRow - 12 + 3) % 12;
}
