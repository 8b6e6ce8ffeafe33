/*
 * Cuts a song into granules of one grid unit and searches them for the place where its cue points
 * should begin. Build has to succeed first, because it fixes k0 and fills the list that At and
 * FindStart read. A granule index plus k0 is a grid position, which Time turns into seconds and
 * Position recovers from seconds. FindStart takes index 32 as the anchor, so it suits a grid built
 * with a first offset of -32.
 */
#include "CueGranuleGrid.h"

#include <algorithm>
#include <cmath>

namespace HVX::tarvon {

namespace {

constexpr AudioFileBeats::ExtrapolateMethod kEdge = AudioFileBeats::EdgeIntervals;
constexpr int64_t kPadding = 32;
// Real songs need a few thousand granules; a longer list comes from a broken duration or grid.
constexpr double kMostGranules = 1 << 20;

const GranuleFeatures kEmptyGranule;

}  // namespace

bool CueGranuleGrid::Build(const WaveformFeatures& data, const AudioFileBeats& beats,
                           double anchorTime, double beatDivision, int64_t firstOffset,
                           bool padEnd) {
    grid = beats;
    division = beatDivision;
    const double firstBeat = std::floor(Position(anchorTime) + 0.5);
    lastBeat = std::floor(Position(grid.GetDuration()) + 0.5);
    // An anchor at 70 with an offset of -32 gives base 64 and first granule 32; a last beat of 200
    // gives end 192, so 160 granules. An anchor below 32 gives base 0 and a first granule of -32,
    // whose time is extrapolated.
    const double base = std::max(0.0, std::trunc((firstBeat + 32.0) / 64.0) * 64.0);
    const double first = base + static_cast<double>(firstOffset);
    const double end = std::trunc((lastBeat + 16.0) / 32.0) * 32.0;
    if (!(end > first)) return false;
    const double padding = padEnd ? static_cast<double>(kPadding) : 0.0;
    // The negated comparison also refuses NaN and infinite lengths, before the casts to int64_t.
    if (!(end - first + padding <= kMostGranules)) return false;
    k0 = static_cast<int64_t>(first);
    endBeat = static_cast<int64_t>(end);
    granules.clear();
    granules.reserve(static_cast<size_t>(endBeat - k0 + static_cast<int64_t>(padding)));
    for (int64_t k = k0; k < endBeat; ++k) {
        granules.emplace_back(data, Time(static_cast<double>(k)), Time(static_cast<double>(k + 1)));
    }
    if (padEnd) granules.resize(granules.size() + kPadding);
    return true;
}

double CueGranuleGrid::Time(double position) const {
    return grid.GetTimeAtNormalizedBeatPosition(position, division, kEdge);
}

double CueGranuleGrid::Position(double time) const {
    return grid.GetNormalizedBeatPosition(time, division, kEdge);
}

const GranuleFeatures& CueGranuleGrid::At(int64_t i) const {
    return i >= 0 && i < static_cast<int64_t>(granules.size()) ? granules[i] : kEmptyGranule;
}

void CueGranuleGrid::FindStart(int64_t& candidate, int64_t& minStart) const {
    const int64_t n = static_cast<int64_t>(granules.size());
    // Quiet intro: move to the first clearly louder granule.
    double q2 = 0.0;
    double qs = 0.0;
    for (int64_t i = 32; i <= 39; ++i) {
        q2 = std::max(q2, At(i).level2);
        qs = std::max(qs, At(i).levelSum);
    }
    int64_t j = 32;
    // With q2 = 2 a granule needs a level2 above 8.2. If the next one is over five times as loud,
    // the attack is there. Without a match j stays 32.
    if (q2 < 5.0 && qs < 7.0) {
        for (int64_t i = 32; i <= 95 && i + 2 <= n; ++i) {
            if (At(i).level2 > 1.6 * q2 + 5.0 || At(i).levelSum > 60.0) {
                j = At(i + 1).level2 > 5.0 * At(i).level2 ? i + 1 : i;
                break;
            }
        }
    }

    // First granule that starts no earlier than 18 ms before time 0, but at least 4.
    const double bound = std::ceil(Position(-0.018)) - static_cast<double>(k0);
    minStart = bound > 4.0 ? static_cast<int64_t>(std::min(bound, static_cast<double>(n))) : 4;

    // A strong peak exactly 8 or 16 granules after the candidate.
    bool accent = false;
    for (int64_t b : {j + 4, j + 12}) {
        double before = 0.0;
        for (int64_t i = b; i < b + 4; ++i) before = std::max(before, At(i).peak1);
        // After a highest peak of 20 the accent must reach 100. It raises the walk-back floor from
        // 6 to 70.
        if (At(b + 4).peak1 >= 3.0 * before + 40.0) accent = true;
    }

    // Steps back when the previous granule is already loud and the one before it nearly silent: at
    // x = 100, y must reach 47 and z stay under 10. A strong peak at j that the previous granule
    // lacks keeps j in place.
    if (Time(static_cast<double>(k0 + j)) >= -0.0001) {
        const double x = At(j).level2;
        const double p = At(j).peak1;
        const double y = At(j - 1).level2;
        const double z = At(j - 2).level2;
        const double q = At(j - 1).peak1;
        const double r = 0.4 * x + 7.0;
        if ((y >= r && z < 0.1 * x && (p < 155.0 || q >= 0.5 * p)) ||
            (y >= 2.0 * r && z < 0.1 * x && (p < 165.0 || q >= 0.35 * p))) {
            --j;
        }
    }

    // Walk back through a loud stretch that has no clear attack.
    const double floor = accent ? 70.0 : 6.0;
    while (j > minStart) {
        double lowestPeak = At(j - 1).peak1;
        for (int64_t i = j; i <= j + 4; ++i) lowestPeak = std::min(lowestPeak, At(i).peak1);
        // A lowest peak of 20 allows peaks under 68.8; a higher one counts as an attack and ends
        // the walk.
        const double limit = std::max(60.0, 1.24 * lowestPeak + 44.0);
        bool loud = true;
        for (int64_t i = j - 1; i <= j + 4; ++i) loud = loud && At(i).level2 >= floor;
        for (int64_t i = j; i <= j + 4; ++i) loud = loud && At(i).peak1 < limit;
        if (!loud) break;
        --j;
    }
    candidate = j;
}

}  // namespace HVX::tarvon
