#include "HVXEarlierRunLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTimeZone>

namespace {

// The value after "btime" in /proc/stat: when the system booted, in seconds since 1970.
qint64 bootTime() {
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    // Read whole: the system gives its files no size.
    for (const QByteArray& line : stat.readAll().split('\n')) {
        if (line.startsWith("btime ")) return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Field 22 of /proc/self/stat: when the process started, in clock ticks after boot. The command
// name (field 2) may hold spaces and parentheses, so fields are counted after its last ')'.
qint64 startTicks() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Field 3 is the first after the name.
    constexpr int kStartTimeIndex = 22 - 3;
    return fields.size() > kStartTimeIndex ? fields[kStartTimeIndex].toLongLong() : -1;
}

QDateTime readProcessStartTime() {
    const qint64 boot = bootTime();
    const qint64 ticks = startTicks();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (boot < 0 || ticks < 0 || ticksPerSecond <= 0) return {};
    return QDateTime::fromMSecsSinceEpoch(boot * 1000 + ticks * 1000 / ticksPerSecond,
                                          QTimeZone::utc());
}

}  // namespace

QDateTime HVXProcessStartTime() {
    static const QDateTime start = readProcessStartTime();
    return start;
}

int HVXRemoveEarlierRunLeftovers(const QByteArray& folder,
                                 const std::function<bool(const QByteArray& name)>& matches) {
    const QDateTime start = HVXProcessStartTime();
    if (!start.isValid()) return 0;
    const qint64 startMs = start.toMSecsSinceEpoch();
    DIR* directory = ::opendir(folder.constData());
    if (!directory) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (!matches(name)) continue;
        struct stat status {};
        if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        const qint64 modifiedMs =
            qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
        if (modifiedMs < startMs && ::unlinkat(::dirfd(directory), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(directory);
    return removed;
}
