/*
 * Tests one song's tag row from its first default values to the fields in its audio file. A row is
 * filled from the song's tag item, which arrives later on the event loop, so tests wait for it
 * before they edit. Edits live in wrappers with an original value, a current value and a changed
 * mark; a save writes them to the file and reloads the row, and a failed save leaves them pending.
 * Artwork is read apart from the other fields, on first need, and its wrapper is installed later
 * still.
 */
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <QBuffer>
#include <QImageReader>
#include <QSignalSpy>
#include <atomic>
#include <thread>

#include "Harmovexia/songtags/HVXArtworkSong.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "TagEditorTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTagFileStream.h"
#include "tests/support/HVXProbedTags.h"
#include "tests/support/HVXTestSupport.h"

namespace {

using PropertyID = TagEditingFile::PropertyID;
using Wrapper = TagEditingFile::RevertableWrapper;

QImage filledImage(Qt::GlobalColor color, int size = 64) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

HVXTagComment commentWith(const QString& text, bool primary) {
    HVXTagComment comment;
    comment.setComment(text);
    comment.setIsPrimary(primary);
    return comment;
}

QString text(const std::shared_ptr<Wrapper>& wrapper) {
    return wrapper->value().text() ? *wrapper->value().text() : QStringLiteral("<not text>");
}

// The file's field as TagLib reads it, through its generic property map (an MP4 file's key is a
// freeform item that the map does not name).
QString fileProperty(const QString& file, const char* name) {
    if (file.endsWith(QStringLiteral(".m4a")) && QByteArray(name) == "INITIALKEY") {
        TagLib::MP4::File mp4(QFile::encodeName(file).constData());
        const TagLib::MP4::Item item = mp4.tag()->item("----:com.apple.iTunes:initialkey");
        return QString::fromStdString(item.toStringList().toString().to8Bit(true));
    }
    TagLib::FileRef ref(QFile::encodeName(file).constData());
    // The marker keeps an unreadable file apart from a file whose field is empty.
    if (ref.isNull()) return QStringLiteral("<unreadable>");
    return QString::fromStdString(ref.file()->properties()[name].toString().to8Bit(true));
}

class TagEditingFileTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    }

    std::shared_ptr<HVXDataSong> songWithFile(const QString& name,
                                              HVXFixtureFormat format = HVXFixtureFormat::Mp3Cbr,
                                              const std::function<void(HVXTag&)>& edit = {}) {
        const QString file = HVXWriteTaggedFile(path(name), format, QStringLiteral("Title"), edit);
        EXPECT_FALSE(file.isEmpty()) << name.toStdString();
        auto song = m_database->newLibrarySong();
        song->setPath(file);
        return song;
    }
    // The song's row once its tag item has arrived.
    std::shared_ptr<TagEditingFile> loadedRow(const std::shared_ptr<HVXDataSong>& song) {
        auto row = HVXDataSongTagEditing::tagEditingFile(*song);
        // An edit made before the item arrives would be lost, since a new item resets the fields.
        EXPECT_TRUE(HVXRunUntil([&] { return row->tagItem() != nullptr; }));
        return row;
    }
    // A loaded tag item of no file, filled by the block.
    std::shared_ptr<TagItem> itemWith(const std::function<void(TagItem&)>& fill) {
        // The counter gives each item its own path, none1.mp3, none2.mp3 and so on, so no two
        // items of a test share a URL. No such file is made, so the values come from the block.
        auto item = TagItem::itemWithUrl(
            QUrl::fromLocalFile(path(QStringLiteral("none%1.mp3").arg(++m_items))), true);
        item->loadTags();
        fill(*item);
        return item;
    }
    void install(HVXDataSong& song, const std::shared_ptr<TagItem>& item,
                 const TagEditingFile& row) {
        HVXDataSongTags::updateTagItem(song, item);
        // The row takes over a new item with a delay, so the wait ends when it holds this very
        // item and not merely some item.
        ASSERT_TRUE(HVXRunUntil([&] { return row.tagItem() == item; }));
    }
    static void expectUnchanged(const TagEditingFile& row) {
        for (const auto& wrapper : row.allWrappers()) {
            SCOPED_TRACE(wrapper->propertyID().rawValue().toStdString());
            EXPECT_FALSE(wrapper->hasChanged());
        }
    }

    std::shared_ptr<HVXDatabase> m_database;
    int m_items = 0;
};

