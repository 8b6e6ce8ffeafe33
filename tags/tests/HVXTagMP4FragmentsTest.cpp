// M4A files whose media data is found through offsets besides the chunk offset tables: fragmented
// files as ffmpeg writes them from streams (an empty movie box, fragments holding the file offset
// of their data, a random access index at the end), with a segment index behind or in front of
// the movie box, and a movie whose sample tables give auxiliary data by file offset. After every
// save each of those offsets points at the bytes it pointed at, ffmpeg decodes the same samples
// and reads the new tag; offsets no save could move are refused before any write.
#include <gtest/gtest.h>

#include <QDir>
#include <QtEndian>

#include "HVXTagID3TestBytes.h"
#include "HVXTagMP4TestBoxes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestPrograms.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagCopy.h"
#include "tests/support/HVXTestSupport.h"

namespace {
quint64 numberAt(const QByteArray& file, qsizetype at, int width) {
    return width == 8 ? qFromBigEndian<quint64>(file.constData() + at)
                      : qFromBigEndian<quint32>(file.constData() + at);
}

// Each offset into the media data (a track fragment's base offset, a random access entry, the
// start of what a segment index indexes, an auxiliary offset of a sample table): its box and the
// 16 bytes it points at.
QList<QByteArray> pointedBytes(const QByteArray& file) {
    QList<QByteArray> pointed;
    const auto boxes = HVXTestBoxesOf(file);
    EXPECT_TRUE(boxes) << "the boxes do not walk to the end";
    for (const HVXTestBox& box : boxes.value_or(QList<HVXTestBox>())) {
        const qsizetype body = box.body();
        const int width = file[body] == 1 ? 8 : 4;
        const auto point = [&](quint64 target) {
            pointed.append(box.path.right(4) + file.mid(qsizetype(target), 16));
        };
        if (box.path.endsWith("traf/tfhd") && (numberAt(file, body, 4) & 1) != 0) {
            point(numberAt(file, body + 8, 8));
        } else if (box.path == "mfra/tfra") {
            const quint64 sizes = numberAt(file, body + 8, 4);
            const qsizetype entry =
                2 * width + (sizes >> 4 & 3) + (sizes >> 2 & 3) + (sizes & 3) + 3;
            for (quint64 i = 0; i < numberAt(file, body + 12, 4); ++i) {
                point(numberAt(file, body + 16 + qsizetype(i) * entry + width, width));
            }
        } else if (box.path == "sidx") {
            point(quint64(box.end()) + numberAt(file, body + 12 + width, width));
        } else if (box.path.endsWith("stbl/saio")) {
            for (quint64 i = 0; i < numberAt(file, body + 4, 4); ++i) {
                point(numberAt(file, body + 8 + qsizetype(i) * width, width));
            }
        }
    }
    return pointed;
}

// The file with its segment index moved in front of its movie box: what it indexes stays where
// it was, further from the index's end by the movie box.
QByteArray withIndexInFront(const QByteArray& file) {
    const QList<HVXTestBox> boxes = HVXTestBoxesOf(file).value_or(QList<HVXTestBox>());
    const HVXTestBox* movie = HVXTestFindBox(boxes, "moov");
    const HVXTestBox* index = HVXTestFindBox(boxes, "sidx");
    EXPECT_TRUE(movie && index && index->offset == movie->end());
    if (!movie || !index) return QByteArray();
    QByteArray moved = file.mid(index->offset, index->size);
    const int width = moved[8] == 1 ? 8 : 4;
    const qsizetype at = 8 + 12 + width;
    const quint64 first = numberAt(moved, at, width) + quint64(movie->size);
    width == 8 ? qToBigEndian(first, moved.data() + at)
               : qToBigEndian(quint32(first), moved.data() + at);
    return file.left(movie->offset) + moved + file.mid(movie->offset, movie->size) +
           file.mid(index->end());
}

// The file (movie box first) with a sample table giving auxiliary data at the first byte of the
// media data by its file offset.
QByteArray withAuxiliaryOffset(const QByteArray& file) {
    const QByteArray table = "moov/trak/mdia/minf/stbl";
    const QList<HVXTestBox> boxes = HVXTestBoxesOf(file).value_or(QList<HVXTestBox>());
    const HVXTestBox* samples = HVXTestFindBox(boxes, table);
    EXPECT_TRUE(samples);
    if (!samples) return QByteArray();
    // Version 0, no type, one 32-bit offset, filled in below.
    const QByteArray offsets =
        HVXTestMakeBox("saio", QByteArray(4, '\0') + HVXTestBigEndian32(1) + HVXTestBigEndian32(0));
    QByteArray result = HVXTestInsertIntoBox(file, table, samples->end(), offsets);
    const QList<HVXTestBox> now = HVXTestBoxesOf(result).value_or(QList<HVXTestBox>());
    const HVXTestBox* media = HVXTestFindBox(now, "mdat");
    const HVXTestBox* saio = HVXTestFindBox(now, table + "/saio");
    EXPECT_TRUE(media && saio && saio->offset < media->offset);
    if (!media || !saio) return QByteArray();
    qToBigEndian(quint32(media->body()), result.data() + saio->body() + 8);
    return result;
}

class HVXTagMP4FragmentsTest : public HVXTemporaryFolderTest {
protected:
    // ffmpeg's fragments of a quarter second, with the movie flags given.
    QByteArray fragmented(const QString& name, const QString& flags) {
        return HVXTestFFmpegFile(folder(), name,
                                 {"-c:a", "aac", "-metadata", "title=Song", "-frag_duration",
                                  "250000", "-movflags", flags});
    }
    // As a stream is cut: an empty movie box, then fragments with the file offsets of their data.
    QByteArray streamFile() { return fragmented("stream.m4a", "frag_keyframe+empty_moov"); }

