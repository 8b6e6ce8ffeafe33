#include "HVXPropertyListNodes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Whether the node's text holds a NUL: the library writes a key's every byte into its XML form,
// while its key getter would assert on it.
bool keyHoldsNul(plist_t key) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(key, &xml, &length);
    const bool holdsNul = !xml || std::memchr(xml, 0, length);
    plist_to_xml_free(xml);
    return holdsNul;
}

// The big-endian unsigned number of size bytes at offset, when they are within bytes.
std::optional<quint64> number(const QByteArray& bytes, quint64 offset, quint64 size) {
    if (size == 0 || size > 8 || offset > quint64(bytes.size()) ||
        size > quint64(bytes.size()) - offset)
        return std::nullopt;
    quint64 value = 0;
    for (quint64 i = 0; i < size; ++i) value = value << 8 | quint8(bytes[qsizetype(offset + i)]);
    return value;
}

// What a binary list's trailer says of its object table.
struct Trailer {
    quint64 offsetSize = 0;
    quint64 referenceSize = 0;
    quint64 objectCount = 0;
    quint64 topObject = 0;
    quint64 tableOffset = 0;
    // Where the trailer starts: every object lies before it.
    quint64 start = 0;
};

std::optional<Trailer> trailerOf(const QByteArray& list) {
    constexpr quint64 kTrailerSize = 32;
    if (!list.startsWith("bplist00") || quint64(list.size()) < 8 + kTrailerSize) return {};
    Trailer trailer;
    trailer.start = quint64(list.size()) - kTrailerSize;
    const auto offsetSize = number(list, trailer.start + 6, 1);
    const auto referenceSize = number(list, trailer.start + 7, 1);
    const auto objectCount = number(list, trailer.start + 8, 8);
    const auto topObject = number(list, trailer.start + 16, 8);
    const auto tableOffset = number(list, trailer.start + 24, 8);
    if (!offsetSize || !referenceSize || !objectCount || !topObject || !tableOffset ||
        *offsetSize == 0 || *offsetSize > 8 || *referenceSize == 0 || *referenceSize > 8 ||
        *tableOffset >= trailer.start ||
        *objectCount > (trailer.start - *tableOffset) / *offsetSize || *topObject >= *objectCount)
        return {};
    trailer.offsetSize = *offsetSize;
    trailer.referenceSize = *referenceSize;
    trailer.objectCount = *objectCount;
    trailer.topObject = *topObject;
    trailer.tableOffset = *tableOffset;
    return trailer;
}

// An object of a binary list: its kind (the marker's high half), its count of bytes, characters
// or entries when its kind has one, and where its contents start.
struct Object {
    quint8 kind = 0;
    quint64 count = 0;
    quint64 start = 0;

    bool isContainer() const { return kind == 0xA || kind == 0xC || kind == 0xD; }
    bool isText() const { return kind >= 0x4 && kind <= 0x6; }
};

std::optional<Object> objectAt(const QByteArray& list, const Trailer& trailer, quint64 index) {
    if (index >= trailer.objectCount) return {};
    const auto offset =
        number(list, trailer.tableOffset + index * trailer.offsetSize, trailer.offsetSize);
    const auto marker = offset && *offset < trailer.start ? number(list, *offset, 1) : std::nullopt;
    if (!marker) return {};
    Object object{.kind = quint8(*marker >> 4), .count = *marker & 0xF, .start = *offset + 1};
    if (!object.isContainer() && !object.isText()) return object;
    if (object.count == 0xF) {
        // A count of 15 or more: the integer object that follows the marker.
        const auto integer = number(list, object.start, 1);
        if (!integer || (*integer >> 4) != 0x1 || (*integer & 0xF) > 3) return {};
        const quint64 size = quint64(1) << (*integer & 0xF);
        const auto count = number(list, object.start + 1, size);
        if (!count) return {};
        object.count = *count;
        object.start += 1 + size;
    }
    return object;
}

// The bytes of the object's contents: its text, or its references to other objects.
std::optional<quint64> contentSize(const Object& object, const Trailer& trailer) {
    const quint64 unit = object.kind == 0x6     ? 2
                         : object.kind == 0xD   ? 2 * trailer.referenceSize
                         : object.isContainer() ? trailer.referenceSize
                         : object.isText()      ? 1
                                                : 0;
    if (object.start > trailer.start ||
        (unit && object.count > (trailer.start - object.start) / unit))
        return {};
    return object.count * unit;
}

// The walk over the objects reached from the top that HVXBinaryPropertyListShapeOf() makes,
// depth first and without recursion; an object referred to again is not walked again.
class TreeWalk {
public:
    TreeWalk(const QByteArray& list, const Trailer& trailer)
        : m_list(list),
          m_trailer(trailer),
          m_largest(32 * quint64(list.size()) + 64 * 1024 * 1024),
          m_treeBytes(trailer.objectCount, 0),
          m_states(trailer.objectCount, State::New) {}

