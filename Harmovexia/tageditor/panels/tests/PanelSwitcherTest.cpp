/*
 * Runs the button row, the panel strip and two real panels together in one window, mostly through
 * mouse clicks. A click goes to the switcher, which drives the container, and the tests then
 * compare the buttons' checked states with the embedded panel. The checkbox and progress tests
 * load their panel's view directly, as they look at it before or without opening the strip. The
 * last test switches the application-wide dark mode setting and puts it back to light at its end.
 */
#include <QAbstractButton>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/tageditor/panels/HideablePanelController.h"
#include "Harmovexia/tageditor/panels/ProgressViewController.h"
#include "Harmovexia/tageditor/panels/PropertyCheckboxesViewController.h"
#include "Harmovexia/tageditor/panels/RadioButtonsViewController.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// A utility panel holding the property checkboxes.
class CheckboxesPanel : public TagEditingUtilityViewController {
public:
    PropertyCheckboxesViewController checkboxes;

protected:
    QWidget* loadView() override {
        auto* panel = new QWidget;
        placeChildViewController(checkboxes, *panel);
        return panel;
    }
};

class PanelSwitcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(switcher.view());
        layout->addWidget(container.view());
        layout->addStretch();
        // The order of these calls fixes the indexes used with button(): 0 opens the checkboxes, 1
        // the progress panel.
        switcher.addPanel(QStringLiteral("Properties"), checkboxesPanel);
        switcher.addPanel(QStringLiteral("Progress"), progressPanel);
        switcher.setHideablePanelController(&container);
        window.resize(760, 140);
        window.show();
        // The clicks and screenshots need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QAbstractButton* button(int index) const { return switcher.buttons().at(index); }
    // The checked states in button order, so one comparison covers both which button is on and
    // that the other is off.
    QList<bool> states() const {
        QList<bool> checked;
        for (QAbstractButton* each : switcher.buttons()) checked.append(each->isChecked());
        return checked;
    }
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !container.isBusy(); }));
    }

    QWidget window;
    RadioButtonsViewController switcher;
    HideablePanelController container;
    CheckboxesPanel checkboxesPanel;
    ProgressViewController progressPanel;
};

}  // namespace

