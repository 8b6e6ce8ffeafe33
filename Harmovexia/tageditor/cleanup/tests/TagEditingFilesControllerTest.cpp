/*
 * Checks the files controller over the rows of a songs controller: filtering by search terms,
 * reverting, trimming, replacing and saving. Tests fill m_songs with songs, either bare ones that
 * hold titles or ones backed by fixture MP3s, and then drive m_files, which arranges the same
 * rows. Assertions reach the rows through m_songs, so a search in m_files does not hide them. The
 * change registry is shared by the whole process, so its flag is reset before each test, and the
 * notifications posted meanwhile are collected in m_notices. Results that come through a
 * completion are awaited with HVXRunUntil.
 */
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <QFile>

#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupFindReplaceProcessor.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "TagCleanupTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Reads the property from disk through TagLib, bypassing the rows and the app's tag layer, so an
// assertion shows what was really written. A key the file lacks gives an empty string, which
// differs from the marker for a file that cannot be opened.
QString fileProperty(const QString& file, const char* name) {
    TagLib::FileRef ref(QFile::encodeName(file).constData());
    if (ref.isNull()) return QStringLiteral("<unreadable>");
    // to8Bit(true) yields UTF-8, which fromStdString expects; without the argument TagLib gives
    // Latin-1 and accents would break.
    return QString::fromStdString(ref.file()->properties()[name].toString().to8Bit(true));
}

// One recorded notification. A null object means that it came from the shared registry or named no
// object. The row stays unset when the user info carries no index, so index 0 and no index can be
// told apart.
struct Notice {
    QString name;
    QObject* object;
    QStringList properties;
    std::optional<qint64> row;
};

class TagEditingFilesControllerTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
        ChangeRegistry::sharedRegistry().setHasChanges(false);
        for (const QString& name :
             {TagEditingFileChangeWasMadeNotification, TagEditingFileChangesWereSavedNotification,
              TagEditingFileChangeWasRevertedNotification}) {
            // The callback writes to m_notices through this, so the observers must not outlive the
            // fixture that holds them.
            m_observers.push_back(HVXNotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const HVXNotification& note) {
                    const QVariantMap info = note.userInfo();
                    std::optional<qint64> row;
                    if (info.contains(TagEditingFileRowIndexKey))
                        row = info.value(TagEditingFileRowIndexKey).toLongLong();
                    // Notices from the registry are stored with a null object, which separates
                    // them from notices about a single row.
                    QObject* object = note.object() == &ChangeRegistry::sharedRegistry()
                                          ? nullptr
                                          : note.object();
                    m_notices.append(
                        {note.name(), object,
                         info.value(TagEditingFileChangedPropertyRawValuesKey).toStringList(),
                         row});
                }));
        }
    }

    // Songs without files whose rows hold the given titles.
    void showTitles(const QStringList& titles) {
        QList<std::shared_ptr<QObject>> songs;
        for (const QString& title : titles) {
            auto song = m_database->newLibrarySong();
            // The wrapper starts unchanged, so the row holds a title without counting as edited.
            HVXDataSongTagEditing::tagEditingFile(*song)->setTitle(
                unchangedWrapper(PropertyID::Title, TagEditingValue::text(title)));
            songs.append(song);
        }
        m_songs.setContent(songs);
    }
    // Songs whose files hold the titles, their rows loaded.
    void showFiles(const QStringList& titles) {
        QList<std::shared_ptr<QObject>> songs;
        for (const QString& title : titles) {
            // The number of songs so far names the file, so the first is 0.mp3 and equal titles do
            // not collide. Each comment contains Mix and is padded with spaces, which gives a
            // replace and a trim one change per file.
            const QString file = HVXWriteTaggedFile(
                path(QStringLiteral("%1.mp3").arg(songs.size())), HVXFixtureFormat::Mp3Cbr, title,
                [](HVXTag& tag) { tag.setComment(QStringLiteral("  Long Mix  ")); });
            EXPECT_FALSE(file.isEmpty());
            auto song = m_database->newLibrarySong();
            song->setPath(file);
            auto row = HVXDataSongTagEditing::tagEditingFile(*song);
            // The tag item appears some time after the row is asked for, and tests that save at
            // once need it in place.
            EXPECT_TRUE(HVXRunUntil([&] { return row->tagItem() != nullptr; }));
            songs.append(song);
        }
        m_songs.setContent(songs);
    }
    // Takes the index in the order the songs were given, whatever the search shows.
    std::shared_ptr<TagEditingFile> row(int index) const {
        return m_songs.tagEditingFiles()[index];
    }
    QStringList arrangedTitles() const {
        QStringList titles;
        for (const auto& file : m_files.arrangedObjects())
            titles << textOf(file, PropertyID::Title);
        return titles;
    }

    std::shared_ptr<HVXDatabase> m_database;
    TagEditingDataSongsController m_songs;
    // Built from the address of m_songs, so it is declared after it and destroyed before it.
    TagEditingFilesController m_files{&m_songs};
    std::vector<HVXNotificationObserver> m_observers;
    QList<Notice> m_notices;
};

