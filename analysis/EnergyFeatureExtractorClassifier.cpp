// The classifier inputs of the analysis service and the segment results.
#include <algorithm>
#include <cmath>

#include "EnergyFeatureExtractor.h"

namespace {

// Turns each segment description into one row of 183 classifier inputs and hands out the
// per-segment results. Finished walks the descriptions in order and passes each to OutputToSvm,
// which completes and scales a private copy, measures it band by band with CountBeats and appends
// the row to m_svmInputs. GetSegmentResults then joins a row with the description at the same
// index, so both lists have to stay in step. The three scale functions at the end work on plain
// vectors and touch no extractor state.
constexpr int kBands = EnergyFeatureExtractor::kBandCount;
constexpr int kPoints = EnergyFeatureExtractor::kGridPoints;
constexpr double kTempoWeight = 0.01332;

// Per-band weights of the band level (S1), rhythm thresholds (S2), rhythm counts (S3) and level
// thresholds (S4, S5).
constexpr double kS1[kBands] = {0.000478186933892305, 0.000440605922962275, 0.000341413263841263,
                                0.000377247759686684, 0.000244596067124684, 0.000321465801466569,
                                0.000194977051906688, 0.000278710048016757, 0.000241507244419719,
                                0.000331219168216141, 0.000308580577822138, 0.000458896863922195,
                                0.000463907040596261, 0.000322224807973294};
// Applied inside the power of 0.8 in Rhythm, so a change here does not carry over proportionally:
// doubling an entry raises the rhythm features by about 1.74.
constexpr double kS2[kBands] = {0.038, 0.015, 0.011, 0.014, 0.01,  0.014, 0.0072,
                                0.012, 0.01,  0.011, 0.012, 0.016, 0.015, 0.091};
constexpr double kS3[kBands] = {0.013,
                                0.0118,
                                0.01287,
                                0.0147727272727273,
                                0.0144444444444444,
                                0.013,
                                0.0135416666666667,
                                0.013,
                                0.0131313131313131,
                                0.0141304347826087,
                                0.0123809523809524,
                                0.0115044247787611,
                                0.0115044247787611,
                                0.0115044247787611};
// Multiplies the level threshold taken at odd grid points, while kS5 multiplies the one taken at
// even points.
constexpr double kS4[kBands] = {0.0175,
                                0.0168,
                                0.0106,
                                0.0149,
                                0.00919,
                                0.0125608421279077,
                                0.0073,
                                0.00965,
                                0.0104336771957232,
                                0.0139364837077332,
                                0.0115958609046135,
                                0.0173039353415394,
                                0.015926138794741,
                                0.0120369847769597};
constexpr double kS5[kBands] = {0.0193,
                                0.0171,
                                0.0103479017225771,
                                0.0148157432495652,
                                0.00916088825250974,
                                0.0134534229395446,
                                0.0072457157102603,
                                0.0104925188824041,
                                0.0104709335782586,
                                0.0144059012515482,
                                0.0117765276640642,
                                0.0175385252949456,
                                0.0171818808878416,
                                0.0127736532260606};

// Final weights of the 13 features of each band (feature 0, the tempo, has weight 1).
constexpr double kW[kBands][13] = {
    {1.00415598095355, 1, 1, 1, 0.999144525716149, 0.984051232717024, 0.971385270991076,
     1.00251481138054, 1, 1, 0.991295330003507, 0.998246287360436, 1},
    {0.989770936358148, 1.01365460188997, 1, 1.00644022813134, 1.01240745461891, 0.974357011282983,
     1, 1, 1, 0.990903673081614, 1.00659326466806, 1, 1.00372344875183},
    {1, 1, 1.00062647588347, 1, 1, 1.00896204152329, 1, 1, 1.00169421578138, 1, 0.998231006005421,
     0.987627317510837, 0.994108091645921},
    {1, 1, 1, 0.994535636789881, 0.998544644598637, 1, 1, 0.995504238093507, 1.00067910446351,
     0.996752882875387, 1, 1.00645814980681, 1},
    {1, 0.996569093862348, 1, 1, 0.98044130806366, 1, 1, 0.993359955504239, 1.01600516067166, 1, 1,
     1, 1},
    {0.995128008448578, 1, 1, 1.0119109097947, 1, 1.01988363168197, 1, 1.00939687114879,
     1.00120091307731, 0.989780840205392, 1, 1.00695107560463, 0.989035959189774},
    {1, 1, 1, 1, 1.00695282864475, 0.985331988129918, 0.977647718620789, 1, 1.01072555690339,
     0.991089159779292, 1, 1, 0.998520865726062},
    {1, 0.996279403470121, 0.990886315291694, 1.00863560096996, 1, 1.00676488199819,
     0.987346940558565, 1, 1.00140970839486, 1, 1, 1, 1},
    {1, 1, 1.00967659832196, 1, 0.995648264196072, 0.980799327353388, 1, 1.01319190775193,
     1.00503498577514, 1.00749345307355, 1.00576205736993, 0.990543485847555, 1},
    {0.988994172601492, 1, 1, 1.00517036077574, 0.994169283429705, 1, 1, 1.01551823135722,
     0.994080514660608, 1.03321037069346, 0.986308522814097, 1, 0.997356758472676},
    {1.0163743746776, 0.986310118721477, 0.991275525654794, 0.99382014580016, 1, 1, 1, 1,
     1.01162033006857, 1, 1, 1, 1},
    {1, 1.00271589005958, 0.990089575692587, 1.01303598822469, 1.00627558819078, 0.991976894541633,
     1, 0.997641498135701, 0.986725647073112, 0.998772975387412, 1, 1.00342680033223, 1},
    {1, 1.00061619943269, 0.996009928188757, 0.996583762751698, 0.997605736410527, 1, 1, 1, 1,
     1.00923570444539, 0.999733063324696, 1.01447555874217, 1},
    {0.999513583483414, 1, 0.984374112491204, 1, 1, 1, 1.00062964771438, 1, 1.00299105953797, 1, 1,
     1.00721095390721, 1.00010488002333}};

// Brings a description's grids to 14 × 256 points and its levels to 14 (a description added by a
// caller may hold less); missing values are zeros.
void CompleteGrids(EnergyFeatureExtractor::SegmentDescription& description) {
    // The later loops index 14 bands and 256 points without checks, so these sizes must hold
    // first. The resizes also cut off whatever lies beyond them.
    description.bandLevels.resize(kBands, 0.0);
    for (auto* grid : {&description.onsetGrid, &description.fluxGrid, &description.midLevelGrid,
                       &description.smoothLevelGrid}) {
        grid->resize(kBands);
        for (auto& band : *grid) band.resize(kPoints, 0.0);
    }
}

// Compresses a CountBeats threshold with a power of 0.8. The threshold is a percentile of square
// roots and so never negative, which keeps pow defined; a threshold of 0 gives 0.
double Rhythm(double threshold, int band, double scale) {
    return std::pow(threshold * kS2[band] * 1.9, 0.8) * 1.41 * scale;
}

}  // namespace

