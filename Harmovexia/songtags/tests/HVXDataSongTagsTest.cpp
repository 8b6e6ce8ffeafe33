/*
 * Checks the values a song shows and sorts by, which are derived from its stored attributes, the
 * user's settings and its file. Most tests need no more than a song in a fresh database; those
 * about tag items, file URLs and full-size artwork also write a tagged MP3. The key texts depend
 * on settings shared by the whole process, so these are removed after each test. Tag items and the
 * artwork flag arrive later than the call that asks for them, so these tests run the event loop
 * until they do.
 */
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <cfloat>
#include <thread>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/songtags/HVXDataSongSideCache.h"
#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

using namespace HVXDataSongTags;

class HVXDataSongTagsTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    }
    void TearDown() override {
        // A test that expects the behaviour without a setting would otherwise depend on which test
        // ran before it.
        for (const QString& key :
             {HVXKeyViewOptionKey, HVXPadKeywheelKeysWithZeroKey, HVXReferenceKeyOptionKey}) {
            defaults().removeObjectForKey(key);
        }
    }
    static HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }
    std::shared_ptr<HVXDataSong> song() { return m_database->newLibrarySong(); }
    std::shared_ptr<HVXDataSong> songWithFile(const QString& name, const QImage& picture = {}) {
        // The file name is also written as the title, which is why the tag item test expects a
        // song named "song.mp3".
        const QString file =
            HVXWriteTaggedFile(path(name), HVXFixtureFormat::Mp3Cbr, name, [&](HVXTag& tag) {
                if (!picture.isNull()) tag.replaceOriginalImage(picture);
            });
        EXPECT_FALSE(file.isEmpty());
        // Only the path is set. The song's name stays empty until the tag is loaded, and the tag
        // item test relies on that.
        auto song = m_database->newLibrarySong();
        song->setPath(file);
        return song;
    }

    std::shared_ptr<HVXDatabase> m_database;
};

TEST_F(HVXDataSongTagsTest, KeyTextsFollowTheNotationAndItsChecks) {
    // One pair of keys gives three texts. Padding changes the displayed one alone ("08A" against
    // "8A"), and the tag holds just the first key, in its short form even where the notation
    // spells it out. The file name joins two keys with " or ", because the slash of the displayed
    // text cannot stand in a file name.
    struct Row {
        const char* key;
        const char* second;
        qint64 option;
        bool pad;
        const char* displayed;
        const char* tag;
        const char* fileName;
    };
    // A second key is left out when it equals the first or is not a key, as "zz". Without a first
    // key the second does not count either: the texts are "All", and empty for the file name.
    // Options -1 and 7 give the notation of option 0.
    const Row rows[] = {
        {"8A", nullptr, 0, true, "08A", "8A", "8A"},
        {"10A", nullptr, 0, true, "10A", "10A", "10A"},
        {"3A", nullptr, 1, true, "B-flat Minor", "Bbm", "B-flat Minor"},
        {"3A", nullptr, 2, false, "A-sharp Minor", "A#m", "A-sharp Minor"},
        {"3A", "12A", 4, false, "A#m/C#m", "A#m", "A#m or C#m"},
        {"8A", "8A", 0, true, "08A", "8A", "8A"},
        {"8A", "zz", 0, false, "8A", "8A", "8A"},
        {"8A", "9A", 7, false, "8A/9A", "8A", "8A or 9A"},
        {"8A", nullptr, -1, false, "8A", "8A", "8A"},
        {nullptr, "9A", 0, false, "All", "All", ""},
        {"", nullptr, 0, false, "All", "All", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 %2 option %3")
                         .arg(QLatin1String(row.key), QLatin1String(row.second))
                         .arg(row.option)
                         .toStdString());
        defaults().setInteger(HVXKeyViewOptionKey, row.option);
        defaults().setBool(HVXPadKeywheelKeysWithZeroKey, row.pad);
        auto s = song();
        // A null and an empty text are both stored in turn, since a song without a key may hold
        // either and must show the same for both.
        s->setKey(row.key ? QString::fromLatin1(row.key) : QString());
        s->setSecondKey(row.second ? QString::fromLatin1(row.second) : QString());
        EXPECT_EQ(displayedKey(*s), QString::fromLatin1(row.displayed));
        EXPECT_EQ(HVXDataSongTags::HVXTagKey(*s), QString::fromLatin1(row.tag));
        EXPECT_EQ(fileNameKey(*s), QString::fromLatin1(row.fileName));
    }
}

