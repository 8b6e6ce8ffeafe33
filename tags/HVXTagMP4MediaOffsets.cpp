/*
 * Keeps the offsets in an MP4 file pointing at the same bytes when its movie box changes size. One
 * walk over the boxes records where each offset it knows stands, how wide it is, and what it
 * points at; reading then refuses targets that cannot be moved. After the save, moving walks the
 * new file the same way, pairs the offsets by their order and writes those that differ from the
 * values worked out from the old file. So the reading must come before the save and the moving
 * after it. The first fault found ends the walk and is the one reported.
 */
#include "HVXTagMP4MediaOffsets.h"

#include <taglib/tiostream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>

namespace {
constexpr long long kBoxHeaderSize = 8;
constexpr long long kLargeBoxHeaderSize = 16;

struct Box {
    TagLib::ByteVector name;
    long long body = 0;  // where its contents start
    long long end = 0;
};

TagLib::ByteVector readAt(TagLib::IOStream& stream, long long at, long long count) {
    stream.seek(long(at));
    // A negative count would turn into a huge unsigned one.
    return stream.readBlock(static_cast<unsigned long>(std::max(0LL, count)));
}

// The first bytes of the box's contents, at most limit.
TagLib::ByteVector bodyOf(TagLib::IOStream& stream, const Box& box, long long limit) {
    return readAt(stream, box.body, std::min(box.end - box.body, limit));
}

// The box at position in a container ending at end; nothing when it does not fit there. A size of
// 1 gives a 64-bit size after the name, 0 reaches the container's end.
std::optional<Box> boxAt(TagLib::IOStream& stream, long long position, long long end) {
    const TagLib::ByteVector header = readAt(stream, position, kLargeBoxHeaderSize);
    // Near the end of the file the read gives fewer than 16 bytes; 8 are enough for a box with a
    // 32-bit size.
    if (header.size() < kBoxHeaderSize) {
        return std::nullopt;
    }
    unsigned long long size = header.toUInt(0U, true);
    long long headerSize = kBoxHeaderSize;
    if (size == 1) {
        if (header.size() < kLargeBoxHeaderSize) {
            return std::nullopt;
        }
        size = static_cast<unsigned long long>(header.toLongLong(8U, true));
        headerSize = kLargeBoxHeaderSize;
    } else if (size == 0) {
        size = static_cast<unsigned long long>(end - position);
    }
    // Compared unsigned, so a 64-bit size with its top bit set counts as too large and not as
    // negative. Since a box is at least as long as its header, its end lies behind its start and
    // the walks advance.
    if (size < static_cast<unsigned long long>(headerSize) ||
        size > static_cast<unsigned long long>(end - position)) {
        return std::nullopt;
    }
    return Box{header.mid(4, 4), position + headerSize, position + static_cast<long long>(size)};
}

QString nameOf(const TagLib::ByteVector& name) {
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The width is 8 or 4, and the caller has checked that the bytes reach that far.
unsigned long long numberAt(const TagLib::ByteVector& bytes, unsigned int at, int width) {
    return width == 8 ? static_cast<unsigned long long>(bytes.toLongLong(at, true))
                      : bytes.toUInt(at, true);
}
}  // namespace

HVXTagMP4MediaOffsets HVXTagMP4MediaOffsets::read(TagLib::IOStream& stream) {
    HVXTagMP4MediaOffsets offsets;
    offsets.walk(stream);
    // Past the end of the file an offset is damaged, but moves as the bytes behind the movie box
    // do (as TagLib moves chunk offsets); this far it can only be garbage.
    constexpr unsigned long long kBeyondAnyFile = 1ULL << 62;
    for (const Offset& offset : offsets.m_offsets) {
        if (!offsets.m_fault.isEmpty()) {
            break;
        }
        // The place in the file the offset means: a segment index counts from its own end, its
        // anchor. Beyond a single target, a range that overlaps the movie box is refused too. An
        // index covering bytes 200 to 5200 with the movie at 1000 to 3000 would need its sizes
        // changed, not just its offset.
        const unsigned long long target =
            static_cast<unsigned long long>(offset.anchor) + offset.value;
        // The limit also leaves headroom for adding the change in size to the target as a signed
        // number.
        if (target > kBeyondAnyFile) {
            offsets.m_fault = QStringLiteral(
                                  "its \"%1\" box points past the end of any file (the file is "
                                  "damaged)")
                                  .arg(QLatin1String(offset.box));
        } else if (offsets.inMovie(static_cast<long long>(target)) ||
                   (offset.rangeEnd > static_cast<long long>(target) &&
                    static_cast<long long>(target) < offsets.m_movieEnd &&
                    offset.rangeEnd > offsets.m_movieStart)) {
            offsets.m_fault =
                QStringLiteral("its \"%1\" box points into the movie box (the file is damaged)")
                    .arg(QLatin1String(offset.box));
        }
    }
    return offsets;
}

bool HVXTagMP4MediaOffsets::move(TagLib::IOStream& stream, QString* fault) const {
    if (m_offsets.empty()) {
        return true;
    }
    HVXTagMP4MediaOffsets saved;
    // Only walked, not checked as read does: the offsets in the saved file may still hold their
    // old values, and these may point into the grown movie box.
    saved.walk(stream);
    // The offsets are paired by index, so both files must hold the same boxes and widths in the
    // same order. An equal movie start shows that the box has not itself been shifted, which the
    // single delta relies on.
    bool same = saved.m_fault.isEmpty() && saved.m_movieStart == m_movieStart &&
                saved.m_offsets.size() == m_offsets.size();
    for (size_t i = 0; same && i < m_offsets.size(); ++i) {
        same = std::strcmp(saved.m_offsets[i].box, m_offsets[i].box) == 0 &&
               saved.m_offsets[i].width == m_offsets[i].width;
    }
    if (!same) {
        *fault = QStringLiteral("the saved file does not hold the offsets the file held");
        return false;
    }
    // Negative when the movie box shrank.
    const long long delta = saved.m_movieEnd - m_movieEnd;
    for (size_t i = 0; i < m_offsets.size(); ++i) {
        const Offset& was = m_offsets[i];
        const Offset& now = saved.m_offsets[i];
        const long long target = was.anchor + static_cast<long long>(was.value);
        // Worked out from the old value, so it does not matter whether the save has already moved
        // this offset. With the movie's end going from 5000 to 5300, an offset of 6000 from the
        // file's start becomes 6300 and one of 1000 stays. An index whose anchor and target both
        // lie behind the movie keeps its value.
        const auto value =
            static_cast<unsigned long long>(moved(target, delta) - moved(was.anchor, delta));
        // The fields are overwritten in place and cannot be widened. Offsets before this one may
        // already be written, so after false the stream is not to be kept.
        if (was.width == 4 && value > UINT32_MAX) {
            *fault = QStringLiteral(
                         "its \"%1\" box would have to point past 4 GB, which its offsets cannot")
                         .arg(QLatin1String(was.box));
            return false;
        }
        // The place comes from the new walk, as the field itself may have moved with the movie box
        // or behind it.
        if (value != now.value) {
            stream.seek(long(now.at));
            stream.writeBlock(
                was.width == 8
                    ? TagLib::ByteVector::fromLongLong(static_cast<long long>(value), true)
                    : TagLib::ByteVector::fromUInt(static_cast<unsigned int>(value), true));
        }
    }
    return true;
}

void HVXTagMP4MediaOffsets::walk(TagLib::IOStream& stream) {
    const long long length = stream.length();
    // A tail of fewer than 8 bytes is no box and no fault.
    for (long long position = 0; m_fault.isEmpty() && length - position >= kBoxHeaderSize;) {
        const std::optional<Box> box = boxAt(stream, position, length);
        if (!box) {
            m_fault =
                QStringLiteral("its boxes run past the end of the file (the file is damaged)");
            return;
        }
        // A negative start means no movie box was met yet; a second "moov" falls through and is
        // skipped.
        if (box->name == "moov" && m_movieStart < 0) {
            m_movieStart = position;
            m_movieEnd = box->end;
            walkMovie(stream, box->body, box->end, 0);
        } else if (box->name == "moof") {
            walkFragment(stream, box->body, box->end);
        } else if (box->name == "mfra") {
            walkRandomAccess(stream, box->body, box->end);
        } else if (box->name == "sidx") {
            // Its fixed fields and at most 65535 references of 12 bytes.
            readSegmentIndex(bodyOf(stream, *box, 32 + 65535 * 12), box->body, box->end);
        }
        // Boxes of other names are stepped over without a look inside.
        position = box->end;
    }
}

namespace {
// Calls visit with each box between begin and end (a tail too short for a header is left alone);
// false when a box does not fit there.
bool forEachBox(TagLib::IOStream& stream, long long begin, long long end,
                const std::function<void(const Box&)>& visit) {
    // The walk goes on to the end whatever visit finds, so the visitors test m_fault themselves
    // and leave the first fault in place.
    for (long long position = begin; end - position >= kBoxHeaderSize;) {
        const std::optional<Box> box = boxAt(stream, position, end);
        if (!box) {
            return false;
        }
        visit(*box);
        position = box->end;
    }
    return true;
}

QString misfit(const char* container) {
    return QStringLiteral("a box in its \"%1\" box runs past that box's end (the file is damaged)")
        .arg(QLatin1String(container));
}

QString shortBox(const TagLib::ByteVector& name) {
    return QStringLiteral("its \"%1\" box is shorter than its contents (the file is damaged)")
        .arg(nameOf(name));
}
}  // namespace

// Goes one level down for each name in kPath: at depth 0 it looks for "trak" among the children of
// "moov", at depth 4 it is inside "stbl" and reads the tables.
void HVXTagMP4MediaOffsets::walkMovie(TagLib::IOStream& stream, long long begin, long long end,
                                      int depth) {
    // The sample tables: moov/trak/mdia/minf/stbl.
    static const char* const kPath[] = {"trak", "mdia", "minf", "stbl"};
    // The box being walked at each depth, for the message; one entry more than kPath, as depth
    // runs from 0 to 4.
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl"};
    const bool fits = forEachBox(stream, begin, end, [&](const Box& box) {
        if (!m_fault.isEmpty()) {
            return;
        }
        if (depth < int(std::size(kPath))) {
            if (box.name == kPath[depth]) walkMovie(stream, box.body, box.end, depth + 1);
        } else if (box.name == "stco" || box.name == "co64" || box.name == "saio") {
            readTableOffsets(box.name, bodyOf(stream, box, box.end - box.body), box.body);
        }
    });
    // A fault found deeper down is the more exact one and is not overwritten.
    if (!fits && m_fault.isEmpty()) {
        m_fault = misfit(kContainers[depth]);
    }
}

void HVXTagMP4MediaOffsets::walkFragment(TagLib::IOStream& stream, long long begin, long long end) {
    // The base data offset is present when the header's flags hold 1; then it follows the
    // version, the flags and the track's ID.
    constexpr unsigned int kBaseAt = 8;
    const bool fits = forEachBox(stream, begin, end, [&](const Box& fragment) {
        if (!m_fault.isEmpty() || fragment.name != "traf") {
            return;
        }
        const bool trackFits =
            forEachBox(stream, fragment.body, fragment.end, [&](const Box& header) {
                if (!m_fault.isEmpty() || header.name != "tfhd") {
                    return;
                }
                // Up to 16 bytes: 4 of version and flags, 4 of track ID, 8 of base offset.
                const TagLib::ByteVector body = bodyOf(stream, header, kBaseAt + 8);
                const bool hasBase = body.size() >= 4 && (body.toUInt(0U, true) & 1) != 0;
                // A header without the base flag passes with its 4 bytes of version and flags,
                // since nothing behind them is read.
                if (body.size() < 4 || (hasBase && body.size() < kBaseAt + 8)) {
                    m_fault = shortBox(header.name);
                } else if (hasBase) {
                    add("tfhd", header.body + kBaseAt, 8, numberAt(body, kBaseAt, 8));
                }
            });
        if (!trackFits && m_fault.isEmpty()) {
            m_fault = misfit("traf");
        }
    });
    if (!fits && m_fault.isEmpty()) {
        m_fault = misfit("moof");
    }
}

void HVXTagMP4MediaOffsets::walkRandomAccess(TagLib::IOStream& stream, long long begin,
                                             long long end) {
    // Version and flags, the track's ID, the sizes of three numbers, the count; then entries of a
    // time and a fragment's offset (64-bit in version 1, else 32-bit) and the three numbers.
    constexpr long long kFixedSize = 16;
    const bool fits = forEachBox(stream, begin, end, [&](const Box& table) {
        if (!m_fault.isEmpty() || table.name != "tfra") {
            return;
        }
        const TagLib::ByteVector head = bodyOf(stream, table, kFixedSize);
        if (head.size() < kFixedSize) {
            m_fault = shortBox(table.name);
            return;
        }
        const int width = head[0] == 1 ? 8 : 4;
        const unsigned int sizes = head.toUInt(8U, true);
        // Each of the three lengths is stored less one in two bits, hence the 3 at the end. In
        // version 0 with all of them 0, an entry is 4 + 4 + 1 + 1 + 1 = 11 bytes.
        const long long entrySize =
            2 * width + ((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3;
        const long long count = head.toUInt(12U, true);
        const long long entriesAt = table.body + kFixedSize;
        // Checked before the entries are read, so a damaged count cannot ask for more than the box
        // holds.
        if (count > (table.end - entriesAt) / entrySize) {
            m_fault = shortBox(table.name);
            return;
        }
        const TagLib::ByteVector entries = readAt(stream, entriesAt, count * entrySize);
        for (long long i = 0; i < count; ++i) {
            // Skips the entry's time, which is as wide as the offset. In version 1 with 19-byte
            // entries, the second offset stands at 19 + 8 = 27.
            const long long at = i * entrySize + width;
            add("tfra", entriesAt + at, width, numberAt(entries, unsigned(at), width));
        }
    });
    if (!fits && m_fault.isEmpty()) {
        m_fault = misfit("mfra");
    }
}

void HVXTagMP4MediaOffsets::readSegmentIndex(const TagLib::ByteVector& body, long long bodyAt,
                                             long long end) {
    // Version and flags, the reference's ID, the time scale, the earliest time and the first
    // offset (64-bit in version 1, else 32-bit), two reserved bytes and the count of references,
    // 12 bytes each, the first 31 bits of which size what it indexes.
    constexpr unsigned int kReferenceSize = 12;
    if (body.isEmpty()) {
        m_fault = shortBox("sidx");
        return;
    }
    const int width = body[0] == 1 ? 8 : 4;
    // Version 0 puts the offset at 16 and the references at 24, version 1 at 20 and 32. The count
    // is the last two bytes before the references.
    const unsigned int offsetAt = 12 + unsigned(width);
    const unsigned int referencesAt = offsetAt + unsigned(width) + 4;
    if (body.size() < referencesAt) {
        m_fault = shortBox("sidx");
        return;
    }
    const unsigned int count = body.toUShort(referencesAt - 2, true);
    if (count > (body.size() - referencesAt) / kReferenceSize) {
        m_fault = shortBox("sidx");
        return;
    }
    long long indexed = 0;
    // The top bit of the field is not part of the size and is masked off. Even 65535 sizes of 31
    // bits fit the 64-bit sum.
    for (unsigned int i = 0; i < count; ++i) {
        indexed += body.toUInt(referencesAt + i * kReferenceSize, true) & 0x7fffffffU;
    }
    // Passed with the index's end as anchor and with the end of the indexed bytes. That end is
    // capped at INT64_MAX, because a damaged value could overflow the signed sum.
    const unsigned long long value = numberAt(body, offsetAt, width);
    // The first indexed byte is counted from the index's end.
    add("sidx", bodyAt + offsetAt, width, value, end,
        value > static_cast<unsigned long long>(INT64_MAX - end - indexed)
            ? INT64_MAX
            : end + static_cast<long long>(value) + indexed);
}

void HVXTagMP4MediaOffsets::readTableOffsets(const TagLib::ByteVector& name,
                                             const TagLib::ByteVector& body, long long bodyAt) {
    // Version and flags, for auxiliary offsets a type and its parameter when the flags hold 1,
    // the count, the offsets: 64-bit in a "co64" box and in version 1 of auxiliary offsets.
    const bool auxiliary = name == "saio";
    if (body.size() < 4) {
        m_fault = shortBox(name);
        return;
    }
    const int width = name == "co64" || (auxiliary && body[0] != 0) ? 8 : 4;
    // The type and its parameter take 4 bytes each, which moves the count from 4 to 12.
    const unsigned int countAt = auxiliary && (body.toUInt(0U, true) & 1) != 0 ? 12 : 4;
    if (body.size() < countAt + 4) {
        m_fault = shortBox(name);
        return;
    }
    const unsigned int count = body.toUInt(countAt, true);
    const unsigned int offsetsAt = countAt + 4;
    // Dividing the room avoids the overflow that multiplying the count could bring. A "stco" body
    // of 20 bytes has room for (20 - 8) / 4 = 3 offsets.
    if (count > (body.size() - offsetsAt) / unsigned(width)) {
        m_fault = shortBox(name);
        return;
    }
    // A literal ends in a NUL, as the strcmp in move needs, and outlives the bytes read from the
    // file.
    const char* const box = auxiliary ? "saio" : width == 8 ? "co64" : "stco";
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int at = offsetsAt + i * unsigned(width);
        add(box, bodyAt + at, width, numberAt(body, at, width));
    }
}

void HVXTagMP4MediaOffsets::add(const char* box, long long at, int width, unsigned long long value,
                                long long anchor, long long rangeEnd) {
    // Capped instead of overflowing; the value is stored as it was read, so that read can still
    // judge it. A negative rangeEnd stands for a single target: the range is then empty and the
    // overlap test in read does not apply to it.
    const long long target = value > static_cast<unsigned long long>(INT64_MAX - anchor)
                                 ? INT64_MAX
                                 : anchor + static_cast<long long>(value);
    m_offsets.push_back({box, at, width, value, anchor, rangeEnd < 0 ? target : rangeEnd});
}

// Both ends are left out: the first byte of the movie box stays where it is, and its end is the
// first byte behind it, which moves as a whole with the rest.
bool HVXTagMP4MediaOffsets::inMovie(long long offset) const {
    return offset > m_movieStart && offset < m_movieEnd;
}

// Takes an offset in the old file, as m_movieEnd is the old end. With an end of 5000 and a delta
// of 300, 5000 becomes 5300 and 4999 stays.
long long HVXTagMP4MediaOffsets::moved(long long offset, long long delta) const {
    return offset >= m_movieEnd ? offset + delta : offset;
}
