/*
 * Walks the metadata blocks of a FLAC stream as raw bytes, to check them before a save and to put
 * back afterwards what TagLib's rewrite changes. walkBlocks is the base of all the stream
 * functions; they move the stream's position, so callers must seek before they read on.
 * HVXTagFLACMetadataFault tells whether the blocks hold together, and HVXTagFLACMetadataBlocks
 * takes a copy of them before the save. After it, HVXTagFLACKeepBlockOrder compares that copy with
 * the new blocks and merges the comment through HVXTagFLACKeepUnchangedFields.
 */
#include "HVXTagFLACBlocks.h"

#include <taglib/tiostream.h>
#include <taglib/tstring.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "HVXTagPieceKeeping.h"
#include "HVXTagStrings.h"

namespace {
constexpr int kCommentBlock = 4;
constexpr int kPictureBlock = 6;
constexpr int kPaddingBlock = 1;

// Reads fields of a block body in order, each checked against the body's end.
class BodyReader {
public:
    explicit BodyReader(const TagLib::ByteVector& body) : m_body(body) {}

    bool skip(unsigned long long count) {
        // The offset never passes the body's end, so this subtraction cannot wrap, while adding a
        // huge count to the offset might. With 10 bytes and offset 8, any count above 2 fails. A
        // failure is final: later reads fail too.
        if (m_failed || count > m_body.size() - m_offset) {
            m_failed = true;
            return false;
        }
        m_offset += count;
        return true;
    }
    // A 32-bit length, then that many bytes.
    bool skipCounted(bool bigEndian) {
        unsigned long long length = 0;
        return number(bigEndian, &length) && skip(length);
    }
    bool number(bool bigEndian, unsigned long long* value) {
        if (m_failed || m_body.size() - m_offset < 4) {
            m_failed = true;
            return false;
        }
        *value = m_body.mid(unsigned(m_offset), 4).toUInt(bigEndian);
        m_offset += 4;
        return true;
    }

private:
    // Only a reference, so the body has to outlive the reader.
    const TagLib::ByteVector& m_body;
    unsigned long long m_offset = 0;
    bool m_failed = false;
};

// The layout is a counted vendor text, the number of fields, then each field with its length, all
// little-endian. Bytes after the last field are allowed. A false, huge count ends soon, because
// each field needs at least 4 bytes of the body.
bool commentFits(const TagLib::ByteVector& body) {
    BodyReader reader(body);
    unsigned long long count = 0;
    if (!reader.skipCounted(false) || !reader.number(false, &count)) {
        return false;
    }
    for (unsigned long long i = 0; i < count; ++i) {
        if (!reader.skipCounted(false)) {
            return false;
        }
    }
    return true;
}

// The lengths are big-endian here, unlike in a comment. The 4 bytes are the picture type, the two
// counted parts are the MIME type and the description, the 16 bytes are width, height, depth and
// colour count, and the last counted part is the picture itself.
bool pictureFits(const TagLib::ByteVector& body) {
    BodyReader reader(body);
    return reader.skip(4) && reader.skipCounted(true) && reader.skipCounted(true) &&
           reader.skip(16) && reader.skipCounted(true);
}

// Where the FLAC stream begins: after an ID3v2 tag, when there is one.
long streamStart(TagLib::IOStream& stream) {
    stream.seek(0);
    const TagLib::ByteVector header = stream.readBlock(10);
    if (header.size() < 10 || !header.startsWith("ID3")) {
        return 0;
    }
    long size = 10;
    for (int i = 6; i < 10; ++i) {
        // Each size byte carries 7 bits, and the 10 bytes of the header are not included: 00 00 02
        // 01 gives 2 * 128 + 1 = 257, so the stream starts at 267. A footer, announced by flag
        // 0x10, adds 10 more.
        size += long(header[i] & 0x7f) << (7 * (9 - i));
    }
    return (header[5] & 0x10) ? size + 10 : size;
}

// Calls visit with each metadata block's type, body offset and size until it answers false; why
// the blocks cannot be walked, or an empty string.
QString walkBlocks(TagLib::IOStream& stream,
                   const std::function<bool(int type, long offset, long size)>& visit) {
    const long length = stream.length();
    long position = streamStart(stream);
    stream.seek(position);
    if (stream.readBlock(4) != "fLaC") {
        return QStringLiteral("it holds no FLAC stream");
    }
    position += 4;
    for (bool last = false; !last;) {
        // Seeks for each header, so visit may move the stream as it likes.
        stream.seek(position);
        const TagLib::ByteVector header = stream.readBlock(4);
        if (header.size() < 4) {
            return QStringLiteral("its metadata blocks end before their last one");
        }
        // The top bit of the first byte marks the last block and the other seven bits are the
        // type. The next three bytes are the body's size, big-endian.
        last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7f;
        const long size = long(header.toUInt(1U, 3U, true));
        position += 4;
        if (size > length - position) {
            return QStringLiteral("its metadata block of type %1 runs past the end of the file")
                .arg(type);
        }
        // The stream stands at the body's first byte when visit is called, and some visitors read
        // without seeking. Stopping early is no fault and answers an empty string, but blocks
        // behind that point have not been checked.
        if (!visit(type, position, size)) {
            break;
        }
        position += size;
    }
    return QString();
}

struct CommentFields {
    TagLib::ByteVector vendor;  // with its length
    std::vector<TagLib::ByteVector> fields;
    unsigned int end = 0;  // of the last field
};

std::optional<CommentFields> commentFields(const TagLib::ByteVector& body) {
    // This check makes the unchecked reads below valid: no length can lead past the body, so the
    // positions cannot wrap either.
    if (!commentFits(body)) {
        return std::nullopt;
    }
    CommentFields comment;
    // The vendor's end includes its 4 length bytes. For a vendor text of 3 bytes it is 7; the
    // count is then at 7 and the first field's length at 11.
    const unsigned int vendorEnd = 4 + body.toUInt(0U, false);
    comment.vendor = body.mid(0, vendorEnd);
    const unsigned int count = body.toUInt(vendorEnd, false);
    unsigned int position = vendorEnd + 4;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int length = body.toUInt(position, false);
        comment.fields.push_back(body.mid(position + 4, length));
        position += 4 + length;
    }
    comment.end = position;
    return comment;
}

