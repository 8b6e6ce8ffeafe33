#include "ITLibraryExportReader.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <utility>

#include "ITLibraryXMLExportParser.h"

namespace {

constexpr QByteArrayView kBinaryMagic("bplist00");

using Value = ITLibraryExportValue;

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

void readValue(plist_t node, Value& value) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t result = 0;
            plist_get_bool_val(node, &result);
            value.setBoolean(result != 0);
            break;
        }
        case PLIST_UINT: {
            uint64_t result = 0;
            plist_get_uint_val(node, &result);
            // The node holds signed integers.
            value.setInteger(qint64(result));
            break;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* bytes = plist_get_string_ptr(node, &length);
            value.setString(std::string_view(bytes, size_t(length)));
            break;
        }
        case PLIST_ARRAY:
            value.type = Value::Array;
            break;
        default:
            value.type = Value::Other;
            break;
    }
}

// Fills the fields that entry names from the dictionary's keys.
template <typename Entry>
void readEntry(plist_t dictionary, Entry& entry) {
    entry.clear();
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iterator, &key, &value);
        if (!value) {
            std::free(key);
            break;
        }
        if (Value* field = entry.field(key)) readValue(value, *field);
        std::free(key);
    }
    std::free(iterator);
}

void readTracks(plist_t tracks, ITLibraryExportBuilder& builder) {
    if (!tracks || plist_get_node_type(tracks) != PLIST_DICT) return;
    ITLibraryExportBuilder::Track track;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(tracks, &iterator);
    for (;;) {
        plist_t entry = nullptr;
        plist_dict_next_item(tracks, iterator, nullptr, &entry);
        if (!entry) break;
        if (plist_get_node_type(entry) != PLIST_DICT) continue;
        readEntry(entry, track);
        builder.addTrack(track);
    }
    std::free(iterator);
}

void readPlaylists(plist_t playlists, ITLibraryExportBuilder& builder) {
    if (!playlists || plist_get_node_type(playlists) != PLIST_ARRAY) return;
    ITLibraryExportBuilder::Playlist playlist;
    const uint32_t count = plist_array_get_size(playlists);
    for (uint32_t index = 0; index < count; ++index) {
        plist_t entry = plist_array_get_item(playlists, index);
        if (plist_get_node_type(entry) != PLIST_DICT) continue;
        readEntry(entry, playlist);
        plist_t items = plist_dict_get_item(entry, "Playlist Items");
        if (items && plist_get_node_type(items) == PLIST_ARRAY) {
            const uint32_t itemCount = plist_array_get_size(items);
            for (uint32_t item = 0; item < itemCount; ++item) {
                plist_t itemEntry = plist_array_get_item(items, item);
                if (plist_get_node_type(itemEntry) != PLIST_DICT) continue;
                Value trackID;
                if (plist_t value = plist_dict_get_item(itemEntry, "Track ID"))
                    readValue(value, trackID);
                playlist.addItem(trackID);
            }
        }
        builder.addPlaylist(playlist);
    }
}

}  // namespace

ITLibraryExportReader::ITLibraryExportReader(qint64 expectedSize) : m_expectedSize(expectedSize) {}

ITLibraryExportReader::~ITLibraryExportReader() = default;

bool ITLibraryExportReader::addData(QByteArrayView bytes) {
    if (m_form == Form::XML) return m_xml->parse(bytes.data(), bytes.size(), false);
    m_bytes.append(bytes);
    if (m_form == Form::Unknown && m_bytes.size() >= kBinaryMagic.size()) return chooseForm();
    return true;
}

bool ITLibraryExportReader::chooseForm() {
    if (m_bytes.startsWith(kBinaryMagic)) {
        m_form = Form::Binary;
        if (m_expectedSize > m_bytes.size()) m_bytes.reserve(m_expectedSize);
        return true;
    }
    m_form = Form::XML;
    m_xml = std::make_unique<ITLibraryXMLExportParser>(m_builder);
    const QByteArray bytes = std::exchange(m_bytes, QByteArray());
    return m_xml->parse(bytes.constData(), bytes.size(), false);
}

bool ITLibraryExportReader::readBinary() {
    if (m_bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
    plist_t root = nullptr;
    plist_from_bin(m_bytes.constData(), uint32_t(m_bytes.size()), &root);
    m_bytes = QByteArray();
    const PropertyList list(root);
    if (!root) return false;
    m_holdsDictionary = plist_get_node_type(root) == PLIST_DICT;
    if (m_holdsDictionary) {
        readTracks(plist_dict_get_item(root, "Tracks"), m_builder);
        readPlaylists(plist_dict_get_item(root, "Playlists"), m_builder);
    }
    return true;
}

std::shared_ptr<const ITLibrary> ITLibraryExportReader::finish(HVXError* error) {
    if (m_form == Form::Unknown && !m_bytes.isEmpty()) chooseForm();
    bool isPropertyList = false;
    if (m_form == Form::XML) {
        isPropertyList = m_xml->parse(nullptr, 0, true);
        m_holdsDictionary = m_xml->holdsDictionary();
    } else if (m_form == Form::Binary) {
        isPropertyList = readBinary();
    }
    if (!isPropertyList || !m_holdsDictionary) {
        HVXError::set(
            error, HVXCocoaErrorDomain, HVXFileReadCorruptFileError,
            {{HVXLocalizedDescriptionKey,
              isPropertyList ? QStringLiteral("The music library file holds no library.")
                             : QStringLiteral("The music library file is not a property list.")}});
        return nullptr;
    }
    return m_builder.library();
}
