#pragma once
/*
 * HVXFileBookmark: a persistent reference to a file, standing in for the platform's bookmarks.
 *
 * - bookmarkData() records the file's absolute path with its device, inode, size, modification
 *   time and, where the file system keeps one, its birth time as a small CBOR map. It only reads
 *   the file's status; it never changes the file, its flags or its contents.
 * - resolve() finds the file again: at the recorded path when a regular file is there (even one
 *   replaced by a save through a temporary file), else by device and inode among the entries of
 *   the recorded folder (a rename in place), which is reported as moved. An inode is reused for
 *   new files once its file is deleted, so the entry must also have the recorded birth time, or,
 *   where either bookmark or file has none, the recorded size and modification time.
 * - A file found nowhere is reported as missing: HVXCocoaErrorDomain, code
 *   HVXFileNoSuchFileError, without a log line. Malformed data is HVXCocoaErrorDomain,
 *   HVXFileReadCorruptFileError.
 * Moves to another folder are not followed.
 */
#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <optional>

#include "HVXError.h"

class HVXFileBookmark {
public:
    struct Resolution {
        // Empty when the file was not found.
        QString path;
        // Found somewhere other than the recorded path.
        bool moved = false;
    };

    // A file's identity on its volume, as bookmarks record it.
    struct Identity {
        qint64 device = 0;
        qint64 inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
        friend size_t qHash(const Identity& identity, size_t seed = 0) {
            return qHashMulti(seed, identity.device, identity.inode);
        }
    };
    // Where a bookmark's file was when the bookmark was made.
    struct Recorded {
        QString path;
        Identity identity;
    };

    // Empty, with the error, when the file's status cannot be read.
    static QByteArray bookmarkData(const QString& path, HVXError* error = nullptr);
    // The path the bookmark was made for; empty for malformed data.
    static QString recordedPath(const QByteArray& data);
    // None for malformed data.
    static std::optional<Recorded> recorded(const QByteArray& data);
    // The identity of the regular file at path (links followed); none when there is no such file.
    static std::optional<Identity> identityOfFile(const QString& path);
    static Resolution resolve(const QByteArray& data, HVXError* error = nullptr);
    // How many times resolve() ran in this process, for tests that must resolve nothing.
    static quint64 resolutionCount();
};
