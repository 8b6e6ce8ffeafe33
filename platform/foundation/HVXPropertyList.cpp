#include "HVXPropertyList.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "HVXFoundationLog.h"

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr qint64 kPropertyListEpoch = 978307200;
constexpr int kMaximumPropertyListDepth = 64;

QString takeString(char* text) {
    const QString string = text ? QString::fromUtf8(text) : QString();
    std::free(text);
    return string;
}

// Whether the node's text holds a NUL character: the library writes texts whole as XML.
bool writesANul(plist_t node) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    const bool nul = xml && std::memchr(xml, 0, length);
    plist_to_xml_free(xml);
    return nul;
}

// Reads a parsed property list. A text holding a NUL character cannot be taken as it is: the
// library's XML reader loses what follows it and the library asserts on such a key. So such a
// string reads as no value and an entry with such a key is left out, each counted.
class Reader {
public:
    explicit Reader(plist_t root) : m_keysMayHoldNul(writesANul(root)) {}

    int refused() const { return m_refused; }

    QVariant read(plist_t node, int depth) {
        if (!node || depth > kMaximumPropertyListDepth) return {};
        switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN: {
                uint8_t value = 0;
                plist_get_bool_val(node, &value);
                return bool(value);
            }
            case PLIST_UINT: {
                uint64_t value = 0;
                plist_get_uint_val(node, &value);
                // Property lists hold signed integers in this node type.
                return qint64(value);
            }
            case PLIST_REAL: {
                double value = 0;
                plist_get_real_val(node, &value);
                return value;
            }
            case PLIST_STRING: {
                uint64_t length = 0;
                const char* text = plist_get_string_ptr(node, &length);
                if (!text) return QString();
                if (std::memchr(text, 0, length)) {
                    ++m_refused;
                    return {};
                }
                return QString::fromUtf8(text, qsizetype(length));
            }
            case PLIST_DATA: {
                uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(node, &length);
                return bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray();
            }
            case PLIST_DATE: {
                int32_t seconds = 0;
                int32_t microseconds = 0;
                plist_get_date_val(node, &seconds, &microseconds);
                return QDateTime::fromMSecsSinceEpoch(
                    (kPropertyListEpoch + seconds) * 1000 + microseconds / 1000, QTimeZone::utc());
            }
            case PLIST_ARRAY: {
                QVariantList list;
                const uint32_t count = plist_array_get_size(node);
                for (uint32_t i = 0; i < count; ++i) {
                    list.append(read(plist_array_get_item(node, i), depth + 1));
                }
                return list;
            }
            case PLIST_DICT: {
                QVariantMap map;
                plist_dict_iter iterator = nullptr;
                plist_dict_new_iter(node, &iterator);
                if (!iterator) return map;
                for (;;) {
                    plist_t item = nullptr;
                    plist_dict_next_item(node, iterator, nullptr, &item);
                    if (!item) break;
                    plist_t keyNode = plist_dict_item_get_key(item);
                    if (!keyNode || (m_keysMayHoldNul && writesANul(keyNode))) {
                        ++m_refused;
                        continue;
                    }
                    char* key = nullptr;
                    plist_get_key_val(keyNode, &key);
                    map.insert(takeString(key), read(item, depth + 1));
                }
                std::free(iterator);
                return map;
            }
            default:
                return {};
        }
    }

private:
    const bool m_keysMayHoldNul;
    int m_refused = 0;
};

}  // namespace

QVariant HVXPropertyListValue(const QByteArray& data) {
    if (data.isEmpty() || quint64(data.size()) > std::numeric_limits<uint32_t>::max()) return {};
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root) return {};
    Reader reader(root);
    const QVariant value = reader.read(root, 0);
    plist_free(root);
    if (reader.refused() > 0)
        HVXLog(QStringLiteral("Property list: %1 string(s) or key(s) holding a NUL character left "
                              "out")
                   .arg(reader.refused()));
    return value;
}