// The field's name in capitals, as TagLib writes it: the text before its '=', or all of it.
TagLib::ByteVector capitalName(const TagLib::ByteVector& field) {
    const int equals = field.find('=');
    TagLib::ByteVector name = equals < 0 ? field : field.mid(0, unsigned(equals));
    for (char& c : name) {
        // Changes ASCII letters only, whatever the locale; other bytes stay as they are.
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return name;
}

// Whether the field has a name of printable ASCII before an '=' and a value after it.
bool isReadable(const TagLib::ByteVector& field) {
    const int equals = field.find('=');
    // Rejects a field without '=', one with an empty name and one with an empty value: in "TITLE="
    // the '=' is at 5 and the size is 6.
    if (equals <= 0 || unsigned(equals) + 1 >= field.size()) {
        return false;
    }
    const auto name = field.mid(0, unsigned(equals));
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
    // 0x7d.
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7d; });
}

QByteArray valueOf(const TagLib::ByteVector& field) {
    // Expects a field that contains '=', so callers test isReadable first.
    const unsigned int start = unsigned(field.find('=')) + 1;
    return QByteArray(field.data() + start, qsizetype(field.size() - start));
}

// Whether the readable field's value is 8-bit text, which TagLib reads as nothing.
bool holdsEightBitText(const TagLib::ByteVector& field) {
    return HVXTagIsEightBitText(valueOf(field));
}

// The readable field as the back end's comment holds it and TagLib writes it: its name in
// capitals, its value in UTF-8.
TagLib::ByteVector heldForm(const TagLib::ByteVector& field) {
    TagLib::ByteVector held = capitalName(field);
    held.append('=');
    const QByteArray value = HVXStringWithLegacyText(valueOf(field)).toUtf8();
    held.append(TagLib::ByteVector(value.constData(), unsigned(value.size())));
    return held;
}

// The fields of the name that the back end's comment holds, each in its held form.
std::vector<TagLib::ByteVector> heldFieldsNamed(const std::vector<TagLib::ByteVector>& fields,
                                                const TagLib::ByteVector& name) {
    std::vector<TagLib::ByteVector> named;
    for (const TagLib::ByteVector& field : fields) {
        if (isReadable(field) && capitalName(field) == name) {
            named.push_back(heldForm(field));
        }
    }
    return named;
}
}  // namespace

std::vector<std::pair<TagLib::String, TagLib::String>> HVXTagFLACEightBitFields(
    TagLib::IOStream& stream) {
    std::vector<std::pair<TagLib::String, TagLib::String>> read;
    std::optional<CommentFields> comment;
    walkBlocks(stream, [&](int type, long, long size) {
        if (type == kCommentBlock) {
            comment = commentFields(stream.readBlock(size));
        }
        // Stops after the first comment block, even if its contents did not parse; then no fields
        // are returned.
        return type != kCommentBlock;
    });
    if (!comment) {
        return read;
    }
    for (const TagLib::ByteVector& field : comment->fields) {
        if (isReadable(field) && holdsEightBitText(field)) {
            const QString name = QString::fromLatin1(capitalName(field).data(),
                                                     qsizetype(capitalName(field).size()));
            read.emplace_back(HVXTagLibString(name),
                              HVXTagLibString(HVXStringWithLegacyText(valueOf(field))));
        }
    }
    return read;
}