void EnergyFeatureExtractor::Finished() {
    // Later calls would convert the descriptions a second time; one set of inputs per song.
    if (m_finished) return;
    m_finished = true;
    // Descriptions that are already present are converted as they are; the spectrum analysis runs
    // only when there are none.
    if (m_descriptions.empty()) ProcessSpectrum();
    for (const SegmentDescription& description : m_descriptions) OutputToSvm(description);
}

// Takes every step-th point from start, pairs it with the point lag further on and counts the
// pairs that reach multiplier times the given percentile. That percentile goes back through
// threshold, so one call yields two measurements. An empty series or a step of 0 or less gives 0
// for both.
double EnergyFeatureExtractor::CountBeats(const std::vector<double>& series, int start, int step,
                                          double& threshold, double fraction, double multiplier,
                                          int lag) {
    threshold = 0.0;
    const int size = static_cast<int>(series.size());
    if (size == 0 || step <= 0) return 0.0;
    // The series is treated as a loop. The remainder keeps the sign of its dividend in C++, so
    // size is added before the second modulo: with size 256, index -1 becomes 255 and 258 becomes
    // 2.
    auto wrap = [size](long long index) {
        return static_cast<int>(((index % size) + size) % size);
    };
    std::vector<double> samples;
    samples.reserve((size + step - 1) / step);
    // Rounds up, so 256 points at step 2 give 128 samples and 5 points give 3.
    for (int j = 0; j < (size + step - 1) / step; ++j) {
        const long long i = start + static_cast<long long>(j) * step;
        // The geometric mean of the two points: 4 and 9 give 6, and a zero at either end gives 0.
        // With lag 0 it is simply the absolute value.
        samples.push_back(std::sqrt(std::abs(series[wrap(i)] * series[wrap(i + lag)])));
    }
    // LookupValue needs ascending values. For 128 samples and fraction 0.9 it reads position
    // 114.3, between samples 114 and 115.
    std::sort(samples.begin(), samples.end());
    threshold = LookupValue(samples, fraction);
    // The comparison below includes equality, so when the threshold is 0 the limit is 0 too and
    // all samples count.
    const double limit = multiplier * threshold;
    return static_cast<double>(
        std::count_if(samples.begin(), samples.end(), [limit](double s) { return s >= limit; }));
}

