/*
 * Builds the main window's working parts, wires them to each other and carries the application
 * through launch, file opening, network changes, store migration and shutdown. The constructor
 * connects window, database, song editor and player; setAnalysisController() then joins the
 * analysis queue and fills in hooks the caller left empty, and applicationDidFinishLaunching()
 * runs the ordered start. Files opened before launch ends are collected and queued by its last
 * steps. The status line is rebuilt from the song counter and the analysis queue whenever either
 * reports a change.
 */
#include "HVXController.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <climits>

#include "HVXAudioMessageView.h"
#include "HVXControllerHookCalls.h"
#include "HVXMainWindowState.h"
#include "HVXRefusedFilesMessage.h"
#include "HVXSettings.h"
#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceTransport.h"
#include "Harmovexia/analysisqueue/HVXFileRefusal.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/editor/HVXAudioPlayer.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
// The editor controller's header reads its scroll view's type without including it.
#include "Harmovexia/analysisqueue/HVXWaveformAnalyzerWaveform.h"
#include "Harmovexia/editor/HVXDataSongEditorScrollView.h"
#include "Harmovexia/editor/HVXDataSongEditorViewController.h"
#include "Harmovexia/editor/piano/HVXPianoKeyboardWindowController.h"
#include "Harmovexia/library/HVXBrowsePaneBindingsHelper.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/views/HVXMissingWindowController.h"
#include "Harmovexia/library/views/HVXSongsTableView.h"
#include "Harmovexia/library/views/HVXSongsTableViewCommands.h"
#include "Harmovexia/shell/info/BetaFeedbackViewController.h"
#include "Harmovexia/shell/info/HVXInformationPanels.h"
#include "Harmovexia/shell/info/SoftwareViewController.h"
#include "Harmovexia/shell/info/TutorialViewController.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "Harmovexia/tageditor/screen/TagCleanupViewController.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/HVXGradientButtonCell.h"
#include "Harmovexia/theme/HVXMainContentView.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "VQNetworkMonitor.h"
#include "platform/crashreporting/HVXCrashReporter.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"
#include "platform/toolkit/HVXBeep.h"
#include "platform/toolkit/HVXCrashMonitor.h"
#include "platform/toolkit/HVXEULAController.h"
#include "platform/toolkit/HVXFeedbackController.h"
#include "platform/toolkit/HVXToolkitSending.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagAlgorithmVersions.h"
#include "update/HVXUpdateManager.h"

namespace {

constexpr qint64 kUpdateProductNumber = 43;
// Overview waveforms are kept at most this many levels long.
constexpr qint64 kMaximumWaveformSize = 3000;

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

// The channel keys of the settings, the empty ones left out.
QMap<QString, QString> updateChannelKeys() {
    // Keys are trimmed first, so a setting holding only spaces counts as empty. An empty map makes
    // checkForUpdates() treat the update server as not configured.
    QMap<QString, QString> keys;
    const QString release = defaults().stringForKey(HVXUpdateKeyReleaseKey).trimmed();
    const QString developer = defaults().stringForKey(HVXUpdateKeyDeveloperKey).trimmed();
    if (!release.isEmpty()) keys.insert(QStringLiteral("release"), release);
    if (!developer.isEmpty()) keys.insert(QStringLiteral("developer"), developer);
    return keys;
}

// A plain function, so the update manager can hold it without depending on a controller. It blocks
// until the user closes the alert.
void presentUpdateError(const HVXError& error) {
    QMessageBox alert(QMessageBox::Warning, QCoreApplication::applicationName(),
                      error.localizedDescription());
    alert.setInformativeText(
        error.userInfo().value(HVXLocalizedRecoverySuggestionErrorKey).toString());
    alert.exec();
}

// The piano keyboard window, made on first use.
class PianoWindow : public HVXHookPianoWindow {
public:
    // Keeps a reference to the MIDI controller, which must outlive this object because the window
    // may be made from it much later.
    explicit PianoWindow(HVXAppMIDIController& midi) : m_midi(midi) {}
    void setHost(HVXPianoKeyboardHost* host) override { window().setHost(host); }
    // Asking for visibility must not make the window, so a window not made yet simply counts as
    // hidden. close() below follows the same rule.
    bool isVisible() const override { return m_window && m_window->isVisible(); }
    void showWindow() override { window().showWindow(); }
    void close() override {
        if (m_window) m_window->close();
    }

private:
    // The only place that makes the window. setHost() and showWindow() come through here, so
    // either may be the first use; later calls return the same window.
    HVXPianoKeyboardWindowController& window() {
        if (!m_window) m_window = std::make_unique<HVXPianoKeyboardWindowController>(m_midi);
        return *m_window;
    }
    HVXAppMIDIController& m_midi;
    std::unique_ptr<HVXPianoKeyboardWindowController> m_window;
};

}  // namespace

