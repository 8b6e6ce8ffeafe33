#pragma once
/*
 * ID3v2 texts declared UTF-16 (encoding 1) without the byte-order mark that encoding requires,
 * which TagLib reads as empty and other readers read in either byte order. A field is read where
 * its bytes make the order plain: its characters all in one 256-character block, one byte of every
 * character (the block's) stands at the same place, the other does not (Latin text has its zero
 * bytes all first or all second). A field whose order its bytes leave open is not empty but
 * unknown: its frame stays unread (HVXTagID3Reading.h), kept as its bytes, and a save that would
 * replace it is refused.
 */
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/tbytevector.h>

// Gives the text and comment frame TagLib read from frameAsRead (one frame of a tag with this
// header) the text of its UTF-16 fields written without a byte-order mark; other frames stay as
// read. False when such a field's byte order is not plain: the frame is then not to be taken as
// read.
bool HVXTagID3ReadUnmarkedUTF16Texts(TagLib::ID3v2::Frame& frame,
                                     const TagLib::ByteVector& frameAsRead,
                                     const TagLib::ID3v2::Header& header);
