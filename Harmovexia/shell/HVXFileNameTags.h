#pragma once
/*
 * Artist and title guessed from a file name "Artist - Title.ext": the base name is the last path
 * component without its last extension (a trailing slash is ignored); the first " - " splits it.
 * Both parts are trimmed of spaces and tabs. Never null.
 */
#include <QString>

// The text before the first " - ", or empty without one.
QString HVXTagArtistFromPath(const QString& path);
// The text after the first " - ", or the whole base name without one.
QString HVXTagNameFromPath(const QString& path);
