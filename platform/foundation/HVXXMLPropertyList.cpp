#include "HVXXMLPropertyList.h"

#include <expat.h>

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "HVXXMLNulFilter.h"

namespace {

constexpr qsizetype kLargestList = 256 * 1024 * 1024;
constexpr size_t kDeepestNesting = 1000;
constexpr size_t kDeepestValue = 64;
// A value's variant and its place in a list or a dictionary's node.
constexpr qint64 kBytesPerValue = 64;

enum class Element : quint8 {
    Plist,
    Dict,
    Array,
    Key,
    String,
    Integer,
    Real,
    Date,
    Data,
    True,
    False,
    Unknown
};

Element elementNamed(const char* name) {
    static constexpr std::pair<const char*, Element> kElements[] = {
        {"key", Element::Key},   {"string", Element::String}, {"integer", Element::Integer},
        {"dict", Element::Dict}, {"true", Element::True},     {"false", Element::False},
        {"date", Element::Date}, {"array", Element::Array},   {"real", Element::Real},
        {"data", Element::Data}, {"plist", Element::Plist},
    };
    for (const auto& [elementName, element] : kElements) {
        if (std::strcmp(name, elementName) == 0) return element;
    }
    return Element::Unknown;
}

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view withoutLeadingSpace(std::string_view text) {
    while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
    return text;
}

// Unsigned integers past the signed range read as their two's complement, as in binary lists.
qint64 integerOf(const std::string& text) {
    if (withoutLeadingSpace(text).starts_with('-')) return std::strtoll(text.c_str(), nullptr, 0);
    return qint64(std::strtoull(text.c_str(), nullptr, 0));
}

double realOf(std::string_view text) {
    text = withoutLeadingSpace(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

QDateTime dateOf(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute,
                    &second) == 6) {
        const QDateTime date(QDate(year, month, day), QTime(hour, minute, second),
                             QTimeZone::utc());
        if (date.isValid()) return date;
    }
    const bool isEmpty = withoutLeadingSpace(text).empty();
    return QDateTime::fromSecsSinceEpoch(isEmpty ? HVXPropertyListEpoch : 0, QTimeZone::utc());
}

// Builds the list's values from the parser's events on a stack of open containers.
class Builder {
public:
    Builder(XML_Parser parser, HVXXMLNulFilter& nuls) : m_parser(parser), m_nuls(nuls) {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Builder::onStart, &Builder::onEnd);
        XML_SetCharacterDataHandler(parser, &Builder::onText);
        XML_SetEntityDeclHandler(parser, &Builder::onEntityDeclaration);
        XML_SetSkippedEntityHandler(parser, &Builder::onSkippedEntity);
    }

    HVXXMLPropertyListReading reading(bool parsed) {
        HVXXMLPropertyListReading result;
        result.refusedTexts = m_refusedTexts;
        result.values = m_values;
        result.bytes = m_bytes;
        if (m_nestsTooDeep) {
            result.shape = HVXPropertyListShape::TooDeep;
        } else if (m_tooLarge) {
            result.shape = HVXPropertyListShape::TooLarge;
            result.problem = m_problem;
        } else if (!parsed) {
            result.problem = m_problem.isEmpty() ? expatProblem() : m_problem;
        } else if (!m_hasRoot) {
            result.problem = QStringLiteral("it holds no value");
        } else {
            result.shape = HVXPropertyListShape::Readable;
            result.value = std::move(m_root);
        }
        return result;
    }

private:
    struct Frame {
        Frame(Element element, bool keeps) : element(element), keeps(keeps) {}
        Element element;
        // Values nested too deep are read through, not kept.
        bool keeps;
        QVariantList items;
        QVariantMap entries;
        // A dictionary's key waiting for its value, and whether it was refused.
        QString key;
        bool hasKey = false;
        bool keyRefused = false;
        // A "plist" element's value read: later ones are not.
        bool hasValue = false;
    };

