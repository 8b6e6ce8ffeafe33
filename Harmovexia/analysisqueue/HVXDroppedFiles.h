#pragma once
// The files named by the property-list flavours of a drop (HVXPasteboardTypes.h), read from
// their bytes, which come from outside: anything malformed or of the wrong type is skipped, and a
// list past the bounds of outside lists (HVXXMLPropertyList.h) names none.
#include <QByteArray>
#include <QList>
#include <QUrl>

// The largest list read while a drag is over a window (to tell whether it names files); a larger
// one is read with its drop, off the main thread.
inline constexpr qsizetype kHVXDroppedListReadWhileDragging = 1 << 20;

// The file-name flavour: file URLs of its path strings, control characters trimmed at both ends.
QList<QUrl> HVXDroppedFileNameURLs(const QByteArray& propertyList);

// The music library's track flavour: the locations of tracks that are not streamed; strings that
// make no URL are skipped.
QList<QUrl> HVXDroppedTrackLocations(const QByteArray& propertyList);
