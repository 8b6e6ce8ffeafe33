/*
 * Checks two pieces of process-wide state: the handler and call record of HVXDataSongTagEditing,
 * and the change flag of the shared ChangeRegistry. Both outlive a single test, so the first test
 * clears the record before counting and removes its handler afterwards.
 */
#include <gtest/gtest.h>

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditing.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

TEST(TagEditingStandIns, RecordCallsInOrderAndAnswerAsTheHandlerSays) {
    const auto song = HVXDatabase::sharedDatabase()->tempSong();
    ASSERT_TRUE(song);
    HVXDataSongTagEditing::clearRecordedCalls();
    // No handler is installed yet, and the call then answers true; the null error pointer is
    // accepted.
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
    // Two exports and one update were recorded, so the update sits at index 2.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls.at(2).call, HVXDataSongTagEditing::Call::UpdateFileIfNeeded);
}

TEST(TagEditingStandIns, SavingOrDiscardingEditsEndsTheirState) {
    QStringList posted;
    // The empty name lets notifications of both kinds reach one list, which keeps their order.
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        {}, &ChangeRegistry::sharedRegistry(),
        [&](const HVXNotification& note) { posted.append(note.name()); });
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    registry.setHasChanges(true);
    registry.saveAllChanges();
    EXPECT_FALSE(registry.hasChanges());
    // Saving cleared the flag, so it is set again to give the discard something to clear.
    registry.setHasChanges(true);
    registry.discardAllChanges();
    EXPECT_FALSE(registry.hasChanges());
    EXPECT_EQ(posted, (QStringList{TagEditingFileChangeRequestedNotification,
                                   TagEditingFileChangeDiscardRequestedNotification}));
}
