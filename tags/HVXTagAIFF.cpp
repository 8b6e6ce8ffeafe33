/*
 * Edits an AIFF file through one stream, combining the ID3v2 tag handled by the base class with a
 * small map of plain text chunks. open fills three things the rest depends on: the tag pointer,
 * the rendered ID3 frames and the chunk texts as read. Getters prefer the ID3 value and setters
 * update both places. save compares the current state with those baselines, so unchanged parts
 * keep their original bytes, and moves the baselines forward only after the rewritten copy has
 * been read back.
 */
#include "HVXTagAIFF.h"

#include <taglib/aifffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "HVXTagBackEndSupport.h"
#include "HVXTagID3FrameRenders.h"
#include "HVXTagStrings.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {
// Each id must be exactly four characters, because writeChunkTexts builds a four-byte chunk name
// from it.
constexpr const char* kTextChunkIds[] = {"NAME", "AUTH", "ANNO"};

// A text chunk's bytes, up to its first NUL.
QByteArray chunkText(const TagLib::ByteVector& data) {
    // find answers -1 when there is no NUL, and then the whole chunk is text. Six bytes holding
    // "Song" and two NULs give the four bytes "Song".
    const int end = data.find('\0');
    return QByteArray(data.data(), end < 0 ? qsizetype(data.size()) : qsizetype(end));
}
}  // namespace

// The AIFF file goes before the stream it reads, which the base class owns.
HVXTagAIFF::~HVXTagAIFF() { m_aiffFile.reset(); }

QStringList HVXTagAIFF::supportedFileTypes() {
    return {QStringLiteral("aif"), QStringLiteral("aiff")};
}

bool HVXTagAIFF::canInitWithPath(const QString& path) {
    return HVXTagPathHasType(path, supportedFileTypes());
}

std::shared_ptr<HVXTagAIFF> HVXTagAIFF::tagAtPath(const QString& path, bool readOnly) {
    if (!HVXTagAcceptsPath(path, HVXTagLayout::AIFF, __PRETTY_FUNCTION__)) {
        return nullptr;
    }
    // The constructor is private, so make_shared cannot be used here.
    std::shared_ptr<HVXTagAIFF> tag(new HVXTagAIFF());
    return tag->open(path, readOnly) ? tag : nullptr;
}

bool HVXTagAIFF::open(const QString& path, bool readOnly) {
    m_fileStream = HVXTagFileStream::open(path, readOnly);
    // This check must come before the TagLib file is built, because that constructor parses the
    // tags at once.
    if (!m_fileStream || !HVXTagMayRead(*m_fileStream, HVXTagLayout::AIFF, path)) {
        return false;
    }
    m_aiffFile = std::make_unique<HVXTagRiffFile<TagLib::RIFF::AIFF::File>>(
        m_fileStream.get(), false, TagLib::AudioProperties::Average);
    if (!m_aiffFile->isValid()) {
        HVXTagLogUnreadable(path);
        return false;
    }
    // The tag belongs to m_aiffFile, so this pointer is valid only as long as that object lives.
    m_v2Tag = m_aiffFile->tag();
    readID3v2Contents(id3Chunk());
    m_id3AsRead = HVXTagID3FrameRenders(m_v2Tag);
    for (const char* id : kTextChunkIds) {
        if (m_aiffFile->hasChunk(id)) {
            const QByteArray text = chunkText(m_aiffFile->chunkInPlace(id, id, {}));
            const QString read = HVXStringWithLegacyText(text);
            // Both texts start equal, which marks the chunk as unchanged until a setter runs.
            m_textChunks[id] = {read, read, HVXTagIsEightBitText(text)};
        }
    }
    if (!m_v2Tag) {
        HVXLog(QStringLiteral("%1: no AIFF/ID3 tag found in '%2'")
                   .arg(QLatin1String(__PRETTY_FUNCTION__), path));
        return false;
    }
    setPath(path);
    return true;
}

bool HVXTagAIFF::readOnly() { return m_aiffFile && m_aiffFile->readOnly(); }

bool HVXTagAIFF::hasID3v2Tag() {
    return m_aiffFile && (m_aiffFile->hasChunk("ID3 ") || m_aiffFile->hasChunk("id3 "));
}

