#pragma once
/*
 * HVXTagWAV: the tags of a WAV file. Every ID3 operation works on the file's ID3v2 chunk; title,
 * artist, album, genre, comment and year fall back to the RIFF INFO list when the ID3 value is
 * empty, and their setters write both, except that a WAV tagged by an ID3 chunk alone is given no
 * INFO list. No artwork, no ID3v1 tag.
 *
 * The audio-improvement record lives in an "LQRC" chunk (HVXTagWavChunks.h), read at opening and
 * written by save together with TagLib's chunks, in one atomic replacement of the file. After a
 * save the tag reads the new file, so it can be changed and saved again.
 */
#include <memory>
#include <vector>

#include "HVXTagID3.h"

namespace TagLib::RIFF::WAV {
class HVXFile;
}

class HVXTagWAV : public HVXTagID3 {
public:
    ~HVXTagWAV() override;

    static QStringList supportedFileTypes();
    static bool canInitWithPath(const QString& path);
    // The tag of the WAV file, or null (nil path, other extension, not a WAV file).
    static std::shared_ptr<HVXTagWAV> tagAtPath(const QString& path, bool readOnly = false);

    // The record of the file's last "LQRC" chunk, or null.
    static std::shared_ptr<HVXTagLustrafy> readLQTag(const QString& path);

    QString infoTitle() const;
    void setInfoTitle(const QString& title);
    QString infoArtist() const;
    void setInfoArtist(const QString& artist);
    QString infoAlbum() const;
    void setInfoAlbum(const QString& album);
    QString infoGenre() const;
    void setInfoGenre(const QString& genre);
    QString infoComment() const;
    void setInfoComment(const QString& comment);
    qint64 infoYear() const;
    void setInfoYear(qint64 year);

    QString title() override;
    void setTitle(const QString& title) override;
    QString artist() override;
    void setArtist(const QString& artist) override;
    QString album() override;
    void setAlbum(const QString& album) override;
    QString genre() override;
    void setGenre(const QString& genre) override;
    QString comment() override;
    void setComment(const QString& comment) override;
    qint64 year() override;
    void setYear(qint64 year) override;

    bool supportsImages() override { return false; }
    bool hasImages() override { return false; }
    bool hasOriginalImage() override { return false; }
    bool hasCustomizedImage() override { return false; }
    QImage originalImage() override { return {}; }
    QImage customizedImage() override { return {}; }
    QList<HVXTagImage> allImages() override { return {}; }
    void setAllImages(const QList<HVXTagImage>&) override {}
    bool replaceOriginalImage(const QImage&) override { return false; }
    void backupOriginalImageAndSetCustomImage(const QImage&) override {}
    void restoreOriginalImage() override {}
    bool hasID3v1Tag() override { return false; }
    // Whether the file holds an ID3 chunk (TagLib gives every WAV file a tag to write into).
    bool hasID3v2Tag() override;

    bool readOnly() override;
    std::shared_ptr<HVXTagLustrafy> hvxLustrafy() override { return m_lqTag; }
    void setHvxLustrafy(std::shared_ptr<HVXTagLustrafy> record) override {
        m_lqTag = std::move(record);
    }

    // Writes the ID3 chunk, the INFO list (each where it stands, or appended after the last chunk)
    // and, when the tag holds a record the file lacks, the "LQRC" chunk; nothing at all when
    // nothing changed, when any of them fails, when the saved copy does not read back with these
    // tags, or when the file is refused.
    bool save(HVXError* error) override;

private:
    HVXTagWAV();
    bool open(const QString& path, bool readOnly);
    // Whether the setters of title, artist, album, genre, comment and year write the INFO list
    // too: not in a file tagged by an ID3 chunk alone.
    bool writesInfoFields();
    // Reads the file object anew from the stream (after a save moved the chunks).
    bool bindFile();
    // Why the file must not be written over original, its ID3 chunk (not WAV audio, a damaged
    // chunk list, an ID3 tag or frame that cannot be kept), or an empty string.
    QString writeRefusal(const TagLib::ByteVector& original);
    // Why the saved copy does not read back with the tags just written, or an empty string.
    QString readBackFault(const TagLib::ByteVector& original);

    std::unique_ptr<TagLib::RIFF::WAV::HVXFile> m_wavfile;
    std::shared_ptr<HVXTagLustrafy> m_lqTag;
    // The ID3 chunk's frames as read (HVXTagID3FrameRenders.h).
    std::vector<TagLib::ByteVector> m_id3AsRead;
};
