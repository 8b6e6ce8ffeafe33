#include "HVXServiceKeyDetector.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace HVXService {

namespace {

constexpr int kNotesPerBlock = 88;
constexpr double kHeardShare = 0.1;

// Every table below is indexed by the distance above the tonic in semitones and was obtained from
// 420 songs rendered with the test song generator (tests/support/HVXSongRenderer, seeds 1000 to
// 1419: pop, dance, piano, waltz, drum and bass, hip-hop and key-changing songs in random keys,
// half in minor) run through the program's own analysis up to the service request. The bass
// register's extent, kBassShapeWeight and kTwoKeyGain were chosen on 210 further songs (seeds 5000
// to 5209). The benchmark bench/key_accuracy draws its songs from yet other seeds.

// Key weights: a multinomial logistic regression over the 24 keys of the songs without a key
// change (L2 penalty 1e-5, 3000 gradient steps; bass register as in keyEvidence); a key's score is
// the dot product of the rotated bass and upper profiles with its mode's weights. They favour the
// tonic in the bass and punish the notes that tell a key from its relative and parallel keys.
constexpr PitchProfile kMajorBassWeights = {13.238, -2.137, -1.371, -3.709, -1.708, 2.901,
                                            -2.121, 7.123,  -2.712, 2.929,  -8.299, -6.311};
constexpr PitchProfile kMajorUpperWeights = {19.674, -2.957, -3.062, -10.456, 13.902,  -8.809,
                                             -7.080, 14.555, -7.077, -1.919,  -11.813, 2.864};
constexpr PitchProfile kMinorBassWeights = {14.910, -10.616, -4.386, -0.729, -3.954, 4.718,
                                            -2.778, 6.084,   2.399,  -5.743, 3.824,  -1.549};
constexpr PitchProfile kMinorUpperWeights = {23.082, -8.586, 2.620, 10.560,  -11.538, -8.226,
                                             -2.173, 6.752,  2.529, -13.015, 0.362,   -0.191};
constexpr double kMinorOffset = 0.454;  // added to every minor key's score

// Key shapes: the mean rotated profiles of the same songs, major and minor. Two-key songs are
// recognised by correlating with even mixes of two shapes, the bass weighed kBassShapeWeight.
constexpr PitchProfile kMajorBassShape = {0.3295, 0.0047, 0.0793, 0.0046, 0.0544, 0.1637,
                                          0.0036, 0.2319, 0.0048, 0.1066, 0.0032, 0.0136};
constexpr PitchProfile kMajorUpperShape = {0.2038, 0.0070, 0.1078, 0.0055, 0.1561, 0.0781,
                                           0.0157, 0.2048, 0.0057, 0.1180, 0.0070, 0.0902};
constexpr PitchProfile kMinorBassShape = {0.3153, 0.0035, 0.0299, 0.0566, 0.0043, 0.1264,
                                          0.0031, 0.1781, 0.1432, 0.0036, 0.1272, 0.0088};
constexpr PitchProfile kMinorUpperShape = {0.2200, 0.0032, 0.0965, 0.1529, 0.0168, 0.1010,
                                           0.0091, 0.1682, 0.0829, 0.0221, 0.0950, 0.0322};
constexpr double kBassShapeWeight = 0.2;

// The profiles the service first used, kept only so that single-note songs keep their key.
constexpr PitchProfile kSingleNoteMajorProfile = {0.748, 0.060, 0.488, 0.082, 0.670, 0.460,
                                                  0.096, 0.715, 0.104, 0.366, 0.057, 0.400};
constexpr PitchProfile kSingleNoteMinorProfile = {0.712, 0.084, 0.474, 0.618, 0.049, 0.460,
                                                  0.105, 0.747, 0.404, 0.067, 0.133, 0.330};

constexpr double kSingleNoteSecondKeyMargin = 0.03;

constexpr double kEndWeight = 2.0;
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

double dot(const PitchProfile& a, const PitchProfile& b) {
    return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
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

std::array<double, 24> keyScores(const KeyEvidence& evidence) {
    std::array<double, 24> scores{};
    for (int key = 0; key < 24; ++key) {
        const PitchProfile bass = fromTonic(evidence.bass, tonicOf(key));
        const PitchProfile upper = fromTonic(evidence.upper, tonicOf(key));
        scores[size_t(key)] =
            isMinor(key)
                ? kMinorOffset + dot(bass, kMinorBassWeights) + dot(upper, kMinorUpperWeights)
                : dot(bass, kMajorBassWeights) + dot(upper, kMajorUpperWeights);
    }
    return scores;
}

int bestKey(const std::array<double, 24>& scores) {
    return int(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

// The share of the softmax of the scores that falls on the key.
double probability(const std::array<double, 24>& scores, int key) {
    const double top = *std::max_element(scores.begin(), scores.end());
    double total = 0.0;
    for (double score : scores) total += std::exp(score - top);
    return std::exp(scores[size_t(key)] - top) / total;
}

// A key's shape placed on its tonic, pitch class 0 = A.
PitchProfile keyShape(int key, bool bass) {
    const PitchProfile& shape = isMinor(key) ? (bass ? kMinorBassShape : kMinorUpperShape)
                                             : (bass ? kMajorBassShape : kMajorUpperShape);
    return fromTonic(shape, (12 - tonicOf(key)) % 12);
}

double shapeFit(const KeyEvidence& evidence, const PitchProfile (&bass)[24],
                const PitchProfile (&upper)[24], int keyA, int keyB) {
    PitchProfile bassMix, upperMix;
    for (size_t i = 0; i < 12; ++i) {
        bassMix[i] = bass[keyA][i] + bass[keyB][i];
        upperMix[i] = upper[keyA][i] + upper[keyB][i];
    }
    return kBassShapeWeight * correlation(evidence.bass, bassMix) +
           correlation(evidence.upper, upperMix);
}

// The second key of a song played half in one key and half in another, or -1.
int halfAndHalfKey(const KeyEvidence& evidence, const std::array<double, 24>& scores,
                   int* mainKey) {
    PitchProfile bass[24], upper[24];
    for (int key = 0; key < 24; ++key) {
        bass[key] = keyShape(key, true);
        upper[key] = keyShape(key, false);
    }
    double bestSingle = -1e9, bestPair = -1e9;
    int keyA = -1, keyB = -1;
    for (int a = 0; a < 24; ++a) {
        bestSingle = std::max(bestSingle, shapeFit(evidence, bass, upper, a, a));
        for (int b = a + 1; b < 24; ++b) {
            const double fit = shapeFit(evidence, bass, upper, a, b);
            if (fit > bestPair) {
                bestPair = fit;
                keyA = a;
                keyB = b;
            }
        }
    }
    if (bestPair - bestSingle <= kTwoKeyGain) return -1;
    if (scores[size_t(keyB)] > scores[size_t(keyA)]) std::swap(keyA, keyB);
    *mainKey = keyA;
    return keyB;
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
    if (*std::max_element(evidence.whole.begin(), evidence.whole.end()) > kSingleNoteShare) {
        return singleNoteDecision(evidence.whole);
    }
    const std::array<double, 24> scores = keyScores(evidence);
    decision.mainKey = bestKey(scores);
    decision.confidence = probability(scores, decision.mainKey);
    return decision;
}

KeyDecision decideSongKey(const std::vector<TimedKeyEvidence>& stretches) {
    std::vector<const TimedKeyEvidence*> heard;
    for (const TimedKeyEvidence& stretch : stretches) {
        if (!stretch.evidence.isEmpty()) heard.push_back(&stretch);
    }
    if (heard.empty()) return {};
    std::stable_sort(heard.begin(), heard.end(),
                     [](const auto* a, const auto* b) { return a->startTime < b->startTime; });

    KeyEvidence song;
    std::map<int, double> timeByKey;
    double totalTime = 0.0;
    for (size_t i = 0; i < heard.size(); ++i) {
        const double length = lengthOf(*heard[i]);
        const double weight = (i == 0 || i + 1 == heard.size()) ? kEndWeight * length : length;
        addWeighted(song.bass, heard[i]->evidence.bass, weight);
        addWeighted(song.upper, heard[i]->evidence.upper, weight);
        addWeighted(song.whole, heard[i]->evidence.whole, weight);
        timeByKey[decideKey(heard[i]->evidence).mainKey] += length;
        totalTime += length;
    }
    normalise(song.bass);
    normalise(song.upper);
    normalise(song.whole);

    KeyDecision decision = decideKey(song);
    if (decision.singleNote) return decision;
    const std::array<double, 24> scores = keyScores(song);
    if (timeByKey.size() == 1) {
        decision.secondKey = halfAndHalfKey(song, scores, &decision.mainKey);
        decision.confidence = probability(scores, decision.mainKey);
        return decision;
    }
    // The keys by the time they hold, ties to the better score.
    std::vector<std::pair<int, double>> byTime(timeByKey.begin(), timeByKey.end());
    std::stable_sort(byTime.begin(), byTime.end(), [&scores](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return scores[size_t(a.first)] > scores[size_t(b.first)];
    });
    decision.mainKey = byTime[0].first;
    decision.secondKey = byTime[1].second >= kSecondKeyShare * totalTime ? byTime[1].first : -1;
    decision.confidence = probability(scores, decision.mainKey);
    return decision;
}

}  // namespace HVXService
