// HVXDataSong: splitting and joining segments and moving the boundary between two of them.
#include <algorithm>
#include <cmath>

#include "HVXDataEntities.h"
#include "HVXDataSong.h"
#include "HVXDataSongEnergySegment.h"
#include "HVXDataSongKeySegment.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"

namespace {

// The shortest part a split leaves, and the margin a boundary keeps from the far ends.
constexpr double kMinimumSegmentLength = 5.0;
// Segments are joined only when the gap (or overlap) between them is smaller.
constexpr double kMaximumJoinGap = 2.5;

const char* const kNotASegment =
    "%1 first argument must be an instance of HVXDataSongEnergySegment or HVXDataSongKeySegment";
const char* const kNotTwoSegments =
    "%1 argument must be an array containing two consecutive HVXDataSongEnergySegments or "
    "HVXDataSongKeySegments";

// dynamic_cast of a null pointer gives null, so this rejects null too; callers rely on that before
// they dereference a segment.
bool isSegment(const HVXManagedObject* object) {
    return dynamic_cast<const HVXDataSongKeySegment*>(object) ||
           dynamic_cast<const HVXDataSongEnergySegment*>(object);
}

double startTime(const HVXManagedObject& segment) {
    return segment.value(QStringLiteral("startTime")).toDouble();
}

double length(const HVXManagedObject& segment) {
    return segment.value(QStringLiteral("length")).toDouble();
}

double endTime(const HVXManagedObject& segment) { return startTime(segment) + length(segment); }

void setEndTime(HVXManagedObject& segment, double end) {
    if (auto* key = dynamic_cast<HVXDataSongKeySegment*>(&segment)) key->setEndTime(end);
    if (auto* energy = dynamic_cast<HVXDataSongEnergySegment*>(&segment)) energy->setEndTime(end);
}

HVXManagedObject::Pointer songOf(const HVXManagedObject& segment) {
    return segment.object(QStringLiteral("song"));
}

QString describe(const HVXManagedObject& object) {
    return QStringLiteral("<%1 %2>").arg(object.entity().name(),
                                         object.objectID().URIRepresentation().toString());
}

// The first match in list order wins. With segments 0 to 10 and 10 to 20, time 10 gives the second
// and time 20 gives null.
template <class T>
std::shared_ptr<T> segmentAtTime(const QList<std::shared_ptr<T>>& segments, double time) {
    for (const std::shared_ptr<T>& segment : segments) {
        if (segment->startTime() <= time && time < segment->endTime()) return segment;
    }
    return nullptr;
}

}  // namespace

// Both parts must last at least 5 s: a segment from 0 to 12 can be split from 5 to 7, and one
// shorter than 10 s not at all. A NaN time fails the comparisons. A segment of another song gives
// false without a log entry; splitSegment logs that case itself.
bool HVXDataSong::canSplitSegment(const Pointer& segment, double time) const {
    if (!isSegment(segment.get())) {
        HVXLog(QString::fromLatin1(kNotASegment).arg("-[HVXDataSong canSplitSegment:atTime:]"));
        return false;
    }
    if (songOf(*segment).get() != this) return false;
    const double start = startTime(*segment);
    const double end = endTime(*segment);
    return time - start >= kMinimumSegmentLength && start < time && time < end &&
           end - time >= kMinimumSegmentLength;
}

HVXManagedObject::Pointer HVXDataSong::splitSegment(const Pointer& segment, double time) {
    const char* const name = "-[HVXDataSong splitSegment:atTime:]";
    if (!isSegment(segment.get())) {
        HVXLog(QString::fromLatin1(kNotASegment).arg(name));
        return nullptr;
    }
    if (songOf(*segment).get() != this) {
        HVXLog(QStringLiteral("%1 called with a segment that is not a child of this song (%2)")
                   .arg(name, describe(*this)));
        return nullptr;
    }
    if (!canSplitSegment(segment, time)) {
        HVXLog(QStringLiteral("Unable to split segment %1 at %2.")
                   .arg(describe(*segment), QString::number(time, 'f', 6)));
        return nullptr;
    }
    // The end is derived from the length, so it must be read before the first part is shortened.
    // Splitting 10 to 40 at 25 leaves 10 to 25 and makes 25 to 40.
    const double end = endTime(*segment);
    setEndTime(*segment, time);

    HVXManagedObjectContext* context = managedObjectContext();
    const Pointer later =
        context ? context->insertNewObject(segment->entity().name())
                : HVXManagedObjectContext::makeObject(*HVXDataModel(), segment->entity().name());
    // The start goes in first because setEndTime measures the length from it.
    later->setValue(QStringLiteral("startTime"), time);
    setEndTime(*later, end);
    later->setObject(QStringLiteral("song"), shared_from_this());
    // Start, length and song are set above; these are the remaining attributes of each kind. An
    // attribute added to a segment class has to be listed here to survive a split.
    const QStringList copied =
        dynamic_cast<const HVXDataSongEnergySegment*>(segment.get())
            ? QStringList{QStringLiteral("energy"), QStringLiteral("comment")}
            : QStringList{QStringLiteral("key"), QStringLiteral("energy"), QStringLiteral("volume"),
                          QStringLiteral("confidence"), QStringLiteral("singleNote")};
    for (const QString& key : copied) later->setValue(key, segment->value(key));
    return later;
}

