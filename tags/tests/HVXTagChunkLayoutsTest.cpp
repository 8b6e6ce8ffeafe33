// WAV and AIFF files whose chunk layouts other readers walk in their own way (odd chunks with and
// without their pad bytes, a form one pad byte short): a save either leaves a file
// other readers walk to its new tag, every other chunk and the audio as they were, or refuses
// before writing anything.
#include <gtest/gtest.h>

#include <QtEndian>
#include <algorithm>
#include <memory>
#include <optional>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestPrograms.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
struct Chunk {
    QByteArray id;
    QByteArray bytes;  // header and body
};

quint32 sizeAt(const QByteArray& file, qsizetype at, bool bigEndian) {
    return bigEndian ? qFromBigEndian<quint32>(file.constData() + at)
                     : qFromLittleEndian<quint32>(file.constData() + at);
}

// The chunks of a form as other readers walk it: from byte 12 on, each chunk followed by a pad
// byte when its size is odd, every chunk inside the size the form declares (the last one's pad
// byte may lie past it, and past the end of the file); nothing when the walk does not end there.
std::optional<QList<Chunk>> walkChunks(const QByteArray& file, bool bigEndian) {
    if (file.size() < 12) return std::nullopt;
    const qsizetype formEnd = 8 + qsizetype(sizeAt(file, 4, bigEndian));
    QList<Chunk> chunks;
    qsizetype at = 12;
    while (at < formEnd) {
        if (formEnd - at < 8 || file.size() - at < 8) return std::nullopt;
        const qsizetype size = sizeAt(file, at + 4, bigEndian);
        if (size > formEnd - at - 8 || size > file.size() - at - 8) return std::nullopt;
        chunks.append({file.mid(at, 4), file.mid(at, 8 + size)});
        at += 8 + size + (size & 1);
    }
    if (at > formEnd + 1 || at > file.size() + 1) return std::nullopt;
    return chunks;
}

QByteArray form(bool bigEndian, const QByteArray& type, const QByteArray& chunks,
                int sizeShort = 0) {
    const quint32 size = quint32(4 + chunks.size() - sizeShort);
    return (bigEndian ? "FORM" + HVXTestBigEndian32(size) : "RIFF" + HVXTestLittleEndian32(size)) +
           type + chunks;
}

// A chunk of an odd size without its pad byte.
QByteArray unpadded(bool bigEndian, const QByteArray& id, const QByteArray& body) {
    const QByteArray chunk = bigEndian ? HVXTestAiffChunk(id, body) : HVXTestRiffChunk(id, body);
    return chunk.left(8 + body.size());
}

struct Layout {
    const char* name;
    bool aiff;
    QByteArray bytes;
    QString refusal;  // part of the reason a refused save gives; null for a save
};

class HVXTagChunkLayoutsTest : public HVXTemporaryFolderTest {
protected:
    QList<Layout> layouts() {
        QList<Layout> all;
        for (const bool aiff : {false, true}) {
            const QByteArray made =
                HVXTestFFmpegFile(folder(), aiff ? "plain.aiff" : "plain.wav",
                                  {"-c:a", aiff ? "pcm_s16be" : "pcm_s16le", "-fflags", "+bitexact",
                                   "-flags:a", "+bitexact"});
            const std::optional<QList<Chunk>> chunks = walkChunks(made, aiff);
            EXPECT_TRUE(chunks && chunks->size() == 2);
            if (!chunks || chunks->size() != 2) return {};
            const QByteArray format = chunks->at(0).bytes;
            const QByteArray audio = chunks->at(1).bytes;
            const QByteArray type = aiff ? "AIFF" : "WAVE";
            // A 3-byte name, and for a WAV an INFO list of that size.
            const QByteArray oddId = aiff ? "NAME" : "LIST";
            const QByteArray oddBody =
                aiff ? QByteArray("Abc") : "INFO" + HVXTestRiffChunk("INAM", "Abc");
            const QByteArray odd =
                aiff ? HVXTestAiffChunk(oddId, oddBody) : HVXTestRiffChunk(oddId, oddBody.left(15));
            const QByteArray oddUnpadded = unpadded(aiff, oddId, oddBody.left(aiff ? 3 : 15));
            all += {
                {"odd chunk with its pad byte", aiff, form(aiff, type, format + odd + audio), {}},
                {"odd chunk without its pad byte", aiff,
                 form(aiff, type, format + oddUnpadded + audio),
                 QStringLiteral("\"%1\" chunk is of odd size without a pad byte").arg(oddId)},
                {"odd last chunk without its pad byte",
                 aiff,
                 form(aiff, type, format + audio + oddUnpadded),
                 {}},
                {"form one pad byte short", aiff, form(aiff, type, format + audio + odd, 1), {}},
            };
        }
        return all;
    }
};
}  // namespace

TEST_F(HVXTagChunkLayoutsTest, SavesOtherReadersWalkOrRefusalsBeforeWriting) {
    const QList<Layout> files = layouts();
    ASSERT_FALSE(files.isEmpty());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const Layout& layout = files[i];
        SCOPED_TRACE(std::string(layout.name) + (layout.aiff ? ", AIFF" : ", WAV"));
        const QString file = path(QStringLiteral("%1.%2").arg(i).arg(layout.aiff ? "aif" : "wav"));
        HVXTestWriteFile(file, layout.bytes);
        std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        ASSERT_TRUE(tag);
        HVXTestSetKeyAndTempo(*tag);
        HVXError error;
        const bool saved = tag->save(&error);
        if (!layout.refusal.isNull()) {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(error.localizedDescription().contains(layout.refusal))
                << error.localizedDescription().toStdString();
            EXPECT_EQ(HVXTestReadFile(file), layout.bytes);
            continue;
        }
        ASSERT_TRUE(saved) << error.localizedDescription().toStdString();
        const QByteArray after = HVXTestReadFile(file);
        const auto before = walkChunks(layout.bytes, layout.aiff);
        const auto walked = walkChunks(after, layout.aiff);
        ASSERT_TRUE(before && walked);
        QList<QByteArray> written;
        QByteArray id3;
        for (const Chunk& chunk : *walked) {
            written.append(chunk.bytes);
            if (chunk.id == "ID3 ") id3 = chunk.bytes.mid(8);
        }
        for (const Chunk& chunk : *before) {
            EXPECT_TRUE(written.contains(chunk.bytes)) << chunk.id.toStdString();
        }
        const auto frames = HVXTestID3Frames(id3);
        ASSERT_TRUE(frames);
        EXPECT_TRUE(std::any_of(frames->begin(), frames->end(), [](const auto& frame) {
            return frame.first == "TKEY" && frame.second.endsWith("8A");
        }));
        const QString original =
            path(QStringLiteral("before-%1.%2").arg(i).arg(layout.aiff ? "aif" : "wav"));
        HVXTestWriteFile(original, layout.bytes);
        EXPECT_EQ(HVXTestDecodedAudio(file), HVXTestDecodedAudio(original));
    }
}
