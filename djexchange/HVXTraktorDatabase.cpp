/*
 * Locates the Traktor collection, turns its XML into tracks and playlists, and refuses an export
 * while the program runs. Outside a sandbox a stored user URL wins over a search below the
 * Documents folder; inside one the bookmarked folder is used instead. The default constructor
 * passes the URL found this way to openAtStart, and readCollection fills the track list and
 * m_playlists from the parsed document. The location object, the shared database and the running
 * check are process-wide.
 */
#include "HVXTraktorDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <mutex>

#include "HVXDJCollectionLocation.h"
#include "HVXDJXml.h"
#include "platform/foundation/HVXVersionCompare.h"

namespace HVXDJ {

const QString HVXTraktorDatabaseFileUserSetLocationURL =
    QStringLiteral("TraktorFileUserSetLocationURL");
const QString HVXTraktorFileFolderSandboxedBookmarkDataKey =
    QStringLiteral("TraktorFileFolderSandboxedBookmarkDataKey");

namespace {
const QString kCollectionFileName = QStringLiteral("collection.nml");
const QString kRecoverySuggestionKey = QStringLiteral("NSLocalizedRecoverySuggestion");

const HVXDJCollectionFile::Kind kKind{
    .className = "HVXDJ::HVXTraktorDatabase",
    .programName = "Traktor",
    .openFailureFormat = "Unable to open Trakor database at %1: %2",
    .loadErrorCode = 1003,
    .saveErrorCode = 1004,
    .unknownOpenedDateNeedsReloading = true,
    .names = {.root = "NML", .collection = "COLLECTION", .entry = "ENTRY"},
};

const HVXDJCollectionLocation& location() {
    static const HVXDJCollectionLocation location(HVXTraktorDatabaseFileUserSetLocationURL,
                                                  HVXTraktorFileFolderSandboxedBookmarkDataKey);
    return location;
}

// The whole folder name has to match: "Traktor 3.5.2" does, "Traktor 3.5 backup" does not. The
// dots are unescaped and stand for any one character, so "Traktor 3-5" matches too.
const QRegularExpression& folderPattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("Traktor [0-9]+.?[0-9]*.?[0-9]*")));
    return pattern;
}

// Not anchored, so it picks the version out of a longer name: "Traktor 3.5.2" gives "3.5.2", the
// key that newestCollectionIn sorts by.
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
    // Only the chosen folder is tried. Without a collection file in it the result is a null
    // string, even if another version folder has one.
    return QFileInfo::exists(path) ? path : QString();
}

bool defaultTraktorRunning() {
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // Entries of /proc that are not processes have no comm file, fail to open and are passed
        // over. The text ends with a newline, hence the trim, and lower-casing makes the prefix
        // test ignore case.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) &&
            comm.readAll().trimmed().toLower().startsWith("traktor")) {
            return true;
        }
    }
    return false;
}

std::mutex g_predicateLock;
// Touch the returned reference only while holding g_predicateLock, as the setter and
// canExportToTraktor do.
std::function<bool()>& runningPredicate() {
    static std::function<bool()> predicate = defaultTraktorRunning;
    return predicate;
}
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
        // The predicate is copied under the lock and called after its release, so a slow /proc
        // scan does not hold up the setter, and a predicate may itself call the setter without
        // deadlock.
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
    if (!HVXDJCollectionLocation::isSandboxed() && !QFileInfo(base).isDir()) return QString();
    return newestCollectionIn(base);
}