// Appends exactly one entry per call, in call order, since GetSegmentResults looks segments up by
// position.
void EnergyFeatureExtractor::OutputToSvm(const SegmentDescription& source) {
    // Pushed before the skip test, so a skipped segment keeps its index and tempo but has an empty
    // feature list.
    m_svmInputs.push_back({source.tempo, {}});
    if (source.skipped) return;
    // The source may be an element of m_descriptions, which must keep its own values; padding,
    // replacing and scaling happen on this copy.
    SegmentDescription description = source;
    CompleteGrids(description);
    // Version 2 measures the flux and smoothed level grids instead. The swap has to come before
    // the loudness, so that the gain is derived from the grids the features are read from.
    if (m_version == 2) {
        description.onsetGrid = description.fluxGrid;
        description.midLevelGrid = description.smoothLevelGrid;
    }

    // One value per grid point, the root of the summed squares over both grids and all bands: a
    // single band with level 3 and onset 4 gives 5.
    std::vector<double> loudness(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        double sum = 0.0;
        for (int b = 0; b < kBands; ++b) {
            const double mid = description.midLevelGrid[b][k];
            const double onset = description.onsetGrid[b][k];
            sum += mid * mid + onset * onset;
        }
        loudness[k] = std::sqrt(sum);
    }
    std::sort(loudness.begin(), loudness.end());
    const double q = LookupValue(loudness, 0.95);
    // The 95th percentile q ends up at the square root of 150 × q, which narrows loudness
    // differences: q = 600 gets gain 0.5 and becomes 300, q = 150 stays as it is. Other versions
    // and silent segments keep gain 1, which also avoids a division by zero.
    const double gain = m_version == 2 && q > 0.0 ? std::sqrt(150.0 / q) : 1.0;
    for (auto* grid : {&description.onsetGrid, &description.fluxGrid, &description.midLevelGrid,
                       &description.smoothLevelGrid}) {
        for (auto& band : *grid) {
            for (double& value : band) value *= gain;
        }
    }
    for (double& level : description.bandLevels) level *= gain;

    std::vector<double>& features = m_svmInputs.back().features;
    features.reserve(kFeatureCount);
    // The tempo takes no gain and no kW weight: 120 gives 1.5984.
    features.push_back(kTempoWeight * description.tempo);
    for (int b = 0; b < kBands; ++b) {
        const std::vector<double>& x = description.onsetGrid[b];
        const std::vector<double>& y = description.midLevelGrid[b];
        double t = 0.0;
        // Each call overwrites t, so a threshold must be used or saved before the next count. Step
        // 2 means start 0 reads the even points and start 1 the odd ones.
        auto count = [&](const std::vector<double>& series, int start, int lag) {
            return CountBeats(series, start, 2, t, 0.9, 0.5, lag);
        };
        const double beats = count(x, 0, 0);
        const double rhythm = Rhythm(t, b, 1.0);
        const double halfBeats = count(x, 0, 2);
        const double halfRhythm = Rhythm(t, b, 0.3);
        const double fullBeats = count(x, 0, 4);
        const double fullRhythm = Rhythm(t, b, 0.3);
        const double barBeats = count(x, 0, 8);
        const double barRhythm = Rhythm(t, b, 0.3);
        const double offBeats = count(x, 1, 0);
        const double offRhythm = Rhythm(t, b, 0.29);
        // Only the threshold left in t matters for the level grid; the count is dropped.
        count(y, 1, 0);
        const double offLevel = t;
        count(y, 0, 0);
        const double onLevel = t;
        // The order is fixed: entry f is multiplied by column f of kW, and the classifier input is
        // 1 + 13 × b + f.
        const double bandFeatures[13] = {description.bandLevels[b] * kS1[b],
                                         rhythm,
                                         beats * kS3[b],
                                         halfRhythm,
                                         halfBeats * kS3[b] * 0.5,
                                         fullRhythm,
                                         fullBeats * kS3[b] * 0.5,
                                         barRhythm,
                                         barBeats * kS3[b] * 0.48,
                                         offRhythm,
                                         offBeats * kS3[b] * 0.8 * 0.29,
                                         offLevel * kS4[b],
                                         onLevel * kS5[b]};
        for (int f = 0; f < 13; ++f) features.push_back(bandFeatures[f] * kW[b][f]);
    }
}

