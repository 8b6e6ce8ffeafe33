#pragma once
/*
 * Cue points of the local analysis service.
 *
 * Scores come one per granule (a beat, or half a beat below 100 BPM); granule 32 lies on the
 * downbeat, so granule g starts at downbeat + (g − 32) × granule length. The first cue is the
 * start granule; the others are phrase starts after it (granules 8 beats apart counted from the
 * downbeat) with a positive score, the highest scores first (earlier on ties), up to kMaxCuePoints
 * in all, returned in time order. Cues outside 0 to the song's duration are dropped.
 */
#include <QByteArray>
#include <optional>
#include <vector>

namespace HVXService {

inline constexpr int kMaxCuePoints = 8;
inline constexpr int kDownbeatGranule = 32;
inline constexpr int kPhraseBeats = 8;

// The scores of "CuePointData" (L, T, then little-endian floats), or nothing when the text is
// not base64 or its length does not fit that layout. An empty text gives no scores.
std::optional<std::vector<float>> decodeCuePointData(const QByteArray& base64);

// Cue times in seconds, ascending.
std::vector<double> cuePointTimes(const std::vector<float>& scores, long long startGranule,
                                  double tempo, double downbeatTime, double duration);

}  // namespace HVXService
