#pragma once
/*
 * ID3v2 texts declared UTF-8 whose bytes are not UTF-8, written by programs that put their 8-bit
 * text there. TagLib reads each such field as empty, which would make a titled file look
 * untitled; they read as Windows-1252 instead (HVXStringWithLegacyText), the way other readers
 * that show such bytes show them. Texts declared Latin-1 stay Latin-1, as every other reader
 * reads them.
 */
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <memory>

// Gives the text and comment frame TagLib read from frameAsRead (one frame of a tag with this
// header) the text of its fields that are declared UTF-8 but 8-bit; other frames stay as read.
void HVXTagID3ReadEightBitTexts(TagLib::ID3v2::Frame& frame, const TagLib::ByteVector& frameAsRead,
                                const TagLib::ID3v2::Header& header);

// The frame (frameAsRead, one frame of a tag with this header, whose flags TagLib read into
// frame) read again as declaring its text in encoding; null for a frame whose data is packed or
// encrypted.
std::unique_ptr<TagLib::ID3v2::Frame> HVXTagID3ReadAsEncoding(const TagLib::ID3v2::Frame& frame,
                                                              const TagLib::ByteVector& frameAsRead,
                                                              const TagLib::ID3v2::Header& header,
                                                              TagLib::String::Type encoding);
