#include "HVXServiceKeyDetector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace HVXService {

namespace {

constexpr int kNotesPerBlock = 88;
constexpr double kHeardShare = 0.1;

constexpr KeyModel kServiceKeyModel = {
    // Key profiles, indexed by the distance above the tonic in semitones: the mean pitch-class
    // profiles (as keyEvidence makes them) of the one-key songs of the benchmark corpus's fit part
    // (bench/KeyCorpus.h), each source's mean weighed alike. The other values are those whose worst
    // source scored best when left out (profiles fitted on the other sources, songs of the one left
    // out scored); the run rules of the two keys last, on the main-key values.
    // bench/key_fit reproduces them; bench/key_accuracy reports on the rest.
    {0.1619, 0.0136, 0.1262, 0.0104, 0.1614, 0.0654, 0.0305, 0.1755, 0.0149, 0.1205, 0.0129,
     0.1068},
    {0.1820, 0.0059, 0.1209, 0.1302, 0.0364, 0.1000, 0.0148, 0.1677, 0.0520, 0.0416, 0.1125,
     0.0361},
    {0.2624, 0.0026, 0.1086, 0.0036, 0.1109, 0.1073, 0.0054, 0.2321, 0.0039, 0.1082, 0.0066,
     0.0484},
    {0.2708, 0.0026, 0.0648, 0.1160, 0.0045, 0.1112, 0.0021, 0.2026, 0.0853, 0.0072, 0.1170,
     0.0158},
    0.6,
    0.05,
    -1,
    0.05,
    0.06,
    0.30,
    0.06,
    0.20,
    0.40,
};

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

KeyProfiles keyProfiles(int key, const KeyModel& model) {
    const int shift = (12 - tonicOf(key)) % 12;
    return {fromTonic(isMinor(key) ? model.minorUpper : model.majorUpper, shift),
            fromTonic(isMinor(key) ? model.minorBass : model.majorBass, shift)};
}

double fit(const KeyEvidence& evidence, const KeyProfiles& profiles, const KeyModel& model) {
    return correlation(evidence.upper, profiles.upper) +
           model.bassWeight * correlation(evidence.bass, profiles.bass);
}

int bestKey(const std::array<double, 24>& scores) {
    return int(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

int relativeKey(int key) { return isMinor(key) ? (tonicOf(key) + 3) % 12 : (key + 9) % 12 + 12; }

// The share of the bass on its kMixBassWeakest weakest pitch classes.
double bassSpread(const KeyEvidence& evidence) {
    PitchProfile bass = evidence.bass;
    std::partial_sort(bass.begin(), bass.begin() + kMixBassWeakest, bass.end());
    return std::accumulate(bass.begin(), bass.begin() + kMixBassWeakest, 0.0);
}

// The two keys of the best-fitting even mix of two keys' profiles, the better scored first, when
// the bass plays more pitch classes than one key holds and the mix fits more than gain better
// than the best single key. A stretch holding two keys (a key change heard as one stretch) fits
// their mix far better than any one key, whose best fit is then often a key between the two.
std::optional<std::pair<int, int>> keyMix(const KeyEvidence& evidence,
                                          const std::array<double, 24>& scores,
                                          const KeyModel& model, double gain) {
    if (!std::isfinite(gain) || bassSpread(evidence) < model.mixBassSpread) return std::nullopt;
    std::array<KeyProfiles, 24> profiles;
    for (int key = 0; key < 24; ++key) profiles[size_t(key)] = keyProfiles(key, model);
    double bestFit = *std::max_element(scores.begin(), scores.end()) + gain;
    std::optional<std::pair<int, int>> mix;
    for (size_t first = 0; first < 24; ++first) {
        for (size_t second = first + 1; second < 24; ++second) {
            KeyProfiles mixed;
            for (size_t i = 0; i < 12; ++i) {
                mixed.upper[i] = 0.5 * (profiles[first].upper[i] + profiles[second].upper[i]);
                mixed.bass[i] = 0.5 * (profiles[first].bass[i] + profiles[second].bass[i]);
            }
            const double mixFit = fit(evidence, mixed, model);
            if (mixFit > bestFit) {
                bestFit = mixFit;
                mix = scores[first] >= scores[second] ? std::pair(int(first), int(second))
                                                      : std::pair(int(second), int(first));
            }
        }
    }
    return mix;
}

// The key of a stretch: the key of a two-key mix fitting far better than any one key; else the
// best-scored key, or its relative key when the scores are close and the bass favours it.
int decidedKey(const KeyEvidence& evidence, const std::array<double, 24>& scores,
               const KeyModel& model) {
    if (const auto mix = keyMix(evidence, scores, model, model.mixGain)) return mix->first;
    const int best = bestKey(scores);
    const int relative = relativeKey(best);
    const PitchProfile& bass =
        model.tonicPhase < 0 ? evidence.bass : evidence.phaseBass[size_t(model.tonicPhase)];
    if (scores[size_t(best)] - scores[size_t(relative)] < model.relativeMargin &&
        bass[size_t(tonicOf(relative))] > bass[size_t(tonicOf(best))]) {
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

// Stretches' profiles weighed by their time, added up; a run's sum is the difference of two sums
// of the stretches from the song's start.
struct EvidenceSum {
    std::array<PitchProfile, 3 + kBarPhases> profiles{};  // bass, upper, whole, each phase's bass

    void add(const KeyEvidence& evidence, double weight) {
        const std::array<const PitchProfile*, 3 + kBarPhases> parts = {
            &evidence.bass,         &evidence.upper,        &evidence.whole,
            &evidence.phaseBass[0], &evidence.phaseBass[1], &evidence.phaseBass[2],
            &evidence.phaseBass[3]};
        for (size_t part = 0; part < parts.size(); ++part) {
            for (size_t i = 0; i < 12; ++i) profiles[part][i] += weight * (*parts[part])[i];
        }
    }

    EvidenceSum combined(const EvidenceSum& other, double sign) const {
        EvidenceSum result = *this;
        for (size_t part = 0; part < profiles.size(); ++part) {
            for (size_t i = 0; i < 12; ++i)
                result.profiles[part][i] += sign * other.profiles[part][i];
        }
        return result;
    }

    // Rounding of the differences may leave small negative values; they count as 0.
    KeyEvidence evidence() const {
        std::array<PitchProfile, 3 + kBarPhases> parts = profiles;
        for (PitchProfile& part : parts) {
            for (double& value : part) value = std::max(0.0, value);
            normalise(part);
        }
        KeyEvidence evidence;
        evidence.bass = parts[0];
        evidence.upper = parts[1];
        evidence.whole = parts[2];
        for (size_t phase = 0; phase < size_t(kBarPhases); ++phase) {
            evidence.phaseBass[phase] = parts[3 + phase];
        }
        return evidence;
    }
};

}  // namespace

const KeyModel& serviceKeyModel() { return kServiceKeyModel; }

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
    for (size_t i = 0; i < features.size(); ++i) {
        const size_t note = i % kNotesPerBlock;
        if (note < bassEnd) {
            evidence.phaseBass[i / kNotesPerBlock % kBarPhases][note % 12] += usable(features[i]);
        }
    }
    for (PitchProfile& bass : evidence.phaseBass) normalise(bass);
    for (size_t i = 0; i < 12; ++i) evidence.whole[i] = evidence.bass[i] + evidence.upper[i];
    normalise(evidence.whole);
    normalise(evidence.bass);
    normalise(evidence.upper);
    for (size_t i = 0; i < 12; ++i) {
        evidence.whole[i] += fromPitch[i];
        evidence.upper[i] += fromPitch[i];
    }
    normalise(evidence.whole);
    normalise(evidence.upper);
    return evidence;
}

void addKeyValues(std::vector<double>& song, const std::vector<double>& stretch) {
    if (song.size() < stretch.size()) song.resize(stretch.size(), 0.0);
    for (size_t i = 0; i < stretch.size(); ++i) song[i] += usable(stretch[i]);
}

KeyDecision decideKey(const KeyEvidence& evidence, const KeyModel& model) {
    KeyDecision decision;
    if (evidence.isEmpty()) return decision;
    if (isSingleNote(evidence)) return singleNoteDecision(evidence.whole);
    const std::array<double, 24> scores = keyScores(evidence, model);
    decision.mainKey = decidedKey(evidence, scores, model);
    decision.confidence = probability(scores, decision.mainKey);
    return decision;
}

std::array<double, 24> keyScores(const KeyEvidence& evidence, const KeyModel& model) {
    std::array<double, 24> scores{};
    for (int key = 0; key < 24; ++key) {
        scores[size_t(key)] = fit(evidence, keyProfiles(key, model), model);
    }
    return scores;
}

std::vector<KeyRun> otherKeyRuns(int mainKey, const std::vector<TimedKeyEvidence>& stretches,
                                 const KeyModel& model) {
    const size_t count = stretches.size();
    if (count < 2 || mainKey < 0 || mainKey >= 24) return {};
    // The parts' bounds, and the sums of the stretches and their times before each.
    const size_t partStretches = (count + kMostRunParts - 1) / kMostRunParts;
    std::vector<size_t> bounds = {0};
    std::vector<EvidenceSum> sums(1);
    std::vector<double> times = {0.0};
    EvidenceSum sum;
    double time = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double length = lengthOf(stretches[i]);
        sum.add(stretches[i].evidence, stretches[i].evidence.isEmpty() ? 0.0 : length);
        time += length;
        if ((i + 1) % partStretches == 0 || i + 1 == count) {
            bounds.push_back(i + 1);
            sums.push_back(sum);
            times.push_back(time);
        }
    }
    const size_t last = bounds.size() - 1;
    std::vector<KeyRun> runs;
    for (size_t firstBound = 0; firstBound < last; ++firstBound) {
        for (size_t endBound = firstBound + 1; endBound <= last; ++endBound) {
            if (firstBound == 0 && endBound == last) continue;
            const size_t first = bounds[firstBound], end = bounds[endBound];
            const KeyEvidence run = sums[endBound].combined(sums[firstBound], -1.0).evidence();
            if (run.isEmpty()) continue;
            const std::array<double, 24> scores = keyScores(run, model);
            const int key = bestKey(scores);
            if (key == mainKey) continue;
            const KeyEvidence rest = sums[last]
                                         .combined(sums[endBound], -1.0)
                                         .combined(sums[firstBound], 1.0)
                                         .evidence();
            if (rest.isEmpty()) continue;
            const std::array<double, 24> restScores = keyScores(rest, model);
            const int restKey = bestKey(restScores);
            if (restKey == key) continue;
            const double share = (times[endBound] - times[firstBound]) / times[last];
            const double gain =
                share * (scores[size_t(key)] - scores[size_t(mainKey)]) +
                (1.0 - share) * (restScores[size_t(restKey)] - restScores[size_t(mainKey)]);
            runs.push_back({key, restKey, first, end, share, gain});
        }
    }
    return runs;
}

namespace {

// The run giving the song two keys: of those not in the relative key of the rest that hold the
// model's share with its gain (when the rest is not in the song's key, both parts the split share
// with the split gain), the one of most gain (the earlier on a tie); key -1 for none.
KeyRun secondKeyRun(int mainKey, const std::vector<KeyRun>& runs, const KeyModel& model) {
    KeyRun chosen;
    for (const KeyRun& run : runs) {
        if (run.key == relativeKey(run.restKey)) continue;
        const bool split = run.restKey != mainKey;
        const bool holdsShare = split ? std::min(run.share, 1.0 - run.share) >= model.splitKeyShare
                                      : run.share >= model.secondKeyShare;
        if (holdsShare && run.gain >= (split ? model.splitKeyGain : model.secondKeyGain) &&
            (chosen.key < 0 || run.gain > chosen.gain)) {
            chosen = run;
        }
    }
    return chosen;
}

}  // namespace

SongKeys songKeys(int mainKey, const std::vector<KeyRun>& runs, const KeyModel& model) {
    SongKeys keys;
    keys.mainKey = mainKey;
    keys.run = secondKeyRun(mainKey, runs, model);
    if (keys.run.key >= 0) {
        const bool runHoldsMore = keys.run.share > 0.5 && keys.run.restKey != mainKey;
        keys.mainKey = runHoldsMore ? keys.run.key : keys.run.restKey;
        keys.secondKey = runHoldsMore ? keys.run.restKey : keys.run.key;
    }
    return keys;
}

SongKeyDecision decideSongKey(const KeyEvidence& whole,
                              const std::vector<TimedKeyEvidence>& stretches,
                              const KeyModel& model) {
    SongKeyDecision decision;
    decision.song = decideKey(whole, model);
    SongKeys keys;
    if (!whole.isEmpty() && !decision.song.singleNote) {
        keys = songKeys(decision.song.mainKey,
                        otherKeyRuns(decision.song.mainKey, stretches, model), model);
        if (keys.mainKey != decision.song.mainKey) {
            decision.song.mainKey = keys.mainKey;
            decision.song.confidence = probability(keyScores(whole, model), keys.mainKey);
        }
        decision.song.secondKey = keys.secondKey;
    }
    for (size_t i = 0; i < stretches.size(); ++i) {
        KeyDecision stretch;
        stretch.mainKey = decision.song.mainKey;
        if (keys.secondKey >= 0) {
            stretch.mainKey =
                i >= keys.run.first && i < keys.run.end ? keys.run.key : keys.run.restKey;
        }
        stretch.singleNote = decision.song.singleNote;
        const KeyEvidence& evidence = stretches[i].evidence;
        if (evidence.isEmpty()) {
            stretch.confidence = 0.0;
        } else if (decision.song.singleNote) {
            stretch.confidence = decision.song.confidence;
        } else {
            stretch.confidence = probability(keyScores(evidence, model), stretch.mainKey);
        }
        decision.stretches.push_back(stretch);
    }
    return decision;
}

}  // namespace HVXService
