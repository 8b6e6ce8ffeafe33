/*
 * Holds the state and rules behind the preferences page, apart from its widgets. Collaborators
 * arrive in m_sources, and the constructor fills the empty functions before anything calls them.
 * Setters of stored settings emit nothing themselves: observers on the keys turn a write into a
 * change signal, after which listeners read the getters again. What is said about cue-point export
 * is worked out on demand from the availability answers, the text of the last failed reload, and
 * each queue's stage and failure. Slow availability checks run on a pool thread, but their results
 * are applied on the main thread.
 */
#include "HVXPreferencesViewController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QThreadPool>
#include <QUrl>

#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
#include "Harmovexia/analysisqueue/HVXTagger.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/preferences/HVXSettingsBinder.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXTheme.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/HVXWebPage.h"
#include "djexchange/HVXRekordboxDatabase.h"
#include "djexchange/HVXRekordboxQueue.h"
#include "djexchange/HVXTraktorDatabase.h"
#include "djexchange/HVXTraktorQueue.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"
#include "platform/toolkit/HVXFeedbackController.h"
#include "tags/HVXTag.h"

namespace {

// The order here is the row order. A title is also the identifier that
// selectSectionWithIdentifier() looks up and the name currentPage() reports, so it must stay
// unique and a rename changes all of these.
const QStringList kFixedCategories = {QStringLiteral("Send Feedback"),
                                      QStringLiteral("Update Tags"),
                                      QStringLiteral("Export Cue Points"),
                                      QStringLiteral("Rename Files"),
                                      QStringLiteral("Key Notation"),
                                      QStringLiteral("Tempo"),
                                      QStringLiteral("Audio Player"),
                                      QStringLiteral("Display Options"),
                                      QStringLiteral("About")};
const QString kSpecialEdition = QStringLiteral("Special Edition");
const QString kDebug = QStringLiteral("Debug");
const QString kContactAddress = QStringLiteral("mailto:support@harmovexia.com");
const QString kPrivacyPolicy = QStringLiteral("https://www.harmovexia.com/privacy");

// Both lists serve twice: observeSources() watches their keys and canRetag() or
// canExportCuePoints() tests them. A key added here is therefore picked up in both places.
const QStringList kTaggingSettings = {HVXWritesID3TagKey, HVXWritesID3KeyFieldKey,
                                      HVXWritesID3TempoFieldKey, HVXWritesEnergyGroupingFieldKey};
const QStringList kExportSettings = {HVXExportCuePointsToSeratoKey, HVXExportCuePointsToTraktorKey,
                                     HVXExportCuePointsToRekordboxKey};

QString stageText(qint64 stage, const QString& program) {
    switch (stage) {
        case HVXDJ::HVXDJExportStageWaiting:
            return QStringLiteral("Waiting to export to %1").arg(program);
        case HVXDJ::HVXDJExportStageLoading:
            return QStringLiteral("Loading %1 cue points").arg(program);
        case HVXDJ::HVXDJExportStageUpdating:
            return QStringLiteral("Updating %1 cue points").arg(program);
        case HVXDJ::HVXDJExportStageSaving:
            return QStringLiteral("Saving %1 cue points").arg(program);
        default:
            return QString();
    }
}

}  // namespace

