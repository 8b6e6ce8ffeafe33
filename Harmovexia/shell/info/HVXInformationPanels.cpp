/*
 * Manages the message strips in the panel area (update, migration, sharing and rating) and the
 * small sheets that go with them. The constructor builds the four panels hidden; showInfoPanel
 * puts one into the area's layout and dismissInfoPanel takes it out again, and being in that
 * layout is what counts as shown. Stored defaults remember which questions were answered, and the
 * hooks supply the database and the actions outside the panels. At launch the sharing question
 * comes before the migration one, and the rating panel gives way to any other.
 */
#include "HVXInformationPanels.h"

#include <QBoxLayout>
#include <QPropertyAnimation>
#include <QUrl>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/info/HVXBundleInfo.h"
#include "Harmovexia/theme/HVXMessageView.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXToolkitSending.h"
#include "store/HVXDatabase.h"
#include "update/HVXUpdateManager.h"

namespace {

constexpr int kPanelHeight = 64;
constexpr int kTextRightGap = 8;
// Dynamic property by which the rating panel's label and buttons are found again.
const char* const kTagProperty = "hvxTag";

QLabel* addLabel(QWidget* panel, const QString& text) {
    auto* label = new QLabel(text, panel);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The cast relies on makePanel having given the panel a box layout. The stretch of 1 leaves
    // the label all the width the buttons do not take.
    static_cast<QBoxLayout*>(panel->layout())->addWidget(label, 1);
    return label;
}

}  // namespace

