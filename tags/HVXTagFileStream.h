#pragma once
/*
 * The TagLib stream under every tag back end, making each save an atomic replacement of the file.
 *
 * Reads go to the file as opened; a large block read is kept and reads inside it are answered
 * from it, sharing its bytes, until the next write or the end of a rewrite that failed (opening a
 * file and saving it read its tag several times, and a cover may take hundreds of megabytes). The
 * first write of a rewrite copies the file (a reflink where the file system offers one; where it
 * does not, a first write that inserts bytes copies the rest of the file around them, each byte
 * once) to a temporary file in the same folder (HVXTemporaryFile: unnamed
 * where the file system allows, so a killed save leaves nothing; its name, when it has one, fits
 * wherever the file's own fits), and every write goes there. A rewrite that succeeds flushes and
 * fsyncs the copy, checks it and renames it over the original; the stream then stays bound to the
 * new file, so later reads and saves see what was written. Any failure removes the copy and leaves
 * the original untouched.
 *
 * A stream opened for writing walks its path as every save does (HVXSaveLocation): the user's own
 * links are followed and the file they lead to is saved beside itself, the links staying; a path
 * through anything another user owns or can change is still read, but every rewrite of it is
 * refused with the reason. The copy is made and renamed in the folder the walk checked.
 *
 * Before the rename the stream checks that the copy holds the same media as the file, packet for
 * packet (HVXTagMediaDifference): a save that would change the audio is refused with the reason.
 * The copy is given the file's mode, owner where the process may, and extended attributes.
 *
 * Just before the rename the stream checks, holding a lock on the file it read, that the name
 * still holds that file, unchanged: the same file, size, modification time and change time (which
 * no program can put back), so that neither a second save nor another program's change made since
 * the read is lost. The lock is an open-file-description write lock, which only a descriptor open
 * for writing can take (HVXWriterLock): every save takes it, and a save waits a while for another
 * writer's lock and then refuses. Readers' locks (flock, record read locks) cannot hold a save
 * back: one that keeps the lock from being taken is not waited for, and the save goes on without.
 *
 * A file with other names (hard links) is refused: the rename would give only this name the new
 * tag, and writing over the file in place could leave it half written.
 *
 * Every refusal names its cause: the path's walk, a change since the read, the audio check, or the
 * system's error (a folder that cannot be written, a full disk). Copies an interrupted save left
 * are removed when the next copy is made (HVXTemporaryFile).
 */
#include <sys/stat.h>
#include <taglib/tiostream.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/HVXSaveLocation.h"

class HVXTemporaryFile;

// A piece of what a save inserts: bytes, or, where fileOffset is set, size bytes of the file as
// read, copied file to file (by the kernel where the file system allows).
struct HVXTagWrittenPiece {
    TagLib::ByteVector bytes;
    long fileOffset = -1;
    long size = 0;

    long length() const { return fileOffset >= 0 ? size : long(bytes.size()); }
};

// Where a seek of stream by offset from p leads, never before its start.
long HVXTagSeekPosition(TagLib::IOStream& stream, long offset, TagLib::IOStream::Position p);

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
    // Whether a write of the running rewrite failed, so its copy holds less than was written: what
    // reads it back then sees the failure, not a fault of its own.
    bool writeFailed() const { return m_failed; }
    // Why the stream refused or failed the last rewrite on this thread (its path, a change since
    // the read, the audio check, the system's error), then cleared; empty when it refused none.
    static QString takeRefusal();

    // Makes the next rewrites fail after their writes, before the rename (tests of the failure
    // path; the process runs as a user who may write everywhere).
    static void setInjectedFailure(bool fail);
    // Makes the copies of the file's bytes go through reads and writes, as on a file system that
    // can neither clone a file nor copy it in the kernel (tests of that path); false ends it.
    static void setCopiesThroughBuffer(bool buffered);
    // Runs hook with the descriptor of each rewrite's finished copy just before the copy is checked
    // against the file (tests that damage the copy); an empty function ends it.
    static void setBeforeCheckHook(std::function<void(int copy)> hook);

    // Whether the file (a rewrite's copy, once written) holds bytes at offset, read in blocks of
    // a bounded buffer and compared; when it does, reads inside them are answered from bytes as
    // from a block read there, so that a save reads back what it wrote without a second copy.
    // The ranges in skipped (each an offset in bytes and a size, in order) are not read: the caller
    // knows the copy holds them, this rewrite having written them there from bytes.
    bool holds(const TagLib::ByteVector& bytes, long offset,
               const std::vector<std::pair<long, long>>& skipped = {});

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    // insert with the pieces one after the other in place of the bytes.
    void insert(const std::vector<HVXTagWrittenPiece>& pieces, unsigned long start,
                unsigned long replace);
    // Fails the running rewrite for the reason, which a write it cannot make gives.
    void refuseWrite(const QString& reason);
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    HVXTagFileStream(QByteArray path, int fd, bool readOnly);
    // Makes the copy, holding the file, on the first write of a rewrite; false when writing is
    // impossible.
    bool prepareWrite();
    // Makes the copy, empty, on the first write of a rewrite (made then tells so); false when
    // writing is impossible.
    bool openCopy(bool* made);
    // The copy could not be filled: fails the rewrite and removes the copy. Answers false.
    bool failCopy();
    // Makes the new copy share the file's blocks, where the file system can.
    bool cloneFile();
    // Copies count bytes of the file at from into the copy at to, in the kernel where the file
    // system allows.
    bool copyFromFile(long from, long to, long count);
    bool moveBytes(long from, long to, long count);
    bool writeAt(long offset, const char* data, long size);
    bool writePieces(long offset, const std::vector<HVXTagWrittenPiece>& pieces);
    // Counts bytes handed over for writing; false, failing the rewrite, past its budget.
    bool withinBudget(unsigned long size);
    bool commit();
    // Takes the writers' lock on the file read and puts the copy in its place; false, with the
    // reason kept, when it is locked, no longer the file read, or cannot be replaced.
    bool replaceUnderLock();
    // Why the file at the name is no longer the one read, or empty.
    QString changeSinceRead() const;
    // Logs the reason and keeps it for takeRefusal.
    void refuse(const QString& reason);
    // A system call failed while writing the copy (errno tells why): logs what failed and keeps it,
    // with the system's reason, for takeRefusal; marks the rewrite failed. Answers false.
    bool fail(const char* what);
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
    // The last large block read and where it starts; empty when there is none.
    TagLib::ByteVector m_kept;
    long m_keptOffset = 0;
};
