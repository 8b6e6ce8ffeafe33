#pragma once
// ID3v2 tags and RIFF/AIFF chunks built byte by byte, and the frames of a tag as a reader other
// than TagLib sees them, for tests that check what a save wrote.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The four bytes of a 28-bit sync-safe integer.
QByteArray HVXTestSyncSafe(quint32 value);
QByteArray HVXTestBigEndian32(quint32 value);
QByteArray HVXTestLittleEndian32(quint32 value);

// One frame of a version 3 or 4 tag: id, size (sync-safe in version 4), the flags, the body.
QByteArray HVXTestID3Frame(int version, const QByteArray& id, const QByteArray& body,
                           const QByteArray& flags = QByteArray(2, '\0'));
// A text frame body: encoding 0 with Latin-1 text, or encoding 1 with UTF-16 text after a
// little-endian byte-order mark, each closed by a NUL.
QByteArray HVXTestLatin1Text(const QByteArray& text);
QByteArray HVXTestUTF16Text(const QString& text);
// A tag of frames (whole, as HVXTestID3Frame makes them) followed by padding bytes; flags is the
// header's flag byte, extendedHeader goes between the header and the frames.
QByteArray HVXTestID3Tag(int version, const QByteArray& frames, int padding = 0, char flags = 0,
                         const QByteArray& extendedHeader = QByteArray());

// The tag (a version 4 tag of frames whole, as HVXTestID3Tag makes it) unsynchronised as a whole:
// the header says so, and each frame's data has a zero after each 0xFF that comes before a zero,
// a byte of 0xE0 and above, or its end.
QByteArray HVXTestUnsynchronisedTag(const QByteArray& tag);

// The frames of a version 3 or 4 tag at the start of bytes (version 3 not unsynchronised), each
// whole as (id, bytes) as the tag holds it, up to the padding; nothing when the tag does not walk
// to its end.
std::optional<QList<std::pair<QByteArray, QByteArray>>> HVXTestID3Frames(const QByteArray& bytes);

// The ID3v2 tag at the start of an MP3 file, and the audio after it.
QByteArray HVXTestLeadingTag(const QByteArray& mp3);
QByteArray HVXTestAfterLeadingTag(const QByteArray& mp3);

// An ID3v1 tag of the title and year field given, the other fields empty; and the ID3v1 tag at
// the end of a file, or a null array.
QByteArray HVXTestID3v1Tag(const QByteArray& title, const QByteArray& year);
QByteArray HVXTestTrailingID3v1Tag(const QByteArray& file);

// A RIFF chunk (little-endian size, pad byte) and an AIFF chunk (big-endian size, pad byte).
QByteArray HVXTestRiffChunk(const QByteArray& id, const QByteArray& body);
QByteArray HVXTestAiffChunk(const QByteArray& id, const QByteArray& body);
// The body of the first chunk named id in a RIFF or AIFF file, or a null array.
QByteArray HVXTestChunkBody(const QByteArray& file, const QByteArray& id, bool bigEndian);
// The file with the chunk appended after its last one and the form size updated.
QByteArray HVXTestAppendChunk(const QByteArray& file, const QByteArray& chunk, bool bigEndian);