TEST_F(HVXDataSongTagsTest, DisplayedKeyShowsTheNotationWrittenSinceTheLastRead) {
    auto s = song();
    s->setKey(QStringLiteral("3A"));
    EXPECT_EQ(displayedKey(*s), QStringLiteral("3A"));
    // The song itself is not touched between these reads. A text kept from the last read has to be
    // made anew because a setting changed.
    defaults().setInteger(HVXKeyViewOptionKey, 4);
    EXPECT_EQ(displayedKey(*s), QStringLiteral("A#m"));
    defaults().setInteger(HVXKeyViewOptionKey, 0);
    defaults().setBool(HVXPadKeywheelKeysWithZeroKey, true);
    EXPECT_EQ(displayedKey(*s), QStringLiteral("03A"));
    // Removing a setting counts as a change too: the padding goes back to off and "03A" becomes
    // "3A".
    defaults().removeObjectForKey(HVXPadKeywheelKeysWithZeroKey);
    EXPECT_EQ(displayedKey(*s), QStringLiteral("3A"));
    // A write from another thread reaches the main thread's next read.
    std::thread([] { defaults().setInteger(HVXKeyViewOptionKey, 3); }).join();
    EXPECT_EQ(displayedKey(*s), QStringLiteral("Bbm"));
}

TEST_F(HVXDataSongTagsTest, ReferenceAndSortKeys) {
    auto s = song();
    // A song without a key sorts by an empty text, although it shows "All".
    EXPECT_EQ(sortKey(*s), QStringLiteral(""));
    EXPECT_EQ(referenceKey(*s), QStringLiteral("All"));
    s->setKey(QStringLiteral("3A"));
    EXPECT_EQ(referenceKey(*s), QStringLiteral("A#m")) << "no setting counts as 0";
    defaults().setInteger(HVXReferenceKeyOptionKey, 1);
    EXPECT_EQ(referenceKey(*s), QStringLiteral("Bbm"));
    EXPECT_EQ(sortKey(*s), QStringLiteral("3A"));
    s->setSecondKey(QStringLiteral("zz"));
    EXPECT_EQ(sortKey(*s), QStringLiteral("3A-zz")) << "an invalid second key still sorts";
}

TEST_F(HVXDataSongTagsTest, ChecksAndNumbers) {
    struct PitchRow {
        float pitch;
        bool offKey;
    };
    // Neither 433 nor 440 is off key. A pitch of 0 is, while FLT_MIN, the smallest normal positive
    // float, is not.
    for (const PitchRow& row :
         {PitchRow{452.35f, true}, PitchRow{433.0f, false}, PitchRow{440.0f, false},
          PitchRow{FLT_MIN, false}, PitchRow{0.0f, true}}) {
        SCOPED_TRACE(row.pitch);
        auto s = song();
        s->setPitch(row.pitch);
        EXPECT_EQ(isOffKey(*s), row.offKey);
    }
    // A pitch above 440 needs a correction downwards and so a negative number, a pitch below it a
    // positive one.
    EXPECT_EQ(pitchCorrectionCents(452.35f), -47);
    EXPECT_EQ(pitchCorrectionCents(433.0f), 28);

    struct VolumeRow {
        float volume;
        bool quiet;
        bool loud;
    };
    // The limit for too quiet lies just below -15: -15.0 still passes and -15.1 does not. Either
    // finding alone asks for post-processing.
    for (const VolumeRow& row : {VolumeRow{0.0f, false, true}, VolumeRow{0.5f, false, false},
                                 VolumeRow{-15.0f, false, false}, VolumeRow{-15.1f, true, false},
                                 VolumeRow{-10.5f, false, false}}) {
        SCOPED_TRACE(row.volume);
        auto s = song();
        s->setVolume(row.volume);
        EXPECT_EQ(isTooQuiet(*s), row.quiet);
        EXPECT_EQ(isTooLoud(*s), row.loud);
        EXPECT_EQ(shouldPostProcess(*s), row.quiet || row.loud);
    }
    auto s = song();
    // At -12 the song is neither too quiet nor too loud, so the clipped peaks alone must ask for
    // post-processing.
    s->setVolume(-12.0f);
    s->setClippedPeakCount(3);
    EXPECT_TRUE(shouldPostProcess(*s));
    // The shown energy is a whole number: -0.3 gives 0 without a sign, and the half in 6.5 goes up
    // to 7.
    s->setEnergy(-0.3f);
    EXPECT_EQ(displayedEnergy(*s), 0);
    s->setEnergy(6.5f);
    EXPECT_EQ(displayedEnergy(*s), 7);

    EXPECT_EQ(numCuePointsTitle(*s), QStringLiteral("0"));
    // Added with the later one first, so the check below shows that the tag's list is sorted by
    // time.
    for (double time : {30.0, 10.0}) {
        auto cuePoint = m_database->newCuePoint();
        cuePoint->setTime(time);
        cuePoint->setSong(s);
    }
    EXPECT_EQ(numCuePointsTitle(*s), QStringLiteral("2"));
    const QList<HVXTagCuePoint> cuePoints = tagCuePoints(*s);
    ASSERT_EQ(cuePoints.size(), 2);
    EXPECT_EQ(cuePoints[0].time(), 10.0);
    // Neither cue point was given a name; the list for the tag supplies one.
    EXPECT_FALSE(cuePoints[0].name().isEmpty());
}

