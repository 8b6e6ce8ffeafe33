#pragma once
// Helpers the tag back ends share: the path check of tagAtPath, byte conversions between Qt and
// TagLib, and the data of the pictures they store.
#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

#include "HVXTagNesting.h"

// The layout of the tags of the file at path: the layout of the back end its extension names,
// unless the file's first bytes show another of the program's formats (HVXMediaSniff.h), as an
// M4A named .mp3 does. Nothing for an extension no back end takes. Saving such a file is refused
// (HVXTagMediaCheck.h): only its reading follows its bytes.
std::optional<HVXTagLayout> HVXTagLayoutOfFile(const QString& path);

// Whether the back end of layout may open `path` (HVXTagLayoutOfFile); a null path is logged,
// naming `caller`.
bool HVXTagAcceptsPath(const QString& path, HVXTagLayout layout, const char* caller);

// The one log line of a file its back end cannot open, with HVXTag::unreadableReason.
void HVXTagLogUnreadable(const QString& path);

// Whether TagLib may read the file at path, open on stream, as layout (HVXTagNesting.h); when it
// may not, the one log line of a file its back end cannot open names why.
bool HVXTagMayRead(TagLib::IOStream& stream, HVXTagLayout layout, const QString& path);

QByteArray HVXTagBytes(const TagLib::ByteVector& data);
TagLib::ByteVector HVXTagByteVector(const QByteArray& data);

// The picture data marked as the file's original picture, or else as the user's custom one
// (HVXTagDataImage).
QByteArray HVXTagMarkedImageData(const QByteArray& data, bool original);

// The PNG bytes of a picture about to be stored, marked as custom on request; a null array, and
// a log line, when the image cannot be encoded.
QByteArray HVXTagNewPictureData(const QImage& image, bool markAsCustom);
