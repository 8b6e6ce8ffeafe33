#include "HVXPropertyList.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "HVXFoundationLog.h"
#include "HVXPropertyListNodes.h"

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr qint64 kPropertyListEpoch = 978307200;
constexpr int kMaximumPropertyListDepth = 64;

// U+FFFF in UTF-8: no XML text may hold it, so in a list read from XML it stands for a NUL.
constexpr std::string_view kNulStandIn = "\xEF\xBF\xBF";

// The length of the NUL character reference ("&#0;", "&#x00;", ...) at the start of xml, 0 when
// there is none.
qsizetype nulReferenceLength(QByteArrayView xml) {
    qsizetype at = 2;
    if (!xml.startsWith("&#")) return 0;
    if (at < xml.size() && xml[at] == 'x') ++at;
    const qsizetype digits = at;
    while (at < xml.size() && xml[at] == '0') ++at;
    return at > digits && at < xml.size() && xml[at] == ';' ? at + 1 : 0;
}

// The length of the comment or CDATA section at the start of xml (to its end, or the end of xml
// when it has none), 0 when none starts there. Character references are text in these.
qsizetype verbatimLength(QByteArrayView xml) {
    QByteArrayView end;
    if (xml.startsWith("<!--")) end = "-->";
    if (xml.startsWith("<![CDATA[")) end = "]]>";
    if (end.isEmpty()) return 0;
    const qsizetype found = xml.indexOf(end, 4);
    return found < 0 ? xml.size() : found + end.size();
}

// The XML list with each NUL byte, and each NUL character reference outside comments and CDATA
// sections, written as U+FFFF: the library's XML reader ends a text at a NUL byte and refuses a
// whole list holding a NUL reference, so neither NUL could be refused entry by entry.
QByteArray withNulsStoodIn(QByteArrayView xml) {
    QByteArray result;
    result.reserve(xml.size());
    const auto append = [&result](QByteArrayView bytes) {
        for (const char c : bytes) {
            if (c == 0) {
                result.append(kNulStandIn.data(), qsizetype(kNulStandIn.size()));
            } else {
                result.append(c);
            }
        }
    };
    for (qsizetype at = 0; at < xml.size();) {
        const QByteArrayView rest = xml.sliced(at);
        if (const qsizetype verbatim = verbatimLength(rest)) {
            append(rest.first(verbatim));
            at += verbatim;
        } else if (const qsizetype reference = nulReferenceLength(rest)) {
            append(QByteArrayView("\0", 1));
            at += reference;
        } else {
            append(rest.first(1));
            ++at;
        }
    }
    return result;
}

// Reads a parsed property list. A text holding a NUL character is not taken: such a string reads
// as no value and an entry with such a key is left out, each counted.
class Reader {
public:
    explicit Reader(bool fromXML) : m_nulStandIn(fromXML ? kNulStandIn : HVXBinaryNulStandIn) {}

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
                const std::optional<std::string_view> text =
                    HVXPropertyListString(node, m_nulStandIn);
                if (!text) {
                    ++m_refused;
                    return {};
                }
                return QString::fromUtf8(text->data(), qsizetype(text->size()));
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
                // The library finds an item by its index by counting from the first.
                QVariantList list;
                plist_array_iter iterator = nullptr;
                plist_array_new_iter(node, &iterator);
                if (!iterator) return list;
                for (;;) {
                    plist_t item = nullptr;
                    plist_array_next_item(node, iterator, &item);
                    if (!item) break;
                    list.append(read(item, depth + 1));
                }
                std::free(iterator);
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
                    const std::optional<std::string> key =
                        HVXPropertyListItemKey(item, m_nulStandIn);
                    if (!key) {
                        ++m_refused;
                        continue;
                    }
                    map.insert(QString::fromStdString(*key), read(item, depth + 1));
                }
                std::free(iterator);
                return map;
            }
            default:
                return {};
        }
    }

private:
    const std::string_view m_nulStandIn;
    int m_refused = 0;
};

// Why a list of the shape was not given to the library; empty when it was.
QString refusalOf(HVXPropertyListShape shape) {
    switch (shape) {
        case HVXPropertyListShape::Readable:
        case HVXPropertyListShape::Broken:
            return {};
        case HVXPropertyListShape::TooDeep:
            return QStringLiteral("The property list nests its values too deeply to be read.");
        case HVXPropertyListShape::TooLarge:
            return QStringLiteral("The property list would take too much memory to read.");
    }
    return {};
}

}  // namespace

QVariant HVXPropertyListValue(const QByteArray& data, QString* refusal) {
    const auto refuse = [refusal](HVXPropertyListShape shape) {
        if (refusal) *refusal = refusalOf(shape);
        return QVariant();
    };
    if (data.isEmpty()) return refuse(HVXPropertyListShape::Broken);
    const bool isBinary = data.startsWith("bplist00");
    const HVXPropertyListShape shape =
        isBinary ? HVXBinaryPropertyListShapeOf(data) : HVXXMLPropertyListShapeOf(data);
    if (shape != HVXPropertyListShape::Readable) return refuse(shape);
    QByteArray list = isBinary ? data : withNulsStoodIn(data);
    if (isBinary) HVXStandInForBinaryNuls(list);
    // Each NUL stood in for grows the text.
    if (quint64(list.size()) > std::numeric_limits<uint32_t>::max())
        return refuse(HVXPropertyListShape::TooLarge);
    plist_t root = nullptr;
    plist_from_memory(list.constData(), uint32_t(list.size()), &root);
    if (!root) return refuse(HVXPropertyListShape::Broken);
    Reader reader(!isBinary);
    const QVariant value = reader.read(root, 0);
    plist_free(root);
    if (reader.refused() > 0)
        HVXLog(QStringLiteral("Property list: %1 string(s) or key(s) holding a NUL character left "
                              "out")
                   .arg(reader.refused()));
    return value;
}
