#include "HVXTagID3UnmarkedUTF16Texts.h"

#include <taglib/commentsframe.h>
#include <taglib/textidentificationframe.h>

#include <memory>
#include <optional>
#include <set>

#include "HVXTagID3EightBitTexts.h"

using TagLib::ByteVector;
using TagLib::String;
using TagLib::StringList;
using TagLib::ID3v2::CommentsFrame;
using TagLib::ID3v2::Frame;
using TagLib::ID3v2::TextIdentificationFrame;

namespace {
// The fields of a text or comment frame as TagLib read them: a user text frame's description and
// values, a comment's description and text.
std::optional<StringList> fieldsOf(const Frame& frame) {
    if (const auto* text = dynamic_cast<const TextIdentificationFrame*>(&frame)) {
        return text->fieldList();
    }
    if (const auto* comment = dynamic_cast<const CommentsFrame*>(&frame)) {
        StringList fields(comment->description());
        fields.append(comment->text());
        return fields;
    }
    return std::nullopt;
}

void setFields(Frame& frame, const StringList& fields) {
    if (auto* text = dynamic_cast<TextIdentificationFrame*>(&frame)) {
        // The base's setter: a user text frame's own would take the first field as a value.
        text->TextIdentificationFrame::setText(fields);
    } else if (auto* comment = dynamic_cast<CommentsFrame*>(&frame)) {
        comment->setDescription(fields[0]);
        comment->setText(fields[1]);
    }
}

bool isMark(unsigned int unit) { return unit == 0xfeff || unit == 0xfffe; }

// The text of a field's code units read big-endian, in the byte order its bytes make plain;
// nothing when they leave it open.
std::optional<String> plainOrderText(const String& bigEndian) {
    std::set<unsigned int> firstBytes;
    std::set<unsigned int> secondBytes;
    for (const wchar_t unit : bigEndian) {
        firstBytes.insert((unsigned(unit) >> 8) & 0xff);
        secondBytes.insert(unsigned(unit) & 0xff);
    }
    if ((firstBytes.size() == 1) == (secondBytes.size() == 1)) return std::nullopt;
    const String text = firstBytes.size() == 1
                            ? bigEndian
                            : String(bigEndian.data(String::UTF16BE), String::UTF16LE);
    // Surrogates (halves of characters past the first 65536) and U+FFFE and U+FFFF are no text.
    for (const wchar_t unit : text) {
        if ((unit >= 0xd800 && unit <= 0xdfff) || unit == 0xfffe || unit == 0xffff) {
            return std::nullopt;
        }
    }
    return text;
}
}  // namespace

bool HVXTagID3ReadUnmarkedUTF16Texts(Frame& frame, const ByteVector& frameAsRead,
                                     const TagLib::ID3v2::Header& header) {
    const std::optional<StringList> read = fieldsOf(frame);
    if (!read) return true;
    const auto* text = dynamic_cast<const TextIdentificationFrame*>(&frame);
    const String::Type encoding =
        text ? text->textEncoding() : dynamic_cast<const CommentsFrame&>(frame).textEncoding();
    if (encoding != String::UTF16) return true;

    // Read as big-endian UTF-16, the fields hold their code units as the file does, marks and all.
    const std::unique_ptr<Frame> reread =
        HVXTagID3ReadAsEncoding(frame, frameAsRead, header, String::UTF16BE);
    const std::optional<StringList> units = reread ? fieldsOf(*reread) : std::nullopt;
    if (!units) return false;
    // A genre's fields TagLib could not read are dropped, not left empty.
    const bool sameFields = units->size() == read->size();
    StringList fields;
    bool unmarked = false;
    for (unsigned int i = 0; i < units->size(); ++i) {
        const String& unitsOfField = (*units)[i];
        if (unitsOfField.isEmpty()) {
            fields.append(unitsOfField);
        } else if (isMark(unsigned(unitsOfField[0]))) {
            fields.append(String(unitsOfField.data(String::UTF16BE), String::UTF16));
        } else if (sameFields && !(*read)[i].isEmpty()) {
            // TagLib reads a field after the first in the first one's byte order.
            fields.append((*read)[i]);
        } else {
            const std::optional<String> plain = plainOrderText(unitsOfField);
            if (!plain) return false;
            fields.append(*plain);
            unmarked = true;
        }
    }
    if (unmarked) setFields(frame, fields);
    return true;
}
