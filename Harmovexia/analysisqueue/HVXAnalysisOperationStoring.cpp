// HVXAnalysisOperation: storing the results of a run in the song.
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

#include "HVXAnalysisFile.h"
#include "HVXAnalysisOperation.h"
#include "HVXDatabaseAnalysisData.h"
#include "Harmovexia/songtags/TagItem.h"
#include "analysis/HVXAnalysisSegment.h"
#include "analysis/HVXBeats.h"
#include "analysis/HVXEnergySegment.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "platform/assert/HVXAssert.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDataSongWaveform.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTagPathNames.h"

namespace {

constexpr qint64 kPhraseBeats = 16;

// The stored segments of one kind, snapped to phrase lines: each boundary on its own, so
// neighbours stay contiguous; a segment that collapses is dropped, the last ends at the duration.
// Nothing lies outside [0, duration].
template <class Source, class Stored>
QList<std::shared_ptr<Stored>> snappedSegments(
    QList<std::shared_ptr<Source>> sources, const HVXLocalAnalysisResults& local,
    const std::function<double(const Source&)>& endOf,
    const std::function<std::shared_ptr<Stored>(const Source&)>& make) {
    QList<std::shared_ptr<Stored>> stored;
    const HVXBeats* beats = local.beats.get();
    const double duration = local.duration;
    // Fewer than two beats cannot hold a start and a later end. The negated test also rejects a
    // NaN duration.
    if (!beats || beats->numberOfBeats() < 2 || sources.isEmpty() || !(duration > 0)) {
        return stored;
    }
    // The list is a by-value parameter, so sorting leaves the caller's results in their order. The
    // sort is stable: segments with equal starts keep the service's order.
    std::stable_sort(sources.begin(), sources.end(),
                     [](const std::shared_ptr<Source>& a, const std::shared_ptr<Source>& b) {
                         return a->startTime() < b->startTime();
                     });
    const QList<double>& times = beats->beatTimes();
    const quint64 downbeat = beats->nearestBeatIndex(local.adjustedDownbeatTime);
    // The grid may hold beats before 0 or past the end of the file; their times are pulled to the
    // nearer edge.
    const auto clamped = [duration](double time) { return std::clamp(time, 0.0, duration); };
    for (const std::shared_ptr<Source>& source : sources) {
        // With beats every 0.5 s from 0 and the downbeat at beat 0, a segment from 7.0 to 17.0 s
        // has nearest beats 14 and 34. These snap to beats 16 and 32, so it is stored as 8.0 to
        // 16.0 s.
        const quint64 start =
            HVXAnalysisOperation::snappedBeatIndex(*beats, downbeat, source->startTime());
        const quint64 end =
            HVXAnalysisOperation::snappedBeatIndex(*beats, downbeat, endOf(*source));
        const double startTime = clamped(times.at(qsizetype(start)));
        const double endTime = clamped(times.at(qsizetype(end)));
        // The index test drops a segment whose ends snap to one line: on that same grid 9.0 to
        // 11.0 s is beats 18 and 22, both snapping to 16. The time test drops one whose different
        // beats were clamped to the same edge. Both come before make, so no stored object is
        // created for a dropped segment.
        if (end <= start || endTime <= startTime) continue;
        std::shared_ptr<Stored> segment = make(*source);
        if (!segment) continue;
        segment->setStartTime(startTime);
        segment->setEndTime(endTime);
        stored.append(segment);
    }
    // Snapping can leave the final end short of the file's end. The last segment kept is
    // stretched, even if later sources were dropped.
    if (!stored.isEmpty()) stored.last()->setEndTime(duration);
    return stored;
}

void replaceWaveform(HVXDatabase& database, const std::shared_ptr<HVXDataSong>& song,
                     const std::shared_ptr<HVXNewWaveform>& waveform) {
    // Read before the new link is set, because afterwards the song no longer leads to the old
    // waveform. If no new object can be made, the song keeps the old one.
    const std::shared_ptr<HVXDataSongWaveform> previous = song->waveform();
    const std::shared_ptr<HVXDataSongWaveform> stored = database.newDataSongWaveform();
    if (!stored) return;
    stored->setObject(waveform);
    stored->setSong(song);
    song->setWaveform(stored);
    // A replaced waveform belongs to nothing any more.
    if (previous && previous != stored) database.managedObjectContext()->deleteObject(previous);
}

// The old cue points are deleted first and unconditionally, so an empty list leaves the song with
// none.
void replaceCuePoints(HVXDatabase& database, const std::shared_ptr<HVXDataSong>& song,
                      const QList<std::shared_ptr<HVXAnalysisCuePoint>>& cuePoints) {
    HVXDatabase::Context* context = database.managedObjectContext();
    for (const std::shared_ptr<HVXDataCuePoint>& previous : song->cuePoints()) {
        context->deleteObject(previous);
    }
    for (const std::shared_ptr<HVXAnalysisCuePoint>& cuePoint : cuePoints) {
        const std::shared_ptr<HVXDataCuePoint> stored = database.newCuePoint();
        if (!stored) continue;
        stored->setTime(cuePoint->time());
        // Capped at 32767 before narrowing: 40000 would otherwise turn into -25536.
        stored->setEnergyLevel(
            qint16(std::min<quint64>(cuePoint->energyLevel(), std::numeric_limits<qint16>::max())));
        stored->setSong(song);
    }
}

void refreshTags(HVXAnalysisFile& row, HVXDataSong& song) {
    const QUrl url = song.fileURL();
    // Without a file URL there is no tag to read, and the song keeps the name and artist taken
    // from its path.
    if (url.isEmpty()) return;
    // The row is asked only when its snapshot is loaded; otherwise tagItem would just start a
    // background load, and the item is needed now.
    const std::shared_ptr<TagItem> item =
        row.hasTagItem() ? row.tagItem() : TagItem::itemWithUrl(url, true);
    item->update(song);
}

}  // namespace

