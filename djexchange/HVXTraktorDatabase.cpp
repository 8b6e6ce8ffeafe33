#include "HVXTraktorDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>

#include "HVXDJXml.h"
#include "HVXTagCloudFileResolver.h"
#include "HVXVersionCompare.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace HVXDJ {

const QString HVXTraktorDatabaseFileUserSetLocationURL =
    QStringLiteral("TraktorFileUserSetLocationURL");
const QString HVXTraktorFileFolderSandboxedBookmarkDataKey =
    QStringLiteral("TraktorFileFolderSandboxedBookmarkDataKey");

namespace {
const QString kCollectionFileName = QStringLiteral("collection.nml");
const QString kRecoverySuggestionKey = QStringLiteral("NSLocalizedRecoverySuggestion");

bool isSandboxed() { return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID"); }
HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

const QRegularExpression& folderPattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("Traktor [0-9]+.?[0-9]*.?[0-9]*")));
    return pattern;
}

const QRegularExpression& versionPattern() {
    static const QRegularExpression pattern(QStringLiteral("[0-9]+.?[0-9]*.?[0-9]*"));
    return pattern;
}

// The collection file in the newest version folder directly inside base, when it exists.
QString newestCollectionIn(const QString& base) {
    QMap<QString, QString> byVersion;
    for (const QString& name : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!folderPattern().match(name).hasMatch()) continue;
        byVersion.insert(versionPattern().match(name).captured(), QDir(base).filePath(name));
    }
    if (byVersion.isEmpty()) return QString();
    QStringList versions = byVersion.keys();
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) {
        return hvx_versionStringCompare(a, b) == HVXOrderedAscending;
    });
    const QString path = QDir(byVersion.value(versions.first())).filePath(kCollectionFileName);
    return QFileInfo::exists(path) ? path : QString();
}

bool defaultTraktorRunning() {
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) &&
            comm.readAll().trimmed().toLower().startsWith("traktor")) {
            return true;
        }
    }
    return false;
}

std::mutex g_predicateLock;
std::function<bool()>& runningPredicate() {
    static std::function<bool()> predicate = defaultTraktorRunning;
    return predicate;
}

struct ParsedDocument {
    QByteArray buffer;
    pugi::xml_document document;
};
}  // namespace

std::shared_ptr<HVXTraktorDatabase> HVXTraktorDatabase::sharedDatabase() {
    static const std::shared_ptr<HVXTraktorDatabase> shared =
        std::make_shared<HVXTraktorDatabase>();
    return shared;
}

void HVXTraktorDatabase::setTraktorRunningPredicate(std::function<bool()> predicate) {
    std::lock_guard lock(g_predicateLock);
    runningPredicate() = predicate ? std::move(predicate) : defaultTraktorRunning;
}

bool HVXTraktorDatabase::canExportToTraktor(HVXError* error) {
    std::function<bool()> running;
    {
        std::lock_guard lock(g_predicateLock);
        running = runningPredicate();
    }
    if (!running()) return true;
    HVXError::set(
        error, HVXTagErrorDomain, 1000,
        {{HVXLocalizedDescriptionKey, QStringLiteral("Error saving Traktor collection file.")},
         {kRecoverySuggestionKey,
          QStringLiteral("Unable to export cue points to Traktor because Traktor is "
                         "currently running. Please quit Traktor and try again.")}});
    return false;
}

QString HVXTraktorDatabase::pathToMostLikelyActiveTraktorCollectionFile() {
    const QString base = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                             .filePath(QStringLiteral("Native Instruments"));
    if (!isSandboxed() && !QFileInfo(base).isDir()) return QString();
    return newestCollectionIn(base);
}