TEST_F(TagEditingFileTest, RowWithoutTagItemHoldsDefaultsUntilOneArrives) {
    auto song = m_database->newLibrarySong();
    auto row = HVXDataSongTagEditing::tagEditingFile(*song);
    EXPECT_EQ(row->dataSong(), song);
    EXPECT_FALSE(row->tagItem());
    // An absent title is shown as empty text, while the fields below hold nothing at all.
    EXPECT_EQ(text(row->title()), QString(""));
    for (PropertyID id :
         {PropertyID::Artist, PropertyID::Album, PropertyID::Genre, PropertyID::Grouping,
          PropertyID::Key, PropertyID::Energy, PropertyID::Bpm, PropertyID::PrimaryComment}) {
        SCOPED_TRACE(id.rawValue().toStdString());
        EXPECT_TRUE(row->wrapper(id)->value().isNothing());
    }
    // The additional comments default to an empty list, which is not the same as nothing: on a
    // save, nothing removes the comments in the file.
    ASSERT_TRUE(row->additionalComments()->value().comments());
    EXPECT_TRUE(row->additionalComments()->value().comments()->isEmpty());
    EXPECT_FALSE(*row->hasID3v1()->value().boolean());
    EXPECT_FALSE(row->hasID3v2() || row->hasSerato() || row->hasTraktor());
    // Title, the eight fields of the loop, the additional comments and the ID3v1 flag: 1 + 8 + 1 +
    // 1 = 11. Artwork joins as the twelfth once it is set or read.
    EXPECT_EQ(row->allWrappers().size(), 11u);
    EXPECT_TRUE(row->additionalCommentsString().isNull());
    EXPECT_FALSE(row->wrapper(PropertyID::HasSerato));
    EXPECT_FALSE(row->wrapper(PropertyID::Artwork));

    const auto item = itemWith([](TagItem& item) {
        item.setName(QStringLiteral("Later"));
        item.setArtist(QStringLiteral("Artist"));
        item.setBpm(124);
        item.setHasID3v1(true);
        item.setHasSerato(true);
        // The primary comment sits between the others, to show that it is found by its mark and
        // not by its place, and that the rest keep their order as a; b.
        item.setComments({commentWith(QStringLiteral("a"), false),
                          commentWith(QStringLiteral("p"), true),
                          commentWith(QStringLiteral("b"), false)});
    });
    install(*song, item, *row);
    EXPECT_EQ(text(row->title()), QStringLiteral("Later"));
    EXPECT_EQ(text(row->artist()), QStringLiteral("Artist"));
    EXPECT_EQ(*row->bpm()->value().number(), 124);
    // The item has no energy set, and once an item is there this reads as the number 0 instead of
    // nothing.
    EXPECT_EQ(*row->energy()->value().number(), 0);
    EXPECT_TRUE(*row->hasID3v1()->value().boolean());
    EXPECT_TRUE(row->hasSerato());
    EXPECT_EQ(text(row->primaryComment()), QStringLiteral("p"));
    EXPECT_EQ(row->additionalCommentsString(), QStringLiteral("a; b"));
    EXPECT_EQ(HVXDataSongTagEditing::tagEditingFile(*song), row);
}

