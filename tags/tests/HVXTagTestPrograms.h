#pragma once
// Other programs run by the tag tests: ffmpeg makes files and reads back what a save wrote,
// independent of TagLib.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class HVXTag;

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
// The same of each file, decoded by one ffmpeg run (into files in folder).
QList<QByteArray> HVXTestDecodedAudio(const QStringList& files, const QString& folder);

// A file to save edits into, and an edit: what it does, the values ffmpeg then reads (its names in
// lower case) and the ids of the frames or items it may change.
struct HVXTestSample {
    const char* name;
    QByteArray bytes;
};
struct HVXTestEdit {
    const char* name;
    std::function<void(HVXTag&)> apply;
    QVariantMap expected;
    QList<QByteArray> changedIds;
};

// What the analysis writes: key "8A", tempo 124.
void HVXTestSetKeyAndTempo(HVXTag& tag);

// One edit saved into a copy of a sample, beside an unsaved copy: the tags ffmpeg reads in the
// saved copy, and those it reads in the unsaved one with the edit's expected values put over them
// (equal when the save changed what it was to and nothing else).
struct HVXTestSavedEdit {
    const HVXTestSample* sample;
    const HVXTestEdit* edit;
    QString before;
    QString after;
    QVariantMap tags;
    QVariantMap expectedTags;
};

// Saves every edit into its own copy of every sample (files of the extension in folder), then
// reads the tags of them all with one ffmpeg run; a test failure for a copy that does not open or
// save, which is left out.
QList<HVXTestSavedEdit> HVXTestSaveEveryEdit(const QList<HVXTestSample>& samples,
                                             const QList<HVXTestEdit>& edits,
                                             const QString& extension, const QString& folder);
