/*
 * Exercises the growable multi-channel float buffer: frames go in from another buffer or an
 * AudioBufferList, come out into lists, and are dropped from the front or cut at the end. The
 * checks look straight at size, framesHeld and the channel arrays, so capacity and zero filling
 * are tested along with the results of the calls. BufferPtr owns the buffers, while lists with
 * several entries are malloc'ed and freed by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audiofile/AudioBuffer.h"

namespace {

struct BufferDeleter {
    void operator()(Buffer* buf) const { DeleteBuffer(buf); }
};
using BufferPtr = std::unique_ptr<Buffer, BufferDeleter>;

// A two-channel buffer holding (1, 2, 3) and (4, 5, 6).
BufferPtr makeOneTwoThree() {
    // Room for 8 frames with 3 held leaves five zero frames behind them, which the removal and
    // truncation checks rely on.
    BufferPtr buf(CreateBuffer(8));
    float left[] = {1, 2, 3};
    float right[] = {4, 5, 6};
    // AudioBufferList declares a single entry, so a list of two needs the larger size computed for
    // it.
    AudioBufferList* list = static_cast<AudioBufferList*>(malloc(HVXAudioBufferListSize(2)));
    list->mNumberBuffers = 2;
    list->mBuffers[0] = {1, sizeof left, left};
    list->mBuffers[1] = {1, sizeof right, right};
    // left and right end with this function, so the buffer has to hold copies of their samples.
    BufferAddBufferListFrames(buf.get(), list, 3);
    free(list);
    return buf;
}

}  // namespace

// Capacity doubles until the frames fit: 20000 frames take 8192 to 16384 and then 32768, and 8193
// frames need one doubling. Exactly 8192 fit without growth. A capacity of 0 cannot double, so it
// becomes the 5000 asked for.
TEST(AudioBufferTest, GrowsByDoublingFromItsCapacity) {
    struct Row {
        UInt32 capacity;
        UInt32 append;
        UInt32 expectedSize;
    } rows[] = {{8192, 20000, 32768}, {8192, 8192, 8192}, {8192, 8193, 16384}, {0, 5000, 5000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.capacity << " + " << row.append);
        BufferPtr buf(CreateBuffer(row.capacity));
        BufferPtr source(CreateBuffer(row.append));
        source->channel[0][row.append - 1] = 7;
        EXPECT_EQ(BufferAddBufferFrames(buf.get(), source.get(), row.append), row.append);
        EXPECT_EQ(buf->size, row.expectedSize);
        EXPECT_EQ(buf->channel[0][row.append - 1], 7);
        // The last frame of the grown capacity must read as zero, so new memory has to be cleared.
        EXPECT_EQ(buf->channel[1][row.expectedSize - 1], 0);
    }
}

TEST(AudioBufferTest, CopiesIntoInterleavedAndSeparateLists) {
    struct Row {
        UInt32 listChannels;
        std::vector<float> expected;
        UInt32 bytes;
    } rows[] = {
        {2, {1, 4, 2, 5, 3, 6}, 24},
        {1, {1, 2, 3}, 12},
        {6, {1, 4, 2, 5, 3, 6}, 24},
    };
    BufferPtr buf = makeOneTwoThree();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.listChannels);
        std::vector<float> out(18, -1);
        // 72 bytes is room for 3 frames of 6 floats. The six-channel row still gets the two
        // channels packed side by side, and the size is set to the 3 * 2 * 4 = 24 bytes written.
        AudioBufferList list{1, {{row.listChannels, 72, out.data()}}};
        BufferListCopyBufferFrames(&list, buf.get(), 3);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + row.expected.size()), row.expected);
        EXPECT_EQ(list.mBuffers[0].mDataByteSize, row.bytes);
    }
    // Separate buffers: one channel each, a third one left alone.
    float a[3] = {}, b[3] = {}, c[3] = {9, 9, 9};
    AudioBufferList* list = static_cast<AudioBufferList*>(malloc(HVXAudioBufferListSize(3)));
    list->mNumberBuffers = 3;
    list->mBuffers[0] = {1, 0, a};
    list->mBuffers[1] = {1, 0, b};
    // The size of 5 is a marker: an entry with no matching channel must keep both its size and its
    // samples.
    list->mBuffers[2] = {1, 5, c};
    BufferListCopyBufferFrames(list, buf.get(), 3);
    EXPECT_EQ(std::vector<float>(a, a + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(b, b + 3), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, 12u);
    EXPECT_EQ(list->mBuffers[2].mDataByteSize, 5u);
    EXPECT_EQ(c[0], 9);
    free(list);
    EXPECT_EQ(buf->framesHeld, 3u);  // copying removes nothing
}

TEST(AudioBufferTest, RemovesFromTheFrontAndTruncatesWithoutShrinking) {
    BufferPtr buf = makeOneTwoThree();
    // Frame 3 moves to the front of both channels and the places behind it are zeroed.
    EXPECT_EQ(BufferRemoveFrames(buf.get(), 2), 1u);
    EXPECT_EQ(buf->channel[0][0], 3);
    EXPECT_EQ(buf->channel[1][0], 6);
    for (UInt32 i = 1; i < buf->size; ++i) {
        EXPECT_EQ(buf->channel[0][i], 0);
        EXPECT_EQ(buf->channel[1][i], 0);
    }
    EXPECT_EQ(BufferRemoveFrames(buf.get(), 5), 0u);  // more than held: empty, not negative

    buf = makeOneTwoThree();
    BufferTruncate(buf.get(), 0);
    EXPECT_EQ(buf->framesHeld, 0u);
    EXPECT_EQ(buf->size, 8u);
    EXPECT_EQ(buf->channel[0][0], 0);
    BufferTruncate(buf.get(), 5);  // beyond the held frames: zeros count as held
    EXPECT_EQ(buf->framesHeld, 5u);
}

TEST(AudioBufferTest, OneBufferListAppendsToTheFirstChannelOnly) {
    BufferPtr buf(CreateBuffer(4));
    float mono[] = {1, 2};
    AudioBufferList list{1, {{1, sizeof mono, mono}}};
    EXPECT_EQ(BufferAddBufferListFrames(buf.get(), &list, 2), 2u);
    EXPECT_EQ(buf->channel[0][1], 2);
    // The second channel stays silent for the appended frames; the mono samples are not duplicated
    // into it.
    EXPECT_EQ(buf->channel[1][1], 0);
}

TEST(AudioBufferTest, WideBufferCopiesEveryChannel) {
    BufferPtr buf(CreateBufferWithChannels(4, 6));
    for (UInt32 c = 0; c < 6; ++c) buf->channel[c][0] = static_cast<float>(c + 1);
    // The samples were written directly into the channels, so the held count must be set by hand.
    buf->framesHeld = 1;
    float out[6] = {};
    AudioBufferList list{1, {{6, sizeof out, out}}};
    BufferListCopyBufferFrames(&list, buf.get(), 1);
    EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(list.mBuffers[0].mDataByteSize, 24u);
}

// The limit is the capacity of 4, not the number of held frames, and the patterns match the text
// of the failed assertion.
TEST(AudioBufferDeathTest, SizesBeyondTheCapacityAreProgrammingErrors) {
    BufferPtr buf(CreateBuffer(4));
    EXPECT_DEATH(BufferRemoveFrames(buf.get(), 5), "buf->size >= nframes");
    EXPECT_DEATH(BufferTruncate(buf.get(), 5), "offset <= buf->size");
}