// With two primary comments the second one appears neither as primary nor among the additional
// ones; with none marked, no comment is promoted and both stay additional.
TEST_F(TagEditingFileTest, PrimaryCommentIsTheFirstPrimaryOne) {
    const struct {
        const char* what;
        QList<HVXTagComment> comments;
        QString primary;  // null: nothing
        QString additional;
    } rows[] = {
        {"two primary", {commentWith("one", true), commentWith("two", true)}, "one", {}},
        {"none primary", {commentWith("x", false), commentWith("y", false)}, {}, "x; y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto song = m_database->newLibrarySong();
        auto file = HVXDataSongTagEditing::tagEditingFile(*song);
        install(*song, itemWith([&](TagItem& item) { item.setComments(row.comments); }), *file);
        EXPECT_EQ(file->primaryComment()->value().textOrNull(), row.primary);
        EXPECT_EQ(file->additionalCommentsString(), row.additional);
    }
}

TEST_F(TagEditingFileTest, RefreshesKeepPendingEditsOfOneFieldAndDropThemForANewItem) {
    auto song = m_database->newLibrarySong();
    auto row = HVXDataSongTagEditing::tagEditingFile(*song);
    const auto item = itemWith([](TagItem& item) {
        item.setName(QStringLiteral("Name"));
        item.setComments({commentWith(QStringLiteral("old"), true)});
    });
    install(*song, item, *row);

    int observed = 0;
    // Replaces the wrapper by one with the same values and a change callback, to see whether the
    // callback survives a refresh.
    row->setPrimaryComment(std::make_shared<Wrapper>(
        row->primaryComment()->originalValue(), row->primaryComment()->value(), false,
        PropertyID::PrimaryComment, [&] { ++observed; }));
    row->primaryComment()->setValue(TagEditingValue::text(QStringLiteral("mine")));
    const auto before = row->primaryComment();
    QSignalSpy replaced(row.get(), &TagEditingFile::primaryCommentChanged);
    // Changing the comments on the item refreshes this one field: a new wrapper takes the original
    // value new and keeps the edit mine.
    item->setComments({commentWith(QStringLiteral("new"), true)});
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_NE(row->primaryComment(), before);
    EXPECT_EQ(text(row->primaryComment()), QStringLiteral("mine"));
    EXPECT_EQ(*row->primaryComment()->originalValue().text(), QStringLiteral("new"));
    EXPECT_TRUE(row->primaryComment()->hasChanged());
    // The first call came from setting mine on the old wrapper, the second comes from this line;
    // the refresh itself does not count as a change.
    row->primaryComment()->setValue({});
    EXPECT_EQ(observed, 2) << "the change observer moves to the new wrapper";

    item->setName(QString());
    EXPECT_TRUE(row->title()->value().isNothing()) << "no empty-text default on refresh";

    // A new tag item drops every pending edit but the artwork's.
    row->setArtwork(std::make_shared<Wrapper>(TagEditingValue(),
                                              TagEditingValue::image(filledImage(Qt::red)), true,
                                              PropertyID::Artwork, nullptr));
    const auto artwork = row->artwork();
    row->artist()->setValue(TagEditingValue::text(QStringLiteral("edit")));
    install(*song, itemWith([](TagItem& item) { item.setArtist(QStringLiteral("File")); }), *row);
    EXPECT_EQ(text(row->artist()), QStringLiteral("File"));
    EXPECT_FALSE(row->artist()->hasChanged());
    EXPECT_FALSE(row->primaryComment()->hasChanged());
    EXPECT_EQ(row->artwork(), artwork);
    EXPECT_EQ(row->allWrappers().size(), 12u);

    // The replaced item is still alive here, so a row that still listened to it would now show the
    // wrong artist.
    item->setArtist(QStringLiteral("old item, no longer observed"));
    EXPECT_EQ(text(row->artist()), QStringLiteral("File"));
}

TEST_F(TagEditingFileTest, SavesEditedRowsIntoTheirFiles) {
    const QImage cover = filledImage(Qt::darkMagenta, 120);
    QList<std::pair<std::shared_ptr<HVXDataSong>, std::shared_ptr<TagEditingFile>>> rows;
    const HVXFixtureFormat formats[] = {HVXFixtureFormat::Mp3Cbr, HVXFixtureFormat::M4aAac,
                                        HVXFixtureFormat::Flac16};
    const char* extensions[] = {"mp3", "m4a", "flac"};
    for (int i = 0; i < 3; ++i) {
        auto song = songWithFile(QStringLiteral("song.%1").arg(extensions[i]), formats[i]);
        rows.append({song, loadedRow(song)});
    }
    QList<std::shared_ptr<HVXDataSong>> noticed;
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        TagEditingFileDidChangeArtworkNotification, nullptr, [&](const HVXNotification& note) {
            noticed.append(note.userInfo()
                               .value(TagEditingFileDataSongKey)
                               .value<std::shared_ptr<HVXDataSong>>());
        });

    for (const auto& [song, row] : rows) {
        SCOPED_TRACE(song->path().toStdString());
        // Besides returning an empty image, this read leads to the artwork wrapper that the next
        // line waits for; the cover can be set only once it exists.
        EXPECT_TRUE(row->fullSizeAlbumArtwork().isNull()) << "no picture in the file yet";
        ASSERT_TRUE(HVXRunUntil([&] { return row->artwork() != nullptr; }));
        EXPECT_FALSE(row->hasArtwork());
        row->title()->setValue(TagEditingValue::text(QStringLiteral("New title")));
        row->key()->setValue(TagEditingValue::text(QStringLiteral("8A")));
        // Entered as text; the save stores it as the tempo, and the reloaded row holds the number
        // 128.
        row->bpm()->setValue(TagEditingValue::text(QStringLiteral("128")));
        row->artwork()->setValue(TagEditingValue::image(cover));
        EXPECT_TRUE(row->hasArtwork());
        EXPECT_EQ(row->croppedAlbumArtwork().size(), QSize(130, 30));
        HVXError error;
        ASSERT_TRUE(HVXSaveRow(*row, &error));

        EXPECT_EQ(fileProperty(song->path(), "TITLE"), QStringLiteral("New title"));
        EXPECT_EQ(fileProperty(song->path(), "BPM"), QStringLiteral("128"));
        EXPECT_EQ(fileProperty(song->path(), "INITIALKEY"), QStringLiteral("8A"));
        EXPECT_FALSE(HVXArtworkSong::pictureOfFileIfRead(song->path()).value_or(QImage()).isNull());
        // A save loads the row again, so no wrapper is marked while the new values remain.
        expectUnchanged(*row);
        EXPECT_EQ(text(row->title()), QStringLiteral("New title"));
        EXPECT_EQ(*row->bpm()->value().number(), 128);
        ASSERT_TRUE(row->artwork());
        EXPECT_TRUE(row->artwork()->value().image());
        EXPECT_EQ(song->name(), QStringLiteral("New title")) << "the store's copy";
        EXPECT_EQ(song->tagTempo(), 128);
    }
    ASSERT_EQ(noticed.size(), 3);
    // One notice for each save, carrying the song whose row was saved, in the order of the saves.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(noticed[i], rows[i].first);

    // A file that cannot be written keeps the row's edits and posts no notice.
    const auto& [song, row] = rows.first();
    row->title()->setValue(TagEditingValue::text(QStringLiteral("Unsaved")));
    row->artwork()->setValue({});
    // The failure switch is static on the stream class, so it is turned off right after the save
    // and before the file is read again.
    HVXTagFileStream::setInjectedFailure(true);
    HVXError error;
    EXPECT_FALSE(HVXSaveRow(*row, &error));
    HVXTagFileStream::setInjectedFailure(false);
    EXPECT_EQ(error.domain(), HVXTagErrorDomain);
    EXPECT_TRUE(row->title()->hasChanged());
    EXPECT_EQ(text(row->title()), QStringLiteral("Unsaved"));
    EXPECT_TRUE(row->artwork()->hasChanged());
    EXPECT_EQ(noticed.size(), 3);
    EXPECT_EQ(fileProperty(song->path(), "TITLE"), QStringLiteral("New title"));
}

