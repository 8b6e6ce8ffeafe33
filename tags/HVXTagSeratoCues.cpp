/*
 * Turns stored Serato payloads into cue points and turns edited cue lists back into payloads.
 * Reading picks the raw or encoded parser by form, scales milliseconds to seconds, and can then
 * pass the times through a parsed grid. Both update functions follow one sequence: build entries
 * from the list, parse the existing payload, swap in the new entries, decide whether the container
 * is still needed, then render. Nothing is kept between calls; the outcome travels in the returned
 * action, and a failed step returns the default action, Keep.
 */
#include "HVXTagSeratoCues.h"

#include <cmath>
#include <limits>

#include "HVXTagSeratoPayload.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {
QString oldLayout(HVXTagSeratoForm form) {
    return form == HVXTagSeratoForm::Raw ? QStringLiteral("mp3") : QStringLiteral("m4a");
}

void logNotSaved(const QString& what) {
    HVXLog(QStringLiteral("Failed to render marker %1 -- Serato cue points NOT SAVED").arg(what));
}

void logUnparsed(const QByteArray& existing) {
    HVXLog(QStringLiteral("Failed to parse marker %1 -- Serato cue points NOT SAVED")
               .arg(HVXTagSeratoDescribeBytes(existing)));
}

HVXTagSeratoPayloadUpdate store(const QByteArray& payload) {
    return {HVXTagSeratoPayloadUpdate::Action::Store, payload};
}

HVXTagSeratoPayloadUpdate remove() { return {HVXTagSeratoPayloadUpdate::Action::Remove, {}}; }
}  // namespace

std::optional<HVXTagSeratoMarker> HVXTagSeratoCues::marker(const QByteArray& payload,
                                                           HVXTagSeratoForm form) {
    // Null is the normal "no container" case and ends without a log line. An empty but non-null
    // raw payload goes on to the parser, which logs it as too short.
    if (payload.isNull()) {
        return std::nullopt;
    }
    return form == HVXTagSeratoForm::Raw ? HVXTagSeratoMarker::markerWithData(payload)
                                         : HVXTagSeratoMarker::markerWithEncodedData(payload);
}

std::optional<HVXTagSeratoMarkerOld> HVXTagSeratoCues::oldMarker(const QByteArray& payload,
                                                                 HVXTagSeratoForm form) {
    if (payload.isNull()) {
        return std::nullopt;
    }
    return form == HVXTagSeratoForm::Raw ? HVXTagSeratoMarkerOld::markerWithData(payload)
                                         : HVXTagSeratoMarkerOld::markerWithEncodedData(payload);
}

std::optional<HVXTagSeratoGrid> HVXTagSeratoCues::grid(const QByteArray& payload,
                                                       HVXTagSeratoForm form) {
    if (payload.isNull()) {
        return std::nullopt;
    }
    return form == HVXTagSeratoForm::Raw ? HVXTagSeratoGrid::gridWithData(payload)
                                         : HVXTagSeratoGrid::gridWithEncodedData(payload);
}

QList<HVXTagCuePoint> HVXTagSeratoCues::cuePoints(const QByteArray& markerPayload,
                                                  HVXTagSeratoForm form) {
    QList<HVXTagCuePoint> result;
    // cuePoints() returns a reference into the marker, so the parsed value has to stay alive for
    // the whole loop.
    if (const auto parsed = marker(markerPayload, form)) {
        for (const HVXTagSeratoCuePoint& cuePoint : parsed->cuePoints()) {
            // The double divisor keeps the fraction: 1500 becomes 1.5 s. The stored index is not
            // carried over, so entries with indexes 0 and 3 come back as list positions 0 and 1.
            result.append(HVXTagCuePoint(cuePoint.position() / 1000.0, cuePoint.label()));
        }
    }
    return result;
}

QList<HVXTagCuePoint> HVXTagSeratoCues::snappedCuePoints(const QList<HVXTagCuePoint>& cuePoints,
                                                         const QByteArray& gridPayload,
                                                         HVXTagSeratoForm form) {
    // Checked before the grid is parsed, so a track without cues causes no grid log lines.
    if (cuePoints.isEmpty()) {
        return cuePoints;
    }
    const auto parsed = grid(gridPayload, form);
    if (!parsed) {
        return cuePoints;
    }
    QList<HVXTagCuePoint> snapped;
    snapped.reserve(cuePoints.size());
    for (const HVXTagCuePoint& cuePoint : cuePoints) {
        // Two cues nearest the same beat both stay and end up with the same time; nothing is
        // merged or reordered.
        snapped.append(HVXTagCuePoint(parsed->gridTimeForTime(cuePoint.time()), cuePoint.name()));
    }
    return snapped;
}

