/*
 * Checks how a loader that makes artwork strips for table rows schedules, cancels and delivers its
 * work. Tests that need loads to stay pending put a QueueGate first on the loader's queue, which
 * runs one operation at a time, and then report rows that appear, disappear or scroll. Once the
 * gate opens, loadsEnded waits for the loader to become idle, and only then are the rows' strips
 * compared. A finished load still needs a turn of the main thread before its strip is set, which
 * one test uses to cancel in between.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/table/TagTableArtworkLoader.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "platform/foundation/HVXOperationQueue.h"

namespace {

using PropertyID = TagEditingPropertyID;

// The artwork counts as saved: original and value are the same and the changed flag is false. From
// this 260 x 260 image the loader is expected to make a strip of 130 x 30.
std::shared_ptr<TagEditingFile> rowWithArtwork() {
    auto row = TagEditingFile::withDataSong(nullptr);
    QImage artwork(260, 260, QImage::Format_RGB32);
    artwork.fill(Qt::darkMagenta);
    const TagEditingValue value = TagEditingValue::image(artwork);
    row->setWrapper(PropertyID::Artwork, std::make_shared<TagEditingRevertableWrapper>(
                                             value, value, false, PropertyID::Artwork, nullptr));
    return row;
}

// Holds the one-wide queue until released, so that loads stay pending.
class QueueGate {
public:
    // The block captures the shared flag and not the gate, because it may still be in its loop
    // when the gate is destroyed. It holds back only operations added after it, and only while the
    // queue is one wide.
    explicit QueueGate(HVXOperationQueue& queue) {
        queue.addOperationWithBlock([open = m_open] {
            while (!*open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~QueueGate() { open(); }
    void open() { *m_open = true; }

private:
    std::shared_ptr<std::atomic<bool>> m_open = std::make_shared<std::atomic<bool>>(false);
};

// Both conditions are needed: cancelling empties the map while the queue may still hold
// operations, and the queue may be empty while a finished load waits for the main thread.
bool loadsEnded(TagTableArtworkLoader& loader) {
    return HVXRunUntil([&] {
        return loader.imageLoadOperations().isEmpty() &&
               loader.imageLoadingQueue().operationCount() == 0;
    });
}

TEST(TagTableArtworkLoaderTest, LoadsAStripOnceForARowThatStaysInView) {
    TagTableArtworkLoader loader;
    EXPECT_EQ(loader.imageLoadingQueue().name(),
              QStringLiteral("com.harmovexia.TagEditing.ArtworkLoadingQueue"));
    EXPECT_EQ(loader.imageLoadingQueue().maxConcurrentOperationCount(), 1);
    const auto row = rowWithArtwork();
    int stripsSet = 0;
    QObject::connect(row.get(), &TagEditingFile::croppedAlbumArtworkChanged, [&] { ++stripsSet; });
    {
        QueueGate gate(loader.imageLoadingQueue());
        loader.rowDidAppear(3, row);
        loader.rowDidAppear(3, row);
        EXPECT_EQ(loader.imageLoadOperations().size(), 1);
        EXPECT_EQ(loader.imageLoadingQueue().operationCount(), 2);  // the gate and one load
    }
    ASSERT_TRUE(loadsEnded(loader));
    EXPECT_EQ(stripsSet, 1);
    EXPECT_EQ(row->croppedAlbumArtwork().size(), QSize(130, 30));

    loader.rowDidAppear(3, row);  // it has its strip now
    EXPECT_TRUE(loader.imageLoadOperations().isEmpty());
}

TEST(TagTableArtworkLoaderTest, ACancelledLoadSetsNoStrip) {
    TagTableArtworkLoader loader;
    const auto pendingRow = rowWithArtwork();
    {
        QueueGate gate(loader.imageLoadingQueue());
        loader.rowDidAppear(7, pendingRow);
        loader.rowDidDisappear(7);
        EXPECT_TRUE(loader.imageLoadOperations().isEmpty());
    }
    ASSERT_TRUE(loadsEnded(loader));
    EXPECT_TRUE(pendingRow->croppedAlbumArtwork().isNull());

    // Cancelled after the strip was made, while it waits for the main thread.
    const auto finishedRow = rowWithArtwork();
    loader.rowDidAppear(8, finishedRow);
    // Taken before the main thread can handle the result, since a delivered load leaves the map.
    // The loop below sleeps without running events, so the strip cannot be set before the cancel.
    const std::shared_ptr<HVXOperation> load = loader.imageLoadOperations().value(8);
    ASSERT_TRUE(load);
    while (!load->isFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loader.rowDidDisappear(8);
    ASSERT_TRUE(loadsEnded(loader));
    EXPECT_TRUE(finishedRow->croppedAlbumArtwork().isNull());
}

TEST(TagTableArtworkLoaderTest, FollowsTheVisibleRows) {
    TagTableArtworkLoader loader;
    std::vector<std::shared_ptr<TagEditingFile>> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(rowWithArtwork());
    rows[2]->setHasArtwork(false);
    const auto fileAtRow = [&rows](qint64 row) { return rows[size_t(row)]; };
    QueueGate gate(loader.imageLoadingQueue());

    // Both ends of the range count: rows 0 to 9 are ten rows, and nine loads remain without row 2.
    loader.setVisibleRows({0, 9}, fileAtRow);
    EXPECT_EQ(loader.imageLoadOperations().size(), 9);  // not row 2, without artwork
    const std::shared_ptr<HVXOperation> leaving = loader.imageLoadOperations().value(0);
    const std::shared_ptr<HVXOperation> staying = loader.imageLoadOperations().value(5);

    loader.setVisibleRows({5, 14}, fileAtRow);
    EXPECT_EQ(loader.imageLoadOperations().keys().size(), 10);
    for (qint64 row = 0; row < 20; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(loader.imageLoadOperations().contains(row), row >= 5 && row <= 14);
    }
    // Rows 0 to 4 left the view and lose their loads. Rows 5 to 9 keep the same operation instead
    // of being queued again.
    EXPECT_TRUE(leaving->isCancelled());
    EXPECT_FALSE(staying->isCancelled());
    EXPECT_EQ(loader.imageLoadOperations().value(5), staying);
    gate.open();
    ASSERT_TRUE(loadsEnded(loader));
    for (qint64 row = 0; row < 20; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(!rows[size_t(row)]->croppedAlbumArtwork().isNull(), row >= 5 && row <= 14);
    }
}

}  // namespace