void HVXController::initialize() {
    // Settings are prepared first, before the steps below and anything else that reads them.
    HVXSettings::initialize();
    // The application's store lives in the application-support folder, beside the saved queue;
    // set before anything makes the shared store object, which fixes its location.
    HVXDatabase::setUsesLegacyAppSupportPath(true);
    HVXWaveformAnalyzerWaveform::setMaximumWaveformSize(kMaximumWaveformSize);
    installAlgorithmVersionsTransport();
    HVXUpdateManager::setErrorPresenter(&presentUpdateError);
}

void HVXController::installAlgorithmVersionsTransport() {
    // The closure captures nothing, so it stays valid whatever happens to a controller.
    HVXTagSetAlgorithmVersionsTransport(
        [](const QString& method, const QString& path, const QByteArray& body) {
            HVXURLRequest request;
            request.url = QUrl(path);
            request.method = method.toUtf8();
            request.body = body;
            const HVXServiceExchange exchange = HVXAnalysisServiceTransport::perform(request, 1);
            HVXTagTransportAnswer answer;
            // No response at all is a transport failure. A response with an error status is still
            // an answer, and its status and body are passed on for the caller to judge.
            if (!exchange.response) {
                answer.transportError = exchange.error.localizedDescription();
                // Keeps the error text non-empty whenever there was no response, so this case can
                // be told from an answer even if the exchange gave no description.
                if (answer.transportError.isEmpty())
                    answer.transportError = QStringLiteral("no answer");
                return answer;
            }
            answer.status = int(exchange.response->statusCode);
            answer.body = exchange.data;
            return answer;
        });
}

HVXController::HVXController(HVXControllerHooks hooks, QObject* parent)
    : QObject(parent),
      m_hooks(std::move(hooks)),
      m_applicationPalette(std::make_unique<HVXApplicationPalette>()) {
    // The support folder is made before the window and the database controller, so parts that keep
    // files there find it.
    createFiles();
    buildWindow();
    m_databaseController = std::make_unique<HVXDatabaseController>();
    m_databaseController->setWindow(m_window.get());
    // The pane is optional. The two setters use m_audioMessageView without a check, so it must
    // exist by now, which is why they come after buildWindow().
    if (m_browsePane) {
        m_browsePane->setDatabaseController(m_databaseController.get());
        setCollectionsController(&m_browsePane->collectionsController());
        setSongsController(&m_browsePane->songsController(), &m_browsePane->counters());
    }
    m_audioPlayer = std::make_shared<HVXAudioPlayer>();
    installSongEditor();
    m_midiController = &HVXAppMIDIController::sharedController();
    // The hooks get a plain pointer to the adapter while the controller keeps ownership. The real
    // keyboard window is not made here, only at its first use.
    m_pianoWindow = std::make_unique<PianoWindow>(*m_midiController);
    m_playerHooks->setPianoWindow(m_pianoWindow.get());
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(
        VQReachabilityChanged, nullptr,
        [this](const HVXNotification& notification) { networkChanged(notification); }));
    // Each analysed file refreshes the list's count and the status line, which is why
    // reloadSongList() avoids counting the store when it can.
    m_observers.push_back(center.addObserver(HVXAnalysisControllerDidAnalyzeFileNotification,
                                             nullptr,
                                             [this](const HVXNotification&) { reloadSongList(); }));
    m_darkModeObservation = std::make_unique<Observe>(
        &defaults(), HVXDarkModeEnabledKey,
        [this](const QVariant&) { updateAppearance(HVXAppearance::usingDarkMode()); });
    // Announces the appearance in use now, so the parts built above take the right colours without
    // waiting for the setting to change.
    updateAppearance(HVXAppearance::usingDarkMode());
    // Both settings add or remove a lane in the song editor, so each needs its own observation to
    // adjust the editor's height.
    for (const QString& lane : {HVXShowKeySegmentsKey, HVXShowEnergySegmentsKey})
        m_laneObservations.push_back(std::make_unique<Observe>(
            &defaults(), lane, [this](const QVariant&) { updateSongEditorHeight(); }));
    // Registered last, so code that reaches the controller through the delegate finds it fully
    // built.
    HVXApplicationDelegate::setCurrent(this);
}

