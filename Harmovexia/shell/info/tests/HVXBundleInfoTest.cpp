/*
 * Checks how bundle information is formatted and how the tutorial controller picks and defers
 * topics. The formatting tests build small property lists through the bundle helper, while one
 * test reads the program's built-in list. The two tests that load a page point the resources
 * folder variable at a chosen folder before the view is made, then put the old value back.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Harmovexia/shell/info/HVXBundleInfo.h"
#include "Harmovexia/shell/info/HVXTutorialController.h"
#include "platform/foundation/HVXResources.h"

namespace {

HVXBundleInfo bundle(const QString& build, const QString& copyright = {}) {
    return HVXBundleInfo({{"CFBundleName", "Harmovexia"},
                          {"CFBundleShortVersionString", "10.3"},
                          {"CFBundleVersion", build},
                          {"NSHumanReadableCopyright", copyright}});
}

}  // namespace

TEST(HVXBundleInfo, FormatsTheBuildVersionPaddedInDecimalAndHexadecimal) {
    const HVXBundleInfo info = bundle("4828");
    // The width is a minimum: 4828 is padded to six digits but not cut to two. In hexadecimal it
    // is 12DC (4096 + 732), padded to "0012DC".
    EXPECT_EQ(info.buildVersionWithPadding(6), "004828");
    EXPECT_EQ(info.buildVersionAsHexadecimal(6), "0012DC");
    EXPECT_EQ(info.buildVersionWithPadding(2), "4828");
    EXPECT_EQ(info.versionWithBuild(true, 6), "10.3.0012DC");
    EXPECT_EQ(info.verboseVersion(false, 0), "10.3 (Build 4828)");
    EXPECT_EQ(info.majorVersion(), "10");
    EXPECT_EQ(info.minorVersion(), "3");
    // A build that is not a number counts as 0, padded here to three digits.
    EXPECT_EQ(bundle("abc").buildVersionWithPadding(3), "000");
}

TEST(HVXBundleInfo, ReadsTheOwnerAndPeriodOfTheCopyright) {
    struct Row {
        const char* copyright;
        const char* owner;
        QString period;
    };
    // The rows cover a range of years, whose hyphen becomes an en dash in the period, a single
    // year, a text without a year and an empty text. The full stop after "Inc" or "Maker" stays
    // with the owner.
    const Row rows[] = {
        {"Copyright 2009-2023 Maker Inc. All rights reserved.", "Copyright 2009-2023 Maker Inc.",
         QStringLiteral("2009\u20132023")},
        {"Copyright 2019 Maker. Thanks.", "Copyright 2019 Maker.", QStringLiteral("2019")},
        {"Maker Inc. All rights reserved.", "Maker Inc.", QString()},
        {"", "", QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.copyright);
        const HVXBundleInfo info = bundle("1", row.copyright);
        EXPECT_EQ(info.copyrightWithOwner(), row.owner);
        // A null QString equals an empty one, so the rows without a year accept either.
        EXPECT_EQ(info.copyrightPeriod(), row.period);
    }
}

TEST(HVXBundleInfo, TheProgramsOwnListIsBuiltIn) {
    const HVXBundleInfo& info = HVXBundleInfo::mainBundle();
    EXPECT_EQ(info.name(), "Harmovexia");
    EXPECT_EQ(info.versionWithBuild(false, 0), "10.3.0.4828");
    // TutorialViewController builds its page addresses from this URL, so it must not be empty.
    EXPECT_FALSE(info.websiteURL().isEmpty());
}

TEST(HVXTutorialController, ATopicPastTheLastSelectsTheLast) {
    EXPECT_EQ(HVXTutorialController::topicIdentifier(0), "serato");
    EXPECT_EQ(HVXTutorialController::topicIdentifier(4), "ableton");
    EXPECT_EQ(HVXTutorialController::topicIdentifier(7), "ableton");
    // Read unsigned, -1 is a huge number and is clamped to the last topic rather than the first.
    EXPECT_EQ(HVXTutorialController::topicIdentifier(-1), "ableton");
}

TEST(HVXTutorialController, ATopicAskedBeforeTheLoadIsAppliedAfterIt) {
    const QByteArray previous = qgetenv(HVXResources::kFolderVariable);
    qputenv(HVXResources::kFolderVariable, HVX_TEST_SOURCE_DIR "/Harmovexia/resources");
    HVXTutorialController controller;
    controller.selectTopic(1);
    EXPECT_EQ(controller.pendingTopic(), 1);
    // Asking for the web view loads it, which sets the page and applies the waiting topic within
    // this call; that is why the checks can follow at once.
    controller.webView();
    EXPECT_TRUE(controller.isPageLoaded());
    EXPECT_EQ(controller.selectedAnchor(), "traktor");
    EXPECT_FALSE(controller.pendingTopic());
    qputenv(HVXResources::kFolderVariable, previous);
}

TEST(HVXTutorialController, AMissingPageIsLogged) {
    QTemporaryDir empty;
    const QByteArray previous = qgetenv(HVXResources::kFolderVariable);
    // An empty folder has no tutorial page, so viewDidLoad logs and returns before pageDidLoad can
    // set the loaded flag.
    qputenv(HVXResources::kFolderVariable, empty.path().toUtf8());
    testing::internal::CaptureStderr();
    HVXTutorialController controller;
    controller.webView();
    const std::string log = testing::internal::GetCapturedStderr();
    qputenv(HVXResources::kFolderVariable, previous);
    EXPECT_NE(log.find("Could not get path to tutorial.html"), std::string::npos);
    EXPECT_FALSE(controller.isPageLoaded());
}
