#pragma once
/*
 * Key decisions of the local analysis service.
 *
 * A stretch's evidence is two pitch-class profiles (12 values, index 0 = A, upward by semitone)
 * from its "Features" (blocks of 88 saliences from A0 upward, one block per bar phase): one for
 * the bass register (the lowest note heard clearly and the kBassNotes - 1 above it, wherever the
 * bass line lies) and one for the notes above, each normalised to sum 1; "PitchProbabilities"
 * join the upper profile. A minor song's tonic sits in the bass far more often than its relative
 * major's, so the two registers are weighed apart.
 *
 * All 24 keys are scored by weights learned from labelled renderings (see the .cpp); the best is
 * the stretch's key. A song whose stretches name several keys takes the key that holds the most
 * time as its main key and the next as its second key when it holds a real share. A song with one
 * key by time is also tested for two keys half and half: when an even mix of two key shapes fits
 * its profiles better than any one key by kTwoKeyGain, the better-scored key of the two is the
 * main key and the other the second key. A profile with more than half of its
 * weight on one pitch class is a single note, and keeps the key the service has always given it.
 */
#include <array>
#include <vector>

namespace HVXService {

using PitchProfile = std::array<double, 12>;

struct KeyEvidence {
    PitchProfile bass{};   // the bass register, sum 1 or all 0
    PitchProfile upper{};  // the rest and the pitch probabilities, sum 1 or all 0
    PitchProfile whole{};  // every note, sum 1 or all 0; decides single notes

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

inline constexpr int kBassNotes = 27;            // A0 to B2
inline constexpr double kSecondKeyShare = 0.25;  // of the song's time
inline constexpr double kTwoKeyGain = 0.04;      // shape fit of a two-key mix over one key
inline constexpr double kSingleNoteShare = 0.5;

// The evidence of one stretch (negative and non-finite values count as 0).
KeyEvidence keyEvidence(const std::vector<double>& pitchProbabilities,
                        const std::vector<double>& features);

// The stretch's key by the learned weights, without a second key; a single note keeps the
// decision the service has always made for it.
KeyDecision decideKey(const KeyEvidence& evidence);

// The song's key from its stretches in any order; the first and the last count twice.
KeyDecision decideSongKey(const std::vector<TimedKeyEvidence>& stretches);

}  // namespace HVXService