QUrl HVXTraktorDatabase::traktorDatabaseURL() {
    const QString stored = defaults().stringForKey(HVXTraktorDatabaseFileUserSetLocationURL);
    if (!stored.isEmpty()) return QUrl(stored);
    const QString path = pathToMostLikelyActiveTraktorCollectionFile();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl HVXTraktorDatabase::traktorDatabaseFileURL() {
    if (!isSandboxed()) return traktorDatabaseURL();
    const QUrl folder = traktorBookmarkURL();
    if (folder.isEmpty()) return QUrl();
    const QString path = traktorDBPathInPermittedFolder(folder);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void HVXTraktorDatabase::setUserTraktorDatabaseFileURL(const QUrl& url) {
    if (url.isEmpty()) {
        defaults().removeObjectForKey(HVXTraktorDatabaseFileUserSetLocationURL);
    } else {
        defaults().setObject(HVXTraktorDatabaseFileUserSetLocationURL, url.toString());
    }
}

QUrl HVXTraktorDatabase::traktorBookmarkURL() {
    const QByteArray data = defaults().dataForKey(HVXTraktorFileFolderSandboxedBookmarkDataKey);
    if (data.isEmpty()) return QUrl();
    const HVXFileBookmark::Resolution resolution = HVXFileBookmark::resolve(data);
    if (!resolution.path.isEmpty()) return QUrl::fromLocalFile(resolution.path);
    // Bookmarks follow files only; a folder is found at its recorded path.
    const QString recorded = HVXFileBookmark::recordedPath(data);
    return !recorded.isEmpty() && QFileInfo(recorded).isDir() ? QUrl::fromLocalFile(recorded)
                                                              : QUrl();
}

bool HVXTraktorDatabase::hasPermissionForTraktorFolder() {
    return defaults().hasStoredValue(HVXTraktorFileFolderSandboxedBookmarkDataKey);
}

bool HVXTraktorDatabase::traktorDatabaseFileExists() {
    const QUrl folder = traktorBookmarkURL();
    return !folder.isEmpty() && !traktorDBPathInPermittedFolder(folder).isEmpty();
}

void HVXTraktorDatabase::setTraktorDatabasePermissionsFolder(const QUrl& folder) {
    const QByteArray data =
        folder.isEmpty() ? QByteArray() : HVXFileBookmark::bookmarkData(folder.toLocalFile());
    if (data.isEmpty()) {
        defaults().removeObjectForKey(HVXTraktorFileFolderSandboxedBookmarkDataKey);
    } else {
        defaults().setObject(HVXTraktorFileFolderSandboxedBookmarkDataKey, data);
    }
    defaults().synchronize();
}

QString HVXTraktorDatabase::traktorDBPathInPermittedFolder(const QUrl& folder) {
    const QString path = folder.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    if (!name.isEmpty() && folderPattern().match(name).hasMatch() && QFileInfo(path).isDir()) {
        return QDir(path).filePath(kCollectionFileName);
    }
    return newestCollectionIn(path);
}

HVXTraktorDatabase::HVXTraktorDatabase() : HVXTraktorDatabase(traktorDatabaseFileURL()) {}

HVXTraktorDatabase::HVXTraktorDatabase(const QUrl& url)
    : m_lock(std::make_shared<std::recursive_mutex>()) {
    HVXTagCloudFileResolver::resolveCloudBeforeUsingFileAtUrl(url, [this](const QUrl& local) {
        if (local.isEmpty()) return;
        HVXError error;
        m_loaded = loadTraktorDatabaseFromFileAtURL(local, &error);
        if (!error.isNull()) {
            HVXLog(QStringLiteral("Unable to open Trakor database at %1: %2")
                       .arg(local.toLocalFile(), error.localizedDescription()));
        }
    });
}

bool HVXTraktorDatabase::isTraktorDBLoaded() const {
    std::lock_guard lock(*m_lock);
    return m_loaded;
}

QList<std::shared_ptr<HVXTraktorTrack>> HVXTraktorDatabase::tracks() const {
    std::lock_guard lock(*m_lock);
    return m_tracks;
}

void HVXTraktorDatabase::setTracks(const QList<std::shared_ptr<HVXTraktorTrack>>& tracks) {
    std::lock_guard lock(*m_lock);
    m_tracks = tracks;
    m_tracksByPathCache.clear();
    m_tracksByPathCache.reserve(tracks.size());
    for (const auto& track : tracks) {
        const QString key = track->decomposedStringWithCanonicalMapping();
        if (!key.isEmpty()) m_tracksByPathCache.insert(key, track);
    }
}

QList<std::shared_ptr<HVXTraktorPlaylist>> HVXTraktorDatabase::playlists() const {
    std::lock_guard lock(*m_lock);
    return m_playlists;
}

QUrl HVXTraktorDatabase::openedURL() const {
    std::lock_guard lock(*m_lock);
    return m_openedURL;
}

bool HVXTraktorDatabase::loadTraktorDatabaseFromFileAtURL(const QUrl& url, HVXError* error) {
    if (url.isEmpty()) return false;
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        HVXError::set(error, HVXTagErrorDomain, 1003);
        return false;
    }
    auto parsed = std::make_shared<ParsedDocument>();
    parsed->buffer = file.readAll();
    file.close();
    const pugi::xml_parse_result result =
        parsed->document.load_buffer_inplace(parsed->buffer.data(), size_t(parsed->buffer.size()),
                                             kHVXDJParseOptions, pugi::encoding_auto);
    if (!result) {
        const HVXError parseError(
            HVXCocoaErrorDomain, HVXFileReadCorruptFileError,
            {{HVXLocalizedDescriptionKey, QStringLiteral("%1 at offset %2")
                                              .arg(QString::fromUtf8(result.description()))
                                              .arg(result.offset)}});
        HVXError::set(error, HVXTagErrorDomain, 1003,
                      {{HVXUnderlyingErrorKey, QVariant::fromValue(parseError)}});
        return false;
    }
    const std::shared_ptr<pugi::xml_document> document(parsed, &parsed->document);
    const pugi::xml_node nml = document->child("NML");

    std::lock_guard lock(*m_lock);
    QList<std::shared_ptr<HVXTraktorTrack>> tracks;
    QHash<QString, std::shared_ptr<HVXTraktorTrack>> byID;
    for (const pugi::xml_node collection : nml.children("COLLECTION")) {
        for (const pugi::xml_node entry : collection.children("ENTRY")) {
            auto track = std::make_shared<HVXTraktorTrack>(entry, document, m_lock);
            byID.insert(track->uniqueID(), track);
            tracks.append(track);
        }
    }
    QList<std::shared_ptr<HVXTraktorPlaylist>> playlists;
    for (const pugi::xml_node root : nml.children("PLAYLISTS")) {
        for (const pugi::xml_node node : root.children("NODE")) {
            for (const pugi::xml_node subnodes : node.children("SUBNODES")) {
                for (const pugi::xml_node playlist : subnodes.children("NODE")) {
                    if (std::string_view(playlist.attribute("TYPE").value()) == "PLAYLIST") {
                        playlists.append(std::make_shared<HVXTraktorPlaylist>(playlist, byID));
                    }
                }
            }
        }
    }
    setTracks(tracks);
    m_playlists = playlists;
    m_document = document;
    m_openedURL = url;
    m_openedModificationDate = fileModificationDate();
    return true;
}

bool HVXTraktorDatabase::reload(HVXError* error) {
    const QUrl url = traktorDatabaseFileURL();
    if (url.isEmpty()) return false;
    std::lock_guard lock(*m_lock);
    m_loaded = loadTraktorDatabaseFromFileAtURL(url, error);
    return m_loaded;
}

bool HVXTraktorDatabase::save(HVXError* error) {
    std::lock_guard lock(*m_lock);
    if (!m_loaded) return false;
    if (!canExportToTraktor(error)) return false;
    for (const auto& track : m_tracks) track->updateXMLElement();
    const QByteArray data = hvxSerialize(*m_document);
    const QUrl url = traktorDatabaseFileURL();
    HVXError writeError;
    if (!hvxWriteAtomically(url.toLocalFile(), data, &writeError)) {
        // The path, not the whole document: collections run to many megabytes.
        HVXLog(QStringLiteral("Failed to write to Traktor DB (%1): %2")
                   .arg(url.toLocalFile(), writeError.localizedDescription()));
        HVXError::set(
            error, HVXTagErrorDomain, 1004,
            {{HVXLocalizedDescriptionKey, QStringLiteral("Error saving Traktor collection file.")},
             {HVXUnderlyingErrorKey, QVariant::fromValue(writeError)}});
        return false;
    }
    m_openedURL = url;
    m_openedModificationDate = fileModificationDate();
    return true;
}

bool HVXTraktorDatabase::needsReloading() const {
    std::lock_guard lock(*m_lock);
    const QString opened = m_openedURL.isEmpty() ? QString() : m_openedURL.toLocalFile();
    const QUrl current = traktorDatabaseFileURL();
    const QString configured = current.isEmpty() ? QString() : current.toLocalFile();
    if (opened.isEmpty() && configured.isEmpty()) return false;
    if (opened != configured) return true;
    const QDateTime date = fileModificationDate();
    return !date.isValid() || date != m_openedModificationDate;
}

QDateTime HVXTraktorDatabase::fileModificationDate() const {
    const QUrl url = traktorDatabaseFileURL();
    if (url.isEmpty()) return QDateTime();
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) {
        HVXLog(QStringLiteral("%1 failed to get file attributes for '%2'")
                   .arg(QLatin1String(__PRETTY_FUNCTION__), url.toString()));
        return QDateTime();
    }
    return info.lastModified();
}

std::shared_ptr<HVXTraktorTrack> HVXTraktorDatabase::trackForSongFileAtURL(const QUrl& url) const {
    if (url.isEmpty()) return nullptr;
    const QString key = url.toLocalFile().normalized(QString::NormalizationForm_D);
    std::lock_guard lock(*m_lock);
    return m_tracksByPathCache.value(key);
}

std::optional<QList<HVXTraktorCuePoint>> HVXTraktorDatabase::cuesForSongFileAtURL(
    const QUrl& url) const {
    std::lock_guard lock(*m_lock);
    const auto track = trackForSongFileAtURL(url);
    if (!track) return std::nullopt;
    return track->cues();
}

}  // namespace HVXDJ
