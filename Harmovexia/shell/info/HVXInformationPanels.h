#pragma once
/*
 * HVXInformationPanels: the messages along the bottom of the main window (update, store
 * migration, the Elite opt-in and the rating panel) and the sheets that say no update is
 * available (or cannot be looked for) and what became of sent feedback: sent, queued until the
 * computer is online, or kept because no feedback server is configured.
 *
 * Panels live in the panel area, a widget with a vertical box layout under the main content: a
 * shown panel is one of its visible children, added at the bottom with its own height, which the
 * main content gives up. Dismissing animates the height to nothing over 0.4 s (or at once) and
 * hands it back. Showing a shown panel or dismissing a hidden one does nothing.
 *
 * The update panel follows HVXUpdateNotification: an available update shows it (required: the
 * "do not update" button hidden; the update manager's requirement is what disables analysis);
 * a check the user asked for that found nothing shows the up-to-date sheet. The migration panel is
 * due when the store migrated (or the panel was up when the last run ended,
 * "MigrationAlertBeingShown") and holds songs. The rating panel only offers feedback: there is no
 * application store to rate in. Main thread only.
 */
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "Harmovexia/theme/HVXMessageView.h"
#include "platform/foundation/HVXNotificationCenter.h"

class HVXDatabase;
class HVXUpdateManager;
class HVXUserDefaults;

struct HVXInformationPanelsHooks {
    std::function<std::shared_ptr<HVXDatabase>()> database;
    // Queues every song of the store for analysis again.
    std::function<void()> reanalyzeAllSongs;
    // Opens the feedback form.
    std::function<void()> composeFeedback;
    // Opens a web page (the privacy policy).
    std::function<void(const QUrl&)> openURL;
};

class HVXInformationPanels : public QObject {
    Q_OBJECT
public:
    static constexpr int kDismissMilliseconds = 400;

    HVXInformationPanels(QWidget& panelArea, HVXUpdateManager& updateManager,
                         HVXUserDefaults& defaults, HVXInformationPanelsHooks hooks);
    ~HVXInformationPanels() override;

    void showInfoPanel(QWidget* panel);
    void dismissInfoPanel(QWidget* panel, bool animated);
    bool isPanelShown(const QWidget* panel) const;

    // Update.
    void updateChanged();
    void showUpdatePanel();
    void updateApplication();
    void dismissUpdatePanel();
    void dismissNoUpdatesDialog();
    // For a check the user asked for while no update server is set: says that none can run.
    void showCannotCheckForUpdatesSheet();
    bool isApplicationUpdateRequired() const { return m_applicationUpdateRequired; }
    bool updateIsAvailable() const { return m_updateIsAvailable; }

    // Migration.
    void showMigrationPanelIfNeeded();
    void reanalyzeAllSongs();
    void startFresh();
    void dismissMigrationPanel();
    bool hasShownMigrationAlert() const { return m_hasShownMigrationAlert; }

    // Elite mode.
    void showElitePanel();
    void showElitePolicy();
    void enableEliteMode();
    void dismissElitePanel();

    // At launch: the Elite opt-in until it was answered, else the migration panel when due;
    // from the fifth launch on, the rating panel's offer of feedback until it was dismissed,
    // when no other panel is up.
    static constexpr qint64 kRatingLaunchCount = 5;
    void showLaunchPanels(qint64 launchCount);

    // Rating and feedback.
    void showRatingPanelIfNeeded(qint64 launchCount);
    void askForFeedback();
    void startFeedback();
    void dismissRatingPanel();
    void composeFeedback();
    void showFeedbackSentPanel();
    void dismissFeedbackSentPanel();

    QWidget* updatePanel() const { return m_updatePanel; }
    QWidget* migratePanel() const { return m_migratePanel; }
    QWidget* elitePanel() const { return m_elitePanel; }
    QWidget* ratingPanel() const { return m_ratingPanel; }
    QLabel* updateTextField() const { return m_updateTextField; }
    QPushButton* doNotUpdateButton() const { return m_doNotUpdateButton; }
    QPushButton* updateButton() const { return m_updateButton; }
    // The rating panel's parts, found as the interface finds them (1 text, 2 left, 3 right).
    QWidget* ratingSubview(int tag) const;
    QMessageBox* noUpdatesDialog() const { return m_noUpdatesDialog; }
    QMessageBox* feedbackSentDialog() const { return m_feedbackSentDialog; }

signals:
    // Posted with the controller's HVXUpdateAvailableNotification.
    void updateAvailable();

private:
    HVXMessageView* makePanel(const QString& name);
    QPushButton* addButton(QWidget* panel, const QString& title,
                           void (HVXInformationPanels::*action)());
    void buildUpdatePanel();
    void buildMigratePanel();
    void buildElitePanel();
    void buildRatingPanel();
    QMessageBox* showSheet(const QString& text);

    QPointer<QWidget> m_panelArea;
    HVXUpdateManager& m_updateManager;
    HVXUserDefaults& m_defaults;
    HVXInformationPanelsHooks m_hooks;
    QPointer<HVXMessageView> m_updatePanel;
    QPointer<HVXMessageView> m_migratePanel;
    QPointer<HVXMessageView> m_elitePanel;
    QPointer<HVXMessageView> m_ratingPanel;
    QPointer<QLabel> m_updateTextField;
    QPointer<QPushButton> m_doNotUpdateButton;
    QPointer<QPushButton> m_updateButton;
    QPointer<QMessageBox> m_noUpdatesDialog;
    QPointer<QMessageBox> m_feedbackSentDialog;
    bool m_applicationUpdateRequired = false;
    bool m_updateIsAvailable = false;
    bool m_hasShownMigrationAlert = false;
    HVXNotificationObserver m_updateObserver;
};
