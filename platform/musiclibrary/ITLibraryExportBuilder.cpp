/*
 * Turns loosely typed track and playlist entries into media items and playlists and joins them by
 * track ID into one library. addTrack and addPlaylist map a complete entry; the helpers throw
 * WrongType out of any depth and these two methods catch it, so a malformed entry drops out alone.
 * Media items wait in m_tracks, and playlists with bare IDs in m_playlists, until library()
 * resolves them, so it has to be called after the last entry is added.
 */
#include "ITLibraryExportBuilder.h"

#include <initializer_list>
#include <optional>

#include "ITLibraryExport.h"

namespace {

using Value = ITLibraryExportValue;

// A present key of the wrong type, which makes its entry skipped.
struct WrongType {};

// The value when it has the type, null when absent; throws WrongType otherwise.
const Value* valueOfType(const Value& value, Value::Type type) {
    if (value.type == Value::Absent) return nullptr;
    if (value.type != type) throw WrongType{};
    return &value;
}

bool flag(const Value& value, bool absent = false) {
    const Value* present = valueOfType(value, Value::Boolean);
    return present ? present->boolean : absent;
}

std::optional<qint64> integer(const Value& value) {
    const Value* present = valueOfType(value, Value::Integer);
    if (!present) return std::nullopt;
    return present->integer;
}

// The view borrows the string inside value, so it holds only until that Value is changed or
// destroyed.
std::optional<QByteArrayView> text(const Value& value) {
    const Value* present = valueOfType(value, Value::String);
    if (!present) return std::nullopt;
    return QByteArrayView(present->string.data(), qsizetype(present->string.size()));
}

// The first true flag decides, so a track with both Movie and Podcast true is a movie. Flags after
// it are not looked at, and a wrong type there does not skip the track.
int mediaKind(const ITLibraryExportBuilder::Track& track) {
    if (flag(track.movie)) return ITLibMediaItemMediaKindMovie;
    if (flag(track.musicVideo)) return ITLibMediaItemMediaKindMusicVideo;
    if (flag(track.tvShow)) return ITLibMediaItemMediaKindTVShow;
    if (flag(track.podcast)) return ITLibMediaItemMediaKindPodcast;
    const bool otherFlag = flag(track.hasVideo) || flag(track.iTunesU);
    if (const auto kind = text(track.kind)) {
        const QString lowered = QString::fromUtf8(*kind).toLower();
        // A kind text has to contain "audio" and not "book": "MPEG audio file" goes on to the flag
        // test below, while "Audiobook file" and "PDF document" end as unknown.
        if (!lowered.contains(QLatin1String("audio")) || lowered.contains(QLatin1String("book")))
            return ITLibMediaItemMediaKindUnknown;
    }
    return otherFlag ? ITLibMediaItemMediaKindUnknown : ITLibMediaItemMediaKindSong;
}

ITLibMediaItemPtr mediaItem(const ITLibraryExportBuilder::Track& track) {
    const int kind = mediaKind(track);
    const bool isProtected = flag(track.isProtected);
    // Both strings are checked before the branches, so a location of the wrong type skips even a
    // "Remote" track, which would not use it.
    const auto trackType = text(track.trackType);
    const auto location = text(track.location);
    if (trackType == QByteArrayView("Remote"))
        return std::make_shared<ITLibMediaItem>(kind, isProtected, ITLibMediaItemLocationTypeRemote,
                                                QUrl());
    if (trackType == QByteArrayView("URL"))
        return std::make_shared<ITLibMediaItem>(kind, isProtected, ITLibMediaItemLocationTypeURL,
                                                QUrl());
    QUrl file = location ? ITLibraryFileURLFromLocation(*location) : QUrl();
    const int locationType =
        file.isEmpty() ? ITLibMediaItemLocationTypeUnknown : ITLibMediaItemLocationTypeFile;
    return std::make_shared<ITLibMediaItem>(kind, isProtected, locationType, std::move(file));
}

void clearAll(std::initializer_list<Value*> values) {
    // Resetting the type is enough, since readers look at it before the payload; the old contents
    // stay behind unread.
    for (Value* value : values) value->type = Value::Absent;
}

}  // namespace

