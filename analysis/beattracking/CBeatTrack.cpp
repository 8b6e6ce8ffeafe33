/*
 * Fits a tempo grid to a store of onsets and writes the beats it finds to a second store. Init or
 * one of the Reset methods seeds m_grid; PreProcessData, ProcessData and ProcessDataBkwd then loop
 * over the same cycle: record a mark at the base hypothesis, let Find score the hypotheses against
 * the onsets, and let Step move the whole grid by what the winner says. The passes share m_grid,
 * m_matchExponent and m_lastOnset, so each one continues from where the previous call left them.
 * PreProcessData seeds the grid itself, while the other two passes use whatever grid is in place.
 */
#include "CBeatTrack.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "CTactusResult.h"

namespace {

// Floor for a match, so that even a hopeless onset inside the window gives a score above 0, which
// can still beat the starting best score of 0 in Find.
constexpr double kSmallestMatch = 50.0 * FLT_MIN;
// Init relies on this order: index 2 must hold the factor 1 and index 4 the largest factor. The
// inverse table must follow the same order.
constexpr float kFactors[CBeatTrackIf::kNumHypotheses] = {4.0f, 2.0f, 1.0f, 0.5f, 6.0f, 3.0f, 1.5f};
constexpr float kInverseFactors[CBeatTrackIf::kNumHypotheses] = {
    0.25f, 0.5f, 1.0f, 2.0f, 1.0f / 6.0f, 1.0f / 3.0f, 2.0f / 3.0f};

// Products below FLT_MIN in magnitude count as 0.
double flushTiny(double x) { return std::fabs(x) < FLT_MIN ? 0.0 : x; }

}  // namespace

// The tracker keeps both store pointers without deleting them, so the stores must outlive it. The
// output pointer is cleared first and stays null on every failure.
int CBeatTrackIf::CreateInstance(CBeatTrackIf*& tracker, CBeatMarksIf* onsets, CBeatMarksIf* beats,
                                 float initialTempo, int sampleRate) {
    tracker = nullptr;
    if (!onsets || !beats) return kTactusInvalidArgument;
    tracker = new (std::nothrow) CBeatTrack(onsets, beats, initialTempo, sampleRate);
    return tracker ? kTactusNoError : kTactusAllocationFailed;
}

int CBeatTrackIf::DestroyInstance(CBeatTrackIf* tracker) {
    delete tracker;
    return kTactusNoError;
}

CBeatTrack::CBeatTrack(CBeatMarksIf* onsets, CBeatMarksIf* beats, float initialTempo,
                       int sampleRate)
    : m_onsets(onsets),
      m_beats(beats),
      m_sampleRate(static_cast<float>(sampleRate)),
      m_initialTempo(initialTempo) {}

// Rates how long an onset stands before the next one, compared with the gap before it. At 44100
// Hz, w25 is 1102.5: gaps of 1000 before and 5000 after give 6103.5 / 1001 and weight 1; 10000 and
// 16000 fail the first test but pass the second, 13796 / 10001, for 0.5; two equal gaps of 10000
// give 0.25. The added 1 keeps the divisor above 0 for the first onset, which is its own
// predecessor, and for coincident onsets.
float CBeatTrack::GetOnsetWeight(int i) const {
    const float w25 = 0.025f * m_sampleRate;
    const float position = static_cast<float>(m_onsets->GetMark(i));
    const float previous = static_cast<float>(m_onsets->GetMark(std::max(i - 1, 0)));
    const float next = static_cast<float>(m_onsets->GetMark(i + 1));
    const float before = (position - previous) + 1.0f;
    if ((w25 + (next - position) + 1.0f) / before > 2.0f) return 1.0f;
    if (((next - position) - 2.0f * w25 + 1.0f) / before > 1.0f) return 0.5f;
    return 0.25f;
}

