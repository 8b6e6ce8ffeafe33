#pragma once
/*
 * Why a file handed to the program is not analysed, and the one log line that reports it. Every
 * file given is either queued or reported once with its reason; until the queue's window shows
 * them, the log is where the user sees them.
 */
#include <QList>
#include <QString>
#include <utility>

enum class HVXFileRefusal {
    None,
    UnsupportedType,
    NotRegularFile,
    Unreadable,
    AnalysisFailed,
    TooLong,
    // A queued file no longer found where its row points.
    Vanished
};

// Files with why each was not queued, or was taken out of the queue.
using HVXRefusedFiles = QList<std::pair<QString, HVXFileRefusal>>;

// What keeps the file at path from being queued (None: it can be): the file's status first, then
// its type, then read permission.
HVXFileRefusal HVXFileRefusalForPath(const QString& path);
QString HVXFileRefusalReason(HVXFileRefusal refusal);
// "File not analysed: <path>: <reason>", one line whatever the path holds.
void HVXReportRefusedFile(const QString& path, HVXFileRefusal refusal);
