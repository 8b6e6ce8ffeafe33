#include <cstdio>

#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "TagWritingTestSupport.h"
#include "platform/foundation/HVXFilePath.h"

namespace {

using namespace HVXDataSongTags;

// DJ collections that hold the cue times a test gives them, by path.
struct TraktorCollection : HVXTraktorDatabase {
    QHash<QString, QList<double>> cues;
    bool isTraktorDBLoaded() const override { return true; }
    // A path without an entry gives a track with no cues, not a null pointer, so such a song
    // counts as known to the collection but empty.
    std::shared_ptr<const HVXTraktorTrack> trackForSongFileAtPath(
        const QString& path) const override {
        auto track = std::make_shared<HVXTraktorTrack>();
        for (double time : cues.value(path)) track->cues.append({0, {}, time});
        return track;
    }
};

struct RekordboxCollection : HVXRekordboxDatabase {
    QHash<QString, QList<double>> cues;
    bool isRekordboxDBLoaded() const override { return true; }
    std::shared_ptr<const HVXRekordboxTrack> trackForSongFileAtPath(
        const QString& path) const override {
        auto track = std::make_shared<HVXRekordboxTrack>();
        for (double time : cues.value(path)) track->cues.append({1, {}, time});
        return track;
    }
};

// Shared recording for both queues. The overrides below do not call the base class, so nothing
// reaches a real collection; the latest call for a path replaces the one before.
template <class Base>
struct RecordingQueue : Base {
    QHash<QString, int> queued;  // path -> cue points queued last
    QHash<QString, HVXDJExistingCues> existing;
    void record(const HVXTagCuePointList& cuePoints, const QString& path,
                HVXDJExistingCues existingCues) {
        // A null list is stored as -1, apart from an empty list, which is stored as 0. The tests
        // use -1 as the default for paths never queued.
        queued.insert(path, cuePoints ? int(cuePoints->size()) : -1);
        existing.insert(path, existingCues);
    }
};
struct TraktorQueue : RecordingQueue<HVXTraktorQueue> {
    void setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path,
                      HVXDJExistingCues existingCues) override {
        record(cuePoints, path, existingCues);
    }
};
struct RekordboxQueue : RecordingQueue<HVXRekordboxQueue> {
    void setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path, bool, bool,
                      HVXDJExistingCues existingCues) override {
        record(cuePoints, path, existingCues);
    }
};

class HVXDataSongTagsCuePointsTest : public TagWritingTest {
protected:
    void SetUp() override {
        TagWritingTest::SetUp();
        // Databases and queues are shared by the whole process. They are replaced before a test
        // exports anything, and TearDown takes them out again so that later tests do not meet
        // them.
        HVXTraktorDatabase::setSharedDatabase(m_traktorCollection);
        HVXRekordboxDatabase::setSharedDatabase(m_rekordboxCollection);
        HVXTraktorQueue::setSharedQueue(m_traktor);
        HVXRekordboxQueue::setSharedQueue(m_rekordbox);
    }
    void TearDown() override {
        HVXTraktorDatabase::setSharedDatabase(nullptr);
        HVXRekordboxDatabase::setSharedDatabase(nullptr);
        HVXTraktorQueue::setSharedQueue(nullptr);
        HVXRekordboxQueue::setSharedQueue(nullptr);
        TagWritingTest::TearDown();
    }
    void enableTargets(bool serato, bool traktor, bool rekordbox) {
        set(HVXExportCuePointsToSeratoKey, serato);
        set(HVXExportCuePointsToTraktorKey, traktor);
        set(HVXExportCuePointsToRekordboxKey, rekordbox);
    }
    int seratoCount(const QString& file) {
        // Opens the file afresh, so the count is what was saved and not what a tag object held in
        // memory. No tag and no cue list both count as 0.
        const auto tag = HVXTag::tagAtPath(file, true);
        return tag && tag->seratoCuePoints() ? int(tag->seratoCuePoints()->size()) : 0;
    }

    // Kept here as well as installed, so that a test can fill the collections and read the queues.
    // Each test starts with empty ones.
    std::shared_ptr<TraktorCollection> m_traktorCollection = std::make_shared<TraktorCollection>();
    std::shared_ptr<RekordboxCollection> m_rekordboxCollection =
        std::make_shared<RekordboxCollection>();
    std::shared_ptr<TraktorQueue> m_traktor = std::make_shared<TraktorQueue>();
    std::shared_ptr<RekordboxQueue> m_rekordbox = std::make_shared<RekordboxQueue>();
};

