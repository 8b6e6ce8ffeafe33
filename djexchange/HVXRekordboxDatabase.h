#pragma once
/*
 * The Rekordbox collection file ("rekordbox.xml"): one shared instance holding the whole file
 * as a document, its tracks with an index by NFD path, and its root playlist folder.
 *
 * - The file is the one chosen by the user (setting "RekordboxFileUserSetLocationURL"), else
 *   "rekordbox.xml" in the Documents folder. With APP_SANDBOX_CONTAINER_ID set it is only
 *   reached through the folder recorded under "RekordboxFileFolderSandboxedBookmarkDataKey".
 * - A failed load (HVXTagErrorDomain 1007) keeps the previous tracks and document. A save
 *   writes the whole document atomically (1005 on failure); only changed tracks and playlists
 *   are rebuilt, everything else is written as read.
 * - One lock guards document, tracks and index: the export queue changes the collection on its
 *   own thread while the tag layer reads cue snapshots (cuesForSongFileAtURL) on others.
 */
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>
#include <optional>
#include <pugixml.hpp>

#include "HVXRekordboxPlaylist.h"
#include "HVXRekordboxTrack.h"
#include "platform/foundation/HVXError.h"

namespace HVXDJ {

extern const QString HVXRekordboxDatabaseFileUserSetLocationURL;
extern const QString HVXRekordboxFileFolderSandboxedBookmarkDataKey;
extern const QString HVXRekordboxCuepointsPlaylistName;

class HVXRekordboxDatabase {
public:
    static std::shared_ptr<HVXRekordboxDatabase> sharedDatabase();
    // Nothing stops an export to Rekordbox; always true.
    static bool canExportToRekordbox(HVXError* error);

    static QString pathToMostLikelyActiveRekordboxCollectionFile();
    static QUrl rekordboxDatabaseURL();
    static void setUserRekordboxDatabaseFileURL(const QUrl& url);
    // The location every load, save and date query uses; empty when there is none.
    static QUrl rekordboxDatabaseFileURL();
    static QUrl rekordboxBookmarkURL();
    static QString rekordboxDBPathInPermittedFolder(const QUrl& folder);
    static bool rekordboxDatabaseFileExists();
    static bool hasPermissionForRekordboxFolder();
    static void setRekordboxDatabasePermissionsFolder(const QUrl& folder);

    // Loads the configured location.
    HVXRekordboxDatabase();
    // Loads the file at url, when given.
    explicit HVXRekordboxDatabase(const QUrl& url);
    ~HVXRekordboxDatabase();
    HVXRekordboxDatabase(const HVXRekordboxDatabase&) = delete;
    HVXRekordboxDatabase& operator=(const HVXRekordboxDatabase&) = delete;

    bool isRekordboxDBLoaded() const;
    QList<std::shared_ptr<HVXRekordboxTrack>> tracks() const;
    void setTracks(const QList<std::shared_ptr<HVXRekordboxTrack>>& tracks);
    std::shared_ptr<HVXRekordboxPlaylistFolder> playlist() const;
    QUrl openedURL() const;
    QDateTime openedModificationDate() const;

    bool loadRekordboxDatabaseFromFileAtURL(const QUrl& url, HVXError* error);
    bool reload(HVXError* error);
    bool save(HVXError* error);
    bool needsReloading() const;
    QDateTime fileModificationDate() const;

    std::shared_ptr<HVXRekordboxTrack> trackForSongFileAtURL(const QUrl& url) const;
    // A copy of the track's cues, or nothing when the file is not in the collection.
    std::optional<QList<HVXRekordboxCuePoint>> cuesForSongFileAtURL(const QUrl& url) const;
    std::shared_ptr<HVXRekordboxPlaylistFolder> getRootPlaylistFolder(bool create);
    void updateXMLDocument();

private:
    mutable std::shared_ptr<std::recursive_mutex> m_lock;
    bool m_loaded = false;
    std::shared_ptr<pugi::xml_document> m_document;
    QList<std::shared_ptr<HVXRekordboxTrack>> m_tracks;
    QHash<QString, std::shared_ptr<HVXRekordboxTrack>> m_tracksByPathCache;
    std::shared_ptr<HVXRekordboxPlaylistFolder> m_playlist;
    QUrl m_openedURL;
    QDateTime m_openedModificationDate;
};

}  // namespace HVXDJ
