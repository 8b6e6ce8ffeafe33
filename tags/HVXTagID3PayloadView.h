#pragma once
/*
 * An MP3 file as its back end reads and writes it through TagLib when the ID3v2 tag that starts
 * it holds large payloads (a picture's, an object's, private data, which may take hundreds of
 * megabytes): each such payload is shown as a short token (HVXTagID3PayloadStubs.h), so that
 * opening the file, reading its tag and saving it hold none of them in memory.
 *
 * The view shows the tag with tokens in place of the payloads (its and its frames' sizes counting
 * the tokens) and the rest of the file behind it as it is. A write of a whole tag in the place of
 * the tag shown writes each token it holds at the end of a frame as the payload it stands for,
 * copied file to file, and the sizes as the payloads make them; the view then shows the tag
 * written. Writes behind the tag go to the file where they fall; a write into the tag other than
 * a whole one fails the rewrite.
 *
 * Only a tag walked plainly gets a view: versions 2.3 and 2.4, neither unsynchronised nor with a
 * footer, its frames followed to the padding, each payload shown as a token in a frame whose flags
 * change nothing of its data. Any other, or one with no payload that large, is read as it is.
 */
#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <QtGlobal>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "HVXTagFileStream.h"

namespace TagLib::ID3v2 {
class Tag;
}

// Where the payload a token stands for lies in the file.
struct HVXTagID3PayloadPlace {
    long offset;
    long size;
};

// A tag as the view shows it, the bytes it takes in the file, and where its tokens' payloads lie.
struct HVXTagID3ShownTag {
    TagLib::ByteVector tag;
    long sizeInFile = 0;
    std::map<TagLib::ByteVector, HVXTagID3PayloadPlace> payloads;
};

class HVXTagID3PayloadView : public TagLib::IOStream {
public:
    // The view of the file, or null when its tag gets none.
    static std::unique_ptr<HVXTagID3PayloadView> over(HVXTagFileStream& file);

    // The payload bytes stand for when they are a token of the view's, read from the file (no
    // bytes when the read fails); bytes as they are otherwise.
    TagLib::ByteVector payload(const TagLib::ByteVector& bytes) const;
    // Whether a payload asked for could not be read: what was made of it must not be saved.
    bool payloadUnread() const { return m_payloadUnread; }
    // The bytes tag (a whole tag as the view shows tags) takes in the file.
    unsigned long long sizeInFile(const TagLib::ByteVector& tag) const;
    // The count of tag's header TagLib is to reckon the padding of its rendering from, so that
    // the padding is what a rendering with the payloads in place would have: the count of the
    // tag in the file, less what the payloads tag holds as tokens take over their tokens.
    unsigned int countToRender(TagLib::ID3v2::Tag& tag) const;
    // Whether the file (a rewrite's copy, once written) holds the tag shown: its bytes around the
    // payloads read and compared. The payloads are taken as the file holds them: copied file to
    // file, or not moved at all.
    bool holdsTag();
    // Ends a rewrite: a tag it wrote stays shown when the rewrite was committed; otherwise the tag
    // as the file still holds it is shown again.
    void rewriteEnded(bool committed);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    // A tag shown as the file would hold it: its pieces, and its tokens' payloads where they
    // would lie.
    struct InFile {
        std::vector<HVXTagWrittenPiece> pieces;
        unsigned long long size = 0;
        std::map<TagLib::ByteVector, HVXTagID3PayloadPlace> payloads;
    };

    HVXTagID3PayloadView(HVXTagFileStream& file, HVXTagID3ShownTag shown);
    // tag as the file would hold it with these payloads; null when a size would pass what its
    // field counts.
    std::optional<InFile> inFile(
        const TagLib::ByteVector& tag,
        const std::map<TagLib::ByteVector, HVXTagID3PayloadPlace>& payloads) const;
    // The bytes the view shows behind the tag lie this much further on in the file.
    long shift() const { return m_shown.sizeInFile - long(m_shown.tag.size()); }
    // Whether a write from offset on falls behind the tag; fails the rewrite when it does not.
    bool behindTag(long offset);

    HVXTagFileStream& m_file;
    HVXTagID3ShownTag m_shown;
    // The tag shown before the running rewrite wrote one.
    std::optional<HVXTagID3ShownTag> m_beforeRewrite;
    long m_position = 0;
    mutable bool m_payloadUnread = false;
};
