/*
 * Makes short audio files with ffmpeg, edits their bytes where the title needs an encoding or a
 * place that ffmpeg would not give it, and reads titles and packets back with ffprobe and ffmpeg.
 * The writer picks the way of making a file from its name, so the names in the list and the tests
 * in the writer must change together. Between the steps an empty byte array stands for failure.
 */
#include "HVXHiddenTitleFiles.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtEndian>
#include <iostream>
#include <optional>

namespace {
// The program's standard output; nothing when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // -1 waits without a time limit; the call also returns false when the program cannot be
    // started.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::cerr << program.toStdString()
                  << " failed: " << process.readAllStandardError().toStdString() << '\n';
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray be16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray box(const QByteArray& name, const QByteArray& body) {
    QByteArray size(4, '\0');
    // The size counts its own four bytes and the name's four: a body of 10 bytes makes a box of
    // 18.
    qToBigEndian(quint32(body.size() + 8), size.data());
    return size + name + body;
}

// A QuickTime text atom holding one text of a Macintosh language (English).
QByteArray quickTimeText(const QByteArray& name, const QByteArray& text) {
    return box(name, be16(quint16(text.size())) + be16(0) + text);
}

// The M4A with a user data box put first into its movie box, its other user data boxes kept or
// left out. ffmpeg writes the movie box behind the media data: no offset into it moves.
QByteArray withFirstUserData(const QByteArray& m4a, const QByteArray& userData, bool keepOthers) {
    for (qsizetype at = 0; at + 8 <= m4a.size();) {
        const quint32 size = qFromBigEndian<quint32>(m4a.constData() + at);
        // A size below 8 could not cover the header, and a size of 0 would keep the loop on the
        // same box.
        if (size < 8 || size > m4a.size() - at) return QByteArray();
        if (m4a.mid(at + 4, 4) != "moov") {
            at += size;
            continue;
        }
        // Media data behind the movie box would move when the box grows, and the absolute offsets
        // stored in the box would then point to the wrong place.
        if (m4a.indexOf("mdat") > at) return QByteArray();
        QByteArray body = userData;
        for (qsizetype child = at + 8; child + 8 <= at + size;) {
            const quint32 childSize = qFromBigEndian<quint32>(m4a.constData() + child);
            if (childSize < 8) return QByteArray();
            if (keepOthers || m4a.mid(child + 4, 4) != "udta") body += m4a.mid(child, childSize);
            child += childSize;
        }
        return m4a.left(at) + box("moov", body) + m4a.mid(at + size);
    }
    return QByteArray();
}

QByteArray made(const QString& path, const QStringList& options) {
    const QStringList input = {"-v",      "error",    "-y", "-f", "lavfi", "-i", "sine=f=440:d=0.5",
                               "-fflags", "+bitexact"};
    if (!run(QStringLiteral("ffmpeg"), input + options + QStringList{path})) return {};
    return readAll(path);
}

// A file made with a title of as many 'Q's as bytes has, those then replaced by bytes.
QByteArray withTitleBytes(const QString& path, const QStringList& options,
                          const QByteArray& bytes) {
    // The placeholder is as long as the real title, so no size or offset stored in the file
    // changes when it is replaced. Being plain ASCII, it also spares ffmpeg from handling bytes
    // that are not valid UTF-8.
    const QByteArray placeholder(bytes.size(), 'Q');
    QByteArray file = made(path, options + QStringList{"-metadata", "title=" + placeholder});
    // Exactly one hit shows that nothing but the title is replaced; a failed run gives an empty
    // file with no hit.
    if (file.count(placeholder) != 1) return QByteArray();
    return file.replace(placeholder, bytes);
}
}  // namespace

QList<HVXHiddenTitleFile> HVXHiddenTitleFiles() {
    // In the second entry the literal is split before the 5, which would otherwise be read as part
    // of the hexadecimal escape.
    return {
        {"flac-title-latin1.flac", "Caf\xe9 title", QStringLiteral("Caf\u00e9 title")},
        {"flac-title-cp1252.flac",
         "It\x92s \x80"
         "5",
         QStringLiteral("It\u2019s \u20ac5")},
        {"wav-info-cp1252.wav", "\x93Quoted\x94 \x80", QStringLiteral("\u201cQuoted\u201d \u20ac")},
        {"m4a-title-latin1.m4a", "Caf\xe9 cr\xe8me", QStringLiteral("Caf\u00e9 cr\u00e8me")},
        {"mp3-id3v24-cp1252.mp3", "Caf\xe9 \x93Quoted\x94",
         QStringLiteral("Caf\u00e9 \u201cQuoted\u201d")},
        {"aiff-name.aiff", "Name chunk title", QStringLiteral("Name chunk title")},
        {"m4a-second-udta.m4a", "Second box title", QStringLiteral("Second box title")},
        {"m4a-quicktime-name.m4a", "QuickTime title", QStringLiteral("QuickTime title")},
    };
}

bool HVXWriteHiddenTitleFile(const HVXHiddenTitleFile& file, const QString& path) {
    const QByteArray name(file.name);
    QByteArray bytes;
    if (name.endsWith(".flac")) {
        bytes = withTitleBytes(path, {"-c:a", "flac"}, file.bytes);
    } else if (name.endsWith(".wav")) {
        bytes = withTitleBytes(path, {"-c:a", "pcm_s16le"}, file.bytes);
    } else if (name.endsWith(".mp3")) {
        bytes = withTitleBytes(path, {"-c:a", "libmp3lame"}, file.bytes);
    } else if (name.endsWith(".aiff")) {
        bytes = made(path, {"-c:a", "pcm_s16be", "-metadata", "title=" + file.bytes});
    } else if (name.startsWith("m4a-title")) {
        bytes = withTitleBytes(path, {"-c:a", "aac"}, file.bytes);
    } else if (name.startsWith("m4a-second-udta")) {
        bytes = withFirstUserData(made(path, {"-c:a", "aac", "-metadata", "title=" + file.bytes}),
                                  box("udta", quickTimeText("\xa9nam", "First box title")), true);
    } else {
        // This branch takes every remaining name. Metadata is stripped and other user data boxes
        // are dropped, so that the QuickTime atom is the one title left.
        bytes = withFirstUserData(made(path, {"-c:a", "aac", "-map_metadata", "-1"}),
                                  box("udta", quickTimeText("\xa9nam", file.bytes)), false);
    }
    return !bytes.isEmpty() && writeAll(path, bytes);
}

QByteArray HVXProbedTitle(const QString& file) {
    // Ignoring string validation lets bytes through that are not valid UTF-8, as several of these
    // titles have; the other output options leave the bare value without key or section lines.
    QByteArray title = run(QStringLiteral("ffprobe"),
                           {"-v", "error", "-show_entries", "format_tags=title", "-of",
                            "default=noprint_wrappers=1:nokey=1:string_validation=ignore", file})
                           .value_or(QByteArray());
    if (title.endsWith('\n')) title.chop(1);
    // Chopping can leave an array that is empty but not null, while no title is to be told by
    // null.
    return title.isEmpty() ? QByteArray() : title;
}

QByteArray HVXAudioPackets(const QString& file) {
    // The packets are copied without decoding and hashed one by one, so equal results for two
    // files mean equal packets at equal times.
    return run(QStringLiteral("ffmpeg"),
               {"-v", "error", "-i", file, "-map", "0:a:0", "-c", "copy", "-f", "framemd5", "-"})
        .value_or(QByteArray());
}
