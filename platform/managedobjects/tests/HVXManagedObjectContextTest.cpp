/*
 * Runs managed object contexts over SQLite store files in a temporary folder. The usual course is
 * that one context makes and saves objects, its scope ends, and another context over the same path
 * reads them, so that the checks reach what was stored and not just objects in memory. Other tests
 * follow changes within one context, from a child context to its parent, through a read on a
 * worker, and through a process killed while saving. Contexts on the main queue deliver their
 * notices through the event loop, so those tests have to turn it before they look.
 */
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <numeric>

#include "HVXTestModel.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "tests/support/HVXTestSupport.h"

namespace {

using Context = HVXManagedObjectContext;
using Pointer = HVXManagedObject::Pointer;

class HVXManagedObjectContextTest : public HVXTemporaryFolderTest {
protected:
    // Each call opens the same path, so a new context reads what an earlier one saved. The version
    // picks the test model; when opening is refused the result is null and the reason goes to
    // error.
    std::shared_ptr<HVXSQLiteStore> openStore(int version = 1, HVXError* error = nullptr) {
        return HVXSQLiteStore::open(path(QStringLiteral("store.hvxdb")), HVXMakeTestModel(version),
                                    error);
    }
    static QList<Pointer> fetch(Context& context, const QString& entity,
                                std::optional<HVXPredicate> predicate = std::nullopt) {
        // A failed fetch comes back as an empty list, just like one that matches nothing.
        return context.executeFetch({entity, predicate, {}, 0}).value_or(QList<Pointer>());
    }
};

TEST_F(HVXManagedObjectContextTest, SavedGraphComesBackValueForValue) {
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    {
        // This context ends with the block, so the checks after it read the graph through a new
        // one.
        Context context(Context::ConcurrencyType::Confinement, openStore());
        Pointer song = context.insertNewObject(QStringLiteral("Song"));
        song->setValue(QStringLiteral("name"), QStringLiteral("Ünïcode \"title\""));
        song->setValue(QStringLiteral("tempo"), 124.5f);
        song->setValue(QStringLiteral("analysisDate"), date);
        // The length is given because the bytes begin with a zero: taken as a C string they would
        // have length 0.
        song->setValue(QStringLiteral("bookmarkData"), QByteArray("\0\1\2", 3));
        Pointer segment = context.insertNewObject(QStringLiteral("KeySegment"));
        segment->setValue(QStringLiteral("key"), QStringLiteral("8A"));
        segment->setObject(QStringLiteral("song"), song);
        Pointer collection = context.insertNewObject(QStringLiteral("Collection"));
        collection->addObject(QStringLiteral("songs"), song);
        Pointer waveform = context.insertNewObject(QStringLiteral("Waveform"));
        song->setObject(QStringLiteral("waveform"), waveform);
        // Only one side of each relationship was set above. The other side must follow at once,
        // before there is any save.
        EXPECT_EQ(song->objects(QStringLiteral("keySegments")).size(), 1);
        EXPECT_EQ(song->objects(QStringLiteral("collections")).value(0), collection);
        EXPECT_EQ(waveform->object(QStringLiteral("song")), song);
        ASSERT_TRUE(context.save());
        EXPECT_FALSE(song->objectID().isTemporaryID());
        EXPECT_FALSE(context.hasChanges());
    }
    Context context(Context::ConcurrencyType::Confinement, openStore());
    const QList<Pointer> songs = fetch(context, QStringLiteral("Song"));
    ASSERT_EQ(songs.size(), 1);
    const Pointer song = songs[0];
    EXPECT_EQ(song->value(QStringLiteral("name")).toString(), QStringLiteral("Ünïcode \"title\""));
    EXPECT_FLOAT_EQ(song->value(QStringLiteral("tempo")).toFloat(), 124.5f);
    EXPECT_EQ(song->value(QStringLiteral("analysisDate")).toDateTime(), date);
    EXPECT_EQ(song->value(QStringLiteral("bookmarkData")).toByteArray(), QByteArray("\0\1\2", 3));
    // The rating was never set, so it must come back as nil and not as 0.
    EXPECT_FALSE(song->value(QStringLiteral("rating")).isValid());
    ASSERT_EQ(song->objects(QStringLiteral("keySegments")).size(), 1);
    EXPECT_EQ(song->objects(QStringLiteral("keySegments"))[0]->value(QStringLiteral("key")),
              QStringLiteral("8A"));
    ASSERT_EQ(song->objects(QStringLiteral("collections")).size(), 1);
    ASSERT_TRUE(song->object(QStringLiteral("waveform")));
    // Compares pointers: going to the waveform and back must reach the same object, since a
    // context holds one object for a row.
    EXPECT_EQ(song->object(QStringLiteral("waveform"))->object(QStringLiteral("song")), song);
}

// A collection saved again after songs left and joined holds exactly its songs of then, from
// either side: joins and leaves that cancel before a save leave nothing, and a later context's
// one join and one leave keep the others.
TEST_F(HVXManagedObjectContextTest, ASavedManyToManyEditComesBackAsEdited) {
    // Reads the collection in a new context and returns its songs' names, sorted so that the order
    // of the relationship doesn't matter. On the way it checks the other side of the relationship
    // for every stored song.
    const auto storedNames = [&] {
        Context context(Context::ConcurrencyType::Confinement, openStore());
        const QList<Pointer> collections = fetch(context, QStringLiteral("Collection"));
        EXPECT_EQ(collections.size(), 1);
        QStringList names;
        for (const Pointer& song : collections.value(0)->objects(QStringLiteral("songs")))
            names.append(song->value(QStringLiteral("name")).toString());
        names.sort();
        for (const Pointer& song : fetch(context, QStringLiteral("Song"))) {
            const QString name = song->value(QStringLiteral("name")).toString();
            // The bool serves as the expected count: a song named in the collection is in 1
            // collection, another in 0.
            EXPECT_EQ(song->objectCount(QStringLiteral("collections")), names.contains(name))
                << name.toStdString();
        }
        return names;
    };
    {
        Context context(Context::ConcurrencyType::Confinement, openStore());
        Pointer collection = context.insertNewObject(QStringLiteral("Collection"));
        QList<Pointer> songs;
        for (int i = 0; i < 5; ++i) {
            songs.append(context.insertNewObject(QStringLiteral("Song")));
            songs.last()->setValue(QStringLiteral("name"), QString::number(i));
            // Songs 0, 1 and 2 are members at the first save; 3 and 4 are stored outside the
            // collection.
            if (i < 3) collection->addObject(QStringLiteral("songs"), songs.last());
        }
        ASSERT_TRUE(context.save());
        // Song 0 leaves, 1 leaves and returns, 3 joins, 4 joins and leaves again, and 2 is not
        // touched, which makes 1, 2, 3. Song 4 joins from the collection's side and leaves from
        // its own, so the two must cancel across the sides.
        collection->removeObject(QStringLiteral("songs"), songs[0]);
        songs[1]->removeObject(QStringLiteral("collections"), collection);
        collection->addObject(QStringLiteral("songs"), songs[3]);
        songs[1]->addObject(QStringLiteral("collections"), collection);
        collection->addObject(QStringLiteral("songs"), songs[4]);
        songs[4]->removeObject(QStringLiteral("collections"), collection);
        ASSERT_TRUE(context.save());
    }
    EXPECT_EQ(storedNames(), (QStringList{"1", "2", "3"}));
    {
        Context context(Context::ConcurrencyType::Confinement, openStore());
        const Pointer collection = fetch(context, QStringLiteral("Collection")).value(0);
        // Starting from 1, 2, 3, song 0 joins from its own side and song 2 leaves from the
        // collection's, which makes 0, 1, 3. Song 1 and song 3 are read here but not edited, and
        // must stay members.
        for (const Pointer& song : fetch(context, QStringLiteral("Song"))) {
            const QString name = song->value(QStringLiteral("name")).toString();
            if (name == QStringLiteral("0"))
                song->addObject(QStringLiteral("collections"), collection);
            if (name == QStringLiteral("2"))
                collection->removeObject(QStringLiteral("songs"), song);
        }
        ASSERT_TRUE(context.save());
    }
    EXPECT_EQ(storedNames(), (QStringList{"0", "1", "3"}));
}

// Many rows read at once share their values until one of them changes: each value comes back
// of its type (an empty text is not nil), and a change touches its own object only, before and
// after the save.
TEST_F(HVXManagedObjectContextTest, RowsReadTogetherKeepTheirOwnValuesThroughChanges) {
    constexpr int kSongs = 40;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // Every fifth name is an empty text, which a store that mixed it up with nil would lose.
    const auto nameOf = [](int i) { return i % 5 == 0 ? QStringLiteral("") : QString::number(i); };
    {
        Context context(Context::ConcurrencyType::Confinement, openStore());
        Pointer collection = context.insertNewObject(QStringLiteral("Collection"));
        for (int i = 0; i < kSongs; ++i) {
            Pointer song = context.insertNewObject(QStringLiteral("Song"));
            song->setValue(QStringLiteral("name"), nameOf(i));
            song->setValue(QStringLiteral("tempo"), 100.25f + float(i));
            // Odd songs get no rating, so nil and present values alternate in one column. Song 0
            // has a rating of 0, which must stay apart from nil.
            if (i % 2 == 0) song->setValue(QStringLiteral("rating"), i);
            song->setValue(QStringLiteral("analysisDate"), date.addMSecs(i));
            collection->addObject(QStringLiteral("songs"), song);
        }
        ASSERT_TRUE(context.save());
    }
    const auto indexOf = [](const Pointer& song) {
        // The tempo tells which song this is, as it stays the same when the name changes. The
        // quarter is exact in a float, so 107.25 - 100.25 gives 7 with nothing lost in the cast.
        return int(song->value(QStringLiteral("tempo")).toFloat() - 100.25f);
    };
    const QString renamed = QStringLiteral("7 (edit)");
    // Compares QVariants without converting them first, so that a nil can't pass for an empty name
    // or for a rating of 0. The new name is expected on song 7 alone, and only when isRenamed is
    // set.
    const auto expectSong = [&](const Pointer& song, bool isRenamed) {
        const int i = indexOf(song);
        SCOPED_TRACE(i);
        const QString name = isRenamed && i == 7 ? renamed : nameOf(i);
        EXPECT_EQ(song->value(QStringLiteral("name")), QVariant(name));
        EXPECT_EQ(song->value(QStringLiteral("tempo")), QVariant(100.25f + float(i)));
        EXPECT_EQ(song->value(QStringLiteral("rating")), i % 2 == 0 ? QVariant(i) : QVariant());
        EXPECT_EQ(song->value(QStringLiteral("analysisDate")), QVariant(date.addMSecs(i)));
        EXPECT_FALSE(song->value(QStringLiteral("bookmarkData")).isValid());
    };
    // Goes through the relationship, not a fetch of songs, so the members are reached from the
    // collection. Without exactly one collection it gives an empty list, and the size checks of
    // the callers fail cleanly.
    const auto songsOfTheCollection = [&](Context& context) {
        const QList<Pointer> collections = fetch(context, QStringLiteral("Collection"));
        return collections.size() == 1 ? collections[0]->objects(QStringLiteral("songs"))
                                       : QList<Pointer>();
    };
    {
        Context context(Context::ConcurrencyType::Confinement, openStore());
        const QList<Pointer> songs = songsOfTheCollection(context);
        ASSERT_EQ(songs.size(), kSongs);
        for (const Pointer& song : songs) expectSong(song, false);
        const auto changed = std::find_if(songs.begin(), songs.end(),
                                          [&](const Pointer& song) { return indexOf(song) == 7; });
        ASSERT_NE(changed, songs.end());
        (*changed)->setValue(QStringLiteral("name"), renamed);
        // Fetched before the save: song 7 must show its unsaved name while the other 39 still show
        // their stored values.
        for (const Pointer& song : fetch(context, QStringLiteral("Song"))) expectSong(song, true);
        ASSERT_TRUE(context.save());
    }
    Context context(Context::ConcurrencyType::Confinement, openStore());
    const QList<Pointer> songs = songsOfTheCollection(context);
    ASSERT_EQ(songs.size(), kSongs);
    for (const Pointer& song : songs) expectSong(song, true);
}

TEST_F(HVXManagedObjectContextTest, OneAttributeOfEveryRowComesBackByRow) {
    Context context(Context::ConcurrencyType::Confinement, openStore());
    Pointer tagged = context.insertNewObject(QStringLiteral("Song"));
    tagged->setValue(QStringLiteral("bookmarkData"), QByteArray("\0\1", 2));
    tagged->setValue(QStringLiteral("tempo"), 120.0f);
    Pointer bare = context.insertNewObject(QStringLiteral("Song"));
    // The rows used as keys below exist only once the save has given the objects permanent IDs.
    ASSERT_TRUE(context.save());
    const HVXEntityDescription& song = *context.model().entity(QStringLiteral("Song"));

    QList<std::pair<qint64, QVariant>> values;
    ASSERT_TRUE(
        context.store()->fetchAttribute(song, QStringLiteral("bookmarkData"), &values, nullptr));
    // Keyed by row, so the checks don't depend on the order in which the values come.
    QHash<qint64, QVariant> byRow(values.begin(), values.end());
    // The song without bookmark data must be listed too, with an invalid value, and not be left
    // out.
    ASSERT_EQ(byRow.size(), 2);
    EXPECT_EQ(byRow.value(tagged->objectID().row()), QVariant(QByteArray("\0\1", 2)));
    EXPECT_FALSE(byRow.value(bare->objectID().row()).isValid());

    HVXError error;
    // An attribute the entity doesn't have is a failure with an error, not an empty result.
    EXPECT_FALSE(context.store()->fetchAttribute(song, QStringLiteral("no such"), &values, &error));
    EXPECT_FALSE(error.isNull());
}

TEST_F(HVXManagedObjectContextTest, DeletingASongCascadesAndNullifies) {
    Context context(Context::ConcurrencyType::Confinement, openStore());
    Pointer song = context.insertNewObject(QStringLiteral("Song"));
    Pointer segment = context.insertNewObject(QStringLiteral("KeySegment"));
    segment->setObject(QStringLiteral("song"), song);
    Pointer collection = context.insertNewObject(QStringLiteral("Collection"));
    collection->addObject(QStringLiteral("songs"), song);
    song->setObject(QStringLiteral("waveform"),
                    context.insertNewObject(QStringLiteral("Waveform")));
    ASSERT_TRUE(context.save());

    context.deleteObject(song);
    // The collection lets go of the song at the deletion itself, before the save.
    EXPECT_TRUE(collection->objects(QStringLiteral("songs")).isEmpty());
    ASSERT_TRUE(context.save());
    Context reopened(Context::ConcurrencyType::Confinement, openStore());
    // The song takes its key segment and its waveform with it, while the collection stays, now
    // without songs. A new context is used so that the answer comes from the stored rows.
    EXPECT_TRUE(fetch(reopened, QStringLiteral("Song")).isEmpty());
    EXPECT_TRUE(fetch(reopened, QStringLiteral("KeySegment")).isEmpty());
    EXPECT_TRUE(fetch(reopened, QStringLiteral("Waveform")).isEmpty());
    const QList<Pointer> collections = fetch(reopened, QStringLiteral("Collection"));
    ASSERT_EQ(collections.size(), 1);
    EXPECT_TRUE(collections[0]->objects(QStringLiteral("songs")).isEmpty());

    // Deleting a segment takes it out of its song.
    Pointer other = reopened.insertNewObject(QStringLiteral("Song"));
    Pointer part = reopened.insertNewObject(QStringLiteral("KeySegment"));
    other->addObject(QStringLiteral("keySegments"), part);
    // Neither object has been saved, so the segment has to leave the song's list in memory alone.
    reopened.deleteObject(part);
    EXPECT_TRUE(other->objects(QStringLiteral("keySegments")).isEmpty());
}

TEST_F(HVXManagedObjectContextTest, SongsDeletedFromALongCollectionLeaveItExactAndAreReleased) {
    // HVXToManyList closes its holes once they are more than half of its slots. With 200 slots the
    // 101st hole is the first to pass that, as 202 > 200, so the 150 deletions below go well
    // beyond it.
    constexpr int kSongs = 200;
    {
        Context making(Context::ConcurrencyType::Confinement, openStore());
        Pointer library = making.insertNewObject(QStringLiteral("Collection"));
        for (int i = 0; i < kSongs; ++i) {
            Pointer song = making.insertNewObject(QStringLiteral("Song"));
            song->setValue(QStringLiteral("name"), QString::number(i));
            library->addObject(QStringLiteral("songs"), song);
        }
        ASSERT_TRUE(making.save());
    }
    Context context(Context::ConcurrencyType::Confinement, openStore());
    QList<std::function<void()>> undo;
    // The context hands over the inverse of a change, and the test keeps these in the order they
    // came so that it can play them back itself.
    context.setUndoRegistrar([&](std::function<void()> inverse) { undo.append(inverse); });
    const Pointer library = fetch(context, QStringLiteral("Collection")).first();
    QList<Pointer> songs = fetch(context, QStringLiteral("Song"));
    // Sorted as numbers so that songs[i] is the song named i. As text, 10 would come before 2 and
    // the wrong songs would be deleted below.
    std::sort(songs.begin(), songs.end(), [](const Pointer& a, const Pointer& b) {
        return a->value(QStringLiteral("name")).toInt() < b->value(QStringLiteral("name")).toInt();
    });
    ASSERT_EQ(library->objectCount(QStringLiteral("songs")), kSongs);
    const auto names = [&] {
        QList<int> found;
        for (const Pointer& song : library->objects(QStringLiteral("songs")))
            found.append(song->value(QStringLiteral("name")).toInt());
        std::sort(found.begin(), found.end());
        return found;
    };

    // One deletion taken back: the song is in the collection again, once.
    context.deleteObject(songs[5]);
    EXPECT_FALSE(names().contains(5));
    // The steps are moved out before they run, because an inverse may register an inverse of its
    // own, and appending to the list being walked would spoil its iterators.
    const QList<std::function<void()>> steps = std::exchange(undo, {});
    // Run from last to first, since a later change may rest on an earlier one.
    for (auto inverse = steps.rbegin(); inverse != steps.rend(); ++inverse) (*inverse)();
    // Counts rather than asks whether it is there, so that a song put back twice fails as well.
    EXPECT_EQ(names().count(5), 1);

    // Three songs in four deleted: the collection closes its gaps on the way and keeps the rest.
    QList<int> kept;
    QList<std::weak_ptr<HVXManagedObject>> deleted;
    for (int i = 0; i < kSongs; ++i) {
        // Songs 0, 4, 8 up to 196 stay, which is 50, and the other 150 go. Song 5 goes too, this
        // time for good.
        if (i % 4 == 0) {
            kept.append(i);
        } else {
            context.deleteObject(songs[i]);
            // Kept as weak pointers, so that this list doesn't itself hold the deleted songs in
            // memory.
            deleted.append(songs[i]);
        }
    }
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(library->objectCount(QStringLiteral("songs")), kept.size());
    Pointer late = context.insertNewObject(QStringLiteral("Song"));
    late->setValue(QStringLiteral("name"), kSongs);
    library->addObject(QStringLiteral("songs"), late);
    // Adding the same song again must change nothing: the list compared below has 200 in it once.
    library->addObject(QStringLiteral("songs"), late);
    kept.append(kSongs);
    EXPECT_EQ(names(), kept);

    ASSERT_TRUE(context.save());
    // This list holds the songs strongly, so it must be emptied before the weak pointers can tell
    // whether anything else still does.
    songs.clear();
    undo.clear();
    context.processPendingChanges();
    EXPECT_TRUE(std::all_of(deleted.begin(), deleted.end(), [](const auto& weak) {
        return weak.expired();
    })) << "deleted songs are released once saved";
    Context reopened(Context::ConcurrencyType::Confinement, openStore());
    // The store must agree with memory: 50 songs kept and the late one make 51.
    EXPECT_EQ(
        fetch(reopened, QStringLiteral("Collection")).first()->objectCount(QStringLiteral("songs")),
        kept.size());
}

TEST_F(HVXManagedObjectContextTest, HostilePredicateValuesMatchOnlyLiterally) {
    Context context(Context::ConcurrencyType::Confinement, openStore());
    // Texts that SQL or a pattern could read as something other than text: a quote that would end
    // a literal, the two wildcards of LIKE, a zero character that would end a C string at once,
    // and a name of 1 << 20 = 1048576 characters.
    const QString hostile[] = {QStringLiteral("'); DROP TABLE \"Song\"; --"), QStringLiteral("%"),
                               QStringLiteral("_"), QString(QChar(0)) + QStringLiteral("x"),
                               QString(1 << 20, QLatin1Char('a'))};
    for (const QString& name : hostile) {
        context.insertNewObject(QStringLiteral("Song"))->setValue(QStringLiteral("name"), name);
    }
    context.insertNewObject(QStringLiteral("Song"))
        ->setValue(QStringLiteral("name"), QStringLiteral("plain"));
    ASSERT_TRUE(context.save());
    Context reader(Context::ConcurrencyType::Confinement, openStore());
    for (const QString& name : hostile) {
        // Cut to 20 characters, or a failure on the longest name would print about a million.
        SCOPED_TRACE(name.left(20).toStdString());
        const QList<Pointer> found = fetch(
            reader, QStringLiteral("Song"),
            HVXPredicate::compare(QStringLiteral("name"), HVXPredicate::Operator::Equal, name));
        // Read as a pattern, the percent sign would match all six songs. One result, with the name
        // intact, shows that the value was compared as it stands.
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0]->value(QStringLiteral("name")).toString(), name);
    }
    // Five unusual names and the plain one: the table is still there with all its rows.
    EXPECT_EQ(fetch(reader, QStringLiteral("Song")).size(), 6);
}

