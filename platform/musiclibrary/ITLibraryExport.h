#pragma once
/*
 * How the music library's export maps to ITLibrary's values. The export is a property list whose
 * top level is a dictionary; everything else in it is optional.
 *
 * - "Tracks": a dictionary of track dictionaries. A track is known by its "Track ID" (an
 *   integer; a track without one is skipped). Its item has:
 *   - mediaKind: ITLibMediaItemMediaKindMovie, ...MusicVideo, ...TVShow or ...Podcast when the
 *     flag "Movie", "Music Video", "TV Show" or "Podcast" is true; else ...Unknown when "Has Video"
 *     or "iTunesU" is true, or when its "Kind" names no audio file ("audio" missing from it) or an
 *     audio book ("book" in it); else ...Song. A track with no "Kind" is judged by the flags.
 *   - isDRMProtected: the flag "Protected".
 *   - locationType: ...Remote for the "Track Type" "Remote", ...URL for "URL"; for "File" or no
 *     "Track Type", ...File when "Location" is a local file URL (fileURLFromLocation), else
 *     ...Unknown. location is set only with ...File.
 * - "Playlists": an array of playlist dictionaries, kept in their order. A playlist needs a
 *   "Name" (a string); "Master" (default false), "Visible" (default true), "Distinguished Kind"
 *   (default 0) and "Playlist Items" (an array of dictionaries, each naming a track by its
 *   "Track ID") are optional. An item whose track is not among the tracks is left out.
 * - Types: an entry (track, playlist or playlist item) holding a key with a value of another
 *   type than the one above is skipped whole; its neighbours are read as usual.
 * - NUL characters: an entry with a NUL in one of its own keys or strings (or in the key naming a
 *   track) is left out likewise, and so is a top-level key holding one; one log line counts them.
 */
#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>
#include <memory>

#include "ITLibrary.h"

// The library in data (an XML or binary property list); null with error set when data is not a
// property list or its top level is not a dictionary.
std::shared_ptr<const ITLibrary> ITLibraryFromExport(const QByteArray& data, HVXError* error);

// The local file URL that location (as the export writes it) names: "file:" with no host or
// "localhost", an absolute path, no query or fragment, valid UTF-8 and valid percent escapes
// with no NUL byte. The escaped bytes become the path's bytes exactly (HVXFilePath). Empty for
// anything else.
QUrl ITLibraryFileURLFromLocation(QByteArrayView location);
