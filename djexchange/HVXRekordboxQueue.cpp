/*
 * Hands cue point requests to the base queue, which reaches the collection through the adapter
 * class below. beginUpdate has to run before apply, because it finds the playlist that apply adds
 * tracks to. apply merges the requested cues into the matching track and returns whether its cues
 * or the playlist changed, and save stores the database. didExport then rebuilds the split files
 * from that playlist, so tracks added in earlier runs are in them too. The split file functions
 * are static and work from the database or track list they are given.
 */
#include "HVXRekordboxQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "HVXDJCuePointArray.h"
#include "HVXDJXml.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace HVXDJ {

const QString HVXRekordboxQueueProgressChangedNotification =
    QStringLiteral("HVXRekordboxQueueProgressChangedNotification");

namespace {

class RekordboxCollection : public HVXDJExportCollection {
public:
    explicit RekordboxCollection(std::shared_ptr<HVXRekordboxDatabase> database)
        : m_database(std::move(database)) {}

    bool canExport(HVXError* error) override {
        return HVXRekordboxDatabase::canExportToRekordbox(error);
    }
    bool isLoaded() override { return database().isRekordboxDBLoaded(); }
    bool needsReloading() override { return database().needsReloading(); }
    QString filePath() override {
        return HVXRekordboxDatabase::rekordboxDatabaseFileURL().toLocalFile();
    }
    bool reload(HVXError* error) override { return database().reload(error); }
    QString programName() const override { return QStringLiteral("rekordbox"); }

    // Looks the playlist up anew for each update and makes it when it is missing. Without a root
    // folder m_playlist is null, and apply still changes cues but adds no track to a playlist.
    void beginUpdate() override {
        const auto root = database().getRootPlaylistFolder(true);
        m_playlist = root ? root->getPlaylist(HVXRekordboxCuepointsPlaylistName, true) : nullptr;
    }

    bool apply(const QString& path, const HVXDJExportQueueItem& item) override {
        const std::shared_ptr<HVXRekordboxTrack> track =
            database().trackForSongFileAtURL(QUrl::fromLocalFile(path));
        // A file without a track in the collection counts as unchanged; no track is made for it.
        if (!track) return false;
        const QList<HVXRekordboxCuePoint> oldCues = track->cues();
        // Keep protects only tracks that have cues: one without any goes on and is filled as with
        // Replace.
        if (item.existingCues == HVXDJExistingCues::Keep && !oldCues.isEmpty()) {
            HVXLog(QStringLiteral("Keeping the cue points of track '%1'")
                       .arg(QFileInfo(path).fileName()));
            return false;
        }
        // Sorting and beat adjustment come before the cues are made, because a hot cue's number is
        // its position in this list and its start is the adjusted time.
        QList<HVXTagCuePoint> cuePoints = sortedCuePoints(item.cuePoints);
        if (const auto beats = track->beatTimes()) {
            cuePoints = cuePointsAdjustedToBeatTimes(cuePoints, *beats);
        }
        // With both kinds asked for, two cue points give four cues numbered -1, -1, 0, 1.
        QList<HVXRekordboxCuePoint> newCues;
        if (item.writeMemoryCues) {
            for (const HVXTagCuePoint& cuePoint : cuePoints) {
                newCues.append(HVXRekordboxCuePoint::rekordboxCueWithCuePoint(cuePoint, -1));
            }
        }
        if (item.writeHotCues) {
            for (qsizetype i = 0; i < cuePoints.size(); ++i) {
                newCues.append(HVXRekordboxCuePoint::rekordboxCueWithCuePoint(cuePoints[i], i));
            }
        }

        // Any number other than -1 counts as a hot cue, so a request for hot cues also replaces
        // slots beyond the ones it fills: two new cues still clear an old slot 5.
        const auto replaced = [&item](const HVXRekordboxCuePoint& cue) {
            return cue.num() == -1 ? item.writeMemoryCues : item.writeHotCues;
        };
        // The wanted list is built first and compared with the old one by value and position.
        // Exporting both kinds again with the same cues gives an equal list, and the track's cues
        // are then not touched.
        QList<HVXRekordboxCuePoint> result;
        for (const HVXRekordboxCuePoint& cue : oldCues) {
            if (!replaced(cue)) result.append(cue);
        }
        result.append(newCues);
        bool changed = !(result == oldCues);
        if (changed) {
            // Runs from the back because the indexes come from the copy in oldCues: removing index
            // 2 before index 0 leaves the lower index valid, while the other way round would shift
            // it.
            for (qsizetype i = oldCues.size() - 1; i >= 0; --i) {
                if (replaced(oldCues[i])) track->removeCueAtIndex(i);
            }
            for (const HVXRekordboxCuePoint& cue : newCues) track->addCue(cue);
        }
        track->setForceDummyCuePoint(true);
        // addTrackAsId returns true only for an id the playlist did not hold, so a track whose
        // cues stay the same still counts as changed when it first joins.
        if (m_playlist && track->trackId() && m_playlist->addTrackAsId(*track->trackId())) {
            changed = true;
        }
        return changed;
    }

