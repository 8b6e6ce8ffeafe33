/*
 * Works on the item list of an MP4 file as raw bytes: a list body is cut at its size fields into
 * whole items, which are then told apart by key and copied unchanged. The merge takes the body
 * from before a save and the one TagLib wrote, and yields nothing unless both split without a
 * remainder. Its result goes back over the first list without changing the size of "meta", while
 * lists in further user data boxes go through the same merge but may change length, so the sizes
 * of the atoms around them are corrected too.
 */
#include "HVXTagMP4ItemList.h"

#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>
#include <taglib/tiostream.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {
constexpr unsigned int kAtomHeaderSize = 8;

// Walks the size fields until they land exactly on the end of the body: 20 bytes holding sizes 12
// and 8 give two items. An empty body gives an empty vector, which is not the failure that nullopt
// stands for.
std::optional<std::vector<TagLib::ByteVector>> itemsOf(const TagLib::ByteVector& body) {
    std::vector<TagLib::ByteVector> items;
    unsigned int position = 0;
    while (position < body.size()) {
        if (body.size() - position < kAtomHeaderSize) {
            return std::nullopt;
        }
        const unsigned int size = body.toUInt(position, true);
        // The lower bound also keeps the loop advancing, and it turns away the sizes 0 and 1,
        // which have a special meaning elsewhere but none for an item here.
        if (size < kAtomHeaderSize || size > body.size() - position) {
            return std::nullopt;
        }
        items.push_back(body.mid(position, size));
        position += size;
    }
    return items;
}

// Four printable characters, not all blanks: what a top-level atom's name is made of.
bool isAtomName(const TagLib::ByteVector& name) {
    return name.size() == 4 && name != "    " &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}
}  // namespace

QString HVXTagMP4AtomLayoutFault(TagLib::MP4::File& file) {
    // A size of 1 gives a 64-bit size after the name; 0 reaches the end of the file.
    constexpr unsigned long long kLargeHeaderSize = 16;
    const unsigned long long length = (unsigned long long)file.length();
    // position never passes length, because a larger size returns below, so the unsigned
    // subtraction cannot wrap. A tail of fewer than 8 bytes ends the walk without a fault.
    for (unsigned long long position = 0; length - position >= kAtomHeaderSize;) {
        file.seek(long(position));
        const TagLib::ByteVector header = file.readBlock(kLargeHeaderSize);
        unsigned long long size = header.toUInt(0U, true);
        // With fewer than 16 bytes left the size stays 1, which the check below refuses as smaller
        // than a header.
        if (size == 1 && header.size() == kLargeHeaderSize) {
            size = (unsigned long long)header.toLongLong(8U, true);
        } else if (size == 0) {
            size = length - position;
        }
        if (size < kAtomHeaderSize || size > length - position) {
            const TagLib::ByteVector name = header.mid(4, 4);
            // The name decides the message: a readable one suggests a real atom that was cut off,
            // anything else that the walk has landed on bytes that are no atom.
            if (!isAtomName(name)) {
                return QStringLiteral(
                           "it holds bytes that are no atom at byte %1 (the file is cut short or "
                           "damaged)")
                    .arg(position);
            }
            return QStringLiteral(
                       "its \"%1\" atom runs past the end of the file (the file is cut short)")
                .arg(QString::fromLatin1(name.data(), 4));
        }
        position += size;
    }
    return QString();
}

HVXTagFilePiece HVXTagMP4FindItemList(TagLib::MP4::File& file) {
    // The list TagLib's save writes over, found as TagLib reads the atoms (64-bit sizes of the
    // atoms before it and around it included).
    TagLib::MP4::Atoms atoms(&file);
    const TagLib::MP4::AtomList path = atoms.path("moov", "udta", "meta", "ilst");
    if (path.size() != 4) {
        return {};
    }
    const TagLib::MP4::Atom& list = *path.back();
    file.seek(list.offset);
    // A size of 1 gives a 64-bit size after the name.
    const long header = file.readBlock(4).toUInt(0U, true) == 1 ? 16 : long(kAtomHeaderSize);
    if (list.length < header) {
        return {};
    }
    file.seek(list.offset + header);
    // The offset is that of the first item, behind the header, which is what
    // HVXTagMP4PlaceItemList counts back from.
    return {file.readBlock(list.length - header), list.offset + header};
}

namespace {
// The text of a freeform item's "mean" or "name" child (after its version and flags).
QByteArray childText(const TagLib::ByteVector& item, const char* name) {
    // Starts behind the item's own header. itemsOf has ensured at least 8 bytes, so the
    // subtraction cannot wrap; a child needs 12, its header and the version and flags.
    for (unsigned int position = kAtomHeaderSize; item.size() - position >= kAtomHeaderSize + 4;) {
        const unsigned int size = item.toUInt(position, true);
        if (size < kAtomHeaderSize + 4 || size > item.size() - position) {
            break;
        }
        if (item.mid(position + 4, 4) == name) {
            // A "name" child of size 22 holds 22 - 12 = 10 bytes of text.
            const TagLib::ByteVector text = item.mid(position + 12, size - 12);
            return QByteArray(text.data(), qsizetype(text.size()));
        }
        position += size;
    }
    return QByteArray();
}

// Needs an item of at least 8 bytes, as itemsOf yields them. A freeform item without a readable
// "mean" or "name" child gets an empty part in its key.
QByteArray keyOf(const TagLib::ByteVector& item) {
    const QByteArray type(item.data() + 4, 4);
    if (type != "----") {
        return type;
    }
    return "----:" + childText(item, "mean") + ':' + childText(item, "name");
}
}  // namespace

