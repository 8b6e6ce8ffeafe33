#pragma once
/*
 * HVXTagAIFF: the tags of an AIFF file ("aif", "aiff"): the ID3v2 tag of its "ID3 " chunk,
 * installed as the ID3 back end's v2 tag, so every field, comment, custom-property, DJ-frame and
 * artwork operation of HVXTagID3 works on it unchanged. AIFF files carry no ID3v1 tag.
 *
 * A file without an "ID3 " chunk opens with an empty tag; save writes the chunk where it stands,
 * or appends it after the last chunk, and fails when the saved copy does not read back with the
 * tag. A file without a "COMM" chunk, with a damaged chunk list or with an ID3 frame that cannot
 * be kept is not written. Unlike the MP3 save, a successful save leaves requiresSaving as it was.
 *
 * Title, artist and comment fall back to the file's "NAME", "AUTH" and first "ANNO" text chunks
 * (what other programs write and read for them) when the ID3 tag has none; their setters write
 * those chunks too, where the file holds them, keeping 8-bit text 8-bit where it fits.
 */
#include <taglib/aifffile.h>

#include <QByteArray>
#include <map>
#include <memory>
#include <vector>

#include "HVXTagID3.h"
#include "HVXTagRiffFile.h"

class HVXTagAIFF : public HVXTagID3 {
public:
    ~HVXTagAIFF() override;

    static QStringList supportedFileTypes();
    static bool canInitWithPath(const QString& path);
    // The tag of the AIFF file, or null (nil path, other extension, not an AIFF file).
    static std::shared_ptr<HVXTagAIFF> tagAtPath(const QString& path, bool readOnly = false);

    QString title() override;
    void setTitle(const QString& title) override;
    QString artist() override;
    void setArtist(const QString& artist) override;
    QString comment() override;
    void setComment(const QString& comment) override;

    bool hasID3v1Tag() override { return false; }
    // Whether the file holds an ID3 chunk (TagLib gives every AIFF file a tag to write into).
    bool hasID3v2Tag() override;
    bool readOnly() override;
    bool save(HVXError* error) override;

private:
    HVXTagAIFF() = default;
    bool open(const QString& path, bool readOnly);
    // The data of the ID3 chunk a save writes, or an empty vector.
    TagLib::ByteVector id3Chunk();
    // The ID3 value unless it is empty, else the text of the chunk with that id.
    QString orChunkText(const QString& id3, const char* id) const;
    // Sets the text of the chunk with that id, when the file holds one.
    void setChunkText(const char* id, const QString& text);
    // Writes the texts set since they were read into their chunks; an empty one removes its chunk.
    void writeChunkTexts();

    // A text chunk as read and as set.
    struct TextChunk {
        QString read;
        QString text;
        bool eightBit = false;
    };

    std::unique_ptr<HVXTagRiffFile<TagLib::RIFF::AIFF::File>> m_aiffFile;
    // The ID3 chunk's frames as read or last saved (HVXTagID3FrameRenders.h).
    std::vector<TagLib::ByteVector> m_id3AsRead;
    // The file's text chunks, by id.
    std::map<QByteArray, TextChunk> m_textChunks;
};
