#pragma once
/*
 * HVXUnarchiver: unpacks a verified update archive (tar, optionally gzip, bzip2, xz or zstd
 * compressed, or zip) into an empty folder, refusing anything that could reach outside it:
 * absolute paths, ".." components, links leading outside the folder, hard links, device files,
 * fifos and sockets, paths through a link, entries written twice, more entries than
 * maxEntries and contents beyond maxExpandedBytes in all. Files keep their permission bits
 * (without group or world write). On refusal what was unpacked stays for the caller to remove.
 * unpack runs on the calling thread; cancel may come from any thread.
 */
#include <QString>
#include <atomic>

#include "platform/foundation/HVXError.h"

class HVXUnarchiver {
public:
    static constexpr qint64 kDefaultMaxEntries = 20000;
    static constexpr qint64 kDefaultMaxExpandedBytes = qint64(4) << 30;

    HVXUnarchiver(QString archivePath, QString destination)
        : m_archivePath(std::move(archivePath)), m_destination(std::move(destination)) {}

    void setMaxEntries(qint64 count) { m_maxEntries = count; }
    void setMaxExpandedBytes(qint64 bytes) { m_maxExpandedBytes = bytes; }

    const QString& destination() const { return m_destination; }

    // False with an HVXUnarchivingError naming the first refused entry.
    bool unpack(HVXError* error);
    void cancel() { m_cancelled = true; }

private:
    QString m_archivePath;
    QString m_destination;
    qint64 m_maxEntries = kDefaultMaxEntries;
    qint64 m_maxExpandedBytes = kDefaultMaxExpandedBytes;
    std::atomic<bool> m_cancelled{false};
};
