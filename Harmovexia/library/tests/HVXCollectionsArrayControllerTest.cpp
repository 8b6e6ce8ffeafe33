/*
 * Checks the sidebar's collections controller against a store built for the test: the items shown
 * and their order, the song counts behind the built-in items, what a removal asks, and what a drop
 * is allowed to do and then does. A test fills the store, hands the controller its content, and
 * reads back names, counts or the songs the collections hold. Questions to the user go to m_asker,
 * whose prepared answers must be set before the call that asks. The drop tests extend the first
 * fixture and address items by row number, so they depend on the order its SetUp produces.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/library/HVXAnalysisFolder.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSmartCollectionCount.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/tests/HVXBrowserTestSupport.h"
#include "Harmovexia/library/views/HVXBrowserDialogs.h"
#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"

namespace {

// Starts a test with the store's library and one user collection, "Warm-up", at index 1. m_asker,
// m_defaults and m_database come from the base class, so its SetUp has to run first.
class HVXCollectionsArrayControllerTest : public HVXBrowserStoreTest {
protected:
    void SetUp() override {
        HVXBrowserStoreTest::SetUp();
        m_library = m_database->libraryCollection();
        m_user = m_database->newCollection();
        m_user->setName("Warm-up");
        m_user->setIndex(1);
    }

    void load(HVXCollectionsArrayController& controller) {
        // The user's collection is passed first on purpose of no order: the tests expect Library
        // ahead of it, so the order comes from the controller's arranging and not from this list.
        controller.setContent({m_user, m_library});
    }

    QStringList names(const HVXCollectionsArrayController& controller) const {
        QStringList listed;
        for (const auto& item : controller.arrangedObjects()) {
            // The queue item is a plain QObject, for which the reference cast in the other branch
            // would throw std::bad_cast, so it has to be recognised by identity before the cast.
            if (item == m_queue) {
                listed << "queue";
            } else {
                listed << dynamic_cast<const HVXDataSongCollection&>(*item).name();
            }
        }
        return listed;
    }

    // Dated now, the song counts as recently added; the volume alone decides whether it also
    // belongs to "Improve Tracks". At -20 it shows up in both built-in items, at -12 in the recent
    // one only.
    std::shared_ptr<HVXDataSong> analysedSong(float volume) {
        auto song = m_database->newLibrarySong();
        song->setAnalysisDate(QDateTime::currentDateTimeUtc());
        song->setVolume(volume);
        return song;
    }

    std::shared_ptr<HVXDataSong> songWithFile(const QString& name) {
        // The file is really created, though empty, so the song's URL names something that exists
        // on disk. It is closed when the function returns.
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        auto song = m_database->newLibrarySong();
        song->setFileURL(QUrl::fromLocalFile(file.fileName()));
        song->setVolume(-12.0f);  // not too loud: no "Improve Tracks"
        return song;
    }

    std::shared_ptr<HVXDataCollection> m_library;
    std::shared_ptr<HVXDataCollection> m_user;
    std::shared_ptr<QObject> m_queue = std::make_shared<QObject>();
};

}  // namespace

// A row says whether the queue item is included, whether a song gets analysed and how loud it is,
// then lists the sidebar from top to bottom. The last row is the one with a song at -20, which
// brings in both built-in items; at -12 "Improve Tracks" stays away.
TEST_F(HVXCollectionsArrayControllerTest, BuiltInItemsShowBehindTheLibraryOnlyWhileTheyHoldSongs) {
    const struct {
        bool queueShown;
        bool analysed;
        float volume;
        QStringList expected;
    } cases[] = {
        {true, false, -12.0f, {"queue", "Library", "Warm-up"}},
        {false, false, -12.0f, {"Library", "Warm-up"}},
        {true, true, -12.0f, {"queue", "Library", "Recently Added", "Warm-up"}},
        {false, true, -12.0f, {"Library", "Recently Added", "Warm-up"}},
        {true, true, -20.0f, {"queue", "Library", "Improve Tracks", "Recently Added", "Warm-up"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected.join(' ').toStdString());
        // A new controller for the row, so items shown for an earlier row cannot linger in this
        // one.
        HVXCollectionsArrayController controller(m_asker, m_defaults);
        controller.setAnalysisFolder(m_queue);
        controller.setIncludesAnalysisFolder(row.queueShown);
        load(controller);
        // The song arrives after the content was loaded, so the built-in items can appear only
        // through what fileWasAnalyzed sets off, not through the loading.
        if (row.analysed) {
            analysedSong(row.volume);
            controller.fileWasAnalyzed();
        }
        EXPECT_EQ(names(controller), row.expected);
        // The store outlives the row's controller. Emptying the library keeps this row's song from
        // bringing a built-in item into the next row.
        m_database->removeSongs(m_library->songs(), m_library);
    }
}

// The counts follow the store one turn at a time, as the queue adds, the user edits and removes
// songs, and time passes: each equals the list the item shows when selected.
TEST_F(HVXCollectionsArrayControllerTest, BuiltInCountsFollowAddsEditsDeletesAndTime) {
    // Backdates the analysis by secondsAgo, so a song can start out on either side of the one-day
    // limit of the recent songs.
    const auto analysed = [&](float volume, qint64 secondsAgo) {
        auto song = m_database->newLibrarySong();
        song->setVolume(volume);
        song->setAnalysisDate(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo));
        return song;
    };
    // The three songs cover the combinations: quiet is in both built-in collections, fine only in
    // the recent one, and old, three days back, only in the one to improve. That makes the first
    // counts 2 and 2.
    auto quiet = analysed(-20.0f, 0);
    auto fine = analysed(-12.0f, 0);
    auto old = analysed(-20.0f, 3 * 86400);
    HVXCollectionsArrayController controller(m_asker, m_defaults);
    controller.setDatabase(m_database);
    controller.databaseWasLoaded();
    const auto improve = controller.improveCollection();
    const auto recents = controller.recentlyAddedCollection();
    // Waits until both counts hold at the same moment and gives false when the time runs out.
    // qWaitFor runs the event loop between looks, which the counts need, since they are brought up
    // to date in later turns.
    const auto countsAre = [&](qsizetype improving, qsizetype recent, int timeoutMs = 5000) {
        return QTest::qWaitFor(
            [&] {
                return controller.songCount(*improve) == improving &&
                       controller.songCount(*recents) == recent;
            },
            timeoutMs);
    };
    // The count and the list are obtained separately, so agreeing with the expected number is not
    // enough: the list the user would see must have the same size.
    const auto countsMatchLists = [&] {
        EXPECT_EQ(controller.songCount(*improve), improve->songs().size());
        EXPECT_EQ(controller.songCount(*recents), recents->songs().size());
    };
    ASSERT_TRUE(countsAre(2, 2));
    countsMatchLists();

    // Songs made and filled in over several turns, one outside the library.
    QList<std::shared_ptr<HVXDataSong>> arrived;
    for (int i = 0; i < 3; ++i) {
        arrived << m_database->newSong();
        // The turn between making the song and filling it in lets the counts meet a song without
        // volume or date, which must be counted again once those are set.
        QCoreApplication::processEvents();
        arrived.last()->setVolume(-20.0f);
        arrived.last()->setAnalysisDate(QDateTime::currentDateTimeUtc());
        QCoreApplication::processEvents();
        // The third song stays out of the library, so the counts rise by two, from 2 to 4,
        // although three songs match both conditions.
        if (i < 2) m_database->addLibrarySong(arrived.last());
    }
    EXPECT_TRUE(countsAre(4, 4));
    countsMatchLists();

    // fine turns quiet and joins the songs to improve while quiet turns loud and leaves them, so
    // that count stays 4: fine, old and two arrived. old is now recent as well, which lifts the
    // other count from 4 to 5.
    fine->setVolume(-20.0f);
    quiet->setVolume(-12.0f);
    old->setAnalysisDate(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(countsAre(4, 5));
    countsMatchLists();

    // Both removed songs were in both collections, so each count drops by two: 4 to 2 and 5 to 3.
    m_database->removeSongs({fine, arrived[0]}, m_library);
    EXPECT_TRUE(countsAre(2, 3));
    countsMatchLists();
    EXPECT_EQ(names(controller),
              (QStringList{"Library", "Improve Tracks", "Recently Added", "Warm-up"}));

    // A song about to leave the recent ones goes once its time has passed; the margin keeps a
    // busy machine from passing it before the first look.
    quiet->setAnalysisDate(QDateTime::currentDateTimeUtc().addSecs(-86400 + 3));
    // The same two numbers as before, since quiet is still recent for about three seconds.
    EXPECT_TRUE(countsAre(2, 3));
    // Nothing is edited between these two waits. The fall from 3 to 2 must come from the passing
    // of time alone, so the controller has to look again by itself when the oldest recent song
    // reaches its limit.
    EXPECT_TRUE(countsAre(2, 2, 30000));
    countsMatchLists();

    // With no songs left both counts reach zero, and the built-in items have to leave the sidebar
    // again, not just show a zero.
    m_database->removeSongs(m_library->songs(), m_library);
    EXPECT_TRUE(countsAre(0, 0));
    EXPECT_EQ(names(controller), (QStringList{"Library", "Warm-up"}));
}

// A library of more songs than a turn reads is counted over several turns, with no count before
// the last; songs changed, deleted or leaving the library meanwhile, before or after their turn,
// count as they are at the end.
TEST_F(HVXCollectionsArrayControllerTest, ALargeLibraryIsCountedOverTurnsWithItsChangesMeanwhile) {
    QList<std::shared_ptr<HVXDataSong>> songs;
    // Odd songs are quiet and even ones loud, so 6000 of the 12000 match the predicate below,
    // whose limit of -15 lies between the two volumes.
    for (int i = 0; i < 12000; ++i) {
        songs.append(m_database->newSong());
        songs.last()->setVolume(i % 2 ? -20.0f : -12.0f);
    }
    m_database->addSongs(songs, m_library);
    // Settles the additions before the count exists, so that the only changes it hears of while
    // counting are the ones made further down.
    m_database->managedObjectContext()->processPendingChanges();
    HVXDataSmartCollection quiet;
    quiet.setPredicate(HVXPredicate::compare("volume", HVXPredicate::Operator::Less, -15.0));
    quiet.setLibraryCollection(m_library);
    // The count reads a song's attributes through this function, here straight from the managed
    // object by key path.
    HVXSmartCollectionCount count(quiet, [](const HVXDataSong& song, const QString& keyPath) {
        return HVXManagedObjectContext::valueForKeyPath(song, keyPath);
    });
    count.libraryMayHaveChanged();
    // No value, rather than zero, is how a count still under way is told apart from an empty
    // collection.
    EXPECT_EQ(count.count(), std::nullopt);

    // The first of the library's songs are read by now, the last not yet: of each, two quiet
    // ones become loud, one loud one quiet, and a quiet one is deleted and another leaves.
    const QList<std::shared_ptr<HVXDataSong>> read = m_library->songs();
    // Needs at least four quiet songs and one loud one in the slice it is given. Four quiet ones
    // stop matching and one loud one starts to, a net loss of three; the two slices together take
    // the count from 6000 to 5994.
    const auto change = [&](const QList<std::shared_ptr<HVXDataSong>>& songs) {
        QList<std::shared_ptr<HVXDataSong>> quietOnes;
        QList<std::shared_ptr<HVXDataSong>> loudOnes;
        // Sorted into the two lists before anything is changed, so the picks below go by the
        // volumes the songs had at the start.
        for (const auto& song : songs) (song->volume() < -15.0f ? quietOnes : loudOnes) << song;
        quietOnes[0]->setVolume(-12.0f);
        quietOnes[1]->setVolume(-12.0f);
        loudOnes[0]->setVolume(-20.0f);
        // Deleting the object and taking a song out of the library are separate ways to stop
        // counting, and both are tried on songs already read and on songs still waiting.
        m_database->managedObjectContext()->deleteObject(quietOnes[2]);
        m_database->removeSongs({quietOnes[3]}, m_library);
    };
    // Both slices come from the list copied before the first change. Reading the library again for
    // the second would give a list the first call had already shortened.
    change(read.mid(0, 10));
    change(read.mid(read.size() - 10));
    // Delivers the edits now, before the event loop goes on with the counting, so they fall in the
    // middle of it.
    m_database->managedObjectContext()->processPendingChanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return count.count().has_value(); }, 30000));
    // Compared with the list the smart collection finds for itself, so the final number does not
    // depend on the order in which the library returns its songs.
    EXPECT_EQ(count.count(), quiet.songs().size());
}

// Moves the selection over the queue, the library and a user collection in turn. The questions are
// checked for false as well as true, because an answer that is true for too many items would
// otherwise pass.
TEST_F(HVXCollectionsArrayControllerTest, AnswersWhichKindOfItemIsSelected) {
    HVXCollectionsArrayController controller(m_asker, m_defaults);
    controller.setAnalysisFolder(m_queue);
    load(controller);
    controller.selectAnalysisFolder();
    EXPECT_TRUE(controller.isAnalysisFolderSelected());
    EXPECT_FALSE(controller.isUserCollectionSelected() || controller.isLibrarySelected());
    controller.setSelectedObjects({m_library});
    EXPECT_TRUE(controller.isLibrarySelected());
    controller.setSelectedObjects({m_user});
    EXPECT_TRUE(controller.isUserCollectionSelected());
    EXPECT_FALSE(controller.isSmartFolderSelected() || controller.isImproveCollectionSelected());
}

TEST_F(HVXCollectionsArrayControllerTest, RemovalAsksOnlyForUserCollectionsWithSongs) {
    HVXCollectionsArrayController controller(m_asker, m_defaults);
    load(controller);
    // The library cannot be removed: the controller beeps and asks nothing, which the message
    // count of 1 further down confirms.
    controller.removeObjects({m_library});
    EXPECT_EQ(m_asker.beeps, 1);

    m_database->addSongs({analysedSong(-12.0f)}, m_user);
    // Answer 0 declines and 1 agrees. After the refusal the collection must still be in the
    // content.
    m_asker.removeAnswer = 0;
    controller.removeObjects({m_user});
    ASSERT_EQ(m_asker.messages.size(), 1);
    EXPECT_TRUE(m_asker.messages[0].contains("'Warm-up'"));
    EXPECT_TRUE(controller.content().contains(m_user));

    m_asker.removeAnswer = 1;
    // The second attempt goes through the selection instead of a list of objects, so both ways
    // into the removal are covered by the same question.
    controller.setSelectedObjects({m_user});
    controller.removeSelection();
    EXPECT_FALSE(controller.content().contains(m_user));

    auto empty = m_database->newCollection();
    controller.setContent({m_library, empty});
    controller.removeObjects({empty});
    EXPECT_EQ(m_asker.messages.size(), 2);  // the empty one went unasked
    // Only the library remains, so the empty collection did go, and without a question.
    EXPECT_EQ(controller.content().size(), 1);
}

namespace {

using Source = HVXCollectionDrop::Source;
using Op = HVXDropOperation;

// Reports analysis as disabled, which must make the controller refuse files from outside, since
// these would have to be analysed.
class BlockedAnalysis : public HVXAnalysisApplicationDelegate {
public:
    bool analysisIsDisabled() const override { return true; }
};

// queue, Library, A, B, C with C selected; songs s0..s2 in A.
class HVXCollectionDropTest : public HVXCollectionsArrayControllerTest {
protected:
    void SetUp() override {
        HVXCollectionsArrayControllerTest::SetUp();
        // The collection made by the base fixture becomes A at index 1. B gets 0 + 2 = 2 and C
        // gets 1 + 2 = 3, as the list grows only after the index is worked out. The rows are then
        // queue 0, Library 1, A 2, B 3, C 4, and the tests below use these numbers directly.
        m_user->setName("A");
        for (const char* name : {"B", "C"}) {
            auto collection = m_database->newCollection();
            collection->setName(name);
            collection->setIndex(qint16(m_others.size() + 2));
            m_others.append(collection);
        }
        for (int i = 0; i < 3; ++i) m_songs.append(songWithFile(QString("s%1.mp3").arg(i)));
        m_database->addSongs(m_songs, m_user);
        m_controller.setDatabase(m_database);
        m_controller.setAnalysisFolder(m_queue);
        EXPECT_EQ(m_controller.analysisFolder(), m_queue);
        m_controller.setContent({m_library, m_user, m_others[0], m_others[1]});
        m_controller.setAnalysisController(&m_analysis);
    }

    // Asks only whether and where a drop would be taken and changes nothing; acceptDrop carries it
    // out. The data is passed by address and has to outlive the call.
    HVXDropValidation validate(Source source, const QMimeData& data, int row, Op op,
                               bool alt = false) {
        return m_controller.validateDrop({source, &data, row, op, alt});
    }

    // The songs as the song list drags them.
    std::unique_ptr<QMimeData> songDrag(const QList<std::shared_ptr<HVXDataSong>>& songs) {
        auto data = std::make_unique<QMimeData>();
        // The row index is 0 whatever songs are passed. Tests that drop three songs this way still
        // expect three to arrive, so the songs written below are what counts, not the rows.
        HVXWriteRowIndexes(*data, HVXSongDragType, {0});
        HVXDatabase::writeDataSongsToPasteboard(songs, data.get());
        return data;
    }

    QList<std::shared_ptr<HVXDataCollection>> m_others;
    QList<std::shared_ptr<HVXDataSong>> m_songs;
    // Declared ahead of m_controller, which keeps a pointer to it: members are destroyed in
    // reverse order, so the controller goes first.
    HVXAnalysisController m_analysis{m_database};
    HVXCollectionsArrayController m_controller{m_asker, m_defaults};
};

}  // namespace

TEST_F(HVXCollectionDropTest, ReorderWritesIndexesInOneUndoGroupAndTheSelectionFollows) {
    // Row 4 is C, the last user collection.
    std::unique_ptr<QMimeData> drag(m_controller.mimeDataForRows({4}));
    // A refused drop answers with row -1. Row 0 is accepted but redirected: the queue and the
    // library keep rows 0 and 1, so the nearest place for a user collection is row 2.
    const struct {
        int row;
        Op op;
        Qt::DropAction action;
        int target;
    } cases[] = {
        {2, Op::On, Qt::IgnoreAction, -1},     // on a row
        {4, Op::Above, Qt::IgnoreAction, -1},  // just above itself
        {5, Op::Above, Qt::IgnoreAction, -1},  // just below itself
        {0, Op::Above, Qt::MoveAction, 2},     // above the library: the first user collection
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.row);
        const HVXDropValidation answer = validate(Source::Sidebar, *drag, row.row, row.op);
        EXPECT_EQ(answer.action, row.action);
        EXPECT_EQ(answer.row, row.target);
    }
    m_controller.setSelectionIndexes({4});
    // The drop is given the raw row 0, not the 2 that validation proposed, so acceptDrop has to
    // find the same target on its own.
    m_controller.acceptDrop({Source::Sidebar, drag.get(), 0, Op::Above});
    EXPECT_EQ(names(m_controller), (QStringList{"queue", "Library", "C", "A", "B"}));
    // The selection is kept by object: C was selected at row 4 and is still selected at row 2.
    EXPECT_EQ(m_controller.selectedObjects(), QList<HVXArrayController::Object>{m_others[1]});
    // The move renumbers several collections, and a single undo has to restore them together.
    m_database->undoManager()->undo();
    // Undo puts the old indexes back into the store; the arranged list is sorted by them again
    // here.
    m_controller.rearrangeObjects();
    EXPECT_EQ(names(m_controller), (QStringList{"queue", "Library", "A", "B", "C"}));
}

TEST_F(HVXCollectionDropTest, SongDropsGoOnlyOnOtherUserCollections) {
    const auto drag = songDrag(m_songs);
    // The selected collection is taken as the source of the drag, so the same drop can be refused,
    // a move or a copy depending on what is selected.
    m_controller.setSelectionIndexes({2});  // A
    const struct {
        int row;
        Op op;
        bool alt;
        Qt::DropAction action;
    } cases[] = {
        {3, Op::Above, false, Qt::IgnoreAction},  // between rows
        {2, Op::On, false, Qt::IgnoreAction},     // onto the source
        {1, Op::On, false, Qt::IgnoreAction},     // onto the library
        {0, Op::On, false, Qt::IgnoreAction},     // onto the queue
        {3, Op::On, false, Qt::MoveAction},      {3, Op::On, true, Qt::CopyAction},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.row);
        EXPECT_EQ(validate(Source::Application, *drag, row.row, row.op, row.alt).action,
                  row.action);
    }
    // The same drop onto B without Alt, which was a move from A, becomes a copy, because the songs
    // are not to leave the library.
    m_controller.setSelectionIndexes({1});  // from the library: a copy
    EXPECT_EQ(validate(Source::Application, *drag, 3, Op::On).action, Qt::CopyAction);
}

TEST_F(HVXCollectionDropTest, FilesFromOutsideOnlyOnUserCollectionsWhileAnalysisCanStart) {
    QMimeData files;
    // The file does not exist, yet the drop is accepted: validation goes by the kind of data and
    // the target, not by what is on disk.
    files.setUrls({QUrl::fromLocalFile(path("missing.mp3"))});
    EXPECT_EQ(validate(Source::Outside, files, 2, Op::On).action, Qt::CopyAction);
    EXPECT_EQ(validate(Source::Outside, files, 1, Op::On).action, Qt::IgnoreAction);
    EXPECT_EQ(validate(Source::Outside, files, 2, Op::Above).action, Qt::IgnoreAction);
    QMimeData text;
    text.setText("hello");
    EXPECT_EQ(validate(Source::Outside, text, 2, Op::On).action, Qt::IgnoreAction);
    // Repeats the drop that was accepted at the top, so the refusal can come only from analysis
    // being disabled.
    m_analysis.setApplicationDelegate(std::make_shared<BlockedAnalysis>());
    EXPECT_EQ(validate(Source::Outside, files, 2, Op::On).action, Qt::IgnoreAction);
}

TEST_F(HVXCollectionDropTest, MovesCopiesAndTheDialogDecide) {
    const struct {
        const char* name;
        bool alt;
        bool dialog;
        int dialogAnswer;
        bool moved;
        // Defaults to true, so only the cancelled dialog, where the target stays empty, has to say
        // otherwise.
        bool added = true;
    } cases[] = {
        {"plain drop moves", false, false, 0, true},
        {"Alt copies", true, false, 0, false},
        {"dialog 0 moves", false, true, 0, true},
        {"dialog 1 copies", false, true, 1, false},
        {"a cancelled dialog drops nothing", false, true, HVXBrowserAsker::kCancelDragAnswer, false,
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one store. Source and target are put back first, or the songs moved by
        // one row would be missing from the next.
        m_user->setSongs(m_songs);
        m_others[0]->setSongs({});
        m_defaults.setBool(HVXShowSongDragDialogKey, row.dialog);
        // Matters only in the rows that show the dialog. In the Alt row the prepared answer is 0,
        // a move, and still a copy is expected, so the key decides without the asker.
        m_asker.dragDialogAnswer = row.dialogAnswer;
        m_controller.setSelectionIndexes({2});
        const auto drag = songDrag(m_songs);
        m_controller.acceptDrop({Source::Application, drag.get(), 3, Op::On, row.alt});
        // A move leaves 3 songs in B and 0 in A, a copy 3 and 3, and a cancelled dialog 0 and 3.
        EXPECT_EQ(m_others[0]->songs().size(), row.added ? 3 : 0);
        EXPECT_EQ(m_user->songs().size(), row.moved ? 0 : 3);
    }
}

// The move-or-copy question offers Move, Copy and Cancel; Escape cancels rather than copies.
TEST(HVXBrowserDialogsTest, TheSongDragQuestionCancelsOnEscape) {
    HVXBrowserDialogs dialogs;
    QStringList buttons;
    // runDragDialog does not return until the dialog is closed, so the action is queued beforehand
    // and runs inside the dialog's own event loop. Queued after the call, it would come too late.
    const auto answer = [&](const std::function<void(QMessageBox&)>& act) {
        QTimer::singleShot(0, [&buttons, act] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            buttons.clear();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            act(*box);
        });
        return dialogs.runDragDialog();
    };
    const auto click = [](const QString& title) {
        return [title](QMessageBox& box) {
            // Compares the full button text, so a title with a mnemonic ampersand would match
            // nothing and the dialog would stay open.
            for (QAbstractButton* button : box.buttons())
                if (button->text() == title) QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    EXPECT_EQ(answer([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }),
              HVXBrowserAsker::kCancelDragAnswer);
    // Sorted because the order in which the box lists its buttons is not what is being tested. The
    // list still holds the titles from the Escape run, as the next run clears it.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Copy", "Move"}));
    EXPECT_EQ(answer(click("Copy")), HVXBrowserAsker::kCopyAnswer);
    EXPECT_EQ(answer(click("Move")), HVXBrowserAsker::kMoveAnswer);
}

TEST_F(HVXCollectionDropTest, DroppedSongsAreTheDraggedOnesEvenAfterTheListChanged) {
    HVXSongsArrayController songs(m_defaults);
    songs.setCollectionsArrayController(&m_controller);
    // Selecting A makes the linked song list show A's three songs, from which the first two rows
    // are dragged.
    m_controller.setSelectionIndexes({2});
    ASSERT_EQ(songs.arrangedObjects().size(), 3);
    const std::unique_ptr<QMimeData> drag(songs.mimeDataForRows({0, 1}));
    // Read before the list changes, to have the songs as they were when the drag began.
    const QList<std::shared_ptr<HVXDataSong>> dragged =
        m_database->dataSongsFromPasteboard(drag.get());
    // A song arrives at row 0 mid-drag.
    auto arrived = songWithFile("arrived.mp3");
    m_database->addSongs({arrived}, m_user);
    // Rows 0 and 1 now mean the new song and the first dragged one. A drop that went by row
    // numbers would take the wrong pair.
    songs.setContent(QList<HVXArrayController::Object>{arrived} + songs.content());
    const int rowOfB = int(m_controller.arrangedObjects().indexOf(m_others[0]));
    m_controller.acceptDrop({Source::Application, drag.get(), rowOfB, Op::On});
    EXPECT_EQ(dragged.size(), 2);
    EXPECT_EQ(m_others[0]->songs(), dragged);
    // The new song stays in A, so the move took away only what was dragged.
    EXPECT_TRUE(m_user->songs().contains(arrived));
}

TEST_F(HVXCollectionsArrayControllerTest, TheQueueItemFollowsTheAnalysisQueueAndStoreLoads) {
    HVXAnalysisController analysis(m_database);
    HVXCollectionsArrayController controller(m_asker, m_defaults);
    controller.setAnalysisController(&analysis);
    // No folder was set by hand here: giving the controller an analysis queue is enough for it to
    // have one that refers to that queue.
    auto* folder = dynamic_cast<HVXAnalysisFolder*>(controller.analysisFolder().get());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->analysisArrayController(), &analysis);
    controller.setDatabase(m_database);
    controller.databaseWasLoaded();
    // The first entry is the queue's own item, whose name is left out of the comparison.
    EXPECT_EQ(names(controller).mid(1), (QStringList{"Library", "Warm-up"}));
    EXPECT_TRUE(controller.isAnalysisFolderSelected()) << "the sidebar opens on its first item";
}
