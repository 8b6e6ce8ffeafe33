#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QTest>

#include "Harmovexia/shell/HVXSettingsKeys.h"
#include "Harmovexia/shell/info/HVXInformationPanels.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"
#include "update/HVXUpdateManager.h"

namespace {

class HVXInformationPanelsTest : public HVXTemporaryFolderTest {
protected:
    HVXInformationPanelsTest() {
        window.resize(900, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content, 1);
        layout->addWidget(panelArea);
        window.show();
    }

    std::shared_ptr<HVXDatabase> emptyStore() {
        return std::make_shared<HVXDatabase>(QUrl::fromLocalFile(path("Library.hvxdb")));
    }

    HVXApplicationPalette palette;
    QWidget window;
    QWidget* content = new QWidget;
    QWidget* panelArea = new QWidget;
    HVXUserDefaults defaults{path("settings.ini")};
    HVXUpdater updater{HVXUpdateBundle{path("harmovexia"), QStringLiteral("1.0")}};
    HVXUpdateManager manager{updater};
    std::shared_ptr<HVXDatabase> store;
    int feedbackForms = 0;
    HVXInformationPanels panels{*panelArea,
                                manager,
                                defaults,
                                {[this] { return store; }, {}, [this] { ++feedbackForms; }, {}}};
};

}  // namespace

TEST_F(HVXInformationPanelsTest, APanelTakesItsHeightFromTheContentAndGivesItBack) {
    const int fullHeight = content->height();
    panels.showInfoPanel(panels.elitePanel());
    panels.showInfoPanel(panels.elitePanel());
    QCoreApplication::processEvents();
    EXPECT_TRUE(panels.isPanelShown(panels.elitePanel()));
    EXPECT_EQ(panelArea->layout()->count(), 1) << "shown once";
    EXPECT_LT(content->height(), fullHeight);
    panels.dismissInfoPanel(panels.ratingPanel(), true);
    EXPECT_TRUE(panels.isPanelShown(panels.elitePanel()))
        << "dismissing a hidden panel does nothing";
    panels.dismissInfoPanel(panels.elitePanel(), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panels.isPanelShown(panels.elitePanel()); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return content->height() == fullHeight; }, 20000));
}

TEST_F(HVXInformationPanelsTest, TheRatingPanelOffersFeedbackAndRemembersItWasShown) {
    panels.askForFeedback();
    EXPECT_EQ(static_cast<QLabel*>(panels.ratingSubview(1))->text(),
              "Send us feedback anytime, we'd love to help.");
    EXPECT_EQ(static_cast<QPushButton*>(panels.ratingSubview(2))->text(), "Later");
    auto* leave = static_cast<QPushButton*>(panels.ratingSubview(3));
    EXPECT_EQ(leave->text(), "Leave Feedback");
    HVXSaveScreenshotsInBothLooks(window, "information-panel");
    QTest::mouseClick(leave, Qt::LeftButton);
    EXPECT_EQ(feedbackForms, 1);
    EXPECT_TRUE(defaults.boolForKey(HVXRatingPanelShownKey));
}

TEST_F(HVXInformationPanelsTest, TheMigrationPanelNeedsSongsAndIsRememberedAcrossRuns) {
    store = emptyStore();
    panels.showMigrationPanelIfNeeded();
    EXPECT_FALSE(panels.hasShownMigrationAlert()) << "nothing migrated, nothing pending";

    defaults.setBool(HVXMigrationAlertBeingShownKey, true);
    panels.dismissElitePanel();
    EXPECT_TRUE(defaults.boolForKey(HVXEliteNotificationKey));
    EXPECT_FALSE(panels.isPanelShown(panels.migratePanel())) << "an empty store shows nothing";
    EXPECT_TRUE(panels.hasShownMigrationAlert());
}

TEST_F(HVXInformationPanelsTest, AQuietCheckThatFoundNothingShowsNoSheet) {
    panels.updateChanged();
    EXPECT_EQ(panels.noUpdatesDialog(), nullptr);
    EXPECT_FALSE(panels.updateIsAvailable());
}