// The library shows "Unknown" for a file that names no artist; the tag editor shows the file's
// own empty artist and energy, and a save of another field leaves them out of the file.
TEST_F(TagEditingFileTest, AFileWithoutArtistOrEnergyKeepsThemEmptyThroughASave) {
    const QString file = path(QStringLiteral("untagged.mp3"));
    ASSERT_TRUE(HVXWriteUntaggedAudio(file, HVXFixtureFormat::Mp3Cbr)) << "made by ffmpeg";
    auto song = m_database->newLibrarySong();
    song->setPath(file);
    song->setName(QStringLiteral("untagged"));
    song->setArtist(TagItem::unknownArtist());
    // A tag date one day ahead makes the store's tags look newer than the file just written. The
    // row must still take its artist from the file and not show the store's Unknown.
    song->setTagUpdateDate(QDateTime::currentDateTimeUtc().addDays(1));  // the store's copy
    auto row = loadedRow(song);
    EXPECT_TRUE(row->artist()->value().textOrNull().isEmpty());
    EXPECT_TRUE(row->title()->value().textOrNull().isEmpty());
    EXPECT_EQ(*row->energy()->value().number(), 0);

    row->title()->setValue(TagEditingValue::text(QStringLiteral("Edited")));
    ASSERT_TRUE(HVXSaveRow(*row, nullptr));
    const QMap<QString, QString> tags = HVXProbedTags(file);
    EXPECT_EQ(tags.value(QStringLiteral("title")), QStringLiteral("Edited"));
    // Energy is looked for inside the names, so a field with a longer name that contains the word
    // is caught too.
    for (const QString& name : tags.keys()) {
        EXPECT_NE(name, QStringLiteral("artist"));
        EXPECT_FALSE(name.contains(QStringLiteral("energy"))) << name.toStdString();
    }
    EXPECT_EQ(song->artist(), TagItem::unknownArtist()) << "the library still shows its stand-in";
}

