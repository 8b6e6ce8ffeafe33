#pragma once
/*
 * The Traktor collection file ("collection.nml"): one shared instance holding the document, its
 * entries with an index by NFD path, and its playlists.
 *
 * - The file is the one chosen by the user ("TraktorFileUserSetLocationURL"), else
 *   "collection.nml" in the newest "Traktor x.y.z" folder under the Documents folder's
 *   "Native Instruments". With APP_SANDBOX_CONTAINER_ID set it is only reached through the
 *   folder recorded under "TraktorFileFolderSandboxedBookmarkDataKey".
 * - A file that cannot be read or is not well-formed gives HVXTagErrorDomain 1003 and keeps the
 *   previous load; a failed write gives 1004; a save while Traktor runs gives 1000.
 * - "Traktor runs" is a replaceable predicate; by default a look through /proc for a process
 *   named like the Traktor program.
 * - One lock guards document, tracks and index; the tag layer reads cue snapshots.
 */
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <pugixml.hpp>

#include "HVXDJCollectionFile.h"
#include "HVXTraktorTrack.h"
#include "platform/foundation/HVXError.h"

namespace HVXDJ {

extern const QString HVXTraktorDatabaseFileUserSetLocationURL;
extern const QString HVXTraktorFileFolderSandboxedBookmarkDataKey;

class HVXTraktorDatabase : public HVXDJTrackCollectionFile<HVXTraktorTrack> {
public:
    static std::shared_ptr<HVXTraktorDatabase> sharedDatabase();
    static bool canExportToTraktor(HVXError* error);
    // Replaces the running-program check; null restores the default.
    static void setTraktorRunningPredicate(std::function<bool()> predicate);

    static QString pathToMostLikelyActiveTraktorCollectionFile();
    static QUrl traktorDatabaseURL();
    static QUrl traktorDatabaseFileURL();
    static void setUserTraktorDatabaseFileURL(const QUrl& url);
    static QUrl traktorBookmarkURL();
    static bool hasPermissionForTraktorFolder();
    static bool traktorDatabaseFileExists();
    static void setTraktorDatabasePermissionsFolder(const QUrl& folder);
    static QString traktorDBPathInPermittedFolder(const QUrl& folder);

    HVXTraktorDatabase();
    explicit HVXTraktorDatabase(const QUrl& url);

    bool isTraktorDBLoaded() const { return isLoaded(); }
    QList<std::shared_ptr<HVXTraktorPlaylist>> playlists() const;

    bool loadTraktorDatabaseFromFileAtURL(const QUrl& url, HVXError* error) {
        return loadFromFileAtURL(url, error);
    }

protected:
    QUrl collectionFileURL() const override { return traktorDatabaseFileURL(); }
    bool canExport(HVXError* error) const override { return canExportToTraktor(error); }
    bool readCollection(const std::shared_ptr<HVXDJCollectionSource>& source) override;
    void updateDocumentForSave() override { updateTrackElements(); }

private:
    QList<std::shared_ptr<HVXTraktorPlaylist>> m_playlists;
};

}  // namespace HVXDJ