HVXInformationPanels::HVXInformationPanels(QWidget& panelArea, HVXUpdateManager& updateManager,
                                           HVXUserDefaults& defaults,
                                           HVXInformationPanelsHooks hooks)
    : m_panelArea(&panelArea),
      m_updateManager(updateManager),
      m_defaults(defaults),
      m_hooks(std::move(hooks)) {
    // The show, dismiss and shown tests all use the area's layout without checking for it, so one
    // is made here if the area has none.
    if (!panelArea.layout()) {
        auto* layout = new QVBoxLayout(&panelArea);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    buildUpdatePanel();
    buildMigratePanel();
    buildElitePanel();
    buildRatingPanel();
    // Registered last, so that a finished check finds all panels built.
    m_updateObserver = HVXNotificationCenter::defaultCenter().addObserver(
        HVXUpdateNotification, nullptr, [this](const HVXNotification&) { updateChanged(); });
}

HVXInformationPanels::~HVXInformationPanels() = default;

HVXMessageView* HVXInformationPanels::makePanel(const QString& name) {
    auto* panel = new HVXMessageView(m_panelArea);
    panel->setObjectName(name);
    panel->setFixedHeight(kPanelHeight);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->setSpacing(kTextRightGap);
    // The new panel is a child of the area but not yet in its layout, so isPanelShown answers no
    // until showInfoPanel adds it.
    panel->hide();
    return panel;
}

QPushButton* HVXInformationPanels::addButton(QWidget* panel, const QString& title,
                                             void (HVXInformationPanels::*action)()) {
    auto* button = new QPushButton(title, panel);
    connect(button, &QPushButton::clicked, this, action);
    static_cast<QBoxLayout*>(panel->layout())->addWidget(button);
    return button;
}

void HVXInformationPanels::buildUpdatePanel() {
    m_updatePanel = makePanel(QStringLiteral("updatePanel"));
    m_updateTextField = addLabel(m_updatePanel, QString());
    m_doNotUpdateButton =
        addButton(m_updatePanel, tr("Not Now"), &HVXInformationPanels::dismissUpdatePanel);
    m_updateButton =
        addButton(m_updatePanel, tr("Update"), &HVXInformationPanels::updateApplication);
}

void HVXInformationPanels::buildMigratePanel() {
    m_migratePanel = makePanel(QStringLiteral("migratePanel"));
    addLabel(m_migratePanel,
             tr("Your library was made by an earlier version. Re-analyze your songs to get the "
                "newest results, or start with an empty library."));
    addButton(m_migratePanel, tr("Later"), &HVXInformationPanels::dismissMigrationPanel);
    addButton(m_migratePanel, tr("Start Fresh"), &HVXInformationPanels::startFresh);
    addButton(m_migratePanel, tr("Re-analyze All"), &HVXInformationPanels::reanalyzeAllSongs);
}

void HVXInformationPanels::buildElitePanel() {
    m_elitePanel = makePanel(QStringLiteral("elitePanel"));
    addLabel(m_elitePanel, tr("Help improve Harmovexia's analysis by sharing anonymous track "
                              "information with each analysis."));
    addButton(m_elitePanel, tr("Privacy Policy"), &HVXInformationPanels::showElitePolicy);
    addButton(m_elitePanel, tr("No Thanks"), &HVXInformationPanels::dismissElitePanel);
    addButton(m_elitePanel, tr("Share"), &HVXInformationPanels::enableEliteMode);
}

void HVXInformationPanels::buildRatingPanel() {
    m_ratingPanel = makePanel(QStringLiteral("ratingPanel"));
    QLabel* label = addLabel(m_ratingPanel, QString());
    // Tags 1, 2 and 3 mark the label, the left button and the right button; askForFeedback looks
    // them up by these numbers and fills in the texts.
    label->setProperty(kTagProperty, 1);
    addButton(m_ratingPanel, QString(), &HVXInformationPanels::dismissRatingPanel)
        ->setProperty(kTagProperty, 2);
    addButton(m_ratingPanel, QString(), &HVXInformationPanels::startFeedback)
        ->setProperty(kTagProperty, 3);
}

QWidget* HVXInformationPanels::ratingSubview(int tag) const {
    if (!m_ratingPanel) return nullptr;
    for (QWidget* child : m_ratingPanel->findChildren<QWidget*>()) {
        // A widget without the property reads as 0, so 0 cannot serve as a tag.
        if (child->property(kTagProperty).toInt() == tag) return child;
    }
    return nullptr;
}

bool HVXInformationPanels::isPanelShown(const QWidget* panel) const {
    // Membership in the layout is tested rather than visibility, so a panel still counts as shown
    // until its dismiss animation has finished.
    return panel && m_panelArea && panel->parentWidget() == m_panelArea &&
           m_panelArea->layout()->indexOf(panel) >= 0;
}

void HVXInformationPanels::showInfoPanel(QWidget* panel) {
    // Showing a panel twice does nothing, which keeps it from entering the layout a second time.
    if (!panel || !m_panelArea || isPanelShown(panel)) return;
    panel->setParent(m_panelArea);
    panel->setMaximumHeight(QWIDGETSIZE_MAX);
    panel->setFixedHeight(kPanelHeight);
    m_panelArea->layout()->addWidget(panel);
    panel->show();
}

void HVXInformationPanels::dismissInfoPanel(QWidget* panel, bool animated) {
    if (!isPanelShown(panel)) return;
    // Used both at once and after the animation. The guarded pointer covers a panel destroyed in
    // between, and the fixed height is restored because the animation leaves the maximum at 0.
    const auto remove = [this, panel = QPointer<QWidget>(panel)] {
        if (!panel || !m_panelArea) return;
        m_panelArea->layout()->removeWidget(panel);
        panel->hide();
        panel->setFixedHeight(kPanelHeight);
    };
    if (!animated) {
        remove();
        return;
    }
    // The fixed height also set a minimum of 64, which would hold the panel open while the
    // animated maximum falls from its height to 0.
    panel->setMinimumHeight(0);
    auto* animation = new QPropertyAnimation(panel, "maximumHeight", panel);
    animation->setDuration(kDismissMilliseconds);
    animation->setStartValue(panel->height());
    animation->setEndValue(0);
    // With this as the context, the connection ends if the panels' owner object is destroyed
    // before the animation is done.
    connect(animation, &QPropertyAnimation::finished, this, remove);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Answers each finished check. An available update brings up its panel, a check the user asked for
// that found nothing gets a sheet, and an automatic one that found nothing stays silent.
void HVXInformationPanels::updateChanged() {
    if (m_updateManager.isUpdateAvailable()) {
        // Stored before showUpdatePanel runs, which picks its text and buttons by it.
        m_applicationUpdateRequired = m_updateManager.isUpdateRequired();
        m_updateIsAvailable = true;
        emit updateAvailable();
        showUpdatePanel();
    } else if (m_updateManager.isRequestedCheck()) {
        const HVXBundleInfo& bundle = HVXBundleInfo::mainBundle();
        m_noUpdatesDialog =
            showSheet(tr("You are using the latest version of %1").arg(bundle.name()) +
                      QStringLiteral(",\n%1").arg(bundle.versionWithBuild(false, 0)));
    }
}

void HVXInformationPanels::showUpdatePanel() {
    // A panel already in place keeps its text and buttons, even if the update has since become
    // required.
    if (isPanelShown(m_updatePanel)) return;
    if (m_applicationUpdateRequired) {
        m_updateTextField->setText(
            tr("An updated version of Harmovexia is available. This update is required to "
               "analyze new files. Updating is quick and easy."));
        // Without the "not now" button the text reaches to 8 points left of the update button.
        m_doNotUpdateButton->hide();
    } else {
        m_updateTextField->setText(
            tr("An updated version of Harmovexia is available. This update is recommended.") +
            QStringLiteral("\n\n") + tr("Updating is quick and easy."));
        // Shown explicitly, because an earlier required update may have hidden it.
        m_doNotUpdateButton->show();
    }
    showInfoPanel(m_updatePanel);
}

void HVXInformationPanels::updateApplication() {
    HVXLog(QStringLiteral("Updating to new version."));
    m_updateManager.install();
}

void HVXInformationPanels::dismissUpdatePanel() {
    dismissInfoPanel(m_updatePanel, true);
    m_updateManager.cancel();
}

void HVXInformationPanels::dismissNoUpdatesDialog() {
    // Closes the sheet from either a check that found nothing or showCannotCheckForUpdatesSheet,
    // as both are kept in this member.
    if (m_noUpdatesDialog) m_noUpdatesDialog->done(0);
}

// Offers the migration choices until they are answered. The stored marker brings the panel back in
// a later run, when the database no longer reports a migration, and dismissMigrationPanel clears
// it. An absent or empty library has nothing to re-analyze, so the question is then settled for
// this object without a panel.
void HVXInformationPanels::showMigrationPanelIfNeeded() {
    if (m_hasShownMigrationAlert) return;
    const std::shared_ptr<HVXDatabase> database = m_hooks.database ? m_hooks.database() : nullptr;
    const bool migrated = database && database->didMigrateFromEarlierVersion();
    if (!migrated && !m_defaults.boolForKey(HVXMigrationAlertBeingShownKey)) return;
    if (database && !database->allSongs().isEmpty()) {
        showInfoPanel(m_migratePanel);
        m_defaults.setBool(HVXMigrationAlertBeingShownKey, true);
        m_defaults.synchronize();
    } else {
        m_hasShownMigrationAlert = true;
    }
}

void HVXInformationPanels::reanalyzeAllSongs() {
    // The answer is recorded before the hook starts the work, so the question is settled whether
    // or not a hook is set.
    dismissMigrationPanel();
    if (m_hooks.reanalyzeAllSongs) m_hooks.reanalyzeAllSongs();
}

void HVXInformationPanels::startFresh() {
    // The songs go before the panel does; without a database only the panel is dismissed and the
    // answer recorded.
    if (const std::shared_ptr<HVXDatabase> database =
            m_hooks.database ? m_hooks.database() : nullptr)
        database->removeSongs(database->allSongs(), database->libraryCollection());
    dismissMigrationPanel();
}

void HVXInformationPanels::dismissMigrationPanel() {
    dismissInfoPanel(m_migratePanel, true);
    m_hasShownMigrationAlert = true;
    m_defaults.setBool(HVXMigrationAlertBeingShownKey, false);
    m_defaults.synchronize();
}

void HVXInformationPanels::showElitePanel() { showInfoPanel(m_elitePanel); }

void HVXInformationPanels::showElitePolicy() {
    // The panel stays up, so the user can still choose after reading the policy.
    if (m_hooks.openURL)
        m_hooks.openURL(
            QUrl(HVXBundleInfo::mainBundle().websiteURL() + QStringLiteral("/privacy")));
}

void HVXInformationPanels::enableEliteMode() {
    // This also records the question as answered and may bring up the migration panel, all before
    // sharing is switched on in the next line.
    dismissElitePanel();
    m_defaults.setBool(HVXEliteKey, true);
}

void HVXInformationPanels::dismissElitePanel() {
    // Removed without animation, so the panel has left the layout before the migration panel may
    // take its place.
    dismissInfoPanel(m_elitePanel, false);
    // Both No Thanks and Share pass through here, so either answer keeps the question from coming
    // back at launch.
    m_defaults.setBool(HVXEliteNotificationKey, true);
    showMigrationPanelIfNeeded();
}

void HVXInformationPanels::showLaunchPanels(qint64 launchCount) {
    // Only one of the two is tried here; after the sharing question is answered, dismissElitePanel
    // goes on to the migration panel.
    if (!m_defaults.boolForKey(HVXEliteNotificationKey))
        showElitePanel();
    else
        showMigrationPanelIfNeeded();
    // Comes last because it checks whether one of the panels above is now showing.
    showRatingPanelIfNeeded(launchCount);
}

void HVXInformationPanels::showRatingPanelIfNeeded(qint64 launchCount) {
    if (launchCount < kRatingLaunchCount || m_defaults.boolForKey(HVXRatingPanelShownKey)) return;
    for (const QWidget* panel : {m_updatePanel, m_migratePanel, m_elitePanel})
        if (isPanelShown(panel)) return;
    askForFeedback();
}

void HVXInformationPanels::askForFeedback() {
    // The lookups are not checked for null, so the rating panel must have been built with all
    // three tags.
    auto* label = static_cast<QLabel*>(ratingSubview(1));
    auto* later = static_cast<QPushButton*>(ratingSubview(2));
    auto* leave = static_cast<QPushButton*>(ratingSubview(3));
    label->setText(tr("Send us feedback anytime, we'd love to help."));
    later->setText(tr("Later"));
    leave->setText(tr("Leave Feedback"));
    showInfoPanel(m_ratingPanel);
}

void HVXInformationPanels::startFeedback() {
    // Dismissing stores the key, so the rating panel does not return on its own after either
    // button.
    dismissRatingPanel();
    composeFeedback();
}

void HVXInformationPanels::dismissRatingPanel() {
    dismissInfoPanel(m_ratingPanel, true);
    m_defaults.setBool(HVXRatingPanelShownKey, true);
}

void HVXInformationPanels::composeFeedback() {
    if (m_hooks.composeFeedback) m_hooks.composeFeedback();
}

void HVXInformationPanels::showFeedbackSentPanel() {
    // Feedback waits in its queue until it may leave; the sheet says which it is doing.
    const QString text =
        !HVXToolkitSending::destinationForKey(HVXFeedbackServerKey)
            ? tr("Thank you! Your feedback is kept on this computer: no feedback server is "
                 "configured.")
        : !HVXToolkitSending::isNetworkAvailable()
            ? tr("Thank you! Your feedback is queued and will be sent when this computer is "
                 "online.")
            : tr("Thank you! Your feedback was sent.");
    m_feedbackSentDialog = showSheet(text);
}

void HVXInformationPanels::showCannotCheckForUpdatesSheet() {
    m_noUpdatesDialog = showSheet(tr("%1 cannot check for updates: no update server is configured.")
                                      .arg(HVXBundleInfo::mainBundle().name()));
}

void HVXInformationPanels::dismissFeedbackSentPanel() {
    if (m_feedbackSentDialog) m_feedbackSentDialog->done(0);
}

// Opens a message box and returns at once, without waiting for an answer. The box blocks only the
// window the panels are in, and it deletes itself when closed, so the returned pointer is good
// only until then.
QMessageBox* HVXInformationPanels::showSheet(const QString& text) {
    auto* sheet = new QMessageBox(QMessageBox::Information, QString(), text, QMessageBox::Ok,
                                  m_panelArea ? m_panelArea->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}