std::optional<TagLib::ByteVector> HVXTagMP4KeepUntouchedItems(const TagLib::ByteVector& written,
                                                              const TagLib::ByteVector& original,
                                                              const std::set<QByteArray>& touched) {
    const auto current = itemsOf(written);
    const auto before = itemsOf(original);
    if (!current || !before) {
        return std::nullopt;
    }
    // The keys whose written items are already in the body. Several original items may share a
    // touched key; the first marks the place for all the written ones and the others add nothing.
    std::set<QByteArray> placed;
    TagLib::ByteVector body;
    const auto placeWritten = [&](const QByteArray& key) {
        if (!placed.insert(key).second) return;
        // For a removed item written holds none of this key, so nothing is appended and the item
        // disappears. With A, T, B, T before and one new T written, the result is A, T, B.
        for (const TagLib::ByteVector& item : *current) {
            if (keyOf(item) == key) body.append(item);
        }
    };
    for (const TagLib::ByteVector& item : *before) {
        const QByteArray key = keyOf(item);
        if (touched.count(key)) {
            placeWritten(key);
        } else {
            body.append(item);
        }
    }
    // Items of touched keys the original did not have go to the end, in TagLib's order. An
    // untouched key found only in written is dropped.
    for (const TagLib::ByteVector& item : *current) {
        if (touched.count(keyOf(item))) placeWritten(keyOf(item));
    }
    return body;
}

bool HVXTagMP4PlaceItemList(TagLib::IOStream& stream, const HVXTagFilePiece& piece,
                            const TagLib::ByteVector& body) {
    const unsigned int room = piece.body.size();
    // A gap of 1 to 7 bytes cannot be filled, since the "free" atom needs 8 for its header alone.
    if (body.size() != room && body.size() + kAtomHeaderSize > room) {
        return false;
    }
    TagLib::ByteVector atoms = TagLib::ByteVector::fromUInt(body.size() + kAtomHeaderSize, true);
    atoms.append("ilst");
    atoms.append(body);
    // With room for 100 bytes and a body of 80, the list atom takes 88 and the "free" atom 20,
    // together the 108 bytes of the old atom with its header. No enclosing size and no offset
    // changes.
    if (body.size() != room) {
        atoms.append(TagLib::ByteVector::fromUInt(room - body.size(), true));
        atoms.append("free");
        atoms.resize(room + kAtomHeaderSize, '\0');
    }
    stream.seek(piece.offset - long(kAtomHeaderSize));
    stream.writeBlock(atoms);
    return true;
}

bool HVXTagMP4GrowAtom(TagLib::MP4::File& file, long offset, long long delta) {
    file.seek(offset);
    const TagLib::ByteVector header = file.readBlock(16);
    const unsigned long long size = header.toUInt(0U, true);
    if (size == 1 && header.size() == 16) {
        file.seek(offset + 8);
        file.writeBlock(
            TagLib::ByteVector::fromLongLong(header.toLongLong(8U, true) + delta, true));
        return true;
    }
    const long long grown = (long long)size + delta;
    // Tested before the write, so a refused size leaves the header as it was. Both bounds matter:
    // a shrinking atom must still hold its header, a growing one must fit 32 bits.
    if (grown < (long long)kAtomHeaderSize || grown > 0xffffffffLL) {
        return false;
    }
    file.seek(offset);
    file.writeBlock(TagLib::ByteVector::fromUInt((unsigned int)grown, true));
    return true;
}

QString HVXTagMP4WriteFurtherItemLists(TagLib::MP4::File& file, const TagLib::ByteVector& list,
                                       const std::set<QByteArray>& touched) {
    TagLib::MP4::Atoms atoms(&file);
    TagLib::MP4::Atom* const movie = atoms.find("moov");
    if (!movie) {
        return QString();
    }
    // Each further list with the atoms around it, last first: writing one moves none before it.
    std::vector<std::vector<TagLib::MP4::Atom*>> further;
    // The first box is left out even when it has no item list.
    const TagLib::MP4::Atom* const first = movie->find("udta");
    for (TagLib::MP4::Atom* data : movie->children) {
        TagLib::MP4::Atom* const meta = data->name == "udta" ? data->find("meta") : nullptr;
        TagLib::MP4::Atom* const items = meta ? meta->find("ilst") : nullptr;
        if (data != first && items) {
            further.insert(further.begin(), {movie, data, meta, items});
        }
    }
    // The atoms were read once, before any change. Going from the last list to the first keeps the
    // offsets of those still to be written valid. A fault may come after bytes were already
    // written, so the file is then not to be kept.
    for (const std::vector<TagLib::MP4::Atom*>& atomPath : further) {
        const TagLib::MP4::Atom& items = *atomPath.back();
        file.seek(items.offset);
        const long header = file.readBlock(4).toUInt(0U, true) == 1 ? 16 : long(kAtomHeaderSize);
        file.seek(items.offset + header);
        const TagLib::ByteVector body = file.readBlock(items.length - header);
        const std::optional<TagLib::ByteVector> kept =
            HVXTagMP4KeepUntouchedItems(list, body, touched);
        if (!kept) {
            return QStringLiteral(
                "the item list of a further user data box does not split into items (the file "
                "is damaged)");
        }
        if (*kept == body) {
            continue;
        }
        // Replaces the old body, moving the bytes behind it by delta. The headers corrected next
        // all lie before this point and have not moved.
        file.insert(*kept, items.offset + header, body.size());
        const long long delta = (long long)kept->size() - (long long)body.size();
        // Each size is read from the file again, so the movie box adds up the deltas of several
        // lists.
        for (const TagLib::MP4::Atom* atom : atomPath) {
            if (!HVXTagMP4GrowAtom(file, atom->offset, delta)) {
                return QStringLiteral("its \"%1\" atom cannot hold its new size")
                    .arg(QString::fromLatin1(atom->name.data(), 4));
            }
        }
    }
    return QString();
}
