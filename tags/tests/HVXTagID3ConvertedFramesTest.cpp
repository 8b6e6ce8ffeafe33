// Version 2.3 tags holding the frames TagLib converts between versions (dates, original dates,
// people lists): saves keep them as the file had them, edits write 2.3's frames, and ffmpeg reads
// back every value.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestPrograms.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
struct Sample {
    const char* name;
    QByteArray bytes;
};

struct Edit {
    const char* name;
    std::function<void(HVXTag&)> apply;
    QVariantMap expected;        // ffmpeg's names (lower case) and values
    QList<QByteArray> frameIds;  // the frames the edit may change
};

QByteArray v3Frame(const char* id, const QByteArray& body) { return HVXTestID3Frame(3, id, body); }

QList<QByteArray> frameIdsOf(const QByteArray& tag) {
    QList<QByteArray> ids;
    for (const auto& frame :
         HVXTestID3Frames(tag).value_or(decltype(HVXTestID3Frames(tag))::value_type())) {
        ids.append(frame.first);
    }
    return ids;
}

class HVXTagID3ConvertedFramesTest : public HVXTemporaryFolderTest {
protected:
    QList<Sample> samples() {
        const QByteArray audio = HVXTestAfterLeadingTag(
            HVXTestFFmpegFile(folder(), "plain.mp3", {"-c:a", "libmp3lame", "-write_id3v2", "0"}));
        const QByteArray title = v3Frame("TIT2", HVXTestLatin1Text("Song"));
        const auto hand = [&](const QByteArray& frames) {
            return HVXTestID3Tag(3, title + frames, 32) + audio;
        };
        return {
            {"ffmpeg's TYER and TDAT",
             HVXTestFFmpegFile(folder(), "date.mp3",
                               {"-c:a", "libmp3lame", "-id3v2_version", "3", "-metadata",
                                "date=2001-03-05", "-metadata", "title=Song"})},
            {"UTF-16 TYER, TDAT and TIME", hand(v3Frame("TYER", HVXTestUTF16Text("2001")) +
                                                v3Frame("TDAT", HVXTestLatin1Text("0503")) +
                                                v3Frame("TIME", HVXTestLatin1Text("1020")))},
            {"TDRC", hand(v3Frame("TDRC", HVXTestLatin1Text("2001-03-05")))},
            {"TMCL and TIPL",
             hand(v3Frame("TMCL", HVXTestLatin1Text(QByteArray("Guitar\0Ann", 10))) +
                  v3Frame("TIPL", HVXTestLatin1Text(QByteArray("Producer\0Bob", 12))))},
            {"TORY beside TYER", hand(v3Frame("TORY", HVXTestLatin1Text("1999")) +
                                      v3Frame("TYER", HVXTestLatin1Text("2001")))},
            {"TDOR", hand(v3Frame("TDOR", HVXTestUTF16Text("1999-07-01")))},
        };
    }

    static QList<Edit> edits() {
        return {
            {"no change", [](HVXTag&) {}, {{"title", "Song"}}, {}},
            {"key and tempo",
             [](HVXTag& tag) {
                 tag.setInitialKey("8A");
                 tag.setTempo(124);
             },
             {{"tkey", "8A"}, {"tbpm", "124"}},
             {"TKEY", "TBPM"}},
            // A year written anew replaces the whole date, in 2.3's frame.
            {"year",
             [](HVXTag& tag) { tag.setYear(2005); },
             {{"date", "2005"}},
             {"TYER", "TDAT", "TIME", "TDRC"}},
        };
    }
};
}  // namespace

TEST_F(HVXTagID3ConvertedFramesTest, UnchangedFramesKeepTheirBytesAndEditsWrite23Frames) {
    struct Saved {
        const Sample* sample;
        const Edit* edit;
        QString before;
        QString after;
    };
    const QList<Sample> files = samples();
    const QList<Edit> changes = edits();
    QList<Saved> saved;
    QStringList probed;
    for (const Sample& sample : files) {
        for (const Edit& edit : changes) {
            SCOPED_TRACE(std::string(sample.name) + ", " + edit.name);
            const QString before = path(QStringLiteral("before-%1.mp3").arg(saved.size()));
            const QString after = path(QStringLiteral("after-%1.mp3").arg(saved.size()));
            HVXTestWriteFile(before, sample.bytes);
            HVXTestWriteFile(after, sample.bytes);
            std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(after);
            ASSERT_TRUE(tag);
            edit.apply(*tag);
            HVXError error;
            ASSERT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
            saved.append({&sample, &edit, before, after});
            probed << before << after;
        }
    }
    const QList<QVariantMap> probes = HVXTestFFmpegTags(probed, folder());
    for (qsizetype i = 0; i < saved.size(); ++i) {
        const Saved& one = saved[i];
        SCOPED_TRACE(std::string(one.sample->name) + ", " + one.edit->name);
        // ffmpeg reads what it read before, with the edit.
        QVariantMap expected = probes[2 * i];
        for (auto it = one.edit->expected.begin(); it != one.edit->expected.end(); ++it) {
            expected.insert(it.key(), it.value());
        }
        EXPECT_EQ(probes[2 * i + 1], expected);

        const QByteArray file = HVXTestReadFile(one.after);
        EXPECT_EQ(HVXTestAfterLeadingTag(file), HVXTestAfterLeadingTag(one.sample->bytes));
        const QByteArray tagAfter = HVXTestLeadingTag(file);
        ASSERT_EQ(tagAfter.mid(3, 1), QByteArray(1, '\3'));
        const auto framesBefore = HVXTestID3Frames(HVXTestLeadingTag(one.sample->bytes));
        const auto framesAfter = HVXTestID3Frames(tagAfter);
        ASSERT_TRUE(framesBefore && framesAfter);
        QList<QByteArray> written;
        for (const auto& frame : *framesAfter) written.append(frame.second);
        for (const auto& [id, bytes] : *framesBefore) {
            if (!one.edit->frameIds.contains(id)) {
                EXPECT_TRUE(written.contains(bytes)) << "frame " << id.toStdString();
            }
        }
        if (one.edit->frameIds.contains("TYER")) {
            EXPECT_TRUE(written.contains(v3Frame("TYER", QByteArray("\0002005", 5))));
            for (const char* id : {"TDAT", "TIME", "TDRC"}) {
                EXPECT_FALSE(frameIdsOf(tagAfter).contains(id)) << id;
            }
        }
    }
}
