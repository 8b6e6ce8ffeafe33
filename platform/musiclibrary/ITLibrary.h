#pragma once
/*
 * ITLibrary: the music library, read from the library file the music application exports
 * ("Library.xml", an XML or binary property list). Only what the playlist import reads is kept:
 * the playlists in file order, and of each playlist item its media kind, protection, location
 * type and location. ITLibraryExport.h documents how the export's entries map to these values.
 *
 * The library file is the one named by the setting "music library file", else "Library.xml" in
 * the XDG music folder. libraryWithAPIVersion() reads it anew each time; the objects it returns
 * are immutable and may be shared between threads.
 */
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

#include "platform/foundation/HVXError.h"

inline const QString ITLibraryFileKey = QStringLiteral("music library file");

// Raw values of the platform's media kinds and location types that the mapping produces.
enum ITLibMediaItemMediaKind : int {
    ITLibMediaItemMediaKindUnknown = 1,
    ITLibMediaItemMediaKindSong = 2,
    ITLibMediaItemMediaKindMovie = 3,
    ITLibMediaItemMediaKindPodcast = 4,
    ITLibMediaItemMediaKindMusicVideo = 7,
    ITLibMediaItemMediaKindTVShow = 8,
};
enum ITLibMediaItemLocationType : int {
    ITLibMediaItemLocationTypeUnknown = 0,
    ITLibMediaItemLocationTypeFile = 1,
    ITLibMediaItemLocationTypeURL = 2,
    ITLibMediaItemLocationTypeRemote = 3,
};

class ITLibMediaItem {
public:
    ITLibMediaItem(int mediaKind, bool isDRMProtected, int locationType, QUrl location)
        : m_mediaKind(mediaKind),
          m_isDRMProtected(isDRMProtected),
          m_locationType(locationType),
          m_location(std::move(location)) {}

    int mediaKind() const { return m_mediaKind; }
    bool isDRMProtected() const { return m_isDRMProtected; }
    int locationType() const { return m_locationType; }
    // A local file URL when locationType() is ITLibMediaItemLocationTypeFile, else empty.
    const QUrl& location() const { return m_location; }

private:
    int m_mediaKind;
    bool m_isDRMProtected;
    int m_locationType;
    QUrl m_location;
};

using ITLibMediaItemPtr = std::shared_ptr<const ITLibMediaItem>;

class ITLibPlaylist {
public:
    struct Fields {
        QString name;
        qint64 distinguishedKind = 0;
        bool isMaster = false;
        bool isVisible = true;
        QList<ITLibMediaItemPtr> items;
    };

    explicit ITLibPlaylist(Fields fields) : m_fields(std::move(fields)) {}

    const QString& name() const { return m_fields.name; }
    // 0 for a playlist of no special kind; the music application's built-in lists have others.
    qint64 distinguishedKind() const { return m_fields.distinguishedKind; }
    bool isMaster() const { return m_fields.isMaster; }
    bool isVisible() const { return m_fields.isVisible; }
    const QList<ITLibMediaItemPtr>& items() const { return m_fields.items; }

private:
    Fields m_fields;
};

using ITLibPlaylistPtr = std::shared_ptr<const ITLibPlaylist>;

class ITLibrary {
public:
    explicit ITLibrary(QList<ITLibPlaylistPtr> playlists) : m_allPlaylists(std::move(playlists)) {}

    // The library read from libraryFilePath(); null with error set when the version is not "1.0"
    // or the file cannot be read or is not an export.
    static std::shared_ptr<const ITLibrary> libraryWithAPIVersion(const QString& version,
                                                                  HVXError* error);
    static QString libraryFilePath();
    // YES when libraryFilePath() names a regular file this process may read.
    static bool isLibraryFileReadable();

    const QList<ITLibPlaylistPtr>& allPlaylists() const { return m_allPlaylists; }

private:
    QList<ITLibPlaylistPtr> m_allPlaylists;
};