HVXController::~HVXController() {
    // Cleared only if this controller is still the registered one; another that took its place
    // stays registered.
    if (HVXApplicationDelegate::current() == this) HVXApplicationDelegate::setCurrent(nullptr);
    // The hooks point at the editor and its adapters: they go first, the editor before them.
    m_playerHooks->setSongEditor(nullptr);
    m_playerHooks->setPlayer(nullptr);
    m_playerHooks->setSongTable(nullptr);
    m_songEditor->setDelegate(nullptr);
    // Cut before the editor is destroyed, so a signal sent during its teardown cannot run a slot
    // of a controller that is itself going away.
    disconnect(m_songEditor.get(), nullptr, this, nullptr);
    m_songEditor.reset();
}

bool HVXController::isApplicationUpdateRequired() const {
    return HVXUpdateManager::sharedManager().isUpdateRequired();
}

// An empty folder path means failure. It is logged and the start goes on.
void HVXController::createFiles() {
    HVXError error;
    if (HVXApplicationSupport::createFolder(&error).isEmpty())
        HVXLog(QStringLiteral("-[HVXController createFiles] %1").arg(error.localizedDescription()));
}

bool HVXController::applicationDidFinishLaunching() {
    // Crash reporting starts before anything else, so a crash in the later launch steps is
    // covered. Here and at the licence steps below, a hook that is set takes the place of the real
    // service.
    if (m_hooks.startCrashReporting)
        m_hooks.startCrashReporting();
    else
        HVXCrashReporter::sharedReporter().start();
    const bool mustShow =
        m_hooks.shouldShowEULA ? m_hooks.shouldShowEULA() : HVXEULAController::shouldShowEULA();
    if (mustShow) {
        // Returns false when the licence is refused, and none of the steps below run: no window is
        // shown, no files are queued and m_appLaunched stays as it was.
        const bool accepted = m_hooks.showEULA ? m_hooks.showEULA()
                                               : HVXEULAController::sharedController().showEULA();
        if (!accepted) {
            // Refusing ends the run through the ordinary quit path, before the store is opened.
            requestQuit();
            return false;
        }
    }
    // The setting does not survive a restart: the user can switch the key segments on, but each
    // launch switches them off again.
    if (defaults().boolForKey(HVXShowKeySegmentsKey)) {
        defaults().setBool(HVXShowKeySegmentsKey, false);
        HVXLog(QStringLiteral("switched off showing key segments"));
    }
    HVXFeedbackController::setHostInfo({{HVXFeedbackAppName, QCoreApplication::applicationName()},
                                        {HVXFeedbackProduct, QStringLiteral("Harmovexia")},
                                        {HVXFeedbackVersion, QStringLiteral("10.3.0.4828")}});
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    // The migration observers are added before loadCollections(), so a migration announced while
    // the store is opened there already finds its progress window handler.
    m_observers.push_back(center.addObserver(HVXDatabaseMigrationWillBeginNotification, nullptr,
                                             [this](const HVXNotification&) { migrationBegan(); }));
    m_observers.push_back(center.addObserver(
        HVXDatabaseMigrationDidProgressNotification, nullptr, [this](const HVXNotification& note) {
            migrationProgressed(note.userInfo().value(HVXDatabaseMigrationProgressKey).toDouble());
        }));
    m_observers.push_back(
        center.addObserver(HVXDatabaseMigrationDidFinishNotification, nullptr,
                           [this](const HVXNotification&) { migrationFinished(); }));
    // The list shows the item selected at the last quit first, not the sidebar's first item.
    if (m_collections) HVXMainWindowState::restoreSelection(defaults(), *m_collections);
    // The database is read after this call: reloadSongList() and offerReanalysisIfNeeded() both do
    // nothing while there is none.
    m_databaseController->loadCollections();
    reloadSongList();
    // Size and position are restored before show(), so the window does not appear at its default
    // place and then jump.
    restoreWindowState();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // The keys go to the song list first: arrows pick songs, Tab moves on to the sidebar.
    if (m_browsePane) m_browsePane->songsTableView().setFocus(Qt::OtherFocusReason);
    HVXCrashMonitor::sharedMonitor().reportPathsIfNeeded();
    const QString server = defaults().stringForKey(HVXAnalysisServerKey);
    // Only the host name is watched; scheme, port and path of the configured address are dropped.
    // Without a configured server the local machine is watched.
    const QString host = server.isEmpty() ? QStringLiteral("localhost") : QUrl(server).host();
    VQNetworkMonitor::sharedMonitor().setHostName(host);
    // The saved queue is loaded before the newly opened files are added further down. The default
    // for this hook is filled in by setAnalysisController(), so that call has to come before
    // launch.
    callIf(m_hooks.loadPreviouslyQueuedFiles);
    preparePathLookUpsOnceSongsShown();
    offerReanalysisIfNeeded();
    // Raised before the panels read it, so they get the number of this launch: a stored 4 becomes
    // 5 and the panels are given 5.
    defaults().setInteger(HVXLaunchCountKey, defaults().integerForKey(HVXLaunchCountKey) + 1);
    m_informationPanels->showLaunchPanels(defaults().integerForKey(HVXLaunchCountKey));
    m_midiController->applicationDidFinishLaunching();
    // From here openFiles() hands files straight to the queue and shows refusals itself. Set
    // before the two collected lists are emptied, so a request arriving meanwhile is not added to
    // a list that nobody reads again.
    m_appLaunched = true;
    showRefusedFiles();
    // The exchange empties the member as it takes the files, so no file is queued twice.
    const QList<QUrl> opened = std::exchange(m_openedFiles, {});
    if (!opened.isEmpty() && m_hooks.addFileURLs) m_hooks.addFileURLs(opened);
    return true;
}

