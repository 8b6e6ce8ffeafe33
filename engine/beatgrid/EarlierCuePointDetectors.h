#pragma once
/*
 * The two earlier cue-point detectors, kept exported beside the detector in use. Both return
 * the cue points themselves as (time in seconds, energy level 1 to 10) pairs:
 * DetectLikelyCuePoints adds one cue per pass at the best phrase boundary of the granule grid;
 * DetectLikelyCuePointsOld ranks 32-beat segments by the transition into them.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "CuePointDetection.h"

namespace HVX::tarvon {

struct SegmentFeatures {
    // Granules first to last - 1 of the list, the range limited to the list.
    SegmentFeatures(const std::vector<GranuleFeatures>& granules, int32_t first, int32_t last);

    int32_t energyLevel = 0;
    double total = 0.0;       // sum of levelSum
    double score = 0.0;       // transition score into this segment
    double noCueValue = 0.0;  // value of leaving the segment without a cue
    double cueValue = 0.0;    // value of a cue at the segment's start
    // [0] sum of level2, [1] sum of level1, [2 + p] level2 and [6 + p] level1 over the granules
    // whose index modulo 4 is p.
    std::array<double, 10> phaseSums{};
    double startTime = 0.0;
    int32_t index = 0;
    std::vector<GranuleFeatures> granules;
};

// A node of the beam search over cue decisions; it owns its children.
struct SegmentNode {
    SegmentNode(const SegmentFeatures& segment, SegmentNode* parent);
    // Destroys the subtree without recursion, however deep the search went.
    ~SegmentNode();
    SegmentNode(const SegmentNode&) = delete;
    SegmentNode& operator=(const SegmentNode&) = delete;

    const SegmentFeatures& segment;
    std::unique_ptr<SegmentNode> withoutCue;
    std::unique_ptr<SegmentNode> withCue;
    SegmentNode* parent = nullptr;
    bool isCue = false;
    int32_t index = 0;
    int32_t segmentCount = 0;
    int32_t cueCount = 0;
    double value = 0.0;
    double otherValue = 0.0;
    double score = 0.0;
};

// An energy-level difference between two phrases as pass `pass` of DetectLikelyCuePoints counts
// it: rises and falls shrink by that pass's dead zones, and differences inside them count 0.
double DeadZoneEnergyDifference(double difference, int32_t pass);

// At most min(count, 24) cues: ascending in time, or in the order found with
// keepDetectionOrder.
std::vector<TimeEnergyPair> DetectLikelyCuePoints(const WaveformFeatures& data,
                                                  const AudioFileBeats& beats,
                                                  const std::vector<TimeEnergyPair>& energyLevels,
                                                  int32_t count, bool keepDetectionOrder);
std::vector<TimeEnergyPair> DetectLikelyCuePoints(const WaveformData& data,
                                                  const AudioFileBeats& beats,
                                                  const std::vector<TimeEnergyPair>& energyLevels,
                                                  int32_t count, bool keepDetectionOrder);

// At most count cues, segment 0 first, then by descending transition score.
std::vector<TimeEnergyPair> DetectLikelyCuePointsOld(
    const WaveformFeatures& data, const AudioFileBeats& beats,
    const std::vector<TimeEnergyPair>& energyLevels, int32_t count);
std::vector<TimeEnergyPair> DetectLikelyCuePointsOld(
    const WaveformData& data, const AudioFileBeats& beats,
    const std::vector<TimeEnergyPair>& energyLevels, int32_t count);

}  // namespace HVX::tarvon
