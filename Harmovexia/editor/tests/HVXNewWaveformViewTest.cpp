/*
 * Checks how a waveform view requests, cancels and applies images that are rendered off the main
 * thread. A scripted waveform records its renders and can hold them, so a test can make a new
 * request, switch the look or destroy the view while one is running. Two results are tracked
 * apart: the completion's answer tells how a request ended, and the applied signal tells whether
 * its image reached the view. Short extra waits give a wrong late result time to show up before
 * the counts are checked.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <optional>
#include <thread>

#include "HVXWaveformViewFixture.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXTiledLayer.h"

namespace {

// Records what the completions of one view were told, in order; absent calls stay absent.
struct Completions {
    // One entry per request: no value means not called yet, false cancelled or refused, and true
    // run to its end.
    std::vector<std::optional<bool>> answers;
    HVXNewWaveformView::Completion next() {
        answers.emplace_back();
        const size_t index = answers.size() - 1;
        // Captures the index and not a reference to the entry, because a later request may make
        // the vector move its storage. The object itself must outlive the callbacks.
        return [this, index](bool finished) { answers[index] = finished; };
    }
};

class HVXNewWaveformViewTest : public ::testing::Test {
protected:
    HVXNewWaveformViewTest() {
        setDarkMode(false);
        view.resize(800, 150);
    }
    ~HVXNewWaveformViewTest() override { setDarkMode(false); }

    // Writes the setting without telling the view; switchLook also posts the notice that makes it
    // render again.
    static void setDarkMode(bool dark) {
        HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
    }
    static void switchLook(bool dark) {
        setDarkMode(dark);
        HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
    }
    // Runs the event loop until the view has applied images images.
    bool waitForImages(int images) {
        // Compares with the total since the test began, so a wait for the next image has to ask
        // for one more than before.
        return HVXWaitUntil([&] { return applied.count() >= images; });
    }

    std::shared_ptr<HVXScriptedWaveform> fake = std::make_shared<HVXScriptedWaveform>();
    HVXTiledWaveformView view;
    QSignalSpy applied{&view, &HVXNewWaveformView::waveformImageApplied};
    Completions completions;
};

}  // namespace

TEST_F(HVXNewWaveformViewTest, OnlyTheNewestOfThreeQuickRequestsApplies) {
    EXPECT_EQ(view.verticalScale(), 0.7);
    // The first render is held in progress, so the next two requests arrive while it is busy and
    // the middle one can be dropped before it starts.
    fake->holdRenders();
    view.setWaveform(fake, completions.next());
    ASSERT_TRUE(fake->waitForRenders(1));
    view.updateWaveformImageWithSize(view.waveformSize(), completions.next());
    view.updateWaveformImageWithSize(view.waveformSize(), completions.next());
    // Two renders are let through: the cancelled one that is already running and the newest one.
    fake->release(2);
    ASSERT_TRUE(waitForImages(1));
    ASSERT_TRUE(HVXWaitUntil([&] { return completions.answers[2].has_value(); }));
    QTest::qWait(50);
    EXPECT_EQ(completions.answers[0], std::optional<bool>(false)) << "cancelled while running";
    EXPECT_EQ(completions.answers[1], std::nullopt) << "cancelled before it started";
    EXPECT_EQ(completions.answers[2], std::optional<bool>(true));
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(fake->renders().size(), 2u);
    EXPECT_EQ(view.waveformImage().size(), QSize(800, 150));
    EXPECT_EQ(fake->renders().back().verticalScale, 0.7);
    // Style 1 belongs to the light look that the fixture sets.
    EXPECT_EQ(fake->renders().back().style, 1);

    view.setWaveform(fake, completions.next());
    QTest::qWait(50);
    EXPECT_EQ(fake->renders().size(), 2u) << "the same waveform renders nothing";
    // The request has no work to do, and its completion is not called at all.
    EXPECT_EQ(completions.answers[3], std::nullopt);
    EXPECT_FALSE(view.waveformImage().isNull()) << "and keeps its image";
}

// An old song's render must never land under the next song, even one without a waveform yet.
TEST_F(HVXNewWaveformViewTest, ARequestWithoutAWaveformAnswersNoAndCancelsOlderRenders) {
    HVXNewWaveformView empty;
    std::optional<bool> answer;
    empty.updateWaveformImageWithSize(QSizeF(100.0, 10.0), [&](bool done) { answer = done; });
    // No event loop runs between the request and this check, so the answer must have come
    // synchronously.
    EXPECT_EQ(answer, std::optional<bool>(false)) << "answered before the request returns";

    fake->holdRenders();
    view.setWaveform(fake, completions.next());
    ASSERT_TRUE(fake->waitForRenders(1));
    view.setWaveform(nullptr, completions.next());
    EXPECT_EQ(completions.answers[1], std::optional<bool>(false));
    // The old render finishes after the waveform is gone; its answer is false and its image is not
    // applied.
    fake->release();
    ASSERT_TRUE(HVXWaitUntil([&] { return completions.answers[0].has_value(); }));
    QTest::qWait(50);
    EXPECT_EQ(completions.answers[0], std::optional<bool>(false));
    EXPECT_EQ(applied.count(), 0);
    EXPECT_TRUE(view.waveformImage().isNull());
}

TEST_F(HVXNewWaveformViewTest, ALookSwitchDuringARenderAppliesOnlyTheNewLook) {
    fake->holdRenders();
    view.setWaveform(fake);
    ASSERT_TRUE(fake->waitForRenders(1));
    switchLook(true);
    // One release for the render begun in the light look and one for its replacement in the dark
    // look.
    fake->release(2);
    ASSERT_TRUE(waitForImages(1));
    QTest::qWait(50);
    EXPECT_EQ(applied.count(), 1);
    ASSERT_EQ(fake->renders().size(), 2u);
    EXPECT_EQ(fake->renders()[0].style, 1);
    EXPECT_EQ(fake->renders()[1].style, 2);
    EXPECT_EQ(view.waveformImage().pixelColor(0, 0), HVXScriptedWaveform::kDarkPattern);

    // A look changed without notice still keeps a stale image out.
    view.updateWaveformImageWithSize(view.waveformSize(), completions.next());
    ASSERT_TRUE(fake->waitForRenders(3));
    // Without the notice no new render starts. The held one runs to its end and answers true, but
    // its image no longer fits the look and the old one stays.
    setDarkMode(false);
    fake->release();
    ASSERT_TRUE(HVXWaitUntil([&] { return completions.answers[0].has_value(); }));
    QTest::qWait(50);
    EXPECT_EQ(completions.answers[0], std::optional<bool>(true));
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(view.waveformImage().pixelColor(0, 0), HVXScriptedWaveform::kDarkPattern);
}

TEST_F(HVXNewWaveformViewTest, OnlyRealSizeChangesRender) {
    view.show();
    view.setWaveform(fake);
    ASSERT_TRUE(waitForImages(1));
    view.move(40, 30);
    // 0.7 is the scale the view starts with, so this changes nothing.
    view.setVerticalScale(0.7);
    QTest::qWait(50);
    EXPECT_EQ(fake->renders().size(), 1u) << "a move or the same scale renders nothing";

    view.resize(1200, 150);
    ASSERT_TRUE(waitForImages(2));
    view.setVerticalScale(0.35);
    ASSERT_TRUE(waitForImages(3));
    const std::vector<HVXScriptedWaveform::Render> renders = fake->renders();
    ASSERT_EQ(renders.size(), 3u);
    // Index 0 is the first render at the fixture's size; 1 follows the resize and 2 the new scale.
    EXPECT_EQ(renders[1].size, QSizeF(1200.0, 150.0));
    EXPECT_EQ(renders[2].verticalScale, 0.35);
}

TEST_F(HVXNewWaveformViewTest, NoImageKeepsThePreviousOne) {
    view.setWaveform(fake);
    ASSERT_TRUE(waitForImages(1));
    // The cache key identifies the image data, so an equal key later shows that the image was not
    // replaced, even by an equal one.
    const qint64 shown = view.waveformImage().cacheKey();

    fake->setAnswersNoImage(true);
    view.updateWaveformImageWithSize(view.waveformSize(), completions.next());
    ASSERT_TRUE(HVXWaitUntil([&] { return completions.answers[0].has_value(); }));
    // A width of 0 completes like any finished request, but the count of renders stays at 2.
    view.updateWaveformImageWithSize(QSizeF(0.0, 150.0), completions.next());
    ASSERT_TRUE(HVXWaitUntil([&] { return completions.answers[1].has_value(); }));
    EXPECT_EQ(completions.answers[0], std::optional<bool>(true)) << "ran to its end, no image";
    EXPECT_EQ(completions.answers[1], std::optional<bool>(true));
    EXPECT_EQ(fake->renders().size(), 2u) << "an empty size never reaches the renderer";
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(view.waveformImage().cacheKey(), shown);

    view.updateWaveformStyle();
    // Checked without running the event loop, so clearing cannot wait for the new render.
    EXPECT_TRUE(view.waveformImage().isNull()) << "a style update clears the image at once";
}

TEST_F(HVXNewWaveformViewTest, AViewDestroyedMidRenderAppliesNothing) {
    auto doomed = std::make_unique<HVXTiledWaveformView>();
    doomed->resize(300, 60);
    fake->holdRenders();
    doomed->setWaveform(fake, completions.next());
    ASSERT_TRUE(fake->waitForRenders(1));
    // The release comes from another thread so that the test can finish even if the destructor
    // waits for the running render; the delay lets the destruction begin first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fake->release();
    });
    doomed.reset();
    releaser.join();
    ASSERT_TRUE(HVXWaitUntil([&] { return completions.answers[0].has_value(); }));
    // Destroying the view does not count as cancelling: the render ran to its end. The completion
    // writes to the fixture, which outlives the view.
    EXPECT_EQ(completions.answers[0], std::optional<bool>(true));
}
