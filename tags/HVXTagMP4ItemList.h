#pragma once
/*
 * The item list of an MP4 file (moov/udta/meta/ilst). TagLib writes every item anew, sorted by
 * name, and not always as it was (a text cut at a NUL, a numeric genre as a text one, a picture
 * without its name): the items a save did not touch are given back their bytes and places.
 */
// The atom reader first: read after the MP4 file type is declared, it would name that type in
// place of TagLib's own file type, which the library's reader takes.
#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>
#include <taglib/tbytevector.h>

#include <QByteArray>
#include <QString>
#include <optional>
#include <set>

#include "HVXTagPieceKeeping.h"

namespace TagLib {
class IOStream;
}

// Why the file's top-level atoms do not fit in it (an atom running past its end, as in a file cut
// short), naming the atom; an empty string when they fit.
QString HVXTagMP4AtomLayoutFault(TagLib::MP4::File& file);

// The body of the item list TagLib's save writes over, and where it starts in the file; an empty
// body when the file has none.
HVXTagFilePiece HVXTagMP4FindItemList(TagLib::MP4::File& file);

// The item list body to write in place of written (TagLib's): the items of original in its order,
// those of a touched key (TagLib's name of an item: its type, "----:mean:name" for a freeform
// one) given as written holds them, then written's items of touched keys original lacks. Nothing
// when either body does not split into items.
std::optional<TagLib::ByteVector> HVXTagMP4KeepUntouchedItems(const TagLib::ByteVector& written,
                                                              const TagLib::ByteVector& original,
                                                              const std::set<QByteArray>& touched);

// Gives the item lists of the movie's further user data boxes (moov/udta/meta/ilst in a "udta"
// after the first, which TagLib neither reads nor writes, while readers that take every one let
// the last say) the items of the touched keys as list, the first one's body, holds them, as
// HVXTagMP4KeepUntouchedItems does. The movie box grows or shrinks with them: the offsets behind
// it are moved afterwards (HVXTagMP4MediaOffsets.h). Why a list could not be written (it does not
// split into items, a size past its field), or an empty string.
QString HVXTagMP4WriteFurtherItemLists(TagLib::MP4::File& file, const TagLib::ByteVector& list,
                                       const std::set<QByteArray>& touched);

// Adds delta to the size of the atom at offset, 32 or 64 bits as its header holds it; false when
// the size does not fit its field.
bool HVXTagMP4GrowAtom(TagLib::MP4::File& file, long offset, long long delta);

// Writes body over the item list piece (its atom header 8 bytes before the piece's offset) when it
// fits: of the same size, or 8 bytes or more smaller, the rest then a "free" atom inside "meta".
// False when it does not fit.
bool HVXTagMP4PlaceItemList(TagLib::IOStream& stream, const HVXTagFilePiece& piece,
                            const TagLib::ByteVector& body);
