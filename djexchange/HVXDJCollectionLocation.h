#pragma once
/*
 * Where a DJ program's collection file is kept in the user defaults: the file the user chose,
 * stored as URL text under one key, and, for a sandboxed process (APP_SANDBOX_CONTAINER_ID set),
 * a bookmark of the folder that holds the file under another key. Each collection class finds
 * its file in a folder its own way, so the lookups take that search as a function.
 */
#include <QString>
#include <QUrl>

namespace HVXDJ {

class HVXDJCollectionLocation {
public:
    // The collection file inside a folder, or empty when it has none.
    using PathInFolder = QString (*)(const QUrl& folder);

    HVXDJCollectionLocation(QString userURLKey, QString bookmarkKey);

    static bool isSandboxed();

    // The stored URL, whether or not a file is there; empty when none is stored.
    QUrl userURL() const;
    // An empty URL removes the stored one.
    void setUserURL(const QUrl& url) const;

    // The bookmarked folder, or empty when nothing is stored or it does not resolve.
    QUrl bookmarkURL() const;
    // Whether anything is stored under the bookmark key; it is not resolved.
    bool hasBookmark() const;
    // Stores a bookmark of the folder (an empty URL, or one that cannot be bookmarked, removes
    // it) and synchronises the defaults.
    void setPermissionsFolder(const QUrl& folder) const;

    // The file pathInFolder finds in the bookmarked folder; empty without either.
    QUrl fileURLInBookmarkedFolder(PathInFolder pathInFolder) const;
    bool fileExistsInBookmarkedFolder(PathInFolder pathInFolder) const;

private:
    QString m_userURLKey;
    QString m_bookmarkKey;
};

}  // namespace HVXDJ
