#pragma once
/*
 * The audio-quality panel under the song list (the rules are HVXAudioMessageState's).
 * - HVXAudioMessageView: a themed message panel with a title, the warning text, a fix button and
 *   a status line. Its mode comes from what it is given: with the analysis controller it is the
 *   browse pane's panel; the sidebar's selection tells "Improve Tracks" and the analysis queue.
 *   It relays out (height 84 or 0, fading title, text and button in or out over 0.2 s) when the
 *   selections, the counters, the analysis status, the taggers, the DJ export queues or the
 *   setting change, and recolours on each theme change.
 * - HVXAudioImproveView: the "Improve Tracks" summary shown inside the panel, with its own
 *   background; its dismiss button hides every summary until the application ends.
 * - HVXMessageTextField: a label of the panels.
 * Main thread only.
 */
#include <QLabel>
#include <QPointer>
#include <memory>
#include <vector>

#include "HVXAudioMessageState.h"
#include "HVXAudioWarningController.h"
#include "Harmovexia/theme/HVXMessageView.h"
#include "platform/foundation/HVXNotificationCenter.h"

class HVX8ColoredButton;
class HVXAnalysisController;
class HVXArrayController;
class HVXBrowsePaneBindingsHelper;
class HVXCollectionsArrayController;
class HVXDataSong;
class Observe;
class QGraphicsOpacityEffect;

class HVXMessageTextField : public QLabel {
    Q_OBJECT
public:
    explicit HVXMessageTextField(QWidget* parent = nullptr);
};

class HVXAudioImproveView;

class HVXAudioMessageView : public HVXMessageView {
    Q_OBJECT
public:
    explicit HVXAudioMessageView(QWidget* parent = nullptr);
    ~HVXAudioMessageView() override;

    // What the panel watches; each may be null. The objects must outlive the panel or be
    // replaced first.
    void setCollectionsController(HVXCollectionsArrayController* controller);
    void setItemController(HVXArrayController* controller);
    void setBindingsHelper(HVXBrowsePaneBindingsHelper* helper);
    void setAnalysisController(HVXAnalysisController* controller);
    // Replaces the looked-up application (tests).
    void setWarningController(HVXAudioWarningController controller);

    static bool isDismissed();
    // Tests: the flag lives as long as the process.
    static void resetDismissed();

    HVXAudioMessageState state() const;
    std::shared_ptr<HVXDataSong> selectedSong() const;
    bool isShowingWarning() const { return m_isShowingWarning; }
    HVXMessageTextField& titleField() const { return *m_titleField; }
    HVXMessageTextField& messageField() const { return *m_messageField; }
    HVXMessageTextField& countField() const { return *m_countField; }
    HVX8ColoredButton& fixButton() const { return *m_fixButton; }
    HVXAudioImproveView& improveView() const { return *m_improveView; }

    void fix();
    void dismiss();
    void updateLayout();

    QSize sizeHint() const override;

protected:
    void appearanceChanged() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMode();
    void updateMessage();
    void updateCountField();
    void setupTextFields();
    void layoutChildren();
    void relayoutIfShowingChanged();
    void fadeFinished();
    // A tagger started, progressed or stopped. Taggers are known from their notifications, so
    // the panel makes none (the shared ones open the store).
    void taggerChanged(HVXTagger* tagger);

    QPointer<HVXCollectionsArrayController> m_collectionsController;
    QPointer<HVXArrayController> m_itemController;
    QPointer<HVXBrowsePaneBindingsHelper> m_bindingsHelper;
    QPointer<HVXAnalysisController> m_analysisController;
    QPointer<HVXTagger> m_cuePointTagger;
    QPointer<HVXTagger> m_tagger;
    std::vector<QMetaObject::Connection> m_connections;
    HVXAudioWarningController m_warningController;
    bool m_isShowingWarning = false;
    // Where the last fade went: the warning in (YES) or out.
    bool m_fadedIn = false;
    HVXMessageTextField* m_titleField;
    HVXMessageTextField* m_messageField;
    HVXMessageTextField* m_countField;
    HVX8ColoredButton* m_fixButton;
    HVXAudioImproveView* m_improveView;
    QGraphicsOpacityEffect* m_countOpacity;
    std::vector<QGraphicsOpacityEffect*> m_warningOpacities;
    std::vector<HVXNotificationObserver> m_observers;
    std::unique_ptr<Observe> m_settingObservation;
};

class HVXAudioImproveView : public HVXMessageView {
    Q_OBJECT
public:
    explicit HVXAudioImproveView(HVXAudioMessageView& panel);

    static QColor backgroundColor();
    HVXMessageTextField& improveTitle() const { return *m_improveTitle; }
    HVXMessageTextField& summaryField() const { return *m_summaryField; }
    HVX8ColoredButton& dismissButton() const { return *m_dismissButton; }
    // The summary for the counters' clipped peaks and quiet or loud songs.
    void updateImproveFields(quint64 clipCount, quint64 quietOrLoudCount);
    void setupTextFields();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HVXMessageTextField* m_improveTitle;
    HVXMessageTextField* m_summaryField;
    HVX8ColoredButton* m_fixButton;
    HVX8ColoredButton* m_dismissButton;
};
