// A DJ opening songs: the waveform view with its tiled layer, given real waveforms.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "HVXWaveformViewFixture.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// Stores the setting before posting, so whatever reads it in response to the notification finds
// the new look.
void switchLook(bool dark) {
    HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
    HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
}

// The colour follows the look set at the time of the call, so a grab has to be judged before the
// look is switched again.
QColor background() {
    return HVXAppearance::usingDarkMode() ? HVXColors::dark2Color() : HVXColors::bgColor();
}

// The share of columns of a grab, in [from, to) of its width, holding anything but background.
double drawnColumnShare(const QImage& grab, double from, double to) {
    const QRgb empty = background().rgb();
    // Both bounds are cut down to whole columns: in a grab 800 wide, 0.95 to 1.0 covers columns
    // 760 to 799.
    const int first = static_cast<int>(from * grab.width());
    const int last = static_cast<int>(to * grab.width());
    int drawn = 0;
    for (int x = first; x < last; ++x) {
        for (int y = 0; y < grab.height(); ++y) {
            if (grab.pixel(x, y) != empty) {
                ++drawn;
                // One differing pixel settles a column, so a column counts once however much of it
                // is drawn.
                break;
            }
        }
    }
    // The range must hold at least one column, as an empty one would divide 0 by 0 and give NaN.
    return static_cast<double>(drawn) / (last - first);
}

bool showsOnlyBackground(const QImage& grab) { return drawnColumnShare(grab, 0.0, 1.0) == 0.0; }

class HVXWaveformViewSongsTest : public ::testing::Test {
protected:
    HVXWaveformViewSongsTest() {
        switchLook(false);
        view.resize(800, 150);
        view.show();
    }
    // Puts the shared setting back for the tests that follow. The view is still alive here, since
    // members are destroyed after this body.
    ~HVXWaveformViewSongsTest() override { switchLook(false); }

    void open(const std::shared_ptr<HVXScriptedWaveform>& waveform) {
        view.setSongDuration(waveform->duration());
        view.setWaveform(waveform);
    }
    // RGB32 makes pixel() report full alpha, which the comparison with QColor::rgb() in
    // drawnColumnShare() relies on.
    QImage grab() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    HVXTiledWaveformView view;
    // Declared after the view because it connects to it on construction; it therefore counts from
    // before the view is shown.
    QSignalSpy applied{&view, &HVXNewWaveformView::waveformImageApplied};
};

}  // namespace

TEST_F(HVXWaveformViewSongsTest, ShowsTheWholeSongAndRendersOnceMoreOnAResize) {
    const auto song = HVXFourMinuteSongWaveform();
    open(song);
    ASSERT_TRUE(HVXWaitUntil([&] { return applied.count() == 1; }));
    QImage shown = grab();
    EXPECT_EQ(view.waveformImage().size(), QSize(800, 150));
    EXPECT_GT(drawnColumnShare(shown, 0.0, 0.05), 0.9) << "the quiet intro is drawn";
    EXPECT_GT(drawnColumnShare(shown, 0.95, 1.0), 0.9) << "the song reaches the right edge";

    view.resize(1200, 150);
    ASSERT_TRUE(HVXWaitUntil([&] { return applied.count() == 2; }));
    // Gives a surplus render time to show up, so the count of 2 below proves that the resize
    // caused just one.
    QTest::qWait(50);
    ASSERT_EQ(song->renders().size(), 2u);
    EXPECT_EQ(song->renders()[1].size, QSizeF(1200.0, 150.0));
    EXPECT_EQ(view.waveformImage().size(), QSize(1200, 150));
    shown = grab();
    HVXSaveScreenshot(shown, QStringLiteral("waveform-light"));
    EXPECT_GT(drawnColumnShare(shown, 0.95, 1.0), 0.9);

    switchLook(true);
    // Grabbed before waiting for the dark render: the light picture has to be gone at once, not
    // only when its replacement arrives.
    EXPECT_TRUE(showsOnlyBackground(grab())) << "no light picture in the dark look";
    ASSERT_TRUE(HVXWaitUntil([&] { return applied.count() == 3; }));
    EXPECT_EQ(song->renders().back().style, 2);
    shown = grab();
    HVXSaveScreenshot(shown, QStringLiteral("waveform-dark"));
    EXPECT_GT(drawnColumnShare(shown, 0.0, 1.0), 0.95);
}

TEST_F(HVXWaveformViewSongsTest, SwitchingSongsNeverShowsThePreviousSong) {
    const auto first = HVXFourMinuteSongWaveform();
    open(first);
    ASSERT_TRUE(HVXWaitUntil([&] { return applied.count() == 1; }));
    ASSERT_FALSE(showsOnlyBackground(grab()));

    // The next song's render is held while the first one's next render still runs.
    const auto second = std::make_shared<HVXScriptedWaveform>();
    second->setDuration(180.0);
    second->holdRenders();
    first->holdRenders();
    // The resize starts the first song's second render, which is held. Waiting for it makes sure
    // that it is running when the songs are switched.
    view.resize(900, 150);
    ASSERT_TRUE(first->waitForRenders(2));
    open(second);
    EXPECT_TRUE(showsOnlyBackground(grab()));
    first->release();
    // The second song is still held, so anything drawn during this wait could only come from the
    // first.
    QTest::qWait(100);
    EXPECT_TRUE(showsOnlyBackground(grab())) << "the first song's late render is dropped";

    second->release();
    // One picture from each song makes 2; an applied late render would have counted as well.
    ASSERT_TRUE(HVXWaitUntil([&] { return applied.count() == 2; }));
    const QImage shown = grab();
    // The centre and the top right corner together show that the picture fills the resized view of
    // 900 by 150.
    EXPECT_EQ(shown.pixelColor(450, 75), HVXScriptedWaveform::kLightPattern);
    EXPECT_EQ(shown.pixelColor(899, 0), HVXScriptedWaveform::kLightPattern);
}
