/*
 * Tries the kernel's one-step rename that refuses an existing target, then a hard link.
 */
#include "HVXFileMove.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>

bool HVXMoveFileWithoutReplacing(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0) {
        return true;
    }
    // EEXIST and other real failures stop here; EINVAL and ENOSYS mean the flag is unsupported and
    // lead to the link.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(source.constData(), target.constData()) != 0) return false;
    ::unlink(source.constData());
    return true;
}