// Terms are split at spaces and hyphens, and each must occur in some property of the row, though
// not all in the same one. Thus "blue moon" finds the row titled Blue through its artist
// Moonlight, and "Alpha-B" finds Alpha Beta through the terms Alpha and B.
TEST_F(TagEditingFilesControllerTest, SearchNeedsEveryTermInSomeProperty) {
    showTitles(
        {"Blue Moon", "Blue", "Café del Mar", "Cafe\u0301 decomposed", "Alpha Beta", "Straße"});
    row(1)->setArtist(unchangedWrapper(PropertyID::Artist, TagEditingValue::text("Moonlight")));
    // Key and tempo give Alpha Beta its matches for "8a" and "128". The number 128 is matched by
    // its digits, while "128.5" is found only in the comment of the last row.
    row(4)->setKey(unchangedWrapper(PropertyID::Key, TagEditingValue::text("8A")));
    row(4)->setBpm(unchangedWrapper(PropertyID::Bpm, TagEditingValue::number(128)));
    row(5)->setPrimaryComment(
        unchangedWrapper(PropertyID::PrimaryComment, TagEditingValue::text("128.5 edit")));
    const QStringList all = {"Blue Moon",  "Blue",  "Café del Mar", "Cafe\u0301 decomposed",
                             "Alpha Beta", "Straße"};
    const struct {
        QString query;
        QStringList shown;
    } cases[] = {
        {"", all},
        {" - -", all},
        {"blue moon", {"Blue Moon", "Blue"}},
        {"Alpha-B", {"Alpha Beta"}},
        {"8a", {"Alpha Beta"}},
        {"128", {"Alpha Beta", "Straße"}},
        {"128.5", {"Straße"}},
        {"cafe", {"Café del Mar", "Cafe\u0301 decomposed"}},
        {"CAFÉ", {"Café del Mar", "Cafe\u0301 decomposed"}},
        // Simple case folding keeps ß apart from ss.
        {"strasse", {}},
        {"straße", {"Straße"}},
        {"nowhere", {}},
    };
    // One controller runs through the queries in turn, so each query also has to replace the one
    // before it. The empty query and the one made of separators alone have no terms and show every
    // row.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.query.toStdString());
        m_files.updateSearchPredicate(row.query);
        EXPECT_EQ(arrangedTitles(), row.shown);
    }
}

// Rows change between queries and the same word is searched again, so results kept from an earlier
// query, or text gathered once per row, would show up as wrong titles.
TEST_F(TagEditingFilesControllerTest, SearchReadsTheValuesHeldAtEachQuery) {
    showTitles({"Alpha", "Beta", "Gamma"});
    m_files.updateSearchPredicate("alph");
    ASSERT_EQ(arrangedTitles(), QStringList{"Alpha"});
    const auto searchShows = [this](const char* query, const QStringList& titles) {
        SCOPED_TRACE(query);
        m_files.updateSearchPredicate(query);
        EXPECT_EQ(arrangedTitles(), titles);
    };
    // An edit through the wrapper, a wrapper replaced, and a number where a text was.
    row(1)->title()->setValue(TagEditingValue::text("Alphabet"));
    searchShows("alph", {"Alpha", "Alphabet"});
    row(0)->setTitle(unchangedWrapper(PropertyID::Title, TagEditingValue::text("Omega")));
    searchShows("alph", {"Alphabet"});
    // 1984 contains 98, so a number held in a text property has to be matched by its digits too.
    row(2)->setArtist(unchangedWrapper(PropertyID::Artist, TagEditingValue::number(1984)));
    searchShows("98", {"Gamma"});
    // A Bpm held as text matches a term that reads as the same whole number.
    row(0)->setBpm(unchangedWrapper(PropertyID::Bpm, TagEditingValue::text("124")));
    searchShows("+124", {"Omega"});
    // New songs in the same places.
    showTitles({"Alphorn", "Delta"});
    // Place 1 held Alphabet before, so text remembered by place would wrongly show Delta and miss
    // Alphorn.
    searchShows("alph", {"Alphorn"});
}