HVXPreferencesViewController::HVXPreferencesViewController(HVXPreferencesSources sources)
    : m_sources(std::move(sources)) {
    // Only functions left empty are replaced, so a caller can supply some and keep the rest. Later
    // code calls these without a check; showFeedbackSentPanel gets no default and is tested before
    // its call.
    if (!m_sources.traktorStage)
        m_sources.traktorStage = [] {
            return int(HVXDJ::HVXTraktorQueue::sharedQueue()->progress().stage);
        };
    if (!m_sources.rekordboxStage)
        m_sources.rekordboxStage = [] {
            return int(HVXDJ::HVXRekordboxQueue::sharedQueue()->progress().stage);
        };
    if (!m_sources.traktorFailure)
        m_sources.traktorFailure = [] {
            return HVXDJ::HVXTraktorQueue::sharedQueue()->lastFailure();
        };
    if (!m_sources.rekordboxFailure)
        m_sources.rekordboxFailure = [] {
            return HVXDJ::HVXRekordboxQueue::sharedQueue()->lastFailure();
        };
    if (!m_sources.isTraktorDBAvailable)
        m_sources.isTraktorDBAvailable = &HVXTag::isTraktorDBAvailable;
    if (!m_sources.isRekordboxDBAvailable)
        m_sources.isRekordboxDBAvailable = &HVXTag::isRekordboxDBAvailable;
    if (!m_sources.reloadTraktorDB)
        m_sources.reloadTraktorDB = &HVXTag::reloadTraktorDBWithCompletionBlock;
    if (!m_sources.reloadRekordboxDB)
        m_sources.reloadRekordboxDB = &HVXTag::reloadRekordboxDBWithCompletionBlock;
    if (!m_sources.specialEditionMessage)
        m_sources.specialEditionMessage = [] {
            const auto& theme = HVXThemeManager::sharedManager().currentTheme();
            return theme ? theme->specialEditionMessage() : QString();
        };
    // The default captures this and asks for view() only when a link is opened, so it must not be
    // called once the controller is gone.
    if (!m_sources.openURL)
        m_sources.openURL = [this](const QUrl& url) { HVXWebPage::open(url, view()); };
    observeSources();
}

HVXPreferencesViewController::~HVXPreferencesViewController() {
    // The pages go while the controller is whole: a field that loses the focus as it goes still
    // commits its text through the controller.
    if (isViewLoaded()) delete view();
}

HVXUserDefaults& HVXPreferencesViewController::defaults() const {
    return m_sources.defaults ? *m_sources.defaults : HVXUserDefaults::standardUserDefaults();
}

// The flag is read by property name, so this file needs no knowledge of the controller's type. A
// null controller, or one without the property, counts as idle.
bool HVXPreferencesViewController::isAnalyzing() const {
    return m_sources.analysisController &&
           m_sources.analysisController->property("isAnalyzing").toBool();
}

// The shared tagger is looked up on first use and cached in m_sources. Until then the const
// getters see a null pointer and treat it as not running.
HVXTagger& HVXPreferencesViewController::tagger() {
    if (!m_sources.tagger) m_sources.tagger = &HVXTagger::sharedTagger();
    return *m_sources.tagger;
}

HVXTagger& HVXPreferencesViewController::cuePointTagger() {
    if (!m_sources.cuePointTagger) m_sources.cuePointTagger = &HVXTagger::sharedCuePointTagger();
    return *m_sources.cuePointTagger;
}

void HVXPreferencesViewController::observeSources() {
    HVXUserDefaults* settings = &defaults();
    const auto observe = [this](QObject* object, const QString& key, auto signal) {
        // The callback captures this, so the observation must not outlive the controller;
        // m_observations owns it.
        m_observations.push_back(std::make_unique<Observe>(
            object, key, [this, signal](const QVariant&) { emit(this->*signal)(); }));
    };
    observe(settings, HVXTempoMinimumKey, &HVXPreferencesViewController::tempoRangeChanged);
    observe(settings, HVXTempoMaximumKey, &HVXPreferencesViewController::tempoRangeChanged);
    observe(settings, HVXDarkModeEnabledKey, &HVXPreferencesViewController::darkModeChanged);
    for (const QString& key : kTaggingSettings)
        observe(settings, key, &HVXPreferencesViewController::retaggingChanged);
    for (const QString& key : kExportSettings)
        observe(settings, key, &HVXPreferencesViewController::cuePointExportChanged);
    if (m_sources.analysisController) {
        // One change of isAnalyzing raises two signals because the retagging and the cue-point
        // getters both depend on it.
        m_observations.push_back(std::make_unique<Observe>(
            m_sources.analysisController, QStringLiteral("isAnalyzing"), [this](const QVariant&) {
                emit retaggingChanged();
                emit cuePointExportChanged();
            }));
    }
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    // The sender is compared when a notification arrives, not when the observer is added. A tagger
    // that tagger() or cuePointTagger() caches later is thus still matched.
    const auto taggerChanged = [this](const HVXNotification& notification) {
        if (notification.object() == m_sources.tagger) emit retaggingChanged();
        if (notification.object() == m_sources.cuePointTagger) emit cuePointExportChanged();
    };
    for (const QString& name : {HVXTaggerWillStartNotification, HVXTaggerDidStopNotification,
                                HVXTaggerDidProgressNotification})
        m_notificationObservers.push_back(center.addObserver(name, nullptr, taggerChanged));
    for (const QString& name : {HVXDJ::HVXTraktorQueueProgressChangedNotification,
                                HVXDJ::HVXRekordboxQueueProgressChangedNotification})
        m_notificationObservers.push_back(center.addObserver(
            name, nullptr, [this](const HVXNotification&) { emit cuePointExportChanged(); }));
}

