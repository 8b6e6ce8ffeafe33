// M4A files in the layouts other programs write (the movie box behind or before the media data,
// either of them with a 64-bit size, the item list last in "meta" or between free boxes, a
// numeric genre, a second user data box with items of its own): after every save a box walker reads
// the file end to end, the items the save did not touch keep their bytes and order, ffmpeg reads
// the tags and the decoded audio is unchanged; a save with no change leaves the file as it was.
// Chunk offset tables the save could not rewrite within their boxes, wherever TagLib finds them,
// are refused before any write.
#include <gtest/gtest.h>

#include <QtEndian>
#include <functional>
#include <memory>
#include <optional>

#include "HVXTagID3TestBytes.h"
#include "HVXTagMP4TestBoxes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestPrograms.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
// A numeric genre item (ID3 genre 17, "Rock", plus one).
QByteArray numericGenre() {
    return HVXTestBigEndian32(26) + "gnre" + HVXTestBigEndian32(18) + "data" +
           QByteArray::fromHex(
               "000000000000000000"
               "12");
}

QByteArray freeBox(int size) {
    return HVXTestBigEndian32(quint32(size)) + "free" + QByteArray(size - 8, '\0');
}

// The file with the box at path given a 64-bit size: its header grows by 8 bytes.
QByteArray withLargeSize(const QByteArray& file, const QByteArray& path) {
    const QList<HVXTestBox> boxes = HVXTestBoxesOf(file).value_or(QList<HVXTestBox>());
    const HVXTestBox* large = HVXTestFindBox(boxes, path);
    EXPECT_TRUE(large) << path.toStdString();
    if (!large) return QByteArray();
    const qsizetype at = large->offset;
    QByteArray result = HVXTestInsertIntoBox(file, path, at + 8, QByteArray(8, '\0'));
    qToBigEndian(quint32(1), result.data() + at);
    qToBigEndian(quint64(large->size + 8), result.data() + at + 8);
    return result;
}

// The media data given a 64-bit size in place of the 8-byte free box ffmpeg writes before it for
// that: the samples stay where they are.
QByteArray withLargeMediaData(const QByteArray& file) {
    const QList<HVXTestBox> boxes = HVXTestBoxesOf(file).value_or(QList<HVXTestBox>());
    const HVXTestBox* media = HVXTestFindBox(boxes, "mdat");
    EXPECT_TRUE(media && media->offset >= 8 && file.mid(media->offset - 8, 8) == freeBox(8));
    if (!media) return QByteArray();
    QByteArray result = file;
    const QByteArray header = HVXTestBigEndian32(1) + "mdat" + QByteArray(8, '\0');
    result.replace(media->offset - 8, 16, header);
    qToBigEndian(quint64(media->size + 8), result.data() + media->offset);
    return result;
}

const QByteArray kItemList = "moov/udta/meta/ilst";

// The file with a second user data box at the end of the movie, its item list holding the title
// and an artist of its own (which readers taking every user data box show, the last one's first).
QByteArray withSecondUserData(const QByteArray& file) {
    const auto text = [](const char* name, const QByteArray& value) {
        return HVXTestMakeBox(
            name, HVXTestMakeBox("data", HVXTestBigEndian32(1) + QByteArray(4, '\0') + value));
    };
    const QByteArray handler =
        HVXTestMakeBox("hdlr", QByteArray(8, '\0') + "mdirappl" + QByteArray(9, '\0'));
    const QByteArray items = text("\xa9nam", "Song") + text(
                                                           "\xa9"
                                                           "ART",
                                                           "Artist");
    const QByteArray data = HVXTestMakeBox(
        "udta",
        HVXTestMakeBox("meta", QByteArray(4, '\0') + handler + HVXTestMakeBox("ilst", items)));
    const QList<HVXTestBox> boxes = HVXTestBoxesOf(file).value_or(QList<HVXTestBox>());
    const HVXTestBox* movie = HVXTestFindBox(boxes, "moov");
    EXPECT_TRUE(movie);
    return movie ? HVXTestInsertIntoBox(file, "moov", movie->end(), data) : QByteArray();
}

// The item list's items as the file holds them.
QList<QByteArray> itemsOf(const QByteArray& file) {
    QList<QByteArray> items;
    const auto boxes = HVXTestBoxesOf(file);
    if (!boxes) return items;
    for (const HVXTestBox& box : *boxes) {
        if (box.path.startsWith(kItemList + '/')) items.append(file.mid(box.offset, box.size));
    }
    return items;
}