    QList<HVXTestSample> samples() {
        const QByteArray indexed = fragmented("indexed.m4a", "dash+frag_keyframe+global_sidx");
        return {
            {"fragments with file offsets and a random access index", streamFile()},
            {"fragments counted from their own box, a segment index behind the movie", indexed},
            {"a segment index in front of the movie", withIndexInFront(indexed)},
            {"auxiliary data at a file offset",
             withAuxiliaryOffset(HVXTestFFmpegFile(
                 folder(), "faststart.m4a",
                 {"-c:a", "aac", "-metadata", "title=Song", "-movflags", "+faststart"}))},
        };
    }
};
}  // namespace

TEST_F(HVXTagMP4FragmentsTest, EveryOffsetPointsAtItsBytesAfterASave) {
    const QList<HVXTestSample> files = samples();
    for (const HVXTestSample& sample : files) {
        ASSERT_FALSE(sample.bytes.isEmpty()) << sample.name;
        ASSERT_FALSE(pointedBytes(sample.bytes).isEmpty()) << sample.name;
    }
    const QString longTitle(3000, u't');
    const QList<HVXTestEdit> edits = {
        {"no change", [](HVXTag&) {}, {}, {}},
        // ffmpeg does not show the tempo item: its bytes are looked at below.
        {"tempo", [](HVXTag& tag) { tag.setTempo(124); }, {}, {"tmpo"}},
        {"title",
         [&](HVXTag& tag) { tag.setTitle(longTitle); },
         {{"title", longTitle}},
         {"\xa9nam"}},
        {"key", [](HVXTag& tag) { tag.setInitialKey("8A"); }, {{"initialkey", "8A"}}, {"----"}},
    };
    const QList<HVXTestSavedEdit> saved = HVXTestSaveEveryEdit(files, edits, "m4a", folder());
    ASSERT_EQ(saved.size(), files.size() * edits.size());
    QStringList decodedFiles;
    for (const HVXTestSavedEdit& one : saved) decodedFiles << one.before << one.after;
    const QList<QByteArray> decoded = HVXTestDecodedAudio(decodedFiles, folder());
    for (const HVXTestSavedEdit& one : saved) {
        SCOPED_TRACE(std::string(one.sample->name) + ", " + one.edit->name);
        const QByteArray after = HVXTestReadFile(one.after);
        if (one.edit->changedIds.isEmpty()) {
            EXPECT_EQ(after, one.sample->bytes);
        }
        EXPECT_EQ(one.tags, one.expectedTags);
        if (one.edit->changedIds == QList<QByteArray>{"tmpo"}) {
            const auto boxes = HVXTestBoxesOf(after).value_or(QList<HVXTestBox>());
            const HVXTestBox* tempo = HVXTestFindBox(boxes, "moov/udta/meta/ilst/tmpo");
            ASSERT_TRUE(tempo);
            // The item's data atom: its header, type and locale, then the 16-bit value.
            EXPECT_EQ(after.mid(tempo->body(), tempo->size - 8).right(2), QByteArray("\0\x7c", 2));
        }
        EXPECT_EQ(pointedBytes(after), pointedBytes(one.sample->bytes));
        const qsizetype at = 2 * (&one - saved.constData());
        EXPECT_FALSE(decoded[at].isEmpty());
        EXPECT_EQ(decoded[at + 1], decoded[at]);
    }
}