// Sections.

QStringList HVXPreferencesViewController::categories() const {
    // Rows are not fixed numbers: "Tempo" is row 5 without the special edition and row 6 with it.
    // Code that must keep a section across a change should hold its title, as
    // setShowsSupportSection() does.
    QStringList titles;
    if (showsSpecialEditionSection()) titles.append(kSpecialEdition);
    titles.append(kFixedCategories);
    if (m_showsSupportSection) titles.append(kDebug);
    return titles;
}

bool HVXPreferencesViewController::showsSpecialEditionSection() const {
    return !m_sources.specialEditionMessage().isEmpty();
}

void HVXPreferencesViewController::setShowsSupportSection(bool shows) {
    if (shows == m_showsSupportSection) return;
    // The title is taken before the flag changes, while m_selectedSection still indexes the old
    // list. If "Debug" was selected and is now hidden, indexOf() gives -1 and the selection falls
    // back to row 0.
    const QString selected = categories().value(m_selectedSection);
    m_showsSupportSection = shows;
    // Announced before the selection is settled, so listeners can rebuild their rows before
    // selectedSectionChanged() names one of them.
    emit categoriesChanged();
    const qsizetype row = categories().indexOf(selected);
    setSelectedSection(row >= 0 ? int(row) : 0);
}

void HVXPreferencesViewController::setSelectedSection(int row) {
    // -1 is accepted and means no selection; any other row outside the list is ignored and leaves
    // the selection alone.
    if (row < -1 || row >= categories().size()) return;
    const bool changed = row != m_selectedSection;
    m_selectedSection = row;
    if (!changed) return;
    // currentPage() reads m_selectedSection, so the page can be logged only after the new row is
    // stored. Selecting the same row again logs nothing.
    HVXAnalyticsClient::sharedClient().logPage(currentPage());
    emit selectedSectionChanged(row);
}

void HVXPreferencesViewController::selectSectionWithIdentifier(const QString& identifier) {
    const qsizetype row = categories().indexOf(identifier);
    if (row >= 0) setSelectedSection(int(row));
}

QString HVXPreferencesViewController::currentPage() const {
    // value() returns an empty string for a row outside the list, which covers the -1 of no
    // selection.
    const QString title = categories().value(m_selectedSection);
    return title.isEmpty() ? QStringLiteral("Personalize")
                           : QStringLiteral("Personalize\\%1").arg(title);
}

// Tempo range.

int HVXPreferencesViewController::minimumTempo() const {
    return qint32(defaults().integerForKey(HVXTempoMinimumKey));
}

int HVXPreferencesViewController::maximumTempo() const {
    return qint32(defaults().integerForKey(HVXTempoMaximumKey));
}

void HVXPreferencesViewController::setMinimumTempo(int minimum) {
    const int current = maximumTempo();
    // The maximum is raised only when it falls short of twice the minimum. With a maximum of 150,
    // a minimum of 100 moves it to 200, while a minimum of 70 needs 140 and leaves it at 150.
    const int maximum = current > 2 * minimum ? current : 2 * minimum;
    defaults().setInteger(HVXTempoMinimumKey, minimum);
    defaults().setInteger(HVXTempoMaximumKey, maximum);
}

void HVXPreferencesViewController::setMaximumTempo(int maximum) {
    const int current = minimumTempo();
    // Integer division rounds down, which keeps the rule for odd values: a maximum of 131 with a
    // minimum of 70 lowers the minimum to 65, and twice 65 is 130, still within 131.
    const int minimum = current < maximum / 2 ? current : maximum / 2;
    defaults().setInteger(HVXTempoMinimumKey, minimum);
    defaults().setInteger(HVXTempoMaximumKey, maximum);
}

// Tag writing.

