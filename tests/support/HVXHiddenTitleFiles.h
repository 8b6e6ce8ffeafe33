#pragma once
// Small files made by ffmpeg whose title sits where a tag library reading the usual places does not
// find it or cannot decode it, and what readers independent of the tag layer show of them.
#include <QByteArray>
#include <QList>
#include <QString>

struct HVXHiddenTitleFile {
    // The file's name, with its extension.
    const char* name;
    // The title's bytes as the file holds them, and the text they stand for.
    QByteArray bytes;
    QString title;
};

// An 8-bit title in a FLAC comment (Latin-1, Windows-1252), in an M4A item list (Latin-1) and in
// an ID3v2.4 frame declared UTF-8 (Latin-1 and Windows-1252), a
// Windows-1252 RIFF INFO title, an AIFF titled by its "NAME" chunk alone, an M4A whose item list is
// in its second user data box (the first holding a QuickTime text title that says otherwise), an
// M4A titled by a QuickTime "©nam" text atom alone.
QList<HVXHiddenTitleFile> HVXHiddenTitleFiles();

// Writes the file at path; false (with the reason on the standard error) when that failed.
bool HVXWriteHiddenTitleFile(const HVXHiddenTitleFile& file, const QString& path);

// The bytes of the title ffprobe shows for the file; null when it shows none.
QByteArray HVXProbedTitle(const QString& file);

// The audio packets of the file's first audio stream, one line (sizes, times, hash) each, as
// ffmpeg copies them.
QByteArray HVXAudioPackets(const QString& file);