void CBeatTrack::Init() {
    // Half a beat at T BPM lasts fs30 / T samples, and the same division turns a period back into
    // a tempo: at 44100 Hz, 1323000 / 120 = 11025.
    const float fs30 = m_sampleRate * 30.0f;
    float base = 0.0f;
    float score = 0.4f;
    if (m_initialTempo != 0.0f) {
        base = fs30 / m_initialTempo;
    } else {
        auto interval = [&](int k) {
            return static_cast<float>(m_onsets->GetMark(k + 1) - m_onsets->GetMark(k));
        };
        // Starts from the first onset gap and adds following gaps while the period would still
        // mean more than 180 BPM, so a quick run of onsets is joined into one longer interval.
        base = interval(0);
        for (int k = 1; k <= 5 && base > 0.0f && fs30 / base > 180.0f; ++k) base += interval(k);
        // Coincident onsets give no interval to start from; take half a beat of 120 BPM.
        if (!(base >= 1.0f)) base = fs30 / 120.0f;
        // Folds the tempo into 80 to 200 BPM. The range spans more than an octave, so a doubling
        // cannot overshoot into another halving: 5000 samples at 44100 Hz mean 264.6 BPM, and
        // 10000 mean 132.3.
        while (fs30 / base > 200.0f || fs30 / base < 80.0f) {
            if (fs30 / base > 200.0f)
                base *= 2.0f;
            else
                base = static_cast<float>(std::floor(base * 0.5));
        }
        // The starting score is the fractional part of the ratio of the first two gaps, at most
        // 0.4: 11000 / 8800 = 1.25 gives 0.25. A second gap of 0 makes the ratio infinite or NaN,
        // which the finite test turns into 0.4.
        const double ratio = static_cast<double>(interval(0)) / interval(1);
        score = std::isfinite(ratio) ? std::min(static_cast<float>(ratio - std::floor(ratio)), 0.4f)
                                     : 0.4f;
    }
    const float start = static_cast<float>(m_onsets->GetMark(0));
    for (int j = 0; j < kNumHypotheses; ++j) {
        stBeatGrid& h = m_grid[j];
        h.iOnsetIdx = 0;
        h.fBeatPos = start;
        h.fFactor = kFactors[j];
        h.fInvFactor = kInverseFactors[j];
        h.fPeriod = base * kFactors[j];
        // The factor cancels out, so all hypotheses start at the same tempo and differ only in
        // period.
        h.fTempo = m_sampleRate * kFactors[j] * 30.0f / h.fPeriod;
        h.fNextPos = h.fPeriod + start;
        h.fScore = score;
        h.fMatch = 0.0f;
    }
    m_baseIndex = 2;
    m_largestIndex = 4;
    m_initialised = true;
}

// Takes over seven hypotheses from the caller. A non-zero tempo replaces their periods and tempos;
// 0 keeps the ones in the grid.
void CBeatTrack::CopyGrid(float tempo, const stBeatGrid* grid, float matchExponent) {
    std::copy(grid, grid + kNumHypotheses, m_grid);
    m_matchExponent = matchExponent;
    if (tempo != 0.0f)
        for (stBeatGrid& h : m_grid) {
            h.fPeriod = h.fFactor * (m_sampleRate * 30.0f / tempo);
            h.fTempo = tempo;
        }
    // The caller's grid may be in another order than kFactors, so both special indices are
    // searched for. The base needs a factor of exactly 1; without one the former index stays in
    // force.
    float largest = 0.0f;
    for (int j = 0; j < kNumHypotheses; ++j) {
        if (m_grid[j].fFactor > largest) {
            largest = m_grid[j].fFactor;
            m_largestIndex = j;
        }
        if (m_grid[j].fFactor == 1.0f) m_baseIndex = j;
    }
}

