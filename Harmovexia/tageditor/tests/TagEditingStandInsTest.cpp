#include <gtest/gtest.h>

#include "Harmovexia/tageditor/FileCopyingManager.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditing.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

TEST(TagEditingStandIns, RecordCallsInOrderAndAnswerAsTheHandlerSays) {
    const auto song = HVXDatabase::sharedDatabase()->tempSong();
    ASSERT_TRUE(song);
    HVXDataSongTagEditing::clearRecordedCalls();
    EXPECT_TRUE(HVXDataSongTagEditing::exportCuePointsWithError(*song, nullptr));
    HVXDataSongTagEditing::setHandler([](HVXDataSongTagEditing::Call, HVXDataSong&, HVXError* e) {
        if (e) *e = HVXError(QStringLiteral("HVXTagErrorDomain"), 1000);
        return false;
    });
    HVXError error;
    EXPECT_FALSE(HVXDataSongTagEditing::exportCuePointsWithError(*song, &error));
    EXPECT_EQ(error.code(), 1000);
    HVXDataSongTagEditing::updateFileIfNeeded(*song);
    HVXDataSongTagEditing::setHandler(nullptr);
    const auto calls = HVXDataSongTagEditing::recordedCalls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls.at(2).call, HVXDataSongTagEditing::Call::UpdateFileIfNeeded);
}

TEST(TagEditingStandIns, CancellingCopiesEndsTheirState) {
    FileCopyingManager& copier = FileCopyingManager::sharedManager();
    copier.setCopying(true);
    copier.cancelCopying();
    EXPECT_FALSE(copier.isCopying());
    EXPECT_EQ(copier.cancelCount(), 1);
}
