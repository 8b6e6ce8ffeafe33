#pragma once
// Song files whose tags nest far deeper than any real file's, made from real ones in a few
// passes: MP4 atoms nested inside the movie atom, and ID3v2 chapter frames each embedding the next.
#include <QByteArray>
#include <QList>

// How nested atoms give their sizes: 32 bits, 64 bits, or 0 (running to the end of the file).
enum class HVXAtomSizes { Plain, Wide, ToEnd };

// depth atoms each holding the next, named after names in turn; a sample description ("stsd")
// holds its version and entry count before its child, a "meta" atom its version and flags unless
// its child is one a "meta" atom written without them starts with.
QByteArray HVXNestedAtoms(int depth, const QList<QByteArray>& names, HVXAtomSizes sizes);

// The M4A file with atoms added at the end of its movie atom, which must end the file (as ffmpeg
// writes it, behind the media data); a null array when it does not.
QByteArray HVXWithAtomsInMovie(const QByteArray& m4a, const QByteArray& atoms);

// depth frames of an ID3v2 tag of version 3 or 4, each embedding the next, whole: chapters
// ("CHAP", element id "c", four times) or tables of contents ("CTOC", element id "t", listing no
// child).
QByteArray HVXNestedChapterFrames(int version, int depth, const QByteArray& id = "CHAP");

// An ID3v2 tag of version 3 or 4 holding frames, with flags in its header and no padding.
QByteArray HVXID3TagWithFrames(int version, const QByteArray& frames, char flags = 0);

// The MP3 file with tag in place of the ID3v2 tag it starts with, if any.
QByteArray HVXWithLeadingID3Tag(const QByteArray& mp3, const QByteArray& tag);
