// The controller's information panels, feedback form, tutorial popover, preferences page and the
// alert about a DJ program holding its collection.
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>

#include "HVXController.h"
#include "HVXPassThroughPopover.h"
#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/shell/info/BetaFeedbackViewController.h"
#include "Harmovexia/shell/info/HVXDJBlockedAlert.h"
#include "Harmovexia/shell/info/HVXInformationPanels.h"
#include "Harmovexia/shell/info/HVXTutorialController.h"
#include "Harmovexia/shell/info/SoftwareViewController.h"
#include "Harmovexia/shell/info/TutorialViewController.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "Harmovexia/theme/HVXWebPage.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "update/HVXUpdateManager.h"

namespace {

constexpr int kTutorialWidth = 460;
constexpr int kTutorialHeight = 420;
constexpr int kFeedbackFormWidth = 440;
constexpr int kFeedbackFormHeight = 280;

}  // namespace

// The callbacks capture the controller and look up its members when they run, not now. The
// database callback therefore answers with the database that is current at the time of the call.
void HVXController::buildInformationPanels(QBoxLayout& layout) {
    auto* panelArea = new QWidget;
    panelArea->setObjectName(QStringLiteral("informationPanels"));
    layout.addWidget(panelArea);
    HVXInformationPanelsHooks hooks;
    hooks.database = [this] { return m_databaseController->database(); };
    // Wrapped instead of passed on directly: a hook that is set later is still found, and an
    // absent one does nothing.
    hooks.reanalyzeAllSongs = [this] {
        if (m_hooks.reanalyzeAllSongs) m_hooks.reanalyzeAllSongs();
    };
    hooks.composeFeedback = [this] { composeFeedback(); };
    hooks.openURL = [this](const QUrl& url) { HVXWebPage::open(url, m_window.get()); };
    m_informationPanels = std::make_unique<HVXInformationPanels>(
        *panelArea, HVXUpdateManager::sharedManager(), HVXUserDefaults::standardUserDefaults(),
        std::move(hooks));
}

QWidget* HVXController::buildTutorialPopover() {
    auto* popover = new HVXPassThroughPopover(m_window.get());
    popover->setObjectName(QStringLiteral("tutorialPopover"));
    popover->resize(kTutorialWidth, kTutorialHeight);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(12, 12, 12, 12);
    // Created before the web view and the links join the popover. Qt stacks later children above
    // earlier ones, so the background stays behind them.
    new PopoverBackgroundView(popover);
    // Adding the shared controller's web view to this layout makes it a child of the popover. Its
    // stretch of 1 gives it the height the links leave over.
    layout->addWidget(HVXTutorialController::sharedController().webView(), 1);
    m_tutorialLinks = std::make_unique<TutorialViewController>();
    layout->addWidget(m_tutorialLinks->view());
    return popover;
}

// The popover is built on the first call and kept, but placed anew each time, since the window may
// have moved or changed size.
void HVXController::showSoftwarePanel() {
    if (!m_softwarePopover) {
        m_softwarePopover = new QWidget(m_window.get(), Qt::Popup);
        m_softwarePopover->setObjectName(QStringLiteral("softwarePopover"));
        auto* layout = new QVBoxLayout(m_softwarePopover);
        layout->setContentsMargins(12, 12, 12, 12);
        new PopoverBackgroundView(m_softwarePopover);
        m_softwareTitles = std::make_unique<SoftwareViewController>();
        layout->addWidget(m_softwareTitles->view());
        // The size must be settled before the centring below, which reads the popover's rectangle.
        m_softwarePopover->adjustSize();
    }
    const QRect window = m_window->geometry();
    // Both positions are screen coordinates, as a popup is a window of its own. A window at
    // 100,100 of 1000 x 800 has its centre at 599,499; a popover of 300 x 200 has its own at
    // 149,99, so it moves to 450,400.
    m_softwarePopover->move(window.center() - m_softwarePopover->rect().center());
    m_softwarePopover->show();
}

// The form and its observer are made once; later calls open the same dialog again. open() returns
// at once, so the caller does not wait for the user.
void HVXController::composeFeedback() {
    if (!m_feedbackForm) {
        m_feedbackForm = new QDialog(m_window.get());
        m_feedbackForm->setObjectName(QStringLiteral("feedbackForm"));
        m_feedbackForm->setWindowModality(Qt::WindowModal);
        m_feedbackForm->resize(kFeedbackFormWidth, kFeedbackFormHeight);
        auto* layout = new QVBoxLayout(m_feedbackForm);
        layout->setContentsMargins(0, 0, 0, 0);
        m_betaFeedback = std::make_unique<BetaFeedbackViewController>();
        m_betaFeedback->setFeedbackSentPresenter(
            [this] { m_informationPanels->showFeedbackSentPanel(); });
        layout->addWidget(m_betaFeedback->view());
        // Registered inside the first-time block, so opening the form repeatedly does not add
        // further observers.
        m_feedbackSentObserver = HVXNotificationCenter::defaultCenter().addObserver(
            DidSendFeedbackNotification, m_betaFeedback.get(), [this](const HVXNotification&) {
                if (m_feedbackForm) m_feedbackForm->close();
            });
    }
    m_feedbackForm->open();
}

// Built on first use. The analysis controller is taken over at that moment, so m_analysis must be
// set before the first call.
HVXPreferencesViewController& HVXController::preferences() {
    if (!m_preferences) {
        HVXPreferencesSources sources;
        sources.analysisController = m_analysis;
        sources.showFeedbackSentPanel = [this] { m_informationPanels->showFeedbackSentPanel(); };
        m_preferences = std::make_unique<HVXPreferencesViewController>(std::move(sources));
    }
    return *m_preferences;
}

QWidget* HVXController::makePreferencesView() {
    // When the hook supplies the page, preferences() is not called from here and builds nothing.
    return m_hooks.makePreferencesView ? m_hooks.makePreferencesView() : preferences().view();
}

void HVXController::preferencesWillShow() {
    // Asking through preferences() would build the page just to set it up, so the member is tested
    // directly.
    if (!m_preferences) return;
    // Asks for the keys held right now, where keyboardModifiers() would give the state of the last
    // event received. It is read at each showing, so opening the page without Alt hides the
    // section again.
    m_preferences->setShowsSupportSection(QApplication::queryKeyboardModifiers() & Qt::AltModifier);
}

bool HVXController::alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(
    const HVXError& error) {
    return HVXDJBlockedAlert::alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(
        error, m_window.get());
}
