/*
 * Checks a cache of cropped artwork that remembers at most 500 owners and, when one more
 * registers, drops the ten oldest and hands each surviving owner a null image through its setter.
 * The tests register images with small row objects or database songs, let the cache's queue and
 * the main thread finish, and then compare the owners' resets with what a lookup still finds.
 * Settling has to come before the resets are read.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QList>
#include <memory>

#include "Harmovexia/songtags/HVXAlbumArtworkCache.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// An owner that is its own key, as queue rows and tag editing rows are.
class Row : public QObject {
public:
    QImage croppedAlbumArtwork;
    int resets = 0;

    // The cache calls this on eviction with a null image, which is what the counter records.
    // Registering through the fixture sets the field directly and leaves the counter alone.
    void setCroppedAlbumArtwork(const QImage& image) {
        croppedAlbumArtwork = image;
        if (image.isNull()) ++resets;
    }
};

QImage image(int shade) {
    QImage result(2, 2, QImage::Format_RGB32);
    // Spreads the shade over red and green so that shades above 255 stay distinct: 1000 gives 232
    // and 3, 2000 gives 208 and 7.
    result.fill(qRgb(shade % 256, shade / 256 % 256, 7));
    return result;
}

HVXAlbumArtworkOwner owner(const std::shared_ptr<Row>& row) {
    return HVXAlbumArtworkOwner(row, HVXAlbumArtworkKey(row.get()), &Row::setCroppedAlbumArtwork);
}

class HVXAlbumArtworkCacheTest : public HVXTemporaryFolderTest {
protected:
    // Registers the image on the row, as owners do when they receive one.
    void give(const std::shared_ptr<Row>& row, const QImage& picture) {
        row->croppedAlbumArtwork = picture;
        m_cache.cacheCroppedAlbumArtwork(picture, owner(row));
    }
    // Lets the cache's queue and then the main thread finish what was handed to them.
    void settle(const std::shared_ptr<Row>& any) {
        // The lookup's result is not needed. It comes first so that resets posted by the cache's
        // queue are already waiting when the posted events are sent.
        m_cache.croppedAlbumArtworkForSong(owner(any));
        QCoreApplication::sendPostedEvents();
    }
    std::vector<std::shared_ptr<Row>> makeRows(int count) {
        std::vector<std::shared_ptr<Row>> rows;
        for (int i = 0; i < count; ++i) rows.push_back(std::make_shared<Row>());
        return rows;
    }

    HVXAlbumArtworkCache m_cache;
};

}  // namespace

TEST_F(HVXAlbumArtworkCacheTest, EvictsTheTenOldestOwnersBeyondFiveHundred) {
    const auto rows = makeRows(502);
    // Row 0 registers first and again last, so it is the newest and counts once.
    give(rows[0], image(1000));
    for (int i = 1; i < 500; ++i) give(rows[i], image(i));
    // Still 500 owners, now in the order 1, 2, ... 499, 0. Had row 0 counted twice, this would
    // have caused an eviction.
    give(rows[0], image(2000));
    // Null images and owners register nothing and evict nothing.
    m_cache.cacheCroppedAlbumArtwork(QImage(), owner(rows[500]));
    m_cache.cacheCroppedAlbumArtwork(image(3), HVXAlbumArtworkOwner());
    m_cache.cacheCroppedAlbumArtwork(image(3), owner(nullptr));
    settle(rows[0]);
    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->resets, 0);
        EXPECT_FALSE(m_cache.croppedAlbumArtworkForSong(owner(rows[i])).isNull());
    }
    EXPECT_EQ(m_cache.croppedAlbumArtworkForSong(owner(rows[0])), image(2000));
    EXPECT_TRUE(m_cache.croppedAlbumArtworkForSong(owner(rows[500])).isNull());

    // The 501st owner: rows 1 to 10 are now the oldest and go, which leaves 501 - 10 = 491.
    give(rows[500], image(500));
    settle(rows[0]);
    int registered = 0;
    for (int i = 0; i <= 500; ++i) {
        SCOPED_TRACE(i);
        const bool evicted = i >= 1 && i <= 10;
        EXPECT_EQ(rows[i]->resets, evicted ? 1 : 0);
        EXPECT_EQ(rows[i]->croppedAlbumArtwork.isNull(), evicted);
        const QImage cached = m_cache.croppedAlbumArtworkForSong(owner(rows[i]));
        EXPECT_EQ(cached.isNull(), evicted);
        if (!cached.isNull()) ++registered;
    }
    EXPECT_EQ(registered, 491);

    // An evicted owner registers anew, as the newest: the next eviction spares it.
    give(rows[1], image(11));
    give(rows[501], image(501));
    // These rows die at the end of each statement but still count. 491 owners plus rows 1 and 501
    // make 493, so the eighth of these is number 501 and evicts rows 11 to 20. Row 21 stays.
    for (int i = 0; i < 9; ++i) give(makeRows(1).front(), image(i));
    settle(rows[0]);
    EXPECT_EQ(m_cache.croppedAlbumArtworkForSong(owner(rows[1])), image(11));
    EXPECT_EQ(rows[1]->croppedAlbumArtwork, image(11));
    EXPECT_TRUE(m_cache.croppedAlbumArtworkForSong(owner(rows[11])).isNull());
    EXPECT_EQ(rows[20]->resets, 1);
    EXPECT_EQ(rows[21]->resets, 0);
}

TEST_F(HVXAlbumArtworkCacheTest, SkipsOwnersReleasedOrDeletedBeforeTheirEviction) {
    auto database =
        std::make_shared<HVXDatabase>(QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    const std::shared_ptr<HVXDataSong> kept = database->newSong();
    const std::shared_ptr<HVXDataSong> deleted = database->newSong();
    QList<const HVXDataSong*> resetSongs;
    for (const auto& song : {kept, deleted}) {
        // Songs are keyed by their object ID instead of their address. The setter only notes which
        // song was reset.
        m_cache.cacheCroppedAlbumArtwork(
            image(1), HVXAlbumArtworkOwner(song, HVXAlbumArtworkKey(song->objectID()),
                                           [&resetSongs](HVXDataSong& owner, const QImage&) {
                                               resetSongs.append(&owner);
                                           }));
    }
    auto released = std::make_shared<Row>();
    give(released, image(2));
    std::weak_ptr<Row> watch = released;
    released.reset();
    EXPECT_TRUE(watch.expired()) << "the cache must not keep owners alive";

    // The two songs, the released row and rows 0 to 496 make exactly 500, so nothing is evicted
    // yet.
    const auto rows = makeRows(498);
    for (int i = 0; i < 497; ++i) give(rows[i], image(i));
    database->managedObjectContext()->deleteObject(deleted);
    ASSERT_TRUE(deleted->isDeleted());
    settle(rows[0]);
    EXPECT_TRUE(resetSongs.isEmpty()) << "500 registered, none evicted";

    // Number 501 evicts ten: both songs, the released row and rows 0 to 6. The deleted song and
    // the released row use up places among the ten but get no reset.
    give(rows[497], image(9));
    settle(rows[0]);
    EXPECT_EQ(resetSongs, QList<const HVXDataSong*>{kept.get()});
    for (int i = 0; i < 7; ++i) EXPECT_EQ(rows[i]->resets, 1) << i;
    EXPECT_EQ(rows[7]->resets, 0);
}