TEST_F(HVXManagedObjectContextTest, FetchSeesUnsavedChangesAndNilTests) {
    Context context(Context::ConcurrencyType::Confinement, openStore());
    Pointer analysed = context.insertNewObject(QStringLiteral("Song"));
    analysed->setValue(QStringLiteral("analysisDate"), QDateTime::currentDateTimeUtc());
    Pointer fresh = context.insertNewObject(QStringLiteral("Song"));
    ASSERT_TRUE(context.save());
    // Equality with an invalid QVariant asks for songs whose attribute is nil.
    const HVXPredicate unanalysed = HVXPredicate::compare(
        QStringLiteral("analysisDate"), HVXPredicate::Operator::Equal, QVariant());
    EXPECT_EQ(fetch(context, QStringLiteral("Song"), unanalysed), QList<Pointer>{fresh});

    // After these three unsaved changes the stored rows alone would give the wrong answer: the row
    // of fresh still has no date, unsaved has no row, and the row of analysed still exists. The
    // fetch has to put the context's changes over what the store finds.
    fresh->setValue(QStringLiteral("analysisDate"), QDateTime::currentDateTimeUtc());
    Pointer unsaved = context.insertNewObject(QStringLiteral("Song"));
    context.deleteObject(analysed);
    EXPECT_EQ(fetch(context, QStringLiteral("Song"), unanalysed), QList<Pointer>{unsaved});
    const QList<Pointer> all = fetch(context, QStringLiteral("Song"));
    // The two are fresh and unsaved.
    EXPECT_EQ(all.size(), 2);
    EXPECT_FALSE(all.contains(analysed));
    const HVXPredicate containsCd = HVXPredicate::compare(
        QStringLiteral("name"), HVXPredicate::Operator::Contains, QStringLiteral("BEYONCE"),
        HVXPredicate::CaseInsensitive | HVXPredicate::DiacriticInsensitive);
    // The name is only in memory, so the match can't be left to the store. Ignoring case and
    // diacritics, the é counts as E and the capitals make no difference.
    unsaved->setValue(QStringLiteral("name"), QStringLiteral("Beyoncé live"));
    EXPECT_EQ(fetch(context, QStringLiteral("Song"), containsCd), QList<Pointer>{unsaved});
}

