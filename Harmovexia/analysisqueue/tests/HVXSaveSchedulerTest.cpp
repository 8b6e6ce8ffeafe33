/*
 * Counts a scheduler's save callbacks: requests made close together share one delayed save, and an
 * immediate save replaces the pending one.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "Harmovexia/analysisqueue/HVXSaveScheduler.h"

TEST(HVXSaveScheduler, ABurstOfRequestsSavesOnceAndSaveNowDisarms) {
    int saves = 0;
    HVXSaveScheduler scheduler([&] { ++saves; }, std::chrono::milliseconds(50));
    for (int request = 0; request < 5; ++request) scheduler.saveSoon();
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(scheduler.isPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return saves == 1; }, 5000));
    EXPECT_FALSE(scheduler.isPending());

    scheduler.saveSoon();
    scheduler.saveNow();
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(scheduler.isPending());
    // Waits three times the 50 ms delay, so a timer still armed would fire here and raise the
    // count to 3.
    QTest::qWait(150);
    EXPECT_EQ(saves, 2) << "the disarmed request saves nothing more";
}
