/*
 * Turns property-list bytes into Qt values by one of two ways, chosen by the first eight bytes.
 * XML goes whole to HVXReadXMLPropertyList(). A binary list is first checked for its shape, then
 * copied and its NUL bytes replaced, then parsed by libplist, and finally Reader walks the node
 * tree recursively and copies each value out before the tree is freed. That order matters: the
 * library must not meet a list that fails the check, and the replacement has to precede parsing.
 */
#include "HVXPropertyList.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "HVXFoundationLog.h"
#include "HVXPropertyListNodes.h"
#include "HVXXMLPropertyList.h"

namespace {

// Bounds the recursion of Reader::read(). The root is at depth 0, so a value at depth 64 is still
// read and one at depth 65 becomes an invalid QVariant, while its containers are kept.
constexpr int kMaximumPropertyListDepth = 64;

// Reads a parsed binary property list. A text holding a NUL character is not taken: such a string
// reads as no value and an entry with such a key is left out, each counted.
class Reader {
public:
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
                // The cast brings negative numbers back: a node holding 0xFFFFFFFFFFFFFFFF reads
                // as -1.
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
                // The view points into the node, so the QString made from it has to be a copy that
                // outlives plist_free().
                const std::optional<std::string_view> text =
                    HVXPropertyListString(node, HVXBinaryNulStandIn);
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
                // Seconds count from 2001, so the epoch is added before scaling to milliseconds: 0
                // seconds and 500000 microseconds give 978307200500. The epoch is a qint64, which
                // keeps the sum and product from overflowing 32 bits.
                return QDateTime::fromMSecsSinceEpoch(
                    (HVXPropertyListEpoch + seconds) * 1000 + microseconds / 1000,
                    QTimeZone::utc());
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
                    // A value that cannot be read is still appended, as an invalid QVariant, so
                    // the items after it keep their indexes.
                    list.append(read(item, depth + 1));
                }
                // The iterator is allocated by the library but owned by the caller.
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
                    // No key is asked for here, because the library's key getter asserts on a key
                    // holding a NUL. HVXPropertyListItemKey() checks the key before fetching it.
                    plist_dict_next_item(node, iterator, nullptr, &item);
                    if (!item) break;
                    const std::optional<std::string> key =
                        HVXPropertyListItemKey(item, HVXBinaryNulStandIn);
                    if (!key) {
                        ++m_refused;
                        // The value under a refused key is not visited, so texts inside it are not
                        // counted.
                        continue;
                    }
                    // Should a key occur twice, the later value replaces the earlier one.
                    map.insert(QString::fromStdString(*key), read(item, depth + 1));
                }
                std::free(iterator);
                return map;
            }
            // Node types without a case above, such as UIDs, read as invalid.
            default:
                return {};
        }
    }

private:
    int m_refused = 0;
};

// Why a list of the shape was not read; empty when it was, or when a binary list is broken.
QString refusalOf(HVXPropertyListShape shape, const QString& problem = {}) {
    switch (shape) {
        case HVXPropertyListShape::Readable:
            return {};
        case HVXPropertyListShape::Broken:
            // An empty or broken binary list comes with no problem text and so gives no message.
            if (problem.isEmpty()) return {};
            return QStringLiteral("The property list does not read: %1.").arg(problem);
        case HVXPropertyListShape::TooDeep:
            return QStringLiteral("The property list nests its values too deeply to be read.");
        case HVXPropertyListShape::TooLarge:
            if (problem.isEmpty())
                return QStringLiteral("The property list would take too much memory to read.");
            return QStringLiteral("The property list is too large to read: %1.").arg(problem);
    }
    return {};
}

void logRefusedTexts(int refused) {
    if (refused > 0)
        HVXLog(QStringLiteral("Property list: %1 string(s) or key(s) holding a NUL character left "
                              "out")
                   .arg(refused));
}

}  // namespace

QVariant HVXPropertyListValue(const QByteArray& data, QString* refusal) {
    const auto refuse = [refusal](HVXPropertyListShape shape, const QString& problem = {}) {
        if (refusal) *refusal = refusalOf(shape, problem);
        return QVariant();
    };
    // Broken without a problem text: the caller gets an invalid value and an empty refusal.
    if (data.isEmpty()) return refuse(HVXPropertyListShape::Broken);
    if (!data.startsWith("bplist00")) {
        HVXXMLPropertyListReading reading = HVXReadXMLPropertyList(data);
        logRefusedTexts(reading.refusedTexts);
        if (reading.shape != HVXPropertyListShape::Readable)
            return refuse(reading.shape, reading.problem);
        return std::move(reading.value);
    }
    // This check also bounds the size to what fits the uint32_t passed to plist_from_bin(). It
    // allows nesting up to 1000 levels, so a list can pass here and still lose its values below
    // Reader's own limit.
    if (const HVXPropertyListShape shape = HVXBinaryPropertyListShapeOf(data);
        shape != HVXPropertyListShape::Readable)
        return refuse(shape);
    // The copy shares its bytes with data until the first write detaches it, so the caller's array
    // stays unchanged.
    QByteArray list = data;
    HVXStandInForBinaryNuls(list);
    plist_t root = nullptr;
    plist_from_bin(list.constData(), uint32_t(list.size()), &root);
    if (!root) return refuse(HVXPropertyListShape::Broken);
    Reader reader;
    const QVariant value = reader.read(root, 0);
    plist_free(root);
    logRefusedTexts(reader.refused());
    return value;
}