// Rounds the distance from the downbeat to whole phrases. With the downbeat at beat 2, nearest
// beat 30 is 28 beats on, 1.75 phrases, which rounds to 2 and gives beat 34; in a grid of 33 beats
// the result is capped at 32. A half phrase rounds up, so 8 beats after the downbeat already
// belong to the next line.
quint64 HVXAnalysisOperation::snappedBeatIndex(const HVXBeats& beats, quint64 downbeatIndex,
                                               double time) {
    const quint64 count = beats.numberOfBeats();
    // With no beats, count - 1 would wrap around to a huge index.
    HVX_ASSERT(count > 0);
    const quint64 nearest = beats.nearestBeatIndex(time);
    quint64 index = downbeatIndex;
    // A time before the downbeat, or one with no nearest beat, lands on the downbeat itself. The
    // comparison also keeps the unsigned subtraction below from wrapping.
    if (nearest != quint64(HVXNotFound) && nearest >= downbeatIndex) {
        const double phrases = std::round(double(nearest - downbeatIndex) / double(kPhraseBeats));
        index = downbeatIndex + quint64(phrases) * kPhraseBeats;
    }
    return std::min(index, count - 1);
}

// A song being re-analysed is overwritten in place, so whatever an analysis may leave out has to
// be cleared or kept on purpose. The row gets the song only near the end, once its values and
// segments are set.
void HVXAnalysisOperation::storeAnalysisResults(HVXDatabase& database, HVXAnalysisFile& row,
                                                const HVXLocalAnalysisResults& local,
                                                const HVXAnalysisServiceResult& results) {
    HVX_ASSERT(HVXDispatchQueue::isMainThread());
    const std::shared_ptr<HVXDataSong> existing = row.existingSong();
    const std::shared_ptr<HVXDataSong> song = existing ? existing : database.newSong();
    if (!song) {
        HVXLog(QStringLiteral("analysis results not stored: the song store cannot be opened"));
        return;
    }
    song->setBookmarkData(row.bookmarkData());

    if (!row.playlistName().isEmpty()) {
        QList<std::shared_ptr<HVXDataCollection>> collections =
            database.collectionsWithName(row.playlistName());
        // A collection is created only when none has the name; if several share it, the song is
        // added to each of them.
        if (collections.isEmpty()) {
            if (std::shared_ptr<HVXDataCollection> collection = database.newCollection()) {
                collection->setName(row.playlistName());
                collections.append(collection);
            }
        }
        for (const std::shared_ptr<HVXDataCollection>& collection : collections) {
            database.addSongs({song}, collection);
        }
    }

    const QString path = song->path();
    // Names are display text: bytes of the file name that are not UTF-8 read as U+FFFD.
    const QString shownPath = HVXFilePath::displayText(path);
    // Name, artist and comment are reset before refreshTags; set after it, they would overwrite
    // what the refresh brought in.
    song->setName(HVXTagNameFromPath(shownPath));
    const QString artist = HVXTagArtistFromPath(shownPath);
    song->setArtist(artist.isEmpty() ? TagItem::unknownArtist() : artist);
    song->setComment(QStringLiteral(""));
    // The store no longer mirrors the file's tag, so the refresh below must read the file.
    song->setTagUpdateDate(QDateTime());

    song->setKey(results.keySummary.value(QStringLiteral("MainKey")).toString());
    // A missing or null SecondKey becomes an empty string, which clears the one left by an earlier
    // analysis.
    const QJsonValue secondKey = results.keySummary.value(QStringLiteral("SecondKey"));
    song->setSecondKey(secondKey.isString() ? secondKey.toString() : QString());
    if (local.file) {
        song->setPitch(local.file->pitch());
        song->setVolume(local.file->volume());
    }
    // Missing beats reset the tempo to 0, whereas a missing file segment above leaves the song's
    // earlier pitch and volume.
    song->setTempo(local.beats ? local.beats->tempo() : 0.0f);
    song->setEnergy(results.overallEnergy);
    // Capped at the largest qint32: 3000000000 peaks would otherwise be stored as a negative
    // count.
    song->setClippedPeakCount(
        qint32(std::min<uint64_t>(local.clippedPeakCount, std::numeric_limits<qint32>::max())));
    song->setBeats(local.beats);

    // Without a new waveform the song keeps its old one, while the cue points are replaced in any
    // case.
    if (local.waveform) replaceWaveform(database, song, local.waveform);
    replaceCuePoints(database, song, results.cuePoints);
    refreshTags(row, *song);
    // As far as the queue knows (YES until a look at the file finds none): the song list then
    // loads the strip of a visible song, and marks it NO when the file has no picture.
    song->setHasArtwork(row.hasArtwork());

    // Removed even if no new segments result, so none cut on an earlier grid stay behind.
    database.removeSegments(song->keySegments(), song);
    // Key segments carry a start and a length, energy segments an end time, so each call passes
    // its own way to find the end.
    const QList<std::shared_ptr<HVXDataSongKeySegment>> keySegments =
        snappedSegments<HVXAnalysisSegment, HVXDataSongKeySegment>(
            results.segments, local,
            [](const HVXAnalysisSegment& s) { return s.startTime() + s.length(); },
            [&database](const HVXAnalysisSegment& s) {
                return newSegmentWithAnalysisSegment(database, s);
            });
    for (const std::shared_ptr<HVXDataSongKeySegment>& segment : keySegments) {
        segment->setSong(song);
    }
    database.removeEnergySegments(song->energySegments(), song);
    const QList<std::shared_ptr<HVXDataSongEnergySegment>> energySegments =
        snappedSegments<HVXEnergySegment, HVXDataSongEnergySegment>(
            results.energyLevelSegments, local,
            [](const HVXEnergySegment& s) { return s.endTime(); },
            [&database](const HVXEnergySegment& s) {
                return newSegmentWithEnergySegment(database, s);
            });
    for (const std::shared_ptr<HVXDataSongEnergySegment>& segment : energySegments) {
        segment->setSong(song);
    }

    // Comes after the song is filled, because the row announces its song-derived properties and
    // listeners should read the final values.
    row.setSong(song);
    // A re-analysed song that already has a valid analysis date is not added to the library again.
    if (!existing || !existing->analysisDate().isValid()) database.addLibrarySong(song);
}
