/*
 * Keeps two entries in the shared user defaults, a URL as text and bookmark data as bytes. Nothing
 * is cached in the object, so a getter sees what was last stored, and the setters can be const
 * because they change the defaults and not the members. Both folder lookups go through bookmarkURL
 * first and run the caller's search only when that gives a folder.
 */
#include "HVXDJCollectionLocation.h"

#include <QFileInfo>

#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace HVXDJ {

namespace {
HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }
}  // namespace

HVXDJCollectionLocation::HVXDJCollectionLocation(QString userURLKey, QString bookmarkKey)
    : m_userURLKey(std::move(userURLKey)), m_bookmarkKey(std::move(bookmarkKey)) {}

bool HVXDJCollectionLocation::isSandboxed() {
    // Only the variable's presence counts; one set to empty text still gives true.
    return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID");
}

QUrl HVXDJCollectionLocation::userURL() const {
    const QString text = defaults().stringForKey(m_userURLKey);
    return text.isEmpty() ? QUrl() : QUrl(text);
}

void HVXDJCollectionLocation::setUserURL(const QUrl& url) const {
    if (url.isEmpty()) {
        defaults().removeObjectForKey(m_userURLKey);
    } else {
        defaults().setObject(m_userURLKey, url.toString());
    }
}

QUrl HVXDJCollectionLocation::bookmarkURL() const {
    const QByteArray data = defaults().dataForKey(m_bookmarkKey);
    if (data.isEmpty()) return QUrl();
    const HVXFileBookmark::Resolution resolution = HVXFileBookmark::resolve(data);
    if (!resolution.path.isEmpty()) return QUrl::fromLocalFile(resolution.path);
    // Bookmarks follow files only; a folder is found at its recorded path.
    const QString recorded = HVXFileBookmark::recordedPath(data);
    // The directory test keeps out a recorded path that has since vanished or that names a file.
    return !recorded.isEmpty() && QFileInfo(recorded).isDir() ? QUrl::fromLocalFile(recorded)
                                                              : QUrl();
}

bool HVXDJCollectionLocation::hasBookmark() const {
    return defaults().hasStoredValue(m_bookmarkKey);
}

void HVXDJCollectionLocation::setPermissionsFolder(const QUrl& folder) const {
    const QByteArray data =
        folder.isEmpty() ? QByteArray() : HVXFileBookmark::bookmarkData(folder.toLocalFile());
    // One test covers the empty URL and a failed bookmark alike, so an old bookmark does not
    // outlive an attempt to replace it.
    if (data.isEmpty()) {
        defaults().removeObjectForKey(m_bookmarkKey);
    } else {
        defaults().setObject(m_bookmarkKey, data);
    }
    defaults().synchronize();
}

QUrl HVXDJCollectionLocation::fileURLInBookmarkedFolder(PathInFolder pathInFolder) const {
    const QUrl folder = bookmarkURL();
    if (folder.isEmpty()) return QUrl();
    // Folder access needs no scope on this platform.
    const QString path = pathInFolder(folder);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

bool HVXDJCollectionLocation::fileExistsInBookmarkedFolder(PathInFolder pathInFolder) const {
    const QUrl folder = bookmarkURL();
    // A non-empty path from the search counts as existence; the disk is not checked again here.
    return !folder.isEmpty() && !pathInFolder(folder).isEmpty();
}

}  // namespace HVXDJ
