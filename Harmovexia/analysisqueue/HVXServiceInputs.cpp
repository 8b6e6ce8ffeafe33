/*
 * Prepares beats, energy segments and tags as inputs for later steps. In the key part, times
 * become fractional beat indices, indices become bars of four beats counted from the downbeat, and
 * bars are grouped into stretches, for which HVXKeyStretchSegments accumulates the analyzer's raw
 * results. Where the beats give no bars, bars of fixed length take their place. Beat times are
 * expected in ascending order. The cue point and track information functions work independently of
 * this chain.
 */
#include "HVXServiceInputs.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

#include "Harmovexia/formatting/HVXStringComparing.h"
#include "analysis/HVXNewKeyAnalyzer.h"
#include "platform/foundation/HVXFilePath.h"
#include "tags/HVXTag.h"

namespace {

// Measured in bars. Rounding can put a boundary just off a whole bar: 1.9999999999 would floor to
// 1 and 3.0000000001 would ceil to 4, each adding a bar the segment barely touches.
constexpr double kBarTolerance = 1e-9;
// Far more bars than a song of the longest accepted length holds.
constexpr qint64 kMaxBars = 1 << 16;

// Bar numbers that fit the 32-bit bar field, no more than kMaxBars of them.
bool isCountableBarRange(double first, double end) {
    // Keeps the callers' casts to qint64 and qint32 in range; NaN and infinite positions are
    // refused by isfinite.
    constexpr double kLimit = double(std::numeric_limits<qint32>::max());
    return std::isfinite(first) && std::isfinite(end) && std::fabs(first) <= kLimit &&
           std::fabs(end) <= kLimit && end - first <= double(kMaxBars);
}

// Bars 0, 4, 8, ... add into the first block of features, bars 1, 5, 9, ... into the second, and so
// on; negative bars too.
int featureOffsetOfBar(qint64 bar) { return HVXBarKeyFeatureCount * int(((bar % 4) + 4) % 4); }

// The first bar of each stretch of the bars firstBar to lastBar: firstBar, then every multiple of
// HVXKeyStretchBars after it with a whole stretch of bars from there on, except the first such one
// when the bars before it are fewer than half a stretch (a short lead-in joins the first phrase).
std::vector<qint64> stretchFirstBars(qint64 firstBar, qint64 lastBar) {
    const qint64 leadIn = ((-firstBar % HVXKeyStretchBars) + HVXKeyStretchBars) % HVXKeyStretchBars;
    qint64 boundary = firstBar + leadIn;
    // With stretches of 8 bars, say, firstBar 6 has a lead-in of 2, so the boundary moves from 8
    // to 16, while firstBar 3 has 5 and keeps 8. A lead-in of 0 moves it too, which keeps firstBar
    // from being listed twice.
    if (leadIn < HVXKeyStretchBars / 2) boundary += HVXKeyStretchBars;
    std::vector<qint64> firstBars{firstBar};
    // Left-over bars too few for a whole stretch stay in the last one.
    for (; boundary + HVXKeyStretchBars <= lastBar + 1; boundary += HVXKeyStretchBars) {
        firstBars.push_back(boundary);
    }
    return firstBars;
}

QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(text);
}

QString cleanedTagText(const QString& text) {
    return HVXStringByRemovingTagFieldEnergy(HVXStringByRemovingID3FieldKeyTempo(text, false),
                                             false);
}

}  // namespace

double fractionalBeatIndexForTime(const std::vector<double>& beats, double time) {
    const size_t count = beats.size();
    if (count < 2) return 0.0;
    size_t i = 0;
    while (i < count - 2 && beats[i + 1] <= time) ++i;
    double result = double(i);
    // Two equal beat times would divide by zero; the whole index is kept then.
    if (beats[i] < beats[i + 1]) result += (time - beats[i]) / (beats[i + 1] - beats[i]);
    return result;
}

