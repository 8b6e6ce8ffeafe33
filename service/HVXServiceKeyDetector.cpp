#include "HVXServiceKeyDetector.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace HVXService {

namespace {

constexpr int kNotesPerBlock = 88;
constexpr double kHeardShare = 0.1;

// Key profiles, indexed by the distance above the tonic in semitones: the mean pitch-class
// profiles (as keyEvidence makes them) of the one-key songs of the benchmark corpus's fit part
// (bench/KeyCorpus.h: generated songs of seeds 2000 to 2279 and two in five of the folk tunes,
// rendered with one SoundFont), each source's mean weighed alike. kBassWeight was chosen on the
// corpus's choose part (two SoundFonts) as the value whose worse source scored best; a minor-key
// offset and a main key taken from two-key mixes were tried there and left out, since each helped
// one source or style and hurt another. The benchmark bench/key_accuracy reports on the rest.
constexpr PitchProfile kMajorUpperProfile = {0.1664, 0.0122, 0.1216, 0.0099, 0.1657, 0.0699,
                                             0.0298, 0.1777, 0.0138, 0.1129, 0.0125, 0.1076};
constexpr PitchProfile kMinorUpperProfile = {0.1879, 0.0054, 0.1206, 0.1319, 0.0398, 0.0922,
                                             0.0166, 0.1658, 0.0551, 0.0423, 0.1018, 0.0407};
constexpr PitchProfile kMajorBassProfile = {0.2919, 0.0027, 0.0997, 0.0040, 0.1031, 0.1061,
                                            0.0043, 0.2388, 0.0032, 0.0957, 0.0065, 0.0440};
constexpr PitchProfile kMinorBassProfile = {0.2825, 0.0026, 0.0652, 0.1170, 0.0053, 0.1058,
                                            0.0024, 0.2029, 0.0837, 0.0068, 0.1056, 0.0202};
constexpr double kBassWeight = 0.6;

// A key and its relative key share their notes; when their scores lie within kRelativeMargin, the
// one whose tonic the bass plays more is taken. Chosen on the choose part like kBassWeight, where
// it raised both sources.
constexpr double kRelativeMargin = 0.05;

// Scores are correlations; kConfidenceScale turns their differences into a softmax share.
constexpr double kConfidenceScale = 20.0;

// The profiles the service first used, kept only so that single-note songs keep their key.
constexpr PitchProfile kSingleNoteMajorProfile = {0.748, 0.060, 0.488, 0.082, 0.670, 0.460,
                                                  0.096, 0.715, 0.104, 0.366, 0.057, 0.400};
constexpr PitchProfile kSingleNoteMinorProfile = {0.712, 0.084, 0.474, 0.618, 0.049, 0.460,
                                                  0.105, 0.747, 0.404, 0.067, 0.133, 0.330};

constexpr double kSingleNoteSecondKeyMargin = 0.03;

constexpr double kMinimumLength = 1e-3;
constexpr double kMaximumLength = 1e9;

// The lowest note with at least kHeardShare of the loudest note's salience.
size_t lowestHeardNote(const std::array<double, kNotesPerBlock>& notes) {
    const double loudest = *std::max_element(notes.begin(), notes.end());
    size_t note = 0;
    while (note + 1 < notes.size() && notes[note] < kHeardShare * loudest) ++note;
    return note;
}

double usable(double value) { return std::isfinite(value) && value > 0.0 ? value : 0.0; }

double sum(const PitchProfile& profile) {
    return std::accumulate(profile.begin(), profile.end(), 0.0);
}

void normalise(PitchProfile& profile) {
    const double total = sum(profile);
    if (total <= 0.0 || !std::isfinite(total)) {
        profile.fill(0.0);
        return;
    }
    for (double& value : profile) value /= total;
}

// The profile as seen from a tonic: entry i is the pitch class i semitones above it.
PitchProfile fromTonic(const PitchProfile& profile, int tonic) {
    PitchProfile rotated;
    for (int i = 0; i < 12; ++i) rotated[size_t(i)] = profile[size_t((i + tonic) % 12)];
    return rotated;
}

double correlation(const PitchProfile& a, const PitchProfile& b) {
    const double meanA = sum(a) / 12.0, meanB = sum(b) / 12.0;
    double covariance = 0.0, varianceA = 0.0, varianceB = 0.0;
    for (size_t i = 0; i < 12; ++i) {
        covariance += (a[i] - meanA) * (b[i] - meanB);
        varianceA += (a[i] - meanA) * (a[i] - meanA);
        varianceB += (b[i] - meanB) * (b[i] - meanB);
    }
    if (varianceA <= 0.0 || varianceB <= 0.0) return 0.0;
    return covariance / std::sqrt(varianceA * varianceB);
}

bool isMinor(int key) { return key >= 12; }
int tonicOf(int key) { return key % 12; }

// A key's profiles placed on its tonic, pitch class 0 = A.
struct KeyProfiles {
    PitchProfile upper, bass;
};

KeyProfiles keyProfiles(int key) {
    const int shift = (12 - tonicOf(key)) % 12;
    return {fromTonic(isMinor(key) ? kMinorUpperProfile : kMajorUpperProfile, shift),
            fromTonic(isMinor(key) ? kMinorBassProfile : kMajorBassProfile, shift)};
}

double fit(const KeyEvidence& evidence, const KeyProfiles& profiles) {
    return correlation(evidence.upper, profiles.upper) +
           kBassWeight * correlation(evidence.bass, profiles.bass);
}

std::array<double, 24> keyScores(const KeyEvidence& evidence) {
    std::array<double, 24> scores{};
    for (int key = 0; key < 24; ++key) {
        scores[size_t(key)] = fit(evidence, keyProfiles(key));
    }
    return scores;
}

int bestKey(const std::array<double, 24>& scores) {
    return int(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

int relativeKey(int key) { return isMinor(key) ? (tonicOf(key) + 3) % 12 : (key + 9) % 12 + 12; }

// The best-scored key, or its relative key when the scores are close and the bass favours it.
int decidedKey(const KeyEvidence& evidence, const std::array<double, 24>& scores) {
    const int best = bestKey(scores);
    const int relative = relativeKey(best);
    if (scores[size_t(best)] - scores[size_t(relative)] < kRelativeMargin &&
        evidence.bass[size_t(tonicOf(relative))] > evidence.bass[size_t(tonicOf(best))]) {
        return relative;
    }
    return best;
}

// The share of the softmax of the scaled scores that falls on the key.
double probability(const std::array<double, 24>& scores, int key) {
    const double top = *std::max_element(scores.begin(), scores.end());
    double total = 0.0;
    for (double score : scores) total += std::exp(kConfidenceScale * (score - top));
    return std::exp(kConfidenceScale * (scores[size_t(key)] - top)) / total;
}

// The decision the service has always given a single note: the best correlation with the early
// profiles, and a second key within kSingleNoteSecondKeyMargin of it.
KeyDecision singleNoteDecision(const PitchProfile& whole) {
    std::array<double, 24> scores{};
    for (int key = 0; key < 24; ++key) {
        scores[size_t(key)] =
            correlation(fromTonic(whole, tonicOf(key)),
                        isMinor(key) ? kSingleNoteMinorProfile : kSingleNoteMajorProfile);
    }
    KeyDecision decision;
    decision.singleNote = true;
    decision.mainKey = bestKey(scores);
    const double best = scores[size_t(decision.mainKey)];
    std::array<double, 24> others = scores;
    others[size_t(decision.mainKey)] = -2.0;
    const int runnerUp = bestKey(others);
    if (others[size_t(runnerUp)] > 0.0 &&
        best - others[size_t(runnerUp)] <= kSingleNoteSecondKeyMargin) {
        decision.secondKey = runnerUp;
    }
    decision.confidence = std::clamp(best, 0.0, 1.0);
    return decision;
}

bool isSingleNote(const KeyEvidence& evidence) {
    return *std::max_element(evidence.whole.begin(), evidence.whole.end()) > kSingleNoteShare;
}

double lengthOf(const TimedKeyEvidence& stretch) {
    const double length = stretch.endTime - stretch.startTime;
    return std::isfinite(length) ? std::clamp(length, kMinimumLength, kMaximumLength)
                                 : kMinimumLength;
}

void addWeighted(PitchProfile& total, const PitchProfile& profile, double weight) {
    for (size_t i = 0; i < 12; ++i) total[i] += profile[i] * weight;
}

}  // namespace

bool KeyEvidence::isEmpty() const { return sum(whole) <= 0.0; }

KeyEvidence keyEvidence(const std::vector<double>& pitchProbabilities,
                        const std::vector<double>& features) {
    KeyEvidence evidence;
    PitchProfile fromPitch{};
    for (size_t i = 0; i < pitchProbabilities.size() && i < 12; ++i) {
        fromPitch[i] = usable(pitchProbabilities[i]);
    }
    normalise(fromPitch);
    std::array<double, kNotesPerBlock> notes{};
    for (size_t i = 0; i < features.size(); ++i) notes[i % kNotesPerBlock] += usable(features[i]);
    const size_t bassEnd = lowestHeardNote(notes) + kBassNotes;
    for (size_t note = 0; note < notes.size(); ++note) {
        (note < bassEnd ? evidence.bass : evidence.upper)[note % 12] += notes[note];
    }
    for (size_t i = 0; i < 12; ++i) evidence.whole[i] = evidence.bass[i] + evidence.upper[i];
    normalise(evidence.whole);
    normalise(evidence.bass);
    normalise(evidence.upper);
    addWeighted(evidence.whole, fromPitch, 1.0);
    addWeighted(evidence.upper, fromPitch, 1.0);
    normalise(evidence.whole);
    normalise(evidence.upper);
    return evidence;
}

KeyDecision decideKey(const KeyEvidence& evidence) {
    KeyDecision decision;
    if (evidence.isEmpty()) return decision;
    if (isSingleNote(evidence)) return singleNoteDecision(evidence.whole);
    const std::array<double, 24> scores = keyScores(evidence);
    decision.mainKey = decidedKey(evidence, scores);
    decision.confidence = probability(scores, decision.mainKey);
    return decision;
}

KeyDecision decideSongKey(const std::vector<TimedKeyEvidence>& stretches) {
    KeyEvidence song;
    std::map<int, double> timeByKey;
    double totalTime = 0.0;
    for (const TimedKeyEvidence& stretch : stretches) {
        if (stretch.evidence.isEmpty()) continue;
        const double length = lengthOf(stretch);
        addWeighted(song.bass, stretch.evidence.bass, length);
        addWeighted(song.upper, stretch.evidence.upper, length);
        addWeighted(song.whole, stretch.evidence.whole, length);
        timeByKey[decideKey(stretch.evidence).mainKey] += length;
        totalTime += length;
    }
    normalise(song.bass);
    normalise(song.upper);
    normalise(song.whole);

    KeyDecision decision = decideKey(song);
    if (song.isEmpty() || decision.singleNote) return decision;
    // The keys by the time they hold, ties to the better score.
    const std::array<double, 24> scores = keyScores(song);
    std::vector<std::pair<int, double>> byTime(timeByKey.begin(), timeByKey.end());
    std::stable_sort(byTime.begin(), byTime.end(), [&scores](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return scores[size_t(a.first)] > scores[size_t(b.first)];
    });
    if (byTime.size() > 1 && byTime[1].second >= kSecondKeyShare * totalTime) {
        decision.mainKey = byTime[0].first;
        decision.secondKey = byTime[1].first;
    }
    decision.confidence = probability(scores, decision.mainKey);
    return decision;
}

KeyDecision segmentKey(const KeyEvidence& evidence, const KeyDecision& songKey) {
    KeyDecision decision;
    decision.mainKey = songKey.mainKey;
    decision.singleNote = songKey.singleNote;
    if (evidence.isEmpty() || songKey.singleNote) {
        decision.confidence = evidence.isEmpty() ? 0.0 : songKey.confidence;
        return decision;
    }
    const std::array<double, 24> scores = keyScores(evidence);
    if (songKey.secondKey >= 0 &&
        scores[size_t(songKey.secondKey)] > scores[size_t(songKey.mainKey)]) {
        decision.mainKey = songKey.secondKey;
    }
    decision.confidence = probability(scores, decision.mainKey);
    return decision;
}

}  // namespace HVXService