bool HVXPreferencesViewController::canRetag() const {
    if (isAnalyzing()) return false;
    return std::any_of(kTaggingSettings.begin(), kTaggingSettings.end(),
                       [this](const QString& key) { return defaults().boolForKey(key); });
}

bool HVXPreferencesViewController::canEditTaggingOptions() const {
    // The pointer is read directly because tagger() is not const and would fetch the shared tagger
    // just to answer a question.
    return !isAnalyzing() && !(m_sources.tagger && m_sources.tagger->isRunning());
}

QString HVXPreferencesViewController::retagButtonTitle() const {
    const bool running = m_sources.tagger && m_sources.tagger->isRunning();
    return (running ? QStringLiteral("Cancel Re-tagging") : QStringLiteral("Re-tag Existing Files"))
        .toUpper();
}

QString HVXPreferencesViewController::retagProgressTitle(bool running,
                                                         const HVXTaggerProgress& progress) {
    // 3 done of 10 gives "remaining: 7". A finished count gives no text even if the tagger still
    // reports running, so "remaining: 0" is not shown.
    if (!running || progress.done >= progress.total) return QString();
    return QStringLiteral("remaining: %1").arg(progress.total - progress.done);
}

QString HVXPreferencesViewController::retagProgressTitle() const {
    if (!m_sources.tagger) return QString();
    return retagProgressTitle(m_sources.tagger->isRunning(), m_sources.tagger->progress());
}

void HVXPreferencesViewController::toggleReTagAllFiles() {
    HVXTagger& retagger = tagger();
    if (retagger.isRunning())
        retagger.cancel();
    else
        retagger.retagAll();
    // The button title depends on isRunning(), so it is refreshed at once instead of waiting for a
    // tagger notification.
    emit retaggingChanged();
}

// Dark mode.

bool HVXPreferencesViewController::darkModeEnabled() const {
    // The log line tells the look in use as HVXAppearance sees it, while the returned value is the
    // stored setting.
    HVXLog(QStringLiteral("darkModeEnabled: %1")
               .arg(HVXAppearance::usingDarkMode() ? QStringLiteral("dark")
                                                   : QStringLiteral("light")));
    return defaults().boolForKey(HVXDarkModeEnabledKey);
}

void HVXPreferencesViewController::setDarkModeEnabled(bool enabled) {
    HVXLog(QStringLiteral("setDarkModeEnabled"));
    // darkModeChanged() is not emitted here; it comes from the observer on this key, which also
    // covers writes made elsewhere.
    defaults().setBool(HVXDarkModeEnabledKey, enabled);
}

// Feedback.

void HVXPreferencesViewController::setFeedbackMessage(const QString& message) {
    // The equality test ends the round trip when a listener writes the same text back.
    if (message == m_feedbackMessage) return;
    m_feedbackMessage = message;
    emit feedbackMessageChanged();
}

void HVXPreferencesViewController::sendFeedback() {
    if (!canSendFeedback()) return;
    HVXFeedbackController& sender = m_sources.feedbackController
                                        ? *m_sources.feedbackController
                                        : HVXFeedbackController::sharedController();
    // The sender may be the shared controller, so what an earlier use left in it is overwritten
    // before sending. Its subject and message are emptied again at the end, while
    // m_feedbackMessage keeps the user's text.
    sender.setCrashReport(false);
    sender.setSubject(QStringLiteral("User Feedback"));
    sender.setMessage(m_feedbackMessage);
    sender.sendFeedback();
    if (m_sources.showFeedbackSentPanel) m_sources.showFeedbackSentPanel();
    sender.setSubject(QString());
    sender.setMessage(QString());
}

// Links and logs.

void HVXPreferencesViewController::contactUs() { m_sources.openURL(QUrl(kContactAddress)); }

// Despite its name, this opens the privacy policy, and the action is logged under that title.
void HVXPreferencesViewController::visitEliteWebsite() {
    HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Visit Privacy Policy"));
    m_sources.openURL(QUrl(kPrivacyPolicy));
}

void HVXPreferencesViewController::revealAnalysisLogs() {
    const QString folder = HVXAnalysisRequestsFolderPath(false);
    if (!folder.isEmpty()) m_sources.openURL(QUrl::fromLocalFile(folder));
}

// DJ export.

