#pragma once
/*
 * Artist and title suggested by a file name "Artist - Title.ext", for files whose tags have none.
 *
 * The base name is the last path component (a trailing slash names the last folder) without its
 * last extension. The split is at the first " - "; both parts are trimmed of spaces and tabs
 * (line breaks stay). Neither function answers a null string.
 */
#include <QString>

// The text before the first " - ", trimmed; empty without a separator.
QString HVXTagArtistFromPath(const QString& path);

// The text after the first " - ", trimmed; the whole trimmed base name without a separator.
QString HVXTagNameFromPath(const QString& path);
