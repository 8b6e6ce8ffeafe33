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
    QImage read(const QString& path) {
        const int running = ++m_running;
        {
            std::lock_guard lock(m_mutex);
            paths << path;
            offMainThread = offMainThread && QThread::currentThread() != qApp->thread();
            mostAtOnce = std::max(mostAtOnce, running);
        }
        QThread::msleep(2);
        --m_running;
        if (path.endsWith("/7.mp3")) return {};  // a corrupt picture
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
        for (const auto& song : m_songs) song->setHasArtwork(true);
        table().artworkLoader().setReader(
            [this](const QString& path) { return m_reader.read(path); });
        table().setColumnWithIdentifier("artwork", true);
    }

    void settle() {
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
    const int visible = table().rowAt(table().viewport()->height() - 1) + 1;
    ASSERT_GT(visible, 5);
    ASSERT_LT(visible, 50);
    EXPECT_EQ(m_reader.paths.size(), visible);
    EXPECT_TRUE(m_reader.offMainThread);
    EXPECT_EQ(m_reader.mostAtOnce, 1);
    const auto first = std::static_pointer_cast<HVXDataSong>(songs().arrangedObjects()[0]);
    EXPECT_EQ(HVXDataSongTags::croppedAlbumArtwork(*first).size(), QSize(130, 30));
    // Its picture did not read: what it has stays unknown, not "none".
    EXPECT_TRUE(m_songs[7]->hasArtwork());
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
    EXPECT_LE(m_reader.paths.size(), 2 * visible);
}

// The list sorted by artwork where the store says every song has some and no file gives a
// picture: the rows on screen are read once each and stay where they are, so no others are
// brought on screen to be read in turn.
TEST_F(HVXSongsArtworkLoaderTest, SortedByArtworkRowsWithoutPicturesStayPut) {
    m_reader.paths.clear();
    table().artworkLoader().setReader([this](const QString& path) {
        m_reader.read(path);
        return QImage();
    });
    selectRow(rowOf(collections().libraryCollection()));
    songs().setSortDescriptors({{"hasArtwork", false}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !songs().isSorting(); }, 60000));
    const QList<std::shared_ptr<QObject>> sorted = songs().arrangedObjects();
    int moves = 0;
    QObject watching;
    QObject::connect(&songs(), &HVXArrayController::arrangedObjectMoved, &watching,
                     [&] { ++moves; });
    QObject::connect(&songs(), &HVXArrayController::arrangedObjectsChanged, &watching,
                     [&] { ++moves; });
    settle();
    table().viewport()->repaint();
    settle();
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(songs().arrangedObjects(), sorted);
    EXPECT_EQ(QSet<QString>(m_reader.paths.begin(), m_reader.paths.end()).size(),
              m_reader.paths.size());
    EXPECT_FALSE(m_reader.paths.isEmpty());
    for (const auto& song : m_songs) EXPECT_TRUE(song->hasArtwork());
}
