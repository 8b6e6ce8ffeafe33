#include "HVXSaveFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "HVXSaveLocation.h"
#include "HVXTemporaryFile.h"

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

HVXSaveFile::HVXSaveFile(QString fileName) : m_fileName(std::move(fileName)) {}

HVXSaveFile::~HVXSaveFile() { discard(); }

bool HVXSaveFile::open(OpenMode mode) {
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly))
        return fail(QStringLiteral("A save file opens for writing only, once."));
    QString refusal;
    const std::optional<HVXSaveLocation> location = HVXSaveLocation::find(m_fileName, &refusal);
    if (!location) return fail(refusal);
    const mode_t permissions = location->existing() ? location->existing()->st_mode & 07777 : 0666;
    m_file = HVXTemporaryFile::create(*location, permissions);
    if (!m_file) return fail(systemReason(errno));
    // The umask narrows a new file's permissions; a replaced file keeps its own.
    if (permissions != 0666) ::fchmod(m_file->descriptor(), permissions);
    return QIODevice::open(mode);
}

qint64 HVXSaveFile::readData(char*, qint64) { return -1; }

qint64 HVXSaveFile::writeData(const char* data, qint64 maxSize) {
    if (!m_file->writeAt(m_size, data, size_t(maxSize))) {
        m_writeFailed = true;
        setErrorString(systemReason(errno));
        return -1;
    }
    m_size += maxSize;
    return maxSize;
}

bool HVXSaveFile::commit() {
    if (!m_file) return fail(QStringLiteral("The save file is not open."));
    if (m_writeFailed) {
        const QString reason = errorString();
        return fail(reason);
    }
    if (::fsync(m_file->descriptor()) != 0) return fail(systemReason(errno));
    // The rename replaces whatever has the final name, a link included, and never follows it.
    if (!m_file->replaceFinal()) return fail(systemReason(errno));
    // Synced above: closing can no longer lose what was written.
    ::close(m_file->release());
    m_file.reset();
    QIODevice::close();
    return true;
}

bool HVXSaveFile::fail(const QString& reason) {
    setErrorString(reason);
    discard();
    return false;
}

void HVXSaveFile::discard() {
    m_file.reset();
    if (isOpen()) QIODevice::close();
}
