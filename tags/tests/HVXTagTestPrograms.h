#pragma once
// Other programs run by the tag tests: ffmpeg makes files and reads back what a save wrote,
// independent of TagLib.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Runs a program to its end; its standard output, or a null array (and a test failure) when it
// failed.
QByteArray HVXTestRun(const QString& program, const QStringList& arguments);

// One second of a sine tone encoded by ffmpeg with the output options given, made in folder.
QByteArray HVXTestFFmpegFile(const QString& folder, const QString& name,
                             const QStringList& options);

// The tags of each file as ffmpeg's demuxers read them (what ffprobe -show_entries format_tags
// shows), names lower-cased: one ffmpeg run writes the metadata of every file in its text format.
QList<QVariantMap> HVXTestFFmpegTags(const QStringList& files, const QString& folder);

// The file's first audio stream decoded by ffmpeg to 16-bit samples.
QByteArray HVXTestDecodedAudio(const QString& file);