void HVXPreferencesViewController::checkCollectionAvailability() {
    // The worker gets copies of the two functions and does not touch the controller, which may be
    // destroyed while they run. The QPointer is only carried along there and is tested back on the
    // main thread.
    QPointer<HVXPreferencesViewController> controller = this;
    auto traktor = m_sources.isTraktorDBAvailable;
    auto rekordbox = m_sources.isRekordboxDBAvailable;
    QThreadPool::globalInstance()->start([controller, traktor, rekordbox] {
        const bool traktorAvailable = traktor();
        const bool rekordboxAvailable = rekordbox();
        // With qApp as context and a worker as caller, the lambda is queued to the main thread.
        // The controller lives there too, so it cannot vanish between the test and the
        // assignments.
        QMetaObject::invokeMethod(qApp, [controller, traktorAvailable, rekordboxAvailable] {
            if (!controller) return;
            // From here on collectionProblem() may speak; before the first answer, "not available"
            // would only mean "not asked yet".
            controller->m_availabilityKnown = true;
            controller->m_traktorDBAvailable = traktorAvailable;
            controller->m_rekordboxDBAvailable = rekordboxAvailable;
            emit controller->collectionAvailabilityChanged();
            emit controller->cuePointExportChanged();
            // A plain false gives no reason, so a reload is started for its error text. Its
            // outcome arrives through collectionReloaded(), which emits both signals again.
            if (!traktorAvailable) controller->reloadToExplain(true);
            if (!rekordboxAvailable) controller->reloadToExplain(false);
        });
    });
}

QString HVXPreferencesViewController::traktorDBPathString() const {
    // toLocalFile() gives an empty string for an empty URL, and collectionProblem() and
    // reloadToExplain() take that as no file chosen.
    return HVXDJ::HVXTraktorDatabase::traktorDatabaseURL().toLocalFile();
}

QString HVXPreferencesViewController::rekordboxDBPathString() const {
    return HVXDJ::HVXRekordboxDatabase::rekordboxDatabaseURL().toLocalFile();
}

bool HVXPreferencesViewController::traktorCuePointExportEnabled() const {
    return defaults().boolForKey(HVXExportCuePointsToTraktorKey);
}

void HVXPreferencesViewController::setTraktorCuePointExportEnabled(bool enabled) {
    defaults().setBool(HVXExportCuePointsToTraktorKey, enabled);
}

bool HVXPreferencesViewController::rekordboxCuePointExportEnabled() const {
    return defaults().boolForKey(HVXExportCuePointsToRekordboxKey);
}

QString HVXPreferencesViewController::collectionProblem(bool traktor) const {
    if (!m_availabilityKnown) return {};
    // The last reload's failure, also after an earlier file was read.
    const QString& problem = traktor ? m_traktorProblem : m_rekordboxProblem;
    if (!problem.isEmpty()) return problem;
    // Tested after the stored problem because a failed reload leaves this flag as it was: a
    // collection that was readable earlier can have both the flag and a problem.
    if (traktor ? m_traktorDBAvailable : m_rekordboxDBAvailable) return {};
    const QString program = traktor ? QStringLiteral("Traktor") : QStringLiteral("Rekordbox");
    const QString path = traktor ? traktorDBPathString() : rekordboxDBPathString();
    if (path.isEmpty()) return tr("No %1 collection file is chosen.").arg(program);
    // A file that exists is reloaded to learn why it cannot be read; until then nothing is said.
    if (HVXFilePath::exists(path)) return {};
    // The two-argument arg() replaces both markers in one pass, so a file name that itself
    // contains "%1" is shown as it is. Chained calls would replace inside the name.
    return tr("The %1 collection \u201c%2\u201d cannot be found.")
        .arg(program, QFileInfo(path).fileName());
}

QString HVXPreferencesViewController::exportFailure(bool traktor) const {
    const auto failure = traktor ? m_sources.traktorFailure() : m_sources.rekordboxFailure();
    if (!failure) return {};
    return failure->description(traktor ? QStringLiteral("Traktor") : QStringLiteral("Rekordbox"));
}

QString HVXPreferencesViewController::waitingProblem(bool traktor) const {
    const QString failure = exportFailure(traktor);
    // The failed run comes first because it tells what happened to cue points already sent; the
    // collection's state is only the next best reason.
    return failure.isEmpty() ? collectionProblem(traktor) : failure;
}