QString HVXTagFLACMetadataFault(TagLib::IOStream& stream) {
    int comments = 0;
    QString fault;
    const QString walkFault = walkBlocks(stream, [&](int type, long, long size) {
        // Padding is the only kind of block that may be empty.
        if (size == 0 && type != kPaddingBlock) {
            fault = QStringLiteral("its metadata block of type %1 is empty").arg(type);
        } else if (type == kCommentBlock || type == kPictureBlock) {
            const TagLib::ByteVector body = stream.readBlock(size);
            // The counter goes up only for comment blocks, so the second one is the fault,
            // whatever it contains.
            if (type == kCommentBlock && ++comments > 1) {
                fault = QStringLiteral("it holds more than one comment block");
            } else if (type == kCommentBlock && !commentFits(body)) {
                fault = QStringLiteral("its comment block is shorter than its contents");
            } else if (type == kPictureBlock && !pictureFits(body)) {
                fault = QStringLiteral("its picture block is shorter than its contents");
            }
        }
        return fault.isEmpty();
    });
    // At most one of the two is set, since a fault found by the visitor ends the walk without a
    // walk fault.
    return walkFault.isEmpty() ? fault : walkFault;
}

TagLib::ByteVector HVXTagFLACKeepUnchangedFields(const TagLib::ByteVector& rendered,
                                                 const TagLib::ByteVector& original) {
    const std::optional<CommentFields> current = commentFields(rendered);
    const std::optional<CommentFields> before = commentFields(original);
    if (!current || !before) {
        return rendered;
    }
    std::vector<TagLib::ByteVector> written = current->fields;
    // A name whose values the save did not change keeps the fields the comment could not hold.
    for (const TagLib::ByteVector& field : before->fields) {
        const TagLib::ByteVector name = capitalName(field);
        // Suppose the file has "ARTIST=", which the comment cannot hold. If no artist was set,
        // both lists for ARTIST are empty and the field is kept. Once one is set, the lists differ
        // and the old field is dropped, so it cannot stand beside the new value.
        if (!isReadable(field) &&
            heldFieldsNamed(before->fields, name) == heldFieldsNamed(current->fields, name)) {
            written.push_back(field);
        }
    }
    const std::vector<TagLib::ByteVector> fields = HVXTagKeepOriginalPieces(
        written, before->fields,
        [](const TagLib::ByteVector& original, const TagLib::ByteVector& written) {
            // A written field also matches an original that differs only in the form TagLib gives
            // it: "title=Song" in the file matches "TITLE=Song" in the render.
            return original == written || (isReadable(original) && heldForm(original) == written);
        });
    TagLib::ByteVector body = current->vendor;
    // The count is written anew because fields may have been added to the rendered ones.
    body.append(TagLib::ByteVector::fromUInt(unsigned(fields.size()), false));
    for (const TagLib::ByteVector& field : fields) {
        body.append(TagLib::ByteVector::fromUInt(field.size(), false));
        body.append(field);
    }
    // Carries over whatever the render holds behind its last field.
    body.append(rendered.mid(current->end));
    return body;
}

namespace {
int typeOf(const TagLib::ByteVector& block) { return block[0] & 0x7f; }

bool isEmptyComment(const TagLib::ByteVector& block) {
    // The block includes its 4-byte header, which commentFields must not see.
    const std::optional<CommentFields> comment = commentFields(block.mid(4));
    return typeOf(block) == kCommentBlock && comment && comment->fields.empty();
}

TagLib::ByteVector blockHeader(int type, unsigned int size, bool last) {
    // A size up to 0xFFFFFF leaves the first of the four bytes zero, and the type goes there. Type
    // 4 with 300 bytes gives 04 00 01 2C. A larger size would lose its top byte.
    TagLib::ByteVector header = TagLib::ByteVector::fromUInt(size, true);
    header[0] = char(type | (last ? 0x80 : 0));
    return header;
}
}  // namespace

std::vector<TagLib::ByteVector> HVXTagFLACMetadataBlocks(TagLib::IOStream& stream) {
    std::vector<std::pair<long, long>> places;
    const QString fault = walkBlocks(stream, [&](int, long offset, long size) {
        places.emplace_back(offset, size);
        return true;
    });
    std::vector<TagLib::ByteVector> blocks;
    // A fault can come up after some blocks were already noted; a partial list would look like the
    // whole metadata, so none is returned.
    if (!fault.isEmpty()) {
        return blocks;
    }
    for (const auto& [offset, size] : places) {
        // Steps back over the header, so each entry holds the header and the body.
        stream.seek(offset - 4);
        blocks.push_back(stream.readBlock(4 + size));
    }
    return blocks;
}