    static Builder& of(void* builder) { return *static_cast<Builder*>(builder); }
    static void onStart(void* builder, const char* name, const char**) {
        of(builder).start(elementNamed(name));
    }
    static void onEnd(void* builder, const char*) { of(builder).end(); }
    static void onText(void* builder, const char* text, int length) {
        Builder& self = of(builder);
        const bool holdsNul =
            self.m_nuls.holdsNul(uint64_t(XML_GetCurrentByteIndex(self.m_parser)),
                                 uint64_t(XML_GetCurrentByteCount(self.m_parser)));
        self.text(std::string_view(text, size_t(length)), holdsNul);
    }
    static void onEntityDeclaration(void* builder, const XML_Char*, int, const XML_Char*, int,
                                    const XML_Char*, const XML_Char*, const XML_Char*,
                                    const XML_Char*) {
        of(builder).fail(QStringLiteral("an entity declaration"));
    }
    static void onSkippedEntity(void* builder, const XML_Char*, int) {
        of(builder).fail(QStringLiteral("an undeclared entity"));
    }

    void start(Element element) {
        if (m_stopped) return;
        if (++m_depth > kDeepestNesting) {
            m_nestsTooDeep = true;
            return stop();
        }
        if (m_inLeaf || element == Element::Unknown)
            return fail(QStringLiteral("an element no property list holds"));
        if (element == Element::Plist) {
            if (!m_frames.empty())
                return fail(QStringLiteral("a \"plist\" element within another"));
            m_frames.emplace_back(element, true);
            return;
        }
        Frame* parent = m_frames.empty() ? nullptr : &m_frames.back();
        const bool inDictionary = parent && parent->element == Element::Dict;
        if (element == Element::Key) {
            if (!inDictionary || parent->hasKey)
                return fail(QStringLiteral("a key that no value of a dictionary follows"));
        } else if (inDictionary && !parent->hasKey) {
            return fail(QStringLiteral("a dictionary's value without its key"));
        }
        if (element == Element::Dict || element == Element::Array) {
            m_frames.emplace_back(element, keepsValues());
            return;
        }
        m_inLeaf = true;
        m_leaf = element;
        m_leafHoldsNul = false;
        m_text.clear();
    }

    void end() {
        if (m_stopped) return;
        --m_depth;
        if (m_inLeaf) return endLeaf();
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (frame.element == Element::Plist) return;
        if (!frame.keeps) return deliver({});
        if (frame.element == Element::Array) return deliver(std::move(frame.items));
        deliver(std::move(frame.entries));
    }

    void text(std::string_view text, bool holdsNul) {
        if (m_stopped) return;
        if (m_inLeaf) {
            m_leafHoldsNul = m_leafHoldsNul || holdsNul;
            m_text.append(text);
            // Up to two bytes a byte once a string.
            if (m_bytes + 2 * qint64(m_text.size()) > HVXXMLPropertyListMostBytes)
                return tooLarge();
        } else if (holdsNul || !std::all_of(text.begin(), text.end(), isXMLSpace)) {
            fail(QStringLiteral("text outside a value"));
        }
    }

    void endLeaf() {
        m_inLeaf = false;
        const bool keeps = keepsValues();
        const bool refused =
            m_leafHoldsNul && (m_leaf == Element::Key || m_leaf == Element::String);
        if (refused && keeps) ++m_refusedTexts;
        const QString text = QString::fromUtf8(m_text.data(), qsizetype(m_text.size()));
        switch (m_leaf) {
            case Element::Key: {
                Frame& dictionary = m_frames.back();
                if (keeps) m_bytes += 2 * text.size();
                dictionary.key = text;
                dictionary.hasKey = true;
                dictionary.keyRefused = refused;
                return;
            }
            case Element::String:
                return deliver(refused ? QVariant() : QVariant(text));
            case Element::Integer:
                return deliver(integerOf(m_text));
            case Element::Real:
                return deliver(realOf(m_text));
            case Element::Date:
                return deliver(dateOf(m_text));
            case Element::Data:
                return deliver(QByteArray::fromBase64(QByteArray::fromStdString(m_text)));
            case Element::True:
            case Element::False:
                return deliver(m_leaf == Element::True);
            default:
                return;
        }
    }

