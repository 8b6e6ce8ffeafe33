#pragma once
/*
 * HVXFilePath: file names are bytes on Linux; these helpers carry them in a QString without loss.
 *
 * - fromNative() decodes valid UTF-8 as usual and turns every byte that is not part of valid
 *   UTF-8 into one lone low surrogate, U+DC80 to U+DCFF (the byte's value plus 0xDC00).
 *   toNative() turns such a surrogate back into its byte, so any name round-trips exactly.
 *   Paths from the file system, the command line and other processes come in through
 *   fromNative; every call that reaches the file system goes out through toNative (QFile and
 *   QFileInfo would replace such bytes).
 * - displayText() is for people: the escaped bytes read as U+FFFD.
 * - QUrl::fromLocalFile and toLocalFile keep the surrogates; CBOR and SQLite text do not, so
 *   stored forms keep such a path as bytes (isTextRepresentable tells when that is needed).
 */
#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace HVXFilePath {

QString fromNative(const QByteArray& bytes);
QByteArray toNative(const QString& path);
QString displayText(const QString& path);
// For one log line: control characters and escaped bytes as \xNN, at most kLogTextLength
// characters.
constexpr qsizetype kLogTextLength = 1024;
QString logText(const QString& path);
// False when the path holds bytes that are not UTF-8 (escaped by fromNative).
bool isTextRepresentable(const QString& path);

// The command line's arguments after the program's name, as given.
QStringList arguments(int argc, char** argv);
// An absolute, cleaned path: relative paths are taken against the working folder.
QString absolutePath(const QString& path);
// The path with every symbolic link resolved; empty when it does not exist.
QString canonicalPath(const QString& path);
// The last component (after the last '/'); the path itself when it has none.
QString fileName(const QString& path);
// Everything before the last component ("/" for a file in the root); "." when there is no '/'.
QString folderPath(const QString& path);

// stat(2) and lstat(2) on the path; false (errno set) when it fails.
bool status(const QString& path, struct stat* result);
bool linkStatus(const QString& path, struct stat* result);
bool exists(const QString& path);
bool isRegularFile(const QString& path);
bool isFolder(const QString& path);

// Where a file chooser starts: the user's music folder when there is one, else the home folder.
QString musicOrHomeFolder();

}  // namespace HVXFilePath