double timeForFractionalBeatIndex(const std::vector<double>& beats, double index) {
    const size_t count = beats.size();
    if (count < 2) return 0.0;
    const double floored = std::floor(index);
    qint64 i = 0;
    // The limit is tested on the double, before the cast, so a huge index cannot overflow; a
    // negative or NaN index stays with the first interval.
    if (floored > 0.0) i = floored >= double(count - 2) ? qint64(count - 2) : qint64(floored);
    return beats[size_t(i)] + (beats[size_t(i) + 1] - beats[size_t(i)]) * (index - double(i));
}

QList<HVXBarKeyRange> HVXBarKeyRanges(const std::vector<double>& beats, double downbeatTime,
                                      double segmentStart, double segmentLength) {
    if (beats.size() < 2) return {};
    const double d = fractionalBeatIndexForTime(beats, downbeatTime);
    const double p0 = fractionalBeatIndexForTime(beats, segmentStart);
    const double p1 = fractionalBeatIndexForTime(beats, segmentStart + segmentLength);
    // Rounds outwards, so a bar partly inside the segment counts whole. With d = 1, p0 = 0 and p1
    // = 9, first is floor(-0.25) = -1 and end is 2, giving bars -1, 0 and 1, the first of which
    // starts before the segment.
    const double first = std::floor((p0 - d) * 0.25 + kBarTolerance);
    const double end = std::ceil((p1 - d) * 0.25 - kBarTolerance);
    if (!isCountableBarRange(first, end)) return {};
    QList<HVXBarKeyRange> bars;
    for (qint64 bar = qint64(first); bar < qint64(end); ++bar) {
        bars.append({qint32(bar), featureOffsetOfBar(bar),
                     timeForFractionalBeatIndex(beats, d + 4.0 * double(bar)),
                     timeForFractionalBeatIndex(beats, d + 4.0 * double(bar) + 4.0)});
    }
    return bars;
}

QList<HVXBarKeyRange> HVXKeyFeatureRanges(const std::vector<double>& beats, double downbeatTime,
                                          double segmentStart, double segmentLength) {
    QList<HVXBarKeyRange> bars = HVXBarKeyRanges(beats, downbeatTime, segmentStart, segmentLength);
    if (!bars.isEmpty() || !(segmentLength > 0.0)) return bars;
    const double count = std::ceil(segmentLength / HVXBeatlessBarSeconds - kBarTolerance);
    if (!std::isfinite(segmentStart) || !isCountableBarRange(0.0, count)) return {};
    for (qint64 bar = 0; bar < qint64(count); ++bar) {
        const double start = segmentStart + HVXBeatlessBarSeconds * double(bar);
        bars.append({qint32(bar), featureOffsetOfBar(bar), start, start + HVXBeatlessBarSeconds});
    }
    return bars;
}

QList<HVXKeyStretch> HVXKeyStretches(const std::vector<double>& beats, double downbeatTime,
                                     double segmentStart, double segmentLength) {
    const QList<HVXBarKeyRange> bars =
        HVXKeyFeatureRanges(beats, downbeatTime, segmentStart, segmentLength);
    // With fewer than two beats, or no bars, a single stretch covers the whole segment.
    const bool onGrid = !bars.isEmpty() && beats.size() >= 2;
    const std::vector<qint64> firstBars =
        onGrid ? stretchFirstBars(bars.first().bar, bars.last().bar) : std::vector<qint64>{0};
    QList<HVXKeyStretch> stretches(qsizetype(firstBars.size()));
    size_t index = 0;
    for (const HVXBarKeyRange& bar : bars) {
        while (index + 1 < firstBars.size() && bar.bar >= firstBars[index + 1]) ++index;
        stretches[qsizetype(index)].bars.append(bar);
    }
    const double segmentEnd = segmentStart + segmentLength;
    for (qsizetype i = 0; i < stretches.size(); ++i) {
        HVXKeyStretch& stretch = stretches[i];
        // The first bar may begin before the segment, so the first stretch takes the segment's own
        // start. Later stretches hold at least one bar, because stretchFirstBars lists no boundary
        // past the last bar.
        stretch.startTime = i == 0 ? segmentStart : stretch.bars.first().startTime;
        const double end =
            i + 1 < stretches.size() ? stretches[i + 1].bars.first().startTime : segmentEnd;
        stretch.length = std::max(0.0, end - stretch.startTime);
    }
    return stretches;
}

