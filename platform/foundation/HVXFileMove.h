#pragma once
// Moves a file to a new path, never over an existing one: the no-replace rename, or, on file
// systems without it, a hard link and the old name's removal, which refuse an existing target
// just the same. False with errno set when nothing moved.
#include <QString>

bool HVXMoveFileWithoutReplacing(const QString& from, const QString& to);
