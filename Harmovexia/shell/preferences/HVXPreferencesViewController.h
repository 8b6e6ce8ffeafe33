#pragma once
/*
 * HVXPreferencesViewController: the preferences page of the main window, one per process (the
 * application controller makes it on first use).
 *
 * A section list (38-point rows) selects one page of a stack. Its rules live in properties a
 * test reads without the view:
 * - sections: "Special Edition" first while the current theme has a special-edition message,
 *   then the nine fixed ones, "Debug" last while showsSupportSection; currentPage is
 *   "Personalize\<title>" of the selection ("Personalize" with none).
 * - tempo range: the maximum stays at least twice the minimum (setting one moves the other);
 *   out-of-range stored values are shown within the controls' limits.
 * - tag writing: canRetag needs one of the four tag-writing settings and no analysis running;
 *   canEditTaggingOptions also waits for the tagger. The re-tag button starts or cancels the
 *   shared tagger over the library.
 * - DJ export: the collections' availability is asked on a worker and applied on the main
 *   thread; a switch shows its setting, and a switched-on collection that cannot be used (its
 *   file cannot be read or found, or none is chosen) is named with why in the page's collection
 *   status line, which adds that no cue points are exported to it. The progress line follows the
 *   cue-point tagger, then Traktor, then Rekordbox (a queue that only waits to export into a
 *   collection that cannot be used gives that program's status instead of "Waiting"), then,
 *   once anything was shown, "Finished exporting", or the status of every switched-on collection
 *   that cannot be used. Choosing a collection file stores it and reloads it; a failed reload
 *   logs "Error reloading database %1". A collection file that cannot be read (a failed choice,
 *   or an unavailable file found at load time, reloaded to learn why) is named with its reason
 *   in the status line whether its switch is on or off, its path field shows it, and a queue
 *   that only waits to export into it keeps neither its switch nor its Change... button from
 *   use. So is an export run that did not deliver its cue points (the collection refused, not
 *   found, unreadable or unwritable), whatever the switches say afterwards: "Finished exporting"
 *   follows only runs that delivered.
 * - feedback: sent with subject "User Feedback" through the feedback controller when the text is
 *   not empty; the feedback-sent presenter runs after.
 * Settings are read and written through the given user defaults; every control follows its
 * setting both ways. Main thread only, except the availability question.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>
#include <functional>
#include <memory>

#include "Harmovexia/shell/preferences/HVXPreferencesTableView.h"
#include "Harmovexia/theme/ExpansionToolTipTextField.h"
#include "Harmovexia/theme/HVXThemeTextView.h"
#include "djexchange/HVXDJExportFailure.h"
#include "djexchange/HVXDJExportProgress.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/toolkit/HVXViewController.h"
#include "tags/HVXDJCollections.h"

class HVXFeedbackController;
class HVXSettingsBinder;
class HVXTagger;
class HVXUserDefaults;
class Observe;
class QFileDialog;
struct HVXTaggerProgress;

// What the page reads from the rest of the application; tests give fakes.
struct HVXPreferencesSources {
    HVXUserDefaults* defaults = nullptr;
    // Observed through its "isAnalyzing" property; none counts as idle.
    QObject* analysisController = nullptr;
    HVXTagger* tagger = nullptr;
    HVXTagger* cuePointTagger = nullptr;
    std::function<int()> traktorStage;
    std::function<int()> rekordboxStage;
    // Why the last export run with cue points did not deliver them, or nothing.
    std::function<std::optional<HVXDJ::HVXDJExportFailure>()> traktorFailure;
    std::function<std::optional<HVXDJ::HVXDJExportFailure>()> rekordboxFailure;
    std::function<bool()> isTraktorDBAvailable;
    std::function<bool()> isRekordboxDBAvailable;
    std::function<void(HVXDJCollectionCompletion)> reloadTraktorDB;
    std::function<void(HVXDJCollectionCompletion)> reloadRekordboxDB;
    std::function<QString()> specialEditionMessage;
    HVXFeedbackController* feedbackController = nullptr;
    std::function<void()> showFeedbackSentPanel;
    std::function<void(const QUrl&)> openURL;
};

class HVXPreferencesViewController : public HVXViewController {
    Q_OBJECT
    Q_PROPERTY(int minimumTempo READ minimumTempo WRITE setMinimumTempo NOTIFY tempoRangeChanged)
    Q_PROPERTY(int maximumTempo READ maximumTempo WRITE setMaximumTempo NOTIFY tempoRangeChanged)
    Q_PROPERTY(bool canRetag READ canRetag NOTIFY retaggingChanged)
    Q_PROPERTY(bool canEditTaggingOptions READ canEditTaggingOptions NOTIFY retaggingChanged)
    Q_PROPERTY(QString retagButtonTitle READ retagButtonTitle NOTIFY retaggingChanged)
    Q_PROPERTY(QString retagProgressTitle READ retagProgressTitle NOTIFY retaggingChanged)
    Q_PROPERTY(bool canExportCuePoints READ canExportCuePoints NOTIFY cuePointExportChanged)
    Q_PROPERTY(bool canEditCuePointOptions READ canEditCuePointOptions NOTIFY cuePointExportChanged)
    Q_PROPERTY(QString reExportCuePointsProgressTitle READ reExportCuePointsProgressTitle NOTIFY
                   cuePointExportChanged)

public:
    static constexpr int kMinimumTempoLowerLimit = 60;
    static constexpr int kMinimumTempoUpperLimit = 100;
    static constexpr int kMaximumTempoLowerLimit = 120;
    static constexpr int kMaximumTempoUpperLimit = 200;
    static constexpr int kRowHeight = 38;

    explicit HVXPreferencesViewController(HVXPreferencesSources sources = {});
    ~HVXPreferencesViewController() override;

    // Sections.
    QStringList categories() const;
    bool showsSpecialEditionSection() const;
    bool showsSupportSection() const { return m_showsSupportSection; }
    void setShowsSupportSection(bool shows);
    int selectedSection() const { return m_selectedSection; }
    void setSelectedSection(int row);
    void selectSectionWithIdentifier(const QString& identifier);
    QString currentPage() const;

    // Tempo range.
    int minimumTempo() const;
    int maximumTempo() const;
    void setMinimumTempo(int minimum);
    void setMaximumTempo(int maximum);

    // Tag writing.
    bool canRetag() const;
    bool canEditTaggingOptions() const;
    QString retagButtonTitle() const;
    QString retagProgressTitle() const;
    static QString retagProgressTitle(bool running, const HVXTaggerProgress& progress);
    void toggleReTagAllFiles();

    // Dark mode.
    bool darkModeEnabled() const;
    void setDarkModeEnabled(bool enabled);

    // Feedback.
    QString feedbackMessage() const { return m_feedbackMessage; }
    void setFeedbackMessage(const QString& message);
    bool canSendFeedback() const { return !m_feedbackMessage.isEmpty(); }
    void sendFeedback();

    // Renaming: a switch turned on shows the warning; only its keep button leaves renaming on.
    void changeFileRenaming(bool on);
    // Results of the rename warning; any result but kKeepRenamingResult turns renaming off.
    static constexpr int kTurnRenamingOffResult = 1;
    static constexpr int kKeepRenamingResult = 2;
    void closeFileRenamingWarningSheet(int result);
    QWidget* warningWindow() const { return m_warningWindow; }

    // DJ export.
    bool isTraktorDBAvailable() const { return m_traktorDBAvailable; }
    bool isRekordboxDBAvailable() const { return m_rekordboxDBAvailable; }
    void checkCollectionAvailability();
    QString traktorDBPathString() const;
    QString rekordboxDBPathString() const;
    bool traktorCuePointExportEnabled() const;
    void setTraktorCuePointExportEnabled(bool enabled);
    bool rekordboxCuePointExportEnabled() const;
    void setRekordboxCuePointExportEnabled(bool enabled);
    bool canExportCuePoints() const;
    bool canEditCuePointOptions() const;
    // Why a collection switched on cannot take cue points, or why a chosen file cannot be read,
    // one line each; empty when there is nothing to say.
    QString collectionStatus() const;
    QString reExportCuePointsButtonTitle() const;
    QString reExportCuePointsProgressTitle();
    static QString processingFileTitle(const HVXTaggerProgress& progress);
    void toggleReExportCuePoints();
    // The Traktor choice's filter: folders and paths holding "collection.nml", any case.
    static bool traktorPanelShouldEnable(const QString& path);
    QFileDialog* showOpenPanelForTraktorAccess();
    QFileDialog* showOpenPanelForRekordboxAccess();
    void traktorFileChosen(const QUrl& url);
    void rekordboxFileChosen(const QUrl& url);

    // Links and logs.
    void contactUs();
    void visitEliteWebsite();
    void revealAnalysisLogs();

    // Outlets, once the view is loaded.
    HVXPreferencesTableView* tableView() const { return m_tableView; }
    QStackedWidget* tabView() const { return m_tabView; }
    QLabel* versionTextField() const { return m_versionTextField; }
    QLabel* copyrightTextField() const { return m_copyrightTextField; }
    QLineEdit* traktorPathField() const { return m_traktorPathField; }
    QLineEdit* rekordboxPathField() const { return m_rekordboxPathField; }
    HVXThemeTextView* feedbackView() const { return m_feedbackView; }

signals:
    void categoriesChanged();
    void selectedSectionChanged(int row);
    void tempoRangeChanged();
    void retaggingChanged();
    void cuePointExportChanged();
    void darkModeChanged();
    void feedbackMessageChanged();
    void collectionAvailabilityChanged();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    HVXUserDefaults& defaults() const;
    bool isAnalyzing() const;
    HVXTagger& tagger();
    HVXTagger& cuePointTagger();
    void observeSources();
    void appearanceChanged();
    void rebuildSections();
    void makePages();
    void showSelectedPage();
    QWidget* makePage(const QString& title);
    QWidget* makeFeedbackPage();
    QWidget* makeUpdateTagsPage();
    QWidget* makeExportPage();
    QWidget* makeRenamePage();
    QWidget* makeKeyNotationPage();
    QWidget* makeTempoPage();
    QWidget* makeAudioPlayerPage();
    QWidget* makeDisplayOptionsPage();
    QWidget* makeAboutPage();
    QWidget* makeDebugPage();
    QWidget* makeWarningWindow(QWidget* parent);
    void collectionReloaded(bool traktor, bool success, const HVXError& error);
    // Reloads the collection of an unavailable file that exists, to learn why it is unavailable.
    void reloadToExplain(bool traktor);
    // Why the collection cannot be used (its file cannot be read or found, or none is chosen);
    // empty while it can, or while availability is not known yet.
    QString collectionProblem(bool traktor) const;
    // Why the collection's last export run did not deliver its cue points; empty when it did.
    QString exportFailure(bool traktor) const;
    // Why cue points waiting for the collection do not reach it: exportFailure, else
    // collectionProblem.
    QString waitingProblem(bool traktor) const;
    // The collection's line of the status: exportFailure whatever the switch; else with its switch
    // on, collectionProblem and that no cue points are exported; with it off, a chosen file that
    // cannot be read.
    QString exportStatus(bool traktor) const;
    // A queue keeps the options from change while it works or waits, unless it only waits to
    // export into a collection that cannot take them (problem).
    static bool queueLetsOptionsChange(int stage, const QString& problem);

    HVXPreferencesSources m_sources;
    bool m_showsSupportSection = false;
    int m_selectedSection = 0;
    QString m_feedbackMessage;
    bool m_availabilityKnown = false;
    bool m_traktorDBAvailable = false;
    bool m_rekordboxDBAvailable = false;
    QString m_traktorProblem;
    QString m_rekordboxProblem;
    bool m_showReExportCuePointsProgress = false;
    std::vector<std::unique_ptr<Observe>> m_observations;
    std::vector<HVXNotificationObserver> m_notificationObservers;
    std::unique_ptr<HVXSettingsBinder> m_binder;
    QPointer<HVXPreferencesTableView> m_tableView;
    QPointer<QStackedWidget> m_tabView;
    QPointer<QWidget> m_specialEditionView;
    QPointer<ExpansionToolTipTextField> m_versionTextField;
    QPointer<ExpansionToolTipTextField> m_copyrightTextField;
    QPointer<QLineEdit> m_traktorPathField;
    QPointer<QLineEdit> m_rekordboxPathField;
    QPointer<HVXThemeTextView> m_feedbackView;
    QPointer<QWidget> m_warningWindow;
};