// Chooses where tracking begins: 0 asks for a strong onset near the beginning, a value outside the
// onsets moves to the nearest one, and another value is used as it is unless snap is set.
int CBeatTrack::StartPosition(int start, bool snap) const {
    const int count = m_onsets->GetNumOfMarks();
    if (count <= 0) return start;
    auto closest = [&](int position) {
        const int index = m_onsets->GetClosestMarkIdx(0, position);
        // Past the last onset the last one is the closest.
        return m_onsets->GetMark(index >= 0 ? index : count - 1);
    };
    if (start == 0) {
        float best = 0.0f;
        int chosen = 0;
        // Looks only at onsets from 5% to 25% of the list, for 100 onsets the indices 5 to 24.
        // With fewer than four onsets the range is empty, and the first onset is taken, as it is
        // when no score is above 0.
        for (int i = static_cast<int>(count * 0.05); i < static_cast<int>(count * 0.25); ++i) {
            const float score = m_onsets->GetTransitionEnergy(i) * GetOnsetWeight(i);
            if (score > best) {
                best = score;
                chosen = i;
            }
        }
        return m_onsets->GetMark(chosen);
    }
    if (start < 1 || start >= m_onsets->GetMark(count - 1)) return closest(start);
    return snap ? closest(start) : start;
}

int CBeatTrack::Reset(float tempo, const stBeatGrid* grid, float matchExponent, int start,
                      bool snap) {
    CopyGrid(tempo, grid, matchExponent);
    const int position = StartPosition(start, snap);
    const int count = m_onsets->GetNumOfMarks();
    double intervals = 0.0;
    for (int i = 0; i + 1 < count; ++i) {
        const int d = m_onsets->GetMark(i + 1) - m_onsets->GetMark(i);
        if (d > 0) intervals += d;
    }
    const float mean = static_cast<float>(intervals / std::max(count, 1));
    const float basePeriod = std::max(m_grid[m_baseIndex].fPeriod, 1.0f);
    const float r = mean / basePeriod;
    float rPrime = r;
    if (!snap) {
        // Without snap the ratio ends up between 1 and 2, so the speed lies between 5 and 50. A
        // mean gap of 0.6 base periods gives 1.1 and a speed of about 6.3.
        rPrime = r < 1.0f ? 1.0f + (1.0f - r) * 0.25f : r;
        rPrime = std::min(rPrime, 2.0f);
        m_adaptationSpeed = std::max(0.5f * std::pow(10.0f, rPrime), 1.0f);
    } else {
        double spread = 0.0;
        const int whole = static_cast<int>(mean);
        for (int i = 0; i < count; ++i) {
            const double d = i + 1 < count ? m_onsets->GetMark(i + 1) - m_onsets->GetMark(i) : -1;
            spread += (d - whole) * (d - whole);
        }
        const double v = std::sqrt(spread) / std::max(count, 1) / basePeriod;
        const float nearest = std::floor(r + 0.5f);
        // Onsets count as regular when their gaps spread little or their mean gap is within 10% of
        // a whole number of base periods. A ratio of 1.95 is close to 2 and gives a speed of about
        // 178; irregular onsets get 5. The test for 0 guards the division when the ratio is below
        // 0.5.
        if (v < 0.015 || (nearest != 0.0f && std::fabs(r / nearest - 1.0f) < 0.1f)) {
            rPrime = std::min(r, 2.0f);
            m_adaptationSpeed = std::max(2.0f * std::pow(10.0f, rPrime), 1.0f);
        } else {
            m_adaptationSpeed = 5.0f;
        }
    }
    // The nearer the ratio is to a whole number, the higher the score: 1.1 gives 0.9. The cap of
    // 0.95 matters because Step divides by the square of 1 minus the score.
    const float score =
        static_cast<float>(std::min(1.0 - std::fabs(rPrime - std::floor(rPrime + 0.5)), 0.95));
    for (stBeatGrid& h : m_grid) {
        h.iOnsetIdx = 0;
        h.fBeatPos = static_cast<float>(position);
        h.fNextPos = position + h.fPeriod;
        h.fScore = score;
        h.fMatch = 0.0f;
    }
    // ProcessData and ProcessDataBkwd do not look at this flag and use the grid set here.
    // PreProcessData would call Init first and replace it.
    m_initialised = false;
    return kTactusNoError;
}