// The tag copy saves through TagLib alone: its offsets are moved too.
TEST_F(HVXTagMP4FragmentsTest, ACopiedTagKeepsTheFragmentsAudio) {
    const QByteArray stream = streamFile();
    const QString source = path("source.m4a");
    HVXTestWriteFile(source,
                     HVXTestFFmpegFile(folder(), "tagged.m4a",
                                       {"-c:a", "aac", "-metadata",
                                        QStringLiteral("title=%1").arg(QString(3000, u't'))}));
    const QString copy = path("copy.m4a");
    const QString original = path("original.m4a");
    HVXTestWriteFile(copy, stream);
    HVXTestWriteFile(original, stream);
    ASSERT_TRUE(HVXCopyTagMP4(source, copy));
    const QByteArray after = HVXTestReadFile(copy);
    EXPECT_GT(after.size(), stream.size() + 3000);
    EXPECT_EQ(pointedBytes(after), pointedBytes(stream));
    const QList<QByteArray> decoded = HVXTestDecodedAudio({original, copy}, folder());
    EXPECT_EQ(decoded.value(1), decoded.value(0));
}

TEST_F(HVXTagMP4FragmentsTest, OffsetsNoSaveCouldMoveAreRefusedBeforeAnyWrite) {
    const QByteArray stream = streamFile();
    const QList<HVXTestBox> boxes = HVXTestBoxesOf(stream).value_or(QList<HVXTestBox>());
    QList<const HVXTestBox*> headers;
    for (const HVXTestBox& box : boxes) {
        if (box.path == "moof/traf/tfhd") headers.append(&box);
    }
    const HVXTestBox* movie = HVXTestFindBox(boxes, "moov");
    const HVXTestBox* table = HVXTestFindBox(boxes, "mfra/tfra");
    ASSERT_TRUE(movie && table && headers.size() > 2);
    const auto changed = [&](qsizetype at, const QByteArray& bytes) {
        return QByteArray(stream).replace(at, bytes.size(), bytes);
    };
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } rows[] = {
        {"a fragment's base offset inside the movie box",
         changed(headers[1]->body() + 8,
                 QByteArray(4, '\0') + HVXTestBigEndian32(quint32(movie->offset + 8))),
         "its \"tfhd\" box points into the movie box"},
        {"a random access table counting more entries than it holds",
         changed(table->body() + 12, HVXTestBigEndian32(1000)),
         "its \"tfra\" box is shorter than its contents"},
        {"a random access table running past its index",
         changed(table->offset, HVXTestBigEndian32(quint32(table->size + 100))),
         "a box in its \"mfra\" box runs past that box's end"},
    };
    // A folder of its own, to see that nothing is left beside the file.
    ASSERT_TRUE(QDir(folder()).mkdir("damaged"));
    const QString file = path("damaged/damaged.m4a");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXTestWriteFile(file, row.bytes);
        const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        ASSERT_TRUE(tag);
        tag->setTitle(QString(3000, u't'));
        HVXError error;
        EXPECT_FALSE(tag->save(&error));
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(row.reason)))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(HVXTestReadFile(file), row.bytes);
        EXPECT_EQ(QDir(path("damaged")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"damaged.m4a"});
    }
}