QList<std::shared_ptr<HVXAnalysisSegment>> HVXKeyStretchSegments(HVXAnalysisSegment& wholeFile,
                                                                 HVXNewKeyAnalyzer& keyAnalyzer,
                                                                 const std::vector<double>& beats,
                                                                 double downbeatTime) {
    // This changes the caller's segment, before the loop copies it.
    wholeFile.setPitch(float(keyAnalyzer.featuresPtr().pitch));
    QList<std::shared_ptr<HVXAnalysisSegment>> segments;
    for (const HVXKeyStretch& stretch :
         HVXKeyStretches(beats, downbeatTime, wholeFile.startTime(), wholeFile.length())) {
        std::shared_ptr<HVXAnalysisSegment> segment = wholeFile.copy();
        segment->setStartTime(stretch.startTime);
        segment->setLength(stretch.length);
        for (const HVXBarKeyRange& bar : stretch.bars) {
            keyAnalyzer.accumulateRawResultForTimeRange(*segment, bar.featureOffset, bar.startTime,
                                                        bar.endTime, true);
        }
        segments.append(segment);
    }
    return segments;
}

std::vector<HVXTimeEnergyPair> HVXCuePointEnergyPairs(
    const QList<std::shared_ptr<HVXEnergySegment>>& energySegments) {
    // Sorting a copy leaves the caller's list as it was; segments with equal start times keep
    // their order.
    auto sorted = energySegments;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->startTime() < b->startTime(); });
    std::vector<HVXTimeEnergyPair> pairs;
    pairs.reserve(size_t(sorted.size()));
    for (const auto& segment : sorted) {
        const quint64 level = segment->energyLevel();
        // Clamped before the cast, so a level of 3000000000 becomes 2147483647 instead of a
        // negative number.
        pairs.push_back(HVXTimeEnergyPair::pairWithTime(
            segment->startTime(),
            int32_t(std::min<quint64>(level, quint64(std::numeric_limits<int32_t>::max())))));
    }
    return pairs;
}

std::optional<HVXTrackTags> HVXReadTrackTags(const QString& path) {
    const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(path, true);
    if (!tag) return std::nullopt;
    return HVXTrackTags{tag->artist(), tag->album(), tag->genre(), tag->title()};
}

QVariantMap HVXTrackInformation(double duration, const QString& path, float tempo,
                                const std::optional<HVXTrackTags>& tags) {
    const QFileInfo file(HVXFilePath::displayText(path));
    // The name is split at its last dot: "a.b.MP3" gives "a.b" and, in lower case, "mp3".
    const QString baseName = file.completeBaseName();
    const QString extension = file.suffix().toLower();
    // The tag entries start as null, so the map has the same keys with or without tags.
    QVariantMap information{
        {QStringLiteral("LengthSeconds"), std::round(duration)},
        {QStringLiteral("FileName"), textOrNull(HVXStringByRemovingFileNameKeyTempo(baseName))},
        {QStringLiteral("FileType"), textOrNull(extension)},
        {QStringLiteral("Tempo"), tempo},
        {QStringLiteral("ArtistName"), QVariant::fromValue(nullptr)},
        {QStringLiteral("AlbumName"), QVariant::fromValue(nullptr)},
        {QStringLiteral("Genre"), QVariant::fromValue(nullptr)},
        {QStringLiteral("SongName"), QVariant::fromValue(nullptr)},
    };
    if (tags) {
        // Artist and title are cleaned first, while album and genre go in as they are; a text left
        // empty becomes null.
        information.insert(QStringLiteral("ArtistName"), textOrNull(cleanedTagText(tags->artist)));
        information.insert(QStringLiteral("AlbumName"), textOrNull(tags->album));
        information.insert(QStringLiteral("Genre"), textOrNull(tags->genre));
        information.insert(QStringLiteral("SongName"), textOrNull(cleanedTagText(tags->title)));
    }
    return information;
}
