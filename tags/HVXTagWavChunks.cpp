/*
 * Walks RIFF chunks against a byte budget, then edits the stream from what the walk recorded.
 * ParseFile reads the outer header and hands the body to ParseRIFF, which dispatches each chunk
 * through inChunk. They share m_remaining, the bytes left in the current container, and the
 * stream's own position. A short read sets m_readFailed, which holds the budget at zero until
 * Reset. The inserter needs a finished walk first, because its removals rely on the recorded
 * extents and m_riffEnd.
 */
#include "HVXTagWavChunks.h"

#include <taglib/tiostream.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
// Puts the first character in the lowest byte, as littleEndian32 does, so ids compare as plain
// integers: "RIFF" becomes 0x46464952.
constexpr uint32_t fourCC(const char (&id)[5]) {
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 |
           uint32_t(uint8_t(id[2])) << 16 | uint32_t(uint8_t(id[3])) << 24;
}

constexpr uint32_t kRIFF = fourCC("RIFF");
constexpr uint32_t kWAVE = fourCC("WAVE");
constexpr uint32_t kLIST = fourCC("LIST");
constexpr uint32_t kLQRC = fourCC("LQRC");

uint32_t littleEndian32(const char* bytes) {
    return uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
           uint32_t(uint8_t(bytes[2])) << 16 | uint32_t(uint8_t(bytes[3])) << 24;
}

TagLib::ByteVector littleEndianBytes(uint32_t value) {
    return TagLib::ByteVector::fromUInt(value, false);
}

// Printable ASCII: letters, digits and space as the format names them, and the punctuation that
// real files use in ids ("_PMX" of XMP packets); control bytes mark a broken header.
bool isIdByte(uint8_t byte) { return byte >= 0x20 && byte <= 0x7e; }
}  // namespace

WavParserBase::WavParserBase(TagLib::IOStream& stream) : m_stream(stream) {
    // Measured once here; a closed stream counts as empty, so ParseFile then answers false.
    m_fileSize = stream.isOpen() ? stream.length() : 0;
    Reset();
}

WavParserBase::~WavParserBase() = default;

void WavParserBase::Reset() {
    m_remaining = 0;
    m_chunkSize = 0;
    m_chunkId = 0;
    m_riffEnd = 0;
    if (m_stream.isOpen()) {
        m_stream.seek(0);
        m_remaining = m_fileSize;
        m_readFailed = false;
    }
}

int64_t WavParserBase::position() const { return m_stream.tell(); }

bool WavParserBase::Read(char* buffer, int32_t count) {
    // Asking for too much ends the current container but not the walk: m_readFailed stays false,
    // so inChunk gives the parent its budget back.
    if (count < 0 || count > m_remaining) {
        m_remaining = 0;
        return false;
    }
    const TagLib::ByteVector data = m_stream.readBlock(static_cast<unsigned long>(count));
    if (data.size() != static_cast<unsigned int>(count)) {
        m_readFailed = true;
        m_remaining = 0;
        return false;
    }
    // An empty buffer may have a null data pointer, which memcpy must not get even for zero bytes.
    if (count > 0) {
        std::memcpy(buffer, data.data(), size_t(count));
    }
    m_remaining = m_readFailed ? 0 : m_remaining - count;
    return !m_readFailed;
}

bool WavParserBase::Skip(int64_t count) {
    if (count < 0 || count > m_remaining) {
        m_remaining = 0;
        return false;
    }
    m_stream.seek(long(count), TagLib::IOStream::Current);
    m_remaining = m_readFailed ? 0 : m_remaining - count;
    return true;
}

bool WavParserBase::ReadChunkHeader(int64_t& size, uint32_t& id) {
    size = 0;
    id = 0;
    // The pad byte is found from the file offset, not the previous size: a body ending at offset
    // 25 puts the next header at 26.
    if (m_remaining > 0 && position() % 2 != 0) {
        Skip(1);
    }
    if (m_remaining > 7) {
        char header[8];
        if (Read(header, 8)) {
            const uint32_t candidate = littleEndian32(header);
            const int64_t candidateSize = littleEndian32(header + 4);
            // Read has already taken the header off m_remaining: with 20 bytes left before it, a
            // size up to 12 passes.
            bool valid = candidateSize <= m_remaining;
            for (int i = 0; i < 4; ++i) {
                valid = valid && isIdByte(uint8_t(header[i]));
            }
            if (valid) {
                id = candidate;
                size = candidateSize;
                return true;
            }
        }
    }
    Skip(m_remaining);
    return false;
}

