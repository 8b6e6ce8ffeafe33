#pragma once
/*
 * The Rekordbox collection file ("rekordbox.xml"): one shared instance holding the whole file
 * as a document, its tracks with an index by NFD path, and its root playlist folder.
 *
 * - The file is the one chosen by the user (setting "RekordboxFileUserSetLocationURL"), else
 *   "rekordbox.xml" in the Documents folder. With APP_SANDBOX_CONTAINER_ID set it is only
 *   reached through the folder recorded under "RekordboxFileFolderSandboxedBookmarkDataKey".
 * - A failed load (HVXTagErrorDomain 1007) keeps the previous tracks and document. A save
 *   writes the file atomically (1005 on failure); only changed tracks and playlists are
 *   rebuilt, everything else keeps its bytes. A save that changes something also sets the
 *   declaration and the root's stamps (updateXMLDocument); an unchanged collection saves byte
 *   for byte as read.
 * - One lock guards document, tracks and index: the export queue changes the collection on its
 *   own thread while the tag layer reads cue snapshots (cuesForSongFileAtURL) on others.
 */
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <pugixml.hpp>

#include "HVXDJCollectionFile.h"
#include "HVXRekordboxPlaylist.h"
#include "HVXRekordboxTrack.h"
#include "platform/foundation/HVXError.h"

namespace HVXDJ {

extern const QString HVXRekordboxDatabaseFileUserSetLocationURL;
extern const QString HVXRekordboxFileFolderSandboxedBookmarkDataKey;
extern const QString HVXRekordboxCuepointsPlaylistName;

class HVXRekordboxDatabase : public HVXDJTrackCollectionFile<HVXRekordboxTrack> {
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
    ~HVXRekordboxDatabase() override;

    bool isRekordboxDBLoaded() const { return isLoaded(); }
    std::shared_ptr<HVXRekordboxPlaylistFolder> playlist() const;
    using HVXDJCollectionFile::openedModificationDate;

    bool loadRekordboxDatabaseFromFileAtURL(const QUrl& url, HVXError* error) {
        return loadFromFileAtURL(url, error);
    }

    std::shared_ptr<HVXRekordboxPlaylistFolder> getRootPlaylistFolder(bool create);
    void updateXMLDocument();

protected:
    QUrl collectionFileURL() const override { return rekordboxDatabaseFileURL(); }
    bool canExport(HVXError* error) const override { return canExportToRekordbox(error); }
    bool readCollection(const std::shared_ptr<HVXDJCollectionSource>& source) override;
    void updateDocumentForSave() override;

private:
    std::shared_ptr<HVXRekordboxPlaylistFolder> m_playlist;
};

}  // namespace HVXDJ