class HVXTagMP4LayoutsTest : public HVXTemporaryFolderTest {
protected:
    QList<HVXTestSample> layouts() {
        const QStringList metadata = {"-c:a",       "aac",       "-metadata",
                                      "title=Song", "-metadata", "composer=Composer"};
        const QByteArray movieLast = HVXTestFFmpegFile(folder(), "last.m4a", metadata);
        const QByteArray movieFirst = HVXTestFFmpegFile(
            folder(), "first.m4a", metadata + QStringList{"-movflags", "+faststart"});
        const auto genreLast = [](const QByteArray& file) {
            const auto boxes = HVXTestBoxesOf(file).value_or(QList<HVXTestBox>());
            const HVXTestBox* list = HVXTestFindBox(boxes, kItemList);
            EXPECT_TRUE(list);
            if (!list) return QByteArray();
            return HVXTestInsertIntoBox(file, kItemList, list->offset + list->size, numericGenre());
        };
        const auto betweenFree = [&](const QByteArray& file) {
            const QByteArray genre = genreLast(file);
            const QList<HVXTestBox> boxes = HVXTestBoxesOf(genre).value_or(QList<HVXTestBox>());
            const HVXTestBox* list = HVXTestFindBox(boxes, kItemList);
            if (!list) return QByteArray();
            const qsizetype listAt = list->offset;
            const qsizetype listEnd = list->offset + list->size;
            const QByteArray after =
                HVXTestInsertIntoBox(genre, "moov/udta/meta", listEnd, freeBox(64));
            return HVXTestInsertIntoBox(after, "moov/udta/meta", listAt, freeBox(32));
        };
        return {
            {"numeric genre, item list last, movie last", genreLast(movieLast)},
            {"64-bit media data before the movie", withLargeMediaData(genreLast(movieLast))},
            {"64-bit movie last", withLargeSize(genreLast(movieLast), "moov")},
            {"numeric genre, item list last, movie first", genreLast(movieFirst)},
            {"free boxes around the item list, movie first", betweenFree(movieFirst)},
            {"free boxes around the item list, movie last", betweenFree(movieLast)},
            {"a second user data box, movie last", withSecondUserData(genreLast(movieLast))},
            {"a second user data box, movie first", withSecondUserData(genreLast(movieFirst))},
        };
    }

    static QList<HVXTestEdit> edits() {
        return {
            {"no change", [](HVXTag&) {}, {{"title", "Song"}}, {}},
            {"key and tempo", HVXTestSetKeyAndTempo, {{"initialkey", "8A"}}, {"----", "tmpo"}},
            {"long title",
             [](HVXTag& tag) { tag.setTitle(QString(3000, QLatin1Char('t'))); },
             {{"title", QString(3000, QLatin1Char('t'))}},
             {"\xa9nam"}},
        };
    }
};
}  // namespace

TEST_F(HVXTagMP4LayoutsTest, BoxesWalkEndToEndAndUntouchedItemsKeepTheirBytes) {
    const QList<HVXTestSample> files = layouts();
    for (const HVXTestSample& layout : files) {
        ASSERT_TRUE(HVXTestBoxesOf(layout.bytes)) << layout.name;
        ASSERT_TRUE(layout.bytes.contains(numericGenre())) << layout.name;
    }
    const QList<HVXTestEdit> changes = edits();
    const QList<HVXTestSavedEdit> saved = HVXTestSaveEveryEdit(files, changes, "m4a", folder());
    EXPECT_EQ(saved.size(), files.size() * changes.size());
    for (const HVXTestSavedEdit& one : saved) {
        SCOPED_TRACE(std::string(one.sample->name) + ", " + one.edit->name);
        EXPECT_EQ(one.tags, one.expectedTags);
        const QByteArray file = HVXTestReadFile(one.after);
        const auto boxes = HVXTestBoxesOf(file);
        ASSERT_TRUE(boxes) << "the boxes do not walk to the end";
        // Every box of "meta" is one a walker knows: no bytes that are no box.
        for (const HVXTestBox& box : *boxes) {
            if (box.path.startsWith("moov/udta/meta/") && !box.path.startsWith(kItemList + '/')) {
                const QByteArray name = box.path.mid(15);
                EXPECT_TRUE(name == "hdlr" || name == "ilst" || name == "free")
                    << name.toStdString();
            }
        }
        if (one.edit->changedIds.isEmpty()) EXPECT_EQ(file, one.sample->bytes);
        const QList<QByteArray> written = itemsOf(file);
        QList<QByteArray> untouched;
        for (const QByteArray& item : itemsOf(one.sample->bytes)) {
            if (!one.edit->changedIds.contains(item.mid(4, 4))) untouched.append(item);
        }
        QList<QByteArray> kept;
        for (const QByteArray& item : written) {
            if (untouched.contains(item)) kept.append(item);
        }
        EXPECT_EQ(kept, untouched) << "the untouched items keep their bytes and order";
        EXPECT_EQ(HVXTestDecodedAudio(one.after), HVXTestDecodedAudio(one.before));
    }
}

