#pragma once
/*
 * A copy of a store file taken through SQLite's online backup, so rows that are committed but
 * still in the write-ahead log are in it and the copy is never torn by a concurrent checkpoint.
 *
 * The source is read through a connection of its own, in one read transaction, so writers of the
 * store carry on meanwhile and the copy is one consistent state. Pages go into a temporary file
 * beside the target (temporaryBackupPath), made anew and never through a link (a file in its way
 * that cannot be removed, such as another user's in a shared folder, refuses the copy), in steps
 * between which the caller may stop the copy;
 * the finished file is synced and then moved to the target name, unless a file already has that
 * name, which is left alone. A copy that stops or fails leaves nothing under the target name and
 * removes its temporary file. Callable from any thread; one copy into a folder at a time.
 */
#include <QString>
#include <functional>

#include "platform/foundation/HVXError.h"

// The temporary file of a copy into targetPath: a hidden name in the same folder that never
// reads as a backup; a left-over one belongs to a copy that was killed and may be removed.
QString HVXTemporaryBackupPath(const QString& targetPath);

// Removes the temporary files (with their logs) that copies into folder, killed in earlier runs,
// left: those of targets whose names start with targetPrefix and end with targetSuffix (see
// HVXRemoveEarlierRunLeftovers). The number of files removed.
int HVXRemoveKilledBackupCopies(const QString& folder, const QString& targetPrefix,
                                const QString& targetSuffix);

// Copies the store at storePath to targetPath. shouldContinue, when given, is asked before each
// step; answering false stops the copy (a failure with no error). False, with the error, when
// the store cannot be read, the copy cannot be written or the target exists.
bool HVXBackupStoreFile(const QString& storePath, const QString& targetPath, HVXError* error,
                        const std::function<bool()>& shouldContinue = {});
