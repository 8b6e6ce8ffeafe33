#pragma once
/*
 * The MIME types of the drags the analysis queue reads and writes, named after the pasteboard
 * types they stand for.
 * - File URLs: the standard URI list; only "file:" URLs are taken.
 * - NSFilenamesPboardType: an XML property list, an array of path strings.
 * - The music library's track flavour: an XML property list, a dictionary whose "Tracks" maps
 *   track identifiers to dictionaries with "Track Type" and "Location" (a URL string).
 * - Dragged queue rows carry the browser's row type (HVXSongDragType, HVXBrowserPasteboard.h)
 *   and their files as file URLs.
 */
#include <QString>

#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"

inline const QString HVXFileURLPboardType = QStringLiteral("text/uri-list");
inline const QString HVXFilenamesPboardType =
    QStringLiteral("application/x-hvx-nsfilenamespboardtype");
inline const QString HVXiTunesTrackPboardType =
    QStringLiteral("application/x-hvx-corepasteboardflavortype-0x6974756e");
