#include "HVXTagMP4ChunkOffsets.h"

#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>

#include <algorithm>
#include <utility>

namespace {

// TagLib takes a table's count from 12 bytes into its atom and writes the entries from 16, as if
// every header were 8 bytes long: a 64-bit size gives its lower half as the count.
constexpr long kCountAt = 12;
constexpr long kEntriesAt = 16;

// The count as TagLib reads it: from the table's bytes after the first 12 (from the rest of the
// file when the atom is shorter), fewer than four bytes making a smaller number.
unsigned long long countAsRead(TagLib::MP4::File& file, const TagLib::MP4::Atom& table) {
    file.seek(table.offset + kCountAt);
    const long held = table.length - kCountAt;
    return file.readBlock(held < 0 ? 4 : std::min(held, 4L)).toUInt(0U, true);
}

bool liesIn(const TagLib::MP4::Atom& atom, const TagLib::MP4::Atom& container) {
    return atom.offset > container.offset && atom.offset < container.offset + container.length;
}

}  // namespace

QString HVXTagMP4ChunkOffsetFault(TagLib::MP4::File& file) {
    TagLib::MP4::Atoms atoms(&file);
    TagLib::MP4::Atom* const movie = atoms.find("moov");
    if (!movie) return QString();
    const TagLib::MP4::AtomList toItemList = atoms.path("moov", "udta", "meta", "ilst");
    const TagLib::MP4::Atom* const itemList = toItemList.size() == 4 ? toItemList.back() : nullptr;
    for (const auto& [name, entrySize] : {std::pair{"stco", 4ULL}, std::pair{"co64", 8ULL}}) {
        for (const TagLib::MP4::Atom* table : movie->findall(name, true)) {
            // The save writes the item list anew before it rewrites the tables: a table in it
            // would be read from the new bytes.
            if (itemList && liesIn(*table, *itemList)) {
                return QStringLiteral(
                           "its \"%1\" atom lies in the item list the save writes anew (the "
                           "file is damaged)")
                    .arg(QLatin1String(name));
            }
            const unsigned long long room =
                table->length > kEntriesAt ? (unsigned long long)(table->length - kEntriesAt) : 0;
            if (countAsRead(file, *table) * entrySize > room) {
                return QStringLiteral(
                           "its \"%1\" atom declares more chunk offsets than it holds (the file "
                           "is damaged)")
                    .arg(QLatin1String(name));
            }
        }
    }
    return QString();
}
