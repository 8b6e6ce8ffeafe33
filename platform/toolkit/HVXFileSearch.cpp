#include "HVXFileSearch.h"

#include <QDirIterator>
#include <QFileInfo>

QStringList HVXFilePathsByRecursivelySearchingPaths(const QStringList& paths) {
    QStringList result;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            QStringList found;
            QDirIterator iterator(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDirIterator::Subdirectories);
            while (iterator.hasNext()) found.append(iterator.next());
            found.sort();
            result.append(found);
        } else if (info.exists()) {
            result.append(path);
        }
    }
    return result;
}
