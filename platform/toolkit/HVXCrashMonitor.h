#pragma once
/*
 * HVXCrashMonitor: remembers the files under analysis in a paths file ("AnalysisPaths.txt" in
 * the application-support folder: each path's bytes followed by a NUL byte, as a file name may
 * hold a line feed), rewritten atomically on every change, so that the files
 * being analysed when the program ended abnormally are known at the next launch. A normal end
 * calls removeAllPaths, which deletes the file.
 *
 * HVXCrashReport: the most recent abnormal end this monitor saw at launch (the paths file's
 * modification time), or none.
 * Thread-safe.
 */
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

inline const QString HVXAnalyticsRecentCrashDate = QStringLiteral("HVXAnalyticsRecentCrashDate");

class HVXCrashMonitor {
public:
    static HVXCrashMonitor& sharedMonitor();
    // A monitor keeping its paths in the given file (tests).
    explicit HVXCrashMonitor(QString pathsFile);

    void addPath(const QString& path);
    void removePath(const QString& path);
    void removeAllPaths();
    // The paths left by a run that ended abnormally (logged, one line each), then forgotten;
    // empty after a normal end.
    QStringList reportPathsIfNeeded();
    // When the last abnormal end was found by reportPathsIfNeeded.
    std::optional<QDateTime> lastCrashDate() const;

private:
    void write();

    QString m_pathsFile;
    mutable std::mutex m_lock;
    QStringList m_paths;
    std::optional<QDateTime> m_crashDate;
};

class HVXCrashReport {
public:
    static std::optional<HVXCrashReport> recentCrashReport();
    const QDateTime& date() const { return m_date; }

private:
    explicit HVXCrashReport(QDateTime date) : m_date(std::move(date)) {}
    QDateTime m_date;
};
