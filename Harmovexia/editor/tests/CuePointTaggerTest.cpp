/*
 * Changes cue points under a tagger and reads from m_traktor's counters how many exports were
 * filed and saved. Edits outside a batch export at once, while those between startUpdates and
 * endUpdates wait for the outermost end. The last test holds the saves back and fails them by
 * hand, so the retry loop through the application delegate can be followed step by step.
 */
#include <gtest/gtest.h>

#include "HVXCuePointLaneFixture.h"
#include "store/HVXDataCuePoint.h"

namespace {

// The application delegate's alert: answers from a script, counting the questions.
struct ScriptedAlert : HVXAnalysisApplicationDelegate {
    // Used up from the front, one per question. True asks for another attempt; once the list is
    // empty the answer is false, so retries come to an end.
    QList<bool> answers;
    QList<qint64> codes;
    bool alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(
        const HVXError& error) override {
        codes.append(error.code());
        return !answers.isEmpty() && answers.takeFirst();
    }
};

class CuePointTaggerTest : public HVXCuePointLaneTest {
protected:
    // The cue points exist before the tagger gets the song, so creating them does not count as a
    // change, and the counters start at 0.
    std::shared_ptr<HVXDataSong> taggedSong() {
        auto song = songWithCuePoints({10, 40, 70});
        m_tagger->setSong(song);
        return song;
    }
};

TEST_F(CuePointTaggerTest, OnlyTheOutermostBatchExports) {
    auto song = taggedSong();
    EXPECT_EQ(m_traktor->filed, 0) << "setting a song exports nothing";
    m_tagger->startUpdates();
    m_tagger->startUpdates();
    // The cue point moves from 40 to 59.9 and stays between its neighbours at 10 and 70, so index
    // 1 names the same one in each round.
    for (int i = 0; i < 200; ++i) song->sortedCuePoints().at(1)->setTime(40.0 + i * 0.1);
    m_tagger->endUpdates();
    EXPECT_EQ(m_traktor->filed, 0);
    m_tagger->endUpdates();
    EXPECT_EQ(m_traktor->filed, 1);
    EXPECT_EQ(m_traktor->saves, 1);
    // One end too many must leave the level at 0, not below it, or the next start and end pair
    // would no longer reach the outermost level.
    m_tagger->endUpdates();
    EXPECT_EQ(m_tagger->ignoreLevel(), 0) << "an unbalanced end is ignored";
    EXPECT_EQ(m_traktor->filed, 1);
    m_tagger->startUpdates();
    m_tagger->endUpdates();
    EXPECT_EQ(m_traktor->filed, 2) << "a batch without changes still exports";
}

TEST_F(CuePointTaggerTest, EveryChangeOutsideABatchExportsAndNewCuePointsAreWatched) {
    auto song = taggedSong();
    song->sortedCuePoints().at(0)->setName(QStringLiteral("Intro"));
    EXPECT_EQ(m_traktor->filed, 1) << "a rename";
    auto added = m_database->newCuePoint();
    added->setTime(85);
    added->setSong(song);
    // Adding may export more than once, so the count is recorded here and the later checks compare
    // against it exactly.
    const int afterAdding = m_traktor->filed;
    EXPECT_GE(afterAdding, 2) << "an added cue point";
    added->setTime(86);
    EXPECT_EQ(m_traktor->filed, afterAdding + 1) << "the added cue point is watched";

    // The local keeps the object usable after its deletion, so that a change to it can still be
    // tried below.
    auto removed = song->sortedCuePoints().at(1);
    m_database->managedObjectContext()->deleteObject(removed);
    const int afterRemoving = m_traktor->filed;
    EXPECT_GT(afterRemoving, afterAdding + 1);
    removed->setTime(1);
    EXPECT_EQ(m_traktor->filed, afterRemoving) << "a removed cue point is no longer watched";

    m_tagger->setSong(nullptr);
    song->sortedCuePoints().at(0)->setTime(3);
    m_tagger->startUpdates();
    m_tagger->endUpdates();
    EXPECT_EQ(m_traktor->filed, afterRemoving) << "no song, no export";
}

TEST_F(CuePointTaggerTest, AFailedExportIsLoggedAndSavesNothing) {
    auto song = taggedSong();
    // The song stays loaded but its file is gone, which makes the export fail before a save is
    // reached.
    QFile::remove(song->path());
    testing::internal::CaptureStderr();
    m_tagger->startUpdates();
    m_tagger->endUpdates();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_traktor->saves, 0);
    EXPECT_NE(log.find("Unable to export cue points in exportCuePointsIfNeeded(): "),
              std::string::npos)
        << log;
}

TEST_F(CuePointTaggerTest, ABusyCollectionAsksAgainUntilTheUserCancels) {
    auto alert = std::make_shared<ScriptedAlert>();
    // Two retries and a refusal allow exactly three saves: the first attempt and one for each
    // true.
    alert->answers = {true, true, false};
    m_tagger->setApplicationDelegate(alert);
    m_traktor->holdsSaves = true;
    taggedSong();
    m_tagger->startUpdates();
    m_tagger->endUpdates();
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(HVXRunUntil([&] { return !m_traktor->heldSaves.isEmpty(); }));
        // Takes the callback off the list before running it, so a save queued in response is the
        // next one found. The codes run 1000, 1001, 1000, which shows that each failure is passed
        // on in order.
        m_traktor->heldSaves.takeFirst()(false, HVXError(HVXTagErrorDomain, 1000 + attempt % 2));
    }
    // The last failure reaches the user after the event loop turns; then nothing more follows.
    EXPECT_TRUE(HVXRunUntil([&] { return alert->codes.size() == 3; }));
    // The condition is never met, so this waits out its full limit and gives an unwanted fourth
    // save the chance to appear.
    HVXRunUntil([] { return false; }, 100);
    EXPECT_EQ(m_traktor->saves, 3);
    EXPECT_EQ(alert->codes, (QList<qint64>{1000, 1001, 1000}));
    EXPECT_TRUE(m_traktor->heldSaves.isEmpty());
}

}  // namespace
