// The analysis queue's sidebar entry kept in step with the queue controller's rows.
#include <QSignalSpy>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/library/HVXAnalysisFolder.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class HVXAnalysisFolderTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = HVXDatabase::withFileName(QStringLiteral("folder.sqlite"));
        // A failed ASSERT returns from SetUp, so the controller is built only over a store whose
        // context exists.
        ASSERT_NE(m_database->managedObjectContext(), nullptr);
        m_controller = std::make_unique<HVXAnalysisController>(m_database);
    }
    void TearDown() override {
        // The controller goes before the database it was built on, and the file is deleted only
        // after the fixture has let go of both.
        m_controller.reset();
        m_database.reset();
        QFile::remove(
            HVXDatabase::HVXDatabaseLocation(QStringLiteral("folder.sqlite")).toLocalFile());
    }
    // Two rows made from the same bytes are equal yet separate objects; the tests below use such
    // pairs to tell equality from identity.
    static std::shared_ptr<HVXAnalysisFile> row(const char* bookmark) {
        return std::make_shared<HVXAnalysisFile>(QByteArray(bookmark));
    }
    std::shared_ptr<HVXAnalysisFile> rowWithSong(const char* bookmark) {
        auto made = row(bookmark);
        made->setSong(m_database->newSong());
        return made;
    }
    // A set of raw pointers compares rows by identity and ignores their order. It owns nothing, so
    // the rows must outlive it.
    static QSet<HVXAnalysisFile*> members(const HVXAnalysisRows& rows) {
        QSet<HVXAnalysisFile*> set;
        for (const auto& row : rows) set.insert(row.get());
        return set;
    }

    std::shared_ptr<HVXDatabase> m_database;
    std::unique_ptr<HVXAnalysisController> m_controller;
};

}  // namespace

TEST_F(HVXAnalysisFolderTest, TakesTheQueuesRowsAtOnceAndFollowsThem) {
    const auto a = row("a"), b = row("b");
    m_controller->setFiles({a, b});
    HVXAnalysisFolder folder;
    // This name must not show: name() still reads "Analysis Queue" further down.
    folder.setName(QStringLiteral("Other"));
    EXPECT_EQ(folder.statusString(), QStringLiteral("Empty"));
    // The queue was filled before the folder was attached, so these rows can only come from
    // reading the controller at once, not from a later change signal.
    folder.setAnalysisArrayController(m_controller.get());
    EXPECT_EQ(members(folder.rows()), members({a, b}));
    EXPECT_EQ(folder.statusString(), QStringLiteral("Done"));
    EXPECT_EQ(folder.name(), QStringLiteral("Analysis Queue"));
    EXPECT_FALSE(folder.isUserCollection());
    EXPECT_TRUE(folder.shouldShowStatusColumn());

    const auto c = row("c");
    m_controller->setFiles({a, b, c});
    EXPECT_EQ(members(folder.rows()), members({a, b, c}));
    m_controller->setFiles({});
    EXPECT_TRUE(folder.rows().isEmpty());
    EXPECT_EQ(folder.statusString(), QStringLiteral("Empty"));

    // After detaching, the queue gets a row again and the folder must stay empty, which shows that
    // it no longer listens.
    folder.setAnalysisArrayController(nullptr);
    m_controller->setFiles({a});
    EXPECT_TRUE(folder.rows().isEmpty());
}

TEST_F(HVXAnalysisFolderTest, SettingRowsAddsAndRemovesThemInTheQueue) {
    const auto a = row("a"), b = row("b"), c = row("c");
    m_controller->setFiles({a, b, c});
    HVXAnalysisFolder folder;
    folder.setAnalysisArrayController(m_controller.get());
    // The spy is made after the queue is filled and attached, so it counts only the changes that
    // setRows() causes.
    QSignalSpy queueChanges(m_controller.get(), &HVXAnalysisController::filesChanged);

    folder.setRows({a, c});
    EXPECT_EQ(m_controller->files(), (HVXAnalysisRows{a, c}));
    const auto d = row("d");
    folder.setRows({a, c, d});
    EXPECT_EQ(m_controller->files(), (HVXAnalysisRows{a, c, d}));
    EXPECT_EQ(queueChanges.count(), 2);
    // The same three members in another order are no change: nothing is announced, the count stays
    // at 2 and the queue keeps a, c, d.
    folder.setRows({d, c, a});
    EXPECT_EQ(queueChanges.count(), 2);
    // An equal row in place of one the queue has leaves the queue's own row there.
    const auto equalToD = row("d");
    folder.setRows({a, c, equalToD});
    EXPECT_EQ(m_controller->files(), (HVXAnalysisRows{a, c, d}));
}

TEST_F(HVXAnalysisFolderTest, RemovingAnalyzedSongsTakesExactlyTheirRows) {
    const auto first = rowWithSong("1"), second = rowWithSong("2"), third = rowWithSong("3");
    const auto songless = row("4");
    const auto again = row("5");
    // Gives one song two rows, the case the second removal below depends on.
    again->setSong(first->song());
    m_controller->setFiles({first, second, third, songless, again});
    HVXAnalysisFolder folder;
    folder.setAnalysisArrayController(m_controller.get());
    // The new song has no row in the queue, so of the three songs asked for only two match, and
    // five rows become three.
    folder.removeAnalyzedSongs({second->song(), m_database->newSong(), third->song()});
    EXPECT_EQ(m_controller->files(), (HVXAnalysisRows{first, songless, again}));
    // A song with two rows loses one of them.
    folder.removeAnalyzedSongs({first->song()});
    // Which of the song's two rows went is left open; only the count and the row without a song
    // are fixed.
    EXPECT_EQ(m_controller->files().size(), 2);
    EXPECT_TRUE(m_controller->files().contains(songless));
    // Through the collection interface: the rows' songs, and rows kept by their songs.
    EXPECT_EQ(folder.songs().size(), 1);
    // Two rows remain but one has no song, so the folder counts one song.
    EXPECT_EQ(folder.songCount(), 1);
    // An empty song list removes the row that has a song and keeps the one without, since no song
    // speaks for or against that row.
    folder.setSongs({});
    EXPECT_EQ(m_controller->files(), (HVXAnalysisRows{songless}));
    EXPECT_EQ(folder.songCount(), 0);
}

TEST(HVXSetsHaveIdenticalObjectsTest, ComparesMembersByIdentity) {
    const auto a = std::make_shared<HVXAnalysisFile>(QByteArray("a"));
    const auto b = std::make_shared<HVXAnalysisFile>(QByteArray("b"));
    const auto equalToA = std::make_shared<HVXAnalysisFile>(QByteArray("a"));
    const HVXAnalysisRows ab{a, b}, ba{b, a}, equalB{equalToA, b}, justA{a}, none;
    struct Case {
        const char* name;
        const HVXAnalysisRows* first;
        const HVXAnalysisRows* second;
        bool identical;
    };
    // Sets are passed by pointer so that a missing one can be tested: it counts as empty, hence
    // identical to none and different from justA. In "equal but distinct" the sizes match and the
    // members are equal in value, yet the result is false because equalToA is another object than
    // a.
    const Case cases[] = {
        {"same set", &ab, &ab, true},
        {"same members", &ab, &ba, true},
        {"equal but distinct", &ab, &equalB, false},
        {"counts differ", &ab, &justA, false},
        {"two empty", &none, &none, true},
        {"missing and empty", nullptr, &none, true},
        {"missing and full", &justA, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HVXSetsHaveIdenticalObjects(c.first, c.second), c.identical);
    }
}
