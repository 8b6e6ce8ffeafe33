/*
 * Checks the audio quality warning from two sides: the wording built for a song, and the rules for
 * when the message panel shows, how high it is and what its status line says. The wording cases
 * store volume, pitch and clipped peaks on a song from a temporary database and let one controller
 * read them. The panel cases need no database or widget: they fill a plain state struct, change a
 * field or two and ask its methods for the answer.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "Harmovexia/shell/HVXAudioMessageState.h"
#include "Harmovexia/shell/HVXAudioWarningController.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class AudioWarning : public HVXTemporaryFolderTest {
protected:
    // The expected texts hold a grouped number, "1,234", so the default locale is fixed to US
    // English here; TearDown puts the C locale back, since the default is shared by the whole
    // process.
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_database = std::make_shared<HVXDatabase>(QUrl::fromLocalFile(path("Library.hvxdb")));
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    std::shared_ptr<HVXDatabase> m_database;
};

}  // namespace

TEST_F(AudioWarning, TextsNameEachProblemInOrder) {
    const struct {
        float volume;
        float pitch;
        qint32 clipped;
        const char* text;
    } rows[] = {
        {-20.0f, 440.0f, 0, "Lustrafy can improve this file. It is currently too quiet."},
        {-12.0f, 450.0f, 0,
         "Lustrafy can improve this file. It is currently more than 30 cents off key."},
        {-5.0f, 450.0f, 2,
         "Lustrafy can improve this file. It currently does not have enough dynamic range, is "
         "more than 30 cents off key, and has 2 clipped peaks."},
        {-12.0f, 440.0f, 1, "Lustrafy can improve this file. It currently has a clipped peak."},
        {-20.0f, 440.0f, 1234,
         "Lustrafy can improve this file. It currently is too quiet, and has 1,234 clipped "
         "peaks."},
    };
    // One controller serves all rows, so wording kept from the song before would show. 450 against
    // 440 is 1200 * log2(450 / 440), about 39 cents, hence over the 30 named in the text; a volume
    // of -12 draws no complaint, while -20 is too quiet and -5 lacks dynamic range.
    HVXAudioWarningController warnings(std::nullopt);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto song = m_database->newLibrarySong();
        song->setVolume(row.volume);
        song->setPitch(row.pitch);
        song->setClippedPeakCount(row.clipped);
        warnings.updateWithSong(*song);
        EXPECT_EQ(warnings.informationText(), row.text);
    }
    EXPECT_EQ(HVXAudioWarningController::buttonTitle(), "FIX WITH LUSTRAFY");
}

TEST(HVXAudioMessageState, WhenTheWarningShowsAndHowHighThePanelIs) {
    // Builds a row from a common start, a song to improve in the browse pane, which alone gives a
    // warning and a height of 84. A row then changes just the fields it is about.
    auto state = [](auto change) {
        HVXAudioMessageState s;
        s.selectedSongShouldPostProcess = true;
        s.isBrowsePaneView = true;
        change(s);
        return s;
    };
    const struct {
        const char* name;
        HVXAudioMessageState state;
        bool shows;
        double height;
    } rows[] = {
        {"a song to improve", state([](auto&) {}), true, 84.0},
        {"setting off", state([](auto& s) { s.warningsEnabled = false; }), false, 0.0},
        {"nothing to improve", state([](auto& s) { s.selectedSongShouldPostProcess = false; }),
         false, 0.0},
        {"tagger running", state([](auto& s) { s.taggerRunning = true; }), false, 0.0},
        {"export waiting", state([](auto& s) { s.traktorStage = 1; }), false, 0.0},
        {"tagger running while analysing", state([](auto& s) {
             s.taggerRunning = true;
             s.isAnalyzing = true;
         }),
         true, 84.0},
        {"tagger running on another panel", state([](auto& s) {
             s.taggerRunning = true;
             s.isBrowsePaneView = false;
         }),
         true, 84.0},
        {"Improve Tracks", state([](auto& s) { s.isImproveView = true; }), false, 84.0},
        {"Improve Tracks dismissed", state([](auto& s) {
             s.isImproveView = true;
             s.dismissed = true;
         }),
         false, 0.0},
        {"Improve Tracks, setting off", state([](auto& s) {
             s.isImproveView = true;
             s.warningsEnabled = false;
         }),
         false, 84.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.state.shouldShowWarning(), row.shows);
        EXPECT_EQ(row.state.panelHeight(), row.height);
    }
}

TEST(HVXAudioMessageState, StatusLine) {
    const struct {
        const char* name;
        std::function<void(HVXAudioMessageState&)> change;
        const char* line;
    } rows[] = {
        {"idle", [](auto&) {}, "12 SONGS"},
        {"tagging",
         [](auto& s) {
             s.taggerRunning = true;
             // The first number is shown plus one: {3, 40} reads 4 / 40, and {0, 5} in the next
             // row reads 1 / 5.
             s.taggerProgress = {3, 40};
         },
         "12 SONGS \u2014 WRITING FILE TAGS 4 / 40"},
        {"cue points before tags",
         [](auto& s) {
             s.taggerRunning = true;
             s.cuePointTaggerRunning = true;
             s.cuePointTaggerProgress = {0, 5};
         },
         "12 SONGS \u2014 WRITING FILE TAGS 1 / 5"},
        {"analysing",
         [](auto& s) {
             s.isAnalyzing = true;
             s.analysisStatusText = "Analyzing 2 of 9";
         },
         "12 SONGS \u2014 ANALYZING 2 OF 9"},
        {"Rekordbox first", [](auto& s) { s.rekordboxStage = 1, s.traktorStage = 3; },
         "12 SONGS \u2014 WAITING TO EXPORT TO REKORDBOX"},
        {"Traktor", [](auto& s) { s.traktorStage = 2; },
         "12 SONGS \u2014 UPDATING TRAKTOR CUE POINTS"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXAudioMessageState state;
        state.isBrowsePaneView = true;
        state.songsCountString = "12 songs";
        row.change(state);
        EXPECT_EQ(state.countText(), QString::fromUtf8(row.line));
    }
    // The analysis view is enough to hide the panel; apart from the count text no other field is
    // changed.
    HVXAudioMessageState queue;
    queue.isAnalysisView = true;
    queue.songsCountString = "No songs";
    EXPECT_TRUE(queue.hidesPanel());
}
