#pragma once
/*
 * Key decisions of the local analysis service.
 *
 * A stretch's pitch-class profile (12 values, index 0 = A, upward by semitone) comes from its
 * "PitchProbabilities" and its "Features" (blocks of 88 saliences from A0 upward, one block per
 * bar phase), each source normalised to sum 1 before they are added. All 24 keys are scored by
 * the correlation of the profile with a major or minor key profile rotated to the key's tonic;
 * the profiles weigh the tonic triad strongly, as corpus studies of popular music find. The best
 * key is the main key; a second key is named only when another key scores within
 * kSecondKeyMargin of it. A profile with more than half of its weight on one pitch class is a
 * single note.
 */
#include <array>
#include <vector>

namespace HVXService {

using PitchProfile = std::array<double, 12>;

struct KeyDecision {
    // Rows of the key table: 0 to 11 major from A upward, 12 to 23 minor; secondKey -1 for none.
    int mainKey = 0;
    int secondKey = -1;
    double confidence = 0.0;
    bool singleNote = false;
};

inline constexpr double kSecondKeyMargin = 0.03;
inline constexpr double kSingleNoteShare = 0.5;

// Adds one source's values, normalised to sum 1 (negative and non-finite values count as 0).
void addToProfile(PitchProfile& profile, const std::vector<double>& pitchProbabilities,
                  const std::vector<double>& features);

// The correlation of the profile with each of the 24 keys.
std::array<double, 24> keyScores(const PitchProfile& profile);

KeyDecision decideKey(const PitchProfile& profile);

}  // namespace HVXService
