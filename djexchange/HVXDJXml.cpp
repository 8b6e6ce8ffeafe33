/*
 * Checks bytes for well-formedness with expat, turns attribute texts into numbers and numbers and
 * dates into text, and saves documents through pugixml. The number readers accept null and answer
 * a text they cannot use with 0 or an empty optional. Two of the saving overloads end in the one
 * that takes a callback, which opens a save file, lets the callback fill it and commits only if
 * that returned true. The document overload streams through HVXDJDeviceWriter, whose flag carries
 * a failed write back to the callback.
 */
#include "HVXDJXml.h"

#include <expat.h>

#include <QIODevice>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>

#include "platform/foundation/HVXSaveFile.h"

namespace HVXDJ {

const char* const kHVXDJCreatedByApp = "Harmovexia";
const char* const kHVXDJCreatedByVersion = "10.0";

QString hvxNotWellFormed(const QByteArray& bytes, bool* declaresEntities) {
    // The parser takes at most INT_MAX bytes a call.
    constexpr qsizetype kLargestPiece = qsizetype(1) << 30;
    // Owns the parser, so that every return below frees it.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return QString();
    bool declared = false;
    if (declaresEntities) *declaresEntities = false;
    XML_SetUserData(parser.get(), &declared);
    XML_SetEntityDeclHandler(parser.get(),
                             [](void* declared, const XML_Char*, int, const XML_Char*, int,
                                const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) { *static_cast<bool*>(declared) = true; });
    qsizetype at = 0;
    // The condition comes last so that empty input still makes one final call, in which expat
    // reports that it found no element.
    do {
        const qsizetype piece = std::min(bytes.size() - at, kLargestPiece);
        const bool last = at + piece == bytes.size();
        if (XML_Parse(parser.get(), bytes.constData() + at, int(piece), last) == XML_STATUS_ERROR) {
            const XML_Error code = XML_GetErrorCode(parser.get());
            if (code == XML_ERROR_UNKNOWN_ENCODING) return QString();
            if (declaresEntities) *declaresEntities = declared;
            // Expat counts lines from 1 but columns from 0, hence the 1 added to the column.
            return QStringLiteral("%1 at line %2, column %3")
                .arg(QString::fromUtf8(XML_ErrorString(code)))
                .arg(XML_GetCurrentLineNumber(parser.get()))
                .arg(XML_GetCurrentColumnNumber(parser.get()) + 1);
        }
        at += piece;
    } while (at < bytes.size());
    return QString();
}

int hvxLeadingInt32(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    // strtoll stops at its own limits on overflow, so even a text beyond 64 bits is clamped below:
    // "99999999999" gives 2147483647.
    const long long value = std::strtoll(text, &end, 10);
    if (end == text) return 0;
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(value);
}

std::optional<quint64> hvxLeadingUInt64(const char* text) {
    if (!text) return std::nullopt;
    const char* start = text;
    while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r') ++start;
    quint64 value = 0;
    // For an unsigned value from_chars takes no sign, so "-1" fails, while " 42x" gives 42. It
    // skips no blanks either, which is why the loop above does.
    const auto [end, code] = std::from_chars(start, start + std::strlen(start), value);
    if (code != std::errc() || end == start) return std::nullopt;
    return value;
}

std::optional<double> hvxStrictDouble(const char* text) {
    if (!text) return std::nullopt;
    const QByteArray trimmed = QByteArray(text).trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    double value = 0;
    const auto [end, code] =
        std::from_chars(trimmed.constData(), trimmed.constData() + trimmed.size(), value);
    // The number must reach the end of the trimmed text: "12.5" passes and "12.5x" does not.
    // from_chars also reads "inf" and "nan", which the finite check turns away.
    if (code != std::errc() || end != trimmed.constData() + trimmed.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double hvxLeadingDouble(const char* text) {
    if (!text) return 0;
    const QByteArray trimmed = QByteArray(text).trimmed();
    double value = 0;
    const auto [end, code] =
        std::from_chars(trimmed.constData(), trimmed.constData() + trimmed.size(), value);
    // Text after the number is ignored, so "128.5x" gives 128.5. A number out of range gives 0, as
    // does a text without one.
    return code == std::errc() ? value : 0;
}

QString hvxShortestDouble(double value) {
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the result's error code needs no check.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString hvxLocalTimestamp(const QDateTime& date) {
    const QDateTime local = date.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is written apart, so the parts come from the absolute offset: -12600 seconds is 210
    // minutes, written "-0330".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

void hvxSetAttribute(pugi::xml_node node, const char* name, const QString& value) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) attribute = node.append_attribute(name);
    // pugixml copies the value, so the temporary UTF-8 bytes need not outlive this call.
    attribute.set_value(value.toUtf8().constData());
}

void HVXDJDeviceWriter::write(const void* data, size_t size) {
    // pugixml's writer interface returns nothing, so the first short write is kept in the flag and
    // later pieces are dropped.
    if (m_complete) {
        m_complete = m_device.write(static_cast<const char*>(data), qint64(size)) == qint64(size);
    }
}

bool hvxWriteAtomically(const QString& path, const std::function<bool(QIODevice&)>& write,
                        HVXError* error) {
    if (path.isEmpty()) {
        HVXError::set(error, HVXCocoaErrorDomain, HVXFileWriteUnknownError,
                      {{HVXLocalizedDescriptionKey, QStringLiteral("No file to write to.")}});
        return false;
    }
    HVXSaveFile file(path);
    // The order matters: a failed open skips the callback, and a callback that returns false skips
    // the commit.
    if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit()) {
        HVXError::set(
            error, HVXCocoaErrorDomain, HVXFileWriteUnknownError,
            {{HVXLocalizedDescriptionKey, file.errorString()}, {HVXFilePathErrorKey, path}});
        return false;
    }
    return true;
}

bool hvxWriteAtomically(const QString& path, const QByteArray& data, HVXError* error) {
    return hvxWriteAtomically(
        path, [&data](QIODevice& file) { return file.write(data) == data.size(); }, error);
}

bool hvxWriteAtomically(const QString& path, const pugi::xml_document& document, HVXError* error) {
    return hvxWriteAtomically(
        path,
        [&document](QIODevice& file) {
            HVXDJDeviceWriter writer(file);
            document.save(writer, kHVXDJIndent, kHVXDJFormat, pugi::encoding_utf8);
            return writer.complete();
        },
        error);
}

void hvxSetDeclaration(pugi::xml_document& document) {
    pugi::xml_node declaration = document.first_child();
    // An empty document gives a null node here, whose type differs too, so it also gets a new
    // declaration.
    if (declaration.type() != pugi::node_declaration) {
        declaration = document.prepend_child(pugi::node_declaration);
    }
    // Cleared first because XML fixes the order version, encoding, standalone; setting values in
    // place could keep another order.
    declaration.remove_attributes();
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
}

}  // namespace HVXDJ