// Unlike the other Reset, this one keeps the scores that came with the grid, so a state taken from
// an earlier run carries its confidence over.
int CBeatTrack::Reset(float tempo, float adaptationSpeed, const stBeatGrid* grid,
                      float matchExponent, int start) {
    CopyGrid(tempo, grid, matchExponent);
    const int position = m_grid[m_baseIndex].fFactor != 0.0f ? StartPosition(start, false) : 0;
    for (stBeatGrid& h : m_grid) {
        h.iOnsetIdx = 0;
        h.fBeatPos = static_cast<float>(position);
        h.fNextPos = position + h.fPeriod;
        h.fMatch = 0.0f;
    }
    m_adaptationSpeed = std::max(adaptationSpeed, 0.01f);
    m_initialised = false;
    return kTactusNoError;
}

// Hands out the live array, not a copy: its values change with the next pass, and writing to it
// changes the tracker.
int CBeatTrack::GetState(stBeatGrid*& grid, float& matchExponent) {
    grid = m_grid;
    matchExponent = m_matchExponent;
    return kNumHypotheses;
}

float CBeatTrack::FindBest(stBeatGrid* grid, int start, float& bestScore, float& deviation,
                           float& absDeviation, int& bestIndex, int& bestOnset) {
    return Find(grid, start, true, bestScore, deviation, absDeviation, bestIndex, bestOnset);
}

float CBeatTrack::FindBestBkwd(stBeatGrid* grid, int start, float& bestScore, float& deviation,
                               float& absDeviation, int& bestIndex, int& bestOnset) {
    return Find(grid, start, false, bestScore, deviation, absDeviation, bestIndex, bestOnset);
}

float CBeatTrack::Find(stBeatGrid* grid, int start, bool forward, float& bestScore,
                       float& deviation, float& absDeviation, int& bestIndex, int& bestOnset) {
    float decay = 0.98f;
    if (m_adaptTempo) {
        // Slower songs forget old matches sooner: the decay is 0.98 from 140 BPM up, 0.955 at 120
        // and at its floor of 0.9 at 100.
        const float slow = std::max(140.0f - m_grid[m_baseIndex].fTempo, 0.0f) / 40.0f;
        decay = std::max(0.98f - 0.1f * slow * slow, 0.9f);
    }
    for (int j = 0; j < kNumHypotheses; ++j) {
        stBeatGrid& h = grid[j];
        // The closest-mark search only walks forward, so a backward pass has to begin at onset 0
        // to reach onsets that lie before `start`.
        const int onset = m_onsets->GetClosestMarkIdx(forward ? start : 0,
                                                      static_cast<int>(std::floor(h.fNextPos)));
        // With no onset ahead, the hypothesis keeps its former score and match and cannot win this
        // step.
        if (onset < 0) continue;
        const float position = static_cast<float>(m_onsets->GetMark(onset));
        const float dev = position - h.fNextPos;
        const float adev = std::fabs(dev);
        float match = 0.0f;
        // An onset a full period or more away, by either the base or the hypothesis' own period,
        // is no confirmation: the match stays 0 and the score just decays.
        if (adev < grid[m_baseIndex].fPeriod && adev < h.fPeriod) {
            const float energy = m_onsets->GetTransitionEnergy(onset);
            // Closeness falls linearly with distance, and m_energyRatio sets how much onset
            // strength counts. With a ratio of 0, a period of 10000 and a deviation of 1000, m is
            // 0.9; a match exponent of 2 makes it 0.81, and a decay of 0.98 takes a score of 0.5
            // to 0.5062.
            const double m =
                (energy * m_energyRatio + (1.0f - m_energyRatio)) * (1.0f - adev / h.fPeriod);
            int exponent = 0;
            // The binary exponent times the match exponent estimates the size of the power before
            // it is computed. From 1000 on, the result would near the limits of a double, so the
            // floor is used instead.
            std::frexp(m, &exponent);
            if (std::abs(exponent) * m_matchExponent >= 1000.0f)
                match = static_cast<float>(kSmallestMatch);
            else
                match = static_cast<float>(
                    std::max(std::pow(m, double{m_matchExponent}), kSmallestMatch));
        }
        h.fMatch = match;
        h.fScore = match * (1.0f - decay) + h.fScore * decay;
        if (j == m_baseIndex) m_lastOnset = onset;
        // Only an onset strictly past `start` in the direction of travel may win, so a step is not
        // steered by the onset it came from. If none qualifies, the caller's initial best index
        // and zero deviations stand.
        const bool beyond = forward ? onset > start : onset < start;
        if (beyond && h.fScore > bestScore) {
            bestScore = h.fScore;
            deviation = forward ? dev : -dev;
            absDeviation = adev;
            bestIndex = j;
            bestOnset = onset;
        }
        h.iOnsetIdx = onset;
    }
    return bestScore;
}

