/*
 * Locates the Rekordbox collection, reads its tracks and playlists out of the parsed document, and
 * brings that document up to date before a save. The static functions resolve the file through one
 * shared location object, and the constructors hand the resulting URL to the base class.
 * readCollection fills the tracks and the root folder; updateDocumentForSave writes changes back
 * in the other direction. The folder objects keep handles to nodes of the document, so folder and
 * document have to be replaced together.
 */
#include "HVXRekordboxDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "HVXDJCollectionLocation.h"
#include "HVXDJXml.h"

namespace HVXDJ {

const QString HVXRekordboxDatabaseFileUserSetLocationURL =
    QStringLiteral("RekordboxFileUserSetLocationURL");
const QString HVXRekordboxFileFolderSandboxedBookmarkDataKey =
    QStringLiteral("RekordboxFileFolderSandboxedBookmarkDataKey");
const QString HVXRekordboxCuepointsPlaylistName = QStringLiteral("HVX Cue Points");

namespace {
const QString kDefaultFileName = QStringLiteral("rekordbox.xml");

// The root name given here is spelled out again in readCollection and getRootPlaylistFolder, so a
// change has to reach all of them.
const HVXDJCollectionFile::Kind kKind{
    .className = "HVXDJ::HVXRekordboxDatabase",
    .programName = "Rekordbox",
    .openFailureFormat = "Unable to open Rekordbox database at %1: %2",
    .loadErrorCode = 1007,
    .saveErrorCode = 1005,
    .unknownOpenedDateNeedsReloading = false,
    .names = {.root = "DJ_PLAYLISTS", .collection = "COLLECTION", .entry = "TRACK"},
};

// Built on the first call and shared by the functions below. The language makes concurrent first
// calls wait for the one construction.
const HVXDJCollectionLocation& location() {
    static const HVXDJCollectionLocation location(HVXRekordboxDatabaseFileUserSetLocationURL,
                                                  HVXRekordboxFileFolderSandboxedBookmarkDataKey);
    return location;
}
}  // namespace

std::shared_ptr<HVXRekordboxDatabase> HVXRekordboxDatabase::sharedDatabase() {
    // Creating the instance runs the default constructor, so the first caller also triggers the
    // initial load. The static keeps its own reference, so the database outlives callers that drop
    // theirs.
    static const std::shared_ptr<HVXRekordboxDatabase> shared =
        std::make_shared<HVXRekordboxDatabase>();
    return shared;
}

bool HVXRekordboxDatabase::canExportToRekordbox(HVXError*) { return true; }

QString HVXRekordboxDatabase::pathToMostLikelyActiveRekordboxCollectionFile() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QDir(documents).filePath(kDefaultFileName);
    return QFileInfo::exists(path) ? path : QString();
}