TEST_F(PanelSwitcherTest, ButtonsOpenSwapAndCollapseThePanels) {
    QTest::mouseClick(button(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(states(), (QList<bool>{true, false}));
    EXPECT_EQ(container.embeddedViewController(), &checkboxesPanel);

    // The strip is open with the other panel, so this press swaps them: the active flag has to
    // move along with the embedded panel.
    QTest::mouseClick(button(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(states(), (QList<bool>{false, true}));
    EXPECT_EQ(container.embeddedViewController(), &progressPanel);
    EXPECT_TRUE(progressPanel.isActive());
    EXPECT_FALSE(checkboxesPanel.isActive());

    // A second press on the same button collapses the strip, the one case in which no button stays
    // on.
    QTest::mouseClick(button(1), Qt::LeftButton);
    settle();
    EXPECT_TRUE(container.isHidden());
    EXPECT_EQ(states(), (QList<bool>{false, false}));

    // With no container the press only moves the checked state; the strip stays idle.
    switcher.setHideablePanelController(nullptr);
    QTest::mouseClick(button(0), Qt::LeftButton);
    EXPECT_EQ(states(), (QList<bool>{true, false}));
    EXPECT_FALSE(container.isBusy());
}

TEST_F(PanelSwitcherTest, CheckboxesShowTheWantedPropertiesAndTellWhichWasToggled) {
    PropertyCheckboxesViewController& checkboxes = checkboxesPanel.checkboxes;
    checkboxes.view();
    using PropertyID = TagEditingPropertyID;
    struct Row {
        PropertyID property;
        const char* objectName;
    };
    // A null object name marks a property that has no checkbox; it turns into an empty QString,
    // equal to the one used when checkbox() returns null.
    for (const Row& row : {Row{PropertyID::PrimaryComment, "primaryCommentCheckbox"},
                           Row{PropertyID::Bpm, "bpmCheckbox"}, Row{PropertyID::Artwork, nullptr},
                           Row{PropertyID::HasID3v1, nullptr}}) {
        SCOPED_TRACE(row.property.rawValue().toStdString());
        QCheckBox* box = checkboxes.checkbox(row.property);
        EXPECT_EQ(box ? box->objectName() : QString(), QString(row.objectName));
    }

    checkboxes.setPropertiesToShow({PropertyID::Title, PropertyID::Artist});
    checkboxes.updateCheckboxes();
    QList<PropertyID> shown;
    for (const PropertyID property : PropertyID::allProperties()) {
        QCheckBox* box = checkboxes.checkbox(property);
        // The strip is still shut, so isVisible() would be false for each box. isVisibleTo()
        // instead tells whether the box would show if the panel's view did.
        if (box && box->isVisibleTo(checkboxes.view())) shown.append(property);
    }
    // Title was passed before Artist, but the loop follows allProperties(), so Artist comes first
    // here.
    EXPECT_EQ(shown, (QList<PropertyID>{PropertyID::Artist, PropertyID::Title}));

    QList<PropertyID> toggled;
    QObject::connect(&checkboxes, &PropertyCheckboxesViewController::didToggle,
                     [&](PropertyID property) { toggled.append(property); });
    // Genre was not among the two shown properties; its box has to be back, and the panel open,
    // before it can be clicked.
    checkboxes.setPropertiesToShow(PropertyID::allProperties());
    checkboxes.updateCheckboxes();
    QTest::mouseClick(button(0), Qt::LeftButton);
    settle();
    QCheckBox* genre = checkboxes.checkbox(PropertyID::Genre);
    // The click lands 8 points from the left edge at mid-height, on the indicator. A check box
    // takes clicks only on its indicator and label, so the default click in the centre of a wide
    // box could miss both.
    QTest::mouseClick(genre, Qt::LeftButton, {}, QPoint(8, genre->height() / 2));
    EXPECT_EQ(toggled, QList<PropertyID>{PropertyID::Genre});
    EXPECT_FALSE(genre->isChecked());
}

TEST_F(PanelSwitcherTest, TheProgressBarFollowsOnlyTheLatestProgress) {
    progressPanel.view();
    QProgressBar* bar = progressPanel.progressBar();
    // With this range the bar's value reads as a percentage of the units done.
    bar->setRange(0, 100);
    auto first = std::make_shared<HVXProgress>(120);
    auto second = std::make_shared<HVXProgress>(120);
    progressPanel.setProgress(first);
    progressPanel.setProgress(second);
    // The replaced progress would put the bar at 75 (90 of 120) if it were still followed; it has
    // to stay at 0.
    first->setCompletedUnitCount(90);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    second->setCompletedUnitCount(30);
    // Lets pending updates reach the bar before it is read.
    QCoreApplication::processEvents();
    // 30 of 120 units is a quarter, so 25 of 100.
    EXPECT_EQ(bar->value(), 25);
}

TEST_F(PanelSwitcherTest, TheStripReadsInBothLooks) {
    HVXApplicationPalette palette;
    QTest::mouseClick(button(0), Qt::LeftButton);
    settle();
    for (const bool dark : {false, true}) {
        // The setting is written before the notification is posted, so views that react to it read
        // the new look.
        HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
        HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
        QCoreApplication::processEvents();
        HVXSaveScreenshot(window, dark ? QStringLiteral("strip-checkboxes-dark")
                                       : QStringLiteral("strip-checkboxes-light"));
    }
    QTest::mouseClick(button(1), Qt::LeftButton);
    settle();
    auto progress = std::make_shared<HVXProgress>(10);
    progressPanel.setProgress(progress);
    // 4 of 10 units leave the bar partly filled, so the pictures show both its filled and its
    // empty part.
    progress->setCompletedUnitCount(4);
    QCoreApplication::processEvents();
    for (const bool dark : {false, true}) {
        HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
        HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
        QCoreApplication::processEvents();
        HVXSaveScreenshot(window, dark ? QStringLiteral("strip-progress-dark")
                                       : QStringLiteral("strip-progress-light"));
    }
    // The standard defaults outlive the fixture; without this, later tests in the same process
    // would start in the dark look.
    HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, false);
    QWidget* strip = container.view();
    QWidget* panel = container.embeddedViewController()->view();
    EXPECT_GE(strip->height(), panel->sizeHint().height()) << "nothing clipped";
}
