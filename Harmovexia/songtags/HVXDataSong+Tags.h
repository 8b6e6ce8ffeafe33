#pragma once
/*
 * HVXDataSong+Tags: the tag editor's extension of the song entity, as free functions of a song.
 * The store library never links it.
 *
 * Display values, computed at every call from the song's attributes and the user's settings
 * (read at each call). Any thread that may read the song.
 * - displayedKey: the key in the "key view option" notation (Keywheel codes zero-padded to three
 *   characters with "pad Keywheel keys with zero"), then "/" and a valid second key other than
 *   the main one; "All" (localised) without a valid key. referenceKey: short flat names with
 *   "ReferenceKeyOption" 1, else short sharp names. fileNameKey: both keys joined by " or "
 *   (localised), for file names. HVXTagKey: the key for tags, long names written as short ones,
 *   "All" without a key. An option outside 0..4 is logged and taken as 0. sortKey: the stored
 *   code, "-" and the second code.
 * - displayedTempo (the tempo formatter's), displayedEnergy (rounded, 0 below 0),
 *   displayedTitle (text and format ranges for the browser), isOffKey (tuning 31 cents or more
 *   off 440 Hz; an unmeasured pitch, FLT_MIN, is not off key), isTooQuiet, isTooLoud,
 *   shouldPostProcess, numCuePointsTitle, tagCuePoints, listedName (the title taken from the
 *   file's name when the song has none), listedArtist, and the
 *   constants statusString, status and canBeRated, which queue rows answer too.
 * - keysAffectedBy is the dependency table: while the song has a side cache
 *   (HVXDataSongSideCache.h), a change of an attribute re-emits valueChanged for these keys.
 *
 * File, tag item and artwork (the song's side cache):
 * - fasterFileURL: the URL cached for the path the bookmark records, while a file is there;
 *   otherwise the bookmark is resolved and the cache renewed. Any thread.
 * - tagItem: the attached TagItem, or none. Without one, and unless the song is being deleted,
 *   the first call asks the shared TagItemManager for its file's item, loads it with this song
 *   and installs it through updateTagItem: it arrives with tagItemChanged on the main thread, and
 *   further calls ask nothing while it is on its way.
 * - updateTagItem installs an item (none drops it; the next tagItem fetches anew).
 * - tagItemFromBookmark finds the item away from the song's thread, for loads of many songs' items
 *   whose main-thread share must stay small: from the bookmark read on the song's thread, the file
 *   is found as fasterFileURL finds it (a file found elsewhere has the song's bookmark renewed at a
 *   later main-loop turn), and the shared manager's item for it is marked on its way; none for a
 *   song being deleted or without a file. installTagItem then attaches it on the main thread.
 * - prepareForDeletion: no new item is asked for, and the item is dropped with tagItemChanged.
 * - The artwork protocol of owners whose cropped artwork the shared HVXAlbumArtworkCache bounds:
 *   setCroppedAlbumArtwork registers a non-null image there; fullSizeAlbumArtwork (off the main
 *   thread) reads the file's first picture and sets hasArtwork on the main thread while the song
 *   is still in its store.
 */
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QUrl>
#include <memory>

#include "Harmovexia/songtags/HVXAlbumArtworkCache.h"
#include "djexchange/HVXTagCuePoint.h"

class HVXDataSong;
class TagItem;

// A title line with its look: format ranges (font and colour) for a QTextLayout over the text,
// truncated at the tail; later ranges override earlier ones where they overlap. No ranges for
// the single blank of an empty title.
struct HVXDisplayedTitle {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    Qt::TextElideMode elideMode = Qt::ElideRight;
};

namespace HVXDataSongTags {

QString displayedKey(const HVXDataSong& song);
QString referenceKey(const HVXDataSong& song);
QString fileNameKey(const HVXDataSong& song);
QString HVXTagKey(const HVXDataSong& song);
QString sortKey(const HVXDataSong& song);
float displayedTempo(const HVXDataSong& song);
qint64 displayedEnergy(const HVXDataSong& song);
HVXDisplayedTitle displayedTitle(const HVXDataSong& song);
// The tuning's distance from 440 Hz in cents, rounded.
int pitchCorrectionCents(float pitch);
bool isOffKey(const HVXDataSong& song);
bool isTooQuiet(const HVXDataSong& song);
bool isTooLoud(const HVXDataSong& song);
// The same tests of a volume already read, for counts over many songs.
bool isTooQuiet(float volume);
bool isTooLoud(float volume);
bool shouldPostProcess(const HVXDataSong& song);
QString numCuePointsTitle(const HVXDataSong& song);
QList<HVXTagCuePoint> tagCuePoints(const HVXDataSong& song);
QString listedName(const HVXDataSong& song);
QString listedArtist(const HVXDataSong& song);
inline QString statusString(const HVXDataSong&) { return QStringLiteral(""); }
inline qint64 status(const HVXDataSong&) { return 0; }
inline bool canBeRated(const HVXDataSong&) { return true; }

// The display values that change with an attribute.
QStringList keysAffectedBy(const QString& attribute);

QUrl fasterFileURL(HVXDataSong& song);
std::shared_ptr<TagItem> tagItem(HVXDataSong& song);
void updateTagItem(HVXDataSong& song, const std::shared_ptr<TagItem>& item);
std::shared_ptr<TagItem> tagItemFromBookmark(HVXDataSong& song, const QByteArray& bookmark);
// Attaches the item and announces it with tagItemChanged unless attached already, or the song is
// being deleted; the item is no longer on its way. Main thread.
void installTagItem(HVXDataSong& song, const std::shared_ptr<TagItem>& item);
void prepareForDeletion(HVXDataSong& song);

HVXAlbumArtworkKey croppedAlbumArtworkKey(const HVXDataSong& song);
QImage croppedAlbumArtwork(HVXDataSong& song);
void setCroppedAlbumArtwork(HVXDataSong& song, const QImage& image);
QImage fullSizeAlbumArtwork(HVXDataSong& song);
QImage croppedAlbumArtworkFromFullSizeArtwork(const QImage& image);

}  // namespace HVXDataSongTags
