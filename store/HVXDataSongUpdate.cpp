// HVXDataSong: merging another song's values into this one, for the store synchronisation.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "HVXDataEntities.h"
#include "HVXDataSong.h"
#include "HVXDataSongKeySegment.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"

namespace {

// "bookmark_semaphore": no two merges replace file references at the same time.
std::mutex& bookmarkSemaphore() {
    static std::mutex lock;
    return lock;
}

// NaN equals nothing, itself included, so a NaN on either side counts as a difference and the
// merge writes the other song's value again.
bool sameFloat(float a, float b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

QList<std::shared_ptr<HVXDataSongKeySegment>> byStartTime(
    QList<std::shared_ptr<HVXDataSongKeySegment>> segments) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a->startTime() < b->startTime(); });
    return segments;
}

}  // namespace

// The other song wins wherever the two differ, and is itself left unchanged. Replaced segments set
// both flags; either pointer may be null.
void HVXDataSong::updateWithSong(const HVXDataSong& other, bool* songUpdated,
                                 bool* segmentsUpdated) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(bookmarkSemaphore());
        const QByteArray data = other.bookmarkData();
        // An empty reference in the other song does not erase the one held here. The error code
        // below is copied either way and does not count as a change.
        if (!data.isEmpty() && data != bookmarkData()) {
            setBookmarkData(data);
            changed = true;
        }
        setErrorCode(other.errorCode());
    }
    for (const char* key : {"name", "artist", "comment", "genre", "key", "secondKey"}) {
        const QString name = QString::fromLatin1(key);
        const QVariant mine = value(name);
        const QVariant theirs = other.value(name);
        const bool present = !mine.isNull() || !theirs.isNull();
        // Null and empty text both read as an empty string, so nullness is compared as well: null
        // here against "" there is a change. A null in the other song clears the value here.
        if (present && (mine.isNull() != theirs.isNull() || mine.toString() != theirs.toString())) {
            setValue(name, theirs);
            changed = true;
        }
    }
    for (const char* key : {"tempo", "pitch", "energy", "volume"}) {
        const QString name = QString::fromLatin1(key);
        const QVariant theirs = other.value(name);
        // A missing value reads as 0, so null against 0 writes nothing, while 128 against null
        // differs and stores the null.
        if (!sameFloat(value(name).toFloat(), theirs.toFloat())) {
            setValue(name, theirs);
            changed = true;
        }
    }
    if (clippedPeakCount() != other.clippedPeakCount()) {
        setClippedPeakCount(other.clippedPeakCount());
        changed = true;
    }
    const QVariant analyzed = other.value(QStringLiteral("analysisDate"));
    const QVariant mineAnalyzed = value(QStringLiteral("analysisDate"));
    if ((!analyzed.isNull() || !mineAnalyzed.isNull()) &&
        (analyzed.isNull() != mineAnalyzed.isNull() ||
         analyzed.toDateTime() != mineAnalyzed.toDateTime())) {
        setValue(QStringLiteral("analysisDate"), analyzed);
        changed = true;
    }

    const QList<std::shared_ptr<HVXDataSongKeySegment>> mine = byStartTime(keySegments());
    const QList<std::shared_ptr<HVXDataSongKeySegment>> theirs = byStartTime(other.keySegments());
    // Equal counts keep theirs[i] in range, and the first unequal pair ends the loop: with 3
    // against 3 and the second pair unequal, the third is not compared.
    bool replace = mine.size() != theirs.size();
    for (qsizetype i = 0; !replace && i < mine.size(); ++i) {
        replace = !mine[i]->isEquivalent(theirs[i].get());
    }
    if (replace) {
        HVXManagedObjectContext* context = managedObjectContext();
        // The loop walks the sorted copy, so taking segments out of the song does not disturb it.
        for (const std::shared_ptr<HVXDataSongKeySegment>& segment : mine) {
            removeObject(QStringLiteral("keySegments"), segment);
            if (context) context->deleteObject(segment);
        }
        for (const std::shared_ptr<HVXDataSongKeySegment>& source : theirs) {
            // Segments are copied, not moved, so the other song keeps its own. A song in no
            // context gets copies in no context.
            const Pointer copy = context ? context->insertNewObject(HVXKeySegmentEntityName)
                                         : HVXManagedObjectContext::makeObject(
                                               *HVXDataModel(), HVXKeySegmentEntityName);
            for (const char* key :
                 {"confidence", "energy", "key", "length", "singleNote", "startTime", "volume"}) {
                copy->setValue(QString::fromLatin1(key), source->value(QString::fromLatin1(key)));
            }
            addObject(QStringLiteral("keySegments"), copy);
        }
        changed = true;
    }
    if (songUpdated) *songUpdated = changed;
    if (segmentsUpdated) *segmentsUpdated = replace;
}