Value* ITLibraryExportBuilder::Track::field(std::string_view key) {
    if (key == "Track ID") return &trackID;
    if (key == "Location") return &location;
    if (key == "Kind") return &kind;
    if (key == "Track Type") return &trackType;
    if (key == "Protected") return &isProtected;
    if (key == "Movie") return &movie;
    if (key == "Music Video") return &musicVideo;
    if (key == "TV Show") return &tvShow;
    if (key == "Podcast") return &podcast;
    if (key == "Has Video") return &hasVideo;
    if (key == "iTunesU") return &iTunesU;
    return nullptr;
}

void ITLibraryExportBuilder::Track::clear() {
    clearAll({&trackID, &movie, &musicVideo, &tvShow, &podcast, &hasVideo, &iTunesU, &kind,
              &isProtected, &trackType, &location});
}

Value* ITLibraryExportBuilder::Playlist::field(std::string_view key) {
    if (key == "Name") return &name;
    if (key == "Master") return &master;
    if (key == "Visible") return &visible;
    if (key == "Distinguished Kind") return &distinguishedKind;
    if (key == "Playlist Items") return &items;
    return nullptr;
}

void ITLibraryExportBuilder::Playlist::addItem(const Value& trackID) {
    if (trackID.type == Value::Integer) itemTrackIDs.push_back(trackID.integer);
}

void ITLibraryExportBuilder::Playlist::clear() {
    clearAll({&name, &master, &visible, &distinguishedKind, &items});
    // The IDs carry no type to hide them; left in place, the items of the next playlist read into
    // this object would be appended to them.
    itemTrackIDs.clear();
}

void ITLibraryExportBuilder::removeTracks() { m_tracks.clear(); }

void ITLibraryExportBuilder::removePlaylists() { m_playlists.clear(); }

void ITLibraryExportBuilder::addTrack(const Track& track) {
    try {
        // mediaItem runs before insert, so an entry that throws leaves an earlier track of the
        // same ID in place, while one that maps replaces it.
        if (const auto trackID = integer(track.trackID))
            m_tracks.insert(*trackID, mediaItem(track));
    } catch (const WrongType&) {
    }
}

void ITLibraryExportBuilder::addPlaylist(const Playlist& playlist) {
    try {
        const auto name = text(playlist.name);
        if (!name) return;
        PlaylistEntry entry;
        entry.fields.name = QString::fromUtf8(*name);
        entry.fields.isMaster = flag(playlist.master);
        // A playlist without the key counts as visible, so that it is hidden only by an explicit
        // false.
        entry.fields.isVisible = flag(playlist.visible, true);
        entry.fields.distinguishedKind = integer(playlist.distinguishedKind).value_or(0);
        // Items of another type throw and drop the playlist; an absent key leaves it empty.
        if (valueOfType(playlist.items, Value::Array)) entry.itemTrackIDs = playlist.itemTrackIDs;
        m_playlists.push_back(std::move(entry));
    } catch (const WrongType&) {
    }
}

// Hands the playlists over and empties m_playlists, so a second call with nothing added gives a
// library without playlists.
std::shared_ptr<const ITLibrary> ITLibraryExportBuilder::library() {
    QList<ITLibPlaylistPtr> playlists;
    playlists.reserve(qsizetype(m_playlists.size()));
    for (PlaylistEntry& entry : m_playlists) {
        ITLibPlaylist::Fields fields = std::move(entry.fields);
        fields.items.reserve(qsizetype(entry.itemTrackIDs.size()));
        for (const qint64 trackID : entry.itemTrackIDs) {
            // Order and repeats are kept and unknown IDs dropped: with tracks 1 and 2 known, the
            // items 2, 7, 2 become 2, 2.
            if (const auto found = m_tracks.constFind(trackID); found != m_tracks.cend())
                fields.items.append(*found);
        }
        playlists.append(std::make_shared<ITLibPlaylist>(std::move(fields)));
        entry.itemTrackIDs = {};
    }
    m_playlists.clear();
    return std::make_shared<ITLibrary>(std::move(playlists));
}
