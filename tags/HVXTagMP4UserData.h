#pragma once
/*
 * What an MP4 file's user data boxes ("moov/udta") say beyond the item list TagLib reads, the
 * first box's: the item lists of further boxes, texts that are not UTF-8, and QuickTime text atoms
 * ("udta/©nam" and the like, a list of texts each with its size and language). Other readers take
 * every box, the last saying what an earlier one said too.
 */
// The atom reader first: read after the MP4 file type is declared, it would name that type in
// place of TagLib's own file type, which the library's reader takes.
#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <QByteArray>
#include <QString>
#include <set>

// Puts into tag (TagLib's, read from the first item list) the items of the further item lists, a
// later list's over an earlier one's, and the items whose texts, declared UTF-8, are 8-bit text
// (which TagLib reads as empty) as HVXStringWithLegacyText reads them; then for each text item no
// list holds the first QuickTime text atom of that name. Adds nothing to a file without these.
void HVXTagMP4AddUserDataItems(TagLib::MP4::File& file, TagLib::MP4::Tag& tag);

// Writes into every QuickTime text atom whose name is a touched key the text tag holds for it, as
// one UTF-8 text, and removes the atom when tag holds none. The boxes around it grow or shrink
// with it: the offsets behind the movie box are moved afterwards (HVXTagMP4MediaOffsets.h). Why an
// atom could not be written (a size past its field), or an empty string.
QString HVXTagMP4WriteUserDataTexts(TagLib::MP4::File& file, const TagLib::MP4::Tag& tag,
                                    const std::set<QByteArray>& touched);
