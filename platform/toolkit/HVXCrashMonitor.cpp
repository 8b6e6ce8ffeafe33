/*
 * Mirrors the list of paths in memory to a file that outlives the process. At launch
 * reportPathsIfNeeded() has to run before the first addPath(), whose write() replaces what the
 * last run left. write() takes no lock itself and relies on its caller holding m_lock.
 */
#include "HVXCrashMonitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXSaveFile.h"

HVXCrashMonitor& HVXCrashMonitor::sharedMonitor() {
    static HVXCrashMonitor monitor(
        QDir(HVXApplicationSupport::folderPath()).filePath(QStringLiteral("AnalysisPaths.txt")));
    return monitor;
}

HVXCrashMonitor::HVXCrashMonitor(QString pathsFile) : m_pathsFile(std::move(pathsFile)) {}

void HVXCrashMonitor::addPath(const QString& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_paths.append(path);
    write();
}

void HVXCrashMonitor::removePath(const QString& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Removes one occurrence only, so a path added twice stays listed until it is removed twice.
    if (m_paths.removeOne(path)) write();
}

void HVXCrashMonitor::removeAllPaths() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_paths.clear();
    QFile::remove(m_pathsFile);
}

QStringList HVXCrashMonitor::reportPathsIfNeeded() {
    std::lock_guard<std::mutex> guard(m_lock);
    QFile file(m_pathsFile);
    // Once this run has added paths, the file describes this run and not an earlier one.
    if (!m_paths.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    // Read before the file is deleted below, as this time becomes the crash date.
    const QDateTime modified = QFileInfo(file).lastModified();
    QStringList left;
    // The NUL after the last path makes split() end with an empty piece, which is skipped.
    for (const QByteArray& path : file.readAll().split('\0')) {
        if (!path.isEmpty()) left.append(HVXFilePath::fromNative(path));
    }
    file.close();
    QFile::remove(m_pathsFile);
    m_crashDate = modified;
    for (const QString& path : left)
        HVXLog(QStringLiteral("Analysing at abnormal end: %1").arg(HVXFilePath::logText(path)));
    return left;
}

std::optional<QDateTime> HVXCrashMonitor::lastCrashDate() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_crashDate;
}

void HVXCrashMonitor::write() {
    // No file is kept for an empty list, so an abnormal end while nothing was under analysis
    // reports nothing.
    if (m_paths.isEmpty()) {
        QFile::remove(m_pathsFile);
        return;
    }
    QDir().mkpath(QFileInfo(m_pathsFile).absolutePath());
    HVXSaveFile file(m_pathsFile);
    if (!file.open(QIODevice::WriteOnly)) return;
    for (const QString& path : m_paths) file.write(HVXFilePath::toNative(path) + '\0');
    if (!file.commit()) {
        HVXLog(QStringLiteral("Unable to write %1: %2").arg(m_pathsFile, file.errorString()));
    }
}

std::optional<HVXCrashReport> HVXCrashReport::recentCrashReport() {
    const auto date = HVXCrashMonitor::sharedMonitor().lastCrashDate();
    if (!date) return std::nullopt;
    return HVXCrashReport(*date);
}