TEST_F(HVXManagedObjectContextTest, ChildSavePushesIntoParentAndIDsCrossContexts) {
    Context main(Context::ConcurrencyType::Confinement, openStore());
    Pointer library = main.insertNewObject(QStringLiteral("Collection"));
    ASSERT_TRUE(main.save());
    // Taken after the save, so it names a stored row and can be resolved by another context.
    const QUrl libraryURI = library->objectID().URIRepresentation();

    // The child stands on the main context and not on a store, so its fetches and saves go through
    // main.
    Context child(Context::ConcurrencyType::PrivateQueue, &main);
    HVXManagedObjectID childSongID;
    // Returns once the block has run, so the locals captured by reference are still there and
    // childSongID is set before it is read below.
    child.performAndWait([&] {
        Pointer childLibrary =
            child.existingObjectWithID(child.managedObjectIDForURIRepresentation(libraryURI));
        // A failed ASSERT leaves only this lambda, so the checks after performAndWait still run.
        ASSERT_TRUE(childLibrary);
        Pointer song = child.insertNewObject(QStringLiteral("Song"));
        song->setValue(QStringLiteral("name"), QStringLiteral("from child"));
        childLibrary->addObject(QStringLiteral("songs"), song);
        childSongID = song->objectID();
        ASSERT_TRUE(child.save());
    });
    // The child's save ends in the parent: main now has the song as an unsaved change, in its own
    // library object as well.
    EXPECT_TRUE(main.hasChanges());
    Pointer pushed = main.existingObjectWithID(childSongID);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->value(QStringLiteral("name")).toString(), QStringLiteral("from child"));
    EXPECT_EQ(library->objects(QStringLiteral("songs")), QList<Pointer>{pushed});
    {
        Context other(Context::ConcurrencyType::Confinement, openStore());
        EXPECT_TRUE(fetch(other, QStringLiteral("Song")).isEmpty()) << "only the main save writes";
    }
    ASSERT_TRUE(main.save());
    EXPECT_FALSE(pushed->objectID().isTemporaryID());
    // The child took this ID before main had saved the song. Main must find the same object by it
    // even after the save has given the object a permanent ID.
    EXPECT_EQ(main.existingObjectWithID(childSongID), pushed) << "the child's ID still resolves";
    const QUrl uri = pushed->objectID().URIRepresentation();
    Context other(Context::ConcurrencyType::Confinement, openStore());
    EXPECT_EQ(other.existingObjectWithID(other.managedObjectIDForURIRepresentation(uri))
                  ->value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("from child"));

    // In turn: the ID of another store, a row that doesn't exist, an entity the model lacks, and a
    // URL that is no object ID at all. Each must resolve to null.
    const QUrl bad[] = {
        QUrl(QStringLiteral("x-hvxdata://other-store/Song/p1")),
        QUrl(QStringLiteral("x-hvxdata://%1/Song/p999").arg(main.store()->identifier())),
        QUrl(QStringLiteral("x-hvxdata://%1/Nothing/p1").arg(main.store()->identifier())),
        QUrl(QStringLiteral("file:///tmp/x"))};
    for (const QUrl& stale : bad) {
        SCOPED_TRACE(stale.toString().toStdString());
        EXPECT_FALSE(other.existingObjectWithID(other.managedObjectIDForURIRepresentation(stale)));
    }
}