bool WavParserBase::ParseFile() {
    if (!ReadChunkHeader(m_chunkSize, m_chunkId) || m_chunkId != kRIFF) {
        return false;
    }
    // Taken before the walk moves the stream: the position is 8 here, so a size of 36 gives 44.
    m_riffEnd = position() + m_chunkSize;
    inChunk(m_chunkSize, [this] { ParseRIFF(); });
    return true;
}

void WavMetadataParser::ParseRIFF() {
    if (m_remaining < 4) {
        return;
    }
    char form[4];
    if (!Read(form, 4) || littleEndian32(form) != kWAVE) {
        return;
    }
    // Reached only for the "WAVE" form; insert relies on this call to tell WAVE from other RIFF
    // files.
    OnRIFF();
    while (ReadChunkHeader(m_chunkSize, m_chunkId)) {
        const int64_t header = position() - 8;
        const int64_t size = m_chunkSize;
        if (m_chunkId == kLQRC) {
            // The pad byte belongs to the chunk when the RIFF body holds it.
            const int64_t padded = std::min<int64_t>(8 + size + (size & 1), m_riffEnd - header);
            // A 5-byte body gives 8 + 5 + 1 = 14, or 13 when the RIFF body ends right after it.
            m_lqrcChunks.push_back({header, padded});
        }
        inChunk(size, [this] {
            if (m_chunkId == kLIST) {
                ParseLIST();
            } else if (m_chunkId == kLQRC) {
                ParseLQRC();
            } else {
                OnOther();
            }
        });
    }
    OnRIFFEnd();
}

void WavMetadataParser::ParseLIST() {
    if (m_remaining < 4) {
        return;
    }
    char type[4];
    if (!Read(type, 4)) {
        return;
    }
    OnLIST();
    // Locals, so that the outer chunk's m_chunkSize and m_chunkId survive the nested walk.
    int64_t size = 0;
    uint32_t id = 0;
    while (ReadChunkHeader(size, id)) {
        inChunk(size, [] {});
    }
}

void WavMetadataParser::ParseLQRC() {
    if (m_remaining < 4 || m_remaining > std::numeric_limits<int32_t>::max()) {
        return;
    }
    OnLQRC();
    std::vector<char> payload(static_cast<size_t>(m_remaining));
    if (Read(payload.data(), int32_t(payload.size()))) {
        // Replaced only after a full read, so a failed one keeps the payload of an earlier chunk.
        m_lqrcPayload = std::move(payload);
    }
}

bool WavLustrafyTagInserter::insert(const std::vector<char>& payload) {
    Reset();
    m_wave = false;
    if (!ParseFile() || !m_wave || m_stream.readOnly()) {
        return false;
    }
    int64_t end = m_riffEnd;
    const std::vector<ChunkExtent>& chunks = lqrcChunks();
    // Back to front, because each removal shifts what follows it: the offsets still to be used
    // stay right.
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
        m_stream.removeBlock(static_cast<unsigned long>(chunk->offset),
                             static_cast<unsigned long>(chunk->length));
        end -= chunk->length;
    }
    const uint32_t length = uint32_t(payload.size());
    // Leaves room to round an odd length up without wrapping.
    if (payload.size() > std::numeric_limits<uint32_t>::max() - 2) {
        return false;
    }
    TagLib::ByteVector chunk;
    // A last chunk of odd size without its pad byte gets one, so the new header stays aligned.
    if (end % 2 != 0) {
        chunk.append('\0');
    }
    chunk.append(TagLib::ByteVector("LQRC", 4));
    // The size counts the filler zero too: a 5-byte payload is stored as 6, and ParseLQRC returns
    // all 6 bytes.
    chunk.append(littleEndianBytes(length + (length & 1)));
    chunk.append(TagLib::ByteVector(payload.data(), length));
    if (length & 1) {
        chunk.append('\0');
    }
    // The RIFF size leaves out its own 8-byte header: end 44 plus a 14-byte chunk gives 50.
    const int64_t riffSize = end + int64_t(chunk.size()) - 8;
    if (riffSize > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    // Replaces zero bytes, so whatever follows the RIFF body moves back intact.
    m_stream.insert(chunk, static_cast<unsigned long>(end), 0);
    m_stream.seek(4);
    m_stream.writeBlock(littleEndianBytes(uint32_t(riffSize)));
    return true;
}
