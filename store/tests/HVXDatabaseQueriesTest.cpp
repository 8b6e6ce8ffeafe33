/*
 * Checks how a database finds, lists, removes and drags songs, using a store file in each test's
 * own temporary folder. The fixture makes the database object first; the store itself is opened
 * later, by the first call that needs it, which the last case relies on. Small helpers create
 * audio files and songs, and a case calls save() where the lookup under test depends on what has
 * reached the store. Several cases compare three states of a song: only in the context, saved, and
 * deleted.
 */
#include <QFile>
#include <QFileInfo>
#include <QMimeData>

#include "HVXStoreTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class HVXDatabaseQueriesTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    }
    // Writes five bytes, enough for a file that exists. The local QFile closes on return, so the
    // content is on disk before a song refers to it.
    QString file(const QString& name) {
        QFile audio(path(name));
        EXPECT_TRUE(audio.open(QIODevice::WriteOnly));
        audio.write("audio");
        return audio.fileName();
    }
    // The default of -1 leaves the song without an analysis date. 0 dates it now, and 2 dates it
    // two days back.
    std::shared_ptr<HVXDataSong> songAt(const QString& filePath, int daysSinceAnalysis = -1) {
        auto song = m_database->newLibrarySong();
        song->setPath(filePath);
        if (daysSinceAnalysis >= 0) {
            song->setAnalysisDate(QDateTime::currentDateTimeUtc().addDays(-daysSinceAnalysis));
        }
        return song;
    }
    // Dereferences the cache, so a lookup with a non-empty path must have built it first.
    bool cached(const QString& key) { return m_database->songsByPathCache()->contains(key); }

    std::shared_ptr<HVXDatabase> m_database;
};

TEST_F(HVXDatabaseQueriesTest, SongWithPathAnswersFromItsCacheAndKeepsItTrue) {
    EXPECT_FALSE(m_database->songWithPath(QString()));
    EXPECT_FALSE(m_database->songsByPathCache()) << "an empty path builds no cache";

    const QString a = file(QStringLiteral("a.mp3"));
    const QString shared = file(QStringLiteral("shared.mp3"));
    const QString newline = file(QStringLiteral("n.mp3\n"));
    auto songA = songAt(a);
    // The twins share one path but disagree on order: twinEarly is entered first yet analysed more
    // recently (one day ago against two). The winner therefore shows whether entry order or
    // analysis date decides.
    auto twinEarly = songAt(shared, 1);
    auto twinLate = songAt(shared, 2);
    auto songNewline = songAt(newline);
    ASSERT_TRUE(m_database->save());

    EXPECT_EQ(m_database->songWithPath(a), songA);
    ASSERT_TRUE(m_database->songsByPathCache());
    EXPECT_EQ(m_database->songsByPathCache()->value(shared), twinLate->objectID())
        << "building keeps the song entered last";
    EXPECT_EQ(m_database->songWithPath(shared), twinLate);
    EXPECT_TRUE(cached(newline.trimmed())) << "entries are trimmed";
    // Trimmed, this path would equal the key of a, yet it must not return songA: the path asked
    // for is not trimmed to make a match.
    EXPECT_FALSE(m_database->songWithPath(a + QLatin1Char('\n')));
    // Its entry is filed under the trimmed name, so the song must still be found although the
    // exact path is no key.
    EXPECT_EQ(m_database->songWithPath(newline), songNewline);

    // Unsaved songs are searched, most recently analysed first, and never cached.
    const QString fresh = file(QStringLiteral("fresh.mp3"));
    songAt(fresh, 3);
    auto recent = songAt(fresh, 0);
    EXPECT_EQ(m_database->songWithPath(fresh), recent);
    EXPECT_FALSE(cached(fresh));

    // A moved file: the song is filed under its new path, and the old path answers none, so a
    // new file there cannot overwrite it.
    const QString moved = path(QStringLiteral("moved.mp3"));
    ASSERT_TRUE(QFile::rename(a, moved));
    // This lookup has to come first, because it is what notices the move and files the song anew.
    // The two cache checks below read its effect.
    EXPECT_FALSE(m_database->songWithPath(a));
    EXPECT_FALSE(cached(a));
    EXPECT_TRUE(cached(moved));
    EXPECT_EQ(m_database->songWithPath(moved), songA);

    // A deletion in the main context leaves the cache as soon as it is announced.
    m_database->managedObjectContext()->deleteObject(songA);
    // Announces the deletion without a save, so the cache must react to the context's change and
    // not to the store.
    m_database->managedObjectContext()->processPendingChanges();
    EXPECT_FALSE(cached(moved));
    EXPECT_FALSE(m_database->songWithPath(moved));

    // An embedded null character, a path of 65536 characters and bytes that are not valid UTF-8
    // must each answer none without failing.
    for (const QString& hostile :
         {QStringLiteral("/tmp/a\0b.mp3"), QString(65536, QLatin1Char('x')),
          QString::fromUtf8("/tmp/\xff\xfe.mp3")}) {
        SCOPED_TRACE(hostile.left(20).toStdString());
        EXPECT_FALSE(m_database->songWithPath(hostile));
    }
}

