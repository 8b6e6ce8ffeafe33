#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStringList>
#include <csignal>

#include "Harmovexia/shell/HVXAnalysisServiceTransport.h"
#include "Harmovexia/shell/HVXController.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "service/HVXLocalAnalysisService.h"
#include "store/HVXDatabase.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void forwardSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

// The analysis engines library beside the program: probed only, as its absence is survivable.
void probeAnalysisLibrary() {
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libHVXAnalysis.so"));
    if (void* handle = dlopen(path.toUtf8().constData(), RTLD_NOW))
        dlclose(handle);
    else
        HVXLog(QStringLiteral("no handle from dlopen! (%1)").arg(path));
}

QString instanceSocketName() {
    return QStringLiteral("harmovexia-%1").arg(QString::number(getuid()));
}

// Hands the files to a running instance; false when none answers.
bool forwardToRunningInstance(const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(instanceSocketName());
    if (!socket.waitForConnected(500)) return false;
    QDataStream stream(&socket);
    stream << files;
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return true;
}

QStringList absolutePaths(const QStringList& arguments) {
    QStringList paths;
    for (const QString& argument : arguments)
        paths.append(QDir::current().absoluteFilePath(argument));
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Harmovexia"));
    QApplication::setApplicationName(QStringLiteral("Harmovexia"));
    probeAnalysisLibrary();

    const QStringList files = absolutePaths(QApplication::arguments().mid(1));
    if (forwardToRunningInstance(files)) return 0;

    HVXController::initialize();
    HVXAnalysisServiceTransport::setInProcessService(&HVXLocalAnalysisService::answer);
    HVXDatabase::setFatalAlertHandler([](const HVXDatabaseFatalAlert& alert) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Harmovexia"), alert.messageText);
        box.setInformativeText(alert.informativeText);
        box.addButton(alert.buttonTitle.isEmpty() ? QStringLiteral("Quit") : alert.buttonTitle,
                      QMessageBox::AcceptRole);
        box.exec();
        std::exit(1);
    });
    const std::shared_ptr<void> applicationLock =
        HVXDatabase::holdApplicationLock(HVXDatabaseBundleIdentifier);

    HVXController controller;
    if (!files.isEmpty()) controller.openFiles(files);

    QLocalServer instanceServer;
    QLocalServer::removeServer(instanceSocketName());
    instanceServer.setSocketOptions(QLocalServer::UserAccessOption);
    instanceServer.listen(instanceSocketName());
    QObject::connect(&instanceServer, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = instanceServer.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &controller] {
            QDataStream stream(socket);
            stream.startTransaction();
            QStringList paths;
            stream >> paths;
            if (!stream.commitTransaction()) return;
            // Only existing files of supported types are taken (openFiles checks them).
            controller.openFiles(paths);
        });
    });

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) == 0) {
        auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, [&controller] {
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(gSignalPipe[0], &byte, 1);
            controller.requestQuit();
        });
        std::signal(SIGTERM, forwardSignal);
        std::signal(SIGINT, forwardSignal);
    }

    if (!controller.applicationDidFinishLaunching()) return 0;
    return application.exec();
}