QString HVXPreferencesViewController::exportStatus(bool traktor) const {
    if (const QString failure = exportFailure(traktor); !failure.isEmpty()) return failure;
    const bool on = traktor ? traktorCuePointExportEnabled() : rekordboxCuePointExportEnabled();
    // With the switch off, only the stored reload error is returned, not collectionProblem(). A
    // program the user does not export to thus brings no message about a missing or unchosen file.
    if (!on) return traktor ? m_traktorProblem : m_rekordboxProblem;
    const QString problem = collectionProblem(traktor);
    if (problem.isEmpty()) return {};
    // The problem is a full sentence and a second one is added, as in "No Traktor collection file
    // is chosen. No cue points are exported to Traktor."
    return tr("%1 No cue points are exported to %2.")
        .arg(problem, traktor ? QStringLiteral("Traktor") : QStringLiteral("Rekordbox"));
}

void HVXPreferencesViewController::setRekordboxCuePointExportEnabled(bool enabled) {
    defaults().setBool(HVXExportCuePointsToRekordboxKey, enabled);
}

bool HVXPreferencesViewController::canExportCuePoints() const {
    if (isAnalyzing()) return false;
    return std::any_of(kExportSettings.begin(), kExportSettings.end(),
                       [this](const QString& key) { return defaults().boolForKey(key); });
}

bool HVXPreferencesViewController::canEditCuePointOptions() const {
    if (isAnalyzing()) return false;
    if (m_sources.cuePointTagger && m_sources.cuePointTagger->isRunning()) return false;
    // Both queues must agree, so one that is busy locks the options of both programs.
    return queueLetsOptionsChange(m_sources.rekordboxStage(), waitingProblem(false)) &&
           queueLetsOptionsChange(m_sources.traktorStage(), waitingProblem(true));
}

bool HVXPreferencesViewController::queueLetsOptionsChange(int stage, const QString& problem) {
    // A problem frees the options only in the waiting stage. A queue that is loading, updating or
    // saving keeps them locked even when a problem is known.
    return stage == HVXDJ::HVXDJExportStageIdle ||
           (stage == HVXDJ::HVXDJExportStageWaiting && !problem.isEmpty());
}

QString HVXPreferencesViewController::collectionStatus() const {
    QStringList lines;
    for (const bool traktor : {true, false}) {
        const QString status = exportStatus(traktor);
        if (!status.isEmpty()) lines.append(status);
    }
    return lines.join(QLatin1Char('\n'));
}

QString HVXPreferencesViewController::reExportCuePointsButtonTitle() const {
    const bool running = m_sources.cuePointTagger && m_sources.cuePointTagger->isRunning();
    return (running ? QStringLiteral("Cancel Exporting")
                    : QStringLiteral("Export Cue Points for Existing Files"))
        .toUpper();
}

// Not const, because asking for the title also records that progress was shown. That record is
// what later separates "Finished exporting" from an empty line before any export.
QString HVXPreferencesViewController::reExportCuePointsProgressTitle() {
    if (m_sources.cuePointTagger && m_sources.cuePointTagger->isRunning()) {
        m_showReExportCuePointsProgress = true;
        return processingFileTitle(m_sources.cuePointTagger->progress());
    }
    // The first busy program wins, so while Traktor has a stage to show, Rekordbox's is not
    // mentioned.
    for (const bool traktor : {true, false}) {
        const int stage = traktor ? m_sources.traktorStage() : m_sources.rekordboxStage();
        const bool on = traktor ? traktorCuePointExportEnabled() : rekordboxCuePointExportEnabled();
        if (!on || stage <= 0) continue;
        // Set before the next test, so a queue skipped there still leads to the summary below
        // instead of an empty line.
        m_showReExportCuePointsProgress = true;
        // A queue that only waits for a collection that cannot take its cue points is told below.
        if (stage == HVXDJ::HVXDJExportStageWaiting && !waitingProblem(traktor).isEmpty()) continue;
        return stageText(stage, traktor ? QStringLiteral("Traktor") : QStringLiteral("Rekordbox"));
    }
    if (!m_showReExportCuePointsProgress) return QString();
    // A run that delivered nothing, whatever its switch says now, and a collection switched on
    // that cannot be used took none of the export.
    QStringList unexported;
    for (const bool traktor : {true, false}) {
        const bool on = traktor ? traktorCuePointExportEnabled() : rekordboxCuePointExportEnabled();
        // A failed run counts whatever its switch says, but a collection problem counts only while
        // the switch is on. In both cases exportStatus() has text, so no blank line gets into the
        // list.
        if (!exportFailure(traktor).isEmpty() || (on && !collectionProblem(traktor).isEmpty()))
            unexported.append(exportStatus(traktor));
    }
    return unexported.isEmpty() ? QStringLiteral("Finished exporting")
                                : unexported.join(QLatin1Char('\n'));
}

