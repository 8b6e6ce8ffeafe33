#include "HVXAnalysisControllerInterfaces.h"

#include <QStringList>

#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "store/HVXDataSong.h"

bool HVXAnalysisApplicationDelegate::alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(
    const HVXError& error) {
    const QString description = error.localizedDescription();
    const QString reason = error.userInfo().value(HVXLocalizedFailureReasonKey).toString();
    HVXLog(QStringLiteral("DJ collection not saved: %1").arg(description) +
           (reason.isEmpty() || description.contains(reason) ? QString() : u' ' + reason));
    return false;
}

void HVXMissingFilesWindow::setFiles(const QList<std::shared_ptr<HVXDataSong>>& songs) {
    QStringList paths;
    for (const std::shared_ptr<HVXDataSong>& song : songs) {
        if (song) paths.append(HVXFileBookmark::recordedPath(song->bookmarkData()));
    }
    HVXLog(QStringLiteral("Missing files: %1").arg(paths.join(QStringLiteral(", "))));
}