namespace {

// The analysis queue asks the application whether a required update blocks analysis, and has
// it show the queue and the files that left it.
class ControllerAnalysisDelegate : public HVXAnalysisApplicationDelegate {
public:
    explicit ControllerAnalysisDelegate(HVXController& controller) : m_controller(&controller) {}
    bool analysisIsDisabled() const override {
        return m_controller && m_controller->analysisIsDisabled();
    }
    void goToAnalysisQueue() override {
        if (m_controller) m_controller->goToAnalysisQueue();
    }
    bool alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(
        const HVXError& error) override {
        return m_controller &&
               m_controller->alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(error);
    }
    void tellUserOfDroppedFiles(const HVXRefusedFiles& dropped) override {
        if (m_controller) HVXShowDroppedFilesMessage(m_controller->window(), dropped);
    }

private:
    // The queue and the song commands share ownership of this delegate and may keep it after the
    // controller is gone. The pointer then reads null: questions are answered with false and
    // requests do nothing.
    QPointer<HVXController> m_controller;
};

// The sidebar's selection as the collections controller has it, while it lives.
class CollectionsSidebarSelection : public HVXAnalysisSidebarSelection {
public:
    explicit CollectionsSidebarSelection(HVXCollectionsArrayController& collections)
        : m_collections(&collections) {}
    bool isLibrarySelected() const override {
        return m_collections && m_collections->isLibrarySelected();
    }
    bool isUserCollectionSelected() const override {
        return m_collections && m_collections->isUserCollectionSelected();
    }
    void selectAnalysisFolder() override {
        if (m_collections) m_collections->selectAnalysisFolder();
    }

private:
    // The analysis controller is given shared ownership of this adapter, so it may outlive the
    // collections controller. With that gone, nothing counts as selected.
    QPointer<HVXCollectionsArrayController> m_collections;
};

}  // namespace

