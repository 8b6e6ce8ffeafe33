#include <gtest/gtest.h>

#include <QDateTime>

#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/tests/HVXBrowserTestSupport.h"
#include "Harmovexia/shell/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

struct SongRow {
    const char* name;
    float tempo;
    int analysedDaysAgo;
};

class HVXSongsArrayControllerTest : public HVXBrowserStoreTest {
protected:
    void SetUp() override {
        HVXBrowserStoreTest::SetUp();
        m_defaults.setBool(HVXAdjustTempoKey, true);
        m_defaults.setInteger(HVXTempoMinimumKey, 70);
        m_defaults.setInteger(HVXTempoMaximumKey, 140);
    }

    QList<HVXArrayController::Object> songs(const QList<SongRow>& rows) {
        QList<HVXArrayController::Object> made;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const SongRow& row : rows) {
            auto song = m_database->newLibrarySong();
            song->setName(QString::fromUtf8(row.name));
            song->setTempo(row.tempo);
            song->setAnalysisDate(now.addDays(-row.analysedDaysAgo));
            made.append(song);
        }
        return made;
    }

    static QStringList names(const HVXArrayController& controller) {
        QStringList listed;
        for (const auto& row : controller.arrangedObjects()) {
            listed << static_cast<const HVXDataSong&>(*row).name();
        }
        return listed;
    }

    HVXUserDefaults m_defaults{path(QStringLiteral("defaults.ini"))};
};

}  // namespace

TEST_F(HVXSongsArrayControllerTest, SortsOldestAnalysisFirstUntilAnOrderIsStored) {
    const auto content = songs({{"new", 120, 1}, {"old", 120, 9}, {"mid", 120, 5}});
    {
        HVXSongsArrayController controller(m_defaults);
        controller.setContent(content);
        EXPECT_EQ(names(controller), (QStringList{"old", "mid", "new"}));
        controller.sortAndStore({{"name", false}});
        EXPECT_EQ(names(controller), (QStringList{"old", "new", "mid"}));
    }
    HVXSongsArrayController reopened(m_defaults);
    reopened.setContent(content);
    EXPECT_EQ(names(reopened), (QStringList{"old", "new", "mid"}));
}

TEST_F(HVXSongsArrayControllerTest, SearchFollowsTheInputsAndTheTempoSetting) {
    HVXSongsArrayController controller(m_defaults);
    controller.setContent(songs({{"Pulse", 128.2f, 4},
                                 {"Slow", 64.1f, 3},
                                 {"128 house anthem", 90, 2},
                                 {"House only", 100, 1}}));
    QString text = "128 house";
    controller.setSearchSources([] { return QStringList(); }, [&] { return text; });
    controller.search();
    EXPECT_EQ(names(controller), (QStringList{"Pulse", "Slow", "128 house anthem"}));

    m_defaults.setBool(HVXAdjustTempoKey, false);
    EXPECT_EQ(names(controller), (QStringList{"Pulse", "128 house anthem"}));

    text.clear();
    controller.selectedCollectionChanged();
    EXPECT_EQ(names(controller).size(), 4);
}
