#pragma once
/*
 * Key decisions of the local analysis service.
 *
 * A stretch's evidence is two pitch-class profiles (12 values, index 0 = A, upward by semitone)
 * from its "Features" (blocks of 88 saliences from A0 upward, one block per bar phase, added
 * together): one for the bass register (the lowest note heard clearly and the kBassNotes - 1
 * above it, wherever the bass line lies) and one for the notes above, each normalised to sum 1;
 * "PitchProbabilities" join the upper profile.
 *
 * A key's score is the correlation of the upper profile with the key's profile plus the model's
 * bass weight times that of the bass profile with the key's bass profile; the best of the 24 keys
 * is the stretch's key, or its relative key when that scores nearly as well and the bass plays its
 * tonic more. When the bass plays more pitch classes than one key holds and an even mix of two
 * keys' profiles scores far better than any one key (a key change heard as one stretch), the
 * better scored of the two keys is taken.
 *
 * A song comes as consecutive stretches. Its key is first the key of the evidence of all their
 * features added together; then the runs of its consecutive stretches may give it two keys. A run
 * whose stretches, taken together, name another key than the rest of the song gives the song the
 * run's key as its second key when the rest names the song's key, the run holds at least the
 * model's share of the song's time and its key fits it better than the song's key by at least the
 * model's gain (weighed by the run's share). When neither the run nor the rest names the song's key
 * (a song of two keys far apart, whose sum fits a key between them best), both parts must hold the
 * share and gain the split gain together; the key of the longer part becomes the main key, the
 * other the second key. Of several runs, the one of most gain. A run in the relative key of the
 * rest gives no second key: both keys hold the same notes, and a stretch tells them apart poorly.
 * The stretches of the run carry its key, the others the rest's. A profile with more than half of
 * its weight on one pitch class is a single note, and keeps the key the service has always given
 * it.
 */
#include <array>
#include <cstddef>
#include <vector>

namespace HVXService {

using PitchProfile = std::array<double, 12>;

inline constexpr int kBarPhases = 4;  // bars of the features' blocks, in order

struct KeyEvidence {
    PitchProfile bass{};   // the bass register, sum 1 or all 0
    PitchProfile upper{};  // the rest and the pitch probabilities, sum 1 or all 0
    PitchProfile whole{};  // every note, sum 1 or all 0; decides single notes
    // The bass register of each bar of the blocks (the first bar of every four bars, ...), each
    // sum 1 or all 0.
    std::array<PitchProfile, kBarPhases> phaseBass{};

    bool isEmpty() const;
};

struct KeyDecision {
    // Rows of the key table: 0 to 11 major from A upward, 12 to 23 minor; secondKey -1 for none.
    int mainKey = 0;
    int secondKey = -1;
    double confidence = 0.0;
    bool singleNote = false;
};

struct TimedKeyEvidence {
    double startTime = 0.0;
    double endTime = 0.0;
    KeyEvidence evidence;
};

// What a decision is made with: the key profiles, indexed by semitones above the tonic, and the
// weight of the bass profile's correlation; a key and its relative key scoring within
// relativeMargin of each other go to the one whose tonic the bass plays more (the bass of the bar
// phase tonicPhase, or of every bar when it is -1); when the bass's kMixBassWeakest weakest pitch
// classes hold at least mixBassSpread of it (a bass line in one key plays seven at most), an even
// mix of two keys' profiles scoring more than mixGain above the best key gives the better scored
// of the two. A run of stretches gives a second key when it holds at least secondKeyShare of the
// song's time and gains at least secondKeyGain; a split into two keys other than the sum's when
// both parts hold at least splitKeyShare of it and gain splitKeyGain together.
struct KeyModel {
    PitchProfile majorUpper{}, minorUpper{}, majorBass{}, minorBass{};
    double bassWeight = 0.0;
    double relativeMargin = 0.0;
    int tonicPhase = -1;
    double mixGain = 0.0;
    double mixBassSpread = 0.0;
    double secondKeyShare = 0.0;
    double secondKeyGain = 0.0;
    double splitKeyGain = 0.0;
    double splitKeyShare = 0.0;
};

// The model the service answers with.
const KeyModel& serviceKeyModel();

inline constexpr int kBassNotes = 27;  // A0 to B2
inline constexpr int kMixBassWeakest = 5;
inline constexpr double kSingleNoteShare = 0.5;

// The evidence of one stretch (negative and non-finite values count as 0).
KeyEvidence keyEvidence(const std::vector<double>& pitchProbabilities,
                        const std::vector<double>& features);

// Adds a stretch's features (or pitch probabilities) into the song's, which grow with zeros to hold
// them; negative and non-finite values count as 0, as in keyEvidence.
void addKeyValues(std::vector<double>& song, const std::vector<double>& stretch);

// The stretch's key, without a second key; a single note keeps the decision the service has
// always made for it.
KeyDecision decideKey(const KeyEvidence& evidence, const KeyModel& model = serviceKeyModel());

// The 24 keys' scores for the evidence.
std::array<double, 24> keyScores(const KeyEvidence& evidence, const KeyModel& model);

// A run of consecutive stretches [first, end) whose evidence taken together names a key other than
// the song's key and than the rest of the song's stretches (restKey); share: its part of the song's
// time; gain: that share times how much better its key fits it than the song's key does, plus the
// rest's share times the same for the rest's key (0 when the rest names the song's key).
struct KeyRun {
    int key = -1;
    int restKey = -1;
    size_t first = 0, end = 0;
    double share = 0.0;
    double gain = 0.0;
};

// Runs start and end only between parts of the song of whole stretches, at most this many, so that
// a long song takes as little time as one of this many stretches.
inline constexpr size_t kMostRunParts = 32;

// Every such run of the song's stretches (in time order) for the key of their sum.
std::vector<KeyRun> otherKeyRuns(int mainKey, const std::vector<TimedKeyEvidence>& stretches,
                                 const KeyModel& model);

// The song's keys from the key of its sum and its runs, as the header's comment tells; run: the
// run giving the second key (of several, the earlier on a tie).
struct SongKeys {
    int mainKey = 0;
    int secondKey = -1;
    KeyRun run;
};

SongKeys songKeys(int mainKey, const std::vector<KeyRun>& runs, const KeyModel& model);

struct SongKeyDecision {
    KeyDecision song;
    // Each stretch's key, the song's main or second key, with the stretch's confidence in it.
    std::vector<KeyDecision> stretches;
};

// The song's keys from the evidence of all its features together and from its stretches in time
// order.
SongKeyDecision decideSongKey(const KeyEvidence& whole,
                              const std::vector<TimedKeyEvidence>& stretches,
                              const KeyModel& model = serviceKeyModel());

}  // namespace HVXService