void HVXController::setAnalysisController(HVXAnalysisController* analysis) {
    m_analysis = analysis;
    // One delegate serves both the queue and the song list's commands, so both get the same answer
    // on whether analysis is disabled.
    const auto delegate = std::make_shared<ControllerAnalysisDelegate>(*this);
    analysis->setApplicationDelegate(delegate);
    if (m_browsePane) m_browsePane->songCommands().commands().setApplicationDelegate(delegate);
    analysis->setAudioPlayer(m_audioPlayer);
    analysis->setMissingFilesWindow(HVXMissingWindowController::sharedController());
    // The default hooks below capture this guarded pointer and not the raw one, so a hook called
    // after the queue is destroyed does nothing, or answers that no analysis is running.
    QPointer<HVXAnalysisController> queue = analysis;
    // Fills a hook only when it is empty, so one passed to the constructor keeps its place.
    auto orDefault = [](auto& hook, auto fallback) {
        if (!hook) hook = std::move(fallback);
    };
    orDefault(m_hooks.isAnalyzing, [queue] { return queue && queue->isAnalyzing(); });
    orDefault(m_hooks.cancelAnalysis, [queue] {
        if (queue) queue->cancelAnalysis();
    });
    orDefault(m_hooks.saveQueueState, [queue] {
        if (queue) queue->saveQueueState();
    });
    orDefault(m_hooks.loadPreviouslyQueuedFiles, [queue] {
        if (queue) queue->loadPreviouslyQueuedFiles();
    });
    orDefault(m_hooks.addFileURLs, [queue](const QList<QUrl>& urls) {
        if (queue) queue->addURLsToAnalyze(urls);
    });
    orDefault(m_hooks.reanalyzeAllSongs, [this, queue] {
        // The database is fetched when the hook runs, not when it is installed, because it may not
        // be open yet at this point.
        const std::shared_ptr<HVXDatabase>& database = m_databaseController->database();
        if (queue && database) queue->reanalyzeSongs(database->allSongs());
    });
    const auto showTitle = [this, queue] {
        if (!queue || !m_analyzeButton) return;
        m_analyzeButton->cellAs<GradientButtonCell>().setTitle(queue->analyzeButtonTitle());
        m_analyzeButton->update();
    };
    connect(analysis, &HVXAnalysisController::analyzeButtonTitleChanged, this, showTitle);
    connect(analysis, &HVXAnalysisController::statusTextChanged, this,
            &HVXController::updateStatusLine);
    connect(analysis, &HVXAnalysisController::queueingFilesChanged, this,
            &HVXController::updateStatusLine);
    // The signal tells only of later changes, so the present title is put on the button once by
    // hand.
    showTitle();
    m_audioMessageView->setAnalysisController(analysis);
    if (m_browsePane) m_browsePane->setAnalysisController(analysis);
    // The sidebar can be set before the queue exists, as the constructor does. Calling the setter
    // again gives the queue the sidebar selection it could not receive then.
    if (m_collections) setCollectionsController(m_collections);
}

void HVXController::setCollectionsController(HVXCollectionsArrayController* collections) {
    m_collections = collections;
    m_audioMessageView->setCollectionsController(collections);
    // Needs both sides, so whichever of the two controllers is set second completes the link.
    if (m_analysis && collections)
        m_analysis->setSidebarSelection(
            std::make_shared<CollectionsSidebarSelection>(*collections));
}

void HVXController::setSongsController(HVXArrayController* songs,
                                       HVXBrowsePaneBindingsHelper* counters) {
    m_audioMessageView->setItemController(songs);
    m_audioMessageView->setBindingsHelper(counters);
    // Once a counter is set, the status line takes its text from it and reloadSongList() stops
    // counting the store. A null counter brings back the controller's own count.
    m_songCounters = counters;
    if (counters)
        connect(counters, &HVXBrowsePaneBindingsHelper::songsCountChanged, this,
                &HVXController::updateStatusLine);
    updateStatusLine();
}

