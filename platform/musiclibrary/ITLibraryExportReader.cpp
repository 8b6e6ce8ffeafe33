/*
 * Reads a music library export in either of two forms and gives back the finished library or an
 * error. Bytes come in through addData, which settles the form from the first eight: XML goes
 * straight on to the streaming parser, while a binary list gathers in m_bytes until finish has it
 * decoded and walks its nodes. Both ways fill the same m_builder. The calls run in one order,
 * addData for the pieces and then finish once, as finish uses up what was gathered.
 */
#include "ITLibraryExportReader.h"

#include <plist/plist.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ITLibraryXMLExportParser.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXPropertyListNodes.h"

namespace {

constexpr QByteArrayView kBinaryMagic("bplist00");

using Value = ITLibraryExportValue;

// Owns the node tree, so that it is freed on each way out of readBinary. Copying is barred because
// two owners would free the same root twice.
class PropertyList {
public:
    explicit PropertyList(plist_t root) : m_root(root) {}
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList() {
        if (m_root) plist_free(m_root);
    }

private:
    plist_t m_root;
};

// Reads the value into value; false when it is a string holding a NUL.
bool readValue(plist_t node, Value& value) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t result = 0;
            plist_get_bool_val(node, &result);
            value.setBoolean(result != 0);
            return true;
        }
        case PLIST_UINT: {
            uint64_t result = 0;
            // The 64 bits are handed over unsigned: -1 arrives as 18446744073709551615, and the
            // cast below turns it back into -1.
            plist_get_uint_val(node, &result);
            // The node holds signed integers.
            value.setInteger(qint64(result));
            return true;
        }
        case PLIST_STRING: {
            const std::optional<std::string_view> text =
                HVXPropertyListString(node, HVXBinaryNulStandIn);
            if (!text) return false;
            value.setString(*text);
            return true;
        }
        case PLIST_ARRAY:
            value.type = Value::Array;
            return true;
        default:
            // Present, but of no type the builder accepts, so a mapped key with such a value makes
            // its entry skipped.
            value.type = Value::Other;
            return true;
    }
}

// Calls visit(key, value) for each item of the dictionary, the key empty when it holds a NUL.
template <typename Visit>
void forEachItem(plist_t dictionary, Visit visit) {
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    if (!iterator) return;
    for (;;) {
        plist_t value = nullptr;
        // No key is asked for here, which spares freeing a copy; it is taken from the value's node
        // below, where a NUL in it can be told. A null value marks the end.
        plist_dict_next_item(dictionary, iterator, nullptr, &value);
        if (!value) break;
        visit(HVXPropertyListItemKey(value, HVXBinaryNulStandIn), value);
    }
    // libplist allocates the iterator and leaves it to the caller to free.
    std::free(iterator);
}

// Calls visit(element) for each element of the array, in order.
template <typename Visit>
void forEachElement(plist_t array, Visit visit) {
    plist_array_iter iterator = nullptr;
    plist_array_new_iter(array, &iterator);
    if (!iterator) return;
    for (;;) {
        plist_t element = nullptr;
        plist_array_next_item(array, iterator, &element);
        if (!element) break;
        visit(element);
    }
    std::free(iterator);
}

// Fills the fields that entry names from the dictionary's keys; false when one of its keys or
// strings holds a NUL.
template <typename Entry>
bool readEntry(plist_t dictionary, Entry& entry) {
    // Callers reuse one entry object for a whole list, so the values of the previous dictionary
    // must go first.
    entry.clear();
    bool holdsNul = false;
    forEachItem(dictionary, [&](const std::optional<std::string>& key, plist_t value) {
        Value* field = key ? entry.field(*key) : nullptr;
        // Strings under unmapped keys are checked too, so a NUL in a text the library never uses
        // still leaves the entry out. Nested arrays and dictionaries are not searched here, so a
        // NUL in one playlist item does not cost the whole playlist.
        if (!key || (field && !readValue(value, *field)) ||
            (!field && plist_get_node_type(value) == PLIST_STRING &&
             !HVXPropertyListString(value, HVXBinaryNulStandIn)))
            holdsNul = true;
    });
    return !holdsNul;
}

// A playlist item: only its track is read.
struct PlaylistItem {
    Value trackID;

    Value* field(std::string_view key) { return key == "Track ID" ? &trackID : nullptr; }
    void clear() { trackID.type = Value::Absent; }
};

void readTracks(plist_t tracks, ITLibraryExportBuilder& builder) {
    // Done before the type check, so a later "Tracks" that is no dictionary still discards the
    // tracks of an earlier one.
    builder.removeTracks();
    if (plist_get_node_type(tracks) != PLIST_DICT) return;
    ITLibraryExportBuilder::Track track;
    forEachItem(tracks, [&](const std::optional<std::string>& key, plist_t entry) {
        if (plist_get_node_type(entry) != PLIST_DICT) return;
        // The key matters only for a NUL in it; the ID comes from "Track ID" inside the entry. An
        // entry that is no dictionary was passed over above without being counted.
        if (key && readEntry(entry, track)) {
            builder.addTrack(track);
        } else {
            builder.leaveOut();
        }
    });
}

void readPlaylistItems(plist_t items, ITLibraryExportBuilder::Playlist& playlist,
                       ITLibraryExportBuilder& builder) {
    if (plist_get_node_type(items) != PLIST_ARRAY) return;
    PlaylistItem item;
    forEachElement(items, [&](plist_t entry) {
        if (plist_get_node_type(entry) != PLIST_DICT) return;
        // A NUL costs the playlist this one item; the other items are still added in order.
        if (readEntry(entry, item)) {
            playlist.addItem(item.trackID);
        } else {
            builder.leaveOut();
        }
    });
}

