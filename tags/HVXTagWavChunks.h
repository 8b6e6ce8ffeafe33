#pragma once
/*
 * The RIFF chunk walkers of WAV files, for the audio-improvement record kept in a chunk of its
 * own, "LQRC", at the end of the RIFF chunk's body.
 *
 * WavParserBase walks a TagLib stream: a "RIFF" header, the "WAVE" form type, then chunks of a
 * 4-byte id, a 4-byte little-endian size and that many body bytes, with a pad byte after an odd
 * body. Every read and skip is bounded by the bytes left in the current container; a header whose
 * id is not printable ASCII or whose size exceeds the container gives up the rest of it.
 * WavMetadataParser keeps the body of the last "LQRC" chunk and where every "LQRC" chunk lies.
 * WavLustrafyTagInserter edits a stream that is being rewritten (HVXTagFileStream::rewrite): it
 * removes every old "LQRC" chunk and appends the new one at the end of the RIFF body, leaving every
 * other byte, also unparsed ones and those after the RIFF chunk, as it was.
 */
#include <cstdint>
#include <vector>

namespace TagLib {
class IOStream;
}

class WavParserBase {
public:
    explicit WavParserBase(TagLib::IOStream& stream);
    virtual ~WavParserBase();
    WavParserBase(const WavParserBase&) = delete;
    WavParserBase& operator=(const WavParserBase&) = delete;

    virtual void Reset();
    // Walks the file; false when it does not start with a "RIFF" chunk that fits in the file.
    virtual bool ParseFile();

    // The file offset just past the RIFF chunk's body (valid after ParseFile answered true).
    int64_t riffEnd() const { return m_riffEnd; }

protected:
    virtual void ParseRIFF() = 0;
    virtual bool ReadChunkHeader(int64_t& size, uint32_t& id);
    bool Read(char* buffer, int32_t count);
    bool Skip(int64_t count);
    int64_t position() const;

    // Runs body with remaining bounded to the chunk's size, then steps over what it left.
    template <class Body>
    void inChunk(int64_t size, Body body) {
        const int64_t outer = m_remaining;
        const int64_t end = position() + size;
        m_remaining = size;
        body();
        if (!m_readFailed && position() < end) {
            Skip(end - position());
        }
        m_remaining = m_readFailed ? 0 : outer - size;
    }

    TagLib::IOStream& m_stream;
    int64_t m_remaining = 0;
    int64_t m_chunkSize = 0;
    int64_t m_fileSize = 0;
    bool m_readFailed = false;
    uint32_t m_chunkId = 0;
    int64_t m_riffEnd = 0;
};

class WavMetadataParser : public WavParserBase {
public:
    struct ChunkExtent {
        int64_t offset;  // of the header
        int64_t length;  // header, body and pad byte
    };

    using WavParserBase::WavParserBase;

    // The body of the last "LQRC" chunk of 4 bytes or more; empty when there is none.
    const std::vector<char>& lqrcPayload() const { return m_lqrcPayload; }
    // Every "LQRC" chunk of the RIFF body, in file order, also those too short to be read.
    const std::vector<ChunkExtent>& lqrcChunks() const { return m_lqrcChunks; }

protected:
    void ParseRIFF() override;
    virtual void OnRIFF() {}
    virtual void OnRIFFEnd() {}
    virtual void OnLIST() {}
    virtual void OnLQRC() {}
    virtual void OnOther() {}
    void ParseLIST();
    void ParseLQRC();

private:
    std::vector<char> m_lqrcPayload;
    std::vector<ChunkExtent> m_lqrcChunks;
};

class WavLustrafyTagInserter : public WavMetadataParser {
public:
    using WavMetadataParser::WavMetadataParser;

    // Replaces the "LQRC" chunks of the stream by one holding payload, at the end of the RIFF
    // body, and fixes the RIFF size. False, with the stream possibly half-edited (the rewrite then
    // discards the copy), when the file is no RIFF WAVE file or the stream refused a write.
    bool insert(const std::vector<char>& payload);

protected:
    void OnRIFF() override { m_wave = true; }

private:
    bool m_wave = false;
};
