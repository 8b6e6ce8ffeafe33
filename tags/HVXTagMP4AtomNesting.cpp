#include "HVXTagMP4AtomNesting.h"

#include <climits>
#include <vector>

#include "HVXTagNesting.h"

namespace {

using TagLib::ByteVector;

constexpr long kAtomHeaderSize = 8;

bool isContainer(const ByteVector& name) {
    for (const char* container :
         {"moov", "udta", "mdia", "meta", "ilst", "stbl", "minf", "moof", "traf", "trak", "stsd"}) {
        if (name == container) return true;
    }
    return false;
}

struct Atom {
    long offset = 0;
    // 0 for an atom TagLib cannot read: its container reads no further.
    long length = 0;
    ByteVector name;
};

// Reads the atom at the file's position as TagLib's atom does, leaving the position where it
// leaves it (the end of the file for an atom it cannot read).
Atom readAtom(TagLib::File& file) {
    Atom atom;
    atom.offset = file.tell();
    const ByteVector header = file.readBlock(kAtomHeaderSize);
    const auto unreadable = [&] {
        file.seek(0, TagLib::File::End);
        atom.length = 0;
        return atom;
    };
    if (header.size() != kAtomHeaderSize) return unreadable();
    atom.length = long(header.toUInt());
    if (atom.length == 0) {
        atom.length = file.length() - atom.offset;
    } else if (atom.length == 1) {
        const long long length = file.readBlock(8).toLongLong();
        if (length > LONG_MAX) return unreadable();
        atom.length = long(length);
    }
    if (atom.length < kAtomHeaderSize) return unreadable();
    atom.name = header.mid(4, 4);
    return atom;
}

// Skips what a container holds before its first child.
void enterContainer(TagLib::File& file, const ByteVector& name) {
    if (name == "meta") {
        // A "meta" atom written without version and flags is followed by its first child.
        const long children = file.tell();
        const ByteVector next = file.readBlock(kAtomHeaderSize).mid(4, 4);
        bool fullAtom = true;
        for (const char* child : {"hdlr", "ilst", "mhdr", "ctry", "lang"}) {
            if (next == child) fullAtom = false;
        }
        file.seek(children + (fullAtom ? 4 : 0));
    } else if (name == "stsd") {
        file.seek(8, TagLib::File::Current);
    }
}

}  // namespace

QString HVXTagMP4NestingFault(TagLib::File& file) {
    file.seek(0, TagLib::File::End);
    const long fileEnd = file.tell();
    file.seek(0);
    // The ends of the containers whose children are being read, the outermost first.
    std::vector<long> open;
    for (;;) {
        const bool more =
            open.empty() ? file.tell() + kAtomHeaderSize <= fileEnd : file.tell() < open.back();
        if (!more) {
            if (open.empty()) return QString();
            open.pop_back();
            continue;
        }
        if (open.size() >= size_t(kHVXTagDeepestNesting)) {
            return QStringLiteral(
                       "its MP4 atoms nest deeper than %1 levels, far deeper than any song "
                       "file's")
                .arg(kHVXTagDeepestNesting);
        }
        const Atom atom = readAtom(file);
        if (atom.length == 0) {
            if (open.empty()) return QString();
            open.pop_back();
            continue;
        }
        if (atom.length > LONG_MAX - atom.offset) {
            return QStringLiteral(
                "the size of one of its MP4 atoms reaches past the end of any file (the file is "
                "damaged)");
        }
        const long end = atom.offset + atom.length;
        if (!isContainer(atom.name)) {
            file.seek(end);
            continue;
        }
        enterContainer(file, atom.name);
        open.push_back(end);
    }
}