// Resets the result first, so a false return leaves defaults rather than values from an earlier
// call.
bool EnergyFeatureExtractor::GetSegmentResults(int index, SegmentFeatures& result) const {
    result = SegmentFeatures();
    // The unsigned cast turns a negative index into a huge one, so a single comparison rejects
    // both ends.
    if (static_cast<unsigned>(index) >= m_svmInputs.size()) return false;
    // All segments use the tempo of the first, which makes their times join without gaps: at 120 a
    // beat lasts 0.5 s, a segment 16 s, and index 1 runs from 16 s to 32 s.
    result.tempo = m_svmInputs.front().tempo;
    const double beat = 60.0 / result.tempo;
    result.startTime = index * 32 * beat;
    result.endTime = (index + 1) * 32 * beat;
    result.features = m_svmInputs[index].features;
    if (static_cast<size_t>(index) < m_descriptions.size()) {
        // The level in decibels relative to an rms of 1: 0.1 gives -20. The lower bound keeps the
        // logarithm finite, so an rms of 0 gives -1000.
        result.volume = 20.0 * std::log10(std::max(1e-50, m_descriptions[index].rms));
        result.skipped = m_descriptions[index].skipped;
    }
    return true;
}

void ResetScales(std::vector<double>& scales) { std::fill(scales.begin(), scales.end(), 1.0); }

// Puts 11 ones behind each of the first 14 entries, so 14 entries become 168. It runs from the
// last entry to the first because an insertion shifts everything after it and would spoil the
// later positions.
void ModifyBandScales(std::vector<double>& scales) {
    const size_t bands = std::min<size_t>(scales.size(), EnergyFeatureExtractor::kBandCount);
    for (size_t i = bands; i > 0; --i) scales.insert(scales.begin() + i, 11, 1.0);
}

// Puts 143 ones behind the 13 values of each band, so 183 entries become 2185.
void ModifyFeatureScales(std::vector<double>& scales) {
    for (size_t i = 0; i < EnergyFeatureExtractor::kBandCount; ++i) {
        // Runs forwards, so the position includes earlier insertions: 14 is the leading value plus
        // 13 for the first band, and each further band adds 13 + 143 = 156. A vector that is too
        // short gets its ones at the end.
        const size_t position = std::min(scales.size(), 156 * i + 14);
        scales.insert(scales.begin() + position, 143, 1.0);
    }
}