    HVXPropertyListShape shape() {
        using Shape = HVXPropertyListShape;
        if (!open(m_trailer.topObject)) return Shape::Broken;
        while (!m_path.empty()) {
            Open& container = m_path.back();
            if (container.nextReference == container.references) {
                const Open closed = container;
                m_path.pop_back();
                m_states[closed.index] = State::Done;
                m_treeBytes[closed.index] = closed.treeBytes;
                if (!m_path.empty() && !add(m_path.back(), closed.treeBytes))
                    return Shape::TooLarge;
                continue;
            }
            const auto child = number(
                m_list,
                container.firstReference + container.nextReference++ * m_trailer.referenceSize,
                m_trailer.referenceSize);
            if (!child || *child >= m_trailer.objectCount || m_states[*child] == State::Open)
                return Shape::Broken;
            if (m_states[*child] == State::Done) {
                if (!add(container, m_treeBytes[*child])) return Shape::TooLarge;
                continue;
            }
            if (m_path.size() == kDeepestNesting) return Shape::TooDeep;
            if (!open(*child)) return Shape::Broken;
        }
        return Shape::Readable;
    }

private:
    static constexpr size_t kDeepestNesting = 1000;
    static constexpr quint64 kBytesPerValue = 128;
    enum class State : quint8 { New, Open, Done };
    struct Open {
        quint64 index;
        quint64 firstReference;
        quint64 references;
        quint64 nextReference;
        quint64 treeBytes;
    };

    // Starts walking the object; false when it does not read.
    bool open(quint64 index) {
        const auto object = objectAt(m_list, m_trailer, index);
        const auto contents = object ? contentSize(*object, m_trailer) : std::nullopt;
        if (!contents) return false;
        m_states[index] = State::Open;
        Open entry{.index = index,
                   .firstReference = object->start,
                   .references = 0,
                   .nextReference = 0,
                   .treeBytes = kBytesPerValue};
        if (object->isContainer()) {
            entry.references = *contents / m_trailer.referenceSize;
        } else {
            // UTF-16 text becomes UTF-8, up to three bytes a unit.
            entry.treeBytes += object->kind == 0x6 ? 3 * object->count : *contents;
        }
        m_path.push_back(entry);
        return true;
    }

    // Counts a contained tree's bytes in its container's; false once past the largest tree.
    bool add(Open& container, quint64 bytes) const {
        container.treeBytes += std::min(bytes, m_largest);
        return container.treeBytes <= m_largest;
    }

    const QByteArray& m_list;
    const Trailer& m_trailer;
    const quint64 m_largest;
    std::vector<quint64> m_treeBytes;
    std::vector<State> m_states;
    std::vector<Open> m_path;
};

}  // namespace

void HVXStandInForBinaryNuls(QByteArray& list) {
    const auto trailer = trailerOf(list);
    if (!trailer) return;
    for (quint64 index = 0; index < trailer->objectCount; ++index) {
        // An ASCII string.
        const auto object = objectAt(list, *trailer, index);
        if (!object || object->kind != 0x5 || !contentSize(*object, *trailer)) continue;
        char* text = list.data() + object->start;
        for (quint64 i = 0; i < object->count; ++i) {
            if (text[i] == 0) text[i] = HVXBinaryNulStandIn.front();
        }
    }
}

HVXPropertyListShape HVXBinaryPropertyListShapeOf(const QByteArray& list) {
    // The library reads lists of 4 GB at most.
    if (quint64(list.size()) > std::numeric_limits<uint32_t>::max())
        return HVXPropertyListShape::TooLarge;
    const auto trailer = trailerOf(list);
    if (!trailer) return HVXPropertyListShape::Broken;
    return TreeWalk(list, *trailer).shape();
}

std::optional<std::string> HVXPropertyListItemKey(plist_t item, std::string_view nulStandIn) {
    const plist_t key = plist_dict_item_get_key(item);
    if (!key || plist_get_node_type(key) != PLIST_KEY || keyHoldsNul(key)) return std::nullopt;
    char* text = nullptr;
    plist_get_key_val(key, &text);
    if (!text) return std::nullopt;
    std::string result(text);
    std::free(text);
    if (result.find(nulStandIn) != std::string::npos) return std::nullopt;
    return result;
}

std::optional<std::string_view> HVXPropertyListString(plist_t node, std::string_view nulStandIn) {
    if (plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return std::string_view();
    const std::string_view string(text, size_t(length));
    if (string.find('\0') != std::string_view::npos ||
        string.find(nulStandIn) != std::string_view::npos)
        return std::nullopt;
    return string;
}