// Each edited field converts whatever kind of value it holds. An image gives an empty title, the
// text x12 gives energy 0 and not 12, and a boolean gives tempo 0 and not 1. Fields that were not
// edited go through the save with their loaded values.
TEST_F(TagEditingFileTest, WritesEveryFieldFromItsValueWhateverItsKind) {
    auto song =
        songWithFile(QStringLiteral("kinds.mp3"), HVXFixtureFormat::Mp3Cbr, [](HVXTag& tag) {
            tag.setGrouping(QStringLiteral("Group"));
            tag.setComment(QStringLiteral("Primary"));
        });
    auto row = loadedRow(song);
    ASSERT_EQ(text(row->grouping()), QStringLiteral("Group"));
    row->title()->setValue(TagEditingValue::image(filledImage(Qt::blue)));
    row->energy()->setValue(TagEditingValue::text(QStringLiteral("x12")));
    row->bpm()->setValue(TagEditingValue::boolean(true));
    row->hasID3v1()->setValue(TagEditingValue::text(QStringLiteral("NO")));
    ASSERT_TRUE(HVXSaveRow(*row, nullptr));
    const auto tag = HVXTag::tagAtPath(song->path(), true);
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->title().isEmpty());
    EXPECT_EQ(tag->energyLevel(), 0);
    EXPECT_EQ(tag->tempo(), 0);
    EXPECT_EQ(tag->grouping(), QStringLiteral("Group")) << "unedited fields keep their values";
    EXPECT_EQ(tag->comment(), QStringLiteral("Primary"));
    EXPECT_EQ(text(row->title()), QString("")) << "reloaded: an absent title is empty text";
}

TEST_F(TagEditingFileTest, StripsID3v1OnlyWhenABooleanYesBecomesABooleanNo) {
    const struct {
        const char* what;
        TagEditingValue original;
        TagEditingValue value;
        bool strip;
    } rows[] = {
        {"YES to NO", TagEditingValue::boolean(true), TagEditingValue::boolean(false), true},
        {"NO to NO", TagEditingValue::boolean(false), TagEditingValue::boolean(false), false},
        {"YES to YES", TagEditingValue::boolean(true), TagEditingValue::boolean(true), false},
        {"YES to 0", TagEditingValue::boolean(true), TagEditingValue::number(0), false},
        {"YES to nothing", TagEditingValue::boolean(true), TagEditingValue(), false},
    };
    auto song = songWithFile(QStringLiteral("strip.mp3"));
    auto row = loadedRow(song);
    const auto tag = HVXTag::tagAtPath(song->path(), true);
    ASSERT_TRUE(tag);
    for (const auto& entry : rows) {
        SCOPED_TRACE(entry.what);
        // The changed mark is true in every case, also where both values are equal, so the result
        // can depend on the two values alone.
        row->setHasID3v1(std::make_shared<Wrapper>(entry.original, entry.value, true,
                                                   PropertyID::HasID3v1, nullptr));
        // Starts from the opposite of the expected result, so applyTo has to set the flag in both
        // directions.
        tag->setShouldStripID3v1Tag(!entry.strip);
        // Applies the row's values to the tag in memory without saving the file, which lets the
        // cases share one tag.
        row->beginSave()->applyTo(*tag);
        EXPECT_EQ(tag->shouldStripID3v1Tag(), entry.strip);
    }
}