TEST_F(HVXDatabaseQueriesTest, UnanalyzedSongFilesAreTheSavedSongsNeverAnalysed) {
    const QString waiting = file(QStringLiteral("waiting.mp3"));
    const auto song = songAt(waiting);
    songAt(file(QStringLiteral("analysed.mp3")), 0);
    ASSERT_TRUE(m_database->save());
    // Added after the save and also without an analysis date, so it would be listed if the query
    // looked at the context instead of the store.
    songAt(file(QStringLiteral("unsaved.mp3")));

    const auto songs = HVXDatabase::unanalyzedSongFiles(*m_database->persistentStoreCoordinator());
    ASSERT_EQ(songs.size(), 1);
    EXPECT_EQ(songs.first().first, song->objectID());
    EXPECT_EQ(songs.first().second, waiting);
}

TEST_F(HVXDatabaseQueriesTest, RemovingSongsDeletesOnlyFromTheLibrary) {
    auto first = songAt(QString());
    auto second = songAt(QString());
    auto mine = m_database->newCollection();
    m_database->addSongs({first, second}, mine);
    ASSERT_TRUE(m_database->save());

    QList<std::shared_ptr<HVXDataSong>> announced;
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXDatabaseWillDeleteSongNotification, m_database.get(), [&](const HVXNotification& n) {
            auto song = n.userInfo()
                            .value(HVXDatabaseSongToDeleteKey)
                            .value<std::shared_ptr<HVXDataSong>>();
            // Listeners may still read the song at this point, so the notification has to precede
            // the deletion.
            EXPECT_FALSE(song->isDeleted()) << "announced before the deletion";
            announced.append(song);
        });
    // Removal from a user collection only ends the membership: nothing is announced and the song
    // lives on.
    m_database->removeSongs({first}, mine);
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_FALSE(first->isDeleted());
    EXPECT_EQ(mine->songs(), QList<std::shared_ptr<HVXDataSong>>{second});

    auto library = m_database->libraryCollection();
    // Removal from the library deletes the songs themselves, first included, although it has
    // already left the other collection.
    m_database->removeSongs({first, second}, library);
    EXPECT_EQ(announced, (QList<std::shared_ptr<HVXDataSong>>{first, second}));
    EXPECT_TRUE(first->isDeleted());
    EXPECT_TRUE(second->isDeleted());
    EXPECT_TRUE(library->songs().isEmpty());
    EXPECT_TRUE(mine->songs().isEmpty()) << "a deleted song leaves every collection";

    // The library cannot be removed, while a user collection can. That leaves one collection after
    // the save.
    m_database->removeCollection(library);
    EXPECT_FALSE(library->isDeleted());
    m_database->removeCollection(mine);
    EXPECT_TRUE(mine->isDeleted());
    ASSERT_TRUE(m_database->save());
    EXPECT_EQ(m_database->allCollections().size(), 1);
    EXPECT_TRUE(m_database->allSongs().isEmpty());
}