// The revert has to restore all three rows although the search shows one of them, and it posts a
// row notice just for the one shown.
TEST_F(TagEditingFilesControllerTest, RevertCoversHiddenRowsAndNoticesArrangedOnes) {
    showTitles({"One", "Two", "Three"});
    int observed = 0;
    // This wrapper calls back on changes, which lets the test count how often the revert reports
    // the title of row 2.
    row(2)->setTitle(std::make_shared<TagEditingRevertableWrapper>(
        TagEditingValue::text("Three"), TagEditingValue::text("Three"), false, PropertyID::Title,
        [&observed] { ++observed; }));
    for (int i = 0; i < 3; ++i) row(i)->title()->setValue(TagEditingValue::text("Edited"));
    // Drops the calls made by the edit above, so the count checked below belongs to the revert
    // alone.
    observed = 0;
    ChangeRegistry::sharedRegistry().setHasChanges(true);
    // The lone hyphen is no term, so this searches for "edited". The next query asks for an old
    // title, which no row shows any more.
    m_files.updateSearchPredicate("edited -");
    m_files.updateSearchPredicate("Three");
    EXPECT_TRUE(arrangedTitles().isEmpty()) << "all rows show 'Edited'";
    m_files.updateSearchPredicate("Edited");
    row(1)->setArtist(unchangedWrapper(PropertyID::Artist, TagEditingValue::text("Hidden")));
    // Hidden is the original artist and Shown the current one, so "Edited Shown" matches row 1
    // alone, through its title and its artist together.
    row(1)->artist()->setValue(TagEditingValue::text("Shown"));
    m_files.updateSearchPredicate("Edited Shown");
    ASSERT_EQ(m_files.arrangedObjects().size(), 1u);

    m_notices.clear();
    m_files.revertChanges();
    const QStringList titles = {"One", "Two", "Three"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(textOf(row(i), PropertyID::Title), titles[i]);
        EXPECT_FALSE(row(i)->hasChanges());
    }
    // The one title with an observer is expected to report twice during the revert.
    EXPECT_EQ(observed, 2);
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
    ASSERT_EQ(m_notices.size(), 2);
    EXPECT_EQ(m_notices[0].name, TagEditingFileChangeWasRevertedNotification);
    EXPECT_EQ(m_notices[0].object, row(1).get());
    // The index counts arranged rows: row 1 of the songs is the first one shown, hence 0.
    EXPECT_EQ(m_notices[0].row, 0);
    EXPECT_TRUE(m_notices[0].properties.contains("Artist"));
    EXPECT_TRUE(m_notices[0].properties.contains("Title"));
    // The second notice is about the revert as a whole, so it names no row object and no index.
    EXPECT_EQ(m_notices[1].object, nullptr);
    EXPECT_FALSE(m_notices[1].row);
}

// The callback renames row 1 while the search is "clean". Gone leaves the list only if the rows
// are filtered after the callback has run, so the test pins the order of callback and
// rearrangement.
TEST_F(TagEditingFilesControllerTest, TrimThatChangesNothingStillCompletesAndRearranges) {
    showTitles({"Clean", "Also clean"});
    m_files.updateSearchPredicate("clean");
    std::optional<qint64> received;
    const auto progress = m_files.trim(kTextProperties, [&](qint64 count) {
        received = count;
        row(1)->setTitle(unchangedWrapper(PropertyID::Title, TagEditingValue::text("Gone")));
    });
    ASSERT_TRUE(HVXRunUntil([&] { return received.has_value(); }));
    EXPECT_EQ(*received, 0);
    // Units are not rows: two rows end at 2 here, while 250 rows end at 6 in the last test.
    EXPECT_EQ(progress->completedUnitCount(), 2);
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
    EXPECT_TRUE(m_notices.isEmpty());
    EXPECT_EQ(arrangedTitles(), QStringList{"Clean"}) << "re-filtered after the completion";
}