TEST_F(HVXDataSongTagsTest, TitleLineBoldensTheArtist) {
    auto s = song();
    s->setArtist(QStringLiteral("Artist"));
    HVXDisplayedTitle title = displayedTitle(*s);
    EXPECT_EQ(title.text, QStringLiteral(" ")) << "artist without a name";
    EXPECT_TRUE(title.formats.isEmpty());

    s->setName(QStringLiteral("Name"));
    title = displayedTitle(*s);
    EXPECT_EQ(title.text, QStringLiteral("Artist - Name"));
    // The two ranges overlap: the first sets the grey normal font for the whole line, the second
    // lays bold over the 6 characters of "Artist". The separator and the name keep the normal
    // weight.
    ASSERT_EQ(title.formats.size(), 2);
    EXPECT_EQ(title.formats[0].length, title.text.size());
    EXPECT_EQ(title.formats[0].format.font().weight(), QFont::Normal);
    EXPECT_EQ(title.formats[0].format.foreground().color(), QColor::fromRgbF(0.3, 0.3, 0.3));
    EXPECT_EQ(title.formats[1].length, 6);
    EXPECT_EQ(title.formats[1].format.font().weight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(HVXFonts::points(title.formats[1].format.font()), 22.0);
    EXPECT_EQ(title.elideMode, Qt::ElideRight);

    s->setArtist(QString());
    EXPECT_EQ(displayedTitle(*s).text, QStringLiteral("Name"));
}

TEST_F(HVXDataSongTagsTest, AttributeChangesReannounceTheirDisplayValues) {
    auto s = song();
    // The result is not used. The call makes sure that the song has its side cache before the
    // attributes change.
    HVXDataSongSideCache::of(*s);
    QSignalSpy spy(s.get(), &HVXManagedObject::valueChanged);
    s->setKey(QStringLiteral("8A"));
    s->setSecondKey(QStringLiteral("9A"));
    s->setEnergy(3.0f);
    QStringList keys;
    for (const QList<QVariant>& signal : spy) keys.append(signal.at(0).toString());
    // The order of the signals is not part of the check, but their number is: a value announced
    // twice stays in the list twice.
    keys.sort();
    // The key brings displayedKey, referenceKey and sortKey with it, the second key displayedKey
    // and sortKey, and the energy displayedEnergy. With the three attributes themselves that makes
    // 4 + 3 + 2 = 9 signals.
    EXPECT_EQ(keys, (QStringList{"displayedEnergy", "displayedKey", "displayedKey", "energy", "key",
                                 "referenceKey", "secondKey", "sortKey", "sortKey"}));
}

TEST_F(HVXDataSongTagsTest, TagItemIsAskedForOnceAndArrivesOnTheMainThread) {
    auto s = songWithFile(QStringLiteral("song.mp3"));
    HVXCountingTagOpener opener;
    QSignalSpy changed(HVXDataSongSideCache::of(*s).get(), &HVXDataSongSideCache::tagItemChanged);
    // The first call finds nothing and starts loading. The second comes while that is under way
    // and must not open the file again.
    EXPECT_FALSE(tagItem(*s));
    EXPECT_FALSE(tagItem(*s)) << "on its way";
    EXPECT_EQ(opener.opens(), 1);
    ASSERT_TRUE(HVXRunUntil([&] { return changed.count() == 1; }));
    const auto item = tagItem(*s);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name(), QStringLiteral("song.mp3"));
    EXPECT_EQ(s->name(), QStringLiteral("song.mp3")) << "the first load fills the song";

    // A renamed file: the old item goes, the next call fetches the new file's.
    const QString renamed = path(QStringLiteral("renamed.mp3"));
    // The file is renamed on disk and the song told of it by hand, so the loaded item now names a
    // path that is gone.
    ASSERT_TRUE(QFile::rename(item->path(), renamed));
    s->setPath(renamed);
    // Passing null drops the item and announces that, which is the second signal. The call to
    // tagItem after it returns nothing and starts the load behind the third.
    updateTagItem(*s, nullptr);
    ASSERT_TRUE(HVXRunUntil([&] { return changed.count() == 2; }));
    EXPECT_FALSE(tagItem(*s));
    ASSERT_TRUE(HVXRunUntil([&] { return changed.count() == 3; }));
    EXPECT_EQ(tagItem(*s)->path(), renamed);

    // Deleting the song through the store drops the item for good.
    m_database->removeSongs({s}, m_database->libraryCollection());
    EXPECT_FALSE(tagItem(*s));
    // The condition never holds, so the event loop runs for the full time and a load started by
    // the call above could still arrive.
    HVXRunUntil([] { return false; }, 50);
    EXPECT_FALSE(tagItem(*s));
    // The signals are the first load, the dropped item, the renamed file's item and the removal. A
    // fifth would mean that something was loaded for a deleted song.
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(HVXDataSongTagsTest, FasterFileURLFollowsAFileRenamedInPlace) {
    auto s = songWithFile(QStringLiteral("before.mp3"));
    const QUrl first = fasterFileURL(*s);
    EXPECT_EQ(first, QUrl::fromLocalFile(path(QStringLiteral("before.mp3"))));
    EXPECT_EQ(fasterFileURL(*s), first);
    // The song's path is not updated this time, so the new URL can only come from following the
    // file itself.
    ASSERT_TRUE(QFile::rename(first.toLocalFile(), path(QStringLiteral("after.mp3"))));
    EXPECT_EQ(fasterFileURL(*s), QUrl::fromLocalFile(path(QStringLiteral("after.mp3"))));
    // Once the file is gone the result is empty and not the last URL known.
    QFile::remove(path(QStringLiteral("after.mp3")));
    EXPECT_TRUE(fasterFileURL(*s).isEmpty());
}

TEST_F(HVXDataSongTagsTest, FullSizeArtworkSetsHasArtworkAndCroppedArtworkIsCached) {
    QImage cover(200, 200, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    struct Row {
        const char* what;
        QImage picture;
        int allocationLimitMB;
        bool found;
    };
    // In the last row 1200 x 1200 pixels of 4 bytes need about 5.5 MB, more than the limit of 1 MB
    // lets the reader allocate. The file has a picture, yet the song counts as having none. The
    // pixels are never filled, as their colours do not matter.
    const Row rows[] = {
        {"picture", cover, QImageReader::allocationLimit(), true},
        {"no picture", QImage(), QImageReader::allocationLimit(), false},
        {"over the reader's limit", QImage(1200, 1200, QImage::Format_RGB32), 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto s = songWithFile(QStringLiteral("%1.mp3").arg(QLatin1String(row.what)), row.picture);
        // Starts as the opposite of what is expected, so the check passes only if reading the
        // artwork corrects it.
        s->setHasArtwork(!row.found);
        const int limit = QImageReader::allocationLimit();
        // The limit applies to the whole process. It is lowered for this one read and put back
        // before anything else decodes a picture.
        QImageReader::setAllocationLimit(row.allocationLimitMB);
        const QImage image = fullSizeAlbumArtwork(*s);
        QImageReader::setAllocationLimit(limit);
        EXPECT_EQ(image.isNull(), !row.found);
        // The flag may change after the call has returned, so the event loop has to run first.
        EXPECT_TRUE(HVXRunUntil([&] { return s->hasArtwork() == row.found; }));
    }

    auto s = song();
    const QImage strip = croppedAlbumArtworkFromFullSizeArtwork(cover);
    EXPECT_EQ(strip.size(), QSize(130, 30));
    setCroppedAlbumArtwork(*s, strip);
    EXPECT_EQ(croppedAlbumArtwork(*s), strip);
    // The callback does nothing, because the strip is already cached under this key and has to be
    // returned at once.
    const HVXAlbumArtworkOwner owner(s, croppedAlbumArtworkKey(*s),
                                     [](HVXDataSong&, const QImage&) {});
    EXPECT_EQ(HVXAlbumArtworkCache::sharedCache().croppedAlbumArtworkForSong(owner), strip);
}

}  // namespace
