/*
 * Asks the file manager on the session bus to show a file and falls back to opening the folder
 * that holds it. The message arguments are built in a function of their own, which needs no bus.
 */
#include "HVXWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace HVXWorkspace {

QVariantList showItemsArguments(const QString& path) {
    // Encoding escapes characters such as blanks and line breaks, so the path stays one valid URI.
    const QString uri = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    return {QStringList{uri}, QString()};
}

bool revealFile(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath,
                                                           kFileManagerService, kShowItemsMethod);
        call.setArguments(showItemsArguments(path));
        // Blocks the caller for up to three seconds. An error or a timeout is not a ReplyMessage,
        // so both lead on to the folder.
        if (bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage) return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace HVXWorkspace
