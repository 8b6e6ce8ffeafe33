#pragma once
/*
 * SafeFileCopy: copies one file into place without ever leaving a partial file under the final
 * name and without replacing anything by accident.
 *
 * The data go to a hidden temporary file created exclusively in the destination's folder; once
 * complete and flushed to disk (fsync) it is renamed into place with RENAME_NOREPLACE. When
 * replacing, removeExisting runs only after the copy is complete; if it fails, the old file stays
 * and the copy is removed. Only a regular file (links followed) is ever replaced. On
 * cancellation or failure the temporary file is removed; the first copy into a folder in a run
 * removes those that copies killed in earlier runs left there. The source is only read. Paths are
 * HVXFilePath strings (bytes).
 */
#include <QString>
#include <functional>

namespace SafeFileCopy {

enum class Outcome { Copied, Cancelled, CopyFailed, RemoveFailed };

struct Result {
    Outcome outcome = Outcome::Copied;
    // Why it failed, for a log line.
    QString error;
};

// Asked between chunks; true stops the copy.
using CancelCheck = std::function<bool()>;
// Moves the existing destination aside; false, with the reason, keeps it.
using RemoveExisting = std::function<bool(QString* error)>;

// Copies source to destination, which must not exist unless removeExisting is given.
Result copyFile(const QString& source, const QString& destination, const CancelCheck& isCancelled,
                const RemoveExisting& removeExisting = {});

// Both paths name the same file (same device and inode, links followed).
bool isSameFile(const QString& first, const QString& second);

// The prefix of the temporary files (hidden).
inline constexpr char kTemporaryPrefix[] = ".harmovexia-copy-";

}  // namespace SafeFileCopy
