#pragma once
// The files named by the property-list flavours of a drop (HVXPasteboardTypes.h), read from
// their bytes, which come from outside: anything malformed or of the wrong type is skipped.
#include <QByteArray>
#include <QList>
#include <QUrl>

// The file-name flavour: file URLs of its path strings, control characters trimmed at both ends.
QList<QUrl> HVXDroppedFileNameURLs(const QByteArray& propertyList);

// The music library's track flavour: the locations of tracks that are not streamed; strings that
// make no URL are skipped.
QList<QUrl> HVXDroppedTrackLocations(const QByteArray& propertyList);
