#include <gtest/gtest.h>

#include "Harmovexia/library/HVXBrowserAsker.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/tests/HVXBrowserTestSupport.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSmartCollection.h"

namespace {

class HVXScriptedAsker : public HVXBrowserAsker {
public:
    void beep() override { ++beeps; }
    int runRemoveCollectionPanel(const QString& message) override {
        messages << message;
        return answer;
    }
    int beeps = 0;
    int answer = 0;
    QStringList messages;
};

class HVXCollectionsArrayControllerTest : public HVXBrowserStoreTest {
protected:
    void SetUp() override {
        HVXBrowserStoreTest::SetUp();
        m_library = m_database->libraryCollection();
        m_user = m_database->newCollection();
        m_user->setName("Warm-up");
        m_user->setIndex(1);
    }

    void load(HVXCollectionsArrayController& controller) {
        controller.setContent({m_user, m_library});
    }

    QStringList names(const HVXCollectionsArrayController& controller) const {
        QStringList listed;
        for (const auto& item : controller.arrangedObjects()) {
            if (item == m_queue) {
                listed << "queue";
            } else {
                listed << dynamic_cast<const HVXDataSongCollection&>(*item).name();
            }
        }
        return listed;
    }

    std::shared_ptr<HVXDataSong> analysedSong(float volume) {
        auto song = m_database->newLibrarySong();
        song->setAnalysisDate(QDateTime::currentDateTimeUtc());
        song->setVolume(volume);
        return song;
    }

    std::shared_ptr<HVXDataCollection> m_library;
    std::shared_ptr<HVXDataCollection> m_user;
    std::shared_ptr<QObject> m_queue = std::make_shared<QObject>();
    HVXScriptedAsker m_asker;
};

}  // namespace

TEST_F(HVXCollectionsArrayControllerTest, BuiltInItemsShowBehindTheLibraryOnlyWhileTheyHoldSongs) {
    const struct {
        bool queueShown;
        bool analysed;
        float volume;
        QStringList expected;
    } cases[] = {
        {true, false, -12.0f, {"queue", "Library", "Warm-up"}},
        {false, false, -12.0f, {"Library", "Warm-up"}},
        {true, true, -12.0f, {"queue", "Library", "Recently Added", "Warm-up"}},
        {false, true, -12.0f, {"Library", "Recently Added", "Warm-up"}},
        {true, true, -20.0f, {"queue", "Library", "Improve Tracks", "Recently Added", "Warm-up"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected.join(' ').toStdString());
        HVXCollectionsArrayController controller(m_asker);
        controller.setAnalysisFolder(m_queue);
        controller.setIncludesAnalysisFolder(row.queueShown);
        load(controller);
        if (row.analysed) {
            analysedSong(row.volume);
            controller.fileWasAnalyzed();
        }
        EXPECT_EQ(names(controller), row.expected);
        m_database->removeSongs(m_library->songs(), m_library);
    }
}

TEST_F(HVXCollectionsArrayControllerTest, AnswersWhichKindOfItemIsSelected) {
    HVXCollectionsArrayController controller(m_asker);
    controller.setAnalysisFolder(m_queue);
    load(controller);
    controller.selectAnalysisFolder();
    EXPECT_TRUE(controller.isAnalysisFolderSelected());
    EXPECT_FALSE(controller.isUserCollectionSelected() || controller.isLibrarySelected());
    controller.setSelectedObjects({m_library});
    EXPECT_TRUE(controller.isLibrarySelected());
    controller.setSelectedObjects({m_user});
    EXPECT_TRUE(controller.isUserCollectionSelected());
    EXPECT_FALSE(controller.isSmartFolderSelected() || controller.isImproveCollectionSelected());
}

TEST_F(HVXCollectionsArrayControllerTest, RemovalAsksOnlyForUserCollectionsWithSongs) {
    HVXCollectionsArrayController controller(m_asker);
    load(controller);
    controller.removeObjects({m_library});
    EXPECT_EQ(m_asker.beeps, 1);

    m_database->addSongs({analysedSong(-12.0f)}, m_user);
    m_asker.answer = 0;
    controller.removeObjects({m_user});
    ASSERT_EQ(m_asker.messages.size(), 1);
    EXPECT_TRUE(m_asker.messages[0].contains("'Warm-up'"));
    EXPECT_TRUE(controller.content().contains(m_user));

    m_asker.answer = 1;
    controller.setSelectedObjects({m_user});
    controller.removeSelection();
    EXPECT_FALSE(controller.content().contains(m_user));

    auto empty = m_database->newCollection();
    controller.setContent({m_library, empty});
    controller.removeObjects({empty});
    EXPECT_EQ(m_asker.messages.size(), 2);  // the empty one went unasked
    EXPECT_EQ(controller.content().size(), 1);
}
