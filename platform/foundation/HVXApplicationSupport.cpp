/*
 * Builds the folder's path afresh on each call and creates the folder on request, reporting
 * failure through the error out-parameter.
 */
#include "HVXApplicationSupport.h"

#include <QDir>
#include <QStandardPaths>

namespace HVXApplicationSupport {

QString folderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Harmovexia");
}

QString createFolder(HVXError* error) {
    const QString path = folderPath();
    // mkpath makes missing parents too and succeeds when the folder exists.
    if (QDir().mkpath(path)) return path;
    HVXError::set(error, HVXCocoaErrorDomain, HVXFileWriteUnknownError,
                  {{HVXLocalizedDescriptionKey,
                    QStringLiteral("The folder \u201c%1\u201d could not be created.").arg(path)},
                   {HVXFilePathErrorKey, path}});
    return {};
}

}  // namespace HVXApplicationSupport
