/*
 * Uses ffmpeg to make files for the tag tests and to read tags and audio back independently of the
 * tag code. The functions go through HVXTestRun(), which turns a failed program into a test
 * failure. HVXTestSaveEveryEdit() applies every edit to every sample, saves the results, and then
 * has ffmpeg read all of them in one run. Results are matched to files by position, so the order
 * of the file list matters.
 */
#include "HVXTagTestPrograms.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "HVXTagTestFiles.h"
#include "tags/HVXTag.h"

QByteArray HVXTestRun(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // There is no time limit. A program that can't be started also ends up here, and the caller
    // goes on with empty bytes, since ADD_FAILURE doesn't stop the test.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

QByteArray HVXTestFFmpegFile(const QString& folder, const QString& name,
                             const QStringList& options) {
    const QString file = folder + "/ffmpeg-" + name;
    HVXTestRun(QStringLiteral("ffmpeg"),
               QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=1"} + options +
                   QStringList{file});
    return HVXTestReadFile(file);
}

QList<QVariantMap> HVXTestFFmpegTags(const QStringList& files, const QString& folder) {
    QStringList arguments = {"-v", "error", "-y"};
    for (const QString& file : files) arguments += {"-i", file};
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Output i takes its metadata from input i, and its number goes into the file name, where
        // the loop below finds it again.
        arguments += {"-map_metadata", QString::number(i), "-f", "ffmetadata",
                      QStringLiteral("%1/metadata-%2.txt").arg(folder).arg(i)};
    }
    HVXTestRun(QStringLiteral("ffmpeg"), arguments);
    QList<QVariantMap> all;
    for (qsizetype i = 0; i < files.size(); ++i) {
        QVariantMap tags;
        const QByteArray text =
            HVXTestReadFile(QStringLiteral("%1/metadata-%2.txt").arg(folder).arg(i));
        for (const QByteArray& line : text.split('\n')) {
            if (line.isEmpty() || line.startsWith(';') || line.startsWith('[')) continue;
            // Backslashes escape '=', ';', '#', '\\' and line ends.
            QByteArray name;
            QByteArray value;
            bool inValue = false;
            for (qsizetype at = 0; at < line.size(); ++at) {
                char c = line[at];
                // An escaped character is taken as it is, so a\=b=c gives the name "a=b" and the
                // value "c". Just the first unescaped '=' separates the two.
                if (c == '\\' && at + 1 < line.size()) {
                    c = line[++at];
                } else if (c == '=' && !inValue) {
                    inValue = true;
                    continue;
                }
                (inValue ? value : name).append(c);
            }
            // Names are stored in lower case, so expected keys have to be too. A repeated name
            // keeps its last value.
            tags.insert(QString::fromUtf8(name).toLower(), QString::fromUtf8(value));
        }
        all.append(tags);
    }
    return all;
}

QByteArray HVXTestDecodedAudio(const QString& file) {
    return HVXTestRun(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le", "-"});
}

QList<QByteArray> HVXTestDecodedAudio(const QStringList& files, const QString& folder) {
    QStringList arguments = {"-v", "error", "-y"};
    for (const QString& file : files) arguments += {"-i", file};
    // Names the files for both the ffmpeg arguments and the reading afterwards, which keeps the
    // results in the order of the inputs.
    const auto output = [&](qsizetype i) {
        return QStringLiteral("%1/decoded-%2.raw").arg(folder).arg(i);
    };
    for (qsizetype i = 0; i < files.size(); ++i) {
        arguments += {"-map", QStringLiteral("%1:a:0").arg(i), "-f", "s16le", output(i)};
    }
    HVXTestRun(QStringLiteral("ffmpeg"), arguments);
    QList<QByteArray> decoded;
    for (qsizetype i = 0; i < files.size(); ++i) decoded.append(HVXTestReadFile(output(i)));
    return decoded;
}

void HVXTestSetKeyAndTempo(HVXTag& tag) {
    tag.setInitialKey("8A");
    tag.setTempo(124);
}

QList<HVXTestSavedEdit> HVXTestSaveEveryEdit(const QList<HVXTestSample>& samples,
                                             const QList<HVXTestEdit>& edits,
                                             const QString& extension, const QString& folder) {
    QList<HVXTestSavedEdit> saved;
    QStringList files;
    for (const HVXTestSample& sample : samples) {
        for (const HVXTestEdit& edit : edits) {
            SCOPED_TRACE(std::string(sample.name) + ", " + edit.name);
            const QString name = QStringLiteral("%1/%2-%3.%4").arg(folder).arg(files.size());
            // The result points into the caller's samples and edits, so both lists must outlive it
            // unchanged.
            HVXTestSavedEdit one{&sample, &edit, name.arg("before", extension),
                                 name.arg("after", extension)};
            HVXTestWriteFile(one.before, sample.bytes);
            HVXTestWriteFile(one.after, sample.bytes);
            const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(one.after);
            if (!tag) {
                ADD_FAILURE() << "the copy does not open";
                continue;
            }
            edit.apply(*tag);
            HVXError error;
            if (!tag->save(&error)) {
                ADD_FAILURE() << "not saved: " << error.localizedDescription().toStdString();
                continue;
            }
            // Both lists grow only after a successful save, which keeps result i at files 2 * i
            // (before) and 2 * i + 1 (after). A failed edit's number is used again, and its files
            // are overwritten.
            saved.append(one);
            files << one.before << one.after;
        }
    }
    const QList<QVariantMap> probes = HVXTestFFmpegTags(files, folder);
    for (qsizetype i = 0; i < saved.size(); ++i) {
        saved[i].tags = probes.value(2 * i + 1);
        // The expectation starts from the tags of the untouched copy, and the edit's own values
        // replace some of them. A tag the edit shouldn't touch is thereby expected to stay.
        saved[i].expectedTags = probes.value(2 * i);
        const QVariantMap& expected = saved[i].edit->expected;
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            saved[i].expectedTags.insert(it.key(), it.value());
        }
    }
    return saved;
}
