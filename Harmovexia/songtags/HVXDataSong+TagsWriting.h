#pragma once
/*
 * The file operations of HVXDataSong+Tags: what an analysis leaves in a song's audio file.
 * Each runs synchronously on the caller's thread, on a song of that thread's context (the main
 * context, or a bulk tagger's child context on its queue), reads the settings at every call and
 * reports failures to the log; writeTagIfNeeded, updateFileIfNeeded and the cue-point operations
 * also return them.
 *
 * - writeTagIfNeeded places the result text (key, tempo, energy) into title, artist or comment
 *   after "id3 tag value" and "id3 tag option", writes the key, tempo, grouping and energy-level
 *   fields and, once the algorithm versions are known, the four analysis properties. It opens
 *   and saves the tag only when a value differs: a second run touches no file and no waveform
 *   cache entry. A tag that cannot be opened stops it; the song takes the written texts only
 *   once the file holds them, and analytics count only saved files. False, with an error whose
 *   description names the file and why, when a tag to be written was not opened or not saved;
 *   true otherwise (nothing to write included). retagFileIfNeeded is the bulk tagger's name for
 *   it.
 * - recalculateOverallEnergyLevel sets the energy to the level with the longest total length of
 *   energy segments (ties to the higher level) and writes the tag when it changed.
 * - updateFileIfNeeded: writeTagIfNeeded, then renameFileIfNeeded, which renames the file after
 *   "file renaming format" when "automatically rename files" is on; answers as writeTagIfNeeded.
 * - renameFileTo moves the file to a new name in its own folder, never over an existing file,
 *   with its ".asd" and ".alc" sidecars; names that would leave the folder ("/", NUL, ".",
 *   "..", more than NAME_MAX bytes) are refused with one log line.
 * - cleanFileTagIfNeeded removes the decorations that writeTagIfNeeded adds.
 * - exportCuePointsWithError and removeCuePointsWithError write the song's cue points into the
 *   Serato markers of the file and the DJ collections' export queues, or empty them there.
 *   Errors: HVXErrorDomain 1000 (type not handled, not logged), HVXCocoaErrorDomain 4 (no
 *   file), HVXErrorDomain 1001 (tag not opened), HVXErrorDomain 1002 (save failed; the tag
 *   layer's error underlying). The DJ queues receive the cue points only after the file was
 *   saved; a null error pointer is fine.
 */
#include <QString>

#include "platform/foundation/HVXError.h"

class HVXDataSong;

namespace HVXDataSongTags {

inline constexpr qint64 kCuePointTypeNotHandledError = 1000;
inline constexpr qint64 kCuePointTagNotOpenedError = 1001;
inline constexpr qint64 kCuePointTagNotSavedError = 1002;

bool writeTagIfNeeded(HVXDataSong& song, HVXError* error = nullptr);
void retagFileIfNeeded(HVXDataSong& song);
void recalculateOverallEnergyLevel(HVXDataSong& song);

bool updateFileIfNeeded(HVXDataSong& song, HVXError* tagError = nullptr);
void renameFileIfNeeded(HVXDataSong& song);
// The naming format for a key row (HVXNotFound: no key) and a tempo text.
quint32 renamingOptionForKey(qint64 keyIndex, const QString& tempo);
bool renameFileTo(HVXDataSong& song, const QString& newName);
// Why a new file name cannot be used in the file's own folder; empty when it can.
QString invalidFileNameReason(const QString& name);
// The base name of renaming option 0 to 5 for a stripped name, a key text and a tempo text; the
// bare name for other options.
QString renamedBaseName(quint32 option, const QString& name, const QString& key,
                        const QString& tempo);
void cleanFileTagIfNeeded(HVXDataSong& song);

// What an export leaves out of the switched-on targets.
struct CuePointExportOptions {
    // No Rekordbox export, whatever "export cue points to Rekordbox" says.
    bool leavesOutRekordbox = false;
};

bool exportCuePointsWithError(HVXDataSong& song, HVXError* error);
bool exportCuePointsWithOptions(HVXDataSong& song, const CuePointExportOptions& options,
                                HVXError* error);
bool removeCuePointsWithError(HVXDataSong& song, HVXError* error);

// The text of "id3 tag value" for a key text K, a tempo text T, an energy and a tempo.
QString resultText(qint64 valueOption, const QString& key, const QString& tempoText, float energy,
                   float tempo);
// Rounded half away from zero; a value that is not finite counts as 0.
qint64 roundedValue(double value);

}  // namespace HVXDataSongTags