void readPlaylists(plist_t playlists, ITLibraryExportBuilder& builder) {
    builder.removePlaylists();
    if (plist_get_node_type(playlists) != PLIST_ARRAY) return;
    ITLibraryExportBuilder::Playlist playlist;
    forEachElement(playlists, [&](plist_t entry) {
        if (plist_get_node_type(entry) != PLIST_DICT) return;
        // This has to run before readPlaylistItems, because it clears the IDs that the latter
        // appends to; addPlaylist comes last, when both are done.
        if (!readEntry(entry, playlist)) {
            builder.leaveOut();
            return;
        }
        // Its keys hold no NUL, so a look-up by name finds the key of exactly that name.
        readPlaylistItems(plist_dict_get_item(entry, "Playlist Items"), playlist, builder);
        builder.addPlaylist(playlist);
    });
}

// Why a list of the shape holds no library that can be read.
QString refusal(HVXPropertyListShape shape) {
    switch (shape) {
        case HVXPropertyListShape::Readable:
            // Reached when the list itself was read but its top level is no dictionary.
            return QStringLiteral("The music library file holds no library.");
        case HVXPropertyListShape::Broken:
            return QStringLiteral("The music library file is not a property list.");
        case HVXPropertyListShape::TooDeep:
            return QStringLiteral(
                "The music library file nests its entries too deeply to be read.");
        case HVXPropertyListShape::TooLarge:
            return QStringLiteral("The music library file would take too much memory to read.");
    }
    return {};
}

}  // namespace

ITLibraryExportReader::ITLibraryExportReader(qint64 expectedSize) : m_expectedSize(expectedSize) {}

ITLibraryExportReader::~ITLibraryExportReader() = default;

bool ITLibraryExportReader::addData(QByteArrayView bytes) {
    if (m_form == Form::XML) return m_xml->parse(bytes.data(), bytes.size(), false);
    // Bytes gather here until the form is known, and afterwards for a binary list. With pieces of
    // 5 and 10 bytes, the first waits and the second makes 15, enough to choose.
    m_bytes.append(bytes);
    if (m_form == Form::Unknown && m_bytes.size() >= kBinaryMagic.size()) return chooseForm();
    return true;
}

bool ITLibraryExportReader::chooseForm() {
    // Whatever lacks the binary magic is taken as XML, so bytes of neither form are refused by the
    // XML parser.
    if (m_bytes.startsWith(kBinaryMagic)) {
        m_form = Form::Binary;
        // Room for the whole list at once avoids copying it again and again as pieces arrive. The
        // size is only a hint: append still grows the array beyond it.
        if (m_expectedSize > m_bytes.size()) m_bytes.reserve(m_expectedSize);
        return true;
    }
    m_form = Form::XML;
    m_xml = std::make_unique<ITLibraryXMLExportParser>(m_builder);
    const QByteArray bytes = std::exchange(m_bytes, QByteArray());
    return m_xml->parse(bytes.constData(), bytes.size(), false);
}

HVXPropertyListShape ITLibraryExportReader::readBinary() {
    using Shape = HVXPropertyListShape;
    // Checked before libplist sees the bytes, so a list that is broken, too deep or too large is
    // refused without building any nodes.
    if (const Shape shape = HVXBinaryPropertyListShapeOf(m_bytes); shape != Shape::Readable)
        return shape;
    HVXStandInForBinaryNuls(m_bytes);
    plist_t root = nullptr;
    plist_from_bin(m_bytes.constData(), uint32_t(m_bytes.size()), &root);
    // The nodes hold their own copies, so the gathered bytes are let go before the walk instead of
    // taking up memory beside them.
    m_bytes = QByteArray();
    const PropertyList list(root);
    if (!root) return Shape::Broken;
    m_holdsDictionary = plist_get_node_type(root) == PLIST_DICT;
    if (m_holdsDictionary) {
        forEachItem(root, [this](const std::optional<std::string>& key, plist_t value) {
            // A NUL in a top-level key costs that key and its value, counted together as one
            // entry.
            if (!key) {
                m_builder.leaveOut();
            } else if (*key == "Tracks") {
                readTracks(value, m_builder);
            } else if (*key == "Playlists") {
                readPlaylists(value, m_builder);
            }
        });
    }
    return Shape::Readable;
}

std::shared_ptr<const ITLibrary> ITLibraryExportReader::finish(HVXError* error) {
    using Shape = HVXPropertyListShape;
    // Fewer than eight bytes never led to a choice in addData and go to the XML parser here. The
    // result can be ignored, as a broken parser stays broken and the closing parse reports it.
    // Empty input keeps the form unknown and ends as Broken.
    if (m_form == Form::Unknown && !m_bytes.isEmpty()) chooseForm();
    Shape shape = Shape::Broken;
    if (m_form == Form::XML) {
        if (m_xml->parse(nullptr, 0, true)) shape = Shape::Readable;
        // Nesting too deep makes parse fail as well; asking for it afterwards lets the error name
        // that reason instead of a broken list.
        if (m_xml->nestsTooDeep()) shape = Shape::TooDeep;
        m_holdsDictionary = m_xml->holdsDictionary();
    } else if (m_form == Form::Binary) {
        shape = readBinary();
    }
    if (shape != Shape::Readable || !m_holdsDictionary) {
        HVXError::set(error, HVXCocoaErrorDomain, HVXFileReadCorruptFileError,
                      {{HVXLocalizedDescriptionKey, refusal(shape)}});
        return nullptr;
    }
    if (m_builder.leftOut() > 0)
        HVXLog(QStringLiteral("Music library: %1 track(s), playlist(s) or item(s) holding a NUL "
                              "character left out")
                   .arg(m_builder.leftOut()));
    return m_builder.library();
}
