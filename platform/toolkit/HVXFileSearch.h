#pragma once
/*
 * The recursive file search: paths of files and folders in; out the same list with every folder
 * replaced by all files below it (sorted by path, hidden files included, symbolic links to
 * folders not followed). Paths that do not exist are dropped.
 */
#include <QStringList>

QStringList HVXFilePathsByRecursivelySearchingPaths(const QStringList& paths);
