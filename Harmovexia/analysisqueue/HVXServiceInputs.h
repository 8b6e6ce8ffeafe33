#pragma once
/*
 * What the analysis operation prepares for the analysis service after the local analysis: beat
 * positions on a beat list, the bars whose key features are read (four beats from the downbeat,
 * features offset by 88 × (bar mod 4); blocks of fixed length where there is no beat grid), the
 * stretches of the song sent as key segments (eight bars each), the energy pairs of the cue-point
 * detection (sorted by start time) and the track information
 * ("EliteData"). Pure functions of their arguments apart from the tag reading; run on the
 * operation's thread.
 */
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/HVXAnalysisSegment.h"
#include "analysis/HVXEnergySegment.h"
#include "engine/beatgrid/HVXEnergeticEngineUtils.h"

class HVXNewKeyAnalyzer;

// Position of a time on the beat list: 0 at the first beat, fractions between beats, the nearest
// interval extended beyond the ends; 0 with fewer than two beats.
double fractionalBeatIndexForTime(const std::vector<double>& beats, double time);
// The time of a beat position, the inverse of the above; 0 with fewer than two beats.
double timeForFractionalBeatIndex(const std::vector<double>& beats, double index);

struct HVXBarKeyRange {
    qint32 bar = 0;
    int featureOffset = 0;
    double startTime = 0.0;
    double endTime = 0.0;
};

inline constexpr int HVXBarKeyFeatureCount = 88;

// The bars covering the segment, in order; none with fewer than two beats or a range that is
// not finite or absurdly long.
QList<HVXBarKeyRange> HVXBarKeyRanges(const std::vector<double>& beats, double downbeatTime,
                                      double segmentStart, double segmentLength);

// Length of the stand-in bars of a song without a beat grid: four beats at 120 BPM.
inline constexpr double HVXBeatlessBarSeconds = 2.0;

// The ranges whose key features the service gets: the bars of the beat grid, or, when it gives
// none (a sound without beats), stand-in bars of HVXBeatlessBarSeconds from the segment's start,
// numbered and offset like bars so that the features keep their layout; like the grid's last bar,
// the last one may reach past the segment's end. None for a range that is not finite or absurdly
// long.
QList<HVXBarKeyRange> HVXKeyFeatureRanges(const std::vector<double>& beats, double downbeatTime,
                                          double segmentStart, double segmentLength);

// Bars of one stretch of the request: two phrases of four.
inline constexpr int HVXKeyStretchBars = 8;

struct HVXKeyStretch {
    double startTime = 0.0;
    double length = 0.0;
    QList<HVXBarKeyRange> bars;
};

// The stretches whose key features the request carries, in order, together holding every range of
// HVXKeyFeatureRanges once. They start at bars whose numbers are multiples of HVXKeyStretchBars
// (phrases and key changes fall there, counted from the downbeat's bar 0) and hold
// HVXKeyStretchBars bars each; the bars before the first such start form a stretch of their own
// when they are at least half a stretch, or else join the first one, and the last stretch takes
// the bars that remain. The first starts at the segment's start, each other at its first bar's
// start, and the last ends at the segment's end. A segment of fewer than HVXKeyStretchBars bars, or
// without a beat grid, is one stretch; one without ranges is one stretch without bars.
QList<HVXKeyStretch> HVXKeyStretches(const std::vector<double>& beats, double downbeatTime,
                                     double segmentStart, double segmentLength);

// The key segments of the request for the analysed whole-file segment, from the key analyzer
// whose analysis has finished: one per stretch, a copy of the segment (pitch, volume) with the
// stretch's times and the raw key features of its bars. The whole-file segment takes the tuning
// pitch.
QList<std::shared_ptr<HVXAnalysisSegment>> HVXKeyStretchSegments(HVXAnalysisSegment& wholeFile,
                                                                 HVXNewKeyAnalyzer& keyAnalyzer,
                                                                 const std::vector<double>& beats,
                                                                 double downbeatTime);

// One pair per energy segment, sorted by start time (stable), energy level as int.
std::vector<HVXTimeEnergyPair> HVXCuePointEnergyPairs(
    const QList<std::shared_ptr<HVXEnergySegment>>& energySegments);

struct HVXTrackTags {
    QString artist;
    QString album;
    QString genre;
    QString title;
};

// The file's tags, or none when they cannot be opened.
std::optional<HVXTrackTags> HVXReadTrackTags(const QString& path);

// The eight entries of the track information; missing or empty texts are null.
QVariantMap HVXTrackInformation(double duration, const QString& path, float tempo,
                                const std::optional<HVXTrackTags>& tags);
