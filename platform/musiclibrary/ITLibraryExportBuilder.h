#pragma once
/*
 * ITLibraryExportBuilder: makes the library from the export's entries as a reader meets them,
 * whatever the property list's form. A reader fills a Track or Playlist with the values of the
 * keys the mapping reads (ITLibraryExport.h) and hands it over at the end of its dictionary;
 * playlist items name their tracks by ID and are resolved when the library is made, so the
 * tracks and playlists may come in either order.
 */
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ITLibrary.h"

// A value of an entry: its type as read, and its value when it has one of the types read.
struct ITLibraryExportValue {
    enum Type : quint8 { Absent, Boolean, Integer, String, Array, Other };

    Type type = Absent;
    bool boolean = false;
    qint64 integer = 0;
    std::string string;  // UTF-8

    void setBoolean(bool value) {
        type = Boolean;
        boolean = value;
    }
    void setInteger(qint64 value) {
        type = Integer;
        integer = value;
    }
    void setString(std::string_view value) {
        type = String;
        string.assign(value);
    }
};

class ITLibraryExportBuilder {
public:
    using Value = ITLibraryExportValue;

    struct Track {
        Value trackID, movie, musicVideo, tvShow, podcast, hasVideo, iTunesU, kind, isProtected,
            trackType, location;

        // The field under key, null for a key the mapping does not read.
        Value* field(std::string_view key);
        void clear();
    };

    struct Playlist {
        Value name, master, visible, distinguishedKind, items;
        // The tracks named by the items of "Playlist Items" when it is an array.
        std::vector<qint64> itemTrackIDs;

        Value* field(std::string_view key);
        // One item, by the value of its "Track ID": left out unless an integer.
        void addItem(const Value& trackID);
        void clear();
    };

    // Forgets the tracks or playlists read so far: a later entry of the same key replaces them.
    void removeTracks();
    void removePlaylists();
    void addTrack(const Track& track);
    void addPlaylist(const Playlist& playlist);
    // Counts an entry left out because a key or string of it holds a NUL.
    void leaveOut() { ++m_leftOut; }
    int leftOut() const { return m_leftOut; }

    // The library of everything added; the playlists are handed over to it.
    std::shared_ptr<const ITLibrary> library();

private:
    struct PlaylistEntry {
        ITLibPlaylist::Fields fields;
        std::vector<qint64> itemTrackIDs;
    };

    QHash<qint64, ITLibMediaItemPtr> m_tracks;
    std::vector<PlaylistEntry> m_playlists;
    int m_leftOut = 0;
};
