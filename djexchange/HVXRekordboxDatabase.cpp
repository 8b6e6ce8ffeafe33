#include "HVXRekordboxDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "HVXDJXml.h"
#include "HVXTagCloudFileResolver.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace HVXDJ {

const QString HVXRekordboxDatabaseFileUserSetLocationURL =
    QStringLiteral("RekordboxFileUserSetLocationURL");
const QString HVXRekordboxFileFolderSandboxedBookmarkDataKey =
    QStringLiteral("RekordboxFileFolderSandboxedBookmarkDataKey");
const QString HVXRekordboxCuepointsPlaylistName = QStringLiteral("HVX Cue Points");

namespace {
const QString kDefaultFileName = QStringLiteral("rekordbox.xml");

bool isSandboxed() { return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID"); }

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

QUrl storedUserURL() {
    const QString text = defaults().stringForKey(HVXRekordboxDatabaseFileUserSetLocationURL);
    return text.isEmpty() ? QUrl() : QUrl(text);
}

// The document and the bytes it was parsed from in place, which it points into.
struct ParsedDocument {
    QByteArray buffer;
    pugi::xml_document document;
};

HVXError parseError(const pugi::xml_parse_result& result) {
    return HVXError(HVXCocoaErrorDomain, HVXFileReadCorruptFileError,
                    {{HVXLocalizedDescriptionKey, QStringLiteral("%1 at offset %2")
                                                      .arg(QString::fromUtf8(result.description()))
                                                      .arg(result.offset)}});
}
}  // namespace

std::shared_ptr<HVXRekordboxDatabase> HVXRekordboxDatabase::sharedDatabase() {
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
    const QUrl stored = storedUserURL();
    if (!stored.isEmpty()) return stored;
    const QString path = pathToMostLikelyActiveRekordboxCollectionFile();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(const QUrl& url) {
    if (url.isEmpty()) {
        defaults().removeObjectForKey(HVXRekordboxDatabaseFileUserSetLocationURL);
    } else {
        defaults().setObject(HVXRekordboxDatabaseFileUserSetLocationURL, url.toString());
    }
}

QUrl HVXRekordboxDatabase::rekordboxDatabaseFileURL() {
    if (!isSandboxed()) return rekordboxDatabaseURL();
    const QUrl folder = rekordboxBookmarkURL();
    if (folder.isEmpty()) return QUrl();
    // Folder access needs no scope on this platform.
    const QString path = rekordboxDBPathInPermittedFolder(folder);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl HVXRekordboxDatabase::rekordboxBookmarkURL() {
    const QByteArray data = defaults().dataForKey(HVXRekordboxFileFolderSandboxedBookmarkDataKey);
    if (data.isEmpty()) return QUrl();
    const HVXFileBookmark::Resolution resolution = HVXFileBookmark::resolve(data);
    if (!resolution.path.isEmpty()) return QUrl::fromLocalFile(resolution.path);
    // Bookmarks follow files only; a folder is found at its recorded path.
    const QString recorded = HVXFileBookmark::recordedPath(data);
    return !recorded.isEmpty() && QFileInfo(recorded).isDir() ? QUrl::fromLocalFile(recorded)
                                                              : QUrl();
}

QString HVXRekordboxDatabase::rekordboxDBPathInPermittedFolder(const QUrl& folder) {
    const QUrl stored = storedUserURL();
    const QString name = stored.isEmpty() ? kDefaultFileName : QFileInfo(stored.path()).fileName();
    const QString path = QDir(folder.toLocalFile()).filePath(name);
    return QFileInfo::exists(path) ? path : QString();
}

bool HVXRekordboxDatabase::rekordboxDatabaseFileExists() {
    const QUrl folder = rekordboxBookmarkURL();
    return !folder.isEmpty() && !rekordboxDBPathInPermittedFolder(folder).isEmpty();
}

bool HVXRekordboxDatabase::hasPermissionForRekordboxFolder() {
    return defaults().hasStoredValue(HVXRekordboxFileFolderSandboxedBookmarkDataKey);
}

void HVXRekordboxDatabase::setRekordboxDatabasePermissionsFolder(const QUrl& folder) {
    const QByteArray data =
        folder.isEmpty() ? QByteArray() : HVXFileBookmark::bookmarkData(folder.toLocalFile());
    if (data.isEmpty()) {
        defaults().removeObjectForKey(HVXRekordboxFileFolderSandboxedBookmarkDataKey);
    } else {
        defaults().setObject(HVXRekordboxFileFolderSandboxedBookmarkDataKey, data);
    }
    defaults().synchronize();
}

HVXRekordboxDatabase::HVXRekordboxDatabase() : HVXRekordboxDatabase(rekordboxDatabaseFileURL()) {}

HVXRekordboxDatabase::HVXRekordboxDatabase(const QUrl& url)
    : m_lock(std::make_shared<std::recursive_mutex>()) {
    HVXTagCloudFileResolver::resolveCloudBeforeUsingFileAtUrl(url, [this](const QUrl& local) {
        if (local.isEmpty()) return;
        HVXError error;
        m_loaded = loadRekordboxDatabaseFromFileAtURL(local, &error);
        if (!error.isNull()) {
            HVXLog(QStringLiteral("Unable to open Rekordbox database at %1: %2")
                       .arg(local.toLocalFile(), error.localizedDescription()));
        }
    });
}

HVXRekordboxDatabase::~HVXRekordboxDatabase() = default;

bool HVXRekordboxDatabase::isRekordboxDBLoaded() const {
    std::lock_guard lock(*m_lock);
    return m_loaded;
}

QList<std::shared_ptr<HVXRekordboxTrack>> HVXRekordboxDatabase::tracks() const {
    std::lock_guard lock(*m_lock);
    return m_tracks;
}

void HVXRekordboxDatabase::setTracks(const QList<std::shared_ptr<HVXRekordboxTrack>>& tracks) {
    std::lock_guard lock(*m_lock);
    m_tracks = tracks;
    m_tracksByPathCache.clear();
    m_tracksByPathCache.reserve(tracks.size());
    for (const auto& track : tracks) {
        const QString key = track->decomposedStringWithCanonicalMapping();
        if (!key.isEmpty()) m_tracksByPathCache.insert(key, track);
    }
}

std::shared_ptr<HVXRekordboxPlaylistFolder> HVXRekordboxDatabase::playlist() const {
    std::lock_guard lock(*m_lock);
    return m_playlist;
}

QUrl HVXRekordboxDatabase::openedURL() const {
    std::lock_guard lock(*m_lock);
    return m_openedURL;
}

QDateTime HVXRekordboxDatabase::openedModificationDate() const {
    std::lock_guard lock(*m_lock);
    return m_openedModificationDate;
}

bool HVXRekordboxDatabase::loadRekordboxDatabaseFromFileAtURL(const QUrl& url, HVXError* error) {
    if (url.isEmpty()) return false;
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        HVXError::set(error, HVXTagErrorDomain, 1007);
        return false;
    }
    auto parsed = std::make_shared<ParsedDocument>();
    parsed->buffer = file.readAll();
    file.close();
    const pugi::xml_parse_result result =
        parsed->document.load_buffer_inplace(parsed->buffer.data(), size_t(parsed->buffer.size()),
                                             kHVXDJParseOptions, pugi::encoding_auto);
    if (!result) {
        HVXError::set(error, HVXTagErrorDomain, 1007,
                      {{HVXUnderlyingErrorKey, QVariant::fromValue(parseError(result))}});
        return false;
    }
    const std::shared_ptr<pugi::xml_document> document(parsed, &parsed->document);
    const pugi::xml_node root = document->child("DJ_PLAYLISTS");

    std::lock_guard lock(*m_lock);
    QList<std::shared_ptr<HVXRekordboxTrack>> tracks;
    for (const pugi::xml_node collection : root.children("COLLECTION")) {
        for (const pugi::xml_node element : collection.children("TRACK")) {
            tracks.append(std::make_shared<HVXRekordboxTrack>(element, document, m_lock));
        }
    }
    std::shared_ptr<HVXRekordboxPlaylistFolder> rootFolder;
    const pugi::xml_node firstNode = root.child("PLAYLISTS").child("NODE");
    if (firstNode) rootFolder = HVXRekordboxPlaylistFolder::fromXMLElement(firstNode);

    m_playlist = rootFolder;
    setTracks(tracks);
    m_document = document;
    m_openedURL = url;
    m_openedModificationDate = fileModificationDate();
    return true;
}

bool HVXRekordboxDatabase::reload(HVXError* error) {
    const QUrl url = rekordboxDatabaseFileURL();
    if (url.isEmpty()) return false;
    std::lock_guard lock(*m_lock);
    m_loaded = loadRekordboxDatabaseFromFileAtURL(url, error);
    return m_loaded;
}

bool HVXRekordboxDatabase::save(HVXError* error) {
    std::lock_guard lock(*m_lock);
    if (!m_loaded || !canExportToRekordbox(error)) return false;
    for (const auto& track : m_tracks) track->updateXMLElement();
    if (m_playlist) m_playlist->updateXMLElement();
    updateXMLDocument();
    const QByteArray data = hvxSerialize(*m_document);
    const QUrl url = rekordboxDatabaseFileURL();
    HVXError writeError;
    if (!hvxWriteAtomically(url.toLocalFile(), data, &writeError)) {
        // The path, not the whole document: collections run to many megabytes.
        HVXLog(QStringLiteral("Failed to write to Rekordbox DB (%1): %2")
                   .arg(url.toLocalFile(), writeError.localizedDescription()));
        QVariantMap info{{HVXLocalizedDescriptionKey,
                          QStringLiteral("Error saving Rekordbox collection file.")}};
        info.insert(HVXUnderlyingErrorKey, QVariant::fromValue(writeError));
        HVXError::set(error, HVXTagErrorDomain, 1005, info);
        return false;
    }
    m_openedURL = url;
    m_openedModificationDate = fileModificationDate();
    return true;
}

bool HVXRekordboxDatabase::needsReloading() const {
    std::lock_guard lock(*m_lock);
    const QString opened = m_openedURL.isEmpty() ? QString() : m_openedURL.toLocalFile();
    const QUrl current = rekordboxDatabaseFileURL();
    const QString configured = current.isEmpty() ? QString() : current.toLocalFile();
    if (opened.isEmpty() && configured.isEmpty()) return false;
    if (opened != configured) return true;
    const QDateTime date = fileModificationDate();
    if (!date.isValid()) return true;
    if (!m_openedModificationDate.isValid()) return false;
    return date != m_openedModificationDate;
}

QDateTime HVXRekordboxDatabase::fileModificationDate() const {
    const QUrl url = rekordboxDatabaseFileURL();
    if (url.isEmpty()) return QDateTime();
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) {
        HVXLog(QStringLiteral("%1 failed to get file attributes for '%2'")
                   .arg(QLatin1String(__PRETTY_FUNCTION__), url.toString()));
        return QDateTime();
    }
    return info.lastModified();
}

std::shared_ptr<HVXRekordboxTrack> HVXRekordboxDatabase::trackForSongFileAtURL(
    const QUrl& url) const {
    if (url.isEmpty()) return nullptr;
    const QString key = url.toLocalFile().normalized(QString::NormalizationForm_D);
    std::lock_guard lock(*m_lock);
    return m_tracksByPathCache.value(key);
}

std::optional<QList<HVXRekordboxCuePoint>> HVXRekordboxDatabase::cuesForSongFileAtURL(
    const QUrl& url) const {
    std::lock_guard lock(*m_lock);
    const std::shared_ptr<HVXRekordboxTrack> track = trackForSongFileAtURL(url);
    if (!track) return std::nullopt;
    return track->cues();
}

std::shared_ptr<HVXRekordboxPlaylistFolder> HVXRekordboxDatabase::getRootPlaylistFolder(
    bool create) {
    std::lock_guard lock(*m_lock);
    if (m_playlist) return m_playlist;
    if (!create || !m_document) return nullptr;
    pugi::xml_node root = m_document->child("DJ_PLAYLISTS");
    if (!root) return nullptr;
    pugi::xml_node playlists = root.child("PLAYLISTS");
    if (const pugi::xml_node first = playlists.child("NODE")) {
        m_playlist = HVXRekordboxPlaylistFolder::fromXMLElement(first);
        return m_playlist;
    }
    if (!playlists) playlists = root.append_child("PLAYLISTS");
    auto folder =
        HVXRekordboxPlaylistFolder::rekordboxPlaylistFolderWithName(QStringLiteral("ROOT"));
    folder->appendNewXMLElement(playlists);
    m_playlist = folder;
    return m_playlist;
}

void HVXRekordboxDatabase::updateXMLDocument() {
    std::lock_guard lock(*m_lock);
    if (!m_document) return;
    hvxSetDeclaration(*m_document);
    pugi::xml_node root = m_document->document_element();
    if (!root) return;
    hvxSetAttribute(root, "CreatedByApp", QString::fromUtf8(kHVXDJCreatedByApp));
    hvxSetAttribute(root, "CreatedByVersion", QString::fromUtf8(kHVXDJCreatedByVersion));
    hvxSetAttribute(root, "CreationPlatform", QStringLiteral("Mac"));
    hvxSetAttribute(root, "ModificationDate", hvxLocalTimestamp(QDateTime::currentDateTime()));
}

}  // namespace HVXDJ