void CBeatTrack::Step(Pass pass, int k, float dev, float adev) {
    const bool backward = pass == Pass::Backward;
    // A copy, because the loops below overwrite the winner's own entry while its tempo is still
    // needed.
    const stBeatGrid best = m_grid[k];
    const float sk = best.fScore;
    // A well confirmed winner allows less deviation: a score of 0.5 gives 10% of the base period,
    // and scores up to 0.2 give 25%.
    const float tolerance = sk > 0.2f ? 0.05f / sk : 0.25f;
    // Reduces the winner's period to the base period, so the grid advances by one base period
    // whichever hypothesis won: 44100 with factor 4 gives 11025.
    const float a = std::floor(best.fPeriod * best.fInvFactor);
    const float n = std::floor(backward ? best.fBeatPos - a : best.fBeatPos + a);
    const float sBase = m_grid[m_baseIndex].fScore;
    // High scores raise the exponent, which makes Find punish deviations harder. With a score of
    // 0.5 the quick pass goes from 1 to 0.4 + 0.9 = 1.3. The other passes use the base score and
    // scale the new part by m_adaptationSpeed.
    if (pass == Pass::Quick)
        m_matchExponent =
            std::min(0.1f / ((1.0f - sk) * (1.0f - sk)) + 0.9f * m_matchExponent, 50.0f);
    else
        m_matchExponent = std::min(
            m_adaptationSpeed * 0.1f / ((1.0f - sBase) * (1.0f - sBase)) + 0.9f * m_matchExponent,
            50.0f);
    float gain = 0.9f;
    if (m_adaptTempo) {
        // The gain is the share of the old tempo that is kept: 0.7 from 160 BPM up, about 0.724 at
        // 120.
        const float slow = 0.0039f * std::max(160.0f - best.fTempo, 0.0f);
        gain = 0.7f + slow * slow;
    }

    bool reanchor = false;
    float basePeriod = a;
    if (pass == Pass::Quick) {
        // The quick pass weighs the deviation by score and match both for the correction and for
        // the decision to re-anchor. A deviation of 400 at factor 2, score 0.5 and match 0.8
        // lengthens the base period by 80.
        const double c = flushTiny(std::floor(double{dev} * best.fInvFactor * sk * best.fMatch));
        const double e = flushTiny(double{adev} * best.fInvFactor * sk * best.fMatch);
        reanchor = e > tolerance * a;
        basePeriod = static_cast<float>(a + c);
    } else {
        // Here the unweighted deviation decides about re-anchoring, so a weak match can trigger it
        // too; only the period correction is weighted.
        const double c = flushTiny(std::floor(double{adev} * best.fInvFactor));
        reanchor = c > tolerance * a;
        double e = double{sk} * best.fInvFactor * dev * best.fMatch;
        if (std::fabs(e) < kSmallestMatch) e = dev > 0.0f ? kSmallestMatch : -kSmallestMatch;
        basePeriod = static_cast<float>(a + e);
    }

    if (reanchor) {
        // Read before the loop, which overwrites the base's expected position. Re-anchoring drops
        // the correction and rebuilds the periods from the winner's smoothed tempo.
        const float position = std::floor(m_grid[m_baseIndex].fNextPos);
        for (stBeatGrid& h : m_grid) {
            h.fBeatPos = position;
            h.fPeriod = h.fFactor * m_sampleRate * 30.0f / best.fTempo;
            h.fTempo = h.fFactor * m_sampleRate * 30.0f / h.fPeriod;
            h.fNextPos = backward ? position - h.fPeriod : position + h.fPeriod;
        }
        if (pass == Pass::Quick) m_matchExponent = 1.0f;
    } else {
        for (stBeatGrid& h : m_grid) {
            h.fBeatPos = n;
            h.fPeriod = basePeriod * h.fFactor;
            // The reported tempo trails the period: with a gain of 0.9, 120 BPM and a new period
            // worth 126 give 120.6.
            h.fTempo =
                gain * h.fTempo + (1.0f - gain) * h.fFactor * m_sampleRate * 30.0f / h.fPeriod;
            h.fNextPos = backward ? n - h.fPeriod : n + h.fPeriod;
        }
    }
}