// A row without a tag item has nowhere to write its edit. The save reports success, since no write
// failed, but the row stays changed and the flag must stay set, or the edit would look saved.
TEST_F(TagEditingFilesControllerTest, ChangedRowWithoutTagItemKeepsTheFlag) {
    showTitles({"No file"});
    row(0)->title()->setValue(TagEditingValue::text("Edited"));
    ChangeRegistry::sharedRegistry().setHasChanges(true);
    HVXError error;
    EXPECT_TRUE(HVXSaveRows(m_files, &error));
    EXPECT_TRUE(row(0)->hasChanges());
    EXPECT_TRUE(ChangeRegistry::sharedRegistry().hasChanges());
}

// Two of ten files vanish before the save. The other eight must still be written and lose their
// changed state, while rows 3 and 7 keep their edits and one error gathers both failures.
TEST_F(TagEditingFilesControllerTest, SaveCollectsFailuresAndKeepsTheirEdits) {
    showFiles({"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9"});
    for (int i = 0; i < 10; ++i) row(i)->title()->setValue(TagEditingValue::text("Saved"));
    ChangeRegistry::sharedRegistry().setHasChanges(true);
    // Every title reads Saved by now, so none of them matches T1; the save is expected to reach
    // the rows whether or not the search shows them.
    m_files.updateSearchPredicate("T1");
    QFile::remove(row(3)->tagItem()->path());
    QFile::remove(row(7)->tagItem()->path());
    m_notices.clear();

    HVXError error;
    ASSERT_FALSE(HVXSaveRows(m_files, &error));
    EXPECT_EQ(error.domain(), HVXTagCleanupErrorDomain);
    EXPECT_EQ(error.code(), 3);
    EXPECT_EQ(tagCleanupUnderlyingErrors(error).size(), 2);
    // With rows 3 and 7 unsaved the flag stays set and no saved notice goes out, although eight
    // files were written.
    EXPECT_TRUE(ChangeRegistry::sharedRegistry().hasChanges());
    EXPECT_TRUE(m_notices.isEmpty());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const bool failed = i == 3 || i == 7;
        EXPECT_EQ(row(i)->hasChanges(), failed);
        EXPECT_EQ(textOf(row(i), PropertyID::Title), "Saved");
        if (!failed) {
            EXPECT_EQ(fileProperty(row(i)->tagItem()->path(), "TITLE"), "Saved");
        }
    }

    // Fresh unchanged wrappers discard the two failed edits, so the missing files no longer matter
    // to the next save. Row 0 is written a second time, which also checks that its own first save
    // does not count as an outside change to the file.
    for (int i : {3, 7})
        row(i)->setTitle(unchangedWrapper(PropertyID::Title, TagEditingValue::text("T")));
    row(0)->title()->setValue(TagEditingValue::text("Again"));
    ChangeRegistry::sharedRegistry().setHasChanges(true);
    ASSERT_TRUE(HVXSaveRows(m_files, &error));
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices[0].name, TagEditingFileChangesWereSavedNotification);
    EXPECT_EQ(fileProperty(row(0)->tagItem()->path(), "TITLE"), "Again");
}

// Closing the editor while its files are written waits for them: the writes still reach the
// main thread, and every file is saved.
TEST_F(TagEditingFilesControllerTest, ClosingDuringASaveWaitsForTheFiles) {
    showFiles({"T0", "T1", "T2"});
    for (int i = 0; i < 3; ++i) row(i)->title()->setValue(TagEditingValue::text("Saved"));
    ChangeRegistry::sharedRegistry().setHasChanges(true);
    {
        TagEditingFilesController closing(&m_songs);
        // The completion is empty, so the only wait is the one in the destructor at the end of the
        // block, before the files are read below.
        closing.saveChanges({});
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fileProperty(row(i)->tagItem()->path(), "TITLE"), "Saved");
    }
    // The saving state may end only after the destructor has returned. It sits in the shared
    // registry, so leaving it set would reach into the next test.
    EXPECT_TRUE(HVXRunUntil([] { return !ChangeRegistry::sharedRegistry().isSaving(); }));
}

