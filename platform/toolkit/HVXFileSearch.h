#pragma once
/*
 * The recursive file search: paths of files and folders in; out the same list with every folder
 * replaced by the regular files below it (sorted by path, hidden files included, symbolic links
 * to folders not followed). Other paths are passed on as given, so the caller accounts for each
 * of them. Names are kept byte for byte (HVXFilePath); a folder reached a second time (a loop
 * through a bind mount) or one that cannot be read is passed over with one log line.
 */
#include <QStringList>

QStringList HVXFilePathsByRecursivelySearchingPaths(const QStringList& paths);