TEST_F(HVXManagedObjectContextTest, ChangesAreAnnouncedOncePerTurn) {
    Context context(Context::ConcurrencyType::MainQueue, openStore());
    int notices = 0;
    qsizetype inserted = 0;
    // Keeps the size of the latest list of inserted objects and counts the calls, so a second
    // notice would show even if it carried the same objects.
    QObject::connect(&context, &Context::objectsDidChange,
                     [&](const QList<Pointer>& in, const QList<Pointer>&, const QList<Pointer>&) {
                         ++notices;
                         inserted = in.size();
                     });
    Pointer song = context.insertNewObject(QStringLiteral("Song"));
    song->setValue(QStringLiteral("name"), QStringLiteral("a"));
    song->setValue(QStringLiteral("name"), QStringLiteral("b"));
    // The insertion and both changes of the name are gathered until the event loop turns, and then
    // arrive as one notice.
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(inserted, 1);
}

// A to-many relationship read on a worker is taken in as a read in place takes it: the saved
// members as the objects the context holds, each waiting caller told once, on the main thread;
// rows a save by another context may have changed meanwhile are read again, so a song deleted and
// saved there never comes back.
TEST_F(HVXManagedObjectContextTest, AToManyReadOnAWorkerIsTakenInAsAReadInPlace) {
    constexpr int kSongs = 50;
    // One store serves all the contexts of this test, so a save by one of them concerns the reads
    // of another.
    const std::shared_ptr<HVXSQLiteStore> store = openStore();
    {
        Context making(Context::ConcurrencyType::Confinement, store);
        Pointer collection = making.insertNewObject(QStringLiteral("Collection"));
        for (int i = 0; i < kSongs; ++i) {
            Pointer song = making.insertNewObject(QStringLiteral("Song"));
            song->setValue(QStringLiteral("name"), QString::number(i));
            collection->addObject(QStringLiteral("songs"), song);
        }
        ASSERT_TRUE(making.save());
    }
    // Turns the event loop while waiting, as the worker's result is taken in on the main thread
    // and would never arrive if that thread just blocked. Gives up after 30 seconds; the last call
    // of the condition tells whether it was met.
    const auto waitFor = [](const std::function<bool()>& condition) {
        QDeadlineTimer deadline(30000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return condition();
    };
    const auto namesOf = [](const Pointer& collection) {
        QList<int> names;
        for (const Pointer& song : collection->objects(QStringLiteral("songs")))
            names.append(song->value(QStringLiteral("name")).toInt());
        std::sort(names.begin(), names.end());
        return names;
    };
    QList<int> all(kSongs);
    // Fills in 0 to 49, the names every song was given.
    std::iota(all.begin(), all.end(), 0);

    Context context(Context::ConcurrencyType::MainQueue, store);
    const Pointer collection = fetch(context, QStringLiteral("Collection")).first();
    // Fetched before the relationship is read, so that the context already holds this song when
    // the worker's rows come in.
    const Pointer seven =
        fetch(context, QStringLiteral("Song"),
              HVXPredicate::compare(QStringLiteral("name"), HVXPredicate::Operator::Equal,
                                    QStringLiteral("7")))
            .first();
    ASSERT_TRUE(collection->isToManyUnread(QStringLiteral("songs")));
    int told = 0;
    context.readToManyInBackground(collection, QStringLiteral("songs"), [&] { ++told; });
    // A second request while the first is still open: both callers must be told, which makes told
    // 2 and not 1.
    context.readToManyInBackground(collection, QStringLiteral("songs"), [&] { ++told; });
    // The event loop hasn't turned since the requests, so nothing can have been taken in yet,
    // however fast the worker was.
    EXPECT_TRUE(collection->isToManyUnread(QStringLiteral("songs")));
    ASSERT_TRUE(waitFor([&] { return told == 2; }));
    EXPECT_FALSE(collection->isToManyUnread(QStringLiteral("songs")));
    EXPECT_EQ(namesOf(collection), all);
    // The rows read by the worker must lead to the object already held and not to a second one for
    // the same row.
    EXPECT_TRUE(collection->objects(QStringLiteral("songs")).contains(seven));

    Context restarted(Context::ConcurrencyType::MainQueue, store);
    const Pointer again = fetch(restarted, QStringLiteral("Collection")).first();
    bool done = false;
    restarted.readToManyInBackground(again, QStringLiteral("songs"), [&] { done = true; });
    // The song is deleted and the deletion saved while the other context's read is under way.
    // However the worker is timed, its result is taken in only when the loop turns in waitFor,
    // which is after this save.
    context.deleteObject(seven);
    ASSERT_TRUE(context.save());
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Takes out the value 7, not the element at place 7, which leaves 49 names.
    all.removeAll(7);
    EXPECT_EQ(namesOf(again), all);
}

TEST_F(HVXManagedObjectContextTest, OpeningRefusesOtherVersionsAndNonStores) {
    { ASSERT_TRUE(openStore(1)); }
    HVXError error;
    // The file was made with version 1 of the model, so opening it with version 2 must give no
    // store and this particular error code.
    EXPECT_FALSE(openStore(2, &error));
    EXPECT_EQ(error.code(), HVXStoreIncompatibleVersionError);

    QFile garbage(path(QStringLiteral("garbage.hvxdb")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // Longer than the 100-byte header of an SQLite database, but without the text such a header
    // begins with.
    garbage.write(QByteArray(4096, 'x'));
    // Closed first so that the bytes are in the file and not still in QFile's buffer.
    garbage.close();
    HVXError garbageError;
    EXPECT_FALSE(HVXSQLiteStore::open(garbage.fileName(), HVXMakeTestModel(), &garbageError));
    EXPECT_FALSE(garbageError.isNull());
    EXPECT_EQ(garbage.size(), 4096) << "a file that is not a store is left alone";
}

// A child process saves batches of ten songs and reports each finished save through a pipe; it
// is killed at varied moments. Every reported batch must be there whole, and no batch partly.
TEST_F(HVXManagedObjectContextTest, KillDuringSaveLosesNothingReported) {
    { ASSERT_TRUE(openStore()); }
    // The rounds use the same file, so the later ones also go on with a store whose last writer
    // was killed. A name carries round and batch, r2b5 for example, so the batches of different
    // rounds are counted apart.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child only writes to the pipe. It opens its own store after the fork, as an
            // SQLite connection must not be carried across one.
            close(pipeEnds[0]);
            Context context(Context::ConcurrencyType::Confinement, openStore());
            for (int batch = 0;; ++batch) {
                for (int i = 0; i < 10; ++i) {
                    context.insertNewObject(QStringLiteral("Song"))
                        ->setValue(QStringLiteral("name"),
                                   QStringLiteral("r%1b%2").arg(round).arg(batch));
                }
                // _exit leaves without running the destructors and exit handlers copied from the
                // test process, which would otherwise act on things the parent still uses. The
                // loop has no other end but being killed.
                if (!context.save()) _exit(1);
                // Written only after save() has returned true, so a number in the pipe stands for
                // a finished save.
                if (write(pipeEnds[1], &batch, sizeof batch) != sizeof batch) _exit(1);
            }
        }
        // With the parent's copy of the write end closed, a child that stops early makes read()
        // return 0. Left open, it would make the parent wait for ever.
        close(pipeEnds[1]);
        // Stays -1 if no batch is reported, and the loop over reported batches then checks
        // nothing.
        int reported = -1;
        int batch = 0;
        // Waits for 3, 10, 17 and 24 reports in rounds 0 to 3, so that the store has a different
        // size at each kill.
        for (int reads = 0; reads < 3 + round * 7; ++reads) {
            if (read(pipeEnds[0], &batch, sizeof batch) != sizeof batch) break;
            reported = batch;
        }
        // Waits 0, 300, 600 or 900 microseconds more, which moves the kill to another point of the
        // child's work.
        usleep(300 * round);
        kill(child, SIGKILL);
        // Waits until the child is really gone, and its file locks with it, before the store is
        // opened again. It also keeps the child from staying behind as a zombie.
        waitpid(child, nullptr, 0);
        close(pipeEnds[0]);

        Context context(Context::ConcurrencyType::Confinement, openStore());
        QHash<QString, int> counts;
        for (const Pointer& song : fetch(context, QStringLiteral("Song"))) {
            counts[song->value(QStringLiteral("name")).toString()]++;
        }
        // Each batch from 0 up to the last one reported must have all its ten songs.
        for (int b = 0; b <= reported; ++b) {
            EXPECT_EQ(counts.value(QStringLiteral("r%1b%2").arg(round).arg(b)), 10) << b;
        }
        // The child may have saved further batches whose reports were not read. Those may be there
        // or not, but one that is there must have ten songs, and so must the batches of earlier
        // rounds.
        for (auto it = counts.begin(); it != counts.end(); ++it)
            EXPECT_EQ(it.value(), 10) << it.key().toStdString();
    }
    sqlite3* database = nullptr;
    // Opens the file with SQLite directly, so that its structure is checked apart from the code
    // under test.
    ASSERT_EQ(sqlite3_open(path(QStringLiteral("store.hvxdb")).toUtf8().constData(), &database),
              SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // The check gives a single row with this text when it finds no damage, and otherwise rows that
    // describe it.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    // The statement goes before the connection, as sqlite3_close() refuses to close while one is
    // still open.
    sqlite3_finalize(check);
    sqlite3_close(database);
}

}  // namespace
