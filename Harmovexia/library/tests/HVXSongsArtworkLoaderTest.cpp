/*
 * Tests that the songs table loads artwork only for rows on screen, one file at a time and away
 * from the main thread. A fake reader stands in for real tag reading and records each path, the
 * calling thread and the overlap between calls. The fixture plugs it into the table's loader and
 * shows the artwork column; the test then selects the library, lets loading settle and compares
 * the records with the visible rows.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QThread>
#include <atomic>
#include <mutex>

#include "Harmovexia/library/HVXSongsArtworkLoader.h"
#include "Harmovexia/library/tests/HVXBrowsePaneTestSupport.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"

namespace {

// A tag reader that records what it was asked and where, one picture a path.
class CountingReader {
public:
    std::optional<QImage> read(const QString& path) {
        // Raised before the lock and lowered after the sleep, so overlapping calls count each
        // other and push mostAtOnce above 1.
        const int running = ++m_running;
        {
            std::lock_guard lock(m_mutex);
            paths << path;
            // Sticky: a single call on the main thread leaves this false for good.
            offMainThread = offMainThread && QThread::currentThread() != qApp->thread();
            mostAtOnce = std::max(mostAtOnce, running);
        }
        QThread::msleep(2);
        --m_running;
        if (path.endsWith("/7.mp3")) return std::nullopt;  // a tag that does not read
        if (path.endsWith("/8.mp3")) return QImage();      // no picture
        QImage picture(400, 400, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        return picture;
    }

    std::mutex m_mutex;
    QStringList paths;
    bool offMainThread = true;
    int mostAtOnce = 0;

private:
    std::atomic_int m_running = 0;
};

class HVXSongsArtworkLoaderTest : public HVXBrowsePaneTest {
protected:
    void SetUp() override {
        HVXBrowsePaneTest::SetUp();
        // Every song starts out claiming artwork, so a later false can only come from loading.
        for (const auto& song : m_songs) song->setHasArtwork(true);
        table().artworkLoader().setReader(
            [this](const QString& path) { return m_reader.read(path); });
        table().setColumnWithIdentifier("artwork", true);
    }

    void settle() {
        // Handling events may queue further reads, so one wait is not enough.
        for (int i = 0; i < 5; ++i) {
            table().artworkLoader().waitForWorker();
            QCoreApplication::processEvents();
        }
    }

    CountingReader m_reader;
};

}  // namespace

TEST_F(HVXSongsArtworkLoaderTest, LoadsOnlyVisibleRowsOneAtATimeByPathOffTheMainThread) {
    selectRow(rowOf(collections().libraryCollection()));
    settle();
    // The row at the viewport's bottom pixel, plus one, gives the count. If rows ended above it,
    // rowAt would return -1 and the count of 0 would fail the next assertion.
    const int visible = table().rowAt(table().viewport()->height() - 1) + 1;
    ASSERT_GT(visible, 5);
    ASSERT_LT(visible, 50);
    EXPECT_EQ(m_reader.paths.size(), visible);
    EXPECT_TRUE(m_reader.offMainThread);
    EXPECT_EQ(m_reader.mostAtOnce, 1);
    const auto first = std::static_pointer_cast<HVXDataSong>(songs().arrangedObjects()[0]);
    EXPECT_EQ(HVXDataSongTags::croppedAlbumArtwork(*first).size(), QSize(130, 30));
    // A file read without a picture has none; one that did not read stays unknown, unread again.
    EXPECT_FALSE(m_songs[8]->hasArtwork());
    EXPECT_TRUE(m_songs[7]->hasArtwork());
    EXPECT_FALSE(table().artworkLoader().needsArtwork(m_songs[7]));
    shoot(table(), "songs-table-artwork");

    // Rows scrolled away before their turn are cancelled; the rows scrolled to load.
    m_reader.paths.clear();
    table().verticalScrollBar()->setValue(table().verticalScrollBar()->maximum());
    table().verticalScrollBar()->setValue(table().verticalScrollBar()->minimum());
    table().verticalScrollBar()->setValue(table().verticalScrollBar()->maximum());
    settle();
    EXPECT_EQ(table().artworkLoader().pendingCount(), 0);
    const auto last = std::static_pointer_cast<HVXDataSong>(songs().arrangedObjects().last());
    EXPECT_FALSE(HVXDataSongTags::croppedAlbumArtwork(*last).isNull());
    // With 12 visible rows, up to 24 reads pass, leaving room for some begun before the scroll
    // moved on.
    EXPECT_LE(m_reader.paths.size(), 2 * visible);
}
