/*
 * Chooses cue points in two ways and gives each the median energy level of the stretch that
 * follows it. DetectLikelyCuePoints finds a start granule, then runs passes that each score
 * boundaries 32 granules apart, take the best one and may shift it by up to 16 granules.
 * DetectLikelyCuePointsOld cuts the song into 32-beat segments, scores the change into each and
 * passes them to the search in CalculateCuePoints. Both read energy levels through PairLevels, and
 * both fall back to the given pairs, which the old detector first snaps to the grid, when no
 * granule grid can be built.
 */
#include "EarlierCuePointDetectors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CueGranuleGrid.h"

namespace HVX::tarvon {

namespace {

// Includes the start granule, so at most 23 passes run.
constexpr int32_t kMostCues = 24;
constexpr int64_t kSegmentGranules = 32;
// Far below any boundary score, so an excluded index cannot win while another entry remains.
constexpr double kExcluded = -1000000000.0;
constexpr double kFirstSegmentValue = 1000000000.0;
// The same bound as the granule list: no song has more 32-beat segments than this.
constexpr int64_t kMostSegments = (1 << 20) / kSegmentGranules;

// How one pass judges a boundary. Differences in energy level inside the dead zone count as none.
struct PassWeights {
    double rise;   // dead zone of rises
    double fall;   // dead zone of falls
    double phase;  // weight of the phase sums
};

// Passes count from 1, and those after the eighth reuse its weights. Later passes ignore larger
// level differences and lean more on the phase sums, so they can find boundaries where the energy
// level hardly changes.
PassWeights WeightsOfPass(int32_t pass) {
    static const PassWeights kWeights[] = {
        {0.0, 0.0, 0.001}, {0.0, 0.0, 0.002}, {0.0, 0.05, 0.1}, {0.0, 0.1, 0.6},
        {0.2, 0.3, 0.9},   {0.3, 0.4, 1.3},   {0.6, 0.7, 1.5},  {0.84, 0.9, 1.6},
    };
    return kWeights[std::clamp(pass, 1, 8) - 1];
}

// Sample deviation, dividing by n - 1; fewer than two values give 0 rather than a division by
// zero.
double StandardDeviation(const std::vector<float>& v) {
    if (v.size() < 2) return 0.0;
    double mean = 0.0;
    for (float x : v) mean += x;
    mean /= static_cast<double>(v.size());
    double sum = 0.0;
    for (float x : v) sum += (x - mean) * (x - mean);
    return std::sqrt(sum / static_cast<double>(v.size() - 1));
}

// Keeps rises only and leaves the first and last entries 0: {1, 4, 2, 9} becomes {0, 3, 0, 0}, so
// the final rise of 7 is not counted.
std::vector<float> Flux(const std::vector<float>& v) {
    std::vector<float> flux(v.size(), 0.0f);
    for (size_t i = 1; i + 1 < v.size(); ++i) flux[i] = std::max(0.0f, v[i] - v[i - 1]);
    return flux;
}

double Mean(const std::vector<float>& v) {
    if (v.empty()) return 0.0;
    double sum = 0.0;
    for (float x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// Measures how different two segments sound, from the spread of level2, the granule-by-granule
// change of level1 and the mean flux of level2. Two silent segments score 0.
double CalculateBasicTransitionScore(const SegmentFeatures& from, const SegmentFeatures& to) {
    if (std::max(to.total, from.total) <= 0.0) return 0.0;
    // Segments are clipped to the granule list and may differ in length, so only the granules both
    // have are compared. With none in common the score comes out as 0.
    const size_t m = std::min(from.granules.size(), to.granules.size());
    std::vector<float> f(m);
    std::vector<float> t(m);
    double changes = 0.0;
    for (size_t i = 0; i < m; ++i) {
        f[i] = static_cast<float>(from.granules[i].level2);
        t[i] = static_cast<float>(to.granules[i].level2);
        const double e = to.granules[i].level1 - from.granules[i].level1;
        // A fall counts a fifth of a rise: a drop of 10 weighs as much as a rise of 2. The power
        // 1.111 below undoes the 0.9, so a single rise of 10 contributes 0.2 * 10 = 2 to change.
        changes += std::pow(std::fabs(e >= 0.0 ? e : 0.2 * e), 0.9);
    }
    const double spread = 0.3 * std::fabs(StandardDeviation(t) - StandardDeviation(f));
    const double change = 0.2 * std::pow(changes, 1.1111111111111112);
    const double flux = 10.0 * std::fabs(Mean(Flux(t)) - Mean(Flux(f)));
    return 0.1 * (spread + change + flux);
}

// Beam search over cue decisions, segment by segment; returns the chosen segments' indices,
// segment 0 first and the others by descending score.
std::vector<int32_t> CalculateCuePoints(const std::vector<SegmentFeatures>& segments,
                                        int32_t count) {
    const int32_t segmentCount = static_cast<int32_t>(segments.size());
    // Needs at least one segment. The root lives on the stack and owns the whole tree through its
    // children, so the raw pointers in beam, next and parent stay valid until the function
    // returns.
    SegmentNode root(segments[0], nullptr);
    root.isCue = true;
    root.segmentCount = segmentCount;
    std::vector<SegmentNode*> beam = {&root};
    std::vector<SegmentNode*> next;
    for (int32_t k = 1; k < segmentCount; ++k) {
        const double a = segments[k].noCueValue;
        const double b = segments[k].cueValue;
        // A choice survives if it is less than 20 below the better one and above -30. With
        // noCueValue -9999 and cueValue 0 the threshold is -20, so only the cue branch is
        // followed.
        const double threshold = std::max(std::max(a, b) - 20.0, -30.0);
        next.clear();
        for (SegmentNode* node : beam) {
            // Makes one decision for segment k: the child's score is its parent's plus the value
            // of the choice taken. The pointer noted in next is only borrowed; the returned
            // unique_ptr goes to the parent.
            auto child = [&](bool cue) {
                auto made = std::make_unique<SegmentNode>(segments[k], node);
                made->isCue = cue;
                made->index = k;
                made->segmentCount = segmentCount;
                made->cueCount = node->cueCount + (cue ? 1 : 0);
                made->value = cue ? b : a;
                made->otherValue = cue ? a : b;
                made->score = node->score + made->value;
                next.push_back(made.get());
                return made;
            };
            if (a > threshold) node->withoutCue = child(false);
            if (b > threshold) node->withCue = child(true);
        }
        // Both choices were too poor. The beam of the previous segment is kept, so the path ends
        // there.
        if (next.empty()) break;
        // Being stable, the sort keeps equal scores in the order they were made, the child without
        // a cue first.
        std::stable_sort(next.begin(), next.end(), [](const SegmentNode* x, const SegmentNode* y) {
            return x->score > y->score;
        });
        // At most four paths go on, and of those only the ones within 60 of the best. The list is
        // sorted, so the first node below the floor marks where to cut.
        if (next.size() >= 5) next.resize(4);
        const double floor = next.front()->score - 60.0;
        next.erase(std::find_if(next.begin(), next.end(),
                                [floor](const SegmentNode* n) { return n->score < floor; }),
                   next.end());
        beam.swap(next);
    }

    std::vector<std::pair<int32_t, double>> cues;
    // Follows the best path back from its last node to the root. The root is a cue, so the list is
    // never empty and front() below is valid.
    for (const SegmentNode* node = beam.front(); node; node = node->parent) {
        if (node->isCue) cues.emplace_back(node->index, node->segment.score);
    }
    std::reverse(cues.begin(), cues.end());
    // After the reversal the root comes first; this value keeps it there when the cues are sorted
    // by score.
    cues.front().second = kFirstSegmentValue;
    std::stable_sort(cues.begin(), cues.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<int32_t> indices;
    // A small count keeps the cues with the highest scores, and a count of 0 or less keeps none.
    const int64_t taken = std::min<int64_t>(count, static_cast<int64_t>(cues.size()));
    for (int64_t i = 0; i < taken; ++i) indices.push_back(cues[i].first);
    return indices;
}

// The level of the pair in force at time t: the pair before the first later pair (from the
// second on) at or after t, or the last pair's when there is none or its level is not above 0.
class PairLevels {
public:
    // Stores a reference, so the pairs must outlive the object. LevelAt reads the last pair, so
    // the list must not be empty; both detectors return early in that case.
    explicit PairLevels(const std::vector<TimeEnergyPair>& pairs) : m_pairs(pairs) {
        // Running maximum of the times from pair 1 on, so that the first pair at or after t is
        // found by bisection even in an unsorted list.
        double running = -std::numeric_limits<double>::infinity();
        for (size_t j = 1; j < pairs.size(); ++j) {
            // A NaN time fails this test and leaves the maximum alone, so the list stays sorted
            // for the bisection.
            if (pairs[j].first > running) running = pairs[j].first;
            m_runningMaximum.push_back(running);
        }
    }

    int32_t LevelAt(double t) const {
        const int32_t last = m_pairs.back().second;
        // Entry j of the maxima belongs to pair j + 1, so the index found is already that of the
        // pair before. For times 0, 10, 20 with levels 3, 5, 7, t = 10 gives 3, t = 15 gives 5 and
        // t = 25 gives 7.
        const auto found = std::lower_bound(m_runningMaximum.begin(), m_runningMaximum.end(), t);
        // Bisection with a NaN would land on the first entry, so NaN is sent to the last level
        // here.
        if (!(t == t) || found == m_runningMaximum.end()) return last;
        const int32_t level = m_pairs[found - m_runningMaximum.begin()].second;
        return level > 0 ? level : last;
    }

private:
    const std::vector<TimeEnergyPair>& m_pairs;
    std::vector<double> m_runningMaximum;
};

// Takes a copy because it sorts. The list must not be empty. An even count averages the middle two
// and drops the fraction, so {3, 4} gives 3, and the clamp turns a level of 0 into 1.
int32_t MedianLevel(std::vector<int32_t> levels) {
    std::sort(levels.begin(), levels.end());
    const size_t n = levels.size();
    int64_t median = levels[n / 2];
    if (n % 2 == 0) median = (static_cast<int64_t>(levels[n / 2 - 1]) + levels[n / 2]) / 2;
    return static_cast<int32_t>(std::clamp<int64_t>(median, 1, 10));
}

double MeanPeak(const CueGranuleGrid& grid, int64_t first) {
    double sum = 0.0;
    for (int64_t i = first; i < first + 16; ++i) sum += grid.At(i).peak1;
    // The 0.1 keeps the mean above 0, since RefinementOffset divides by it.
    return sum / 16.0 + 0.1;
}

// A clear rise or fall of the onset peaks near the chosen boundary moves the cue onto it.
int64_t RefinementOffset(const CueGranuleGrid& grid, int64_t best, int32_t pass) {
    // Compares three neighbouring runs of 16 granules, with c starting at the shifted boundary.
    // Rises are looked for at shifts 12 and 16, falls at 0 and 8 in the first two passes only.
    // Means of 40, 20 and 190 at shift 12 measure 170. A fall at shift 0 can win as well, and then
    // the boundary stays where it is.
    int64_t offset = 0;
    double strongest = 0.0;
    for (int64_t o = 0; o <= 16; o += 4) {
        const double a = MeanPeak(grid, best - 32 + o);
        const double b = MeanPeak(grid, best - 16 + o);
        const double c = MeanPeak(grid, best + o);
        double measure = 0.0;
        if (o == 12 || o == 16) {
            if ((b < 45 && a < 69 && (c > 160 || c / b > 9)) || (a < 45 && b < 45 && c > 120)) {
                measure = c - b;
            }
        }
        if ((pass == 1 || pass == 2) && (o == 0 || o == 8)) {
            if (c < 23 && a > 100 && (b > 100 || b / c > 12)) measure = b - c;
        }
        // Strictly greater, so of two equal changes the one with the smaller shift is kept.
        if (measure > strongest) {
            strongest = measure;
            offset = o;
        }
    }
    return offset;
}

// Rates a boundary at granule c from the step in energy level, the change of the phase sums and a
// slight preference for early positions.
double ScoreBoundary(const CueGranuleGrid& grid, const std::vector<int32_t>& levels, int64_t c,
                     int64_t start, int32_t pass) {
    const int64_t n = static_cast<int64_t>(grid.granules.size());
    // Keeps the level reads, c - 24 to c + 23, and both 32-granule segments inside the list, and
    // the divisor n - 63 at 1 or more.
    if (c < 48 || n < 64 || c + 32 > n) return kExcluded;
    const PassWeights weights = WeightsOfPass(pass);
    const double relPos = static_cast<double>(c - start) / static_cast<double>(n - 63);
    double largest = 0.0;
    for (int64_t k = 0; k < 16; ++k) {
        // Compares granules 32 apart and skips the 8 on either side of c, so a level change
        // slightly off the boundary still counts in full.
        const double x = static_cast<double>(levels[c + 8 + k]) - levels[c - 24 + k];
        largest = std::max(largest, std::fabs(DeadZoneEnergyDifference(x, pass)));
    }
    const double energy = 4800.0 * largest;
    const SegmentFeatures before(grid.granules, static_cast<int32_t>(c - 32),
                                 static_cast<int32_t>(c));
    const SegmentFeatures after(grid.granules, static_cast<int32_t>(c),
                                static_cast<int32_t>(c + 32));
    double phase = 0.0;
    // Entries 2 to 5 hold level2 and 6 to 9 level1, split by granule index modulo 4, so like beats
    // are compared with like. Falls count 0.8.
    for (int p = 2; p <= 9; ++p) {
        const double delta = after.phaseSums[p] - before.phaseSums[p];
        phase += std::fabs(delta < 0.0 ? 0.8 * delta : delta);
    }
    // Energy dominates: in pass 1 a step of one level adds 180 * 4800 = 864000, while position
    // contributes at most 360.
    return 180.0 * (2.0 - std::fabs(relPos) + energy) + weights.phase * phase;
}

}  // namespace

// Shrinks a difference by its dead zone, so the result grows from 0 without a jump. In pass 5,
// 0.25 becomes 0.05, -0.25 becomes 0 and -1 becomes -0.7.
double DeadZoneEnergyDifference(double difference, int32_t pass) {
    const PassWeights weights = WeightsOfPass(pass);
    if (difference > weights.rise) return difference - weights.rise;
    if (difference < -weights.fall) return difference + weights.fall;
    return 0.0;
}

// Sums the granules of [first, last) after clipping the range to the list, so a segment past the
// end is empty with all sums unchanged. The phase is taken from the index in the whole list, not
// in the segment, so phases match between segments.
SegmentFeatures::SegmentFeatures(const std::vector<GranuleFeatures>& list, int32_t first,
                                 int32_t last) {
    const int64_t from = std::max<int64_t>(0, first);
    const int64_t to = std::min<int64_t>(last, static_cast<int64_t>(list.size()));
    for (int64_t i = from; i < to; ++i) {
        const GranuleFeatures& g = list[i];
        granules.push_back(g);
        total += g.levelSum;
        phaseSums[0] += g.level2;
        phaseSums[1] += g.level1;
        phaseSums[2 + i % 4] += g.level2;
        phaseSums[6 + i % 4] += g.level1;
    }
}

SegmentNode::SegmentNode(const SegmentFeatures& segment, SegmentNode* parent)
    : segment(segment), parent(parent) {}

// Frees the tree with a list instead of recursion. The tree is one level deeper for each segment,
// and nested destructors could exhaust the stack on a long song. Each node's children are moved
// out before it dies, so its own destructor finds nothing to do.
SegmentNode::~SegmentNode() {
    std::vector<std::unique_ptr<SegmentNode>> pending;
    if (withoutCue) pending.push_back(std::move(withoutCue));
    if (withCue) pending.push_back(std::move(withCue));
    while (!pending.empty()) {
        std::unique_ptr<SegmentNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->withoutCue) pending.push_back(std::move(node->withoutCue));
        if (node->withCue) pending.push_back(std::move(node->withCue));
    }
}

std::vector<TimeEnergyPair> DetectLikelyCuePoints(const WaveformFeatures& data,
                                                  const AudioFileBeats& beats,
                                                  const std::vector<TimeEnergyPair>& energyLevels,
                                                  int32_t count, bool keepDetectionOrder) {
    // The given pairs are returned unchanged if there is nothing to analyse or no grid can be
    // built.
    std::vector<TimeEnergyPair> result = energyLevels;
    if (energyLevels.empty() || !(data.sampleRate > 0.0) || data.hopSize <= 0) return result;
    const double division = beats.GetHalfBeatsEnabled() ? 2.0 : 1.0;
    CueGranuleGrid grid;
    if (!grid.Build(data, beats, energyLevels.front().first, division, -32, true)) return result;
    result.clear();

    const int64_t n = static_cast<int64_t>(grid.granules.size());
    const PairLevels pairLevels(energyLevels);
    std::vector<int32_t> levels(n);
    for (int64_t i = 0; i < n; ++i) {
        // The level is read in the middle of the granule, so a pair time lying exactly on a
        // granule edge does not decide it.
        levels[i] = pairLevels.LevelAt(grid.Time(static_cast<double>(grid.k0 + i) + 0.5));
        grid.granules[i].energyLevel = levels[i];
    }
    if (grid.lastBeat < 16.0) return result;

    int64_t candidate = 0;
    int64_t minStart = 0;
    grid.FindStart(candidate, minStart);
    const int64_t start = std::max(candidate, minStart);

    std::vector<int64_t> chosen = {start};
    std::vector<int64_t> tried;
    const int32_t limit = std::min(count, kMostCues);
    std::vector<double> scores;
    // Each pass adds one boundary. A count of 1 or less skips the loop and leaves only the start
    // granule.
    for (int32_t pass = 1; pass < limit; ++pass) {
        scores.assign(n, 0.0);
        if (start < n - 80) {
            // Candidates lie in steps of 32 from the start and stop 80 granules before the end of
            // the padded list. The other entries stay 0, which is below the score of any boundary
            // that was not excluded.
            for (int64_t c = start + 32; c < n - 80; c += 32) {
                scores[c] = ScoreBoundary(grid, levels, c, start, pass);
            }
        }
        for (int64_t x : tried) {
            if (x >= 0 && x < n) scores[x] = kExcluded;
        }
        // When no candidate is left, the maximum is one of the 0 entries, normally index 0. That
        // lies before start + 32 and ends the search below.
        const int64_t best = std::max_element(scores.begin(), scores.end()) - scores.begin();
        tried.push_back(best);
        // From pass 9 on a boundary needs real evidence: position gives less than 360, so without
        // a step in level the phase difference must exceed about 1340 at weight 1.6.
        if (best < start + 32 || best >= n - 80 || (pass >= 9 && scores[best] < 2500.0)) break;
        const int64_t offset = RefinementOffset(grid, best, pass);
        if (offset != 0) tried.push_back(best + offset);
        chosen.push_back(best + offset);
    }
    // Detection order is the start granule followed by one boundary per pass; sorting puts them in
    // order of time.
    if (!keepDetectionOrder) std::sort(chosen.begin(), chosen.end());

    for (int64_t c : chosen) {
        // The section runs to the nearest later cue, found by comparing all of them because the
        // list may be in detection order. The last section runs to the end of the list, padding
        // included.
        int64_t next = n;
        for (int64_t other : chosen) {
            if (other > c) next = std::min(next, other);
        }
        c = std::clamp<int64_t>(c, 0, n - 1);
        next = std::min(next, n);
        // Guarantees at least one level for MedianLevel.
        if (next <= c) next = c + 1;
        const int32_t level =
            MedianLevel(std::vector<int32_t>(levels.begin() + c, levels.begin() + next));
        result.emplace_back(grid.Time(static_cast<double>(grid.k0 + c)), level);
    }
    return result;
}

std::vector<TimeEnergyPair> DetectLikelyCuePoints(const WaveformData& data,
                                                  const AudioFileBeats& beats,
                                                  const std::vector<TimeEnergyPair>& energyLevels,
                                                  int32_t count, bool keepDetectionOrder) {
    return DetectLikelyCuePoints(ReadWaveformFeatures(data), beats, energyLevels, count,
                                 keepDetectionOrder);
}

std::vector<TimeEnergyPair> DetectLikelyCuePointsOld(
    const WaveformFeatures& data, const AudioFileBeats& beats,
    const std::vector<TimeEnergyPair>& energyLevels, int32_t count) {
    std::vector<TimeEnergyPair> result = energyLevels;
    if (energyLevels.empty()) return result;
    CueGranuleGrid grid;
    grid.grid = beats;
    for (TimeEnergyPair& pair : result) {
        // Moves each time to the nearest multiple of 32 beats: position 50 goes to 64 and 40 goes
        // to 32. This needs only the beats, so it is done before the waveform data is checked, and
        // it is the result whenever the steps below give up.
        pair.first = grid.Time(std::floor(grid.Position(pair.first) / 32.0 + 0.5) * 32.0);
    }
    if (!(data.sampleRate > 0.0) || data.hopSize <= 0) return result;
    if (!grid.Build(data, beats, energyLevels.front().first, 1.0, 0, false)) return result;
    // Build limits the number of granules, but endBeat counts from position 0 and can be larger
    // when the grid starts late, so the segment count needs its own limit.
    if (grid.endBeat / kSegmentGranules > kMostSegments) return result;
    result.clear();
    if (grid.lastBeat < 16.0) return result;

    const PairLevels pairLevels(energyLevels);
    const int64_t base = grid.k0;
    const int64_t segmentCount = std::max<int64_t>(1, grid.endBeat / kSegmentGranules);
    std::vector<SegmentFeatures> segments;
    segments.reserve(segmentCount);
    for (int64_t i = 0; i < segmentCount; ++i) {
        const int64_t first = kSegmentGranules * i;
        segments.emplace_back(grid.granules, static_cast<int32_t>(first),
                              static_cast<int32_t>(first + kSegmentGranules));
        SegmentFeatures& segment = segments.back();
        segment.energyLevel =
            pairLevels.LevelAt(grid.Time(static_cast<double>(base) + 32.0 * (i + 0.5)));
        segment.startTime = grid.Time(static_cast<double>(base + first));
        segment.index = static_cast<int32_t>(i);
    }
    // From 48 on the grid's end is at least 64, so there are two segments or more. Below that
    // there is a single segment and no transition to score.
    if (grid.lastBeat >= 48.0) {
        const int64_t last = std::max<int64_t>(2, segmentCount) - 2;
        double highest = 0.0;
        for (int64_t i = 0; i <= last && i + 1 < segmentCount; ++i) {
            // The score belongs to the later segment: it tells how much changes on entering it.
            segments[i + 1].score = CalculateBasicTransitionScore(segments[i], segments[i + 1]);
            highest = std::max(highest, segments[i + 1].score);
        }
        // Scales the scores so that the strongest transition is 1. If all are 0, dividing by 1
        // avoids 0 / 0.
        const double divisor = highest > 0.0 ? highest : 1.0;
        for (int64_t i = 1; i < segmentCount; ++i) {
            segments[i].score /= divisor;
            // With these values the search makes a cue of each later segment, so the choice under
            // a limited count rests on the scores alone.
            segments[i].noCueValue = -9999.0;
            segments[i].cueValue = 0.0;
        }
    }
    segments[0].score = 1.0;

    const std::vector<int32_t> indices = CalculateCuePoints(segments, count);
    // The result follows the order of the indices, segment 0 and then falling score, not the order
    // of time.
    for (size_t k = 0; k < indices.size(); ++k) {
        int64_t s = std::clamp<int64_t>(indices[k], 0, segmentCount - 1);
        int64_t next = k + 1 < indices.size() ? indices[k + 1] : segmentCount;
        next = std::min(next, segmentCount);
        // Keeps at least one segment in the range, because MedianLevel cannot take an empty list.
        if (next <= s) next = s + 1;
        std::vector<int32_t> levels;
        for (int64_t i = s; i < next; ++i) levels.push_back(segments[i].energyLevel);
        result.emplace_back(grid.Time(static_cast<double>(base + kSegmentGranules * s)),
                            MedianLevel(levels));
    }
    return result;
}

std::vector<TimeEnergyPair> DetectLikelyCuePointsOld(
    const WaveformData& data, const AudioFileBeats& beats,
    const std::vector<TimeEnergyPair>& energyLevels, int32_t count) {
    return DetectLikelyCuePointsOld(ReadWaveformFeatures(data), beats, energyLevels, count);
}

}  // namespace HVX::tarvon
