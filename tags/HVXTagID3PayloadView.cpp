#include "HVXTagID3PayloadView.h"

#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>

#include <QRandomGenerator>
#include <algorithm>
#include <utility>

#include "HVXTagID3PayloadStubs.h"
#include "HVXTagID3Reading.h"

using TagLib::ByteVector;

namespace {
constexpr unsigned char kFooter = 0x10;
// What a large frame's fields before its payload are read in: a frame whose fields take more is
// read whole.
constexpr unsigned int kFrameHead = 4096;
// A size field of 28 bits, seven a byte.
constexpr unsigned long long kLargestSyncSafe = (1ULL << 28) - 1;

ByteVector readAt(HVXTagFileStream& file, long offset, long size) {
    file.seek(offset);
    const ByteVector bytes = file.readBlock(static_cast<unsigned long>(size));
    return long(bytes.size()) == size ? bytes : ByteVector();
}

// Four bytes of seven bits each at offset; null when a byte has its eighth bit set.
std::optional<unsigned int> syncSafeAt(const ByteVector& bytes, unsigned int offset) {
    unsigned int value = 0;
    for (unsigned int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[offset + i]);
        if (byte & 0x80) return std::nullopt;
        value = (value << 7) | byte;
    }
    return value;
}

bool isFrameId(const ByteVector& header) {
    return std::all_of(header.begin(), header.begin() + 4,
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Reads the tag at the start of file, showing its large payloads as tokens.
class TagScan {
public:
    explicit TagScan(HVXTagFileStream& file) : m_file(file) {}

    // The tag shown; null when the tag gets no view.
    std::optional<HVXTagID3ShownTag> scan() {
        const std::optional<long> framesAt = readHeader();
        if (!framesAt) return std::nullopt;
        std::optional<unsigned int> frames = readFrames(*framesAt);
        if (!frames || m_shown.payloads.empty()) return std::nullopt;
        ByteVector& tag = m_shown.tag;
        HVXTagID3WriteSize(tag.data() + kHVXTagID3TagSizeAt, tag.size() - kHVXTagID3HeaderSize, 7);
        // The view's walk and the tag layer's must be one.
        const HVXTagID3Walk walk = HVXTagID3WalkFrames(tag);
        if (!walk.damage.isEmpty() || walk.frames.size() != *frames ||
            walk.paddedSize != tag.size()) {
            return std::nullopt;
        }
        return std::move(m_shown);
    }

private:
    // Reads the header, and the extended header when there is one; answers where the frames
    // start, or null for a tag the view does not show.
    std::optional<long> readHeader() {
        const ByteVector header = readAt(m_file, 0, kHVXTagID3HeaderSize);
        if (header.isEmpty() || !header.startsWith("ID3")) return std::nullopt;
        m_version = static_cast<unsigned char>(header[3]);
        const auto flags = static_cast<unsigned char>(header[5]);
        const std::optional<unsigned int> size = syncSafeAt(header, kHVXTagID3TagSizeAt);
        // A tag too small to hold a large payload is read as it is, without a walk.
        if ((m_version != 3 && m_version != 4) || (flags & (kHVXTagID3Unsynchronised | kFooter)) ||
            !size || *size < kHVXTagID3StubbedPayload) {
            return std::nullopt;
        }
        m_shown.sizeInFile = long(kHVXTagID3HeaderSize) + long(*size);
        if (m_shown.sizeInFile > m_file.length()) return std::nullopt;
        m_header = std::make_unique<TagLib::ID3v2::Header>(header);
        m_shown.tag = header;
        if (!(flags & kHVXTagID3ExtendedHeader)) return long(kHVXTagID3HeaderSize);
        const ByteVector sizeField = readAt(m_file, kHVXTagID3HeaderSize, 4);
        if (sizeField.isEmpty()) return std::nullopt;
        // Version 2.3 counts the extended header without its size field, 2.4 with it.
        const std::optional<unsigned int> extended =
            m_version == 3 ? std::optional(sizeField.toUInt(0U, true) + 4)
                           : syncSafeAt(sizeField, 0);
        const long framesAt = long(kHVXTagID3HeaderSize) + long(extended.value_or(0));
        if (!extended || framesAt > m_shown.sizeInFile) return std::nullopt;
        m_shown.tag.append(readAt(m_file, kHVXTagID3HeaderSize, long(*extended)));
        return framesAt;
    }

    // Reads the frames from position on, and the padding; answers how many, or null when they do
    // not walk to the padding.
    std::optional<unsigned int> readFrames(long position) {
        const long end = m_shown.sizeInFile;
        unsigned int frames = 0;
        while (position + long(kHVXTagID3HeaderSize) <= end) {
            const ByteVector frameHeader = readAt(m_file, position, kHVXTagID3HeaderSize);
            if (frameHeader.isEmpty()) return std::nullopt;
            if (frameHeader[0] == 0) break;
            const std::optional<unsigned int> dataSize =
                m_version == 4 ? syncSafeAt(frameHeader, kHVXTagID3FrameSizeAt)
                               : std::optional(frameHeader.toUInt(kHVXTagID3FrameSizeAt, true));
            const long frameSize = long(kHVXTagID3HeaderSize) + long(dataSize.value_or(0));
            if (!isFrameId(frameHeader) || !dataSize || position + frameSize > end) {
                return std::nullopt;
            }
            const std::optional<ByteVector> stub = stubOf(frameHeader, position, *dataSize);
            m_shown.tag.append(stub ? *stub : readAt(m_file, position, frameSize));
            position += frameSize;
            ++frames;
        }
        m_shown.tag.append(readAt(m_file, position, end - position));
        return frames;
    }

    // The frame at position shown with a token for its payload; null when it holds none that large.
    std::optional<ByteVector> stubOf(const ByteVector& frameHeader, long position,
                                     unsigned int dataSize) {
        // Only the frames that hold a payload are parsed here, before the tag's nesting is
        // checked: a chapter's frames nest, and TagLib reads them by recursion.
        const ByteVector id = frameHeader.mid(0, 4);
        if (dataSize < kHVXTagID3StubbedPayload || (id != "APIC" && id != "GEOB" && id != "PRIV") ||
            !HVXTagID3HoldsPlainFields(frameHeader, m_version)) {
            return std::nullopt;
        }
        // The frame cut short after its first bytes parses to the same fields before its payload.
        ByteVector head = frameHeader;
        head.append(readAt(m_file, position + long(kHVXTagID3HeaderSize), kFrameHead));
        HVXTagID3WriteSize(head.data() + kHVXTagID3FrameSizeAt, head.size() - kHVXTagID3HeaderSize,
                           m_version == 4 ? 7 : 8);
        const std::unique_ptr<TagLib::ID3v2::Frame> parsed = HVXTagID3ReadFrame(head, *m_header);
        const std::optional<ByteVector> payload =
            parsed ? HVXTagID3PayloadOf(*parsed) : std::nullopt;
        if (!payload || payload->isEmpty() || head.size() != kHVXTagID3HeaderSize + kFrameHead ||
            !head.endsWith(*payload)) {
            return std::nullopt;
        }
        const unsigned int payloadAt = head.size() - payload->size();
        const long payloadSize = long(kHVXTagID3HeaderSize) + long(dataSize) - long(payloadAt);
        if (payloadSize < long(kHVXTagID3StubbedPayload)) return std::nullopt;
        ByteVector token = HVXTagID3Token(m_nonce, unsigned(m_shown.payloads.size()));
        ByteVector stub = head.mid(0, payloadAt) + token;
        HVXTagID3WriteSize(stub.data() + kHVXTagID3FrameSizeAt, stub.size() - kHVXTagID3HeaderSize,
                           m_version == 4 ? 7 : 8);
        // A field running past the first bytes (a description longer than they are) would end
        // inside the token: the frame shown must read as the frame, its payload the token.
        const std::unique_ptr<TagLib::ID3v2::Frame> shown = HVXTagID3ReadFrame(stub, *m_header);
        if (!shown || HVXTagID3PayloadOf(*shown) != std::optional(token)) return std::nullopt;
        m_shown.payloads.emplace(std::move(token),
                                 HVXTagID3PayloadPlace{position + long(payloadAt), payloadSize});
        return stub;
    }

    HVXTagFileStream& m_file;
    unsigned int m_version = 0;
    std::unique_ptr<TagLib::ID3v2::Header> m_header;
    HVXTagID3ShownTag m_shown;
    const quint64 m_nonce = QRandomGenerator::global()->generate64();
};
}  // namespace

std::unique_ptr<HVXTagID3PayloadView> HVXTagID3PayloadView::over(HVXTagFileStream& file) {
    std::optional<HVXTagID3ShownTag> shown = TagScan(file).scan();
    if (!shown) return nullptr;
    return std::unique_ptr<HVXTagID3PayloadView>(new HVXTagID3PayloadView(file, std::move(*shown)));
}

HVXTagID3PayloadView::HVXTagID3PayloadView(HVXTagFileStream& file, HVXTagID3ShownTag shown)
    : m_file(file), m_shown(std::move(shown)) {}

ByteVector HVXTagID3PayloadView::payload(const ByteVector& bytes) const {
    if (bytes.size() != kHVXTagID3TokenSize) return bytes;
    const auto found = m_shown.payloads.find(bytes);
    if (found == m_shown.payloads.end()) return bytes;
    const ByteVector payload = readAt(m_file, found->second.offset, found->second.size);
    if (payload.isEmpty()) m_payloadUnread = true;
    return payload;
}

std::optional<HVXTagID3PayloadView::InFile> HVXTagID3PayloadView::inFile(
    const ByteVector& tag, const std::map<ByteVector, HVXTagID3PayloadPlace>& payloads) const {
    InFile inFile;
    inFile.size = tag.size();
    const HVXTagID3Walk walk = HVXTagID3WalkFrames(tag);
    if (!walk.damage.isEmpty() || (walk.version != 3 && walk.version != 4)) {
        inFile.pieces.push_back({tag});
        return inFile;
    }
    // Where each token starts in tag, and the payload it stands for.
    std::vector<std::pair<unsigned int, const std::pair<const ByteVector, HVXTagID3PayloadPlace>*>>
        tokens;
    ByteVector bytes(tag.data(), tag.size());
    for (const ByteVector& frame : walk.frames) {
        if (frame.size() < kHVXTagID3HeaderSize + kHVXTagID3TokenSize) continue;
        const auto found = payloads.find(frame.mid(frame.size() - kHVXTagID3TokenSize));
        if (found == payloads.end()) continue;
        // The walked frames share the tag's bytes.
        if (frame.data() < tag.data() || frame.data() + frame.size() > tag.data() + tag.size()) {
            return std::nullopt;
        }
        const auto at = unsigned(frame.data() - tag.data());
        const unsigned long long dataSize = frame.size() - kHVXTagID3HeaderSize -
                                            kHVXTagID3TokenSize +
                                            (unsigned long long)found->second.size;
        if (walk.version == 4 && dataSize > kLargestSyncSafe) return std::nullopt;
        HVXTagID3WriteSize(bytes.data() + at + kHVXTagID3FrameSizeAt, dataSize,
                           walk.version == 4 ? 7 : 8);
        tokens.emplace_back(at + frame.size() - kHVXTagID3TokenSize, &*found);
        inFile.size += (unsigned long long)found->second.size - kHVXTagID3TokenSize;
    }
    if (inFile.size - kHVXTagID3HeaderSize > kLargestSyncSafe) return std::nullopt;
    HVXTagID3WriteSize(bytes.data() + kHVXTagID3TagSizeAt, inFile.size - kHVXTagID3HeaderSize, 7);
    unsigned int done = 0;
    long offset = 0;
    for (const auto& [at, token] : tokens) {
        inFile.pieces.push_back({bytes.mid(done, at - done)});
        offset += long(at - done);
        inFile.pieces.push_back({ByteVector(), token->second.offset, token->second.size});
        inFile.payloads.emplace(token->first, HVXTagID3PayloadPlace{offset, token->second.size});
        offset += token->second.size;
        done = at + kHVXTagID3TokenSize;
    }
    inFile.pieces.push_back({bytes.mid(done)});
    return inFile;
}

unsigned long long HVXTagID3PayloadView::sizeInFile(const ByteVector& tag) const {
    const std::optional<InFile> written = inFile(tag, m_shown.payloads);
    // Past what the sizes count: at least that.
    return written ? written->size : kLargestSyncSafe + kHVXTagID3HeaderSize + 1;
}

unsigned int HVXTagID3PayloadView::countToRender(TagLib::ID3v2::Tag& tag) const {
    long count = m_shown.sizeInFile - long(kHVXTagID3HeaderSize);
    for (TagLib::ID3v2::Frame* frame : tag.frameList()) {
        const std::optional<ByteVector> token = HVXTagID3PayloadOf(*frame);
        if (!token || token->size() != kHVXTagID3TokenSize) continue;
        const auto found = m_shown.payloads.find(*token);
        if (found != m_shown.payloads.end()) count -= found->second.size - kHVXTagID3TokenSize;
    }
    return unsigned(std::max(0L, count));
}

bool HVXTagID3PayloadView::holdsTag() {
    const std::optional<InFile> held = inFile(m_shown.tag, m_shown.payloads);
    if (!held) return false;
    long offset = 0;
    for (const HVXTagWrittenPiece& piece : held->pieces) {
        if (piece.fileOffset < 0 && !m_file.holds(piece.bytes, offset)) return false;
        offset += piece.length();
    }
    return true;
}

void HVXTagID3PayloadView::rewriteEnded(bool committed) {
    if (!committed && m_beforeRewrite) m_shown = std::move(*m_beforeRewrite);
    m_beforeRewrite.reset();
}

TagLib::FileName HVXTagID3PayloadView::name() const { return m_file.name(); }

ByteVector HVXTagID3PayloadView::readBlock(unsigned long length) {
    const long size = this->length();
    if (m_position >= size || length == 0) return ByteVector();
    const long count = long(std::min<unsigned long>(length, size - m_position));
    const long inTag = std::clamp(long(m_shown.tag.size()) - m_position, 0L, count);
    ByteVector block =
        m_shown.tag.mid(uint(std::min(m_position, long(m_shown.tag.size()))), uint(inTag));
    if (inTag < count) {
        m_file.seek(m_position + inTag + shift());
        const ByteVector behind = m_file.readBlock(static_cast<unsigned long>(count - inTag));
        block = inTag > 0 ? block + behind : behind;
    }
    m_position += long(block.size());
    return block;
}

bool HVXTagID3PayloadView::behindTag(long offset) {
    if (offset >= long(m_shown.tag.size())) return true;
    m_file.refuseWrite(QStringLiteral("a write into its ID3v2 tag could not be made"));
    return false;
}

void HVXTagID3PayloadView::writeBlock(const ByteVector& data) {
    if (!behindTag(m_position)) return;
    m_file.seek(m_position + shift());
    m_file.writeBlock(data);
    m_position = m_file.tell() - shift();
}

void HVXTagID3PayloadView::insert(const ByteVector& data, unsigned long start,
                                  unsigned long replace) {
    if (start != 0 || replace != m_shown.tag.size()) {
        if (!behindTag(long(start))) return;
        m_file.insert(data, start + shift(), replace);
        m_position = m_file.tell() - shift();
        return;
    }
    // The payloads are copied from the file as read, where the tag as read shows them.
    const std::optional<InFile> written =
        inFile(data, (m_beforeRewrite ? *m_beforeRewrite : m_shown).payloads);
    if (!written) {
        m_file.refuseWrite(QStringLiteral("its ID3v2 tag would pass the size the format allows"));
        return;
    }
    m_file.insert(written->pieces, 0, static_cast<unsigned long>(m_shown.sizeInFile));
    if (!m_beforeRewrite) m_beforeRewrite = m_shown;
    m_shown = HVXTagID3ShownTag{data, long(written->size), written->payloads};
    m_position = long(data.size());
}

void HVXTagID3PayloadView::removeBlock(unsigned long start, unsigned long length) {
    if (behindTag(long(start))) m_file.removeBlock(start + shift(), length);
}

bool HVXTagID3PayloadView::readOnly() const { return m_file.readOnly(); }

bool HVXTagID3PayloadView::isOpen() const { return m_file.isOpen(); }

void HVXTagID3PayloadView::seek(long offset, Position p) {
    m_position = HVXTagSeekPosition(*this, offset, p);
}

long HVXTagID3PayloadView::tell() const { return m_position; }

long HVXTagID3PayloadView::length() { return m_file.length() - shift(); }

void HVXTagID3PayloadView::truncate(long length) {
    if (behindTag(length)) m_file.truncate(length + shift());
}