bool HVXTagAIFF::save(HVXError* error) {
    if (!HVXTag::save(error)) {
        return false;
    }
    if (!m_fileStream || !m_aiffFile || !m_v2Tag) {
        setSaveError(error);
        return false;
    }
    // The common chunk's channels, frames, sample size and rate.
    constexpr unsigned int kCommonSize = 18;
    // Taken before the rewrite starts, as the bytes to put back or to render the new tag from.
    const TagLib::ByteVector original = id3Chunk();
    const std::vector<TagLib::ByteVector> frames = HVXTagID3FrameRenders(m_v2Tag);
    QString refusal = m_aiffFile->writeRefusal("AIFF", {"COMM"}, "SSND");
    if (refusal.isEmpty()) {
        // The 18 bytes are 2 for channels, 4 for frames, 2 for sample size and 10 for the rate.
        refusal = m_aiffFile->chunkRefusal("COMM", kCommonSize);
    }
    if (refusal.isEmpty()) {
        // Runs only when the file's structure has passed, and still before any byte is written.
        refusal = prepareID3Write(original);
    }
    if (!refusal.isEmpty()) {
        return refuseSave(refusal, error);
    }
    QString fault;
    const bool saved = m_fileStream->rewrite([&] {
        if (m_aiffFile->readOnly()) {
            return false;
        }
        // Unchanged frames put the original chunk back byte for byte, so editing only a text chunk
        // does not re-render the ID3 tag.
        m_aiffFile->writeChunkInPlace("ID3 ", "id3 ", TagLib::ByteVector(),
                                      frames == m_id3AsRead ? original : renderID3v2(original));
        writeChunkTexts();
        m_fileStream->seek(0);
        // A second parser on the same stream judges the bytes just written; m_aiffFile would
        // answer from what it already holds in memory.
        HVXTagRiffFile<TagLib::RIFF::AIFF::File> check(m_fileStream.get(), false);
        fault = check.isValid()
                    ? id3ReadBackFault(check.chunkInPlace("ID3 ", "id3 ", TagLib::ByteVector()),
                                       original)
                    : QStringLiteral("the saved file could not be read back");
        return fault.isEmpty();
    });
    if (!saved) {
        setSaveError(error, fault);
        return false;
    }
    // Reached only on success. After a failed save the old baselines stay, so the next attempt
    // still sees the changes as unsaved.
    m_id3AsRead = frames;
    for (auto& [id, chunk] : m_textChunks) {
        chunk.read = chunk.text;
    }
    return true;
}

QString HVXTagAIFF::orChunkText(const QString& id3, const char* id) const {
    const auto found = m_textChunks.find(id);
    // With an ID3 title "A" and a NAME chunk "B" this answers "A"; with no ID3 title it answers
    // "B".
    return id3.isEmpty() && found != m_textChunks.end() ? found->second.text : id3;
}

void HVXTagAIFF::setChunkText(const char* id, const QString& text) {
    if (const auto found = m_textChunks.find(id); found != m_textChunks.end()) {
        // Null and empty strings compare equal in Qt, so clearing a chunk that was already empty
        // counts as no change.
        found->second.text = text.isNull() ? QStringLiteral("") : text;
    }
}

void HVXTagAIFF::writeChunkTexts() {
    for (const auto& [id, chunk] : m_textChunks) {
        // Compares values, not calls: setting "New" and then the text as read again writes
        // nothing.
        if (chunk.text != chunk.read) {
            const QByteArray text = HVXTagTextBytes(chunk.text, chunk.eightBit);
            const TagLib::ByteVector name(id.constData(), 4);
            m_aiffFile->writeChunkInPlace(
                name, name, TagLib::ByteVector(),
                TagLib::ByteVector(text.constData(), unsigned(text.size())));
        }
    }
}

QString HVXTagAIFF::title() { return orChunkText(HVXTagID3::title(), "NAME"); }
void HVXTagAIFF::setTitle(const QString& title) {
    HVXTagID3::setTitle(title);
    // Without this, clearing the ID3 title would make title() fall back to the old NAME text.
    setChunkText("NAME", title);
}
QString HVXTagAIFF::artist() { return orChunkText(HVXTagID3::artist(), "AUTH"); }
void HVXTagAIFF::setArtist(const QString& artist) {
    HVXTagID3::setArtist(artist);
    setChunkText("AUTH", artist);
}
QString HVXTagAIFF::comment() { return orChunkText(HVXTagID3::comment(), "ANNO"); }
void HVXTagAIFF::setComment(const QString& comment) {
    HVXTagID3::setComment(comment);
    setChunkText("ANNO", comment);
}

TagLib::ByteVector HVXTagAIFF::id3Chunk() {
    return m_aiffFile->chunkInPlace("ID3 ", "id3 ", TagLib::ByteVector());
}
