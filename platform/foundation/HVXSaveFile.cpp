#include "HVXSaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <utility>

#include "HVXFilePath.h"

namespace {

constexpr int kNameAttempts = 100;

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

HVXSaveFile::HVXSaveFile(QString fileName) : m_fileName(std::move(fileName)) {}

HVXSaveFile::~HVXSaveFile() { discard(); }

bool HVXSaveFile::open(OpenMode mode) {
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly))
        return fail(QStringLiteral("A save file opens for writing only, once."));
    const QByteArray finalName = HVXFilePath::toNative(m_fileName);
    struct stat status = {};
    mode_t permissions = 0666;
    if (::lstat(finalName.constData(), &status) == 0) {
        if (S_ISLNK(status.st_mode))
            return fail(QStringLiteral("“%1” is a symbolic link: it was left as it is, and the "
                                       "file it names was not written.")
                            .arg(m_fileName));
        if (!S_ISREG(status.st_mode))
            return fail(QStringLiteral("“%1” is not a regular file.").arg(m_fileName));
        permissions = status.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(systemReason(errno));
    }
    const QFileInfo target(m_fileName);
    for (int attempt = 0; attempt < kNameAttempts && m_descriptor < 0; ++attempt) {
        m_temporaryName = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                          QLatin1Char('.') +
                          QString::number(QRandomGenerator::system()->generate64(), 36);
        m_descriptor = ::open(HVXFilePath::toNative(m_temporaryName).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
        if (m_descriptor < 0 && errno != EEXIST) return fail(systemReason(errno));
    }
    if (m_descriptor < 0) return fail(systemReason(EEXIST));
    // The umask narrows a new file's permissions; a replaced file keeps its own.
    if (permissions != 0666) ::fchmod(m_descriptor, permissions);
    return QIODevice::open(mode);
}

qint64 HVXSaveFile::readData(char*, qint64) { return -1; }

qint64 HVXSaveFile::writeData(const char* data, qint64 maxSize) {
    qint64 written = 0;
    while (written < maxSize) {
        const ssize_t count = ::write(m_descriptor, data + written, size_t(maxSize - written));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            m_writeFailed = true;
            setErrorString(systemReason(errno));
            return -1;
        }
        written += count;
    }
    return written;
}

bool HVXSaveFile::commit() {
    if (m_descriptor < 0) return fail(QStringLiteral("The save file is not open."));
    if (m_writeFailed) {
        const QString reason = errorString();
        return fail(reason);
    }
    if (::fsync(m_descriptor) != 0) return fail(systemReason(errno));
    const int descriptor = std::exchange(m_descriptor, -1);
    if (::close(descriptor) != 0) return fail(systemReason(errno));
    // rename() replaces whatever has the final name, a link included, and never follows it.
    if (::rename(HVXFilePath::toNative(m_temporaryName).constData(),
                 HVXFilePath::toNative(m_fileName).constData()) != 0)
        return fail(systemReason(errno));
    m_temporaryName.clear();
    QIODevice::close();
    return true;
}

bool HVXSaveFile::fail(const QString& reason) {
    setErrorString(reason);
    discard();
    return false;
}

void HVXSaveFile::discard() {
    if (m_descriptor >= 0) ::close(std::exchange(m_descriptor, -1));
    if (!m_temporaryName.isEmpty())
        ::unlink(HVXFilePath::toNative(std::exchange(m_temporaryName, QString())).constData());
    if (isOpen()) QIODevice::close();
}
