/*
 * Expands a list of paths: a folder is swapped for the regular files found below it, and any other
 * path goes through unchanged in its place. For each folder the entry function runs a loop over
 * pending folders that collects files in the order the system lists them, then sorts that one
 * folder's files before adding them to the result. The set of folder identities is shared by the
 * whole call, so overlapping inputs do not deliver a folder's files twice.
 */
#include "HVXFileSearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

using Identity = std::pair<dev_t, ino_t>;

void logSkipped(const QString& folder, const QString& reason) {
    HVXLog(QStringLiteral("Folder not searched: %1: %2").arg(HVXFilePath::logText(folder), reason));
}

// Appends the regular files below folder to found.
void searchFolder(const QString& folder, QSet<Identity>& visited, QStringList& found) {
    // Used as a stack, so deep trees need no recursion. The visiting order does not matter because
    // the caller sorts.
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        struct stat status;
        if (!HVXFilePath::status(current, &status)) continue;
        if (visited.contains({status.st_dev, status.st_ino})) {
            logSkipped(current, QStringLiteral("a loop back to a folder already searched"));
            continue;
        }
        // Device and inode identify the folder whatever path led to it. It is marked before it is
        // opened, so an unreadable folder is also tried only once.
        visited.insert({status.st_dev, status.st_ino});
        std::unique_ptr<DIR, int (*)(DIR*)> entries(
            ::opendir(HVXFilePath::toNative(current).constData()), &::closedir);
        if (!entries) {
            logSkipped(current, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        while (const dirent* entry = ::readdir(entries.get())) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..") continue;
            const QString path = current + QLatin1Char('/') + HVXFilePath::fromNative(name);
            struct stat linkStatus;
            if (!HVXFilePath::linkStatus(path, &linkStatus)) continue;
            if (S_ISDIR(linkStatus.st_mode)) {
                pending.append(path);
            } else if (S_ISREG(linkStatus.st_mode) || HVXFilePath::isRegularFile(path)) {
                found.append(path);
            }
        }
    }
}

}  // namespace

QStringList HVXFilePathsByRecursivelySearchingPaths(const QStringList& paths) {
    QStringList result;
    // Lives across all inputs: given /a and then /a/b, the second finds b already visited and adds
    // nothing.
    QSet<Identity> visited;
    for (const QString& path : paths) {
        struct stat status;
        if (HVXFilePath::linkStatus(path, &status) && S_ISDIR(status.st_mode)) {
            QStringList found;
            searchFolder(path, visited, found);
            // Sorted by the names' bytes, each converted once.
            std::vector<std::pair<QByteArray, QString>> sorted;
            sorted.reserve(size_t(found.size()));
            for (QString& file : found)
                sorted.emplace_back(HVXFilePath::toNative(file), std::move(file));
            // Pairs compare by their bytes first, so B.txt (0x42) comes before a.txt (0x61)
            // whatever the locale.
            std::sort(sorted.begin(), sorted.end());
            for (auto& entry : sorted) result.append(std::move(entry.second));
        } else {
            result.append(path);
        }
    }
    return result;
}
