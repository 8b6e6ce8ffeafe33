/*
 * Runs ffprobe on a file, waits for it without a time limit and turns the lines it prints into a
 * map.
 */
#include "HVXProbedTags.h"

#include <QProcess>
#include <QStringList>

QMap<QString, QString> HVXProbedTags(const QString& file) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format_tags"), QStringLiteral("-of"),
                 QStringLiteral("default=noprint_wrappers=1"), file});
    if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        // Also reached when ffprobe could not be started, in which case the error text is empty.
        return {{QStringLiteral("<failed>"), QString::fromUtf8(probe.readAllStandardError())}};
    }
    QMap<QString, QString> tags;
    const QString prefix = QStringLiteral("TAG:");
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (!line.startsWith(prefix, Qt::CaseInsensitive) || equals < 0) continue;
        // The first equals sign splits the line, so "TAG:Title=a=b" gives "title" with "a=b"; a
        // later name differing only in case replaces the earlier.
        tags.insert(line.mid(prefix.size(), equals - prefix.size()).toLower(),
                    line.mid(equals + 1));
    }
    return tags;
}
