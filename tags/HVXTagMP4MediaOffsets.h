#pragma once
/*
 * The offsets of an MP4 file that say where bytes behind its movie box ("moov") lie: the chunk
 * offsets of the sample tables ("stco", "co64") and their sample auxiliary information offsets
 * ("saio"; in a track fragment they count from its base offset, which moves with them), and in a
 * fragmented file the base data offset of every track fragment header ("tfhd"), the movie fragment
 * offset of every entry of the fragment random access tables ("mfra/tfra") and the start of what a
 * segment index ("sidx") indexes, counted from the index's end.
 *
 * When the item list grows or shrinks the movie box, TagLib's save moves the bytes behind it and
 * of these offsets the chunk offsets and the first fragment's base offset only; a save that writes
 * further item lists (HVXTagMP4ItemList.h) moves the bytes again, behind TagLib's back. Each offset
 * is read before the save and written anew after it, pointing at the bytes it pointed at, however
 * often they moved. A file whose offsets point into the movie box, or whose sample table or
 * fragment boxes do not fit in one another, has offsets no save could move: its saves are refused.
 */
#include <taglib/tbytevector.h>

#include <QString>
#include <vector>

namespace TagLib {
class IOStream;
}

class HVXTagMP4MediaOffsets {
public:
    // The offsets of the file in the stream, as the file is before the save.
    static HVXTagMP4MediaOffsets read(TagLib::IOStream& stream);

    // Why a save could not move the offsets, naming the box; an empty string when it can.
    const QString& fault() const { return m_fault; }

    // Writes each offset into the saved file in the stream, moved as the bytes it points at moved
    // (by as much as the movie box grew, when they lie behind it); false, with the reason, when
    // the saved file does not hold the offsets in the same boxes or one no longer fits its field.
    bool move(TagLib::IOStream& stream, QString* fault) const;

private:
    struct Offset {
        // The box's name, one of the names above.
        const char* box = nullptr;
        // Where the field is, its width in bytes and the value it holds.
        long long at = 0;
        int width = 0;
        unsigned long long value = 0;
        // What the value counts from (0 for a file offset), and where the bytes it points at end
        // (a segment index's whole range; the target itself for the others).
        long long anchor = 0;
        long long rangeEnd = 0;
    };

    // Walks the boxes, collecting the offsets and the movie box; the fault of a box that does not
    // fit in its container.
    void walk(TagLib::IOStream& stream);
    void walkMovie(TagLib::IOStream& stream, long long begin, long long end, int depth);
    void walkFragment(TagLib::IOStream& stream, long long begin, long long end);
    void walkRandomAccess(TagLib::IOStream& stream, long long begin, long long end);
    void readSegmentIndex(const TagLib::ByteVector& body, long long bodyAt, long long end);
    // The offsets of a sample table's "stco", "co64" or "saio" box.
    void readTableOffsets(const TagLib::ByteVector& name, const TagLib::ByteVector& body,
                          long long bodyAt);
    void add(const char* box, long long at, int width, unsigned long long value,
             long long anchor = 0, long long rangeEnd = -1);
    // Whether the file offset lies strictly inside the movie box.
    bool inMovie(long long offset) const;
    // The file offset after the save, the movie box having grown by delta.
    long long moved(long long offset, long long delta) const;

    long long m_movieStart = -1;
    long long m_movieEnd = -1;
    std::vector<Offset> m_offsets;
    QString m_fault;
};
