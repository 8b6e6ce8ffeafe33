#pragma once
/*
 * Helpers shared by the DJ collection files: reading numbers from attribute texts the way the
 * collections expect, writing doubles and dates, serialising a document and writing it
 * atomically. Attribute setters keep an existing attribute in its place and append a missing
 * one at the end, so a rewritten element keeps the order and the attributes it was read with.
 */
#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <functional>
#include <optional>
#include <pugixml.hpp>

#include "platform/foundation/HVXError.h"

namespace HVXDJ {

// The program's name and build version, written into the collections it saves.
extern const char* const kHVXDJCreatedByApp;
extern const char* const kHVXDJCreatedByVersion;

// Keeps comments, processing instructions, the document type and the declaration as read.
inline constexpr unsigned kHVXDJParseOptions = pugi::parse_default | pugi::parse_comments |
                                               pugi::parse_pi | pugi::parse_doctype |
                                               pugi::parse_declaration;

// Why the bytes are not a well-formed XML document as a conforming parser reads them (the music
// library's, expat): one root element, text valid in the document's encoding, entities within the
// parser's limits; its message with the line and column. Empty when they are, or when they are in
// an encoding that parser does not know. pugixml, which reads the collections, takes several root
// elements and bytes that are not valid in the encoding. declaresEntities, when given, tells
// whether the document type declared entities before the parser stopped (their expansion past the
// parser's limits is a common cause).
QString hvxNotWellFormed(const QByteArray& bytes, bool* declaresEntities = nullptr);

// The leading decimal integer of the text (blanks and a sign allowed), clamped to 32 bits; 0
// when the text starts with no number.
int hvxLeadingInt32(const char* text);
// The leading decimal digits of the text (blanks before them allowed) as an unsigned 64-bit
// number; nothing when the text starts with no digit (a sign included) or the number does not fit.
std::optional<quint64> hvxLeadingUInt64(const char* text);
// The whole text (blanks around allowed) as a finite double, else nothing.
std::optional<double> hvxStrictDouble(const char* text);
// The leading number of the text as a double, 0 when there is none.
double hvxLeadingDouble(const char* text);
// The shortest text that reads back as the same double ("12", "12.25", "1e-07").
QString hvxShortestDouble(double value);
// "yyyy-MM-dd HH:mm:ss+hhmm" in the local time zone.
QString hvxLocalTimestamp(const QDateTime& date);

inline QString hvxText(const pugi::xml_attribute& attribute) {
    return QString::fromUtf8(attribute.value());
}
void hvxSetAttribute(pugi::xml_node node, const char* name, const QString& value);

// How files the program makes are written: two spaces a level, one element per line, the
// declaration only when the document holds one. Collections read from a file keep its layout
// (see HVXDJCollectionSource).
inline constexpr const char* kHVXDJIndent = "  ";
inline constexpr unsigned kHVXDJFormat = pugi::format_indent | pugi::format_no_declaration;

// Passes a serialisation on to a device and remembers whether every byte arrived.
class HVXDJDeviceWriter : public pugi::xml_writer {
public:
    explicit HVXDJDeviceWriter(QIODevice& device) : m_device(device) {}
    void write(const void* data, size_t size) override;
    bool complete() const { return m_complete; }

private:
    QIODevice& m_device;
    bool m_complete = true;
};

// Through a temporary file renamed over the target; the old file stays on failure.
bool hvxWriteAtomically(const QString& path, const QByteArray& data, HVXError* error);
// As above, the content from write, which says whether it wrote everything.
bool hvxWriteAtomically(const QString& path, const std::function<bool(QIODevice&)>& write,
                        HVXError* error);
// The document indented, one element per line, written as above straight from the document:
// a collection of many megabytes is never held as text in memory.
bool hvxWriteAtomically(const QString& path, const pugi::xml_document& document, HVXError* error);
// Sets the declaration to version 1.0, UTF-8, standalone, keeping it first in the document.
void hvxSetDeclaration(pugi::xml_document& document);

}  // namespace HVXDJ
