#pragma once
/*
 * The cue-point segments of a song (HVXDataSong+Tags) and their edits, on the main thread, on a
 * song of the main context.
 *
 * - cuePointSegments: one segment per cue point in time order, each to the next cue point, the
 *   last to the song's end. cuePointSegmentAtTime: the first whose start <= time <= end.
 * - A split adds a cue point at a time at least 5.0 s inside the segment, when the song has at
 *   most 7 cue points; the new cue point takes the rounded energy of the energy segment there
 *   (0 without one). A combine of two segments whose boundary gap is under 2.5 s removes the
 *   later one's start cue point; other pairs are logged and left. adjustSegment moves a start
 *   without limits (the editor bounds it).
 * - Each edit registers its inverse on the song's own undo manager (songUndoManager); an undone
 *   combine puts back the removed cue point with its time, name and energy level, and every
 *   inverse registers its own, so undone edits can be redone. Refused edits do nothing.
 */
#include <QList>
#include <optional>

#include "Harmovexia/songtags/CuePointSegment.h"

class HVXDataSong;
class HVXUndoManager;

namespace HVXDataSongTags {

QList<CuePointSegment> cuePointSegments(const HVXDataSong& song);
std::optional<CuePointSegment> cuePointSegmentAtTime(const HVXDataSong& song, double time);
bool canSplitCuePointSegment(const HVXDataSong& song, const CuePointSegment& segment, double time);
void splitCuePointSegment(HVXDataSong& song, const CuePointSegment& segment, double time);
void combineCuePointSegment(HVXDataSong& song, const CuePointSegment& first,
                            const CuePointSegment& second);
void adjustSegment(HVXDataSong& song, CuePointSegment segment, double startTime);
void undoSplitSegmentAt(HVXDataSong& song, double time);
void undoAdjustSegmentStartTime(HVXDataSong& song, double oldStart, double newStart);

HVXUndoManager& songUndoManager(HVXDataSong& song);

}  // namespace HVXDataSongTags