    bool save(HVXError* error) override { return database().save(error); }
    void didExport() override { HVXRekordboxQueue::saveSplitXmlFiles(database()); }

private:
    HVXRekordboxDatabase& database() {
        if (!m_database) m_database = HVXRekordboxDatabase::sharedDatabase();
        return *m_database;
    }

    std::shared_ptr<HVXRekordboxDatabase> m_database;
    std::shared_ptr<HVXRekordboxPlaylist> m_playlist;
};

// Copies the values as text, so numbers keep the digits they had. Attributes are appended without
// a check for the name, so the target must not already hold them.
void copyAttributes(const pugi::xml_node& from, pugi::xml_node to) {
    for (const pugi::xml_attribute attribute : from.attributes()) {
        to.append_attribute(attribute.name()) = attribute.value();
    }
}

// Adds an attribute rather than element text. The UTF-8 buffer is a temporary that lives until the
// end of the statement, which is enough because pugixml copies the value.
void setText(pugi::xml_node node, const char* name, const QString& value) {
    node.append_attribute(name) = value.toUtf8().constData();
}

}  // namespace

// The static local is built on the first call, and C++ makes that safe when several threads call
// at once.
std::shared_ptr<HVXRekordboxQueue> HVXRekordboxQueue::sharedQueue() {
    static const std::shared_ptr<HVXRekordboxQueue> shared = std::make_shared<HVXRekordboxQueue>();
    return shared;
}

HVXRekordboxQueue::HVXRekordboxQueue(std::shared_ptr<HVXRekordboxDatabase> database,
                                     std::shared_ptr<HVXDJExportClock> clock)
    : HVXDJExportQueue(
          "com.harmovexia.RekordboxQueue", HVXRekordboxQueueProgressChangedNotification,
          std::make_unique<RekordboxCollection>(std::move(database)), std::move(clock)) {}

HVXRekordboxQueue::~HVXRekordboxQueue() = default;

void HVXRekordboxQueue::setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path,
                                     bool hotCues, bool memoryCues,
                                     HVXDJExistingCues existingCues) {
    if (path.isEmpty()) {
        HVXLog(
            QStringLiteral("%1: discarded request for nil path").arg(QLatin1String(Q_FUNC_INFO)));
        return;
    }
    fileRequest(path, cuePoints, hotCues, memoryCues, existingCues);
}

void HVXRekordboxQueue::saveSplitXmlFiles(HVXRekordboxDatabase& database) {
    const QUrl collectionFile = HVXRekordboxDatabase::rekordboxDatabaseFileURL();
    if (collectionFile.isEmpty()) return;
    // Clears each name a split file can have before any of the later returns. A run that needs
    // fewer files than the last one, or finds no playlist, thus leaves no outdated files behind.
    for (int i = 0; i < kMaximumSplitXmlFiles; ++i) {
        QFile::remove(getPathForSplitXml(i, collectionFile));
    }
    // Both lookups pass false, so writing the split files never adds a folder or playlist to the
    // tree.
    const auto root = database.getRootPlaylistFolder(false);
    const auto playlist =
        root ? root->getPlaylist(HVXRekordboxCuepointsPlaylistName, false) : nullptr;
    if (!playlist || !playlist->tracksAsId()) return;
    const std::set<quint64>& ids = *playlist->tracksAsId();

    QList<std::shared_ptr<HVXRekordboxTrack>> exported;
    for (const std::shared_ptr<HVXRekordboxTrack>& track : database.tracks()) {
        if (!track->trackId() || !ids.count(*track->trackId())) continue;
        // The test looks for a mark element, not a readable cue, so a track with just the
        // placeholder mark is exported too. Tracks keep the order of database.tracks(), not that
        // of their ids.
        const bool complete = track->readXMLElement([](pugi::xml_node element) {
            return element.child("POSITION_MARK") && element.attribute("TotalTime") &&
                   element.attribute("Location");
        });
        if (complete) exported.append(track);
    }
    const auto slices = splitXmlSlices(exported.size());
    for (size_t i = 0; i < slices.size(); ++i) {
        const auto [begin, end] = slices[i];
        saveSingleSplitXmlFile(exported.mid(begin, end - begin),
                               getPathForSplitXml(int(i), collectionFile),
                               getPlaylistNameForSplitXml(int(i)));
    }
}

