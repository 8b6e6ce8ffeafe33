// The analysis results written into files whose title the tag library does not read by itself:
// the title stays, with the result text beside it, and is never replaced by the file's name.
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "TagWritingTestSupport.h"
#include "tags/HVXTagStrings.h"
#include "tests/support/HVXHiddenTitleFiles.h"

class HVXDataSongTagsHiddenTitlesTest : public TagWritingTest {};

// Re-tag runs the same writing (retagFileIfNeeded).
TEST_F(HVXDataSongTagsHiddenTitlesTest, WritingKeepsTheTitleOtherReadersShow) {
    set(HVXWritesID3TagKey, true);
    set(HVXID3TagValueKey, 1);
    set(HVXID3TagOptionKey, 1);
    set(HVXWritesID3KeyFieldKey, true);
    set(HVXTempoPrecisionKey, 0);
    for (const HVXHiddenTitleFile& file : HVXHiddenTitleFiles()) {
        SCOPED_TRACE(file.name);
        const QString name = path(QString::fromLatin1(file.name));
        ASSERT_TRUE(HVXWriteHiddenTitleFile(file, name));
        const QByteArray packets = HVXAudioPackets(name);
        const auto song = analysedSong(name);
        HVXError error;
        ASSERT_TRUE(HVXDataSongTags::writeTagIfNeeded(*song, &error))
            << error.localizedDescription().toStdString();
        const QString title = file.title + " - 8A - 128";
        EXPECT_EQ(HVXStringWithLegacyText(HVXProbedTitle(name)), title);
        EXPECT_EQ(song->name(), title);
        EXPECT_EQ(HVXAudioPackets(name), packets);
    }
}
