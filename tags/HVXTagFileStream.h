#pragma once
/*
 * The TagLib stream under every tag back end, making each save an atomic replacement of the file.
 *
 * Reads go to the file as opened. The first write of a rewrite copies the file (a reflink where
 * the file system offers one) to a temporary file in the same folder (HVXTemporaryFile: unnamed
 * where the file system allows, so a killed save leaves nothing; its name, when it has one, fits
 * wherever the file's own fits), and every write goes there. commitRewrite flushes and fsyncs the
 * copy, gives it the original's mode and renames it over the original; the stream then stays bound
 * to the new file, so later reads and saves see what was written. Any failure removes the copy and
 * leaves the original untouched.
 *
 * A stream opened for writing walks its path as every save does (HVXSaveLocation): the user's own
 * links are followed and the file they lead to is saved beside itself, the links staying; a path
 * through anything another user owns or can change is still read, but every rewrite of it is
 * refused with the reason. The copy is made and renamed in the folder the walk checked.
 *
 * Just before the rename the stream checks, holding a lock on the file it read (flock, which every
 * save of the file takes), that the name still holds that file, unchanged (same file, size and
 * modification time): otherwise the rewrite is refused and nothing is written, so neither a second
 * save nor another program's change made since the read is lost. Copies an interrupted save left
 * are removed when the next copy is made (HVXTemporaryFile).
 */
#include <sys/stat.h>
#include <taglib/tiostream.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/HVXSaveLocation.h"

class HVXTemporaryFile;

class HVXTagFileStream : public TagLib::IOStream {
public:
    // The stream on the file at path, or null when it cannot be opened for reading. A stream opened
    // read-only, or on a file that cannot be written or has no write permission, refuses every
    // write.
    static std::unique_ptr<HVXTagFileStream> open(const QString& path, bool readOnly);
    ~HVXTagFileStream() override;

    // Runs write (TagLib's saves) against a fresh copy and commits it when write answers true and
    // every write reached the copy; otherwise removes the copy. Answers the outcome. Given
    // mostWritten, writes handing over more bytes than that in all (bytes moved within the copy
    // not counted) fail, and the rewrite with them: a damaged count in a file must not make a
    // save write without end.
    bool rewrite(const std::function<bool()>& write,
                 std::optional<qint64> mostWritten = std::nullopt);
    // Whether the last rewrite failed for writing more than its mostWritten.
    bool wroteTooMuch() const { return m_wroteTooMuch; }
    // Why the stream refused the last rewrite on this thread (its path, or a change since the
    // read), then cleared; empty when it refused none.
    static QString takeRefusal();

    // Makes the next rewrites fail after their writes, before the rename (tests of the failure
    // path; the process runs as a user who may write everywhere).
    static void setInjectedFailure(bool fail);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    HVXTagFileStream(QByteArray path, int fd, bool readOnly);
    // Makes the copy on the first write of a rewrite; false when writing is impossible.
    bool prepareWrite();
    bool copyInto(int target);
    bool moveBytes(long from, long to, long count);
    bool writeAt(long offset, const char* data, long size);
    // Counts bytes handed over for writing; false, failing the rewrite, past its budget.
    bool withinBudget(unsigned long size);
    bool commit();
    // Why the file at the name is no longer the one read, or empty.
    QString changeSinceRead() const;
    // Logs the reason and keeps it for takeRefusal.
    void refuse(const QString& reason);
    void discardCopy();

    QByteArray m_path;
    // Where rewrites are written; nothing when the stream is read-only or its path was refused.
    std::optional<HVXSaveLocation> m_location;
    QString m_refusal;
    int m_fd = -1;
    // The file as it was read (and as each rewrite left it).
    struct stat m_read {};
    std::unique_ptr<HVXTemporaryFile> m_copy;
    // The copy's descriptor, -1 while there is none.
    int m_copyFd = -1;
    bool m_readOnly = false;
    bool m_inRewrite = false;
    bool m_failed = false;
    std::optional<qint64> m_budget;
    bool m_wroteTooMuch = false;
    long m_position = 0;
};