// Runs the processor over the arranged rows with the files controller's completion; the count.
qint64 runReportingToController(const std::shared_ptr<TagCleanupProcessor>& processor,
                                TagEditingFilesController& files) {
    std::optional<qint64> received;
    // The controller is held weakly, so the completion is handed null and not a dangling pointer
    // if the controller is gone by then.
    processor->run([&received, controller = QPointer(&files)](qint64 count) {
        TagEditingFilesController::cleanupCompletion(
            count, [&received](qint64 changes) { received = changes; }, controller);
    });
    EXPECT_TRUE(HVXRunUntil([&] { return received.has_value(); }));
    // -1 marks a run that did not complete, since 0 is a valid count.
    return received.value_or(-1);
}

// Even titles end in Mix and a space, odd ones do not, and each comment is a padded Long Mix. So
// "Track 0 Mix " becomes "Track 0 Edit " in the replace, loses its last space in the trim and is
// then written to the file.
TEST_F(TagEditingFilesControllerTest, ReplaceTrimAndSaveTwoHundredFiftyFiles) {
    QStringList titles;
    for (int i = 0; i < 250; ++i)
        titles << (i % 2 == 0 ? QStringLiteral("Track %1 Mix ").arg(i)
                              : QStringLiteral("Track %1").arg(i));
    showFiles(titles);

    auto replace = std::make_shared<FindReplaceProcessor>(
        "Mix", "Edit", m_files.arrangedObjects(),
        TagCleanupProperties{PropertyID::Title, PropertyID::PrimaryComment});
    EXPECT_EQ(replace->progress()->completedUnitCount(), 0);
    const auto replaceProgress = replace->progress();
    // 125 even titles and 250 comments contain Mix, which makes 375 changes, counted by property
    // and not by row.
    EXPECT_EQ(runReportingToController(replace, m_files), 125 + 250);
    EXPECT_EQ(replaceProgress->completedUnitCount(), 6);
    EXPECT_EQ(replaceProgress->totalUnitCount(), 6);
    EXPECT_TRUE(ChangeRegistry::sharedRegistry().hasChanges());
    // All 375 changes are announced by a single notice.
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices[0].name, TagEditingFileChangeWasMadeNotification);

    std::optional<qint64> trimmed;
    const auto trimProgress =
        m_files.trim(kTextProperties, [&trimmed](qint64 count) { trimmed = count; });
    // Progress still stands at 0 when trim returns, so a caller can start to show it before the
    // work advances.
    EXPECT_EQ(trimProgress->completedUnitCount(), 0);
    ASSERT_TRUE(HVXRunUntil([&] { return trimmed.has_value(); }));
    // 375 again: the even titles still end in a space, and the comments are padded on both sides.
    EXPECT_EQ(*trimmed, 125 + 250);
    EXPECT_EQ(trimProgress->completedUnitCount(), 6);
    EXPECT_EQ(trimProgress->totalUnitCount(), 6);

    HVXError error;
    ASSERT_TRUE(HVXSaveRows(m_files, &error)) << error.localizedDescription().toStdString();
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
    for (int i = 0; i < 250; ++i) {
        SCOPED_TRACE(i);
        const QString file = row(i)->tagItem()->path();
        EXPECT_EQ(fileProperty(file, "TITLE"),
                  i % 2 == 0 ? QStringLiteral("Track %1 Edit").arg(i) : titles[i]);
        EXPECT_EQ(fileProperty(file, "COMMENT"), "Long Edit");
        // Artist, album, genre and date were not edited and must come back as the fixture wrote
        // them.
        EXPECT_EQ(fileProperty(file, "ARTIST"), "Artist");
        EXPECT_EQ(fileProperty(file, "ALBUM"), "Album");
        EXPECT_EQ(fileProperty(file, "GENRE"), "Genre");
        EXPECT_EQ(fileProperty(file, "DATE"), "2001");
        EXPECT_FALSE(row(i)->hasChanges());
    }
}

}  // namespace
