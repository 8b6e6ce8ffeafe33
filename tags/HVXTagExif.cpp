/*
 * Reads and sets the lens make text in the EXIF data of a JPEG or PNG image held in memory. Both
 * entry points first find the segment or chunk holding the TIFF block, then parse the path from
 * its header through IFD0 and the Exif IFD. Setting the text appends a new Exif IFD to the block,
 * or puts it in place of the old one when that lies at the end, and redirects the pointer to it.
 * The block is then wrapped again and spliced into a copy of the image. Offsets inside a TIFF
 * block count from its first byte, so bytes that stay in the block must not move.
 */
#include "HVXTagExif.h"

#include <QByteArrayView>
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {
constexpr uint16_t kExifIFDPointerTag = 0x8769;
constexpr uint16_t kInteropIFDPointerTag = 0xA005;
constexpr uint16_t kLensMakeTag = 0xA433;
constexpr uint16_t kTypeASCII = 2;
constexpr uint16_t kTypeLong = 4;
// Tag (2 bytes), type (2), count (4) and value field (4).
constexpr qint64 kEntrySize = 12;
// Byte order mark (2 bytes), magic number (2) and the offset of IFD0 (4), so no IFD can start
// below 8.
constexpr qint64 kTiffHeaderSize = 8;
constexpr qint64 kMaxJpegSegmentLength = 0xFFFF;
// The length is given because the text contains zero bytes; a view made from the literal alone
// would end at the first one.
constexpr QByteArrayView kJpegExifHeader("Exif\0\0", 6);
constexpr QByteArrayView kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Where an image's TIFF block sits: the APP1 segment or eXIf chunk holding it, or, when there is
// none, the empty range where a new one goes.
struct ExifLocation {
    // Tells container() which wrapping to build.
    bool isJpeg = false;
    bool found = false;
    // The range the new segment replaces, end exclusive, with marker or chunk header included.
    // Both ends are equal when nothing was found, so the splice then only inserts.
    qint64 segmentStart = 0;
    qint64 segmentEnd = 0;
    qint64 tiffStart = 0;
    qint64 tiffSize = 0;
};

// The caller has to check that both bytes exist, as for bigEndian32.
uint16_t bigEndian16(const QByteArray& bytes, qint64 at) {
    return uint16_t(uchar(bytes[at]) << 8 | uchar(bytes[at + 1]));
}

uint32_t bigEndian32(const QByteArray& bytes, qint64 at) {
    return uint32_t(bigEndian16(bytes, at)) << 16 | bigEndian16(bytes, at + 2);
}

// Writes the low bytes of the value, highest first: 0x1234 with size 2 gives 0x12 at shift 8, then
// 0x34 at shift 0.
void appendBigEndian(QByteArray& bytes, uint32_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(char(value >> shift));
    }
}

