#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "Harmovexia/shell/HVXAnalysisController.h"
#include "Harmovexia/shell/HVXAnalysisServiceTransport.h"
#include "Harmovexia/shell/HVXController.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/FileCopyingManager.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXResources.h"
#include "platform/foundation/HVXUserDefaults.h"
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

// In the user's runtime folder (private to the user), so each user and each session has its own.
QString instanceSocketName() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return QStringLiteral("harmovexia-%1").arg(QString::number(getuid()));
    return QDir(folder).filePath(QStringLiteral("harmovexia-instance"));
}

// Hands the files to a running instance; false when none answers.
bool forwardToRunningInstance(const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(instanceSocketName());
    if (!socket.waitForConnected(500)) return false;
    QByteArray message;
    for (const QString& file : files) {
        const QByteArray path = HVXFilePath::toNative(file) + '\0';
        // The running instance takes at most one message's worth.
        if (message.size() + path.size() > HVXController::kMaxHandOverBytes) break;
        message += path;
    }
    socket.write(message);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
    return true;
}

// The store was saved and the end of the run logged by the quit path; workers still blocked in a
// service call or a main-thread hop are not waited for (the application's destructor would join
// the global thread pool). Settings are written first.
[[noreturn]] void endProcess(int code) {
    HVXUserDefaults::standardUserDefaults().synchronize();
    std::fflush(nullptr);
    std::_Exit(code);
}

// The file arguments Qt left on the command line, byte for byte, made absolute.
QStringList fileArguments(int argc, char** argv) {
    QStringList paths;
    for (const QString& argument : HVXFilePath::arguments(argc, argv))
        paths.append(HVXFilePath::absolutePath(argument));
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Harmovexia"));
    QApplication::setApplicationName(QStringLiteral("Harmovexia"));
    probeAnalysisLibrary();

    const QStringList files = fileArguments(argc, argv);
    if (forwardToRunningInstance(files)) return 0;

    HVXController::initialize();
    HVXFonts::shared().registerFolder(QDir(HVXResources::path()).filePath(QStringLiteral("fonts")));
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

    HVXControllerHooks hooks;
    hooks.isCopying = [] { return FileCopyingManager::sharedManager().isCopying(); };
    hooks.cancelCopying = [] { FileCopyingManager::sharedManager().cancelCopying(); };
    hooks.bringCopyingWindowToFront = [] {
        FileCopyingManager::sharedManager().bringWindowToFront();
    };
    hooks.hasTagChanges = [] { return ChangeRegistry::sharedRegistry().hasChanges(); };
    hooks.saveAllTagChanges = [] { ChangeRegistry::sharedRegistry().saveAllChanges(); };
    hooks.discardAllTagChanges = [] { ChangeRegistry::sharedRegistry().discardAllChanges(); };
    HVXAnalysisController analysis;
    HVXController controller(std::move(hooks));
    controller.setAnalysisController(&analysis);
    if (!files.isEmpty()) controller.openFiles(files);

    QLocalServer instanceServer;
    QLocalServer::removeServer(instanceSocketName());
    instanceServer.setSocketOptions(QLocalServer::UserAccessOption);
    instanceServer.listen(instanceSocketName());
    QObject::connect(&instanceServer, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = instanceServer.nextPendingConnection();
        auto message = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, message] {
            message->append(socket->readAll());
            if (message->size() > HVXController::kMaxHandOverBytes) {
                HVXLog(QStringLiteral("Dropped an oversized hand-over message (%1 bytes refused)")
                           .arg(message->size()));
                message->clear();
                socket->abort();
            }
        });
        QObject::connect(
            socket, &QLocalSocket::disconnected, socket, [socket, message, &controller] {
                message->append(socket->readAll());
                // Only existing files of supported types are taken (openFiles checks
                // them).
                if (!message->isEmpty() && message->size() <= HVXController::kMaxHandOverBytes)
                    controller.openHandOver(*message);
                socket->deleteLater();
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

    // A quit request that came while launching (a signal during a modal step) ended the run.
    if (!controller.applicationDidFinishLaunching() || controller.isTerminating()) endProcess(0);
    endProcess(application.exec());
}