QUrl HVXTraktorDatabase::traktorDatabaseURL() {
    const QUrl stored = location().userURL();
    // A stored URL is returned without a check here that the file exists; the search below runs
    // only when nothing is stored.
    if (!stored.isEmpty()) return stored;
    const QString path = pathToMostLikelyActiveTraktorCollectionFile();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl HVXTraktorDatabase::traktorDatabaseFileURL() {
    if (!HVXDJCollectionLocation::isSandboxed()) return traktorDatabaseURL();
    return location().fileURLInBookmarkedFolder(&traktorDBPathInPermittedFolder);
}

void HVXTraktorDatabase::setUserTraktorDatabaseFileURL(const QUrl& url) {
    location().setUserURL(url);
}

QUrl HVXTraktorDatabase::traktorBookmarkURL() { return location().bookmarkURL(); }

bool HVXTraktorDatabase::hasPermissionForTraktorFolder() { return location().hasBookmark(); }

bool HVXTraktorDatabase::traktorDatabaseFileExists() {
    return location().fileExistsInBookmarkedFolder(&traktorDBPathInPermittedFolder);
}

void HVXTraktorDatabase::setTraktorDatabasePermissionsFolder(const QUrl& folder) {
    location().setPermissionsFolder(folder);
}

// Accepts either a version folder or the folder that contains version folders. Given "/x/Traktor
// 3.5" it returns "/x/Traktor 3.5/collection.nml" without looking for the file, while the search
// in a parent folder returns a path only for an existing file.
QString HVXTraktorDatabase::traktorDBPathInPermittedFolder(const QUrl& folder) {
    const QString path = folder.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    if (!name.isEmpty() && folderPattern().match(name).hasMatch() && QFileInfo(path).isDir()) {
        return QDir(path).filePath(kCollectionFileName);
    }
    return newestCollectionIn(path);
}

HVXTraktorDatabase::HVXTraktorDatabase() : HVXTraktorDatabase(traktorDatabaseFileURL()) {}

HVXTraktorDatabase::HVXTraktorDatabase(const QUrl& url) : HVXDJTrackCollectionFile(kKind) {
    // Called from this constructor's body, where the base and m_playlists are built and virtual
    // calls already reach the overrides of this class.
    openAtStart(url);
}

QList<std::shared_ptr<HVXTraktorPlaylist>> HVXTraktorDatabase::playlists() const {
    std::lock_guard lock(*m_lock);
    return m_playlists;
}

bool HVXTraktorDatabase::readCollection(const std::shared_ptr<HVXDJCollectionSource>& source) {
    const pugi::xml_node nml = source->document()->child("NML");
    const std::optional<QList<std::shared_ptr<HVXTraktorTrack>>> tracks = readTracks(source, nml);
    if (!tracks) return false;
    // The tracks by the key playlists name them with, made only for a collection with playlists.
    QHash<QString, std::shared_ptr<HVXTraktorTrack>> byID;
    // Runs only when a playlist is found, and the filled map then serves the later ones. If two
    // entries share an ID, the later one replaces the earlier in the map.
    const auto tracksByID = [&]() -> const QHash<QString, std::shared_ptr<HVXTraktorTrack>>& {
        if (byID.isEmpty()) {
            for (const auto& track : *tracks) byID.insert(track->uniqueID(), track);
        }
        return byID;
    };
    QList<std::shared_ptr<HVXTraktorPlaylist>> playlists;
    for (const pugi::xml_node root : nml.children("PLAYLISTS")) {
        for (const pugi::xml_node node : root.children("NODE")) {
            // Only playlists directly under a top node's SUBNODES are taken. A node of another
            // type at that level is skipped together with whatever it contains.
            for (const pugi::xml_node subnodes : node.children("SUBNODES")) {
                for (const pugi::xml_node playlist : subnodes.children("NODE")) {
                    if (std::string_view(playlist.attribute("TYPE").value()) == "PLAYLIST") {
                        playlists.append(
                            std::make_shared<HVXTraktorPlaylist>(playlist, tracksByID()));
                    }
                }
            }
        }
    }
    // The results were gathered in locals until here, so a failed readTracks leaves m_playlists as
    // it was. The playlists point to the same track objects that setTracks receives.
    setTracks(*tracks);
    m_playlists = playlists;
    return true;
}

}  // namespace HVXDJ
