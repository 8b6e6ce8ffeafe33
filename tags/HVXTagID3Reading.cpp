/*
 * Cuts the bytes of an ID3v2 tag into frames, has TagLib parse each one alone, and sorts them into
 * frames read and frames kept as bytes. HVXTagID3ReadContents drives this: the walk yields whole
 * frames and the reason it stopped early, if it did, and each frame then goes through
 * HVXTagID3ReadFrame. HVXTagID3InstallFrames afterwards hands the parsed frames over to a TagLib
 * tag. The functions at the end reduce a frame to a comparable meaning, changing the frame for the
 * rendering and putting it back before they return.
 */
#include "HVXTagID3Reading.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>
#include <taglib/ownershipframe.h>
#include <taglib/privateframe.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

#include <algorithm>
#include <optional>

#include "HVXTagID3ConvertedFrames.h"
#include "HVXTagID3EightBitTexts.h"
#include "HVXTagID3FrameHeader.h"
#include "HVXTagID3UnmarkedUTF16Texts.h"

using TagLib::ByteVector;
using TagLib::ID3v2::Frame;

namespace {

// Joins the low seven bits of four bytes, highest first: 00 00 02 01 gives 2 * 128 + 1 = 257. The
// top bits are dropped without a check, and the caller must make sure that four bytes lie at
// offset.
unsigned int syncSafe(const ByteVector& bytes, unsigned int offset) {
    unsigned int value = 0;
    for (unsigned int i = 0; i < 4; ++i) {
        value = (value << 7) | (static_cast<unsigned char>(bytes[offset + i]) & 0x7f);
    }
    return value;
}

bool isIdCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A frame id of the version, as TagLib accepts it (a version 2.3 tag may hold version 2.2 ids
// closed by a NUL).
bool isFrameId(const ByteVector& id, unsigned int version) {
    const unsigned int length = version == 2 ? 3 : 4;
    if (id.size() < length) {
        return false;
    }
    for (unsigned int i = 0; i < length; ++i) {
        if (!isIdCharacter(id[i]) && !(version == 3 && i == 3 && id[i] == '\0')) {
            return false;
        }
    }
    return true;
}

QString idText(const ByteVector& id) {
    QString text;
    for (char c : id) {
        // A version 2.2 id closed by a NUL thus shows as its three letters in a message.
        if (c != '\0') text += QLatin1Char(c);
    }
    return text;
}

// Whether a frame ending at end of the rest of a version 2.4 tag is followed by padding, by
// nothing, or by another frame: an id whose size (read either way) keeps the frame inside the tag.
bool endsOnFrameBoundary(const ByteVector& rest, unsigned long long end) {
    // end is 64 bits wide, so a header size added to a large frame size does not wrap; past this
    // check it fits an unsigned int.
    if (end > rest.size()) return false;
    if (end == rest.size() || rest[unsigned(end)] == '\0') return true;
    const unsigned int at = unsigned(end);
    if (rest.size() - at < kHVXTagID3HeaderSize || !isFrameId(rest.mid(at), 4)) return false;
    // The smaller reading fits exactly when at least one of the two does, so one comparison covers
    // both.
    const unsigned int size = std::min(syncSafe(rest, at + 4), rest.toUInt(at + 4, true));
    return size <= rest.size() - at - kHVXTagID3HeaderSize;
}

// The size of a version 2.4 frame: sync-safe, or a plain integer as some programs write it, taken
// when the sync-safe reading ends the frame where no frame, padding or end of tag follows and the
// plain one does (TagLib's own test of this misses a last frame followed by padding).
unsigned int frameSize(const ByteVector& rest, const HVXTagID3FrameHeader& header,
                       unsigned int version) {
    const unsigned int size = header.frameSize();
    if (version != 4) {
        return size;
    }
    // The bytes 00 00 01 00 say 128 sync-safe but 256 plain, so the frame would end at 138 or at
    // 266. If 138 falls amid the data and 266 on padding, 256 is taken. Sizes below 128 read the
    // same both ways.
    const unsigned int plain = rest.toUInt(4U, true);
    // The sync-safe size also stands when both readings end on a boundary, or neither does.
    if (plain == size || endsOnFrameBoundary(rest, 0ULL + kHVXTagID3HeaderSize + size) ||
        !endsOnFrameBoundary(rest, 0ULL + kHVXTagID3HeaderSize + plain)) {
        return size;
    }
    return plain;
}

QString unreadableFrame(const QString& id) {
    return QStringLiteral("its ID3v2 tag holds a frame that cannot be read: %1").arg(id);
}

// Calls use with the frame as the kind among Kinds that has a text encoding, if any.
template <class Use, class Kind, class... Kinds>
void withTextEncoding(Frame& frame, const Use& use) {
    // Tries one kind per instantiation and stops at the first that fits, so use runs at most once,
    // and not at all when no kind fits.
    if (auto* typed = dynamic_cast<Kind*>(&frame)) {
        use(*typed);
    } else if constexpr (sizeof...(Kinds) > 0) {
        withTextEncoding<Use, Kinds...>(frame, use);
    }
}

template <class Use>
void withTextEncoding(Frame& frame, const Use& use) {
    using namespace TagLib::ID3v2;
    // A frame class not listed here counts as having no text encoding, both when its encoding byte
    // is checked on reading and when its meaning is rendered.
    withTextEncoding<Use, TextIdentificationFrame, CommentsFrame, AttachedPictureFrame,
                     GeneralEncapsulatedObjectFrame, UserUrlLinkFrame, UnsynchronizedLyricsFrame,
                     SynchronizedLyricsFrame, OwnershipFrame>(frame, use);
}
}  // namespace

HVXTagID3Walk HVXTagID3WalkFrames(const ByteVector& tag) {
    HVXTagID3Walk walk;
    // The fixed offsets read below, up to the last size byte at 9, rely on this length check.
    if (tag.size() < kHVXTagID3HeaderSize || !tag.startsWith("ID3")) {
        walk.damage = QStringLiteral("its ID3v2 tag header cannot be read");
        return walk;
    }
    walk.version = static_cast<unsigned char>(tag[3]);
    const auto flags = static_cast<unsigned char>(tag[5]);
    walk.paddedSize = kHVXTagID3HeaderSize + syncSafe(tag, 6);
    if (walk.version < 2 || walk.version > 4) {
        walk.damage = QStringLiteral("its ID3v2 tag is of version 2.%1, which cannot be read")
                          .arg(walk.version);
        return walk;
    }
    // A tag longer than its padded size is accepted, since a footer is not counted there; the body
    // is cut at that size, so a footer is not walked as frames.
    if (walk.paddedSize > tag.size()) {
        walk.damage = QStringLiteral("its ID3v2 tag runs past the end of the file");
        return walk;
    }
    // In version 2.2 this bit marks compression, and only later versions use it for an extended
    // header.
    if (walk.version == 2 && (flags & kHVXTagID3ExtendedHeader)) {
        walk.damage = QStringLiteral("its ID3v2 tag is compressed");
        return walk;
    }
    // Version 2.4 unsynchronises each frame's data, not its header: its frames walk as stored.
    // Const: the frames share its bytes, which a write through operator[] would copy whole.
    const ByteVector body =
        (flags & kHVXTagID3Unsynchronised) && walk.version < 4
            ? TagLib::ID3v2::SynchData::decode(
                  tag.mid(kHVXTagID3HeaderSize, walk.paddedSize - kHVXTagID3HeaderSize))
            : tag.mid(kHVXTagID3HeaderSize, walk.paddedSize - kHVXTagID3HeaderSize);
    // Positions count from behind the tag header, in the body after any unsynchronisation was
    // undone, and so need not match offsets in the file.
    unsigned int position = 0;
    if (walk.version > 2 && (flags & kHVXTagID3ExtendedHeader)) {
        // Version 2.3 counts the extended header without its size field, 2.4 with it.
        const unsigned int size = body.size() < 4     ? body.size() + 1
                                  : walk.version == 3 ? body.toUInt(0U, true) + 4
                                                      : syncSafe(body, 0);
        if (size > body.size()) {
            walk.damage = QStringLiteral("its ID3v2 tag's extended header cannot be read");
            return walk;
        }
        position = size;
    }
    const unsigned int headerSize = walk.version == 2 ? 6 : kHVXTagID3HeaderSize;
    QString previous;
    // position never passes the end of body, so the subtraction cannot wrap. A NUL where an id
    // would start means padding; fewer bytes than a header also end the loop and are left to the
    // check behind it.
    while (body.size() - position >= headerSize && body[position] != '\0') {
        const ByteVector rest = body.mid(position);
        if (!isFrameId(rest, walk.version)) {
            walk.damage = previous.isEmpty()
                              ? QStringLiteral("its ID3v2 tag holds data that is not a frame")
                              : QStringLiteral(
                                    "its ID3v2 tag holds data that is not a frame after its %1 "
                                    "frame")
                                    .arg(previous);
            return walk;
        }
        const HVXTagID3FrameHeader header(rest, walk.version);
        const QString id = idText(header.frameID());
        const unsigned int size = frameSize(rest, header, walk.version);
        // The loop's condition leaves at least a header in rest, so this cannot wrap either. A
        // frame of size 0 passes and is kept as its header alone.
        if (size > rest.size() - headerSize) {
            walk.damage = unreadableFrame(id);
            return walk;
        }
        walk.frames.push_back(rest.mid(0, headerSize + size));
        position += headerSize + size;
        previous = id;
    }
    // What is left must be NUL throughout, including a remainder too short for a frame header. The
    // frames found so far stay in the walk even when this fails.
    for (; position < body.size(); ++position) {
        if (body[position] != '\0') {
            walk.damage =
                QStringLiteral("its ID3v2 tag holds data after its frames that cannot be read");
            return walk;
        }
    }
    return walk;
}

TagLib::ByteVector HVXTagID3LeadingTag(TagLib::IOStream& stream) {
    const TagLib::ByteVector identifier = TagLib::ID3v2::Header::fileIdentifier();
    stream.seek(0);
    const TagLib::ByteVector header = stream.readBlock(TagLib::ID3v2::Header::size());
    if (header.size() < TagLib::ID3v2::Header::size() || !header.startsWith(identifier)) {
        return TagLib::ByteVector();
    }
    // Reading the header moved the stream, so it goes back to take the tag in one piece. A file
    // that ends early gives fewer bytes, which the walk then reports as damage.
    stream.seek(0);
    return stream.readBlock(TagLib::ID3v2::Header(header).completeTagSize());
}

ByteVector HVXTagID3FrameAsRead(const ByteVector& frame, const TagLib::ID3v2::Header& header) {
    const unsigned int headerSize = header.majorVersion() == 2 ? 6 : kHVXTagID3HeaderSize;
    // TagLib reads a version 2.4 frame's size as written sync-safe.
    if (header.majorVersion() != 4 || frame.size() < headerSize) return frame;
    // The size comes from the length the walk settled on: a frame of 266 bytes has 256 of data,
    // written 00 00 02 00. Only bytes 4 to 7 are replaced, so id and flags stay.
    const ByteVector size = TagLib::ID3v2::SynchData::fromUInt(frame.size() - headerSize);
    return frame.containsAt(size, 4) ? frame : frame.mid(0, 4) + size + frame.mid(8);
}

std::unique_ptr<Frame> HVXTagID3ReadFrame(const ByteVector& frame,
                                          const TagLib::ID3v2::Header& header) {
    const unsigned int headerSize = header.majorVersion() == 2 ? 6 : kHVXTagID3HeaderSize;
    const ByteVector asRead = HVXTagID3FrameAsRead(frame, header);
    std::unique_ptr<Frame> parsed(
        TagLib::ID3v2::FrameFactory::instance()->createFrame(asRead, &header));
    // Ids TagLib cannot convert to version 2.4 ones it does not write.
    if (!parsed || parsed->size() + headerSize != frame.size() ||
        HVXTagID3HeaderOf(parsed.get())->frameID().size() != 4) {
        return nullptr;
    }
    bool knownEncoding = true;
    withTextEncoding(*parsed, [&](auto& typed) {
        // As an unsigned number a negative encoding value becomes a large one, so this single
        // comparison rejects it too. Frames without a text encoding keep the initial true.
        knownEncoding = static_cast<unsigned int>(typed.textEncoding()) <= TagLib::String::UTF8;
    });
    // Of the two text passes only this one can reject the frame; both get the bytes as well as the
    // parsed frame.
    if (!knownEncoding || !HVXTagID3ReadUnmarkedUTF16Texts(*parsed, asRead, header)) return nullptr;
    HVXTagID3ReadEightBitTexts(*parsed, asRead, header);
    return parsed;
}

HVXTagID3Contents HVXTagID3ReadContents(const ByteVector& tag) {
    HVXTagID3Contents contents;
    if (tag.isEmpty()) {
        return contents;
    }
    HVXTagID3Walk walk = HVXTagID3WalkFrames(tag);
    contents.damage = walk.damage;
    const TagLib::ID3v2::Header header(tag.mid(0, kHVXTagID3HeaderSize));
    // Frames walked before any damage are still read. Each list keeps tag order, but the order
    // between read and unread frames is not recorded.
    for (const ByteVector& bytes : walk.frames) {
        if (std::unique_ptr<Frame> frame = HVXTagID3ReadFrame(bytes, header)) {
            contents.frames.push_back(std::move(frame));
        } else {
            contents.unreadFrames.push_back(bytes);
        }
    }
    return contents;
}

QString HVXTagID3UnreadFrameReason(const ByteVector& frame) {
    return unreadableFrame(idText(frame.mid(0, 4)));
}

void HVXTagID3InstallFrames(TagLib::ID3v2::Tag& tag, HVXTagID3Contents& contents) {
    while (!tag.frameList().isEmpty()) {
        // Removing deletes the frame and changes the list, so the front is fetched anew each time.
        tag.removeFrame(tag.frameList().front(), true);
    }
    for (std::unique_ptr<Frame>& frame : contents.frames) {
        // Ownership passes to the tag here, leaving a null pointer behind, which is why the list
        // is cleared below. The damage and the unread frames stay in contents.
        tag.addFrame(frame.release());
    }
    contents.frames.clear();
    // The joining works on the tag's own frames, so it must follow the adding.
    HVXTagID3JoinDateFrames(tag);
}

namespace {
// Takes the frame's payload out of it for a while, when it has one.
class PayloadSetAside {
public:
    // The payload is fetched before the frame is emptied, and the destructor puts it back however
    // the scope is left. The frame must outlive this object.
    explicit PayloadSetAside(Frame& frame) : m_frame(frame), m_payload(HVXTagID3PayloadOf(frame)) {
        if (m_payload) HVXTagID3SetPayloadOf(frame, ByteVector());
    }
    ~PayloadSetAside() {
        if (m_payload) HVXTagID3SetPayloadOf(m_frame, *m_payload);
    }
    PayloadSetAside(const PayloadSetAside&) = delete;
    PayloadSetAside& operator=(const PayloadSetAside&) = delete;
    ByteVector payload() const { return m_payload.value_or(ByteVector()); }

private:
    Frame& m_frame;
    const std::optional<ByteVector> m_payload;
};
}  // namespace

unsigned long long HVXTagID3Meaning::dataSize() const {
    // rendered starts with the four bytes of the id, which are not data: 30 rendered bytes and a
    // payload of 1000 make 1026. The 4ULL keeps the sum in 64 bits.
    return rendered.size() - 4ULL + payload.size();
}

bool HVXTagID3Meaning::operator==(const HVXTagID3Meaning& other) const {
    return rendered == other.rendered && payload == other.payload;
}

bool HVXTagID3Meaning::operator<(const HVXTagID3Meaning& other) const {
    // Orders by the rendered part first, so large payloads are compared only when that part is
    // equal. The order agrees with operator==, which lets meanings be sorted and matched.
    return rendered < other.rendered || (rendered == other.rendered && payload < other.payload);
}

std::optional<ByteVector> HVXTagID3PayloadOf(Frame& frame) {
    using namespace TagLib::ID3v2;
    if (auto* picture = dynamic_cast<AttachedPictureFrame*>(&frame)) return picture->picture();
    if (auto* object = dynamic_cast<GeneralEncapsulatedObjectFrame*>(&frame)) {
        return object->object();
    }
    if (auto* data = dynamic_cast<PrivateFrame*>(&frame)) return data->data();
    // No value means the frame is of a kind without a payload; a picture, object or private frame
    // holding none gives an empty vector instead.
    return std::nullopt;
}

// The kinds must stay the same as in HVXTagID3PayloadOf, or PayloadSetAside would take out a
// payload it cannot empty or put back.
void HVXTagID3SetPayloadOf(Frame& frame, const ByteVector& payload) {
    using namespace TagLib::ID3v2;
    if (auto* picture = dynamic_cast<AttachedPictureFrame*>(&frame)) picture->setPicture(payload);
    if (auto* object = dynamic_cast<GeneralEncapsulatedObjectFrame*>(&frame)) {
        object->setObject(payload);
    }
    if (auto* data = dynamic_cast<PrivateFrame*>(&frame)) data->setData(payload);
}

HVXTagID3Meaning HVXTagID3FrameMeaning(Frame& frame) {
    HVXTagID3FrameHeader* header = HVXTagID3HeaderOf(&frame);
    const unsigned int version = header->version();
    // Set before rendering so that frames from tags of different versions render alike; the
    // version noted above is put back afterwards.
    header->setVersion(4);
    // Must come before any rendering, which would otherwise copy the payload.
    const PayloadSetAside setAside(frame);
    ByteVector rendered;
    bool encoded = false;
    withTextEncoding(frame, [&](auto& typed) {
        const TagLib::String::Type encoding = typed.textEncoding();
        // With UTF-8 for every text, the same words stored as Latin-1 or UTF-16 render to equal
        // bytes. The frame's own encoding returns right after.
        typed.setTextEncoding(TagLib::String::UTF8);
        rendered = frame.render();
        typed.setTextEncoding(encoding);
        encoded = true;
    });
    if (!encoded) {
        rendered = frame.render();
    }
    header->setVersion(version);
    // The rendered header is dropped and only the id kept, so flags do not count in a comparison.
    // The payload is copied into the result before setAside is destroyed and gives it back to the
    // frame.
    return {header->frameID() + rendered.mid(kHVXTagID3HeaderSize), setAside.payload()};
}
