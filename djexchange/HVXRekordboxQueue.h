#pragma once
/*
 * HVXRekordboxQueue: the export queue of the Rekordbox XML collection (see HVXDJExportQueue).
 *
 * Each request says whether its cue points become memory cues (Num -1), hot cues (0, 1, 2, ...)
 * or both, memory cues first; the cues of those kinds are replaced, the others stay. Every
 * processed track joins the playlist "HVX Cue Points" and is marked to get a placeholder mark
 * when left without cues. A request that keeps existing cues leaves a track that holds any hot or
 * memory cue as it is, out of the playlist.
 *
 * After every run that consumed its requests, the split files are rewritten next to the
 * collection file: "rekordbox_hvxcues_001.xml" to "..._100.xml", the playlist's tracks that have
 * marks, a location and a total time, at most 5000 per file while 100 files suffice, in slices
 * that differ by at most one track. Failures to delete or write them are logged and otherwise
 * ignored.
 */
#include <QUrl>
#include <memory>
#include <utility>
#include <vector>

#include "HVXDJExportQueue.h"
#include "HVXRekordboxDatabase.h"

namespace HVXDJ {

extern const QString HVXRekordboxQueueProgressChangedNotification;

class HVXRekordboxQueue : public HVXDJExportQueue {
    Q_OBJECT

public:
    static constexpr int kMaximumSplitXmlFiles = 100;
    static constexpr qsizetype kTracksPerSplitXmlFile = 5000;

    static std::shared_ptr<HVXRekordboxQueue> sharedQueue();

    // A null database is the shared one, taken on first use; a null clock the system's.
    explicit HVXRekordboxQueue(std::shared_ptr<HVXRekordboxDatabase> database = nullptr,
                               std::shared_ptr<HVXDJExportClock> clock = nullptr);
    ~HVXRekordboxQueue() override;

    // Queues the cue points for the file; a null or empty path is logged and dropped.
    void setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path, bool hotCues,
                      bool memoryCues, HVXDJExistingCues existingCues = HVXDJExistingCues::Replace);

    // Rewrites the split files of the database's exported tracks.
    static void saveSplitXmlFiles(HVXRekordboxDatabase& database);
    // The [begin, end) ranges of the split files for n exported tracks.
    static std::vector<std::pair<qsizetype, qsizetype>> splitXmlSlices(qsizetype trackCount);
    static bool saveSingleSplitXmlFile(const QList<std::shared_ptr<HVXRekordboxTrack>>& tracks,
                                       const QString& filename, const QString& playlistName);
    static QString getPathForSplitXml(int index, const QUrl& rekordboxDatabaseFile);
    static QString getPlaylistNameForSplitXml(int index);
};

}  // namespace HVXDJ
