#pragma once
/*
 * HVXDataSongEditorViewController: the song editor panel. It shows one song (a library song or
 * a queued file's scratch song) on the zooming lanes with its title, tempo, key and energy, plays
 * it through the shared HVXAudioPlayer under a playhead polled 60 times a second while it plays,
 * and runs the editor's commands: play and pause (a pause keeps the place), segment jumps, the
 * check-downbeat button, adding, splitting and combining segments, the lanes' context menu and
 * pop-overs, and drops of one song row.
 *
 * Loading:
 * - setDataSong hands the song to the player (starting it when autoplay is asked for: the
 *   "autoplay option" setting is 0, decided once per song change; restoration never plays), to
 *   the lanes and the tagger, fits the song and polls the playhead once. The same song again
 *   changes nothing.
 * - loadSong of a queued file without a stored song shows its scratch song and, while that lacks
 *   beats or a waveform, analyses the file in the background under a spinner. The spinner goes
 *   when the analysis fails or its waveform shows (any image applied, or its render ending either
 *   way). A later stored song of the file replaces the scratch song. Callbacks of an abandoned
 *   analysis are ignored.
 * - The song deleted from the store clears the editor and asks the delegate to close it.
 * - encodeRestorableState/restoreState keep the song's object URI in QSettings.
 *
 * Commands: refused edits beep (HVXBeep) and change nothing. Drops are accepted only from a
 * song table (HVXSongRowDragSource) for exactly one row in range whose song is the one the drag
 * names. Main thread only.
 */
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "HVXAnalyzingIndicator.h"
#include "HVXDataSongEditorContainerView.h"
#include "HVXDataSongEditorView.h"
#include "HVXDownbeatButton.h"
#include "HVXEditorControls.h"
#include "HVXKeywheelControl.h"
#include "HVXPrepareTitleTextField.h"
#include "HVXSegmentSelectorViewControllers.h"
#include "HVXSongSegmentsView.h"
#include "platform/foundation/HVXError.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/managedobjects/HVXManagedObject.h"
#include "platform/toolkit/HVXExternalScroller.h"
#include "platform/toolkit/HVXViewController.h"

class BorderedTextField;
class HVXAnalysisFile;
class HVXAudioAnalyzer;
class HVXAudioPlayer;
class HVXDataSongEditorScrollView;
class HVXDataSongWaveform;
class HVXUndoManager;
class CuePointSegment;
class CuePointTagger;
class Observe;
class QAbstractButton;
class QMimeData;

class HVXDataSongEditorDelegate {
public:
    virtual ~HVXDataSongEditorDelegate() = default;
    virtual void closeSongEditor() = 0;
    virtual void loadPreviousSong() = 0;
    virtual void loadNextSong() = 0;
    virtual void togglePianoKeyboard() {}
};