std::vector<std::pair<qsizetype, qsizetype>> HVXRekordboxQueue::splitXmlSlices(
    qsizetype trackCount) {
    std::vector<std::pair<qsizetype, qsizetype>> slices;
    if (trackCount <= 0) return slices;
    // Rounds up, then caps the number of files: 12001 tracks need 3 files, while 600000 would need
    // 120 and get 100 files of 6000 tracks each.
    const qsizetype files = std::min<qsizetype>(
        (trackCount + kTracksPerSplitXmlFile - 1) / kTracksPerSplitXmlFile, kMaximumSplitXmlFiles);
    for (qsizetype i = 0; i < files; ++i) {
        // One slice's end and the next one's begin come from the same formula, so no track is lost
        // or doubled. For 12001 tracks in 3 files the ranges are 0-4000, 4000-8000 and 8000-12001.
        slices.emplace_back(i * trackCount / files, (i + 1) * trackCount / files);
    }
    return slices;
}

// Each track must have an id, since it is dereferenced unchecked; saveSplitXmlFiles filters out
// those without one. The document is built fresh and holds a reduced entry per track: id,
// location, total time and marks.
bool HVXRekordboxQueue::saveSingleSplitXmlFile(
    const QList<std::shared_ptr<HVXRekordboxTrack>>& tracks, const QString& filename,
    const QString& playlistName) {
    pugi::xml_document document;
    hvxSetDeclaration(document);
    pugi::xml_node root = document.append_child("DJ_PLAYLISTS");
    root.append_attribute("Version") = "1.0.0";
    root.append_attribute("CreatedByApp") = kHVXDJCreatedByApp;
    root.append_attribute("CreatedByVersion") = kHVXDJCreatedByVersion;
    root.append_attribute("CreationPlatform") = "Mac";
    setText(root, "ModificationDate", hvxLocalTimestamp(QDateTime::currentDateTime()));

    const QString count = QString::number(tracks.size());
    pugi::xml_node collection = root.append_child("COLLECTION");
    setText(collection, "Entries", count);
    for (const std::shared_ptr<HVXRekordboxTrack>& track : tracks) {
        pugi::xml_node entry = collection.append_child("TRACK");
        setText(entry, "TrackID", QString::number(*track->trackId()));
        // The source element may exist only during the callback, so the values are copied into the
        // new document here and no node is kept.
        track->readXMLElement([&entry](pugi::xml_node source) {
            entry.append_attribute("Location") = source.attribute("Location").value();
            entry.append_attribute("TotalTime") = source.attribute("TotalTime").value();
            for (const pugi::xml_node mark : source.children("POSITION_MARK")) {
                copyAttributes(mark, entry.append_child("POSITION_MARK"));
            }
        });
    }

    pugi::xml_node rootNode = root.append_child("PLAYLISTS").append_child("NODE");
    rootNode.append_attribute("Type") = "0";
    rootNode.append_attribute("Name") = "ROOT";
    rootNode.append_attribute("Count") = "1";
    pugi::xml_node playlist = rootNode.append_child("NODE");
    playlist.append_attribute("Type") = "1";
    setText(playlist, "Name", playlistName);
    // Key type 0 means the entries below refer to tracks by id, so each "Key" must match a
    // "TrackID" written in the collection above.
    playlist.append_attribute("KeyType") = "0";
    setText(playlist, "Entries", count);
    for (const std::shared_ptr<HVXRekordboxTrack>& track : tracks) {
        setText(playlist.append_child("TRACK"), "Key", QString::number(*track->trackId()));
    }

    HVXError error;
    // A failure ends this file only: saveSplitXmlFiles ignores the result and goes on with the
    // next slice.
    if (!hvxWriteAtomically(filename, document, &error)) {
        HVXLog(QStringLiteral("Failed to write split file %1: %2")
                   .arg(filename, error.localizedDescription()));
        return false;
    }
    return true;
}

// Index 0 gives "rekordbox_hvxcues_001.xml". Deleting and writing both take their names from here,
// so a changed pattern would leave files of the old pattern in place.
QString HVXRekordboxQueue::getPathForSplitXml(int index, const QUrl& rekordboxDatabaseFile) {
    return QFileInfo(rekordboxDatabaseFile.toLocalFile())
        .dir()
        .filePath(QString::asprintf("rekordbox_hvxcues_%03d.xml", index + 1));
}

QString HVXRekordboxQueue::getPlaylistNameForSplitXml(int) {
    return HVXRekordboxCuepointsPlaylistName;
}

}  // namespace HVXDJ
