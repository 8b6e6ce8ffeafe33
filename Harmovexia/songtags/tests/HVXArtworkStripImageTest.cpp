/*
 * Checks how artwork is cut down to a strip of 130 by 30 pixels, and how a row of the analysis
 * queue reports and caches its artwork. A row claims to have artwork until a look at the file,
 * which finishes later and is announced by a signal, finds none.
 */
#include <QPainter>
#include <QSignalSpy>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/songtags/HVXAlbumArtworkCache.h"
#include "Harmovexia/songtags/HVXArtworkStripImage.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// A square artwork in three horizontal bands, top to bottom.
QImage bandedArtwork(int side, int topBandEnd, int middleBandEnd) {
    QImage artwork(side, side, QImage::Format_RGB32);
    QPainter painter(&artwork);
    painter.fillRect(0, 0, side, topBandEnd, Qt::blue);
    painter.fillRect(0, topBandEnd, side, middleBandEnd - topBandEnd, Qt::green);
    painter.fillRect(0, middleBandEnd, side, side - middleBandEnd, Qt::red);
    return artwork;
}

TEST(HVXArtworkStripImage, CutsTheBandAboveTheMiddleAndScalesItToTheStrip) {
    // 600 by 600: the band runs 285 to about 423.5 from the bottom, rows 176.5 to 315 from the top.
    const QImage strip = HVXArtworkStripImage(bandedArtwork(600, 176, 316));
    ASSERT_EQ(strip.size(), QSize(130, 30));
    // Samples near the top, middle and bottom edges. The band is 600 * 30 / 130, about 138.5 rows
    // high, and fits inside the green rows 176 to 315, so a shifted or taller cut would show blue
    // or red.
    for (int y : {1, 15, 28}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(QColor(strip.pixel(65, y)), QColor(Qt::green));
    }
    // At this width the band would need 1000 * 30 / 130, about 231 rows, and the artwork has 40.
    const QImage wide = HVXArtworkStripImage(QImage(1000, 40, QImage::Format_RGB32));
    EXPECT_EQ(wide.size(), QSize(130, 30)) << "a band taller than the artwork still fills";
    EXPECT_EQ(HVXArtworkStripImage(QImage()).size(), QSize(130, 30));
}

class HVXAnalysisFileArtworkTest : public HVXTemporaryFolderTest {};

TEST_F(HVXAnalysisFileArtworkTest, QueueRowsReportArtworkUntilALookFindsNone) {
    const QString file = HVXWriteTaggedFile(path(QStringLiteral("plain.mp3")),
                                            HVXFixtureFormat::Mp3Cbr, QStringLiteral("Plain"));
    const auto row = HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(file));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->hasArtwork()) << "never looked at";
    // Set up before the artwork is asked for, because that request starts the look. It returns a
    // null image at once and the answer comes with the signal.
    QSignalSpy changed(row.get(), &HVXAnalysisFile::hasArtworkChanged);
    EXPECT_TRUE(row->fullSizeAlbumArtwork().isNull());
    ASSERT_TRUE(HVXRunUntil([&] { return changed.count() == 1; }));
    EXPECT_FALSE(row->hasArtwork());

    const QImage strip =
        HVXAnalysisFile::croppedAlbumArtworkFromFullSizeArtwork(bandedArtwork(300, 100, 200));
    row->setCroppedAlbumArtwork(strip);
    // A separately built owner with the same key and a setter that does nothing finds the strip,
    // so setting it on the row registered it in the shared cache under that key.
    const HVXAlbumArtworkOwner owner(row, row->croppedAlbumArtworkKey(),
                                     [](HVXAnalysisFile&, const QImage&) {});
    EXPECT_EQ(HVXAlbumArtworkCache::sharedCache().croppedAlbumArtworkForSong(owner), strip);
}

}  // namespace