// The last matched onset lends its strength to the mark only if it lies within half a base period
// of the beat; otherwise the mark gets 0.
float CBeatTrack::MarkEnergy() const {
    const stBeatGrid& base = m_grid[m_baseIndex];
    const float position = static_cast<float>(m_onsets->GetMark(m_lastOnset));
    if (std::fabs(base.fBeatPos - position) < 0.5f * base.fPeriod)
        return m_onsets->GetTransitionEnergy(m_lastOnset) * GetOnsetWeight(m_lastOnset);
    return 0.0f;
}

// Takes the root that undoes the power applied in Find, so values stay comparable as the exponent
// changes: 0.81 at exponent 2 gives 0.9.
float CBeatTrack::Confidence() const {
    return static_cast<float>(
        std::pow(double{m_grid[m_baseIndex].fScore}, 1.0 / double{m_matchExponent}));
}

// Meant to be called again as onsets arrive. Until six are stored nothing happens, and the call
// that runs Init writes no beats.
int CBeatTrack::PreProcessData() {
    const int count = m_onsets->GetNumOfMarks();
    if (!m_initialised) {
        if (count >= 6) Init();
        return kTactusNoError;
    }
    float last = static_cast<float>(m_onsets->GetMark(count - 1));
    // Waits until the onsets reach the beat expected by the longest hypothesis, so the shorter
    // ones have onsets to match as well; -1 tells the caller that more are needed.
    if (last < m_grid[m_largestIndex].fNextPos) return -1;
    while (last > m_grid[m_largestIndex].fNextPos) {
        if (count <= m_grid[m_largestIndex].iOnsetIdx + 1) break;
        const stBeatGrid& base = m_grid[m_baseIndex];
        m_beats->AddMark(static_cast<int>(std::floor(base.fBeatPos)),
                         m_onsets->GetTransitionEnergy(m_lastOnset), base.fTempo, base.fMatch);
        float bestScore = 0.0f, dev = 0.0f, adev = 0.0f;
        int best = m_largestIndex, bestOnset = 0;
        const float before = m_grid[m_largestIndex].fNextPos;
        FindBest(m_grid, m_grid[m_baseIndex].iOnsetIdx, bestScore, dev, adev, best, bestOnset);
        Step(Pass::Quick, best, dev, adev);
        // A period that collapsed to nothing would never reach the last onset.
        if (!(m_grid[m_largestIndex].fNextPos > before)) break;
        last = static_cast<float>(m_onsets->GetMark(count - 1));
    }
    return kTactusNoError;
}

int CBeatTrack::ProcessData() {
    const int count = m_onsets->GetNumOfMarks();
    if (count <= 0) return kTactusNoError;
    const float last = static_cast<float>(m_onsets->GetMark(count - 1));
    while (last > m_grid[m_baseIndex].fNextPos) {
        const stBeatGrid& base = m_grid[m_baseIndex];
        m_beats->AddMark(static_cast<int>(std::floor(base.fBeatPos)), MarkEnergy(), base.fTempo,
                         Confidence());
        float bestScore = 0.0f, dev = 0.0f, adev = 0.0f;
        int best = m_largestIndex, bestOnset = 0;
        // Saved by value, since `base` refers into the grid that Step is about to change. Without
        // progress the loop would not end.
        const float before = base.fNextPos;
        FindBest(m_grid, m_grid[m_baseIndex].iOnsetIdx, bestScore, dev, adev, best, bestOnset);
        Step(Pass::Forward, best, dev, adev);
        if (!(m_grid[m_baseIndex].fNextPos > before)) break;
    }
    const stBeatGrid& base = m_grid[m_baseIndex];
    // Writes the beat the grid stands on when the onsets run out, which the loop has not recorded
    // yet.
    m_beats->AddMark(static_cast<int>(std::floor(base.fBeatPos)),
                     m_onsets->GetTransitionEnergy(m_lastOnset), base.fTempo, Confidence());
    return kTactusNoError;
}