TagLib::ByteVector HVXTagFLACCommentBlock(TagLib::IOStream& stream) {
    TagLib::ByteVector body;
    // Answers the body without its header, or an empty vector when the walk meets no comment
    // block.
    walkBlocks(stream, [&](int type, long offset, long size) {
        if (type != kCommentBlock) return true;
        stream.seek(offset);
        body = stream.readBlock(static_cast<unsigned long>(size));
        return false;
    });
    return body;
}

bool HVXTagFLACKeepBlockOrder(TagLib::IOStream& stream,
                              const std::vector<TagLib::ByteVector>& original) {
    long start = -1;
    walkBlocks(stream, [&](int, long offset, long) {
        // The first block's header directly follows the "fLaC" mark; the new metadata is written
        // from there.
        start = offset - 4;
        return false;
    });
    const std::vector<TagLib::ByteVector> written = HVXTagFLACMetadataBlocks(stream);
    if (start < 0 || written.empty()) {
        return false;
    }
    std::vector<bool> used(written.size(), false);
    const auto take = [&](const std::function<bool(const TagLib::ByteVector&)>& fits) {
        for (size_t i = 0; i < written.size(); ++i) {
            // Each written block is given out once, so two identical pictures in the original need
            // two in the new metadata.
            if (!used[i] && fits(written[i])) {
                used[i] = true;
                return std::optional<TagLib::ByteVector>(written[i]);
            }
        }
        return std::optional<TagLib::ByteVector>();
    };
    std::vector<TagLib::ByteVector> blocks;
    for (const TagLib::ByteVector& before : original) {
        const int type = typeOf(before);
        if (type == kPaddingBlock) continue;
        // An unchanged block is found by its exact bytes. Failing that, a comment or picture takes
        // the next unused block of its type, so a changed one stands where the old one stood. An
        // original block without a match was removed and is skipped.
        auto block = take([&](const TagLib::ByteVector& b) { return b == before; });
        if (!block && (type == kCommentBlock || type == kPictureBlock)) {
            block = take([&](const TagLib::ByteVector& b) { return typeOf(b) == type; });
        }
        // TagLib wrote the comment anew, so the fields the save did not change get their original
        // bytes back. blockSizeRefusal has measured this same merge, which keeps the size within
        // the header's 24 bits.
        if (block && type == kCommentBlock && *block != before) {
            const TagLib::ByteVector body =
                HVXTagFLACKeepUnchangedFields(block->mid(4), before.mid(4));
            block = blockHeader(kCommentBlock, body.size(), false) + body;
        }
        if (block) blocks.push_back(*block);
    }
    const bool hadComment = std::any_of(original.begin(), original.end(), [](const auto& block) {
        return typeOf(block) == kCommentBlock;
    });
    // Blocks without a counterpart in the original, such as added pictures, go to the end. An
    // empty comment is left out when the file had none, because bindFile creates one in any case.
    for (size_t i = 0; i < written.size(); ++i) {
        if (!used[i] && typeOf(written[i]) != kPaddingBlock &&
            (hadComment || !isEmptyComment(written[i]))) {
            blocks.push_back(written[i]);
        }
    }
    // Padding fills what the blocks leave of TagLib's metadata; the audio moves only when they
    // need more, or leave less than a padding block.
    long long writtenSize = 0;
    long long padding = 0;
    for (const TagLib::ByteVector& block : written) writtenSize += block.size();
    for (const TagLib::ByteVector& block : blocks) padding -= block.size();
    padding += writtenSize;
    // A padding block needs 4 bytes for its header. If TagLib wrote 1000 bytes and the blocks take
    // 900, the padding is a header and 96 zero bytes. With 1 to 3 bytes left over, no padding fits
    // and the metadata becomes shorter.
    if (padding >= 4) {
        blocks.push_back(blockHeader(kPaddingBlock, unsigned(padding - 4), false) +
                         TagLib::ByteVector(unsigned(padding - 4), '\0'));
    }
    TagLib::ByteVector metadata;
    for (size_t i = 0; i < blocks.size(); ++i) {
        TagLib::ByteVector block = blocks[i];
        // typeOf drops the old flag, so only the final block is marked as last. A flag left on an
        // earlier block would make readers stop there and take the rest for audio.
        block[0] = char(typeOf(block) | (i + 1 == blocks.size() ? 0x80 : 0));
        metadata.append(block);
    }
    if ((long long)metadata.size() != writtenSize) {
        // Replaces the writtenSize bytes TagLib wrote; the audio behind them moves by the
        // difference.
        stream.insert(metadata, static_cast<unsigned long>(start),
                      static_cast<unsigned long>(writtenSize));
        return true;
    }
    stream.seek(start);
    const TagLib::ByteVector current = stream.readBlock(metadata.size());
    // At equal size the metadata is overwritten in place, and not at all when it already matches.
    if (current != metadata) {
        stream.seek(start);
        stream.writeBlock(metadata);
    }
    return true;
}