// The earlier segment keeps its own key, energy and other values and takes over the end of the
// later one, which is removed. The order of the two in the list does not matter.
void HVXDataSong::combineSegments(const QList<Pointer>& segments) {
    const bool valid =
        segments.size() == 2 && isSegment(segments[0].get()) && isSegment(segments[1].get()) &&
        // Only two segments of one kind of this very song: anything else would delete a
        // segment that this song does not own.
        typeid(*segments[0]) == typeid(*segments[1]) && songOf(*segments[0]).get() == this &&
        songOf(*segments[1]).get() == this && segments[0] != segments[1];
    if (!valid) {
        HVXLog(QString::fromLatin1(kNotTwoSegments).arg("-[HVXDataSong combineSegments:]"));
        return;
    }
    Pointer first = segments[0];
    Pointer second = segments[1];
    if (startTime(*second) < startTime(*first)) std::swap(first, second);
    const double gap = std::fabs(startTime(*second) - endTime(*first));
    // An overlap counts like a gap: after a first segment ending at 10, a second starting at 12 or
    // 8 is joined, one starting at 12.5 is not. The negated test refuses a NaN gap too.
    if (!(gap < kMaximumJoinGap)) {
        HVXLog(QStringLiteral("Not combining %1 and %2 because they're not contiguous")
                   .arg(describe(*first), describe(*second)));
        return;
    }
    // Read before the later segment is unlinked and deleted. Joining 0 to 10 with 12 to 20 gives 0
    // to 20, gap included.
    const double end = endTime(*second);
    second->setObject(QStringLiteral("song"), nullptr);
    if (HVXManagedObjectContext* context = managedObjectContext()) context->deleteObject(second);
    setEndTime(*first, end);
}

// Expects the earlier segment first. For 0 to 20 and 20 to 50 the range is 5 to 45. Either pointer
// may be null, and invalid segments leave both outputs untouched. Short segments can reverse the
// range: 0 to 4 and 4 to 8 give 5 and 3.
void HVXDataSong::getMinimumTime(double* minimum, double* maximum,
                                 const QList<Pointer>& segments) const {
    if (segments.size() != 2 || !isSegment(segments[0].get()) || !isSegment(segments[1].get())) {
        return;
    }
    if (minimum) *minimum = startTime(*segments[0]) + kMinimumSegmentLength;
    if (maximum) *maximum = endTime(*segments[1]) - kMinimumSegmentLength;
}

// Takes two key segments as well as two energy segments. The outer ends stay fixed; refused input
// changes nothing and returns time as passed.
double HVXDataSong::moveBoundaryBetweenEnergySegments(const QList<Pointer>& segments, double time) {
    if (segments.size() != 2) return time;
    const Pointer& first = segments[0];
    const Pointer& second = segments[1];
    if (!isSegment(first.get()) || !isSegment(second.get()) || typeid(*first) != typeid(*second) ||
        songOf(*first).get() != this || songOf(*second).get() != this) {
        HVXLog(QString::fromLatin1(kNotTwoSegments)
                   .arg("-[HVXDataSong moveBoundaryBetweenEnergySegments:toTime:]"));
        return time;
    }
    const double firstStart = startTime(*first);
    const double secondEnd = endTime(*second);
    if (!std::isfinite(time) || !std::isfinite(firstStart) || !std::isfinite(secondEnd)) {
        HVXLog(QStringLiteral("%1 refused a boundary at %2 between %3 and %4")
                   .arg("-[HVXDataSong moveBoundaryBetweenEnergySegments:toTime:]",
                        QString::number(time), describe(*first), describe(*second)));
        return time;
    }
    double minimum = 0;
    double maximum = 0;
    getMinimumTime(&minimum, &maximum, segments);
    // The maximum is applied last and wins when the range is reversed: for 0 to 4 and 4 to 8, time
    // 4 is raised to 5, then lowered to 3. For 0 to 2 and 2 to 4 the result is -1, which the clamp
    // below lifts to 0.
    double boundary = std::min(std::max(minimum, time), maximum);
    // Segments shorter than the margins together would get negative lengths otherwise.
    boundary = std::clamp(boundary, firstStart, std::max(firstStart, secondEnd));
    // Both lengths follow from the same boundary, so a gap or overlap between the two disappears.
    // With 0 to 20 and 20 to 50, time 48 stops at 45 and leaves lengths 45 and 5.
    first->setValue(QStringLiteral("length"), boundary - firstStart);
    second->setValue(QStringLiteral("startTime"), boundary);
    second->setValue(QStringLiteral("length"), secondEnd - boundary);
    return boundary;
}

// Null when no segment covers the time, for example in a gap between two segments.
std::shared_ptr<HVXDataSongEnergySegment> HVXDataSong::energySegmentAtTime(double time) const {
    return segmentAtTime(energySegments(), time);
}

std::shared_ptr<HVXDataSongKeySegment> HVXDataSong::keySegmentAtTime(double time) const {
    return segmentAtTime(keySegments(), time);
}
