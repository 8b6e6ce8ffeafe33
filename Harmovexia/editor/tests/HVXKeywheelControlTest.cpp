/*
 * Checks the key wheel's geometry, selection, tooltips and hover state with real mouse events on a
 * shown window. Clock positions and fractions of the radius are turned into widget points, so a
 * click names a key by where it lies: smaller fractions hit the inner A ring, larger ones the
 * outer B ring. The settings for notation and look are shared by the process and are written again
 * before each test.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "Harmovexia/editor/HVXKeywheelControl.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXColors.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXScreenshots.h"

namespace {

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

// The point at a clock position (1 to 12) and a fraction of the radius.
QPoint at(const HVXKeywheelControl& wheel, double hour, double fraction) {
    // An hour is 30 degrees, clockwise from the top. Widget y grows downwards, so the cosine is
    // negated: hour 12 at 0.8 of radius 90 lies 72 points above the centre.
    const double theta = qDegreesToRadians(30.0 * hour);
    const double distance = fraction * wheel.radius();
    return (wheel.wheelCenter() + QPointF(distance * std::sin(theta), -distance * std::cos(theta)))
        .toPoint();
}

class HVXKeywheelControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults().setInteger(HVXKeyViewOptionKey, 0);
        defaults().setBool(HVXDarkModeEnabledKey, false);
        m_host.resize(300, 300);
        m_wheel.setGeometry(40, 50, 220, 200);
        m_host.show();
        // Mouse events need a window on screen; a fatal failure in SetUp skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_host));
    }

    QWidget m_host;
    // The host owns the wheel as its child, and it has to be declared first because it is the
    // parent passed here.
    HVXKeywheelControl& m_wheel = *new HVXKeywheelControl(&m_host);
};

TEST_F(HVXKeywheelControlTest, GeometryFollowsTheBounds) {
    // Half the shorter side of 200 is 100, which leaves 10 points around the wheel.
    EXPECT_EQ(m_wheel.radius(), 90.0);
    EXPECT_EQ(m_wheel.wheelCenter(), QPointF(110.0, 100.0));
    EXPECT_NEAR(m_wheel.rim().boundingRect().width(), 2 * 96.3, 1e-3);
    EXPECT_NEAR(m_wheel.centerDisc().boundingRect().width(), 2 * 25.2, 1e-3);
    // Indexes 0 to 11 are the A keys and 12 to 23 the B keys, each in order of number, so 11 is
    // 12A and 23 is 12B.
    const auto& twelveA = m_wheel.segments()[11];
    EXPECT_NEAR(twelveA.center().y(), 100.0 - 45.0, 1e-3);
    EXPECT_NEAR(m_wheel.segments()[23].center().y(), 100.0 - 73.8, 1e-3);
    EXPECT_NEAR(m_wheel.segments()[2].center().x(), 110.0 + 45.0, 1e-3) << "3A at 3 o'clock";
}

TEST_F(HVXKeywheelControlTest, ClicksSelectByMode) {
    QSignalSpy triggered(&m_wheel, &HVXKeywheelControl::triggered);
    QTest::mouseClick(&m_wheel, Qt::LeftButton, {}, at(m_wheel, 12, 0.8));
    QTest::mouseClick(&m_wheel, Qt::LeftButton, {}, at(m_wheel, 3, 0.4));
    // 12B was clicked first, yet 3A leads: the list follows the ring and number order and not the
    // clicks.
    EXPECT_EQ(m_wheel.selectedKeys(), (QStringList{"3A", "12B"}));
    for (const auto& [hour, fraction] : {std::pair{8.0, 0.5}, {5.0, 0.9}, {2.0, 0.4}}) {
        QTest::mouseClick(&m_wheel, Qt::LeftButton, {}, at(m_wheel, hour, fraction));
    }
    EXPECT_EQ(m_wheel.selectedKeys(), (QStringList{"2A", "3A", "8A", "5B", "12B"}));
    EXPECT_EQ(m_wheel.selectedKey(), "12B");
    const int sent = triggered.count();
    // 1.03 lies past the radius but inside the rim, which reaches 96.3 / 90 = 1.07.
    QTest::mouseClick(&m_wheel, Qt::LeftButton, {}, at(m_wheel, 6, 1.03));
    EXPECT_EQ(triggered.count(), sent) << "the band outside the wheel does nothing";
    // The centre disc reaches 25.2 / 90 = 0.28 of the radius; a click in it clears the selection
    // and signals once.
    QTest::mouseClick(&m_wheel, Qt::LeftButton, {}, at(m_wheel, 1, 0.1));
    EXPECT_TRUE(m_wheel.selectedKeys().isEmpty());
    EXPECT_EQ(triggered.count(), sent + 1);

    m_wheel.setSelectionMode(HVXKeywheelControl::kSingleSelection);
    QTest::mouseClick(&m_wheel, Qt::LeftButton, {}, at(m_wheel, 8, 0.5));
    QTest::mouseClick(&m_wheel, Qt::LeftButton, {}, at(m_wheel, 9, 0.5));
    EXPECT_EQ(m_wheel.selectedKeys(), QStringList{"9A"});
    // A second click on the selected key takes it away even in single mode.
    QTest::mouseClick(&m_wheel, Qt::LeftButton, {}, at(m_wheel, 9, 0.5));
    EXPECT_TRUE(m_wheel.selectedKey().isNull());
}

TEST_F(HVXKeywheelControlTest, UnknownKeysDisabledAndTinyWheelsTakeNothing) {
    // Keys must match exactly: a number out of range, a lower-case letter and a null string are
    // all dropped.
    m_wheel.setSelectedKeys({QStringLiteral("13A"), QStringLiteral("8a"), QString()});
    EXPECT_TRUE(m_wheel.selectedKeys().isEmpty());
    m_wheel.setEnabled(false);
    QTest::mouseClick(&m_wheel, Qt::LeftButton, {}, at(m_wheel, 8, 0.5));
    EXPECT_TRUE(m_wheel.selectedKeys().isEmpty());
    m_wheel.setEnabled(true);
    // With 10 points kept free, half of 15 leaves 7.5 - 10 = -2.5, so the radius turns negative.
    m_wheel.resize(15, 15);
    EXPECT_LE(m_wheel.radius(), 0.0);
    QSignalSpy triggered(&m_wheel, &HVXKeywheelControl::triggered);
    QTest::mouseClick(&m_wheel, Qt::LeftButton, {}, QPoint(7, 7));
    EXPECT_EQ(triggered.count(), 0);
    // Nothing is compared; painting just has to finish with that radius.
    m_wheel.grab();
}

TEST_F(HVXKeywheelControlTest, ToolTipsNameTheNotesOrTheCode) {
    const struct {
        const char* key;
        qint64 notation;
        // Notation 0 names the notes and 3 repeats the code, while an unknown key gives an empty
        // tip.
        const char* tip;
    } rows[] = {{"4B", 0, "G# / Ab"}, {"8B", 0, "C"}, {"4B", 3, "4B"}, {"13A", 0, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(HVXKeywheelControl::toolTipForKey(QString::fromLatin1(row.key), row.notation),
                  row.tip);
    }
}

TEST_F(HVXKeywheelControlTest, SelectionGreysTheOthersAndHoverMarksOne) {
    m_wheel.setGeometry(20, 20, 260, 260);
    m_wheel.setSelectedKeys({QStringLiteral("8A"), QStringLiteral("5B")});
    const auto& segments = m_wheel.segments();
    EXPECT_EQ(segments[7].fillColor(true), HVXColors::keyColor(QStringLiteral("8A")));
    // Indexes 0 and 12 are 1A and 1B, the same number in both rings.
    EXPECT_NE(segments[0].fillColor(true), segments[12].fillColor(true)) << "inner ring lighter";
    QTest::mouseMove(&m_wheel, at(m_wheel, 11, 0.8));
    ASSERT_NE(m_wheel.hoveredSegment(), nullptr);
    EXPECT_EQ(m_wheel.hoveredSegment()->key(), "11B");
    // The tip follows the hovered key: 11B is A in notation 0, which SetUp selected.
    EXPECT_EQ(m_wheel.toolTip(), "A");
    for (const bool dark : {false, true}) {
        defaults().setBool(HVXDarkModeEnabledKey, dark);
        HVXSaveScreenshot(
            m_host, dark ? QStringLiteral("keywheel-dark") : QStringLiteral("keywheel-light"));
    }
}

}  // namespace