void HVXController::offerReanalysisIfNeeded() {
    const std::shared_ptr<HVXDatabase>& database = m_databaseController->database();
    // Asked only when this run upgraded an older library that holds at least one song; a new or
    // empty library has nothing to analyse again.
    if (!database || !m_databaseController->didUpdateFromPreviousVersion() ||
        !database->hasInstancesOfEntityNamed(HVXDataSong::entityName()))
        return;
    QMessageBox alert(m_window.get());
    alert.setText(tr("Reanalyze Your Songs"));
    alert.setInformativeText(
        tr("Your library has been migrated from a previous version of Harmovexia. We recommend "
           "reanalyzing your songs so you can take advantage of Harmovexia's new automatic cue "
           "point detection, and improved audio analysis."));
    QPushButton* reanalyze = alert.addButton(tr("Reanalyze All Songs"), QMessageBox::AcceptRole);
    alert.addButton(tr("Don't Reanalyze Any Songs"), QMessageBox::RejectRole);
    alert.exec();
    // Only the accept button starts the work. Escape or closing the alert counts as the reject
    // button, so it leaves the songs alone.
    if (alert.clickedButton() == reanalyze) callIf(m_hooks.reanalyzeAllSongs);
}

bool HVXController::openFiles(const QStringList& paths) {
    // A theme is taken only when it is the single item given. It becomes the current theme at once
    // and never reaches the queue, so this works even while analysis is disabled.
    if (paths.size() == 1 && HVXFilePath::isFolder(paths.first())) {
        if (std::shared_ptr<HVXTheme> theme = HVXTheme::themeAtPath(paths.first())) {
            themeManager().setCurrentTheme(std::move(theme));
            return true;
        }
    }
    QList<QUrl> urls;
    for (const QString& given : paths) {
        // Made absolute before the checks, so the refusal list and the queued URLs do not depend
        // on the working directory.
        const QString path = HVXFilePath::absolutePath(given);
        // A folder (not a theme's) goes to the queue as the Add Files panel hands one over.
        if (HVXFilePath::isFolder(path) && !HVXTheme::themeAtPath(path)) {
            urls.append(QUrl::fromLocalFile(path));
            continue;
        }
        if (const HVXFileRefusal refusal = HVXFileRefusalForPath(path);
            refusal != HVXFileRefusal::None) {
            HVXReportRefusedFile(path, refusal);
            // The same path refused for the same reason is listed once, even when it comes in
            // several requests before launch ends; the same path with another reason gets its own
            // entry.
            if (!m_refusedFiles.contains(std::pair(path, refusal)))
                m_refusedFiles.append({path, refusal});
            continue;
        }
        urls.append(QUrl::fromLocalFile(path));
    }
    // Shown once the window is up: before launch ends, with the files queued at its end.
    if (m_appLaunched) showRefusedFiles();
    // Refused files do not stop the others: of three files with one refused, two go on. The beep
    // and false come only when nothing is left or a block on analysis holds back all of them.
    if (urls.isEmpty() || analysisIsDisabled()) {
        HVXBeep();
        return false;
    }
    if (!m_appLaunched) {
        // Requests before launch ends add up; the last launch step queues them all.
        m_openedFiles.append(urls);
        return true;
    }
    if (m_hooks.addFileURLs) m_hooks.addFileURLs(urls);
    return true;
}

void HVXController::showRefusedFiles() {
    // The list is emptied as it is handed over, so a refusal is reported in one message only.
    HVXShowRefusedFilesMessage(m_window.get(), std::exchange(m_refusedFiles, {}));
}

