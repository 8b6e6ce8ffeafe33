#include "HVXTagID3EightBitTexts.h"

#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "HVXTagID3FrameHeader.h"
#include "HVXTagStrings.h"

using TagLib::ByteVector;
using TagLib::ID3v2::CommentsFrame;
using TagLib::ID3v2::Frame;
using TagLib::ID3v2::TextIdentificationFrame;

namespace {
// The fields (each read as Latin-1, a character a byte) as the texts they hold, when one of them
// is 8-bit text; nothing when all are UTF-8, as TagLib read them.
std::optional<TagLib::StringList> eightBitTexts(const TagLib::StringList& latin1Fields) {
    TagLib::StringList texts;
    bool eightBit = false;
    for (const TagLib::String& field : latin1Fields) {
        const ByteVector data = field.data(TagLib::String::Latin1);
        const QByteArray bytes(data.data(), qsizetype(data.size()));
        eightBit = eightBit || HVXTagIsEightBitText(bytes);
        texts.append(HVXTagLibString(HVXStringWithLegacyText(bytes)));
    }
    return eightBit ? std::optional(texts) : std::nullopt;
}
}  // namespace

std::unique_ptr<Frame> HVXTagID3ReadAsEncoding(const Frame& frame, const ByteVector& frameAsRead,
                                               const TagLib::ID3v2::Header& header,
                                               TagLib::String::Type encoding) {
    const HVXTagID3FrameHeader& frameHeader = *HVXTagID3HeaderOf(&frame);
    if (frameHeader.compression() || frameHeader.encryption()) return nullptr;
    const unsigned int encodingAt =
        (header.majorVersion() == 2 ? 6 : 10) + (frameHeader.dataLengthIndicator() ? 4 : 0);
    if (frameAsRead.size() <= encodingAt) return nullptr;
    ByteVector reread(frameAsRead.data(), frameAsRead.size());
    reread[encodingAt] = char(encoding);
    return std::unique_ptr<Frame>(
        TagLib::ID3v2::FrameFactory::instance()->createFrame(reread, &header));
}

void HVXTagID3ReadEightBitTexts(Frame& frame, const ByteVector& frameAsRead,
                                const TagLib::ID3v2::Header& header) {
    auto* const text = dynamic_cast<TextIdentificationFrame*>(&frame);
    auto* const comment = dynamic_cast<CommentsFrame*>(&frame);
    const TagLib::String::Type encoding = text      ? text->textEncoding()
                                          : comment ? comment->textEncoding()
                                                    : TagLib::String::Latin1;
    // TagLib reads a field that is not UTF-8 as empty: a frame without an empty field is whole.
    TagLib::StringList read;
    if (text) {
        read = text->fieldList();
    } else if (comment) {
        read.append(comment->description());
        read.append(comment->text());
    }
    const bool anyEmpty = std::any_of(read.begin(), read.end(),
                                      [](const TagLib::String& field) { return field.isEmpty(); });
    if (encoding != TagLib::String::UTF8 || !anyEmpty) return;
    // Read as Latin-1, each character of a field is one of its bytes.
    const std::unique_ptr<Frame> latin1 =
        HVXTagID3ReadAsEncoding(frame, frameAsRead, header, TagLib::String::Latin1);
    if (text) {
        // A user text frame's fields are its description and its values.
        const auto* latin1Text = dynamic_cast<const TextIdentificationFrame*>(latin1.get());
        if (!latin1Text || latin1Text->fieldList().size() != text->fieldList().size()) return;
        if (const auto texts = eightBitTexts(latin1Text->fieldList())) {
            text->TextIdentificationFrame::setText(*texts);
        }
    } else if (const auto* latin1Comment = dynamic_cast<const CommentsFrame*>(latin1.get())) {
        TagLib::StringList fields(latin1Comment->description());
        fields.append(latin1Comment->text());
        if (const auto texts = eightBitTexts(fields)) {
            comment->setDescription((*texts)[0]);
            comment->setText((*texts)[1]);
        }
    }
}
