#pragma once
/*
 * HVXTagExif: the EXIF lens make (tag 0xA433 of the Exif sub-IFD) of a JPEG (APP1 "Exif"
 * segment) or PNG (eXIf chunk), read and written without decoding the picture.
 *
 * - Reading walks the segments or chunks up to the first EXIF block and follows IFD0's Exif
 *   pointer; every offset and count is checked against the block, so broken blocks read as
 *   "no lens make".
 * - Writing changes only the EXIF block: the Exif IFD (and IFD0, when it has no Exif pointer yet)
 *   is written anew behind the block's data and the pointer to it is updated; every other byte
 *   of the block, and every byte outside it, stays as it was. A missing block is created (after
 *   the JPEG's JFIF segment, after the PNG's IHDR chunk).
 * - Other formats, and JPEG or PNG whose structure or EXIF block does not parse, cannot be
 *   written: the writer answers nothing and the caller keeps its bytes.
 */
#include <QByteArray>
#include <QString>
#include <optional>

namespace HVXTagExif {

// The lens make, or a null string when the bytes carry none (or are no JPEG/PNG).
QString lensMake(const QByteArray& image);

// The bytes with the lens make set to text (a null string removes it); nothing when they cannot
// be written.
std::optional<QByteArray> withLensMake(const QByteArray& image, const QString& text);

}  // namespace HVXTagExif
