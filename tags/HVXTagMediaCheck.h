#pragma once
/*
 * The check a tag save makes before its new file replaces the file: both must hold the same
 * media as FFmpeg's demuxer reads them (the reader the program analyses and plays files with).
 * The same container, the same streams with the same decoding parameters, and the same packets
 * in the same order: the same bytes, timing, flags and side data. Attached pictures (cover art,
 * which the demuxer shows as streams of one packet) are tags, and left out, as are the tags at
 * the end of a file (ID3v1, APE, Lyrics3), whose bytes the demuxer would pass on as a last packet
 * that decoders pass over. The ID3v2 tags at the start of a file, which FFmpeg skips before its
 * demuxer begins, are skipped by the same measure without being read: the demuxer begins where it
 * would, and a picture in them is not read twice over. An MP3's last frame that runs into the tags
 * at its end (cut short by them) takes their first bytes as its own when decoded: those bytes must
 * stay as they are.
 *
 * The packets are read from both files side by side and compared as they come, never decoded, so
 * the check costs about one read of each file. An MP3's packets are the bytes its demuxer reads,
 * cut in blocks of one size: where both files hold the same bytes there, their packets are the
 * same, and only the bytes are compared. Both are opened as HVXMediaInput opens every song:
 * as the one of the program's formats their bytes show, reading nothing but the file, each read
 * bounded in time. A file that holds another format than its name says is refused at once: the
 * tag was written for the format of its name.
 */
#include <QByteArray>
#include <QString>

// Why the media of the file open at saved differs from that of the file open at original (both
// read through their descriptors from their start, with pread), or why it could not be compared
// (a read cut short by the bound on each step, stepMilliseconds, says only that); empty when it is
// the same. name is the file's name.
QString HVXTagMediaDifference(int original, int saved, const QByteArray& name,
                              int stepMilliseconds);
// The same, each step bounded as every media input's is (kHVXMediaStepSeconds).
QString HVXTagMediaDifference(int original, int saved, const QByteArray& name);
