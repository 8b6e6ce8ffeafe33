/*
 * Decides whether a path can go into the queue and words the answer for the log.
 * HVXFileRefusalForPath stops at the first check that fails, so a file with several problems
 * yields one refusal. AnalysisFailed, TooLong and Vanished do not come from these checks; they get
 * their wording in HVXFileRefusalReason, which HVXReportRefusedFile uses.
 */
#include "HVXFileRefusal.h"

#include <unistd.h>

#include <QUrl>

#include "HVXAnalysisFile.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"

HVXFileRefusal HVXFileRefusalForPath(const QString& path) {
    struct stat status;
    if (!HVXFilePath::status(path, &status)) return HVXFileRefusal::Unreadable;
    if (!S_ISREG(status.st_mode)) return HVXFileRefusal::NotRegularFile;
    if (!HVXAnalysisFile::canInitWithFileURL(QUrl::fromLocalFile(path)))
        return HVXFileRefusal::UnsupportedType;
    // Permission is tested last, so an unreadable file that also has an unsupported type is
    // refused for its type.
    if (::access(HVXFilePath::toNative(path).constData(), R_OK) != 0)
        return HVXFileRefusal::Unreadable;
    return HVXFileRefusal::None;
}

QString HVXFileRefusalReason(HVXFileRefusal refusal) {
    switch (refusal) {
        case HVXFileRefusal::None:
            return QString();
        case HVXFileRefusal::UnsupportedType:
            return QStringLiteral("unsupported file type");
        case HVXFileRefusal::NotRegularFile:
            return QStringLiteral("not a regular file");
        case HVXFileRefusal::Unreadable:
            return QStringLiteral("the file cannot be read");
        case HVXFileRefusal::AnalysisFailed:
            return QStringLiteral("the audio could not be read or analysed");
        case HVXFileRefusal::TooLong:
            return QStringLiteral("longer than the 17 minutes analysis allows");
        case HVXFileRefusal::Vanished:
            return QStringLiteral("the file was moved or deleted before its analysis");
    }
    return QString();
}

void HVXReportRefusedFile(const QString& path, HVXFileRefusal refusal) {
    // One arg call fills both places at once, so a path containing "%2" keeps it as text.
    HVXLog(QStringLiteral("File not analysed: %1: %2")
               .arg(HVXFilePath::logText(path), HVXFileRefusalReason(refusal)));
}