int CBeatTrack::ProcessDataBkwd() {
    const int count = m_onsets->GetNumOfMarks();
    m_lastOnset = count - 1;
    const float basePeriod = std::floor(m_grid[m_baseIndex].fPeriod);
    // Turns the grid round. A base beat at 50000 with period 10000 and next beat 60000 becomes
    // 40000 with next 30000, so the starting beat itself is not written here.
    for (stBeatGrid& h : m_grid) {
        h.iOnsetIdx = count - 1;
        h.fBeatPos -= basePeriod;
        h.fNextPos -= std::floor(3.0f * h.fPeriod);
    }
    while (std::floor(m_grid[m_baseIndex].fBeatPos) >= 0.0f) {
        const stBeatGrid& base = m_grid[m_baseIndex];
        // Beats are found from late to early, so inserting at the front keeps the store in
        // ascending order.
        m_beats->InsertMark(0, static_cast<int>(std::floor(base.fBeatPos)), MarkEnergy(),
                            base.fTempo, Confidence());
        float bestScore = 0.0f, dev = 0.0f, adev = 0.0f;
        int best = m_largestIndex, bestOnset = 0;
        const float before = base.fBeatPos;
        FindBestBkwd(m_grid, m_grid[m_baseIndex].iOnsetIdx, bestScore, dev, adev, best, bestOnset);
        // Find stores no negative index, so -1 here means that there are no onsets at all.
        if (m_lastOnset == -1) break;
        Step(Pass::Backward, best, dev, adev);
        if (!(m_grid[m_baseIndex].fBeatPos < before)) break;
    }
    // Once the pass has run past the beginning, the grid is set to face forward again from the
    // first mark, ready for a forward pass. Without marks, a negative beat is raised by whole
    // periods, for example from -3000 to 7000 with a period of 10000; a period below 1 is left
    // alone.
    if (std::floor(m_grid[m_baseIndex].fBeatPos) < 0.0f) {
        float position = 0.0f;
        if (m_beats->GetNumOfMarks() > 0) {
            position = static_cast<float>(m_beats->GetMark(0));
        } else {
            const stBeatGrid& base = m_grid[m_baseIndex];
            position = base.fBeatPos;
            if (base.fPeriod >= 1.0f)
                while (position < 0.0f) position += base.fPeriod;
        }
        for (stBeatGrid& h : m_grid) {
            h.fBeatPos = position;
            h.fNextPos = position + h.fPeriod;
        }
    }
    return kTactusNoError;
}

// Adds up strength times confidence for each position in the bar and returns the strongest. With
// 4, marks 1, 5 and 9 all count for phase 1. Ties go to the earlier phase, and with no positive
// sum the result is 0.
int CBeatTrack::GetOnsetOffset(int beatsPerBar) {
    if (beatsPerBar < 1) return 0;
    stBeatInfoEntry* entries = nullptr;
    m_beats->GetMarkBuffer(entries);
    const int count = m_beats->GetNumOfMarks();
    std::vector<float> sums(beatsPerBar, 0.0f);
    for (int i = 0; i < count; ++i)
        sums[i % beatsPerBar] += entries[i].fTransitionEnergy * entries[i].fMatchConfidence;
    int phase = 0;
    float best = 0.0f;
    for (int k = 0; k < beatsPerBar; ++k) {
        if (sums[k] > best) {
            best = sums[k];
            phase = k;
        }
    }
    return phase;
}
