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

// The value of node; strings holding a NUL character (which the library cannot give whole) read
// as invalid and are counted in refusedStrings.
QVariant fromPropertyList(plist_t node, int depth, int& refusedStrings) {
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
                ++refusedStrings;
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
                list.append(
                    fromPropertyList(plist_array_get_item(node, i), depth + 1, refusedStrings));
            }
            return list;
        }
        case PLIST_DICT: {
            QVariantMap map;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            if (!iterator) return map;
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iterator, &key, &value);
                if (!key) break;
                map.insert(takeString(key), fromPropertyList(value, depth + 1, refusedStrings));
            }
            std::free(iterator);
            return map;
        }
        default:
            return {};
    }
}

}  // namespace

QVariant HVXPropertyListValue(const QByteArray& data) {
    if (data.isEmpty() || quint64(data.size()) > std::numeric_limits<uint32_t>::max()) return {};
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root) return {};
    int refusedStrings = 0;
    const QVariant value = fromPropertyList(root, 0, refusedStrings);
    plist_free(root);
    if (refusedStrings > 0)
        HVXLog(
            QStringLiteral("Property list: %1 string(s) holding a NUL character read as no value")
                .arg(refusedStrings));
    return value;
}
