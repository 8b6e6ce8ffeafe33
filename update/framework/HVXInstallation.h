#pragma once
/*
 * Where an update goes and how it is put in place.
 *
 * The install folder is the program's folder, or its parent when the program lies in "bin". An
 * update is staged in a fresh hidden folder beside the install folder (same file system), then
 * swapped with it in one step (renameat2 with RENAME_EXCHANGE), so the program folder is always
 * either the old or the new one; the old one is removed with the staging folder.
 */
#include <QString>

#include "platform/foundation/HVXError.h"

namespace HVXInstallation {

QString installFolder(const QString& programPath);

// A fresh staging folder beside the install folder; empty with
// HVXRunningFromReadOnlyLocationError when the install folder or its parent cannot be written.
QString makeStagingFolder(const QString& installFolder, HVXError* error);

// Swaps the folder newFolder (whose permissions become the install folder's) with installFolder.
bool exchange(const QString& newFolder, const QString& installFolder, HVXError* error);

// Removes the folder and everything in it, links included but never what they point to.
void removeFolder(const QString& path);

}  // namespace HVXInstallation