TEST_F(HVXDatabaseQueriesTest, PasteboardGivesFoundSongsInOrderAndSkipsTheRest) {
    auto reachable = songAt(file(QStringLiteral("here.mp3")));
    auto missing = songAt(QString());
    auto gone = songAt(QString());
    ASSERT_TRUE(m_database->save());
    // Taken while the song exists, to serve later as a well-formed URI whose object is gone.
    const QByteArray goneURI = gone->objectID().URIRepresentation().toEncoded();
    m_database->managedObjectContext()->deleteObject(gone);
    ASSERT_TRUE(m_database->save());

    QMimeData dragged;
    // Written in the reverse of creation order, so the result shows that the pasteboard's order is
    // kept. A song without a file is still given back.
    HVXDatabase::writeDataSongsToPasteboard({missing, reachable}, &dragged);
    EXPECT_EQ(m_database->dataSongsFromPasteboard(&dragged),
              (QList<std::shared_ptr<HVXDataSong>>{missing, reachable}));
    // Passes over the first song, which has no file, and picks the second.
    EXPECT_EQ(m_database->validSongWithDraggingInfo(&dragged), reachable);
    EXPECT_EQ(m_database->itemWithURI(
                  QUrl::fromEncoded(reachable->objectID().URIRepresentation().toEncoded())),
              reachable);
    EXPECT_FALSE(m_database->itemWithURI(QUrl::fromEncoded(goneURI)));

    // A very long list of URIs from another store must end in an empty result, like the short
    // ones.
    QByteArray many = "<plist version=\"1.0\"><array>";
    for (int i = 0; i < 100000; ++i) many += "<string>x-hvxdata://elsewhere/Song/p1</string>";
    many += "</array></plist>";
    const struct {
        const char* name;
        QByteArray data;
    } skipped[] = {
        {"not a property list", "\x01garbage"},
        {"numbers", "<plist version=\"1.0\"><array><integer>1</integer></array></plist>"},
        {"stale and foreign URIs",
         "<plist version=\"1.0\"><array><string>" + goneURI +
             "</string><string>https://example.org/</string></array></plist>"},
        {"100000 foreign URIs", many},
    };
    for (const auto& row : skipped) {
        SCOPED_TRACE(row.name);
        QMimeData pasteboard;
        pasteboard.setData(HVXDataSongPasteboardType, row.data);
        EXPECT_TRUE(m_database->dataSongsFromPasteboard(&pasteboard).isEmpty());
    }
    QMimeData text;
    // The same URI as plain text does not count, since only the song pasteboard type is read.
    text.setText(QString::fromLatin1(goneURI));
    EXPECT_TRUE(m_database->dataSongsFromPasteboard(&text).isEmpty());
}

TEST_F(HVXDatabaseQueriesTest, InstanceCheckDoesNotOpenAMissingStore) {
    // No context has been asked for yet, so the check must answer no without creating the file.
    EXPECT_FALSE(m_database->hasInstancesOfEntityNamed(QStringLiteral("Collection")));
    EXPECT_FALSE(QFileInfo::exists(m_database->path()));
    // Asking for the context opens the store and makes the library collection, which is why
    // Collection now has an instance and Song has none.
    ASSERT_TRUE(m_database->managedObjectContext());
    EXPECT_TRUE(m_database->hasInstancesOfEntityNamed(QStringLiteral("Collection")));
    EXPECT_FALSE(m_database->hasInstancesOfEntityNamed(QStringLiteral("Song")));
    HVXError error;
    // An unknown entity is told apart from an empty one: the count is HVXNotFound, not 0, and the
    // error is filled in.
    EXPECT_EQ(HVXDatabase::countOfInstancesOfEntityNamed(
                  QStringLiteral("Playlist"), m_database->managedObjectContext(), &error),
              HVXNotFound);
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(m_database->objectsInEntityWithName(QStringLiteral("Playlist"),
                                                     m_database->managedObjectContext(), {}));
}

}  // namespace
