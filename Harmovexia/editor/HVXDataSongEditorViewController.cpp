/*
 * Builds the song editor's widgets and keeps them in step with one shown song, the audio player
 * and the appearance. The ways of loading, restoring and clearing a song meet in setDataSong,
 * which hands it to the player, the lanes and the titles in a fixed order. An analysis row without
 * a stored song shows its scratch song instead: an analyzer supplies missing beats or waveform,
 * and the row is watched until its stored song can take over. loadView creates the widgets and
 * viewDidLoad connects them to the player, the settings and the notifications. Analyzer reports
 * count only while they come from the current analyzer.
 */
#include "HVXDataSongEditorViewController.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "CuePointTagger.h"
#include "HVXAnalyzingIndicator.h"
#include "HVXAudioPlayer.h"
#include "HVXDataSongEditorContainerView.h"
#include "HVXDataSongEditorScrollView.h"
#include "HVXDataSongEnergySegmentsView.h"
#include "HVXDataSongKeySegmentsView.h"
#include "HVXDownbeatButton.h"
#include "HVXEditorControls.h"
#include "HVXPrepareTitleTextField.h"
#include "HVXRulerView.h"
#include "HVXSegmentSelectorViewControllers.h"
#include "HVXTransportButton.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/HVXAudioAnalyzer.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/theme/BorderedTextField.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "Harmovexia/theme/tables/HVXHarmovexiaExternalScroller.h"
#include "analysis/HVXBeats.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDataSongWaveform.h"
#include "store/HVXDatabase.h"

namespace {

constexpr double kCornerRadius = 5.0;
constexpr int kTitleHeight = 36;
constexpr int kControlsHeight = 28;
constexpr int kCheckDownbeatWidth = 140;
constexpr QSize kTransportButtonSize(28, 24);
// The check-downbeat button fires while held: first after 0.1 s, then every 0.05 s.
constexpr int kDownbeatFirstFiringMs = 100;
constexpr int kDownbeatFiringIntervalMs = 50;
constexpr double kTitleFieldPoints = 15.0;
constexpr double kKeyEnergyFallbackPoints = 14.0;
// Room around a title field's text: the cell's own insets and the border.
constexpr QMargins kTitleFieldMargins(6, 3, 6, 3);
constexpr double kScrollerControlAlpha = 0.3;
constexpr double kScrollerHighlightAlpha = 0.4;

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

QColor backgroundColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::dark2Color() : HVXColors::bgColor();
}

// The ruler's ticks and times, plain to read on the editor's background in either look.
QColor rulerLabelColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::darkTextGrayColor()
                                          : HVXColors::darkBlueGrayColor();
}

// The field starts hidden and appears once showTitle() gives it a text. It has no parent until the
// caller adds it to a layout.
BorderedTextField* titleField(const QString& name, std::unique_ptr<BorderedTextFieldCell> cell =
                                                       std::make_unique<BorderedTextFieldCell>()) {
    auto* field = new BorderedTextField(std::move(cell));
    field->setObjectName(name);
    field->setFont(
        HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), kTitleFieldPoints));
    field->setContentsMargins(kTitleFieldMargins);
    field->hide();
    return field;
}

// An empty title hides its field, border and all.
void showTitle(BorderedTextField& field, const QString& title) {
    field.setText(title);
    field.setVisible(!title.isEmpty());
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// The editor's root: a rounded rectangle in the background colour.
class EditorRootView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(path, backgroundColor());
    }
};

// Null when the song has no waveform, and also when the stored object is of another class.
std::shared_ptr<HVXNewWaveform> waveformObject(const HVXDataSong& song) {
    const auto stored = song.waveform();
    return stored ? std::dynamic_pointer_cast<HVXNewWaveform>(stored->object()) : nullptr;
}

// Returns the segments as base class pointers, so key and energy segments can be handled by the
// same code. The sort is stable: segments starting at 30, 0 and 30 come out as 0 and then the two
// at 30 in their former order.
template <class Segment>
QList<std::shared_ptr<HVXManagedObject>> sortedByStartTime(
    const QList<std::shared_ptr<Segment>>& segments) {
    QList<std::shared_ptr<HVXManagedObject>> sorted(segments.begin(), segments.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return HVXDataSongSegmentsLaneView::startTime(a) <
               HVXDataSongSegmentsLaneView::startTime(b);
    });
    return sorted;
}

// Null for missing beats and for beats of another class alike; callers treat both as not analysed.
std::shared_ptr<HVXBeats> beatsOf(const HVXDataSong& song) {
    return std::dynamic_pointer_cast<HVXBeats>(song.beats());
}

}  // namespace

