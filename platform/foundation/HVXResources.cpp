#include "HVXResources.h"

#include <QCoreApplication>
#include <QDir>

namespace HVXResources {

QString path() {
    const QString chosen = qEnvironmentVariable(kFolderVariable);
    if (!chosen.isEmpty()) return QDir::cleanPath(chosen);
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("resources"));
}

}  // namespace HVXResources