HVXController::HandOver HVXController::pathsFromHandOver(const QByteArray& message) {
    HandOver handOver;
    // An oversized message is refused as a whole and not cut, since a cut could leave a shortened
    // path that names something else.
    if (message.size() > kMaxHandOverBytes) {
        handOver.refusedBytes = message.size();
        return handOver;
    }
    // A zero byte cannot occur in a Unix path, so it separates paths without any escaping. For
    // "/a", zero, "b", zero, the result is the path "/a" and one refused byte: separators are not
    // counted, and the empty piece after the last one adds nothing.
    for (const QByteArray& path : message.split('\0')) {
        // Only absolute paths are taken, because the sender's working directory is not part of the
        // message and a relative path could not be resolved here. The length is checked in bytes,
        // before the conversion to a string.
        if (path.startsWith('/') && path.size() <= PATH_MAX) {
            handOver.paths.append(HVXFilePath::fromNative(path));
        } else {
            handOver.refusedBytes += path.size();
        }
    }
    return handOver;
}

void HVXController::openHandOver(const QByteArray& message) {
    const HandOver handOver = pathsFromHandOver(message);
    // Logs the number of paths and refused bytes but not the paths themselves.
    HVXLog(QStringLiteral("Files handed over by a later start: %1 paths, %2 bytes refused")
               .arg(handOver.paths.size())
               .arg(handOver.refusedBytes));
    if (!handOver.paths.isEmpty()) openFiles(handOver.paths);
}

void HVXController::restoreWindowState() {
    // Without a browse pane there is no table to restore, and the window's own state is restored
    // alone.
    HVXSongsTableView* table = m_browsePane ? &m_browsePane->songsTableView() : nullptr;
    HVXMainWindowState::restoreWindow(defaults(), *m_window, table, kDefaultWindowSize);
}

void HVXController::networkChanged(const HVXNotification& notification) {
    const quint32 flags = notification.userInfo().value(VQReachabilityFlagsKey).toUInt();
    // Available means that of the bits 2 and 4 the first is set and the second is clear: flags of
    // 2 or 3 pass, while 0, 4 and 6 do not.
    m_networkAvailable = (flags & 6) == 2;
    HVXToolkitSending::setNetworkAvailable(m_networkAvailable);
    // The new state has been passed on by now even when it is offline; only the work that needs a
    // connection is skipped.
    if (!m_networkAvailable) return;
    if (m_hooks.updateAlgorithmVersions)
        m_hooks.updateAlgorithmVersions();
    else
        HVXTag::updateAlgorithmVersions();
    // Feedback, analytics and crash reports kept back while offline are sent at each notification
    // that finds the network available, not only at the first.
    HVXFeedbackController::sendQueuedFeedback();
    HVXAnalyticsClient::sendQueuedAnalytics();
    HVXCrashReporter::sharedReporter().sendPendingReport();
    if (m_hooks.checkForUpdates)
        m_hooks.checkForUpdates();
    else
        checkForUpdates();
}

void HVXController::updateAppearance(bool dark) {
    // Nothing is recoloured here: the notification carries the flag, and the views that listen for
    // it update themselves.
    HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification, this,
                                                {{HVXDarkModeEnabledKey, dark}});
}

HVXThemeManager& HVXController::themeManager() { return HVXThemeManager::sharedManager(); }

void HVXController::checkForUpdates(bool requestedByUser) {
    HVXUpdateManager& manager = HVXUpdateManager::sharedManager();
    // Product number and channel keys are set again before each check, so keys changed in the
    // settings count without a restart.
    manager.setProductNumber(kUpdateProductNumber);
    manager.setChannelKeys(updateChannelKeys());
    // Both parts are needed: a server address without a channel key, or a key without an address,
    // counts as not configured.
    const bool serverConfigured =
        !defaults().stringForKey(HVXUpdateServerKey).trimmed().isEmpty() &&
        !manager.channelKeys().isEmpty();
    // Only a check the user asked for may answer with the sheet. An automatic one stays quiet and
    // leaves it to the manager whether a check is due.
    if (requestedByUser && !serverConfigured && m_informationPanels)
        m_informationPanels->showCannotCheckForUpdatesSheet();
    else if (requestedByUser)
        manager.checkForUpdatesInBackground();
    else
        manager.checkForUpdatesInBackgroundIfNeeded();
}