// Writes a second, non-primary comment frame into an MP3 file.
void addOtherComment(const QString& file) {
    TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
    // Allocated with new because the tag takes ownership in addFrame and deletes the frame;
    // deleting it here too would free it twice.
    auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    frame->setLanguage("eng");
    // ID3v2 tells comment frames apart by language and description, so this description keeps the
    // frame separate from the primary comment.
    frame->setDescription("Other");
    frame->setText("extra");
    // Creates the ID3v2 tag if the file has none, so the result is not null.
    mpeg.ID3v2Tag(true)->addFrame(frame);
    mpeg.save();
}

// An MP3 file here has two comments, the primary one and the added frame, so 1 left means that the
// other was removed and 2 that both stayed. Text and an empty list remove nothing from the file;
// the M4A file begins with the primary comment alone and must keep it.
TEST_F(TagEditingFileTest, OnlyNothingClearsTheAdditionalComments) {
    const struct {
        const char* what;
        HVXFixtureFormat format;
        TagEditingValue additional;
        int commentsLeft;
    } rows[] = {
        {"cleared", HVXFixtureFormat::Mp3Cbr, TagEditingValue(), 1},
        {"pasted text", HVXFixtureFormat::Mp3Cbr, TagEditingValue::text(QStringLiteral("p")), 2},
        {"empty list", HVXFixtureFormat::Mp3Cbr, TagEditingValue::comments({}), 2},
        {"cleared on an M4A file", HVXFixtureFormat::M4aAac, TagEditingValue(), 1},
    };
    int index = 0;
    for (const auto& entry : rows) {
        SCOPED_TRACE(entry.what);
        const bool mp3 = entry.format == HVXFixtureFormat::Mp3Cbr;
        auto song = songWithFile(
            QStringLiteral("comments%1.%2").arg(++index).arg(mp3 ? "mp3" : "m4a"), entry.format,
            [](HVXTag& tag) { tag.setComment(QStringLiteral("Primary")); });
        // Comes before the row is loaded, since the row takes its comments from the file at that
        // point.
        if (mp3) addOtherComment(song->path());
        auto row = loadedRow(song);
        row->additionalComments()->setValue(entry.additional);
        HVXError error;
        EXPECT_TRUE(HVXSaveRow(*row, &error));
        const auto tag = HVXTag::tagAtPath(song->path(), true);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->allComments().size(), entry.commentsLeft);
        EXPECT_EQ(tag->comment(), QStringLiteral("Primary"));
        EXPECT_FALSE(row->hasChanges());
    }
}