// Forwards the analyzer's report to the controller while both exist.
class HVXDataSongEditorViewController::AnalyzerDelegate : public HVXAudioAnalyzerDelegate {
public:
    explicit AnalyzerDelegate(HVXDataSongEditorViewController& controller)
        : m_controller(&controller) {}
    void analysisDidFinish(HVXAudioAnalyzer& analyzer) override {
        if (m_controller) m_controller->analysisDidFinish(analyzer);
    }
    void analysisDidFail(HVXAudioAnalyzer& analyzer, const HVXError& error) override {
        if (m_controller) m_controller->analysisDidFail(analyzer, error);
    }

private:
    // Clears itself when the controller is destroyed, so a report that arrives later is dropped.
    QPointer<HVXDataSongEditorViewController> m_controller;
};

HVXDataSongEditorViewController::HVXDataSongEditorViewController(
    std::shared_ptr<HVXAudioPlayer> audioController)
    : m_cuePointTagger(std::make_shared<CuePointTagger>()),
      m_audioController(std::move(audioController)) {
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    // Seconds since the controller was made, from a timer rather than the time of day:
    // 2,500,000,000 ns reads as 2.5.
    m_clock = [elapsed] { return double(elapsed->nsecsElapsed()) / 1e9; };
    m_analyzerDelegate = std::make_shared<AnalyzerDelegate>(*this);
}

// QObject would drop these connections by itself only after this class's members are gone. Ending
// them here keeps a late signal from running a handler on destroyed members.
HVXDataSongEditorViewController::~HVXDataSongEditorViewController() {
    m_playbackTimePollTimer.stop();
    for (const QMetaObject::Connection& connection : m_songConnections) disconnect(connection);
    disconnect(m_observedFileConnection);
    disconnect(m_waveformShownConnection);
}

