#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceTransport.h"
#include "Harmovexia/shell/HVXController.h"
#include "Harmovexia/shell/HVXInstanceChannel.h"
#include "Harmovexia/shell/HVXWaitingCueExports.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/copying/FileCopyingManager.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXMemoryReuse.h"
#include "platform/foundation/HVXResources.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "service/HVXLocalAnalysisService.h"
#include "store/HVXDatabase.h"

namespace {

// A termination signal goes from its handler to a thread of its own (gSignalPipe), which starts
// the quit deadline (so a busy main thread cannot hold the run) and wakes the main thread
// (gQuitPipe).
int gSignalPipe[2] = {-1, -1};
int gQuitPipe[2] = {-1, -1};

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

// Once quitting has begun the process ends within this time, even when a worker, a decoder or a
// network wait does not give way.
constexpr std::chrono::seconds kQuitDeadline{5};

void armQuitDeadline() {
    static std::once_flag armed;
    std::call_once(armed, [] {
        std::thread([] {
            std::this_thread::sleep_for(kQuitDeadline);
            HVXLog(QStringLiteral("Quitting took longer than %1 s; the run ends now")
                       .arg(kQuitDeadline.count()));
            std::fflush(nullptr);
            std::_Exit(0);
        }).detach();
    });
}

// True when the signal handlers are in place.
bool takeTerminationSignals() {
    if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gQuitPipe) != 0) return false;
    std::thread([] {
        char byte = 0;
        while (::read(gSignalPipe[0], &byte, 1) != 0) {
            armQuitDeadline();
            [[maybe_unused]] const ssize_t written = ::write(gQuitPipe[1], &byte, 1);
        }
    }).detach();
    std::signal(SIGTERM, forwardSignal);
    std::signal(SIGINT, forwardSignal);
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
    HVXKeepFreedMemoryForReuse();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Harmovexia"));
    QApplication::setApplicationName(QStringLiteral("Harmovexia"));
    probeAnalysisLibrary();

    const QStringList files = fileArguments(argc, argv);
    HVXInstanceChannel instanceChannel;
    if (instanceChannel.forward(files)) return 0;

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
    hooks.hasWaitingCueExports = &HVXWaitingCueExports::any;
    hooks.exportWaitingCuePoints = &HVXWaitingCueExports::exportNow;
    HVXAnalysisController analysis;
    HVXController controller(std::move(hooks));
    controller.setTerminator([] {
        armQuitDeadline();
        QCoreApplication::exit(0);
    });
    controller.setAnalysisController(&analysis);
    if (!files.isEmpty()) controller.openFiles(files);

    // Signals are taken before the hand-over socket answers, so whoever sees it answer may end
    // the run with one.
    if (takeTerminationSignals()) {
        auto* notifier = new QSocketNotifier(gQuitPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, [&controller] {
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(gQuitPipe[0], &byte, 1);
            controller.quitOnSignal();
        });
    }

    instanceChannel.listen([&controller](const QByteArray& message) {
        // Only existing files of supported types are taken (openFiles checks them).
        controller.openHandOver(message);
    });

    // A quit request that came while launching (a signal during a modal step) ended the run.
    if (!controller.applicationDidFinishLaunching() || controller.isTerminating()) endProcess(0);
    endProcess(application.exec());
}
