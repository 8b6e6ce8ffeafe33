#pragma once
/*
 * The tag-editing services of a song that the analysis queue calls after a song was analysed
 * (stand-in until the tag editor lands):
 * - exportCuePointsWithError writes the song's cue points into its file and the DJ exports;
 * - updateFileIfNeeded writes key, tempo and energy into the tags and renames the file as the
 *   settings ask; the song's file URL follows a new name.
 * Until then both only record the call (in order, with the song's path) and run the handler a
 * test installed, which may stand for a failure or a rename. Main thread.
 */
#include <QList>
#include <QString>
#include <functional>

#include "platform/foundation/HVXError.h"

class HVXDataSong;

namespace HVXDataSongTagEditing {

enum class Call { ExportCuePoints, UpdateFileIfNeeded };

struct RecordedCall {
    Call call;
    QString path;
};

// False (with the error when one is asked for) when the export failed.
bool exportCuePointsWithError(HVXDataSong& song, HVXError* error);
void updateFileIfNeeded(HVXDataSong& song);

// The calls since the last clear.
QList<RecordedCall> recordedCalls();
void clearRecordedCalls();
// Runs after each recorded call; its answer is exportCuePointsWithError's (true without one).
using Handler = std::function<bool(Call call, HVXDataSong& song, HVXError* error)>;
void setHandler(Handler handler);

}  // namespace HVXDataSongTagEditing
