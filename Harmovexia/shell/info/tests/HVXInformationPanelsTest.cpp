/*
 * Drives the information panels of the main window (elite, rating, migration and update) inside a
 * small window built by the fixture, where a stretching content widget sits above the area that
 * holds the panels. The tests call the panels directly or send feeds through the update manager
 * they were built with, then read back what is shown and what was stored. Settings go to a file in
 * the temporary folder, except for the update server's address, which one test puts into the
 * standard defaults and takes out again at its end.
 */
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QTest>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/info/HVXInformationPanels.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXTestSupport.h"
#include "update/HVXUpdateManager.h"
#include "update/framework/HVXAppcast.h"

namespace {

// A feed of one version 2.0 item, required or not.
HVXAppcast feedOfVersion2(bool required) {
    const QByteArray xml =
        "<rss version=\"2.0\" xmlns:hvx=\"urn:harmovexia:update\"><channel><item>"
        "<title>Version 2.0</title><hvx:version>2.0</hvx:version>" +
        QByteArray(required ? "<hvx:required>true</hvx:required>" : "") +
        "<enclosure url=\"https://example.com/u.tgz\" length=\"10\" "
        "hvx:signature=\"c2lnbmVk\"/></item></channel></rss>";
    // The result is dereferenced at once, so the text above has to stay a feed that the parser
    // accepts.
    return *HVXAppcast::parse(xml, nullptr);
}

// The order of the members matters. They are built top to bottom before the constructor body runs,
// so panels receives panelArea, manager and defaults ready made. They are destroyed bottom to top,
// so panels goes before the window, which by then owns content and panelArea through its layout.
class HVXInformationPanelsTest : public HVXTemporaryFolderTest {
protected:
    HVXInformationPanelsTest() {
        window.resize(900, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // With stretch 1 the content takes whatever height the panel area leaves over, so a shown
        // panel makes it shorter.
        layout->addWidget(content, 1);
        layout->addWidget(panelArea);
        // isVisible() is true only when every ancestor is shown too, so the tests of single
        // buttons need the window on screen.
        window.show();
    }

    // Returns the database without storing it; a test assigns it to store when the panels are to
    // see it.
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
    // The first callback reads store at each call, so a test may fill it after the panels are
    // built; until then they get null.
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
    // The new height is set by the layout, which needs the event loop to run once.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panels.isPanelShown(panels.elitePanel()));
    EXPECT_EQ(panelArea->layout()->count(), 1) << "shown once";
    EXPECT_LT(content->height(), fullHeight);
    panels.dismissInfoPanel(panels.ratingPanel(), true);
    EXPECT_TRUE(panels.isPanelShown(panels.elitePanel()))
        << "dismissing a hidden panel does nothing";
    panels.dismissInfoPanel(panels.elitePanel(), true);
    // The panel may still be leaving when the call returns, so the test waits for the panel first
    // and then for the height.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panels.isPanelShown(panels.elitePanel()); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return content->height() == fullHeight; }, 20000));
}

TEST_F(HVXInformationPanelsTest, TheRatingPanelOffersFeedbackAndRemembersItWasShown) {
    panels.askForFeedback();
    // The casts are unchecked: subview 1 must be the label, and 2 and 3 the buttons.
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

    // With this flag set, answering the elite panel leads on to the migration alert. It counts as
    // shown although the empty store keeps the panel itself away.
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

TEST_F(HVXInformationPanelsTest, AUserCheckThatFoundNothingSaysSoWithNameAndVersion) {
    HVXCannedAnswerServer server;
    // A channel without an item is a valid feed that offers nothing.
    server.setAnswer({200, "<rss version=\"2.0\"><channel><title>x</title></channel></rss>",
                      "application/rss+xml"});
    HVXUserDefaults& standard = HVXUserDefaults::standardUserDefaults();
    standard.setObject(HVXUpdateServerKey, server.address());
    manager.setProductNumber(43);
    manager.setChannelKeys({{"release", "key"}});
    manager.checkForUpdatesInBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels.noUpdatesDialog() != nullptr; }, 30000));
    // The text holds version and build, so raising either means changing it here.
    EXPECT_EQ(panels.noUpdatesDialog()->text(),
              "You are using the latest version of Harmovexia,\n10.3.0.4828");
    EXPECT_FALSE(panels.isPanelShown(panels.updatePanel()));
    panels.dismissNoUpdatesDialog();
    standard.removeObjectForKey(HVXUpdateServerKey);
}

TEST_F(HVXInformationPanelsTest, ARecommendedUpdateOffersLaterARequiredOneDoesNot) {
    const struct {
        bool required;
        const char* text;
    } rows[] = {
        {false,
         "An updated version of Harmovexia is available. This update is recommended.\n\n"
         "Updating is quick and easy."},
        {true,
         "An updated version of Harmovexia is available. This update is required to analyze new "
         "files. Updating is quick and easy."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.required);
        const HVXAppcast feed = feedOfVersion2(row.required);
        // Calls the manager as the updater would after a download, so no server is needed.
        manager.didFinishLoadingAppcast(updater, feed);
        manager.didFindValidUpdate(updater, feed.items().first());
        ASSERT_TRUE(panels.isPanelShown(panels.updatePanel()));
        EXPECT_EQ(panels.updateTextField()->text(), row.text);
        EXPECT_EQ(panels.doNotUpdateButton()->isVisible(), !row.required);
        EXPECT_EQ(panels.isApplicationUpdateRequired(), row.required);
        EXPECT_EQ(panels.noUpdatesDialog(), nullptr);
        HVXSaveScreenshotsInBothLooks(window, row.required ? "update-required" : "update-panel");
        // Takes the panel down so that the next row sees one opened by its own feed.
        panels.dismissInfoPanel(panels.updatePanel(), false);
    }
}
