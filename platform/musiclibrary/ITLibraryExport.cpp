#include "ITLibraryExport.h"

#include <plist/plist.h>

#include <QHash>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/foundation/HVXFilePath.h"

namespace {

// A present key of the wrong type, which makes its entry skipped.
struct WrongType {};

class PropertyList {
public:
    explicit PropertyList(plist_t root) : m_root(root) {}
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList() {
        if (m_root) plist_free(m_root);
    }
    plist_t root() const { return m_root; }

private:
    plist_t m_root;
};

// The value under key when it has the type, nothing when absent; throws WrongType otherwise.
plist_t valueOfType(plist_t dictionary, const char* key, plist_type type) {
    plist_t value = plist_dict_get_item(dictionary, key);
    if (value && plist_get_node_type(value) != type) throw WrongType{};
    return value;
}

bool flag(plist_t dictionary, const char* key, bool absent = false) {
    plist_t value = valueOfType(dictionary, key, PLIST_BOOLEAN);
    if (!value) return absent;
    uint8_t result = 0;
    plist_get_bool_val(value, &result);
    return result != 0;
}

std::optional<qint64> integer(plist_t dictionary, const char* key) {
    plist_t value = valueOfType(dictionary, key, PLIST_UINT);
    if (!value) return std::nullopt;
    uint64_t result = 0;
    plist_get_uint_val(value, &result);
    // The node holds signed integers.
    return qint64(result);
}

std::optional<QByteArrayView> text(plist_t dictionary, const char* key) {
    plist_t value = valueOfType(dictionary, key, PLIST_STRING);
    if (!value) return std::nullopt;
    uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(value, &length);
    return QByteArrayView(bytes, qsizetype(length));
}

int mediaKind(plist_t track) {
    if (flag(track, "Movie")) return ITLibMediaItemMediaKindMovie;
    if (flag(track, "Music Video")) return ITLibMediaItemMediaKindMusicVideo;
    if (flag(track, "TV Show")) return ITLibMediaItemMediaKindTVShow;
    if (flag(track, "Podcast")) return ITLibMediaItemMediaKindPodcast;
    const bool otherFlag = flag(track, "Has Video") || flag(track, "iTunesU");
    if (const auto kind = text(track, "Kind")) {
        const QString lowered = QString::fromUtf8(*kind).toLower();
        if (!lowered.contains(QLatin1String("audio")) || lowered.contains(QLatin1String("book")))
            return ITLibMediaItemMediaKindUnknown;
    }
    return otherFlag ? ITLibMediaItemMediaKindUnknown : ITLibMediaItemMediaKindSong;
}

ITLibMediaItemPtr mediaItem(plist_t track) {
    const int kind = mediaKind(track);
    const bool isProtected = flag(track, "Protected");
    const auto trackType = text(track, "Track Type");
    const auto location = text(track, "Location");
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

QHash<qint64, ITLibMediaItemPtr> mediaItemsByTrackID(plist_t root) {
    QHash<qint64, ITLibMediaItemPtr> items;
    plist_t tracks = plist_dict_get_item(root, "Tracks");
    if (!tracks || plist_get_node_type(tracks) != PLIST_DICT) return items;
    items.reserve(qsizetype(plist_dict_get_size(tracks)));
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(tracks, &iterator);
    for (;;) {
        plist_t track = nullptr;
        plist_dict_next_item(tracks, iterator, nullptr, &track);
        if (!track) break;
        if (plist_get_node_type(track) != PLIST_DICT) continue;
        try {
            if (const auto trackID = integer(track, "Track ID"))
                items.insert(*trackID, mediaItem(track));
        } catch (const WrongType&) {
        }
    }
    std::free(iterator);
    return items;
}

QList<ITLibMediaItemPtr> playlistItems(plist_t playlist,
                                       const QHash<qint64, ITLibMediaItemPtr>& tracks) {
    QList<ITLibMediaItemPtr> items;
    plist_t entries = valueOfType(playlist, "Playlist Items", PLIST_ARRAY);
    if (!entries) return items;
    const uint32_t count = plist_array_get_size(entries);
    items.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        plist_t entry = plist_array_get_item(entries, index);
        if (plist_get_node_type(entry) != PLIST_DICT) continue;
        try {
            const auto trackID = integer(entry, "Track ID");
            if (!trackID) continue;
            if (const auto found = tracks.constFind(*trackID); found != tracks.cend())
                items.append(*found);
        } catch (const WrongType&) {
        }
    }
    return items;
}

std::optional<ITLibPlaylist::Fields> playlistFields(
    plist_t playlist, const QHash<qint64, ITLibMediaItemPtr>& tracks) {
    try {
        const auto name = text(playlist, "Name");
        if (!name) return std::nullopt;
        ITLibPlaylist::Fields fields;
        fields.name = QString::fromUtf8(*name);
        fields.isMaster = flag(playlist, "Master");
        fields.isVisible = flag(playlist, "Visible", true);
        fields.distinguishedKind = integer(playlist, "Distinguished Kind").value_or(0);
        fields.items = playlistItems(playlist, tracks);
        return fields;
    } catch (const WrongType&) {
        return std::nullopt;
    }
}

QList<ITLibPlaylistPtr> playlists(plist_t root, const QHash<qint64, ITLibMediaItemPtr>& tracks) {
    QList<ITLibPlaylistPtr> result;
    plist_t entries = plist_dict_get_item(root, "Playlists");
    if (!entries || plist_get_node_type(entries) != PLIST_ARRAY) return result;
    const uint32_t count = plist_array_get_size(entries);
    for (uint32_t index = 0; index < count; ++index) {
        plist_t entry = plist_array_get_item(entries, index);
        if (plist_get_node_type(entry) != PLIST_DICT) continue;
        if (auto fields = playlistFields(entry, tracks))
            result.append(std::make_shared<ITLibPlaylist>(std::move(*fields)));
    }
    return result;
}

bool isValidUtf8(QByteArrayView bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return true;
    // Invalid sequences decode to replacement characters, which encode to other bytes.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes that the percent escapes of path stand for; nothing when an escape is broken or
// stands for NUL.
std::optional<QByteArray> percentDecoded(QByteArrayView path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            bytes.append(path[i]);
            continue;
        }
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = hexDigit(path[i + 1]);
        const int low = hexDigit(path[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return bytes;
}

}  // namespace

QUrl ITLibraryFileURLFromLocation(QByteArrayView location) {
    constexpr QByteArrayView kScheme("file:");
    if (location.size() < kScheme.size() ||
        location.first(kScheme.size()).compare(kScheme, Qt::CaseInsensitive) != 0 ||
        !isValidUtf8(location))
        return {};
    QByteArrayView rest = location.sliced(kScheme.size());
    if (rest.startsWith("//")) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0) return {};
        const QByteArrayView host = rest.first(slash);
        if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) return {};
        rest = rest.sliced(slash);
    }
    if (!rest.startsWith('/') || rest.contains('?') || rest.contains('#')) return {};
    const auto path = percentDecoded(rest);
    if (!path) return {};
    return QUrl::fromLocalFile(HVXFilePath::fromNative(*path));
}

std::shared_ptr<const ITLibrary> ITLibraryFromExport(const QByteArray& data, HVXError* error) {
    plist_t root = nullptr;
    if (!data.isEmpty() && data.size() <= std::numeric_limits<uint32_t>::max())
        plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    const PropertyList list(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        HVXError::set(error, HVXCocoaErrorDomain, HVXFileReadCorruptFileError,
                      {{HVXLocalizedDescriptionKey,
                        root ? QStringLiteral("The music library file holds no library.")
                             : QStringLiteral("The music library file is not a property list.")}});
        return nullptr;
    }
    const QHash<qint64, ITLibMediaItemPtr> tracks = mediaItemsByTrackID(root);
    return std::make_shared<ITLibrary>(playlists(root, tracks));
}