QUrl HVXRekordboxDatabase::rekordboxDatabaseURL() {
    const QUrl stored = location().userURL();
    // A location chosen by the user wins over the default, and its existence is not checked here.
    if (!stored.isEmpty()) return stored;
    const QString path = pathToMostLikelyActiveRekordboxCollectionFile();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(const QUrl& url) {
    location().setUserURL(url);
}

QUrl HVXRekordboxDatabase::rekordboxDatabaseFileURL() {
    if (!HVXDJCollectionLocation::isSandboxed()) return rekordboxDatabaseURL();
    // In a sandbox the stored path is not used directly. The location object gets
    // rekordboxDBPathInPermittedFolder as a callback, which finds the file inside the permitted
    // folder.
    return location().fileURLInBookmarkedFolder(&rekordboxDBPathInPermittedFolder);
}

QUrl HVXRekordboxDatabase::rekordboxBookmarkURL() { return location().bookmarkURL(); }

QString HVXRekordboxDatabase::rekordboxDBPathInPermittedFolder(const QUrl& folder) {
    const QUrl stored = location().userURL();
    // Keeps just the file name of the stored location. With /music/my.xml stored and /docs as the
    // folder, the path tried is /docs/my.xml; an empty result says it is not there.
    const QString name = stored.isEmpty() ? kDefaultFileName : QFileInfo(stored.path()).fileName();
    const QString path = QDir(folder.toLocalFile()).filePath(name);
    return QFileInfo::exists(path) ? path : QString();
}

bool HVXRekordboxDatabase::rekordboxDatabaseFileExists() {
    return location().fileExistsInBookmarkedFolder(&rekordboxDBPathInPermittedFolder);
}

bool HVXRekordboxDatabase::hasPermissionForRekordboxFolder() { return location().hasBookmark(); }

void HVXRekordboxDatabase::setRekordboxDatabasePermissionsFolder(const QUrl& folder) {
    location().setPermissionsFolder(folder);
}

HVXRekordboxDatabase::HVXRekordboxDatabase() : HVXRekordboxDatabase(rekordboxDatabaseFileURL()) {}

HVXRekordboxDatabase::HVXRekordboxDatabase(const QUrl& url) : HVXDJTrackCollectionFile(kKind) {
    // Opening happens in this body because a virtual call made from the base constructor would not
    // reach the overrides of this class, such as readCollection.
    openAtStart(url);
}

HVXRekordboxDatabase::~HVXRekordboxDatabase() = default;

std::shared_ptr<HVXRekordboxPlaylistFolder> HVXRekordboxDatabase::playlist() const {
    // The lock covers copying the pointer; the caller then uses the folder without it.
    std::lock_guard lock(*m_lock);
    return m_playlist;
}

bool HVXRekordboxDatabase::readCollection(const std::shared_ptr<HVXDJCollectionSource>& source) {
    const pugi::xml_node root = source->document()->child("DJ_PLAYLISTS");
    const std::optional<QList<std::shared_ptr<HVXRekordboxTrack>>> tracks =
        readTracks(source, root);
    // Both parts are read into locals and the members are set only after this check, so unreadable
    // tracks leave the previous playlist and tracks in place.
    if (!tracks) return false;
    std::shared_ptr<HVXRekordboxPlaylistFolder> rootFolder;
    // pugixml answers child() on a null node with another null node, so a missing root or
    // PLAYLISTS needs no check of its own. A file without playlists still loads, with a null root
    // folder.
    const pugi::xml_node firstNode = root.child("PLAYLISTS").child("NODE");
    if (firstNode) rootFolder = HVXRekordboxPlaylistFolder::fromXMLElement(firstNode);

    m_playlist = rootFolder;
    setTracks(*tracks);
    return true;
}

void HVXRekordboxDatabase::updateDocumentForSave() {
    // Pending track and playlist changes go into the document before documentChanged() is asked,
    // so that its answer can take them in.
    updateTrackElements();
    if (m_playlist) m_playlist->updateXMLElement();
    // An unchanged collection is written as it was read, stamps included.
    if (documentChanged()) updateXMLDocument();
}

std::shared_ptr<HVXRekordboxPlaylistFolder> HVXRekordboxDatabase::getRootPlaylistFolder(
    bool create) {
    std::lock_guard lock(*m_lock);
    if (m_playlist) return m_playlist;
    if (!create || !m_document) return nullptr;
    pugi::xml_node root = m_document->child("DJ_PLAYLISTS");
    if (!root) return nullptr;
    pugi::xml_node playlists = root.child("PLAYLISTS");
    // A root node already in the document is adopted instead of adding a second one beside it. The
    // result is null when that node is not a folder.
    if (const pugi::xml_node first = playlists.child("NODE")) {
        m_playlist = HVXRekordboxPlaylistFolder::fromXMLElement(first);
        return m_playlist;
    }
    // An existing PLAYLISTS element without nodes is reused.
    if (!playlists) playlists = root.append_child("PLAYLISTS");
    auto folder =
        HVXRekordboxPlaylistFolder::rekordboxPlaylistFolderWithName(QStringLiteral("ROOT"));
    // The folder needs an element in the document before getPlaylist can create playlists in it.
    // This writes a NODE of Type 0 named ROOT with a Count of 0.
    folder->appendNewXMLElement(playlists);
    m_playlist = folder;
    return m_playlist;
}

void HVXRekordboxDatabase::updateXMLDocument() {
    std::lock_guard lock(*m_lock);
    if (!m_document) return;
    hvxSetDeclaration(*m_document);
    pugi::xml_node root = m_document->document_element();
    // The stamps go on the first element of the document, whatever its name. A document without
    // one gets the declaration but no stamps.
    if (!root) return;
    hvxSetAttribute(root, "CreatedByApp", QString::fromUtf8(kHVXDJCreatedByApp));
    hvxSetAttribute(root, "CreatedByVersion", QString::fromUtf8(kHVXDJCreatedByVersion));
    hvxSetAttribute(root, "CreationPlatform", QStringLiteral("Mac"));
    hvxSetAttribute(root, "ModificationDate", hvxLocalTimestamp(QDateTime::currentDateTime()));
}

}  // namespace HVXDJ