TEST_F(TagEditingFileTest, OddTextsGetTheTagLayersAnswerAndLeaveTheRowWhole) {
    // 0xD800 is the first half of a UTF-16 pair; followed by x it has no second half and cannot be
    // encoded as valid UTF-8.
    const QString surrogate = QString(QChar(0xD800)) + QStringLiteral("x");
    const struct {
        const char* what;
        QString title;
    } rows[] = {
        {"1 MB title", QString(1 << 20, u'a')},
        {"NUL inside", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")},
        {"lone surrogate", surrogate},
    };
    auto song = songWithFile(QStringLiteral("odd.mp3"));
    auto row = loadedRow(song);
    for (const auto& entry : rows) {
        SCOPED_TRACE(entry.what);
        row->title()->setValue(TagEditingValue::text(entry.title));
        HVXError error;
        // Either answer of the tag layer is accepted. What counts is that the row agrees with it:
        // saved and without changes, or failed with the typed title still pending.
        if (HVXSaveRow(*row, &error)) {
            EXPECT_FALSE(row->hasChanges());
            EXPECT_TRUE(row->title()->value().text());
        } else {
            EXPECT_EQ(text(row->title()), entry.title);
            EXPECT_TRUE(row->title()->hasChanged());
        }
        EXPECT_EQ(row->allWrappers().size(), 12u);
    }
}

TEST_F(TagEditingFileTest, ArtworkIsReadOnceAndOnlyWhenNeeded) {
    const QImage cover = filledImage(Qt::darkGreen, 100);
    auto song = songWithFile(QStringLiteral("art.mp3"), HVXFixtureFormat::Mp3Cbr,
                             [&](HVXTag& tag) { tag.replaceOriginalImage(cover); });
    auto row = loadedRow(song);
    // Created after the row is loaded, so that loading does not count towards the openings checked
    // below.
    HVXCountingTagOpener opener;

    // With the flag off, the read returns an empty image and no file is opened.
    row->setHasArtwork(false);
    EXPECT_TRUE(row->fullSizeAlbumArtwork().isNull());
    EXPECT_EQ(opener.opens(), 0);
    row->setHasArtwork(true);

    // Read off the main thread, as the table's artwork queue does; installed on the main thread.
    QImage read;
    // Written by the reader thread and polled on the main one, hence atomic; the image itself is
    // plain and is read after join, which orders the two threads.
    std::atomic<bool> done = false;
    std::thread reader([&] {
        read = row->fullSizeAlbumArtwork();
        done = true;
    });
    // The song's file URL is read on the main thread: keep it turning.
    EXPECT_TRUE(HVXRunUntil([&] { return done.load(); }));
    reader.join();
    EXPECT_FALSE(read.isNull());
    EXPECT_EQ(opener.opens(), 1);
    // The reader already has its image, but the wrapper is installed on the main thread, so it may
    // need another turn of the event loop.
    ASSERT_TRUE(HVXRunUntil([&] { return row->artwork() != nullptr; }));
    EXPECT_TRUE(row->hasArtwork());
    EXPECT_FALSE(row->artwork()->hasChanged());
    EXPECT_EQ(row->wrapper(PropertyID::Artwork), row->artwork());

    EXPECT_EQ(row->fullSizeAlbumArtwork(), read) << "the wrapper's image";
    EXPECT_EQ(opener.opens(), 1);

    // Editing and reverting the artwork swaps the strip and back.
    const QImage originalStrip = TagEditingFile::croppedAlbumArtworkFromFullSizeArtwork(read);
    row->artwork()->setValue(TagEditingValue::image(filledImage(Qt::yellow)));
    EXPECT_NE(row->croppedAlbumArtwork(), originalStrip);
    // Nothing means that the artwork is removed, so the image, the strip and the flag all say that
    // there is none, without a fallback to the picture in the file.
    row->artwork()->setValue({});
    EXPECT_TRUE(row->croppedAlbumArtwork().isNull());
    EXPECT_FALSE(row->hasArtwork());
    EXPECT_TRUE(row->fullSizeAlbumArtwork().isNull());
    row->artwork()->setValue(row->artwork()->originalValue());
    row->artwork()->setHasChanged(false);
    EXPECT_EQ(row->croppedAlbumArtwork(), originalStrip);
    EXPECT_TRUE(row->hasArtwork());
    // Looks the strip up under the row's current key, which after the revert leads to the original
    // strip and not to the yellow one.
    const HVXAlbumArtworkOwner owner(row, row->croppedAlbumArtworkKey(),
                                     [](TagEditingFile&, const QImage&) {});
    EXPECT_EQ(HVXAlbumArtworkCache::sharedCache().croppedAlbumArtworkForSong(owner), originalStrip);
}

// Replaces the MP3 file's pictures with one picture frame holding these bytes.
void setPictureBytes(const QString& file, const QByteArray& bytes) {
    TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
    TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag(true);
    // Without this the new frame would be a second picture, and a reader could find the old one
    // first.
    tag->removeFrames("APIC");
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/png");
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    // The length is passed because picture bytes can hold zeros, which would end a string early.
    frame->setPicture(TagLib::ByteVector(bytes.constData(), uint(bytes.size())));
    tag->addFrame(frame);
    mpeg.save();
}

TEST_F(TagEditingFileTest, UnreadableArtworkIsNothingAndNoError) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // At 4 bytes a pixel, 1500 * 1500 pixels decode to 9,000,000 bytes, far over a limit of 1 MB,
    // though the PNG of a single colour is small.
    filledImage(Qt::red, 1500).save(&buffer, "PNG");
    const struct {
        const char* what;
        QByteArray bytes;
        // The first case passes the current limit, so nothing changes there and the bytes alone
        // make the read fail.
        int allocationLimitMB;
    } rows[] = {
        {"not an image", QByteArray("definitely not a picture"), QImageReader::allocationLimit()},
        {"over the reader's limit", png, 1},
    };
    int index = 0;
    for (const auto& entry : rows) {
        SCOPED_TRACE(entry.what);
        auto song = songWithFile(QStringLiteral("bad%1.mp3").arg(++index));
        setPictureBytes(song->path(), entry.bytes);
        auto row = loadedRow(song);
        // The limit is global to the process, so it is restored as soon as the read is done.
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(entry.allocationLimitMB);
        EXPECT_TRUE(row->fullSizeAlbumArtwork().isNull());
        QImageReader::setAllocationLimit(limit);
        // An unreadable picture still leads to a wrapper, one that holds nothing.
        ASSERT_TRUE(HVXRunUntil([&] { return row->artwork() != nullptr; }));
        EXPECT_TRUE(row->artwork()->value().isNothing());
        EXPECT_FALSE(row->hasArtwork());
    }
}

