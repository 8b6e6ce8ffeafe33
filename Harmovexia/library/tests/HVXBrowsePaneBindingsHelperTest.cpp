/*
 * Checks the counts and texts that the helper derives from the rows an array controller currently
 * arranges. Each test attaches the helper to m_controller, changes content, filter or songs, and
 * reads the result back from the helper. Counts follow the arrangement, so a filter narrows them
 * and an edited song is counted anew only when the rows are arranged again.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Harmovexia/library/HVXBrowsePaneBindingsHelper.h"
#include "Harmovexia/library/HVXSongRowValues.h"
#include "Harmovexia/library/tests/HVXBrowserTestSupport.h"
#include "platform/arraycontroller/HVXArrayController.h"

namespace {

struct SongRow {
    float volume;
    qint32 clips;
};

class HVXBrowsePaneBindingsHelperTest : public HVXBrowserStoreTest {
protected:
    void SetUp() override {
        HVXBrowserStoreTest::SetUp();
        // The filter used below names "volume" as a key path, and this reader supplies a song's
        // value for it.
        m_controller.setKeyPathReader(&HVXSongRowValue);
    }

    QList<HVXArrayController::Object> songs(const QList<SongRow>& rows) {
        QList<HVXArrayController::Object> made;
        for (const SongRow& row : rows) {
            auto song = m_database->newLibrarySong();
            song->setVolume(row.volume);
            song->setClippedPeakCount(row.clips);
            made.append(song);
        }
        return made;
    }

    // Declared before the helper, so it is destroyed after the helper that observes it.
    HVXArrayController m_controller;
    HVXBrowsePaneBindingsHelper m_helper;
};

}  // namespace

TEST_F(HVXBrowsePaneBindingsHelperTest, CountsQuietLoudAndClippedSongsAtTheirBounds) {
    // The values sit on both sides of each bound: -15.0 is not quiet but -15.1 is, -10.5 is not
    // loud but -10.4 is, and 0.0 is loud while 0.1 is not. The clips add up to 2 + 5 = 7.
    m_controller.setContent(songs(
        {{-15.0f, 0}, {-15.1f, 2}, {-10.4f, 5}, {0.0f, 0}, {-10.5f, 0}, {0.1f, 0}, {-20.0f, 0}}));
    m_helper.setSongsController(&m_controller);
    EXPECT_EQ(m_helper.songsCount(), 7u);
    EXPECT_EQ(m_helper.quietCount(), 2u);  // -15.1, -20
    EXPECT_EQ(m_helper.loudCount(), 2u);   // -10.4, 0.0
    EXPECT_EQ(m_helper.clipCount(), 7u);
    EXPECT_EQ(m_helper.songsCountString(), "7 songs");
    EXPECT_EQ(m_helper.trackCountString(), "7 TRACKS");

    m_controller.setFilterPredicate(
        HVXPredicate::compare("volume", HVXPredicate::Operator::Less, -15.05));
    EXPECT_EQ(m_helper.songsCount(), 2u);
    EXPECT_EQ(m_helper.clipCount(), 2u);

    // This is the -15.1 song with 2 clips. At -10 it leaves the quiet songs (2 to 1) and joins the
    // loud ones (2 to 3), and the clips become 7 - 2 + 4 = 9.
    auto song = std::static_pointer_cast<HVXDataSong>(m_controller.arrangedObjects().first());
    song->setVolume(-10.0f);
    song->setClippedPeakCount(4);
    m_controller.setFilterPredicate(std::nullopt);
    EXPECT_EQ(m_helper.quietCount(), 1u);
    EXPECT_EQ(m_helper.loudCount(), 3u);
    EXPECT_EQ(m_helper.clipCount(), 9u) << "a song's changed values count at the next arrangement";
}

TEST_F(HVXBrowsePaneBindingsHelperTest, CountTextsAndAnnouncementsFollowRealChanges) {
    m_helper.setSongsController(&m_controller);
    QSignalSpy countSpy(&m_helper, &HVXBrowsePaneBindingsHelper::songsCountChanged);
    QSignalSpy quietSpy(&m_helper, &HVXBrowsePaneBindingsHelper::quietCountChanged);
    const struct {
        int rows;
        const char* songs;
        const char* tracks;
    } cases[] = {
        {0, "No songs", "NO TRACKS"}, {1, "1 song", "1 TRACK"}, {2, "2 songs", "2 TRACKS"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.rows);
        // -12 is neither quiet nor loud, so the quiet count is 0 in each round.
        m_controller.setContent(songs(QList<SongRow>(row.rows, SongRow{-12.0f, 0})));
        EXPECT_EQ(m_helper.songsCountString(), row.songs);
        EXPECT_EQ(m_helper.trackCountString(), row.tracks);
    }
    EXPECT_EQ(countSpy.count(), 2);  // 0 -> 0 is no change
    EXPECT_EQ(quietSpy.count(), 3);  // quality counters are set on every re-arrange
}

TEST_F(HVXBrowsePaneBindingsHelperTest, RowsThatAreNotSongsCountOnlyAsRows) {
    m_controller.setContent({std::make_shared<QObject>(), std::make_shared<QObject>()});
    m_helper.setSongsController(&m_controller);
    // Setting the same controller again must not count its rows twice.
    m_helper.setSongsController(&m_controller);
    EXPECT_EQ(m_helper.songsCount(), 2u);
    EXPECT_EQ(m_helper.quietCount() + m_helper.loudCount() + m_helper.clipCount(), 0u);

    // Detaching keeps the last counts: the helper still says 2 although the new content holds one
    // row.
    m_helper.setSongsController(nullptr);
    m_controller.setContent(songs({{-30.0f, 1}}));
    EXPECT_EQ(m_helper.songsCount(), 2u);  // no longer observed
}
