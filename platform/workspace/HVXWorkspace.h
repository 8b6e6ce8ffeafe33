#pragma once
/*
 * HVXWorkspace: showing a file to the user in the desktop's file manager, the one reveal of the
 * program.
 *
 * revealFile(path) asks the file manager over the session bus to show the file selected
 * (org.freedesktop.FileManager1.ShowItems, the file's URI as the one element of its list
 * argument); when no file manager answers it opens the file's folder through QDesktopServices.
 * No shell and no command line are involved, so any character of a path is safe. Answers NO when
 * neither way reached a file manager. Main thread only.
 */
#include <QString>
#include <QVariantList>

namespace HVXWorkspace {

// The D-Bus service, object path, interface and method of the file manager's reveal.
inline const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
inline const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
inline const QString kShowItemsMethod = QStringLiteral("ShowItems");

// The arguments of ShowItems for path: the list holding the file's URI, and an empty startup ID.
QVariantList showItemsArguments(const QString& path);
bool revealFile(const QString& path);

}  // namespace HVXWorkspace