std::optional<int32_t> HVXTagSeratoCues::positionForTime(double time) {
    // Rounding comes before the range check because it can cross the limit: 2147483.6476 s rounds
    // to 2147483648, one more than int32_t holds. NaN passes both comparisons, hence the separate
    // finite test, and converting an out-of-range double to an integer is undefined, so the cast
    // comes last.
    const double milliseconds = std::round(time * 1000.0);
    if (!std::isfinite(milliseconds) ||
        milliseconds < double(std::numeric_limits<int32_t>::min()) ||
        milliseconds > double(std::numeric_limits<int32_t>::max())) {
        HVXLog(QStringLiteral("Serato cue point time %1 cannot be stored -- cue point left out")
                   .arg(time));
        return std::nullopt;
    }
    return int32_t(milliseconds);
}

HVXTagSeratoPayloadUpdate HVXTagSeratoCues::updatedMarkerPayload(
    const QByteArray& existing, const QList<HVXTagCuePoint>& cuePoints, HVXTagSeratoForm form) {
    if (cuePoints.isEmpty() && existing.isEmpty()) {
        return remove();
    }
    // Entries past the last slot are never written; building them would only log bad indexes.
    const qsizetype count =
        std::min<qsizetype>(cuePoints.size(), HVXTagSeratoCuePoint::maximumNumberOfCuePoints());
    QList<HVXTagSeratoCuePoint> entries;
    for (qsizetype i = 0; i < count; ++i) {
        // The index follows the list position, not the number of entries built, so a rejected time
        // leaves a gap: times 1.0, NaN, 2.0 give index 0 at 1000 and index 2 at 2000.
        if (const auto position = positionForTime(cuePoints[i].time())) {
            entries.append(HVXTagSeratoCuePoint::cuePointWithIndex(int16_t(i), *position,
                                                                   cuePoints[i].name()));
        }
    }
    HVXTagSeratoMarker updated;
    if (!existing.isEmpty()) {
        auto parsed = marker(existing, form);
        if (!parsed) {
            logUnparsed(existing);
            // The default action is Keep, so bytes that cannot be read are not overwritten.
            return {};
        }
        updated = *parsed;
    } else {
        updated.setMajor(1);
        updated.setMinor(1);
    }
    // Must follow the copy of the parsed marker, which would otherwise bring the old cue entries
    // back.
    updated.setCuePoints(entries);
    // Tests the caller's list, not the built entries: a list whose times were all rejected does
    // not count as a request to remove.
    if (cuePoints.isEmpty() && !updated.holdsOtherEntries()) {
        return remove();
    }
    const QByteArray payload =
        form == HVXTagSeratoForm::Raw ? updated.markerData() : updated.encodedMarkerData();
    if (payload.isNull()) {
        logNotSaved(updated.description());
        return {};
    }
    return store(payload);
}

// Takes the same steps as updatedMarkerPayload, but with the older marker's own slot limit and its
// own test for remaining data. A change to the order of steps in one usually belongs in the other.
HVXTagSeratoPayloadUpdate HVXTagSeratoCues::updatedOldMarkerPayload(
    const QByteArray& existing, const QList<HVXTagCuePoint>& cuePoints, HVXTagSeratoForm form) {
    if (cuePoints.isEmpty() && existing.isEmpty()) {
        return remove();
    }
    const qsizetype count =
        std::min<qsizetype>(cuePoints.size(), HVXTagSeratoCuePointOld::maximumNumberOfCuePoints());
    QList<HVXTagSeratoCuePointOld> entries;
    for (qsizetype i = 0; i < count; ++i) {
        if (const auto position = positionForTime(cuePoints[i].time())) {
            // Entries of the older marker are built from index and position alone; the cue's name
            // is not passed on.
            entries.append(HVXTagSeratoCuePointOld::cuePointWithIndex(int16_t(i), *position));
        }
    }
    HVXTagSeratoMarkerOld updated;
    if (!existing.isEmpty()) {
        auto parsed = oldMarker(existing, form);
        if (!parsed) {
            logUnparsed(existing);
            return {};
        }
        updated = *parsed;
    } else {
        updated.setMajor(2);
        updated.setMinor(5);
    }
    updated.setCuePoints(entries);
    if (cuePoints.isEmpty() && !updated.holdsLoopsOrColor()) {
        return remove();
    }
    // The layout comes from the same form that oldMarker used for reading, so a payload is written
    // back in the layout it was read in.
    const QString layout = oldLayout(form);
    const QByteArray payload = form == HVXTagSeratoForm::Raw
                                   ? updated.markerDataForFileType(layout)
                                   : updated.encodedMarkerDataForFileType(layout);
    if (payload.isNull()) {
        logNotSaved(updated.description());
        return {};
    }
    return store(payload);
}