// These markers (TEM and RST0 to RST7) carry no length field, so reading one behind them would
// misplace the rest of the walk.
bool isStandaloneJpegMarker(uchar marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Walks the segments before the first scan; fill bytes and standalone markers are passed over.
std::optional<ExifLocation> locateInJpeg(const QByteArray& bytes) {
    if (bytes.size() < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8) {
        return std::nullopt;
    }
    ExifLocation location;
    location.isJpeg = true;
    // Directly behind the two SOI bytes, unless leading APP0 segments move it further.
    qint64 insertAt = 2;
    bool inLeadingJfif = true;
    qint64 pos = 2;
    const qint64 size = bytes.size();
    while (true) {
        if (pos >= size || uchar(bytes[pos]) != 0xFF) {
            return std::nullopt;
        }
        // Stops at the last 0xFF of a run, so fill bytes lie before segmentStart and survive a
        // replacement.
        while (pos + 1 < size && uchar(bytes[pos + 1]) == 0xFF) {
            ++pos;
        }
        if (pos + 1 >= size) {
            return std::nullopt;
        }
        const qint64 segmentStart = pos;
        const uchar marker = uchar(bytes[pos + 1]);
        pos += 2;
        // EOI or SOS: the headers are over without EXIF, so the insert position is used. Running
        // out of bytes before this point gives nothing instead.
        if (marker == 0xD9 || marker == 0xDA) {
            break;
        }
        if (marker == 0x00) {
            return std::nullopt;
        }
        if (isStandaloneJpegMarker(marker)) {
            inLeadingJfif = false;
            continue;
        }
        if (pos + 2 > size) {
            return std::nullopt;
        }
        // The length counts its own two bytes but not the marker, hence the minimum of 2 and the
        // end at pos + length.
        const qint64 length = bigEndian16(bytes, pos);
        if (length < 2 || pos + length > size) {
            return std::nullopt;
        }
        const qint64 end = pos + length;
        // Other data, such as XMP, also uses APP1, so the header decides. The length is compared
        // first so that the slice stays inside the segment.
        if (marker == 0xE1 && length - 2 >= kJpegExifHeader.size() &&
            QByteArrayView(bytes).sliced(pos + 2, kJpegExifHeader.size()) == kJpegExifHeader) {
            location.found = true;
            location.segmentStart = segmentStart;
            location.segmentEnd = end;
            location.tiffStart = pos + 2 + kJpegExifHeader.size();
            location.tiffSize = end - location.tiffStart;
            return location;
        }
        // A JFIF (APP0) segment must stay first, so a new EXIF segment goes behind it.
        if (marker == 0xE0 && inLeadingJfif) {
            insertAt = end;
        } else {
            inLeadingJfif = false;
        }
        pos = end;
    }
    location.segmentStart = location.segmentEnd = insertAt;
    return location;
}

std::optional<ExifLocation> locateInPng(const QByteArray& bytes) {
    if (!bytes.startsWith(kPngSignature)) {
        return std::nullopt;
    }
    ExifLocation location;
    qint64 insertAt = -1;
    qint64 pos = kPngSignature.size();
    const qint64 size = bytes.size();
    // A chunk takes at least 12 bytes: length (4), type (4) and CRC (4). The length field counts
    // only the data between type and CRC.
    while (pos + 12 <= size) {
        const qint64 length = bigEndian32(bytes, pos);
        if (length > 0x7FFFFFFF || pos + 12 + length > size) {
            return std::nullopt;
        }
        const QByteArrayView type = QByteArrayView(bytes).sliced(pos + 4, 4);
        if (pos == kPngSignature.size() && type != "IHDR") {
            return std::nullopt;
        }
        const qint64 end = pos + 12 + length;
        if (type == "eXIf") {
            location.found = true;
            location.segmentStart = pos;
            location.segmentEnd = end;
            location.tiffStart = pos + 8;
            location.tiffSize = length;
            return location;
        }
        // A new eXIf chunk goes right behind IHDR, which must stay first, and so comes before the
        // image data.
        if (type == "IHDR") {
            insertAt = end;
        }
        if (type == "IEND") {
            if (insertAt < 0) {
                return std::nullopt;
            }
            location.segmentStart = location.segmentEnd = insertAt;
            return location;
        }
        pos = end;
    }
    // Cut before its end.
    return std::nullopt;
}

std::optional<ExifLocation> locate(const QByteArray& image) {
    if (auto jpeg = locateInJpeg(image)) {
        return jpeg;
    }
    return locateInPng(image);
}

// The CRC-32 that PNG uses, one table lookup per byte. The table is built on the first call, each
// value being the result of shifting one byte through the reflected polynomial.
uint32_t crc32(QByteArrayView bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> values{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            values[n] = c;
        }
        return values;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc = table[(crc ^ uchar(byte)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// One IFD entry. The value stays as raw bytes in the block's byte order, so entries of unknown
// type can be copied without being understood.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::array<char, 4> value{};
};

struct Ifd {
    std::vector<Entry> entries;
    // Offset of the following IFD, 0 for none. It is carried over unchanged and not followed.
    uint32_t next = 0;
};

// A TIFF block in either byte order.
class Tiff {
public:
    Tiff(QByteArray bytes, bool little) : m_bytes(std::move(bytes)), m_little(little) {}

    static std::optional<Tiff> parse(const QByteArray& bytes) {
        if (bytes.size() < kTiffHeaderSize) {
            return std::nullopt;
        }
        const bool little = bytes.startsWith(QByteArrayView("II*\0", 4));
        if (!little && !bytes.startsWith(QByteArrayView("MM\0*", 4))) {
            return std::nullopt;
        }
        return Tiff(bytes, little);
    }

    QByteArray& bytes() { return m_bytes; }
    QByteArrayView slice(qint64 at, qint64 size) const {
        return QByteArrayView(m_bytes).sliced(at, size);
    }
    qint64 size() const { return m_bytes.size(); }

    uint32_t read(qint64 at, int size) const { return decode(m_bytes.constData() + at, size); }

    // The value field read as one 32-bit number (an offset for values stored elsewhere).
    uint32_t valueOf(const Entry& entry) const { return decode(entry.value.data(), 4); }

    // Gives a number in the form of a value field: 26 becomes 1A 00 00 00 in a little-endian block
    // and 00 00 00 1A in a big-endian one.
    std::array<char, 4> encode32(uint32_t value) const {
        std::array<char, 4> bytes{};
        for (int i = 0; i < 4; ++i) {
            bytes[m_little ? i : 3 - i] = char(value >> (8 * i));
        }
        return bytes;
    }

    void write(qint64 at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            m_bytes[at + (m_little ? i : size - 1 - i)] = char(value >> (8 * i));
        }
    }

    void append(uint32_t value, int size) {
        // The room is made first because write() only overwrites existing bytes.
        m_bytes.append(QByteArray(size, '\0'));
        write(m_bytes.size() - size, value, size);
    }

    std::optional<Ifd> readIfd(qint64 offset) const {
        if (offset < kTiffHeaderSize || offset + 2 > size()) {
            return std::nullopt;
        }
        const qint64 count = read(offset, 2);
        // The entries and the 4-byte next offset must fit as a whole. The count has 16 bits, so
        // the sum cannot overflow a qint64.
        if (offset + 2 + count * kEntrySize + 4 > size()) {
            return std::nullopt;
        }
        Ifd ifd;
        ifd.entries.reserve(size_t(count));
        for (qint64 i = 0; i < count; ++i) {
            const qint64 at = offset + 2 + i * kEntrySize;
            Entry entry;
            entry.tag = uint16_t(read(at, 2));
            entry.type = uint16_t(read(at + 2, 2));
            entry.count = read(at + 4, 4);
            std::copy_n(m_bytes.constData() + at + 8, 4, entry.value.begin());
            ifd.entries.push_back(entry);
        }
        ifd.next = read(offset + 2 + count * kEntrySize, 4);
        return ifd;
    }

    // Appends the IFD (at an even offset) and answers its offset.
    qint64 appendIfd(const Ifd& ifd) {
        if (m_bytes.size() % 2 != 0) {
            m_bytes.append('\0');
        }
        const qint64 offset = m_bytes.size();
        append(uint32_t(ifd.entries.size()), 2);
        for (const Entry& entry : ifd.entries) {
            append(entry.tag, 2);
            append(entry.type, 2);
            append(entry.count, 4);
            m_bytes.append(entry.value.data(), 4);
        }
        append(ifd.next, 4);
        return offset;
    }

    // Bytes of an entry's value; unknown types count as stored elsewhere.
    static qint64 valueSize(const Entry& entry) {
        static constexpr std::array<int, 14> kTypeSizes = {0, 1, 1, 2, 4, 8, 1,
                                                           1, 2, 4, 8, 4, 8, 4};
        if (entry.type == 0 || entry.type >= kTypeSizes.size()) {
            return 5;
        }
        return qint64(kTypeSizes[entry.type]) * entry.count;
    }

private:
    uint32_t decode(const char* bytes, int size) const {
        uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const uint32_t byte = uchar(bytes[i]);
            value |= m_little ? byte << (8 * i) : byte << (8 * (size - 1 - i));
        }
        return value;
    }

    QByteArray m_bytes;
    bool m_little;
};

qint64 ifdSize(const Ifd& ifd) { return 2 + qint64(ifd.entries.size()) * kEntrySize + 4; }

// The parsed path from the header to the lens make.
struct ExifTree {
    qint64 ifd0Offset = 0;
    Ifd ifd0;
    int exifPointerIndex = -1;
    qint64 exifOffset = 0;
    std::optional<Ifd> exif;
    QString lensMake;
};

// Nothing when a pointer or value lies outside the block.
std::optional<ExifTree> parseTree(const Tiff& tiff) {
    ExifTree tree;
    tree.ifd0Offset = tiff.read(4, 4);
    auto ifd0 = tiff.readIfd(tree.ifd0Offset);
    if (!ifd0) {
        return std::nullopt;
    }
    tree.ifd0 = std::move(*ifd0);
    for (size_t i = 0; i < tree.ifd0.entries.size(); ++i) {
        if (tree.ifd0.entries[i].tag == kExifIFDPointerTag) {
            tree.exifPointerIndex = int(i);
            break;
        }
    }
    // A block without an Exif IFD is valid and has no lens make; only a pointer that leads nowhere
    // fails.
    if (tree.exifPointerIndex < 0) {
        return tree;
    }
    tree.exifOffset = tiff.valueOf(tree.ifd0.entries[size_t(tree.exifPointerIndex)]);
    tree.exif = tiff.readIfd(tree.exifOffset);
    if (!tree.exif) {
        return std::nullopt;
    }
    for (const Entry& entry : tree.exif->entries) {
        if (entry.tag != kLensMakeTag) {
            continue;
        }
        if (entry.type != kTypeASCII) {
            return tree;
        }
        const qint64 count = entry.count;
        QByteArray text;
        // Up to 4 bytes sit in the value field itself; for longer text the field is an offset into
        // the block.
        if (count <= 4) {
            text = QByteArray(entry.value.data(), count);
        } else {
            const qint64 offset = tiff.valueOf(entry);
            if (offset < kTiffHeaderSize || offset + count > tiff.size()) {
                return std::nullopt;
            }
            text = tiff.slice(offset, count).toByteArray();
        }
        // The count includes the closing zero byte, which must not get into the string; text
        // lacking it is taken whole.
        const qsizetype terminator = text.indexOf('\0');
        tree.lensMake = QString::fromUtf8(terminator < 0 ? text : text.left(terminator));
        break;
    }
    return tree;
}

// Whether the block ends with the Exif IFD and its lens make's text and nothing else points
// there, so a new IFD may take their place instead of growing the block.
bool exifIfdIsTheTail(const Tiff& tiff, const ExifTree& tree) {
    const qint64 start = tree.exifOffset;
    const qint64 ifdEnd = start + ifdSize(*tree.exif);
    // An IFD0 reaching past the start of the Exif IFD would be cut by the truncation.
    if (tree.ifd0Offset + ifdSize(tree.ifd0) > start) {
        return false;
    }
    qint64 end = ifdEnd;
    for (const Entry& entry : tree.exif->entries) {
        const bool elsewhere = Tiff::valueSize(entry) > 4;
        const qint64 offset = tiff.valueOf(entry);
        if (entry.tag == kLensMakeTag) {
            if (elsewhere) {
                if (offset != ifdEnd) {
                    return false;
                }
                end = ifdEnd + entry.count;
            }
        } else if ((elsewhere || entry.tag == kInteropIFDPointerTag) && offset >= start) {
            return false;
        }
    }
    // Bytes behind the known end may belong to something else, so they rule the reuse out. With
    // the IFD at 50, one entry and 5 bytes of text, the end is 50 + 18 + 5 = 73.
    return end == tiff.size();
}

// The tree must come from this same block. A null text removes the entry, any other is stored as
// UTF-8 with a closing zero byte.
std::optional<QByteArray> rewriteTiff(Tiff tiff, const ExifTree& tree, const QString& text) {
    Ifd exif = tree.exif.value_or(Ifd());
    // Takes out duplicates too, so that at most one lens make remains.
    std::erase_if(exif.entries, [](const Entry& entry) { return entry.tag == kLensMakeTag; });
    QByteArray data;
    if (!text.isNull()) {
        data = text.toUtf8();
        data.append('\0');
        Entry entry;
        entry.tag = kLensMakeTag;
        entry.type = kTypeASCII;
        entry.count = uint32_t(data.size());
        // TIFF wants entries in ascending tag order; inserting behind the last tag that is not
        // greater keeps a sorted IFD sorted.
        const auto at =
            std::upper_bound(exif.entries.begin(), exif.entries.end(), entry,
                             [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        exif.entries.insert(at, entry);
    }
    if (tree.exif && exifIfdIsTheTail(tiff, tree)) {
        tiff.bytes().truncate(tree.exifOffset);
    }
    // Must come after the truncation and match the padding in appendIfd(), since the text's offset
    // is needed before the IFD is written. In a new block of 8 bytes the IFD goes to 8 and, having
    // one entry of 18 bytes in all, its text to 26.
    const qint64 exifOffset = tiff.size() + tiff.size() % 2;
    const qint64 dataOffset = exifOffset + ifdSize(exif);
    for (Entry& entry : exif.entries) {
        if (entry.tag == kLensMakeTag) {
            entry.value = {};
            // "abc" and its zero byte just fit the field; a fourth letter moves the text behind
            // the IFD.
            if (data.size() <= 4) {
                std::copy(data.begin(), data.end(), entry.value.begin());
            } else {
                entry.value = tiff.encode32(uint32_t(dataOffset));
            }
        }
    }
    tiff.appendIfd(exif);
    if (data.size() > 4) {
        tiff.bytes().append(data);
    }
    if (tree.exifPointerIndex >= 0) {
        // The pointer entry is patched where it stands, so IFD0 keeps its place and size. For
        // index 2 in an IFD0 at 8 the entry starts at 8 + 2 + 24 = 34.
        const qint64 at = tree.ifd0Offset + 2 + tree.exifPointerIndex * kEntrySize;
        tiff.write(at + 2, kTypeLong, 2);
        tiff.write(at + 4, 1, 4);
        tiff.write(at + 8, uint32_t(exifOffset), 4);
    } else {
        // One more entry does not fit in the old place, so a copy of IFD0 is appended and the
        // header directed to it. The old one remains as unused bytes, and the offsets in the
        // copied entries still hold because nothing moved.
        Ifd ifd0 = tree.ifd0;
        Entry pointer;
        pointer.tag = kExifIFDPointerTag;
        pointer.type = kTypeLong;
        pointer.count = 1;
        pointer.value = tiff.encode32(uint32_t(exifOffset));
        const auto at =
            std::upper_bound(ifd0.entries.begin(), ifd0.entries.end(), pointer,
                             [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        ifd0.entries.insert(at, pointer);
        tiff.write(4, uint32_t(tiff.appendIfd(ifd0)), 4);
    }
    // Offsets have 32 bits. Those written above may have wrapped in a larger block, so the whole
    // result is dropped.
    if (tiff.size() > 0xFFFFFFFFLL) {
        return std::nullopt;
    }
    return tiff.bytes();
}

// Wraps the block as a complete APP1 segment or eXIf chunk, ready to be spliced in.
std::optional<QByteArray> container(const ExifLocation& location, const QByteArray& tiff) {
    QByteArray segment;
    if (location.isJpeg) {
        // Counts the length field (2), the header (6) and the block, but not the marker. That
        // leaves at most 65527 bytes for the block; a larger one gives nothing.
        const qint64 length = 2 + kJpegExifHeader.size() + tiff.size();
        if (length > kMaxJpegSegmentLength) {
            return std::nullopt;
        }
        segment.append("\xFF\xE1");
        appendBigEndian(segment, uint32_t(length), 2);
        segment.append(kJpegExifHeader);
        segment.append(tiff);
    } else {
        appendBigEndian(segment, uint32_t(tiff.size()), 4);
        segment.append("eXIf");
        segment.append(tiff);
        // The CRC covers type and data but not the length, so the first 4 bytes are skipped.
        appendBigEndian(segment, crc32(QByteArrayView(segment).sliced(4)), 4);
    }
    return segment;
}
}  // namespace

namespace HVXTagExif {

// Gives a null string both when there is no lens make and when the image or its EXIF data cannot
// be read.
QString lensMake(const QByteArray& image) {
    const auto location = locate(image);
    if (!location || !location->found) {
        return QString();
    }
    const auto tiff = Tiff::parse(image.mid(location->tiffStart, location->tiffSize));
    if (!tiff) {
        return QString();
    }
    const auto tree = parseTree(*tiff);
    return tree ? tree->lensMake : QString();
}

// Gives a changed copy, the image as it is when the text already matches, or nothing when the
// image cannot be parsed or the new block does not fit. A null text removes the lens make.
std::optional<QByteArray> withLensMake(const QByteArray& image, const QString& text) {
    const auto location = locate(image);
    if (!location) {
        return std::nullopt;
    }
    std::optional<Tiff> tiff;
    std::optional<ExifTree> tree;
    if (location->found) {
        tiff = Tiff::parse(image.mid(location->tiffStart, location->tiffSize));
        if (tiff) {
            tree = parseTree(*tiff);
        }
        // EXIF data that cannot be parsed is not replaced by a new block, as that would lose its
        // other entries.
        if (!tree) {
            return std::nullopt;
        }
    } else {
        // A new little-endian block; IFD0 is written behind the Exif IFD.
        tiff = Tiff(QByteArray("II*\0\0\0\0\0", 8), true);
        tree = ExifTree();
    }
    // QString treats null and empty as equal, so nullness is compared separately to tell removing
    // the entry from storing an empty text.
    if (tree->lensMake.isNull() == text.isNull() && tree->lensMake == text) {
        return image;
    }
    const auto rewritten = rewriteTiff(std::move(*tiff), *tree, text);
    if (!rewritten) {
        return std::nullopt;
    }
    const auto segment = container(*location, *rewritten);
    if (!segment) {
        return std::nullopt;
    }
    QByteArray result;
    result.reserve(image.size() + segment->size());
    // Everything outside the located range is copied byte for byte.
    result.append(QByteArrayView(image).first(location->segmentStart));
    result.append(*segment);
    result.append(QByteArrayView(image).sliced(location->segmentEnd));
    return result;
}

}  // namespace HVXTagExif