    // Whether a value starting now is kept: one within 64 levels of containers.
    bool keepsValues() const {
        size_t containers = 0;
        if (!m_frames.empty()) {
            if (!m_frames.back().keeps) return false;
            containers = m_frames.size() - (m_frames.front().element == Element::Plist ? 1 : 0);
        }
        return containers <= kDeepestValue;
    }

    void deliver(QVariant value) {
        if (++m_values > HVXXMLPropertyListMostValues) return tooLarge();
        if (m_frames.empty() || m_frames.back().keeps) {
            m_bytes += kBytesPerValue + payloadBytes(value);
            if (m_bytes > HVXXMLPropertyListMostBytes) return tooLarge();
        }
        if (m_frames.empty()) {
            m_root = std::move(value);
            m_hasRoot = true;
            return;
        }
        Frame& parent = m_frames.back();
        switch (parent.element) {
            case Element::Plist:
                if (!parent.hasValue) {
                    m_root = std::move(value);
                    m_hasRoot = true;
                }
                parent.hasValue = true;
                return;
            case Element::Array:
                if (parent.keeps) parent.items.append(std::move(value));
                return;
            default:
                if (parent.keeps && !parent.keyRefused)
                    parent.entries.insert(parent.key, std::move(value));
                parent.hasKey = false;
                return;
        }
    }

    void fail(const QString& what) {
        if (m_stopped) return;
        m_problem = QStringLiteral("%1 (line %2, column %3)")
                        .arg(what)
                        .arg(XML_GetCurrentLineNumber(m_parser))
                        .arg(XML_GetCurrentColumnNumber(m_parser) + 1);
        stop();
    }

    void stop() {
        m_stopped = true;
        XML_StopParser(m_parser, XML_FALSE);
    }

    // Stops at the first value past a bound, saying which.
    void tooLarge() {
        if (m_stopped) return;
        m_tooLarge = true;
        m_problem = m_values > HVXXMLPropertyListMostValues
                        ? QStringLiteral("it holds more than %1 million values")
                              .arg(HVXXMLPropertyListMostValues / 1'000'000)
                        : QStringLiteral("its values would take more than %1 MB")
                              .arg(HVXXMLPropertyListMostBytes >> 20);
        stop();
    }

    static qint64 payloadBytes(const QVariant& value) {
        switch (value.typeId()) {
            case QMetaType::QString:
                return 2 * qint64(value.toString().size());
            case QMetaType::QByteArray:
                return value.toByteArray().size();
            default:
                return 0;
        }
    }

    QString expatProblem() const {
        return QStringLiteral("%1 (line %2, column %3)")
            .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))))
            .arg(XML_GetCurrentLineNumber(m_parser))
            .arg(XML_GetCurrentColumnNumber(m_parser) + 1);
    }

    const XML_Parser m_parser;
    HVXXMLNulFilter& m_nuls;
    std::vector<Frame> m_frames;
    size_t m_depth = 0;
    bool m_inLeaf = false;
    Element m_leaf = Element::Unknown;
    bool m_leafHoldsNul = false;
    std::string m_text;
    QVariant m_root;
    bool m_hasRoot = false;
    int m_refusedTexts = 0;
    qint64 m_values = 0;
    qint64 m_bytes = 0;
    bool m_tooLarge = false;
    bool m_nestsTooDeep = false;
    bool m_stopped = false;
    QString m_problem;
};

}  // namespace

HVXXMLPropertyListReading HVXReadXMLPropertyList(QByteArrayView xml) {
    HVXXMLPropertyListReading tooLarge;
    tooLarge.shape = HVXPropertyListShape::TooLarge;
    if (xml.size() > kLargestList) return tooLarge;
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return tooLarge;
    HVXXMLNulFilter nuls;
    const std::string_view text =
        nuls.filter(std::string_view(xml.data(), size_t(xml.size())), true);
    Builder builder(parser.get(), nuls);
    const bool parsed =
        XML_Parse(parser.get(), text.data(), int(text.size()), XML_TRUE) == XML_STATUS_OK;
    return builder.reading(parsed);
}