TEST_F(HVXDataSongTagsCuePointsTest, FilesThatCannotTakeCuePointsGiveTheirErrors) {
    enableTargets(true, true, true);
    const QString corrupt = path("corrupt.flac");
    {
        // The inner scope closes the file, so all 4096 bytes are on disk before they are copied to
        // the second name.
        QFile f(corrupt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const QString junkMP3 = path("junk.mp3");
    QFile::copy(corrupt, junkMP3);
    // The song is made while its file exists and the file is removed afterwards, so the export
    // meets a path that has gone in the meantime. The loop below reuses this song.
    auto gone = analysedSong(writeFile("gone.mp3", HVXFixtureFormat::Mp3Cbr, "Song"));
    QFile::remove(gone->path());
    const struct Row {
        QString file;
        QString domain;
        qint64 code;
        bool logged;
        bool removalFails;
    } rows[] = {
        {path("notes.txt"), HVXErrorDomain, kCuePointTypeNotHandledError, false, true},
        {path("gone.mp3"), HVXCocoaErrorDomain, HVXFileNoSuchFileError, true, true},
        {corrupt, HVXErrorDomain, kCuePointTagNotOpenedError, true, true},
        // Opened, but the save is refused; a removal finds nothing to remove.
        {junkMP3, HVXErrorDomain, kCuePointTagNotSavedError, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        auto song = row.file == path("gone.mp3") ? gone : analysedSong(row.file);
        const QByteArray before = digest(row.file);
        for (const auto& operation : {exportCuePointsWithError, removeCuePointsWithError}) {
            if (operation == removeCuePointsWithError && !row.removalFails) continue;
            HVXError error;
            // Captures the log of this one call, to tell failures that are logged from the
            // unsupported type, which is refused silently.
            testing::internal::CaptureStderr();
            EXPECT_FALSE(operation(*song, &error));
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(error.domain(), row.domain);
            EXPECT_EQ(error.code(), row.code);
            EXPECT_EQ(!log.empty(), row.logged) << log;
            // The error pointer is optional; without it the call must fail in the same way.
            EXPECT_FALSE(operation(*song, nullptr));
        }
        // A failed export or removal must leave the bytes on disk as they were.
        EXPECT_EQ(digest(row.file), before);
    }
    auto junk = analysedSong(junkMP3);
    HVXError error;
    exportCuePointsWithError(*junk, &error);
    // The outer error says that the save failed, and the tag library's own error is kept beneath
    // it as the cause.
    EXPECT_EQ(error.underlyingError().domain(), HVXTagErrorDomain);
    EXPECT_EQ(error.underlyingError().code(), 1);
    // Covers the whole test, since the queue is not cleared between the rows.
    EXPECT_TRUE(m_traktor->queued.isEmpty()) << "the collections wait for the file's save";
}

// Each row gives the switches, what the targets hold beforehand and what is expected after. In the
// queue columns 0 means that an empty list was queued and -1 that nothing was. With only Traktor
// on, the audio file is saved too, because it also carries the program's own cue list. With all
// three targets already filled and no overwriting, nothing is written and the two Serato cues
// remain.
TEST_F(HVXDataSongTagsCuePointsTest, TargetsAreWrittenWhenEmptyOrOverwritten) {
    const struct Row {
        const char* name;
        bool serato, traktor, rekordbox, overwrite;
        bool fileHasCues, collectionsHaveCues;
        int cuePoints;
        bool saved;
        int seratoAfter, traktorQueued, rekordboxQueued;  // -1: nothing queued
    } rows[] = {
        {"all targets off", false, false, false, false, false, false, 4, false, 0, -1, -1},
        {"empty targets", true, true, true, false, false, false, 4, true, 4, 4, 4},
        {"present cues kept", true, true, true, false, true, true, 4, false, 2, -1, -1},
        {"present cues overwritten", true, true, true, true, true, true, 4, true, 4, 4, 4},
        {"only Traktor", false, true, false, false, false, false, 4, true, 0, 4, -1},
        {"empty list", true, true, false, false, false, false, 0, true, 0, 0, -1},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the counts are cleared. The recorded policy may stay, as each row uses a new path
        // and reads it only after something was queued.
        m_traktor->queued.clear();
        m_rekordbox->queued.clear();
        const QString file = writeFile(QStringLiteral("s%1.mp3").arg(index++),
                                       HVXFixtureFormat::Mp3Cbr, "Song", [&](HVXTag& tag) {
                                           if (!row.fileHasCues) return;
                                           tag.setSeratoCuePoints(HVXMakeCuePointList(
                                               {HVXTagCuePoint(1, "A"), HVXTagCuePoint(2, "B")}));
                                       });
        if (row.collectionsHaveCues) {
            m_traktorCollection->cues.insert(file, {1.0});
            m_rekordboxCollection->cues.insert(file, {1.0});
        }
        enableTargets(row.serato, row.traktor, row.rekordbox);
        set(HVXOverwriteExistingCuePointsKey, row.overwrite);
        auto song = analysedSong(file, row.cuePoints);
        const QByteArray before = digest(file);
        // Starts out as an error, so the null check below shows that a successful export clears
        // it.
        HVXError error(HVXErrorDomain, 1);
        EXPECT_TRUE(exportCuePointsWithError(*song, &error));
        EXPECT_TRUE(error.isNull());
        // The digest shows whether the file was touched at all, which the success result does not
        // tell.
        EXPECT_EQ(digest(file) != before, row.saved);
        EXPECT_EQ(seratoCount(file), row.seratoAfter);
        EXPECT_EQ(m_traktor->queued.value(file, -1), row.traktorQueued);
        EXPECT_EQ(m_rekordbox->queued.value(file, -1), row.rekordboxQueued);
        // Without overwrite the run checks the collection it writes: what the collection read
        // here may not be what it holds then.
        const HVXDJExistingCues existing =
            row.overwrite ? HVXDJExistingCues::Replace : HVXDJExistingCues::Keep;
        if (row.traktorQueued >= 0) EXPECT_EQ(m_traktor->existing.value(file), existing);
        if (row.rekordboxQueued >= 0) EXPECT_EQ(m_rekordbox->existing.value(file), existing);
        if (row.saved) {
            const auto tag = HVXTag::tagAtPath(file, true);
            ASSERT_TRUE(tag->hvxCuePoints());
            // The file's own list holds all the cue points whichever targets were on, even none
            // for the empty list.
            EXPECT_EQ(tag->hvxCuePoints()->cuePoints().size(), row.cuePoints);
        }
    }
}

TEST_F(HVXDataSongTagsCuePointsTest, ASongWhoseNameIsNotUtf8ExportsItsCues) {
    const QString written =
        writeFile(QStringLiteral("plain.mp3"), HVXFixtureFormat::Mp3Cbr, "Song");
    // The byte 0xff never occurs in valid UTF-8, so the name is put together from raw bytes and
    // turned into a string that can be converted back.
    const QString file =
        HVXFilePath::fromNative(HVXFilePath::toNative(path(QStringLiteral("b"))) + "\xff.mp3");
    // The fixture is written under a plain name and then renamed with the system call, which takes
    // the raw bytes as they are.
    ASSERT_EQ(::rename(HVXFilePath::toNative(written).constData(),
                       HVXFilePath::toNative(file).constData()),
              0);
    enableTargets(true, true, true);
    auto song = analysedSong(file, 3);
    HVXError error(HVXErrorDomain, 1);
    EXPECT_TRUE(exportCuePointsWithError(*song, &error));
    EXPECT_TRUE(error.isNull());
    // Reading the tag and both queues back under the same string shows that the path kept its odd
    // byte all the way.
    EXPECT_EQ(seratoCount(file), 3);
    EXPECT_EQ(m_traktor->queued.value(file, -1), 3);
    EXPECT_EQ(m_rekordbox->queued.value(file, -1), 3);
}

TEST_F(HVXDataSongTagsCuePointsTest, RemovalEmptiesFilledTargetsAndSavesNothingOnACleanFile) {
    enableTargets(true, true, true);
    const QString clean = writeFile("clean.mp3", HVXFixtureFormat::Mp3Cbr, "Song");
    auto cleanSong = analysedSong(clean);
    const QByteArray before = digest(clean);
    // Having nothing to remove counts as success. The file is not saved again, and no empty list
    // is queued for a collection without cues.
    EXPECT_TRUE(removeCuePointsWithError(*cleanSong, nullptr));
    EXPECT_EQ(digest(clean), before);
    EXPECT_TRUE(m_traktor->queued.isEmpty());

    const QString file = writeFile("cued.mp3", HVXFixtureFormat::Mp3Cbr, "Song", [](HVXTag& tag) {
        tag.setSeratoCuePoints(HVXMakeCuePointList({HVXTagCuePoint(1, "A")}));
    });
    // Cues are present in the file and in Traktor but not in Rekordbox. Removal should therefore
    // queue an empty list for Traktor, seen as 0, and nothing for Rekordbox, seen as -1.
    m_traktorCollection->cues.insert(file, {1.0});
    auto song = analysedSong(file);
    HVXError error(HVXErrorDomain, 1);
    EXPECT_TRUE(removeCuePointsWithError(*song, &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(seratoCount(file), 0);
    EXPECT_EQ(m_traktor->queued.value(file, -1), 0);
    EXPECT_EQ(m_rekordbox->queued.value(file, -1), -1) << "Rekordbox held none";
}

}  // namespace
