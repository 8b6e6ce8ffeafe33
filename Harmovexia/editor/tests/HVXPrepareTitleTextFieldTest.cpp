/*
 * Checks what the title field of a song shows, how it makes room for the stems icon and that
 * extreme titles can be painted. The tests hand a song to setDataSong and then read the result
 * from the field's cell, tool tip and size hint. Songs come from the shared database as temporary
 * objects, a new one for each case.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Harmovexia/editor/HVXPrepareTitleTextField.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

std::shared_ptr<HVXDataSong> song(const QString& artist, const QString& name) {
    const auto song = HVXDatabase::sharedDatabase()->tempSong();
    song->setArtist(artist);
    song->setName(name);
    return song;
}

}  // namespace

TEST(HVXPrepareTitleTextField, ShowsArtistAndNameWithTheArtistHeavier) {
    // Without a name the text is a single space, even when there is an artist. The heavier part is
    // filled only when both artist and name are there.
    struct Row {
        QString artist, name, text, heavy;
    };
    const Row rows[] = {
        {"A", "B", "A - B", "A"},
        {"", "B", "B", ""},
        {"A", "", " ", ""},
        {"", "", " ", ""},
    };
    HVXPrepareTitleTextField field;
    for (const Row& row : rows) {
        SCOPED_TRACE((row.artist + "|" + row.name).toStdString());
        field.setDataSong(song(row.artist, row.name));
        EXPECT_EQ(field.cell().text(), row.text);
        EXPECT_EQ(field.cell().artist(), row.heavy);
        // The single space is a placeholder, so it must not turn up as a tool tip.
        EXPECT_EQ(field.toolTip(), row.text == " " ? QString() : row.text);
    }
    EXPECT_GT(HVXPrepareTitleTextFieldCell::font(true).weight(),
              HVXPrepareTitleTextFieldCell::font(false).weight());
    field.setDataSong(nullptr);
    EXPECT_EQ(field.cell().text(), " ");
}

TEST(HVXPrepareTitleTextField, AStemsFileShiftsTheTextAndWidensTheField) {
    QTemporaryDir folder;
    // Five tracks of 4410 stereo frames, a tenth of a second at 44100 Hz.
    std::vector<std::vector<float>> tracks(5, std::vector<float>(4410 * 2, 0.1f));
    const QString stems = folder.filePath(QStringLiteral("stems.mp4"));
    ASSERT_FALSE(
        HVXWriteMultiTrackMp4(stems.toStdString(), tracks, 44100, 2, HVXTrackCodec::Aac).empty());

    HVXPrepareTitleTextField field;
    const auto plain = song(QStringLiteral("A"), QStringLiteral("B"));
    field.setDataSong(plain);
    const QRectF bounds(0, 0, 300, 36);
    // The title starts at 18 - 6 = 12 without the icon and at 18 + 26 = 44 with it. That shift of
    // 32 points is the same amount by which the size hint grows.
    const QRectF inset = bounds.adjusted(18, 0, -18, 0);
    EXPECT_FALSE(field.cell().showStemsIcon());
    EXPECT_DOUBLE_EQ(field.cell().titleRectForBounds(bounds).left(), inset.left() - 6);
    const int plainWidth = field.sizeHint().width();

    const auto stemsSong = song(QStringLiteral("A"), QStringLiteral("B"));
    stemsSong->setFileURL(QUrl::fromLocalFile(stems));
    field.setDataSong(stemsSong);
    EXPECT_TRUE(field.cell().showStemsIcon());
    EXPECT_DOUBLE_EQ(field.cell().titleRectForBounds(bounds).left(), inset.left() + 26);
    EXPECT_DOUBLE_EQ(field.cell().titleRectForBounds(bounds).top(), -1.0);
    EXPECT_EQ(field.sizeHint().width(), plainWidth + 32) << "68 points over the text, not 36";
}

TEST(HVXPrepareTitleTextField, LongAndForeignTitlesAreCutWithoutHarm) {
    HVXPrepareTitleTextField field;
    field.resize(400, 36);
    // The 3000 accents follow the last e and so pile up on that one letter.
    const QString combining = QString(3000, QChar(u'e')) + QString(3000, QChar(0x0301));
    const QString rightToLeft = QString(10000, QChar(0x05D0));
    for (const QString& name : {QString(10000, QChar(u'x')), rightToLeft, combining}) {
        SCOPED_TRACE(name.size());
        field.setDataSong(song(QStringLiteral("Artist"), name));
        // Grabbing the field forces a paint, which is where the long text has to be laid out and
        // cut.
        const QImage image = field.grab().toImage();
        EXPECT_EQ(image.size(), QSize(400, 36));
    }
}