TEST_F(HVXTagMP4LayoutsTest, BytesThatAreNoAtomAreRefusedByTheirPlace) {
    const QByteArray made = HVXTestFFmpegFile(folder(), "song.m4a", {"-c:a", "aac"});
    // A size past the end of the file, and no name.
    const QByteArray bytes = made + HVXTestBigEndian32(1000) + QByteArray(8, '\0');
    const QString file = path("cut.m4a");
    HVXTestWriteFile(file, bytes);
    std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
    ASSERT_TRUE(tag);
    tag->setTempo(124);
    HVXError error;
    EXPECT_FALSE(tag->save(&error));
    EXPECT_TRUE(error.localizedDescription().contains(
        QStringLiteral("bytes that are no atom at byte %1").arg(made.size())))
        << error.localizedDescription().toStdString();
    EXPECT_EQ(HVXTestReadFile(file), bytes);
}

TEST_F(HVXTagMP4LayoutsTest, ChunkOffsetTablesWhereverTagLibFindsThemAreCheckedBeforeAnyWrite) {
    const QByteArray made = HVXTestFFmpegFile(folder(), "song.m4a", {"-c:a", "aac"});
    const QByteArray table = "moov/trak/mdia/minf/stbl/stco";
    const QByteArray sampleDescriptions = "moov/trak/mdia/minf/stbl/stsd";
    const auto withCount = [&](QByteArray file, quint32 count) {
        const QList<HVXTestBox> boxes = HVXTestBoxesOf(file).value_or(QList<HVXTestBox>());
        const HVXTestBox* found = HVXTestFindBox(boxes, table);
        EXPECT_TRUE(found);
        if (found) qToBigEndian(count, file.data() + found->offset + 12);
        return file;
    };
    // A table of the name, counting 0xFFFFFFFF entries and holding none.
    const auto endless = [](const char* name) {
        return HVXTestMakeBox(name, QByteArray(4, '\0') + "\xFF\xFF\xFF\xFF");
    };
    const auto atEndOf = [](const QByteArray& file, const QByteArray& path,
                            const QByteArray& bytes) {
        const QList<HVXTestBox> boxes = HVXTestBoxesOf(file).value_or(QList<HVXTestBox>());
        const HVXTestBox* container = HVXTestFindBox(boxes, path);
        EXPECT_TRUE(container) << path.toStdString();
        return container
                   ? HVXTestInsertIntoBox(file, path, container->offset + container->size, bytes)
                   : QByteArray();
    };
    // The sample descriptions' body starts with 8 bytes of version, flags and count.
    const QByteArray nested =
        HVXTestMakeBox("minf", HVXTestMakeBox("stsd", QByteArray(8, '\0') + endless("co64")));
    const struct {
        const char* label;
        QByteArray bytes;
        const char* reason;
    } rows[] = {
        {"stco under a 64-bit movie", withCount(withLargeSize(made, "moov"), 0xFFFFFFFF),
         "its \"stco\" atom declares more chunk offsets than it holds"},
        {"stco with a 64-bit size", withLargeSize(made, table),
         "its \"stco\" atom declares more chunk offsets than it holds"},
        {"stco in the sample descriptions", atEndOf(made, sampleDescriptions, endless("stco")),
         "its \"stco\" atom declares more chunk offsets than it holds"},
        {"co64 in the sample descriptions under a 64-bit movie",
         withLargeSize(atEndOf(made, sampleDescriptions, endless("co64")), "moov"),
         "its \"co64\" atom declares more chunk offsets than it holds"},
        {"co64 in sample descriptions nested in the sample descriptions",
         atEndOf(made, sampleDescriptions, nested),
         "its \"co64\" atom declares more chunk offsets than it holds"},
        {"a sound stco in the item list",
         atEndOf(made, kItemList,
                 HVXTestMakeBox(
                     "stco", QByteArray(4, '\0') + HVXTestBigEndian32(1) + HVXTestBigEndian32(8))),
         "its \"stco\" atom lies in the item list the save writes anew"},
    };
    const QString file = path("damaged.m4a");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_FALSE(row.bytes.isEmpty());
        HVXTestWriteFile(file, row.bytes);
        std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        ASSERT_TRUE(tag);
        // A comment long enough to move what follows the item list.
        tag->setComment(QString(5000, u'c'));
        HVXError error;
        EXPECT_FALSE(tag->save(&error));
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(row.reason)))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(HVXTestReadFile(file), row.bytes);
    }
}