// The widgets are created without parents; adding them to a layout that is installed on a widget
// gives them one, and with it an owner.
QWidget* HVXDataSongEditorViewController::loadView() {
    auto* root = new EditorRootView;
    root->setObjectName(QStringLiteral("dataSongEditor"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_titleView = new HVXEditorTitleView;
    m_titleView->setFixedHeight(kTitleHeight);
    auto* titleLayout = new QHBoxLayout(m_titleView);
    titleLayout->setContentsMargins(0, 0, 12, 0);
    titleLayout->setSpacing(16);
    m_titleField = new HVXPrepareTitleTextField;
    m_titleView->setSlantedView(m_titleField);
    titleLayout->addWidget(m_titleField);
    auto keyCell = std::make_unique<BorderedKeyTextFieldCell>();
    // Asks for the key at the time of the call, so the cell needn't be told when the song changes.
    keyCell->setEditorController([this] { return m_dataSong ? m_dataSong->key() : QString(); });
    m_keyField = titleField(QStringLiteral("keyField"), std::move(keyCell));
    m_keyField->setCursor(Qt::PointingHandCursor);
    // The controller sees the key field's events before the field does.
    m_keyField->installEventFilter(this);
    m_energyField = titleField(QStringLiteral("energyField"));
    m_tempoField = titleField(QStringLiteral("tempoField"));
    for (BorderedTextField* field : {m_keyField, m_energyField, m_tempoField})
        titleLayout->addWidget(field);
    // Takes up the free width, which pushes the time label to the right edge.
    titleLayout->addStretch(1);
    m_timeLabel = new HVXAttributedLabel;
    m_timeLabel->setObjectName(QStringLiteral("playbackTime"));
    titleLayout->addWidget(m_timeLabel);
    layout->addWidget(m_titleView);

    auto* container = new HVXDataSongEditorContainerView;
    auto* containerLayout = new QVBoxLayout(container);
    const int outline = int(HVXDataSongEditorContainerView::kOutlineWidth);
    // Margins as wide as the outline keep the scroll view from covering what the container paints
    // around it.
    containerLayout->setContentsMargins(outline, outline, outline, outline);
    m_scrollView = new HVXDataSongEditorScrollView;
    m_dataSongEditorView = new HVXDataSongEditorView;
    m_scrollView->setDocumentView(m_dataSongEditorView);
    containerLayout->addWidget(m_scrollView);
    container->setEditorScrollView(m_scrollView);
    layout->addWidget(container, 1);

    auto* controls = new QWidget;
    controls->setFixedHeight(kControlsHeight);
    auto* controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(8, 2, 8, 2);
    const auto addIcon = [&](const QString& name, char32_t glyph,
                             void (HVXDataSongEditorViewController::*action)(),
                             std::optional<char32_t> checkedGlyph = {}) {
        auto* button = new HVXEditorIconButton(glyph, checkedGlyph);
        button->setObjectName(name);
        connect(button, &QAbstractButton::clicked, this, action);
        controlsLayout->addWidget(button);
        return button;
    };
    // The zoom buttons act on the scroll view, enabled while it can zoom that way.
    const auto addZoom = [&](const QString& name, char32_t glyph, const QString& toolTip,
                             void (HVXDataSongEditorScrollView::*zoom)()) {
        auto* button = new HVXEditorIconButton(glyph);
        button->setObjectName(name);
        button->setToolTip(toolTip);
        // No song is shown yet. The canZoomChanged() handler connected in viewDidLoad() enables
        // the button later.
        button->setEnabled(false);
        // The unary * binds tighter than .*, so this calls the chosen zoom method on the object
        // that m_scrollView points to.
        connect(button, &QAbstractButton::clicked, this, [this, zoom] { (*m_scrollView.*zoom)(); });
        controlsLayout->addWidget(button);
        return button;
    };
    // The segment skips: transport buttons, tag 0 pointing left, 1 right.
    const auto addTransport = [&](const QString& name, int tag,
                                  void (HVXDataSongEditorViewController::*action)()) {
        auto* button = new HVXTransportButton;
        button->setObjectName(name);
        button->setTag(tag);
        button->setFixedSize(kTransportButtonSize);
        connect(button, &QAbstractButton::clicked, this, action);
        controlsLayout->addWidget(button);
    };
    addTransport(QStringLiteral("previousSegment"), 0,
                 &HVXDataSongEditorViewController::jumpToPreviousSegment);
    m_playButton =
        addIcon(QStringLiteral("play"), HVXEditorIconButton::kPlayGlyph,
                &HVXDataSongEditorViewController::togglePlayback, HVXEditorIconButton::kPauseGlyph);
    // The button needs a checked state to have a use for the pause glyph, which is passed above as
    // its checked glyph.
    m_playButton->setCheckable(true);
    addTransport(QStringLiteral("nextSegment"), 1,
                 &HVXDataSongEditorViewController::jumpToNextSegment);
    m_checkDownbeatButton = new HVXDownbeatButton;
    m_checkDownbeatButton->setObjectName(QStringLiteral("checkDownbeat"));
    m_checkDownbeatButton->blendoraCell().setTitle(tr("Check Downbeat"));
    m_checkDownbeatButton->setFixedWidth(kCheckDownbeatWidth);
    controlsLayout->addWidget(m_checkDownbeatButton);
    m_addCueButton = addIcon(QStringLiteral("splitSegment"), HVXEditorIconButton::kAddGlyph,
                             &HVXDataSongEditorViewController::splitSegment);
    m_scroller = new HVXThemeExternalScroller;
    m_scroller->setOrientation(Qt::Horizontal);
    controlsLayout->addWidget(m_scroller, 1);
    m_zoomOutButton = addZoom(QStringLiteral("zoomOut"), HVXEditorIconButton::kZoomOutGlyph,
                              tr("Zoom Out"), &HVXDataSongEditorScrollView::zoomOut);
    m_zoomInButton = addZoom(QStringLiteral("zoomIn"), HVXEditorIconButton::kZoomInGlyph,
                             tr("Zoom In"), &HVXDataSongEditorScrollView::zoomIn);
    addIcon(QStringLiteral("virtualPiano"), HVXEditorIconButton::kPianoGlyph,
            &HVXDataSongEditorViewController::toggleVirtualPiano);
    layout->addWidget(controls);

    // The root owns the menu. Its actions are validated anew each time it is about to show.
    m_segmentsContextMenu = new QMenu(root);
    m_splitSegmentAction = m_segmentsContextMenu->addAction(
        tr("Split Segment"), this, &HVXDataSongEditorViewController::splitSegmentFromMenu);
    m_combineSegmentsAction = m_segmentsContextMenu->addAction(
        tr("Delete Segment"), this, &HVXDataSongEditorViewController::combineSegments);
    return root;
}

// Connects what loadView() built. The colours set here are copies, so appearanceChanged() has to
// set those that depend on the look again.
void HVXDataSongEditorViewController::viewDidLoad() {
    HVXViewController::viewDidLoad();
    m_dataSongEditorView->setDelegate(this);
    m_dataSongEditorView->setBackgroundColor(backgroundColor());

    auto* ruler = new HVXRulerView;
    ruler->setMeasurementUnits(QStringLiteral("Seconds"));
    ruler->setClientView(m_dataSongEditorView);
    ruler->setOriginOffset(0.0);
    ruler->setBackgroundColor(backgroundColor());
    ruler->setLabelColor(rulerLabelColor());
    // Both views need the ruler: the document repaints it when the song changes or the view
    // scrolls, and holds it weakly, while the scroll view places and owns it.
    m_dataSongEditorView->setRulerView(ruler);
    m_scrollView->setRulerView(ruler);
    m_scrollView->setBackgroundColor(backgroundColor());

    // The signal doesn't say which direction changed, so both buttons are refreshed.
    connect(m_scrollView, &HVXDataSongEditorScrollView::canZoomChanged, this, [this] {
        m_zoomInButton->setEnabled(m_scrollView->canZoomIn());
        m_zoomOutButton->setEnabled(m_scrollView->canZoomOut());
    });

    if (m_scroller) {
        m_scroller->setScrollView(m_scrollView);
        m_scroller->setBackgroundColor(QColor(Qt::transparent));
        m_scroller->setControlColor(withAlpha(HVXColors::darkBlueColor(), kScrollerControlAlpha));
        m_scroller->setHighlightColor(
            withAlpha(HVXColors::darkBlueColor(), kScrollerHighlightAlpha));
        m_scroller->setTrackColor(QColor(Qt::transparent));
    }

    for (HVXSongSegmentsView* lane : m_dataSongEditorView->segmentLanes()) {
        lane->setDelegate(this);
        lane->setAllowsSelection(true);
    }
    m_dataSongEditorView->segmentsEditorView().strip().setAllowsMultipleSelection(false);

    // While the button is held, clicked() comes again and again, at about 0.1, 0.15 and 0.2 s and
    // so on, so checkDownbeat() has to cope with repeated calls. The end of the press is reported
    // separately by mouseUpAction().
    m_checkDownbeatButton->setAutoRepeat(true);
    m_checkDownbeatButton->setAutoRepeatDelay(kDownbeatFirstFiringMs);
    m_checkDownbeatButton->setAutoRepeatInterval(kDownbeatFiringIntervalMs);
    connect(m_checkDownbeatButton, &QAbstractButton::clicked, this,
            &HVXDataSongEditorViewController::checkDownbeat);
    connect(m_checkDownbeatButton, &HVXDownbeatButton::mouseUpAction, this,
            &HVXDataSongEditorViewController::checkDownbeatReleased);

    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(
        HVXDatabaseWillDeleteSongNotification, nullptr, [this](const HVXNotification& note) {
            // A notification without the song gives a null pointer here, which
            // databaseWillDeleteSong() ignores.
            databaseWillDeleteSong(note.userInfo()
                                       .value(HVXDatabaseSongToDeleteKey)
                                       .value<std::shared_ptr<HVXDataSong>>());
        }));
    // The shown key's notation is read through a cache that hears of the change by the same
    // signal; the titles are remade once every observer of it has run.
    m_keyViewOptionObservation =
        std::make_unique<Observe>(&defaults(), HVXKeyViewOptionKey, [this](const QVariant&) {
            QMetaObject::invokeMethod(this, &HVXDataSongEditorViewController::updateTitles,
                                      Qt::QueuedConnection);
        });
    m_observers.push_back(
        center.addObserver(HVXThemeChangedNotification, nullptr,
                           [this](const HVXNotification&) { appearanceChanged(); }));
    // The label gets the recoloured title, not the player's own string.
    connect(m_audioController.get(), &HVXAudioPlayer::playbackTimeStringChanged, this,
            [this] { m_timeLabel->setAttributedString(playbackTimeTitle()); });

    // Qt's default coarse timer may be off by about 5 percent; the precise type keeps the
    // playhead's steps even.
    m_playbackTimePollTimer.setTimerType(Qt::PreciseTimer);
    m_playbackTimePollTimer.setInterval(kPollIntervalMs);
    connect(&m_playbackTimePollTimer, &QTimer::timeout, this,
            &HVXDataSongEditorViewController::pollPlaybackTime);
    // The playhead is polled only while the song plays: an idle window is woken by nothing.
    const auto followPlayback = [this] {
        if (m_audioController->isPlaying()) {
            m_playbackTimePollTimer.start();
        } else {
            m_playbackTimePollTimer.stop();
        }
        // Polled once on either change: after a stop the timer brings no further update, so this
        // one shows where playback ended.
        pollPlaybackTime();
    };
    connect(m_audioController.get(), &HVXAudioPlayer::playingChanged, this, followPlayback);
    // The signal tells only of later changes; this call covers a player that is already playing.
    followPlayback();

    connect(m_segmentsContextMenu, &QMenu::aboutToShow, this,
            &HVXDataSongEditorViewController::validateContextMenu);
    connect(&m_dataSongEditorView->segmentsEditorView(),
            &HVXSegmentsEditorView::playheadTimeChanged, this,
            &HVXDataSongEditorViewController::updateAddCueButton);
    m_dataSongEditorView->setCuePointTagger(m_cuePointTagger);
    updateTitles();
}

// Clears what belongs to an earlier load: the watched row, the running analysis and its indicator.
// The song itself stays until setDataSong() replaces it.
void HVXDataSongEditorViewController::prepareToLoad() {
    view()->show();
    // A running analysis is abandoned: its later report no longer matches and is ignored.
    setObservedFile(nullptr);
    m_beatsAndWaveformAnalyzer.reset();
    setAnalyzingIndicator(false);
}

void HVXDataSongEditorViewController::loadSong(const std::shared_ptr<HVXDataSong>& song) {
    // Runs even when the same song is loaded again, where setDataSong() returns at once; the
    // earlier row and analysis are still let go.
    prepareToLoad();
    setDataSong(song);
}

void HVXDataSongEditorViewController::loadSong(const std::shared_ptr<HVXAnalysisFile>& file) {
    // A null file empties the editor, and a row that already has its stored song loads that
    // directly. Both results of the conditional are a song pointer, so this calls the overload for
    // songs and not this one again.
    if (!file || file->song()) return loadSong(file ? file->song() : nullptr);
    prepareToLoad();
    const std::shared_ptr<HVXDataSong> scratch = file->analysisSong();
    // Has to follow prepareToLoad(), which ends the watching of any row.
    setObservedFile(file);
    // A scratch song that has both beats and a waveform is shown as it is; one missing piece is
    // enough to start the analyzer.
    if (scratch && (!beatsOf(*scratch) || !scratch->waveform())) {
        setAnalyzingIndicator(true);
        startAnalysis(file->fileURL());
    }
    setDataSong(scratch);
}

// An invalid variant empties the editor. A value of an unsupported type is only logged, and the
// current song stays.
void HVXDataSongEditorViewController::loadSong(const QVariant& item) {
    // The typed null pointer selects the overload for songs; a bare nullptr would be ambiguous
    // between the overloads.
    if (!item.isValid()) return loadSong(std::shared_ptr<HVXDataSong>());
    if (item.canConvert<std::shared_ptr<HVXDataSong>>()) {
        return loadSong(item.value<std::shared_ptr<HVXDataSong>>());
    }
    if (item.canConvert<std::shared_ptr<HVXAnalysisFile>>()) {
        return loadSong(item.value<std::shared_ptr<HVXAnalysisFile>>());
    }
    HVXLog(QStringLiteral("%1 isn't supported in %2.")
               .arg(QString::fromLatin1(item.typeName()),
                    QStringLiteral("-[HVXDataSongEditorViewController loadSong:]")));
}

void HVXDataSongEditorViewController::setRepresentedObject(const QVariant& object) {
    // A variant that holds something other than a song yields a null pointer, which empties the
    // editor.
    setDataSong(object.value<std::shared_ptr<HVXDataSong>>());
}

void HVXDataSongEditorViewController::setDataSong(const std::shared_ptr<HVXDataSong>& song) {
    setDataSong(song, HVXAudioPlayer::autoplaySetting());
}

// Every change of the shown song passes through here. Null is allowed and clears the player, the
// lanes and the titles. The order matters: the player comes before the duration, the duration
// before the zoom, and the signal last.
void HVXDataSongEditorViewController::setDataSong(const std::shared_ptr<HVXDataSong>& song,
                                                  bool autoplay) {
    // Setting the same song again neither restarts playback nor resets the zoom.
    if (song == m_dataSong) return;
    // Asking for the view makes sure that it is loaded, since the widgets used below don't exist
    // before that.
    view();
    m_dataSong = song;
    // Lets go of the waveform kept for the previous song; only analysisDidFinish() sets one.
    m_temporaryWaveform.reset();
    // The base class's version is named explicitly: this class's override calls setDataSong()
    // again.
    HVXViewController::setRepresentedObject(QVariant::fromValue(song));
    m_shouldStartPlayback = autoplay;
    // Otherwise changes to the previous song would go on updating the titles.
    for (const QMetaObject::Connection& connection : m_songConnections) disconnect(connection);
    m_songConnections.clear();
    if (song) {
        m_songConnections.push_back(
            connect(song.get(), &HVXManagedObject::valueChanged, this, [this] { updateTitles(); }));
        // Cue points added, moved, removed or brought back by an undo.
        if (HVXManagedObjectContext* context = song->managedObjectContext()) {
            m_songConnections.push_back(
                connect(context, &HVXManagedObjectContext::objectsDidChange, this,
                        &HVXDataSongEditorViewController::updateAddCueButton));
        }
    }
    m_audioController->setSong(song, autoplay);
    m_dataSongEditorView->setSong(song);
    double duration = waveformDuration();
    // The waveform's duration is preferred, and the player's is used when there is none, which is
    // why the player got the song first. The negated comparison also catches a duration that is
    // not a number.
    if (!(duration > 0)) duration = m_audioController->duration();
    m_dataSongEditorView->setSongDuration(duration);
    HVXSegmentsEditorView& cueLane = m_dataSongEditorView->segmentsEditorView();
    cueLane.setBeats(song ? beatsOf(*song) : nullptr);
    cueLane.setWaveform(song ? waveformObject(*song) : nullptr);
    m_titleField->setDataSong(song);
    updateTitles();
    // Has to come after the duration is set, because the scale is worked out from width and
    // duration. It does nothing when there is no song.
    m_scrollView->zoomToFit();
    pollPlaybackTime();
    updateAddCueButton();
    m_cuePointTagger->setSong(song);
    // Listeners find the player, the lanes, the titles and the tagger already on the new song.
    emit dataSongChanged();
}

// Edits are undone through the cue-point lane's manager; before the view is built there is none.
HVXUndoManager* HVXDataSongEditorViewController::undoManager() const {
    return m_dataSongEditorView ? m_dataSongEditorView->segmentsEditorView().undoManager()
                                : nullptr;
}

QList<std::shared_ptr<HVXManagedObject>> HVXDataSongEditorViewController::sortedKeySegments()
    const {
    return m_dataSong ? sortedByStartTime(m_dataSong->keySegments())
                      : QList<std::shared_ptr<HVXManagedObject>>();
}

QList<std::shared_ptr<HVXManagedObject>> HVXDataSongEditorViewController::sortedEnergySegments()
    const {
    return m_dataSong ? sortedByStartTime(m_dataSong->energySegments())
                      : QList<std::shared_ptr<HVXManagedObject>>();
}

// At most one row is watched: the former connection is dropped first, and null only ends the
// watching.
void HVXDataSongEditorViewController::setObservedFile(
    const std::shared_ptr<HVXAnalysisFile>& file) {
    disconnect(m_observedFileConnection);
    m_observedFile = file;
    if (!file) return;
    // The row announces its stored song through the properties that depend on it.
    m_observedFileConnection =
        connect(file.get(), &HVXAnalysisFile::canBeRatedChanged, this, [this] {
            if (!m_observedFile || !m_observedFile->song()) return;
            // Taken before the watching ends, because setObservedFile(nullptr) clears
            // m_observedFile.
            const std::shared_ptr<HVXDataSong> song = m_observedFile->song();
            setObservedFile(nullptr);
            // Replaces the scratch song by the stored one, with the user's autoplay setting as for
            // any other song.
            setDataSong(song);
        });
}

void HVXDataSongEditorViewController::startAnalysis(const QUrl& url) {
    // Stored in the member before the analysis starts, as a report is accepted only from the
    // analyzer that this member holds.
    m_beatsAndWaveformAnalyzer = HVXAudioAnalyzer::create();
    m_beatsAndWaveformAnalyzer->setDelegate(m_analyzerDelegate);
    m_beatsAndWaveformAnalyzer->analyzeFileAtURL(url);
}

void HVXDataSongEditorViewController::analysisDidFinish(HVXAudioAnalyzer& analyzer) {
    if (&analyzer != m_beatsAndWaveformAnalyzer.get()) return;
    // Moving leaves the member null, so a further report from this analyzer is ignored, while the
    // local pointer keeps the analyzer alive until its results have been read.
    const std::shared_ptr<HVXAudioAnalyzer> finished = std::move(m_beatsAndWaveformAnalyzer);
    if (!m_dataSong) return setAnalyzingIndicator(false);
    // Only what is missing is filled in; beats that the song already has are kept. The lane then
    // gets the beats as the song returns them.
    if (!beatsOf(*m_dataSong) && finished->beats()) {
        m_dataSong->setBeats(finished->beats());
        m_dataSongEditorView->segmentsEditorView().setBeats(beatsOf(*m_dataSong));
    }
    // Without a new waveform there is no image to wait for, so the spinner ends at once.
    if (m_dataSong->waveform() || !finished->waveform()) return setAnalyzingIndicator(false);
    // A song in no store holds its waveform weakly: the editor keeps it while it shows the song.
    m_temporaryWaveform =
        HVXDatabase::sharedDatabase()->tempWaveformWithWaveform(finished->waveform());
    m_dataSong->setWaveform(m_temporaryWaveform);
    // Any image of the new waveform, or its render ending either way, ends the spinner.
    disconnect(m_waveformShownConnection);
    m_waveformShownConnection = connect(&m_dataSongEditorView->segmentsEditorView(),
                                        &HVXNewWaveformView::waveformImageApplied, this,
                                        [this] { setAnalyzingIndicator(false); });
    const double duration = waveformDuration();
    // Until now the duration may have been the player's; the waveform's replaces it so that the
    // lanes and the waveform share one time scale.
    if (duration > 0) m_dataSongEditorView->setSongDuration(duration);
    // The completion may run after the controller is gone, so it checks a weak pointer instead of
    // capturing this.
    QPointer<HVXDataSongEditorViewController> self(this);
    m_dataSongEditorView->segmentsEditorView().setWaveform(finished->waveform(), [self](bool) {
        if (self) self->setAnalyzingIndicator(false);
    });
}

void HVXDataSongEditorViewController::analysisDidFail(HVXAudioAnalyzer& analyzer,
                                                      const HVXError& error) {
    if (&analyzer != m_beatsAndWaveformAnalyzer.get()) return;
    // Analyzer and spinner are cleared before the alert, whose exec() runs an event loop of its
    // own: meanwhile the editor can already be asked to load something else.
    m_beatsAndWaveformAnalyzer.reset();
    setAnalyzingIndicator(false);
    QStringList info;
    for (auto entry = error.userInfo().cbegin(); entry != error.userInfo().cend(); ++entry)
        info.append(entry.key() + QStringLiteral(" = ") + entry.value().toString());
    HVXLog(QStringLiteral("Audio analysis error: {%1}").arg(info.join(QStringLiteral("; "))));
    QMessageBox alert(QMessageBox::Warning, QCoreApplication::applicationName(),
                      error.localizedDescription(), QMessageBox::Ok, view());
    // Empty when the error gives no reason, and the alert then shows just its description.
    alert.setInformativeText(error.userInfo().value(HVXLocalizedFailureReasonKey).toString());
    alert.exec();
}

// Both directions may be repeated: showing keeps an indicator that is already there, and hiding
// without one does nothing further.
void HVXDataSongEditorViewController::setAnalyzingIndicator(bool shown) {
    if (!shown) {
        // The indicator no longer needs the waveform's signal once it is gone.
        disconnect(m_waveformShownConnection);
        delete m_analyzingIndicator;
        return;
    }
    if (m_analyzingIndicator) return;
    QWidget* root = view();
    m_analyzingIndicator = new HVXAnalyzingIndicator(root);
    m_analyzingIndicator->resize(kIndicatorSize, kIndicatorSize);
    // Centred in the root and shifted vertically by a fixed offset. The position is computed here,
    // when the indicator appears.
    m_analyzingIndicator->move((root->width() - kIndicatorSize) / 2,
                               (root->height() - kIndicatorSize) / 2 + kIndicatorCentreOffset);
    m_analyzingIndicator->show();
    // Places the indicator above the root's other children, which would otherwise be able to cover
    // it.
    m_analyzingIndicator->raise();
    m_analyzingIndicator->startAnimation();
}

void HVXDataSongEditorViewController::databaseWillDeleteSong(
    const std::shared_ptr<HVXDataSong>& song) {
    // Deleting a song that isn't shown leaves the editor alone.
    if (!song || song != m_dataSong) return;
    // The menu and the popovers go first, since they act on segments of the song that is about to
    // be deleted.
    if (m_segmentsContextMenu) m_segmentsContextMenu->close();
    for (HVXViewController* popover :
         {(HVXViewController*)m_keyPopover.get(), (HVXViewController*)m_energyPopover.get()}) {
        // Checking isViewLoaded() avoids building a popover's view only to hide it.
        if (popover && popover->isViewLoaded()) popover->view()->hide();
    }
    forgetContextMenu();
    // The editor lets go of the song before the delegate closes it, so nothing here still refers
    // to the song afterwards.
    setDataSong(nullptr);
    if (m_delegate) m_delegate->closeSongEditor();
}

void HVXDataSongEditorViewController::appearanceChanged() {
    const QColor color = backgroundColor();
    m_dataSongEditorView->setBackgroundColor(color);
    if (HVXRulerView* ruler = m_dataSongEditorView->rulerView()) {
        ruler->setBackgroundColor(color);
        ruler->setLabelColor(rulerLabelColor());
    }
    m_scrollView->setBackgroundColor(color);
    updateTitles();
    // Views such as the root read their colours while painting, so a repaint is all they need.
    HVXThemedView::repaintSubtree(*view());
}

void HVXDataSongEditorViewController::updateTitles() {
    // Nothing to update before loadView() has made the fields.
    if (!m_keyField) return;
    // Key and energy are the two parts of the key-and-energy title, each in its own field: they
    // show once the song is analysed, and the whole title is their tool tip. The tempo shows
    // whenever there is one.
    const HVXAttributedString keyEnergy = keyEnergyTitle();
    // An empty combined title means that the song isn't analysed. Both fields are then hidden,
    // even if the song has a key or an energy of its own.
    showTitle(*m_keyField, keyEnergy.isEmpty() ? QString() : keyTitle());
    showTitle(*m_energyField, keyEnergy.isEmpty() ? QString() : energyTitle());
    for (BorderedTextField* field : {m_keyField, m_energyField})
        field->setToolTip(keyEnergy.string());
    showTitle(*m_tempoField, tempoTitle());
    m_timeLabel->setAttributedString(playbackTimeTitle());
    if (m_titleField) m_titleField->updateStringValue();
}

void HVXDataSongEditorViewController::encodeRestorableState(QSettings& state) const {
    // A song without an object ID couldn't be found again by its URI.
    if (!m_dataSong || m_dataSong->objectID().isNull()) return;
    state.setValue(kRestorableSongURIKey, m_dataSong->objectID().URIRepresentation());
}

// A missing URI, an item that isn't a song or a deleted song all lead to an empty editor.
void HVXDataSongEditorViewController::restoreState(const QSettings& state) {
    const QUrl uri = state.value(kRestorableSongURIKey).toUrl();
    std::shared_ptr<HVXDataSong> song;
    if (uri.isValid()) {
        song =
            std::dynamic_pointer_cast<HVXDataSong>(HVXDatabase::sharedDatabase()->itemWithURI(uri));
    }
    if (song && song->isDeleted()) song.reset();
    // Autoplay is off whatever the setting says, so restoring a window never starts the sound.
    setDataSong(song, false);
}

std::optional<HVXAttributedString> HVXDataSongEditorViewController::playbackTimeTitle() const {
    const std::optional<HVXAttributedString> time = m_audioController->playbackTimeString();
    // No time string from the player means no title, and the label is handed that empty optional.
    if (!time) return time;
    // The elapsed time in the title's quieter colour, the total in its text colour.
    HVXAttributedString title;
    for (qsizetype i = 0; i < time->runs().size(); ++i) {
        // A copy, so the player's own string keeps its colours; only the colour of the run is
        // replaced.
        HVXTextRun run = time->runs()[i];
        run.color =
            i > 0 ? HVXEditorTitleView::textColor() : HVXEditorTitleView::secondaryTextColor();
        title.append(run);
    }
    return title;
}

// Zero stands for an unknown duration, and callers test for a value above 0.
double HVXDataSongEditorViewController::waveformDuration() const {
    const auto waveform = m_dataSong ? waveformObject(*m_dataSong) : nullptr;
    return waveform ? waveform->duration() : 0.0;
}

double HVXDataSongEditorViewController::playheadTime() const {
    return m_dataSongEditorView ? m_dataSongEditorView->playheadTime() : 0.0;
}

QString HVXDataSongEditorViewController::fileName() const {
    // Only the last suffix is cut off: "Intro.v2.mp3" gives "Intro.v2".
    return m_dataSong ? QFileInfo(m_dataSong->path()).completeBaseName() : QString();
}

QString HVXDataSongEditorViewController::songName() const {
    const QString name = m_dataSong ? m_dataSong->name() : QString();
    // A song without a name goes by its file name.
    return name.isEmpty() ? fileName() : name;
}

QString HVXDataSongEditorViewController::keyTitle() const {
    return m_dataSong ? HVXDataSongTags::displayedKey(*m_dataSong) : QString();
}

QString HVXDataSongEditorViewController::energyTitle() const {
    return m_dataSong ? QString::number(HVXDataSongTags::displayedEnergy(*m_dataSong)) : QString();
}

// For key 8A and energy 7 the string reads "8A - 7". It is empty until the song has an analysis
// date, which updateTitles() takes as the sign to hide both fields.
HVXAttributedString HVXDataSongEditorViewController::keyEnergyTitle() const {
    if (!m_dataSong || !m_dataSong->analysisDate().isValid()) return {};
    const std::optional<QFont> jost =
        HVXFonts::shared().font(QStringLiteral("Jost-Book"), kTitleFieldPoints);
    // Without the Jost font the title falls back to Helvetica Neue or the system font, at 14
    // points instead of 15.
    const QFont font = jost ? *jost
                            : HVXFonts::shared().fontOrSystemFont(QStringLiteral("HelveticaNeue"),
                                                                  kKeyEnergyFallbackPoints);
    HVXAttributedString title;
    title.append({keyTitle() + QStringLiteral(" - "), font, HVXEditorTitleView::textColor()});
    title.append({energyTitle(), font, HVXEditorTitleView::secondaryTextColor()});
    return title;
}

QString HVXDataSongEditorViewController::tempoTitle() const {
    if (!m_dataSong) return {};
    // The song's own tempo wins and the one from its tags stands in when that is 0. The result is
    // rounded to a whole number, so 127.6 shows as 128; with neither tempo the title is empty and
    // its field hidden.
    const double tempo =
        m_dataSong->tempo() > 0 ? double(m_dataSong->tempo()) : m_dataSong->tagTempo();
    return tempo > 0 ? QString::number(qint64(std::round(tempo))) : QString();
}

QString HVXDataSongEditorViewController::artistSongTitle() const {
    // Unlike songName(), this doesn't fall back to the file name: a song without a name has no
    // title here, even if its artist is known.
    if (!m_dataSong || m_dataSong->name().isEmpty()) return {};
    const QString artist = m_dataSong->artist();
    return artist.isEmpty() ? m_dataSong->name()
                            : artist + QStringLiteral(" - ") + m_dataSong->name();
}
