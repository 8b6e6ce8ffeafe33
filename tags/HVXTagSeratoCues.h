#pragma once
/*
 * The Serato cue conversion shared by every tag back end: the back ends only find and store their
 * containers (ID3 GEOB objects in the raw form; MP4 items and FLAC fields, values joined with a
 * space, in the encoded form) and hand the stored bytes here. A null payload means "no container".
 *
 * Reading: one HVXTagCuePoint per CUE entry of the current marker, time = position / 1000 s,
 * name = label; nothing for a missing or unreadable payload.
 *
 * Writing: an update tells the back end what to do with one container. An empty cue list removes
 * only the cue entries: the container goes when nothing else of Serato's remains in it (loops,
 * flips, track colour, BPM lock). Otherwise the cue at array position i gets index i and
 * position = time × 1000 rounded half away from zero; a time that is not finite or lies beyond
 * the signed 32-bit millisecond range is left out with a log line. An existing payload is read and
 * only its cue list replaced, so Serato's other data stays; a missing (or empty) one becomes a new
 * marker of version 1.1 (current) or 2.5 (older). A payload that does not parse, or a marker that
 * does not render, leaves the container as it is, with a log line saying the cues were not saved.
 */
#include <QByteArray>
#include <QList>
#include <optional>

#include "HVXTagSeratoGrid.h"
#include "HVXTagSeratoMarker.h"
#include "HVXTagSeratoMarkerOld.h"
#include "djexchange/HVXTagCuePoint.h"

// The form a container holds: the raw bytes (ID3) or the encoded text (MP4, FLAC). The older
// marker is read and written in the "mp3" layout in the raw form and the "m4a" one encoded.
enum class HVXTagSeratoForm { Raw, Encoded };

struct HVXTagSeratoPayloadUpdate {
    enum class Action { Keep, Remove, Store };
    Action action = Action::Keep;
    // The bytes to store, for Store.
    QByteArray payload;
};

class HVXTagSeratoCues {
public:
    static std::optional<HVXTagSeratoMarker> marker(const QByteArray& payload,
                                                    HVXTagSeratoForm form);
    static std::optional<HVXTagSeratoMarkerOld> oldMarker(const QByteArray& payload,
                                                          HVXTagSeratoForm form);
    static std::optional<HVXTagSeratoGrid> grid(const QByteArray& payload, HVXTagSeratoForm form);

    static QList<HVXTagCuePoint> cuePoints(const QByteArray& markerPayload, HVXTagSeratoForm form);
    // The cues moved onto the grid's beats when gridPayload holds a grid; else unchanged.
    static QList<HVXTagCuePoint> snappedCuePoints(const QList<HVXTagCuePoint>& cuePoints,
                                                  const QByteArray& gridPayload,
                                                  HVXTagSeratoForm form);

    static HVXTagSeratoPayloadUpdate updatedMarkerPayload(const QByteArray& existing,
                                                          const QList<HVXTagCuePoint>& cuePoints,
                                                          HVXTagSeratoForm form);
    static HVXTagSeratoPayloadUpdate updatedOldMarkerPayload(const QByteArray& existing,
                                                             const QList<HVXTagCuePoint>& cuePoints,
                                                             HVXTagSeratoForm form);

    // Milliseconds of a time in seconds, halves away from zero; empty when not representable.
    static std::optional<int32_t> positionForTime(double time);
};