QString HVXPreferencesViewController::processingFileTitle(const HVXTaggerProgress& progress) {
    // done counts finished files, so the one in work is the next: 0 done of 12 reads "Processing
    // file 1 / 12".
    return QStringLiteral("Processing file %1 / %2").arg(progress.done + 1).arg(progress.total);
}

void HVXPreferencesViewController::toggleReExportCuePoints() {
    // cuePointTagger() caches the tagger in m_sources, so the title and progress getters that
    // listeners call on the signal below read this same object.
    HVXTagger& exporter = cuePointTagger();
    if (exporter.isRunning())
        exporter.cancel();
    else
        exporter.retagAll();
    emit cuePointExportChanged();
}

bool HVXPreferencesViewController::traktorPanelShouldEnable(const QString& path) {
    // The whole path is searched, so "/Music/Collection.NML" passes and so does
    // "collection.nml.bak". Folders pass so that the user can browse into them; the disk is asked
    // only when the text does not match.
    return path.contains(QStringLiteral("collection.nml"), Qt::CaseInsensitive) ||
           QFileInfo(path).isDir();
}

void HVXPreferencesViewController::traktorFileChosen(const QUrl& url) {
    // The location is stored first, so it is already in place when the reload starts. The
    // completion may come after the page is gone, hence the QPointer.
    HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(url);
    QPointer<HVXPreferencesViewController> controller = this;
    m_sources.reloadTraktorDB([controller](bool success, const HVXError& error) {
        if (controller) controller->collectionReloaded(true, success, error);
    });
}

void HVXPreferencesViewController::rekordboxFileChosen(const QUrl& url) {
    HVXDJ::HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(url);
    QPointer<HVXPreferencesViewController> controller = this;
    m_sources.reloadRekordboxDB([controller](bool success, const HVXError& error) {
        if (controller) controller->collectionReloaded(false, success, error);
    });
}

void HVXPreferencesViewController::reloadToExplain(bool traktor) {
    const QString path = traktor ? traktorDBPathString() : rekordboxDBPathString();
    // With no path or no file, collectionProblem() already has its own wording, so a reload would
    // add nothing.
    if (path.isEmpty() || !HVXFilePath::exists(path)) return;
    QPointer<HVXPreferencesViewController> controller = this;
    const auto reloaded = [controller, traktor](bool success, const HVXError& error) {
        if (controller) controller->collectionReloaded(traktor, success, error);
    };
    if (traktor)
        m_sources.reloadTraktorDB(reloaded);
    else
        m_sources.reloadRekordboxDB(reloaded);
}

void HVXPreferencesViewController::collectionReloaded(bool traktor, bool success,
                                                      const HVXError& error) {
    QString& problem = traktor ? m_traktorProblem : m_rekordboxProblem;
    // The location stays stored when its file cannot be read: the field shows it either way.
    if (QLineEdit* field = traktor ? m_traktorPathField : m_rekordboxPathField)
        field->setText(traktor ? traktorDBPathString() : rekordboxDBPathString());
    if (!success) {
        HVXLog(QStringLiteral("Error reloading database %1").arg(error.localizedDescription()));
        // The problem is replaced but the availability flag is left alone; collectionProblem()
        // reads the problem first, so this text wins over an earlier success.
        problem = error.localizedDescription();
    } else {
        problem.clear();
        (traktor ? m_traktorDBAvailable : m_rekordboxDBAvailable) = true;
    }
    // Emitted after success and failure alike, since the status line, the progress title and the
    // lock on the options all depend on the problem text.
    emit collectionAvailabilityChanged();
    emit cuePointExportChanged();
}
