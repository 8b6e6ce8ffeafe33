/*
 * Runs the song editor's controller in a shown window and checks what a DJ would see and hear:
 * playback, cue points, key segments, menus, pop-overs, zoom, drops and restored state. The
 * fixture writes the shared settings, then builds a player and an editor on top of it; tests hand
 * over a song or a queued file, act through buttons, clicks or controller methods, and read the
 * results back from the player, the song and the widgets. Results that arrive through the event
 * loop are waited for, and modal alerts must be given an answer before the action that raises
 * them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <cmath>

#include "HVXDataSongEditorTestSupport.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/editor/HVXDataSongKeySegmentsView.h"
#include "Harmovexia/editor/HVXEditorControls.h"
#include "Harmovexia/editor/HVXRulerView.h"
#include "Harmovexia/editor/HVXSegmentSelectorViewControllers.h"
#include "Harmovexia/editor/HVXSongSegmentMarkersLayer.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/songtags/HVXDataSong+TagsSegments.h"
#include "Harmovexia/theme/BorderedTextField.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXScreenPlacement.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataSongKeySegment.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Counts the requests to close the editor, which the tests of song deletion expect exactly once.
class EditorDelegate : public HVXDataSongEditorDelegate {
public:
    void closeSongEditor() override { ++closed; }
    void loadPreviousSong() override {}
    void loadNextSong() override {}
    int closed = 0;
};

// The setting is stored before the notification goes out, so whatever reads it in response finds
// the new look.
void switchLook(bool dark) {
    HVXEditorTestDefaults().setBool(HVXDarkModeEnabledKey, dark);
    HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
}

// The contrast of a colour (its alpha laid over the background) against the background.
double contrast(const QColor& color, const QColor& background) {
    // Relative luminance as WCAG defines it: each channel is made linear, then weighted by how
    // bright the eye finds it.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double a = color.alphaF();
    // Lays a translucent colour over the background first, since the eye sees the mixture and not
    // the colour itself.
    const QColor laid = QColor::fromRgbF(float(color.redF() * a + background.redF() * (1 - a)),
                                         float(color.greenF() * a + background.greenF() * (1 - a)),
                                         float(color.blueF() * a + background.blueF() * (1 - a)));
    const double l1 = luminance(laid), l2 = luminance(background);
    // The lighter one goes on top, so the ratio is at least 1 whichever colour is darker. Black on
    // white gives 1.05 / 0.05 = 21.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// Clicks the default button of the next modal box, ticking its checkbox when asked.
void answerNextMessageBox(bool tickCheckBox, QString* text = nullptr) {
    // Must be called before the action that opens the box: a modal box blocks its caller, but its
    // own event loop still runs this timer. The values are captured by copy because this function
    // has returned by then; the string behind text has to live until the box is answered.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No box is up yet, so the attempt is queued again for the next turn of the event loop.
        if (!box) return answerNextMessageBox(tickCheckBox, text);
        if (text) *text = box->text();
        if (tickCheckBox && box->checkBox()) box->checkBox()->setChecked(true);
        box->accept();
    });
}

class HVXDataSongEditorViewControllerTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        // The settings are shared by the whole test program, so each test starts by writing the
        // ones it depends on. Autoplay option 1 leaves a loaded song standing still; tests that
        // want it to play on loading set 0 first.
        HVXEditorTestDefaults().setInteger(HVXAutoplayOptionKey, 1);
        HVXEditorTestDefaults().setBool(HVXSuppressSplitSegmentAlertKey, false);
        HVXEditorTestDefaults().setBool(HVXShowKeySegmentsKey, true);
        HVXEditorTestDefaults().setBool(HVXShowEnergySegmentsKey, true);
        HVXEditorTestDefaults().setBool(HVXDarkModeEnabledKey, false);
        m_player = std::make_shared<HVXAudioPlayer>();
        m_player->setOutputFactory([] { return std::make_unique<NullAudioOutput>(); });
        m_editor = std::make_unique<HVXDataSongEditorViewController>(m_player);
        m_editor->setDelegate(&m_delegate);
        // The editor reads its time from m_now, so a test decides how long a button was held by
        // changing a number.
        m_editor->setClock([this] { return m_now; });
        auto* layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(m_editor->view());
        m_window.resize(1100, 330);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    // The look is a shared setting as well and is put back to light for the tests that follow.
    void TearDown() override { switchLook(false); }

    // The test song in the shared store, cue points at 0.5, 32.5 and 64.5 s.
    std::shared_ptr<HVXDataSong> librarySong(QList<double> cueTimes = {0.5, 32.5, 64.5}) {
        const auto& database = m_database;
        auto song = database->newLibrarySong();
        song->setFileURL(QUrl::fromLocalFile(HVXEditorTestSong::shared().path));
        song->setArtist(QStringLiteral("Test Artist"));
        song->setName(QStringLiteral("Drum Study"));
        song->setKey(QStringLiteral("8A"));
        song->setEnergy(6);
        song->setTempo(120.0f);
        // Marks the song as analysed. Without a date the title of key and energy stays empty and
        // its fields are hidden.
        song->setAnalysisDate(QDateTime::currentDateTimeUtc());
        song->setBeats(HVXEditorTestSong::beats());
        auto stored = database->newDataSongWaveform();
        // Beats and waveform come from the one generated test song, so no test has to analyse it
        // again.
        stored->setObject(HVXEditorTestSong::shared().waveform());
        song->setWaveform(stored);
        for (double time : cueTimes) {
            auto cue = database->newCuePoint();
            cue->setTime(time);
            cue->setSong(song);
        }
        return song;
    }

    // Start and length are in seconds. Callers lay segments end to end, as in 0 to 48 and 48 to
    // 96, to cover the 96 s song.
    void addKeySegment(const std::shared_ptr<HVXDataSong>& song, double start, double length,
                       const QString& key) {
        auto segment = HVXDatabase::sharedDatabase()->newKeySegment();
        segment->setStartTime(start);
        segment->setLength(length);
        segment->setKey(key);
        segment->setSong(song);
    }

    HVXDataSongEditorView& editorView() { return *m_editor->dataSongEditorView(); }

    // A file of the analysis queue: 8 s of drums.
    QString queuedFile() {
        HVXSignal signal;
        signal.kind = HVXSignal::Kind::Drums;
        signal.seconds = 8.0;
        return QString::fromStdString(HVXWriteAudioFixture(
            path(QStringLiteral("queued.flac")).toStdString(), signal, HVXFixtureFormat::Flac16));
    }
    // A file that announces FLAC and holds nothing more.
    QString brokenFile() {
        const QString broken = path(QStringLiteral("broken.flac"));
        QFile out(broken);
        // The four letters are the mark a FLAC stream begins with; the text after them is no valid
        // stream, so the analysis of this file fails.
        if (out.open(QIODevice::WriteOnly)) out.write("fLaC but nothing after it");
        return broken;
    }

    // Held so that the shared store outlives each test's songs.
    std::shared_ptr<HVXDatabase> m_database = HVXDatabase::sharedDatabase();
    HVXApplicationPalette m_palette;
    std::shared_ptr<HVXAudioPlayer> m_player;
    std::unique_ptr<HVXDataSongEditorViewController> m_editor;
    EditorDelegate m_delegate;
    QWidget m_window;
    double m_now = 0.0;
};

TEST_F(HVXDataSongEditorViewControllerTest, ADjChecksATrack) {
    // Option 0 makes the song play as soon as it is loaded; it has to be set before loadSong.
    HVXEditorTestDefaults().setInteger(HVXAutoplayOptionKey, 0);
    const auto song = librarySong();
    addKeySegment(song, 0.0, 48.0, QStringLiteral("8A"));
    addKeySegment(song, 48.0, 48.0, QStringLiteral("9A"));
    m_editor->loadSong(QVariant::fromValue(song));

    // Fits and plays; the playhead follows.
    EXPECT_NEAR(editorView().width(), m_editor->scrollView()->viewport()->width(), 1);
    ASSERT_TRUE(m_player->isPlaying());
    ASSERT_TRUE(HVXEditorWaitUntil([&] { return editorView().playheadTime() > 0.2; }));
    EXPECT_NEAR(editorView().playheadTime(), m_player->playbackTime(), 0.1);
    EXPECT_TRUE(m_editor->playButton()->isChecked());

    // Called shortly after 0.2 s, it lands on the second cue point and not on the first one at 0.5
    // s.
    m_editor->jumpToNextSegment();
    EXPECT_NEAR(m_player->playbackTime(), 32.5, 0.05);

    // 40 s lies inside the segment from 32.5 to 64.5 s, so stopping has a cue point to go back to
    // that differs from where playback stood.
    m_player->setPlaybackTime(40.0);
    m_editor->togglePlayback();
    EXPECT_FALSE(m_player->isPlaying());
    EXPECT_DOUBLE_EQ(m_player->playbackTime(), 32.5) << "back to the segment's cue point";
    EXPECT_FALSE(m_editor->playButton()->isChecked());

    // Held for a second: plays from the first cue point at maximum zoom, stops on release.
    HVXDownbeatButton* downbeat = m_editor->checkDownbeatButton();
    QTest::mousePress(downbeat, Qt::LeftButton, {}, downbeat->rect().center());
    ASSERT_TRUE(HVXEditorWaitUntil([&] { return m_player->isPlaying(); }));
    EXPECT_NEAR(m_player->playbackTime(), 0.5, 0.2);
    EXPECT_DOUBLE_EQ(editorView().pointsPerSecond(), HVXEditorZoom::kMaxPointsPerSecond);
    // Real time passes here so that audio is really playing, but the length of the press is taken
    // from m_now: 0 at the press and 1.0 at the release.
    QTest::qWait(900);
    m_now = 1.0;
    QTest::mouseRelease(downbeat, Qt::LeftButton, {}, downbeat->rect().center());
    EXPECT_FALSE(m_player->isPlaying());

    // A press of a tenth of a second keeps it playing.
    m_now = 5.0;
    QTest::mousePress(downbeat, Qt::LeftButton, {}, downbeat->rect().center());
    m_now = 5.1;
    QTest::mouseRelease(downbeat, Qt::LeftButton, {}, downbeat->rect().center());
    EXPECT_TRUE(m_player->isPlaying());
    // Stops through the player itself, without the editor's return to a cue point; the position is
    // set again just below.
    m_player->togglePlayback();

    // The cue-point lane's context menu on the second segment, in both looks.
    m_editor->scrollView()->zoomToFit();
    m_player->setPlaybackTime(20.0);
    // Brings the playhead up to date at once, so it stands at 20 s, away from the segment about to
    // be clicked.
    m_editor->pollPlaybackTime();
    HVXSegmentsEditorView& cues = editorView().segmentsEditorView();
    const HVXSegmentStrip::Segment second = cues.segments()[1];
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        switchLook(dark);
        // The waveform image is drawn again for the new look and not at once, so the screenshot
        // has to wait for it.
        HVXEditorWaitUntil([&] { return !cues.waveformImage().isNull(); });
        const QPoint click(int(editorView().xLocationOfProjectTime(40.0)), cues.height() / 2);
        QTest::mouseClick(&cues, Qt::LeftButton, {}, click);
        // The click has to select the segment first, because the menu's actions work on the
        // selection.
        ASSERT_EQ(cues.selectedSegments(), HVXSegmentStrip::Selection{second});
        QMenu* menu = m_editor->songSegmentsViewContextMenuForSegment(
            cues, second, cues.projectTimeAtXLocation(click.x()));
        menu->popup(cues.mapToGlobal(click));
        QCoreApplication::processEvents();
        // The texts are read as the opened menu left them; 40 s is 7.5 s past the cue point before
        // it, far enough for another one.
        EXPECT_EQ(m_editor->splitSegmentAction()->text(), QStringLiteral("Add Cue"));
        EXPECT_TRUE(m_editor->splitSegmentAction()->isEnabled());
        EXPECT_EQ(m_editor->combineSegmentsAction()->text(), QStringLiteral("Delete Cue 2"));
        EXPECT_TRUE(m_editor->combineSegmentsAction()->isEnabled());
        // The menu is a window of its own and is missing from the grab of the editor's window, so
        // it is painted in at its place on the screen.
        QImage shot = m_window.grab().toImage();
        QPainter painter(&shot);
        painter.drawImage(m_window.mapFromGlobal(menu->pos()), menu->grab().toImage());
        painter.end();
        HVXSaveScreenshot(shot,
                          dark ? QStringLiteral("editor-dark") : QStringLiteral("editor-light"));
        menu->close();
    }
}

// Stopping returns to the start of the cue-point segment that was playing: stopped at 75 s in
// the segment 62.8-94.1 s, the song stands at 62.8 s, as the playhead and the clock show, and
// play starts there. Before the first cue point no segment plays and the place holds. The output
// is pulled by hand, so the seconds are exact.
TEST_F(HVXDataSongEditorViewControllerTest, StoppingReturnsToTheStartOfTheCueSegmentPlaying) {
    // Filled in when the player asks the factory for an output. It stays null until then, so
    // nothing may pull before playback has begun.
    HVXPulledAudioOutput* output = nullptr;
    m_player->setOutputFactory([&output] {
        auto made = std::make_unique<HVXPulledAudioOutput>();
        output = made.get();
        return made;
    });
    m_editor->loadSong(QVariant::fromValue(librarySong({0.5, 32.5, 62.8, 94.1})));
    QAbstractButton* play = m_editor->playButton();
    // One pull is 512 frames, about 12 ms of the 44100 Hz file, so a second of song takes some 87
    // pulls. The event loop runs between pulls and gives the decoder time to deliver.
    const auto playUntil = [&](double seconds) {
        // The decoder may not have caught up yet: a pull then moves nothing.
        return HVXEditorWaitUntil([&] {
            output->pull();
            return m_player->playbackTime() >= seconds;
        });
    };
    const auto clock = [&] { return m_editor->timeLabel()->attributedString().string(); };

    // Starts a second short of the place to stop, so that the position checked was reached by
    // playing and not by a jump.
    m_player->setPlaybackTime(74.0);
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(m_player->isPlaying());
    ASSERT_TRUE(playUntil(75.0));
    m_editor->pollPlaybackTime();
    EXPECT_EQ(clock(), "01:15 / 01:36");

    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(m_player->isPlaying());
    EXPECT_FALSE(play->isChecked());
    // The beats lie every half second, so snapping would have moved this to 63.0. The return has
    // to go round snapping and then switch it back on, as checked below.
    EXPECT_DOUBLE_EQ(m_player->playbackTime(), 62.8) << "exactly on the cue point, not a beat";
    EXPECT_DOUBLE_EQ(editorView().playheadTime(), 62.8);
    EXPECT_EQ(clock(), "01:02 / 01:36");
    EXPECT_TRUE(m_player->snapsToBeat()) << "snapping is on again";
    output->pull();
    EXPECT_DOUBLE_EQ(m_player->playbackTime(), 62.8) << "a stopped output plays nothing";

    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(m_player->isPlaying());
    EXPECT_DOUBLE_EQ(m_player->playbackTime(), 62.8) << "play starts at the cue point";
    m_editor->togglePlayback();

    // With snapping on, 0.1 s would move to a beat, and the first one is at 0.5 s, already the cue
    // point.
    m_player->setSnapsToBeat(false);
    m_player->setPlaybackTime(0.1);
    m_editor->togglePlayback();
    ASSERT_TRUE(playUntil(0.3));
    m_editor->togglePlayback();
    EXPECT_FALSE(m_player->isPlaying());
    // A range and not a number: playback stops with the first pull that reaches 0.3 s, and that
    // may go slightly beyond it.
    EXPECT_GE(m_player->playbackTime(), 0.3) << "no segment before the first cue point";
    EXPECT_LT(m_player->playbackTime(), 0.5);
}

// The key-and-energy title: "<key> - <energy>", the energy quieter, shown by the key and energy
// fields and as their tool tip; View > Key Notation reaches it as soon as the event loop turns,
// back and forth. Before the analysis it is empty and the fields are hidden.
TEST_F(HVXDataSongEditorViewControllerTest, TheKeyEnergyTitleFollowsTheKeyNotation) {
    const auto song = librarySong();
    m_editor->loadSong(QVariant::fromValue(song));
    auto* key = m_editor->view()->findChild<BorderedTextField*>(QStringLiteral("keyField"));
    auto* energy = m_editor->view()->findChild<BorderedTextField*>(QStringLiteral("energyField"));
    ASSERT_TRUE(key && energy);
    const HVXAttributedString title = m_editor->keyEnergyTitle();
    EXPECT_EQ(title.string(), "8A - 6");
    // Two runs, so that the parts can differ in colour: the first holds the key and the dash, the
    // second the energy.
    ASSERT_EQ(title.runs().size(), 2);
    EXPECT_EQ(title.runs()[0].font.family(), "Jost");
    EXPECT_EQ(title.runs()[0].color, HVXEditorTitleView::textColor());
    EXPECT_EQ(title.runs()[1].text, "6");
    EXPECT_EQ(title.runs()[1].color, HVXEditorTitleView::secondaryTextColor());
    EXPECT_EQ(key->text(), "8A");
    EXPECT_EQ(energy->text(), "6");
    EXPECT_EQ(key->toolTip(), "8A - 6");
    EXPECT_EQ(energy->toolTip(), "8A - 6");
    // Ends on 0 so that the title is seen to change back, and so that the shared setting is left
    // at that value.
    for (const qint64 notation : {3, 0}) {
        SCOPED_TRACE(notation);
        HVXEditorTestDefaults().setInteger(HVXKeyViewOptionKey, notation);
        // The expected text comes from the song's own key display, so the test checks that the
        // title follows it without spelling out the notation.
        const QString expected = HVXDataSongTags::displayedKey(*m_editor->dataSong());
        EXPECT_TRUE(HVXEditorWaitUntil([&] { return key->text() == expected; }, 1000))
            << key->text().toStdString();
        EXPECT_EQ(m_editor->keyEnergyTitle().string(), expected + " - 6");
        EXPECT_EQ(energy->toolTip(), expected + " - 6");
    }
    EXPECT_EQ(key->text(), "8A");

    // Taking the date away turns the song back into one not analysed yet; the fields follow once
    // the event loop has run.
    song->setAnalysisDate(QDateTime());
    EXPECT_TRUE(HVXEditorWaitUntil([&] { return key->isHidden(); }, 1000));
    EXPECT_TRUE(m_editor->keyEnergyTitle().isEmpty());
    EXPECT_TRUE(energy->isHidden());
    EXPECT_TRUE(energy->toolTip().isEmpty());
}

// The ruler tells the time and the beats show as lines once zoomed in; the zoom buttons reach
// every zoom; the cue points stay where they belong in a zoomed section.
TEST_F(HVXDataSongEditorViewControllerTest, TimeBeatsAndCuePointsShowAtEveryZoom) {
    const auto song = librarySong();
    m_editor->loadSong(QVariant::fromValue(song));
    HVXDataSongEditorScrollView& scroll = *m_editor->scrollView();
    HVXRulerView* ruler = scroll.rulerView();
    ASSERT_TRUE(ruler && ruler->isVisible());
    QAbstractButton* zoomIn = m_editor->zoomInButton();
    QAbstractButton* zoomOut = m_editor->zoomOutButton();
    EXPECT_TRUE(zoomIn->isEnabled());
    EXPECT_FALSE(zoomOut->isEnabled()) << "the whole song shows";

    // Kept for comparison: one click on the zoom button doubles the scale, unlike a wheel notch,
    // which adds a quarter.
    const double fitted = editorView().pointsPerSecond();
    QTest::mouseClick(zoomIn, Qt::LeftButton);
    EXPECT_NEAR(editorView().pointsPerSecond(), 2 * fitted, 0.1);
    EXPECT_TRUE(zoomOut->isEnabled());
    // Fitted, the 96 s song has some 11 points a second, so about four doublings reach the
    // maximum. The limit of eight ends the loop even if the button stayed enabled.
    for (int click = 0; click < 8 && zoomIn->isEnabled(); ++click)
        QTest::mouseClick(zoomIn, Qt::LeftButton);
    EXPECT_FALSE(zoomIn->isEnabled());
    EXPECT_DOUBLE_EQ(editorView().pointsPerSecond(), HVXEditorZoom::kMaxPointsPerSecond);

    // The second cue point in the middle of a zoomed section: its marker is there and drawn.
    HVXSegmentsEditorView& cues = editorView().segmentsEditorView();
    scroll.setCenterTime(32.5);
    QCoreApplication::processEvents();
    // Index 1 is the cue point at 32.5 s, the one just centred. The frame is read after the events
    // are processed, once the lanes have settled.
    const QRectF marker = cues.markersLayer().markerFrame(1);
    // The editor lies at minus the scroll offset, so -x() is the left edge of the visible part in
    // the lane's own coordinates.
    const QRect visible(-editorView().x(), 0, scroll.viewport()->width(), cues.height());
    EXPECT_TRUE(visible.contains(marker.toAlignedRect())) << "the marker lies in view";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        switchLook(dark);
        HVXEditorWaitUntil([&] { return !cues.waveformImage().isNull(); });
        const QColor background = dark ? HVXColors::dark2Color() : HVXColors::bgColor();
        // 4.5 to 1 is the WCAG minimum contrast for text of normal size.
        EXPECT_GE(contrast(ruler->labelColor(), background), 4.5) << "the ruler's times read";
        EXPECT_GE(contrast(editorView().keySegmentsView().captionColor(), background), 4.5)
            << "the lanes' captions read";
        const QImage lane = cues.grab().toImage();
        // One point inside the marker's left edge and near the bottom, where the marker's line
        // runs below its flag.
        const QPoint stem(int(marker.left()) + 1, cues.height() - 10);
        EXPECT_EQ(lane.pixelColor(stem).rgb(), HVXColors::waveColor().rgb()) << "drawn";
        HVXSaveScreenshot(m_window, dark ? QStringLiteral("editor-zoomed-dark")
                                         : QStringLiteral("editor-zoomed-light"));
    }
    switchLook(false);

    QTest::mouseClick(zoomOut, Qt::LeftButton);
    // Half the maximum, even though the last click on zooming in may have been cut short by the
    // limit.
    EXPECT_DOUBLE_EQ(editorView().pointsPerSecond(), HVXEditorZoom::kMaxPointsPerSecond / 2);
}

// Beat lines over a lane without a waveform: a line on every beat, none between beats, and none
// while the beats lie too close to tell apart.
TEST_F(HVXDataSongEditorViewControllerTest, BeatLinesShowWhereBeatsLieApart) {
    const auto song = librarySong();
    // Without a waveform the lane is plain white at the height tested, so a pixel of another
    // colour there can be taken for a beat line.
    song->setWaveform(nullptr);
    m_editor->loadSong(QVariant::fromValue(song));
    HVXSegmentsEditorView& cues = editorView().segmentsEditorView();
    const int y = cues.height() - 30;  // below the flags, clear of the play button
    const auto columnAt = [&](double time) {
        const QImage lane = cues.grab().toImage();
        return lane.pixelColor(int(std::round(cues.xLocationOfProjectTime(time))), y);
    };
    const QColor white(Qt::white);
    m_editor->scrollView()->zoomToMaximum();
    m_editor->scrollView()->setCenterTime(40.0);
    QCoreApplication::processEvents();
    // At 95 points a second neighbouring beats are 47.5 points apart, so 40.25 s, halfway between
    // two, is well clear of both lines.
    EXPECT_NE(columnAt(40.0), white) << "a beat";
    EXPECT_EQ(columnAt(40.25), white) << "between beats";
    m_editor->scrollView()->zoomToFit();
    // The fitted song shrinks with the window. At a width of 700 the beats are about 3.5 points
    // apart, while the usual 1100 would leave more than 5, enough for the lines to show.
    m_window.resize(700, m_window.height());
    QCoreApplication::processEvents();
    ASSERT_LT(editorView().pointsPerSecond() * 0.5, 4.0) << "beats under 4 points apart";
    EXPECT_EQ(columnAt(40.0), white) << "too close to tell apart: no lines";
}

TEST_F(HVXDataSongEditorViewControllerTest, TheCueMenuAddsAndDeletesCuePoints) {
    const auto song = librarySong();
    m_editor->setDataSong(song);
    HVXSegmentsEditorView& cues = editorView().segmentsEditorView();
    // In the first row 10 s is far from the cue points at 0.5 and 32.5 s, so one may be added, but
    // the first segment has none before it to join. In the second, 34.0 s is only 1.5 s past a cue
    // point, so adding is off and deleting is on.
    const struct {
        const char* name;
        int segment;
        double time;
        const char* split;
        bool canSplit;
        const char* combine;
        bool canCombine;
    } rows[] = {
        {"the first segment", 0, 10.0, "Add Cue", true, "Delete Cue", false},
        {"near a boundary", 1, 34.0, "Add Cue", false, "Delete Cue 2", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The menu is asked for directly here, without the click that would have selected the
        // segment, so the selection is set by hand.
        cues.strip().setSelectedSegments({cues.segments()[row.segment]});
        m_editor->songSegmentsViewContextMenuForSegment(cues, cues.segments()[row.segment],
                                                        row.time);
        m_editor->validateContextMenu();
        EXPECT_EQ(m_editor->splitSegmentAction()->text(), QLatin1String(row.split));
        EXPECT_EQ(m_editor->splitSegmentAction()->isEnabled(), row.canSplit);
        EXPECT_EQ(m_editor->combineSegmentsAction()->text(), QLatin1String(row.combine));
        EXPECT_EQ(m_editor->combineSegmentsAction()->isEnabled(), row.canCombine);
    }
    // Delete on the second segment far from its end joins it to the first.
    m_editor->combineSegments();
    // The selection and the menu time of the last row, second segment and 34.0 s, were still in
    // force, so the cue point at 32.5 s is the one that goes.
    QList<double> times;
    for (const auto& cue : song->sortedCuePoints()) times.append(cue->time());
    EXPECT_EQ(times, (QList<double>{0.5, 64.5}));
    // -1 means that no menu time is pending; an action taken from the menu has to clear it, or a
    // later one would use a stale place.
    EXPECT_EQ(m_editor->contextMenuTime(), -1.0);

    // Add from the menu lands on a beat.
    cues.strip().setSelectedSegments({cues.segments()[0]});
    m_editor->songSegmentsViewContextMenuForSegment(cues, cues.segments()[0], 20.2);
    m_editor->splitSegmentFromMenu();
    times.clear();
    for (const auto& cue : song->sortedCuePoints()) times.append(cue->time());
    // The menu was opened at 20.2 s, and the nearest beat is 20.0.
    EXPECT_EQ(times, (QList<double>{0.5, 20.0, 64.5}));
}

TEST_F(HVXDataSongEditorViewControllerTest, TheSameSongAgainNeitherRefitsNorReloads) {
    const auto song = librarySong();
    m_editor->loadSong(song);
    m_editor->scrollView()->zoomToMaximum();
    const int zoomedWidth = editorView().width();
    // The address of the file player tells whether the song was opened again: a reload would have
    // put another object here.
    HVXAudioFilePlayer* loaded = m_player->player();
    m_editor->loadSong(song);
    EXPECT_EQ(editorView().width(), zoomedWidth);
    EXPECT_EQ(m_player->player(), loaded);
    EXPECT_FALSE(m_player->isPlaying()) << "autoplay option 1";
}

TEST_F(HVXDataSongEditorViewControllerTest, TempoTitleRoundsAndFallsBackToTheTag) {
    // The analysed tempo wins whenever there is one, as 126.4 over a tag of 99. The tag counts
    // only when the tempo is 0, and with both at 0 the title is empty. 127.5 rounds up to 128.
    const struct {
        float tempo;
        qint16 tagTempo;
        const char* title;
    } rows[] = {{0.0f, 128, "128"}, {127.5f, 0, "128"}, {126.4f, 99, "126"}, {0.0f, 0, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        const auto song = HVXDatabase::sharedDatabase()->newLibrarySong();
        song->setTempo(row.tempo);
        song->setTagTempo(row.tagTempo);
        m_editor->setDataSong(song);
        EXPECT_EQ(m_editor->tempoTitle(), QLatin1String(row.title));
    }
}

TEST_F(HVXDataSongEditorViewControllerTest, AQueuedFileIsAnalysedUnderASpinnerUntilItsSongComes) {
    const QString queued = queuedFile();
    const auto file = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(queued));
    ASSERT_TRUE(file);
    m_editor->loadSong(QVariant::fromValue(file));
    ASSERT_TRUE(m_editor->isAnalyzing());
    ASSERT_TRUE(m_editor->analyzingIndicator());
    // The spinner has to be there as soon as loadSong returns, before the event loop has run.
    EXPECT_TRUE(m_editor->analyzingIndicator()->isAnimating());
    QCoreApplication::processEvents();  // the title's new size
    HVXSaveScreenshot(m_window, QStringLiteral("editor-analysing-light"));
    // Resizes cancel the first render; the spinner still ends with the analysis.
    for (int width : {900, 950, 1000, 1050}) {
        m_window.resize(width, 330);
        QCoreApplication::processEvents();
    }
    // A full analysis may outlast the usual ten seconds of waiting, so this allows a minute.
    ASSERT_TRUE(HVXEditorWaitUntil([&] { return !m_editor->analyzingIndicator(); }, 60000));
    EXPECT_FALSE(m_editor->isAnalyzing());
    const auto scratch = m_editor->dataSong();
    ASSERT_TRUE(scratch);
    // While the file has no stored song, the editor shows one of its own, filled with the beats
    // and the waveform just found.
    EXPECT_TRUE(scratch->beats());
    EXPECT_TRUE(scratch->waveform());

    // The file's stored song replaces the scratch song once it is made.
    const auto stored = librarySong();
    // The editor listens to the file: it shows the stored song straight away, with no new call to
    // loadSong.
    file->setSong(stored);
    EXPECT_EQ(m_editor->dataSong(), stored);
}

TEST_F(HVXDataSongEditorViewControllerTest, AFailedAnalysisAlertsAndLogs) {
    const QString broken = brokenFile();
    const auto file = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(broken));
    ASSERT_TRUE(file);
    QString alertText;
    // Queued before the loading, since the alert of a failed analysis would otherwise wait for an
    // answer that never comes.
    answerNextMessageBox(false, &alertText);
    testing::internal::CaptureStderr();
    m_editor->loadSong(file);
    // The outcome is only noted here. A failed ASSERT leaves the test at once, so the capture of
    // stderr has to be ended first, or it would go on into the next test.
    const bool ended = HVXEditorWaitUntil([&] { return !m_editor->isAnalyzing(); });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_NE(log.find("Audio analysis error: "), std::string::npos) << log;
    EXPECT_FALSE(alertText.isEmpty());
    EXPECT_FALSE(m_editor->analyzingIndicator());
}

TEST_F(HVXDataSongEditorViewControllerTest, AnAbandonedAnalysisChangesNothingWhenItEnds) {
    const QString queued = queuedFile();
    const QString broken = brokenFile();
    // An alert would be modal: each one is noted and closed.
    int alerts = 0;
    // The timer keeps firing while a modal box is open, because the box runs an event loop of its
    // own. It both counts the alert and closes it, so one that appears fails the test instead of
    // hanging it.
    QTimer alertWatch;
    QObject::connect(&alertWatch, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++alerts;
            box->close();
        }
    });
    alertWatch.start(10);
    const struct {
        const char* name;
        QString file;
    } rows[] = {{"an analysis that finishes", queued}, {"an analysis that fails", broken}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(row.file));
        ASSERT_TRUE(file);
        m_editor->loadSong(QVariant::fromValue(file));
        ASSERT_TRUE(m_editor->isAnalyzing());
        // A song without beats or waveform, which a matching report would fill in.
        const auto shown = m_database->newLibrarySong();
        shown->setFileURL(QUrl::fromLocalFile(queued));
        // Loading another song abandons the analysis under way, and the spinner must be gone at
        // once, not when the worker ends.
        m_editor->loadSong(QVariant::fromValue(shown));
        EXPECT_FALSE(m_editor->isAnalyzing());
        EXPECT_FALSE(m_editor->analyzingIndicator());
        // Waits for the worker to finish. This blocks the main thread, so a report queued for it
        // can be delivered only in the wait that follows.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(100);  // the report arrives on the main thread
        EXPECT_EQ(m_editor->dataSong(), shown);
        // Still without beats and waveform: had the late report been taken for the song now shown,
        // they would be filled in.
        EXPECT_FALSE(shown->beats());
        EXPECT_FALSE(shown->waveform());
        EXPECT_FALSE(m_editor->analyzingIndicator());
        // The count runs over both rows, so it must still be 0 after the analysis that fails.
        EXPECT_EQ(alerts, 0);
    }
}

TEST_F(HVXDataSongEditorViewControllerTest, APlayButtonPlaysItsSegmentFromItsStart) {
    m_editor->setDataSong(librarySong());
    QCoreApplication::processEvents();
    ASSERT_FALSE(m_player->isPlaying()) << "autoplay option 1";
    HVXSegmentsEditorView& cues = editorView().segmentsEditorView();
    const QPoint inSecond(int(editorView().xLocationOfProjectTime(45.0)), cues.height() / 2);
    // The pointer has to be over a segment before the frame is read, since the play button shown
    // is the one of the segment under it.
    QTest::mouseMove(&cues, inSecond);
    const QRectF button = cues.markersLayer().playButtonFrame();
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(&cues, Qt::LeftButton, {}, button.center().toPoint());
    EXPECT_TRUE(m_player->isPlaying());
    // The click was made near 45 s, yet playback begins at the segment's cue point. The tolerance
    // covers what has been played since.
    EXPECT_NEAR(m_player->playbackTime(), 32.5, 0.1);
}

TEST_F(HVXDataSongEditorViewControllerTest, ARestoredEditorShowsItsSongWithoutPlaying) {
    // The setting that normally starts playback, so a restored song standing still is due to the
    // restoring and not to the setting.
    HVXEditorTestDefaults().setInteger(HVXAutoplayOptionKey, 0);
    const auto song = librarySong();
    // Saved before its URI is written into the state, so that the URI leads to a song that is
    // really in the store.
    ASSERT_TRUE(HVXDatabase::sharedDatabase()->save());
    m_editor->setDataSong(song);
    QSettings state(path(QStringLiteral("state.ini")), QSettings::IniFormat);
    m_editor->encodeRestorableState(state);
    // Empties the first editor, because the second one shares its player.
    m_editor->setDataSong(nullptr);

    auto restored = std::make_unique<HVXDataSongEditorViewController>(m_player);
    restored->restoreState(state);
    EXPECT_EQ(restored->dataSong(), song);
    EXPECT_FALSE(m_player->isPlaying());
    EXPECT_FALSE(restored->shouldStartPlaybackWhenTrackLoads());

    const auto gone = librarySong();
    ASSERT_TRUE(m_database->save());
    // Taken while the song still exists. The deletion below is not saved, so the store still holds
    // the row and the editor has to notice that the song is marked as deleted.
    const QUrl goneURI = gone->objectID().URIRepresentation();
    m_database->managedObjectContext()->deleteObject(gone);  // deleted, not yet saved
    const struct {
        const char* name;
        QVariant uri;
    } bad[] = {
        {"malformed", QStringLiteral("::not a uri")},
        {"another store", QStringLiteral("x-coredata://elsewhere/Song/p1")},
        {"a deleted song", goneURI},
    };
    const QVariant shownURI = state.value(HVXDataSongEditorViewController::kRestorableSongURIKey);
    for (const auto& row : bad) {
        SCOPED_TRACE(row.name);
        // Each row first brings the good song back. Without that an editor left empty by the row
        // before would pass without testing anything.
        state.setValue(HVXDataSongEditorViewController::kRestorableSongURIKey, shownURI);
        restored->restoreState(state);
        ASSERT_EQ(restored->dataSong(), song);
        state.setValue(HVXDataSongEditorViewController::kRestorableSongURIKey, row.uri);
        restored->restoreState(state);
        // A URI that leads nowhere has to empty the editor, not leave the earlier song on show.
        EXPECT_FALSE(restored->dataSong());
    }
}

TEST_F(HVXDataSongEditorViewControllerTest, OnlyOneRowOfOurTableDrops) {
    const auto first = librarySong();
    const auto second = librarySong();
    ASSERT_TRUE(HVXDatabase::sharedDatabase()->save());
    HVXFakeSongTable table;
    table.rows = {first, second};
    QWidget foreign;
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(HVXEditorTestSong::shared().path)});

    const auto oneRow = table.dragOfRows({1});
    const auto twoRows = table.dragOfRows({0, 1});
    // Dragged like oneRow but dropped only after the table has changed, at the end of the test.
    const auto outside = table.dragOfRows({1});
    const struct {
        const char* name;
        const QMimeData* data;
        QObject* source;
        bool accepted;
    } rows[] = {
        {"one row", oneRow.get(), &table, true},
        {"two rows", twoRows.get(), &table, false},
        {"foreign type", &files, &table, false},
        {"another source", oneRow.get(), &foreign, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        table.played.clear();
        // Asked separately from the drop, because both must agree: what is refused while hovering
        // may not be played on release.
        EXPECT_EQ(m_editor->acceptsSongRowDrag(row.data, row.source), row.accepted);
        EXPECT_EQ(m_editor->dropSongRow(row.data, row.source), row.accepted);
        EXPECT_EQ(table.played.size(), row.accepted ? 1 : 0);
        // Row 1 is also the fallback for an empty list, so refused drops pass here; for an
        // accepted one it shows that the dragged row was played.
        EXPECT_EQ(table.played.value(0, 1), 1);
    }
    // The table changed under the drag: the row is out of range, or shows another song.
    table.rows = {first};
    // The table has one row left, so row 1 no longer exists.
    EXPECT_FALSE(m_editor->dropSongRow(outside.get(), &table));
    table.rows = {second, first};
    // Row 1 exists again but shows the first song, while the drag carries the second. The row
    // number alone is not enough to accept it.
    EXPECT_FALSE(m_editor->dropSongRow(outside.get(), &table));
}

TEST_F(HVXDataSongEditorViewControllerTest, SegmentJumpsFollowTheHalfSecondRules) {
    const auto cues = librarySong({0.0, 32.0, 62.0, 80.0});
    m_editor->setDataSong(cues);
    // Starting places such as 62.3 s would otherwise be moved to a beat, here 62.5, and no longer
    // lie where the rules are to be tested.
    m_player->setSnapsToBeat(false);
    // Half a second decides. 62.3 is 0.3 s after the start at 62, so going back means 32, while
    // from 63.0 it means 62. Likewise 61.7 is 0.3 s before that start, so going on skips it and
    // lands on 80.
    const struct {
        const char* name;
        void (HVXDataSongEditorViewController::*jump)();
        double from;
        double expected;
    } rows[] = {
        {"previous, well inside: back to the start",
         &HVXDataSongEditorViewController::jumpToPreviousSegment, 63.0, 62.0},
        {"previous, just after a start: the one before",
         &HVXDataSongEditorViewController::jumpToPreviousSegment, 62.3, 32.0},
        {"previous in the first segment stays on it",
         &HVXDataSongEditorViewController::jumpToPreviousSegment, 0.3, 0.0},
        {"next, just before an end skips one", &HVXDataSongEditorViewController::jumpToNextSegment,
         61.7, 80.0},
        {"next in the last segment: its start", &HVXDataSongEditorViewController::jumpToNextSegment,
         85.0, 80.0},
        {"next, inside", &HVXDataSongEditorViewController::jumpToNextSegment, 10.0, 32.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_player->setPlaybackTime(row.from);
        (m_editor.get()->*row.jump)();
        EXPECT_NEAR(m_player->playbackTime(), row.expected, 0.001);
    }
    m_player->setSnapsToBeat(true);
    // Beyond the four cue points, so it lands on the last one. Snapping is on for this jump and
    // has to be on afterwards.
    m_editor->jumpToSegment(5);
    EXPECT_NEAR(m_player->playbackTime(), 80.0, 0.001);
    EXPECT_TRUE(m_player->snapsToBeat());
    m_editor->jumpToSegment(0);
    EXPECT_EQ(m_player->playbackTime(), 0.0);

    HVXBeepCounter beeps;
    // A song without cue points: the next-jump stays where it is and the previous-jump goes to the
    // start of the song. One beep is heard over the three calls.
    m_editor->setDataSong(librarySong({}));
    m_player->setPlaybackTime(30.0);
    m_editor->jumpToNextSegment();
    EXPECT_NEAR(m_player->playbackTime(), 30.0, 0.001);
    m_editor->jumpToPreviousSegment();
    EXPECT_EQ(m_player->playbackTime(), 0.0);
    m_editor->jumpToSegment(1);
    EXPECT_EQ(beeps.count, 1);
}

// The add button is on exactly while a cue point can be added at the playhead.
TEST_F(HVXDataSongEditorViewControllerTest, AddingCuePointsKeepsFiveSecondsAndEightAtMost) {
    const auto song = librarySong({0.5, 32.5, 64.5});
    m_editor->setDataSong(song);
    QAbstractButton& add = *m_editor->addCueButton();
    HVXBeepCounter beeps;
    // The beats are set aside here: the button's state depends on the playhead's distance to the
    // nearest cue point, and 5 s is the least allowed.
    editorView().setPlayheadTime(37.4);  // 4.9 s after a cue point
    EXPECT_FALSE(add.isEnabled());
    m_editor->addCuePoint();
    // A refused cue point is answered with a beep and leaves the song as it was.
    EXPECT_EQ(beeps.count, 1);
    EXPECT_EQ(song->cuePoints().size(), 3);
    // Exactly 5.0 s after the cue point at 32.5, so the limit itself is allowed.
    editorView().setPlayheadTime(37.5);
    EXPECT_TRUE(add.isEnabled());
    m_editor->addCuePoint();
    EXPECT_EQ(beeps.count, 1);
    EXPECT_EQ(song->cuePoints().size(), 4);
    EXPECT_TRUE(HVXEditorWaitUntil([&] { return !add.isEnabled(); })) << "a cue point is here";

    // Every cue slot used: the button is off until one frees, and then a click adds.
    const auto full = librarySong({0.5, 10.5, 20.5, 30.5, 40.5, 50.5, 60.5, 70.5});
    m_editor->setDataSong(full);
    // 9.5 s after the last cue point, far enough by the distance rule, so only the limit of eight
    // can be what refuses it.
    editorView().setPlayheadTime(80.0);
    EXPECT_FALSE(add.isEnabled());
    m_editor->addCuePoint();
    EXPECT_EQ(beeps.count, 2);
    EXPECT_EQ(full->cuePoints().size(), 8);
    for (const bool dark : {false, true}) {
        switchLook(dark);
        HVXSaveScreenshot(m_window, dark ? QStringLiteral("editor-cue-slots-used-dark")
                                         : QStringLiteral("editor-cue-slots-used-light"));
    }
    switchLook(false);
    // Removes the cue point at 30.5 s straight from the store, behind the editor's back; the
    // button has to notice by itself.
    m_database->managedObjectContext()->deleteObject(full->sortedCuePoints().at(3));
    EXPECT_TRUE(HVXEditorWaitUntil([&] { return add.isEnabled(); }));
    // Switches the split alert off, so that no modal box can hold up the click that follows.
    HVXEditorTestDefaults().setBool(HVXSuppressSplitSegmentAlertKey, true);
    QTest::mouseClick(&add, Qt::LeftButton);
    // Seven were left, and the click made it eight again, which turns the button off once more.
    EXPECT_EQ(full->cuePoints().size(), 8);
    EXPECT_EQ(beeps.count, 2);
    EXPECT_TRUE(HVXEditorWaitUntil([&] { return !add.isEnabled(); }));
}

TEST_F(HVXDataSongEditorViewControllerTest, TheSplitAlertShowsUntilItsCheckboxIsTicked) {
    const auto song = librarySong({0.5});
    m_editor->setDataSong(song);
    QString text;
    for (const bool tick : {false, true}) {
        SCOPED_TRACE(tick ? "ticked" : "plain");
        text.clear();
        // Queued before each split, because the alert blocks splitSegment until it has been
        // answered.
        answerNextMessageBox(tick, &text);
        // 20 s in the first pass with one cue point, and 40 s in the second with two, each well
        // over 5 s from its neighbours.
        editorView().setPlayheadTime(song->cuePoints().size() * 20.0);
        m_editor->splitSegment();
        EXPECT_EQ(text, QStringLiteral("Segment Split"));
    }
    // The tick is kept in the settings, so the third split and later ones go through without a
    // box.
    EXPECT_TRUE(HVXEditorTestDefaults().boolForKey(HVXSuppressSplitSegmentAlertKey));
    editorView().setPlayheadTime(70.0);
    m_editor->splitSegment();  // no alert: a box would block here
    EXPECT_EQ(song->cuePoints().size(), 4);
    // Splits land on beats.
    QList<double> times;
    for (const auto& cue : song->sortedCuePoints()) times.append(cue->time());
    EXPECT_EQ(times, (QList<double>{0.5, 20.0, 40.0, 70.0}));
}

TEST_F(HVXDataSongEditorViewControllerTest, CombiningAKeySegmentPicksItsNeighbourBySixPoints) {
    // The distance from the segment's end is given in points on the screen, not in seconds.
    // Joining 30-60 to the next removes the start at 60, joining it to the previous removes its
    // own start at 30. The first segment has no previous one, so it takes the next even at 10
    // points.
    const struct {
        const char* name;
        int selected;
        double pointsLeftOfEnd;
        QList<double> starts;
    } rows[] = {
        {"4 points: the next", 1, 4.0, {0.0, 30.0}},
        {"10 points: the previous", 1, 10.0, {0.0, 60.0}},
        {"the first: always the next", 0, 10.0, {0.0, 60.0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto song = librarySong({});
        addKeySegment(song, 0.0, 30.0, QStringLiteral("1A"));
        addKeySegment(song, 30.0, 30.0, QStringLiteral("2A"));
        addKeySegment(song, 60.0, 36.0, QStringLiteral("3A"));
        m_editor->setDataSong(song);
        QCoreApplication::processEvents();
        HVXDataSongKeySegmentsView& keys = editorView().keySegmentsView();
        // Read from the lane after the events are processed, so that it shows the segments of the
        // song just set.
        const auto selected = keys.segments()[row.selected];
        keys.strip().setSelectedSegments({selected});
        const double endX =
            editorView().xLocationOfProjectTime(HVXDataSongSegmentsLaneView::endTime(selected));
        m_editor->songSegmentsViewContextMenuForSegment(
            keys, selected, editorView().projectTimeAtXLocation(endX - row.pointsLeftOfEnd));
        m_editor->validateContextMenu();
        ASSERT_TRUE(m_editor->combineSegmentsAction()->isEnabled());
        m_editor->combineSegments();
        QList<double> starts;
        for (const auto& segment : m_editor->sortedKeySegments())
            starts.append(HVXDataSongSegmentsLaneView::startTime(segment));
        EXPECT_EQ(starts, row.starts);
        EXPECT_EQ(m_editor->contextMenuTime(), -1.0);
    }
}

TEST_F(HVXDataSongEditorViewControllerTest, BadItemsAndDeletedSongsLeaveAnEmptyEditor) {
    testing::internal::CaptureStderr();
    // A number is neither a song nor a queued file, so it is logged and not loaded.
    m_editor->loadSong(QVariant(42));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("isn't supported in -[HVXDataSongEditorViewController loadSong:]."),
              std::string::npos)
        << log;

    const auto song = librarySong();
    addKeySegment(song, 0.0, 96.0, QStringLiteral("8A"));
    m_editor->setDataSong(song);
    HVXDataSongKeySegmentsView& keys = editorView().keySegmentsView();
    m_editor->songSegmentsViewContextMenuForSegment(keys, keys.segments().first(), 10.0);
    // Opened so that the deletion finds the menu on the screen: it has to close, since its actions
    // belong to a song about to go.
    m_editor->segmentsContextMenu()->popup(keys.mapToGlobal(QPoint(10, 10)));
    // Only the announcement is posted and the song itself is not deleted. The editor has to let go
    // at this point, while the song can still be read.
    HVXNotificationCenter::defaultCenter().post(
        HVXDatabaseWillDeleteSongNotification, nullptr,
        {{HVXDatabaseSongToDeleteKey, QVariant::fromValue(song)}});
    EXPECT_FALSE(m_editor->dataSong());
    EXPECT_FALSE(m_editor->segmentsContextMenu()->isVisible());
    EXPECT_EQ(m_delegate.closed, 1);
    // With no song these have nothing to act on; the test passes if both simply return.
    m_editor->combineSegments();
    m_editor->jumpToNextSegment();
}

}  // namespace

namespace {

TEST_F(HVXDataSongEditorViewControllerTest,
       KeyPopoverOpensUnderItsTextAndClosesOnScrollOrDeletion) {
    const auto song = librarySong();
    addKeySegment(song, 0.0, 48.0, QStringLiteral("8A"));
    addKeySegment(song, 48.0, 48.0, QStringLiteral("9A"));
    m_editor->setDataSong(song);
    QCoreApplication::processEvents();
    HVXDataSongKeySegmentsView& keys = editorView().keySegmentsView();
    // Open means that the pop-over exists, has loaded its view and shows it. Closing may leave the
    // object in place, so the visibility has to be checked as well.
    const auto opened = [&] {
        auto* popover = m_editor->keyEditorPopover();
        return popover && popover->isViewLoaded() && popover->view()->isVisible();
    };
    const auto clickPopUpText = [&] {
        // Aims at the middle of the segment's text, the part of the lane that opens the pop-over.
        const QPoint text = keys.popUpRectForSegment(keys.segments().first()).center().toPoint();
        // A simulated click does not have to move the real pointer, so the pointer is put there
        // too and both agree on the place.
        QCursor::setPos(keys.mapToGlobal(text));
        QTest::mouseClick(&keys, Qt::LeftButton, {}, text);
    };
    clickPopUpText();
    ASSERT_TRUE(opened());
    EXPECT_EQ(m_editor->keyEditorPopover()->segment(), keys.segments().first());
    // Called directly in place of a real scroll: the text moves away from under the pop-over, so
    // it has to close.
    editorView().enclosingScrollViewDidScroll();
    EXPECT_FALSE(opened());

    // Opened a second time, because the deletion has to close it by a way of its own, not because
    // of the scroll.
    clickPopUpText();
    ASSERT_TRUE(opened());
    HVXNotificationCenter::defaultCenter().post(
        HVXDatabaseWillDeleteSongNotification, nullptr,
        {{HVXDatabaseSongToDeleteKey, QVariant::fromValue(song)}});
    EXPECT_FALSE(opened());
    EXPECT_FALSE(m_editor->dataSong());
    EXPECT_EQ(m_delegate.closed, 1);
}

}  // namespace

namespace {

TEST_F(HVXDataSongEditorViewControllerTest, TheKeyTitleOpensTheWholeSongsKeyOnTheWheel) {
    const auto song = librarySong();
    song->setKey(QStringLiteral("8A"));
    m_editor->setDataSong(song);
    QCoreApplication::processEvents();
    // The title is found by its object name, as the controller builds it inside its own view.
    auto* title = m_window.findChild<QWidget*>(QStringLiteral("keyField"));
    ASSERT_TRUE(title);
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    HVXSegmentKeySelectorViewController* popover = m_editor->keyEditorPopover();
    ASSERT_TRUE(popover && popover->isViewLoaded() && popover->view()->isVisible());
    EXPECT_EQ(popover->song(), song);
    // No segment means that the choice applies to the whole song; the same pop-over carries a
    // segment when opened from the key lane.
    EXPECT_FALSE(popover->segment());
    HVXKeywheelControl& wheel = *popover->keywheelWheel();
    EXPECT_EQ(wheel.selectedKeys(), QStringList{"8A"});
    // Compares the frame, with any window border, against the part of the screen that windows may
    // use.
    EXPECT_TRUE(HVXAvailableAreaAt(title->mapToGlobal(QPoint()))
                    .contains(popover->view()->frameGeometry()));
    HVXSaveScreenshot(*popover->view(), QStringLiteral("editor-song-key-popover-light"));

    for (const HVXKeywheelSegment& segment : wheel.segments()) {
        // The wheel's segments are searched by key, so the test does not depend on their order or
        // on where 5B is drawn.
        if (segment.key() != QLatin1String("5B")) continue;
        QTest::mouseClick(&wheel, Qt::LeftButton, {}, segment.center().toPoint());
    }
    EXPECT_EQ(song->key(), "5B");
    QTest::mouseClick(&wheel, Qt::LeftButton, {}, wheel.wheelCenter().toPoint());
    // The middle of the wheel stands for no key, which the song stores as "0".
    EXPECT_EQ(song->key(), "0");
}

// The lanes' pop-overs and the song's key pop-over, anchored near every edge of the screen, in
// a maximised window and a small one: always wholly inside the available area.
TEST(HVXPopoverPlacement, PopoversStayInsideTheAvailableArea) {
    const QRect area = HVXAvailableAreaAt(QPoint());
    QWidget window;
    // A small widget stands at each edge in turn, and the pop-overs open relative to it. The
    // window owns it.
    auto* anchor = new QWidget(&window);
    anchor->resize(40, 16);
    auto key = HVXViewController::viewController<HVXSegmentKeySelectorViewController>();
    auto energy = HVXViewController::viewController<HVXSegmentEnergySelectorViewController>();
    const struct {
        const char* name;
        Qt::Alignment edge;
    } edges[] = {{"top left", Qt::AlignTop | Qt::AlignLeft},
                 {"top", Qt::AlignTop | Qt::AlignHCenter},
                 {"right", Qt::AlignRight | Qt::AlignVCenter},
                 {"bottom right", Qt::AlignBottom | Qt::AlignRight},
                 {"bottom", Qt::AlignBottom | Qt::AlignHCenter},
                 {"left", Qt::AlignLeft | Qt::AlignVCenter}};
    // In the maximised window an anchor at the bottom or right touches the edge of the usable
    // area, so the pop-over has to be moved to fit; the small window leaves more room around it.
    for (const bool maximised : {true, false}) {
        window.setGeometry(maximised ? area
                                     : QRect(area.topLeft() + QPoint(100, 80), QSize(500, 300)));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (const auto& row : edges) {
            SCOPED_TRACE(std::string(row.name) + (maximised ? " maximised" : " small"));
            // alignedRect gives the anchor's place at the wanted edge or corner of the window; a
            // centred alignment puts it in the middle of that side.
            anchor->move(
                QStyle::alignedRect(Qt::LeftToRight, row.edge, anchor->size(), window.rect())
                    .topLeft());
            // Both are cast to their common base so that they can share one list.
            for (HVXViewController* popover : {static_cast<HVXViewController*>(key.get()),
                                               static_cast<HVXViewController*>(energy.get())}) {
                showRelativeToRect(*popover, *anchor, QRectF(anchor->rect()));
                EXPECT_TRUE(area.contains(popover->view()->frameGeometry()))
                    << popover->view()->frameGeometry().x() << ","
                    << popover->view()->frameGeometry().y();
                // Hidden before the next round, so that each placement starts from a closed
                // pop-over.
                popover->view()->hide();
            }
        }
    }
}

}  // namespace