class HVXDataSongEditorViewController : public HVXViewController,
                                        public HVXDataSongEditorViewDelegate,
                                        public HVXSegmentsEditorViewDelegate {
    Q_OBJECT
public:
    using Clock = std::function<double()>;  // seconds, monotonic

    static constexpr int kPollIntervalMs = 1000 / 60;
    static constexpr double kJumpBackThreshold = 0.5;
    static constexpr double kDownbeatStopThreshold = 0.2;
    static constexpr double kCombineNeighbourDistance = 6.0;
    static constexpr int kIndicatorSize = 36;
    static constexpr int kIndicatorCentreOffset = -26;
    static inline const QString kRestorableSongURIKey =
        QStringLiteral("HVXDataSongEditorViewController_dataSongURI");

    static QString nibName() { return QStringLiteral("DataSongEditor"); }

    explicit HVXDataSongEditorViewController(std::shared_ptr<HVXAudioPlayer> audioController);
    ~HVXDataSongEditorViewController() override;

    HVXDataSongEditorDelegate* delegate() const { return m_delegate; }
    void setDelegate(HVXDataSongEditorDelegate* delegate) { m_delegate = delegate; }
    HVXAudioPlayer& audioController() const { return *m_audioController; }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Showing a song.
    void loadSong(const std::shared_ptr<HVXDataSong>& song);
    void loadSong(const std::shared_ptr<HVXAnalysisFile>& file);
    // Anything else: logged and ignored.
    void loadSong(const QVariant& item);
    const std::shared_ptr<HVXDataSong>& dataSong() const { return m_dataSong; }
    void setDataSong(const std::shared_ptr<HVXDataSong>& song);
    void setRepresentedObject(const QVariant& object) override;
    // The shown song's own undo manager (the window's Undo and Redo act on editor edits).
    HVXUndoManager* undoManager() const;
    QList<std::shared_ptr<HVXManagedObject>> sortedKeySegments() const;
    QList<std::shared_ptr<HVXManagedObject>> sortedEnergySegments() const;
    bool shouldStartPlaybackWhenTrackLoads() const { return m_shouldStartPlayback; }
    bool isAnalyzing() const { return m_beatsAndWaveformAnalyzer != nullptr; }
    HVXAnalyzingIndicator* analyzingIndicator() const { return m_analyzingIndicator; }

    void encodeRestorableState(QSettings& state) const;
    void restoreState(const QSettings& state);

    // Outlets.
    HVXDataSongEditorView* dataSongEditorView() const { return m_dataSongEditorView; }
    HVXDataSongEditorScrollView* scrollView() const { return m_scrollView; }
    HVXExternalScroller* scroller() const { return m_scroller; }
    QAbstractButton* playButton() const { return m_playButton; }
    QAbstractButton* zoomInButton() const { return m_zoomInButton; }
    QAbstractButton* zoomOutButton() const { return m_zoomOutButton; }
    HVXDownbeatButton* checkDownbeatButton() const { return m_checkDownbeatButton; }
    // Enabled while a cue point can be added at the playhead (canAddCuePoint).
    QAbstractButton* addCueButton() const { return m_addCueButton; }
    QMenu* segmentsContextMenu() const { return m_segmentsContextMenu; }
    QAction* splitSegmentAction() const { return m_splitSegmentAction; }
    QAction* combineSegmentsAction() const { return m_combineSegmentsAction; }
    HVXEditorTitleView* titleView() const { return m_titleView; }
    HVXAttributedLabel* timeLabel() const { return m_timeLabel; }
    HVXSegmentKeySelectorViewController* keyEditorPopover() const { return m_keyPopover.get(); }
    HVXSegmentEnergySelectorViewController* energyLevelEditorPopover() const {
        return m_energyPopover.get();
    }
    double contextMenuTime() const { return m_contextMenuTime; }
    const std::shared_ptr<CuePointTagger>& cuePointTagger() const { return m_cuePointTagger; }

    // Commands.
    void pollPlaybackTime();
    // Starts, or stops and returns to the start of the cue-point segment that was playing.
    void togglePlayback();
    // The key pop-over for the whole song, under the sender (a click on the key title opens it).
    void showSongKeyPopover(QWidget& sender);
    void jumpToPreviousSegment();
    void jumpToNextSegment();
    void jumpToSegment(int number);
    bool canJumpToSegment(int number) const;
    bool canJumpToPreviousSegment() const;
    bool canJumpToNextSegment() const;
    void checkDownbeat();
    void checkDownbeatReleased();
    void checkDownbeatForSegment(const CuePointSegment& segment);
    void playSegment(const CuePointSegment& segment);
    bool canAddCuePoint() const;
    void updateAddCueButton();
    void addCuePoint();
    // From a button: splits the cue-point segment at the playhead, after the "Segment Split"
    // alert unless suppressed.
    void splitSegment();
    // From the context menu: splits the menu's lane's selected segment at the menu's time.
    void splitSegmentFromMenu();
    void splitSegmentAtTime(const HVXSegmentStrip::Segment& segment, double time);
    void combineSegments();
    void validateContextMenu();
    void loadPreviousSong();
    void loadNextSong();
    void toggleVirtualPiano();

    // HVXSegmentsEditorViewDelegate
    void songSegmentsViewSegmentClicked(HVXSongSegmentsView& view,
                                        const HVXSegmentStrip::Segment& segment,
                                        double time) override;
    QMenu* songSegmentsViewContextMenuForSegment(HVXSongSegmentsView& view,
                                                 const HVXSegmentStrip::Segment& segment,
                                                 double time) override;
    void segmentsEditorViewPlayButtonClickedForSegment(HVXSegmentsEditorView& view,
                                                       const CuePointSegment& segment) override;

    // Drops: a drag of one row of a song table (source), in range and still showing the song
    // the drag names; the drop plays that row.
    bool acceptsSongRowDrag(const QMimeData* data, QObject* source, int* row = nullptr) const;
    bool dropSongRow(const QMimeData* data, QObject* source);

    // HVXDataSongEditorViewDelegate
    bool dataSongEditorViewShouldAcceptDrag(HVXDataSongEditorView& view,
                                            const QDragEnterEvent& event) override;
    bool dataSongEditorViewAcceptDrop(HVXDataSongEditorView& view,
                                      const QDropEvent& event) override;
    void dataSongEditorViewDidScroll(HVXDataSongEditorView& view) override;

    // Titles.
    QString fileName() const;
    QString songName() const;
    QString keyTitle() const;
    QString energyTitle() const;
    // "<key> - <energy>", the energy in the title's quieter colour; empty before the song's
    // analysis.
    HVXAttributedString keyEnergyTitle() const;
    QString tempoTitle() const;
    QString artistSongTitle() const;

signals:
    // The shown song (the represented object) changed.
    void dataSongChanged();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    class AnalyzerDelegate;

    void setDataSong(const std::shared_ptr<HVXDataSong>& song, bool autoplay);
    // What every load does first: shows the editor and abandons a running analysis.
    void prepareToLoad();
    void setObservedFile(const std::shared_ptr<HVXAnalysisFile>& file);
    void startAnalysis(const QUrl& url);
    void analysisDidFinish(HVXAudioAnalyzer& analyzer);
    void analysisDidFail(HVXAudioAnalyzer& analyzer, const HVXError& error);
    void setAnalyzingIndicator(bool shown);
    void databaseWillDeleteSong(const std::shared_ptr<HVXDataSong>& song);
    void appearanceChanged();
    void updateTitles();
    // The player's time in the editor's header.
    std::optional<HVXAttributedString> playbackTimeTitle() const;
    double waveformDuration() const;
    double playheadTime() const;
    void setPlaybackTimeAndCentre(double time);
    // The nearest beat of the song's grid, or time without beats.
    double beatSnappedTime(double time) const;
    void splitCuePointSegmentAtTime(const CuePointSegment& segment, double time);
    void forgetContextMenu();
    // Key or energy segments, through the song's own combine.
    void combineStoredSegments(const HVXSegmentStrip::Segment& first,
                               const HVXSegmentStrip::Segment& second);
    void showPopover(HVXViewController& popover, const HVXSegmentStrip::Segment& segment,
                     HVXSongSegmentsView& lane);
    void showPopover(HVXViewController& popover, const std::shared_ptr<HVXDataSong>& song,
                     QWidget& view);
    bool eventFilter(QObject* watched, QEvent* event) override;
    double now() const { return m_clock(); }

    std::shared_ptr<CuePointTagger> m_cuePointTagger;
    std::shared_ptr<HVXAudioPlayer> m_audioController;
    HVXDataSongEditorDelegate* m_delegate = nullptr;
    std::shared_ptr<HVXDataSong> m_dataSong;
    bool m_shouldStartPlayback = false;
    Clock m_clock;
    std::optional<double> m_checkDownbeatMouseDownTime;
    QPointer<HVXSongSegmentsView> m_segmentsViewDisplayingMenu;
    double m_contextMenuTime = -1.0;
    QTimer m_playbackTimePollTimer;

    std::shared_ptr<HVXAudioAnalyzer> m_beatsAndWaveformAnalyzer;
    std::shared_ptr<AnalyzerDelegate> m_analyzerDelegate;
    std::shared_ptr<HVXDataSongWaveform> m_temporaryWaveform;
    std::shared_ptr<HVXAnalysisFile> m_observedFile;
    QMetaObject::Connection m_observedFileConnection;
    QMetaObject::Connection m_waveformShownConnection;

    QPointer<HVXDataSongEditorView> m_dataSongEditorView;
    QPointer<HVXDataSongEditorScrollView> m_scrollView;
    QPointer<HVXExternalScroller> m_scroller;
    QPointer<QAbstractButton> m_playButton;
    QPointer<QAbstractButton> m_zoomInButton;
    QPointer<QAbstractButton> m_zoomOutButton;
    QPointer<HVXDownbeatButton> m_checkDownbeatButton;
    QPointer<QAbstractButton> m_addCueButton;
    QPointer<QMenu> m_segmentsContextMenu;
    QPointer<QAction> m_splitSegmentAction;
    QPointer<QAction> m_combineSegmentsAction;
    QPointer<HVXEditorTitleView> m_titleView;
    QPointer<HVXPrepareTitleTextField> m_titleField;
    // Key (tinted with the song's key colour), energy and tempo, in bordered fields.
    QPointer<BorderedTextField> m_keyField;
    QPointer<BorderedTextField> m_energyField;
    QPointer<BorderedTextField> m_tempoField;
    QPointer<HVXAttributedLabel> m_timeLabel;
    QPointer<HVXAnalyzingIndicator> m_analyzingIndicator;
    std::unique_ptr<HVXSegmentKeySelectorViewController> m_keyPopover;
    std::unique_ptr<HVXSegmentEnergySelectorViewController> m_energyPopover;

    std::vector<HVXNotificationObserver> m_observers;
    std::unique_ptr<Observe> m_keyViewOptionObservation;
    std::vector<QMetaObject::Connection> m_songConnections;
};