// A WAV file's tag carries no pictures: its row offers no artwork to edit, so none is staged,
// shown as saved and silently left out of the file; every other format takes one.
TEST_F(TagEditingFileTest, ArtworkIsOfferedOnlyWhereTheFilesTagCarriesIt) {
    for (const HVXTaggedFormat& format : HVXTaggedFormats()) {
        SCOPED_TRACE(format.extension);
        const bool carriesArtwork = QByteArray(format.extension) != "wav";
        auto song = songWithFile(QStringLiteral("art.%1").arg(format.extension), format.format);
        auto row = loadedRow(song);
        EXPECT_TRUE(row->fullSizeAlbumArtwork().isNull());
        // Waits for the flag and not for a wrapper, because a WAV row does not get one.
        ASSERT_TRUE(HVXRunUntil([&] { return !row->hasArtwork(); }));
        EXPECT_EQ(row->wrapper(PropertyID::Artwork) != nullptr, carriesArtwork);

        row->title()->setValue(TagEditingValue::text(QStringLiteral("Saved")));
        if (row->artwork()) row->artwork()->setValue(TagEditingValue::image(filledImage(Qt::red)));
        HVXError error;
        ASSERT_TRUE(HVXSaveRow(*row, &error));
        EXPECT_EQ(row->wrapper(PropertyID::Artwork) != nullptr, carriesArtwork) << "after a save";
        EXPECT_EQ(row->hasArtwork(), carriesArtwork);
        EXPECT_EQ(HVXArtworkSong::pictureOfFileIfRead(song->path()).value_or(QImage()).isNull(),
                  !carriesArtwork);
    }
}

TEST_F(TagEditingFileTest, RowOfADeletedSongReadsAndSavesNothing) {
    auto song = songWithFile(QStringLiteral("gone.mp3"), HVXFixtureFormat::Mp3Cbr,
                             [](HVXTag& tag) { tag.replaceOriginalImage(filledImage(Qt::cyan)); });
    auto row = loadedRow(song);
    row->title()->setValue(TagEditingValue::text(QStringLiteral("Edit")));
    m_database->removeSongs({song}, m_database->libraryCollection());
    ASSERT_TRUE(HVXRunUntil([&] { return row->tagItem() == nullptr; }));
    HVXCountingTagOpener opener;
    // Set again now that the item is gone, so that the save below meets an edit and still succeeds
    // without writing it.
    row->title()->setValue(TagEditingValue::text(QStringLiteral("Edit")));
    EXPECT_TRUE(row->fullSizeAlbumArtwork().isNull());
    EXPECT_TRUE(HVXSaveRow(*row, nullptr));
    row->reloadFromTagItem();
    // Covers the artwork read, the save and the reload since the opener was created: none of them
    // opened the file.
    EXPECT_EQ(opener.opens(), 0);
    // This is the title that songWithFile wrote, so the edit did not reach the file.
    EXPECT_EQ(fileProperty(song->path(), "TITLE"), QStringLiteral("Title"));
}

}  // namespace