void HVXController::preparePathLookUpsOnceSongsShown() {
    const auto prepare = [] {
        if (const auto database = HVXDatabase::sharedDatabase()) database->preparePathLookUps();
    };
    HVXSongsArrayController* songs = m_browsePane ? &m_browsePane->songsController() : nullptr;
    // With no song list, or one that is not busy reading its shown songs, there is nothing to wait
    // for and the look-ups are prepared at once.
    if (!songs || !songs->readsShownSongs()) return prepare();
    // The slot needs its own connection to end it, but connect() returns that only after the slot
    // is made. The shared holder is captured first and filled by the assignment.
    auto shown = std::make_shared<QMetaObject::Connection>();
    *shown =
        connect(songs, &HVXArrayController::arrangedObjectsChanged, this, [songs, shown, prepare] {
            // The list may change several times while songs are still being read. The first change
            // after the reading has ended does the work, and the disconnect keeps it from running
            // again.
            if (songs->readsShownSongs()) return;
            disconnect(*shown);
            prepare();
        });
}

void HVXController::reloadSongList() {
    const std::shared_ptr<HVXDatabase>& database = m_databaseController->database();
    if (!database) return;
    // The store is counted only while the status line shows its count (each analysed song
    // comes here).
    if (!m_songCounters) {
        const qint64 count = HVXDatabase::countOfInstancesOfEntityNamed(
            HVXDataSong::entityName(), database->managedObjectContext());
        // A failed count is shown as no songs and not as the error value.
        m_librarySongCount = count == HVXNotFound ? 0 : qsizetype(count);
    }
    updateStatusLine();
}

void HVXController::updateStatusLine() {
    // The setters can ask for an update before a status line exists.
    if (!m_statusLine) return;
    // The status line counts the rows the song list shows (the library's songs before the list
    // has a counter), and tells of a running analysis beside them, or of files being added (a
    // folder's search and rows take a while before its analysis starts).
    const qsizetype count = m_librarySongCount;
    // The controller's own count, with its forms for none, one and many, is used only until the
    // list has a counter.
    const QString shown = m_songCounters ? m_songCounters->songsCountString()
                          : count == 0   ? tr("No songs")
                          : count == 1   ? tr("1 song")
                                         : tr("%1 songs").arg(count);
    // A running analysis wins over files being added, and with neither the text is empty. With
    // both parts the line reads, for example, "12 songs · Adding files...".
    const QString analysis = !m_analysis                     ? QString()
                             : m_analysis->isAnalyzing()     ? m_analysis->statusText()
                             : m_analysis->isQueueingFiles() ? tr("Adding files...")
                                                             : QString();
    // A count not known yet (the list's songs still being read) leaves the analysis alone.
    m_statusLine->setText(analysis.isEmpty() || shown.isEmpty()
                              ? shown + analysis
                              : tr("%1 · %2").arg(shown, analysis));
}

void HVXController::migrationBegan() {
    m_progressWindow = std::make_unique<QDialog>(m_window.get());
    // Keeps the user out of the main window during the migration, since processEvents() also
    // delivers clicks and keys. It must be set before show(), as changing it on a visible window
    // has no effect.
    m_progressWindow->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(m_progressWindow.get());
    layout->addWidget(new QLabel(tr("Updating Database... This may take several minutes.")));
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setRange(0, 1000);
    layout->addWidget(bar);
    // Shown with show() and not exec(), so control returns to the sender of the notification and
    // the migration can go on.
    m_progressWindow->show();
    // Draws the dialog now and not only at the next return to the event loop, which may be after
    // the migration.
    QCoreApplication::processEvents();
}

void HVXController::migrationProgressed(double progress) {
    // Progress without a start notice, or after the end, has no dialog and is ignored.
    if (!m_progressWindow) return;
    if (auto* bar = m_progressWindow->findChild<QProgressBar*>())
        bar->setValue(int(std::clamp(progress, 0.0, 1.0) * 1000));
    QCoreApplication::processEvents();
}

// Destroys the dialog with its label and bar, which also makes migrationProgressed() ignore late
// reports.
void HVXController::migrationFinished() { m_progressWindow.reset(); }
