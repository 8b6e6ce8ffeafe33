#pragma once
/*
 * The MIME types of the drags the analysis queue reads and writes, named after the pasteboard
 * types they stand for.
 * - File URLs: the standard URI list; only "file:" URLs are taken.
 * - NSFilenamesPboardType: an XML property list, an array of path strings.
 * - The music library's track flavour: an XML property list, a dictionary whose "Tracks" maps
 *   track identifiers to dictionaries with "Track Type" and "Location" (a URL string).
 * - HVXSongDragType: an XML property list, an array of the dragged rows' indexes.
 */
#include <QString>

inline const QString HVXFileURLPboardType = QStringLiteral("text/uri-list");
inline const QString HVXFilenamesPboardType =
    QStringLiteral("application/x-hvx-nsfilenamespboardtype");
inline const QString HVXiTunesTrackPboardType =
    QStringLiteral("application/x-hvx-corepasteboardflavortype-0x6974756e");
inline const QString HVXSongDragType = QStringLiteral("application/x-hvx-hvxsongdragtype");
