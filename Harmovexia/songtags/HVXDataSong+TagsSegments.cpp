// Splitting, combining and moving a song's cue-point segments, with undo.
#include <cmath>

#include "HVXDataSong+TagsSegments.h"
#include "HVXDataSong+TagsWriting.h"
#include "HVXDataSongSideCache.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUndoManager.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"

namespace HVXDataSongTags {
namespace {

// Derives segments from a song's sorted cue points and edits them by adding, deleting or moving
// those points. No segment list is stored: each call to cuePointSegments builds a new one, so
// segments fetched before an edit may no longer match the song. Split and combine are each other's
// inverse, and adjustSegment is its own with the times swapped. The inverses find their cue point
// again by its time instead of holding on to the object, and they go through the same edit
// functions, which register the next inverse in turn.
constexpr qsizetype kMostCuePointsBeforeSplit = 7;
constexpr double kLeastDistanceFromSegmentEnds = 5.0;
constexpr double kLargestContiguousGap = 2.5;

// The song must be owned by a shared pointer, or shared_from_this throws. A weak pointer keeps an
// undo entry from holding the song in memory.
std::weak_ptr<HVXDataSong> weakSong(HVXDataSong& song) {
    return std::static_pointer_cast<HVXDataSong>(song.shared_from_this());
}

// Registers an inverse that runs while the song is still there.
void registerUndo(HVXDataSong& song, std::function<void(HVXDataSong&)> inverse) {
    songUndoManager(song).registerUndo([weak = weakSong(song), inverse = std::move(inverse)] {
        // The locked pointer keeps the song alive while the inverse runs. A song can be deleted
        // from its context and still be referenced, hence the second test.
        if (const std::shared_ptr<HVXDataSong> song = weak.lock(); song && !song->isDeleted()) {
            inverse(*song);
        }
    });
}

qint16 energyLevelAt(const HVXDataSong& song, double time) {
    const auto segment = song.energySegmentAtTime(time);
    if (!segment) return 0;
    // The clamp comes before the cast so that a large value cannot wrap in 16 bits. An energy of
    // 7.6 gives 8.
    return qint16(std::clamp<qint64>(roundedValue(segment->energy()), INT16_MIN, INT16_MAX));
}

// Inserts a cue point into the song's context and registers its removal as the undo.
void insertCuePoint(HVXDataSong& song, double time, const QString& name, qint16 energyLevel) {
    HVXManagedObjectContext* context = song.managedObjectContext();
    // Without a context nothing is inserted and no undo is registered, so the undo stack holds no
    // entry for an edit that did not happen.
    if (!context) return;
    const auto cuePoint = std::dynamic_pointer_cast<HVXDataCuePoint>(
        context->insertNewObject(HVXDataCuePoint::entityName()));
    if (!cuePoint) return;
    cuePoint->setTime(time);
    // A split passes a null name and leaves the new point's name unset; the undo of a combine
    // passes the name that was removed.
    if (!name.isNull()) cuePoint->setName(name);
    cuePoint->setEnergyLevel(energyLevel);
    cuePoint->setSong(std::static_pointer_cast<HVXDataSong>(song.shared_from_this()));
    registerUndo(song, [time](HVXDataSong& s) { undoSplitSegmentAt(s, time); });
}

}  // namespace

HVXUndoManager& songUndoManager(HVXDataSong& song) {
    return HVXDataSongSideCache::of(song)->undoManager();
}

QList<CuePointSegment> cuePointSegments(const HVXDataSong& song) {
    const auto cuePoints = song.sortedCuePoints();
    QList<CuePointSegment> segments;
    for (qsizetype i = 0; i < cuePoints.size(); ++i) {
        // A null next point marks the last segment, which has no cue point to end at.
        segments.append(CuePointSegment(cuePoints.at(i),
                                        i + 1 < cuePoints.size() ? cuePoints.at(i + 1) : nullptr));
    }
    return segments;
}

// Neighbours share their boundary: with cue points at 0, 30 and 60, the time 30 gives the segment
// from 0 to 30. A time before the first cue point lies in no segment.
std::optional<CuePointSegment> cuePointSegmentAtTime(const HVXDataSong& song, double time) {
    for (const CuePointSegment& segment : cuePointSegments(song)) {
        if (segment.startTime() <= time && segment.endTime() >= time) return segment;
    }
    return std::nullopt;
}

bool canSplitCuePointSegment(const HVXDataSong& song, const CuePointSegment& segment, double time) {
    if (segment.song().get() != &song) return false;
    // With 7 cue points a split still passes and makes 8; with 8 it is refused.
    if (song.cuePoints().size() > kMostCuePointsBeforeSplit) return false;
    const double start = segment.startTime();
    const double end = segment.endTime();
    // A segment from 30 to 60 can be split from 35 to 55, and one shorter than 10 seconds not at
    // all. A time that is not a number fails the comparisons and is refused.
    return time - start >= kLeastDistanceFromSegmentEnds && time > start && end > time &&
           end - time >= kLeastDistanceFromSegmentEnds;
}

void splitCuePointSegment(HVXDataSong& song, const CuePointSegment& segment, double time) {
    if (!canSplitCuePointSegment(song, segment, time)) return;
    insertCuePoint(song, time, QString(), energyLevelAt(song, time));
}

void combineCuePointSegment(HVXDataSong& song, const CuePointSegment& first,
                            const CuePointSegment& second) {
    // The two segments may come in either order; the later one loses its start.
    const bool firstIsEarlier = first.startTime() < second.startTime();
    const CuePointSegment& earlier = firstIsEarlier ? first : second;
    const CuePointSegment& later = firstIsEarlier ? second : first;
    // Segments 0 to 30 and 30 to 60 have a gap of 0 and combine; 0 to 30 and 60 to 90 have a gap
    // of 30 and do not.
    if (std::abs(later.startTime() - earlier.endTime()) >= kLargestContiguousGap) {
        HVXLog(QStringLiteral("Not combining %1 and %2 because they're not contiguous")
                   .arg(earlier.description(), later.description()));
        return;
    }
    // Deleting this one point is the whole combine: the next list built lets the earlier segment
    // run on to the following cue point.
    const std::shared_ptr<HVXDataCuePoint> removed = later.start();
    HVXManagedObjectContext* context = removed ? removed->managedObjectContext() : nullptr;
    if (!context) return;
    // The undo puts the very cue point back, whatever the split limits say.
    const double time = removed->time();
    // Name, time and level are copied before the delete, since the undo cannot rely on the deleted
    // object.
    const QString name = removed->value(QStringLiteral("name")).toString();
    const qint16 energyLevel = removed->energyLevel();
    context->deleteObject(removed);
    registerUndo(song, [time, name, energyLevel](HVXDataSong& s) {
        insertCuePoint(s, time, name, energyLevel);
    });
}

void adjustSegment(HVXDataSong& song, CuePointSegment segment, double startTime) {
    // Read before the change, as the undo needs the time that is about to be replaced.
    const double oldStart = segment.startTime();
    segment.setStartTime(startTime);
    registerUndo(song, [oldStart, startTime](HVXDataSong& s) {
        undoAdjustSegmentStartTime(s, oldStart, startTime);
    });
}

// With points at 0, 30 and 60, undoing the split at 30 passes over the segment from 0, reaches the
// one from 30 and combines the two, which deletes the point at 30. If the first segment already
// starts at or after the time, there is nothing to join it to and nothing happens.
void undoSplitSegmentAt(HVXDataSong& song, double time) {
    std::optional<CuePointSegment> previous;
    for (const CuePointSegment& segment : cuePointSegments(song)) {
        if (segment.startTime() >= time) {
            if (previous) combineCuePointSegment(song, *previous, segment);
            return;
        }
        previous = segment;
    }
}

void undoAdjustSegmentStartTime(HVXDataSong& song, double oldStart, double newStart) {
    for (const CuePointSegment& segment : cuePointSegments(song)) {
        // The exact comparison relies on the start time being kept just as adjustSegment set it.
        // If no segment starts there any more, the undo does nothing.
        if (segment.startTime() == newStart) {
            adjustSegment(song, segment, oldStart);
            return;
        }
    }
}

}  // namespace HVXDataSongTags
