#include "HVXPropertyListNodes.h"

#include <cstdlib>
#include <cstring>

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

}  // namespace

void HVXStandInForBinaryNuls(QByteArray& list) {
    constexpr quint64 kTrailerSize = 32;
    if (!list.startsWith("bplist00") || quint64(list.size()) < 8 + kTrailerSize) return;
    const quint64 trailer = quint64(list.size()) - kTrailerSize;
    const auto offsetSize = number(list, trailer + 6, 1);
    const auto objectCount = number(list, trailer + 8, 8);
    const auto tableOffset = number(list, trailer + 24, 8);
    if (!offsetSize || !objectCount || !tableOffset || *objectCount > trailer ||
        *tableOffset >= trailer)
        return;
    for (quint64 object = 0; object < *objectCount; ++object) {
        const auto offset = number(list, *tableOffset + object * *offsetSize, *offsetSize);
        const auto marker = offset ? number(list, *offset, 1) : std::nullopt;
        // An ASCII string: 0x5N holds N bytes, 0x5F a count given by the integer object after it.
        if (!marker || (*marker >> 4) != 0x5) continue;
        quint64 start = *offset + 1;
        std::optional<quint64> count = *marker & 0xF;
        if (*count == 0xF) {
            const auto integer = number(list, start, 1);
            if (!integer || (*integer >> 4) != 0x1) continue;
            const quint64 size = quint64(1) << (*integer & 0xF);
            count = number(list, start + 1, size);
            start += 1 + size;
        }
        if (!count || start > quint64(list.size()) || *count > quint64(list.size()) - start)
            continue;
        char* text = list.data() + start;
        for (quint64 i = 0; i < *count; ++i) {
            if (text[i] == 0) text[i] = HVXBinaryNulStandIn.front();
        }
    }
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
