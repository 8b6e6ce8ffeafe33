// Saves of WAV, AIFF and FLAC files as other programs tag them: a save leaves every value another
// reader showed visible, keeps every chunk, INFO entry and comment field it does not change as the
// file had it, and a save with nothing to change leaves the file as it was, not rewritten.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtEndian>
#include <optional>
#include <ostream>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestPrograms.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
// A piece of a file as a reader walks it: its id (chunk id, INFO id, block type, field name) and
// its bytes whole.
struct Piece {
    QByteArray id;
    QByteArray bytes;
    bool operator==(const Piece&) const = default;
};
void PrintTo(const Piece& piece, std::ostream* out) {
    *out << piece.id.toStdString() << " " << piece.bytes.toHex(' ').toStdString();
}
using Pieces = QList<Piece>;

quint32 sizeAt(const QByteArray& bytes, qsizetype at, bool bigEndian) {
    return bigEndian ? qFromBigEndian<quint32>(bytes.constData() + at)
                     : qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Chunks from `at` to `end`, each with its pad byte; nothing when they do not walk to the end.
std::optional<Pieces> walkChunks(const QByteArray& bytes, qsizetype at, qsizetype end,
                                 bool bigEndian) {
    Pieces chunks;
    while (at < end) {
        if (end - at < 8) return std::nullopt;
        const qsizetype size = sizeAt(bytes, at + 4, bigEndian);
        const qsizetype whole = 8 + size + (size & 1);
        if (whole > end - at) return std::nullopt;
        chunks.append({bytes.mid(at, 4), bytes.mid(at, whole)});
        at += whole;
    }
    return chunks;
}

// The chunks of a RIFF or AIFF form, an INFO list's entries after them.
std::optional<Pieces> formChunks(const QByteArray& file, bool bigEndian) {
    if (file.size() < 12 || 8 + qsizetype(sizeAt(file, 4, bigEndian)) != file.size()) {
        return std::nullopt;
    }
    return walkChunks(file, 12, file.size(), bigEndian);
}

std::optional<Pieces> infoEntries(const QByteArray& wav) {
    const std::optional<Pieces> chunks = formChunks(wav, false);
    if (!chunks) return std::nullopt;
    for (const Piece& chunk : *chunks) {
        if (chunk.id == "LIST" && chunk.bytes.mid(8, 4) == "INFO") {
            return walkChunks(chunk.bytes, 12, chunk.bytes.size(), false);
        }
    }
    return Pieces();
}

// The metadata blocks of a FLAC file (type as its decimal text), and its comment fields (the
// name in capitals, or the whole field without an '=').
std::optional<Pieces> flacBlocks(const QByteArray& file) {
    if (!file.startsWith("fLaC")) return std::nullopt;
    Pieces blocks;
    for (qsizetype at = 4; true;) {
        if (file.size() - at < 4) return std::nullopt;
        const qsizetype size = sizeAt(file, at, true) & 0xffffff;
        if (file.size() - at - 4 < size) return std::nullopt;
        blocks.append({QByteArray::number(file[at] & 0x7f), file.mid(at, 4 + size)});
        if ((file[at] & 0x80) != 0) return blocks;
        at += 4 + size;
    }
}

QByteArray commentBody(const Pieces& blocks) {
    for (const Piece& block : blocks) {
        if (block.id == "4") return block.bytes.mid(4);
    }
    return QByteArray();
}

Pieces commentFields(const QByteArray& body) {
    Pieces fields;
    qsizetype at = 4 + sizeAt(body, 0, false);
    const quint32 count = sizeAt(body, at, false);
    at += 4;
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype length = sizeAt(body, at, false);
        const QByteArray field = body.mid(at + 4, length);
        const qsizetype equals = field.indexOf('=');
        fields.append({(equals < 0 ? field : field.left(equals)).toUpper(), field});
        at += 4 + length;
    }
    return fields;
}

QByteArray commentBlockBody(const QByteArray& vendor, const QList<QByteArray>& fields) {
    QByteArray body = HVXTestLittleEndian32(quint32(vendor.size())) + vendor +
                      HVXTestLittleEndian32(quint32(fields.size()));
    for (const QByteArray& field : fields) {
        body += HVXTestLittleEndian32(quint32(field.size())) + field;
    }
    return body;
}

// The FLAC file with fields in its comment block (the vendor as it was), without padding on
// request.
QByteArray withComment(const QByteArray& flac, const QList<QByteArray>& fields, bool padding) {
    const Pieces blocks = flacBlocks(flac).value();
    QList<QByteArray> kept;
    for (const Piece& block : blocks) {
        if (block.id == "4") {
            const QByteArray body = block.bytes.mid(4);
            const QByteArray vendor = body.mid(4, sizeAt(body, 0, false));
            const QByteArray newBody = commentBlockBody(vendor, fields);
            kept.append(HVXTestBigEndian32(quint32(newBody.size())).replace(0, 1, "\x04") +
                        newBody);
        } else if (block.id != "1" || padding) {
            kept.append(block.bytes);
        }
    }
    QByteArray metadata;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        QByteArray block = kept[i];
        block[0] = char((block[0] & 0x7f) | (i + 1 == kept.size() ? 0x80 : 0));
        metadata += block;
    }
    qsizetype audio = 4;
    for (const Piece& block : blocks) audio += block.bytes.size();
    return "fLaC" + metadata + flac.mid(audio);
}

// The pieces of `before` whose ids are not in `changed`, in their order, with those of `after`:
// what a save must keep as it was.
Pieces unchanged(const Pieces& pieces, const QList<QByteArray>& changed) {
    Pieces kept;
    for (const Piece& piece : pieces) {
        if (!changed.contains(piece.id)) kept.append(piece);
    }
    return kept;
}

QList<QByteArray> ids(const Pieces& pieces) {
    QList<QByteArray> all;
    for (const Piece& piece : pieces) all.append(piece.id);
    return all;
}

ino_t inode(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.toLocal8Bit().constData(), &status), 0);
    return status.st_ino;
}

// A WAV file's ID3 chunk as DJ software writes it.
QByteArray id3Chunk() {
    const QByteArray frames = HVXTestID3Frame(3, "TIT2", HVXTestLatin1Text("Song")) +
                              HVXTestID3Frame(3, "TPE1", HVXTestLatin1Text("Artist")) +
                              HVXTestID3Frame(3, "TALB", HVXTestLatin1Text("Album")) +
                              HVXTestID3Frame(3, "TCON", HVXTestLatin1Text("Techno")) +
                              HVXTestID3Frame(3, "TYER", HVXTestLatin1Text("2001"));
    return HVXTestRiffChunk("id3 ", HVXTestID3Tag(3, frames, 32));
}

// An INFO list as other programs write it: a value without its NUL, one with two, one of odd
// length and its pad byte, an entry with nothing in it.
QByteArray infoList() {
    return HVXTestRiffChunk("LIST", "INFO" + HVXTestRiffChunk("IART", "Artist") +
                                        HVXTestRiffChunk("INAM", QByteArray("Song\0\0", 6)) +
                                        HVXTestRiffChunk("IPRD", QByteArray("Album\0", 6)) +
                                        HVXTestRiffChunk("ICMT", QByteArray("\0", 1)) +
                                        HVXTestRiffChunk("IGNR", QByteArray("Techno\0", 7)));
}

struct Kind {
    const char* extension;
    QList<HVXTestSample> samples;
    QList<HVXTestEdit> edits;
    // The chunk ids (for a WAV also the INFO ids) or comment field names each edit may change.
    QList<QList<QByteArray>> changedIds;
};

// Where the no-change edit found the file before its save, by path.
QMap<QString, ino_t>& inodesBeforeSave() {
    static QMap<QString, ino_t> inodes;
    return inodes;
}

QList<HVXTestEdit> editsNamed(const QString& key, const QString& tempo) {
    return {
        {"no change",
         [](HVXTag& tag) { inodesBeforeSave().insert(tag.path(), inode(tag.path())); },
         {},
         {}},
        {"title", [](HVXTag& tag) { tag.setTitle("New Song"); }, {{"title", "New Song"}}, {}},
        {"key and tempo",
         HVXTestSetKeyAndTempo,
         key.isEmpty() ? QVariantMap() : QVariantMap{{key, "8A"}, {tempo, "124"}},
         {}},
    };
}

class HVXTagKeptBytesTest : public HVXTemporaryFolderTest {
protected:
    QList<Kind> kinds() {
        const QString where = folder();
        const QStringList bitexact = {"-fflags", "+bitexact", "-flags:a", "+bitexact"};
        const QByteArray wav =
            HVXTestFFmpegFile(where, "plain.wav", QStringList{"-c:a", "pcm_s16le"} + bitexact);
        const QByteArray record = HVXTagLustrafy(QStringLiteral("Studio"), false).tagData();
        const QByteArray flac = HVXTestFFmpegFile(
            where, "song.flac", {"-metadata", "title=Song", "-metadata", "artist=Artist"});
        const QList<QByteArray> fields = {"TITLE=Song", "MOOD=", "ARTIST=Artist", "NOEQUALS",
                                          "album=Album"};
        return {
            {"wav",
             {{"WAV tagged by an ID3 chunk", HVXTestAppendChunk(wav, id3Chunk(), false)},
              {"WAV tagged by an ID3 chunk, with a record",
               HVXTestAppendChunk(HVXTestAppendChunk(wav, id3Chunk(), false),
                                  HVXTestRiffChunk("LQRC", record), false)}},
             editsNamed("tkey", "tbpm"),
             {{}, {"id3 "}, {"id3 "}}},
            // ffmpeg shows the INFO list alone, so not the key in the ID3 chunk a save adds.
            {"wav",
             {{"WAV tagged by an INFO list", HVXTestAppendChunk(wav, infoList(), false)}},
             editsNamed(QString(), QString()),
             {{}, {"LIST", "INAM", "ID3 "}, {"ID3 "}}},
            {"aiff",
             {{"AIFF tagged by ffmpeg",
               HVXTestFFmpegFile(
                   where, "song.aiff",
                   QStringList{"-write_id3v2", "1", "-metadata", "title=Song"} + bitexact)}},
             editsNamed("tkey", "tbpm"),
             // ffmpeg's "NAME" chunk holds the title too.
             {{}, {"ID3 ", "NAME"}, {"ID3 "}}},
            {"flac",
             {{"FLAC with empty and unnamed fields", withComment(flac, fields, true)},
              {"FLAC with empty and unnamed fields, no padding", withComment(flac, fields, false)}},
             editsNamed("initialkey", "bpm"),
             {{}, {"4", "1", "TITLE"}, {"4", "1", "INITIALKEY", "BPM"}}},
        };
    }

    // The walker's view of a file of the kind: its chunks and INFO entries, or its blocks and
    // comment fields.
    static std::optional<Pieces> walk(const QString& extension, const QByteArray& file) {
        if (extension == "flac") {
            const std::optional<Pieces> blocks = flacBlocks(file);
            if (!blocks) return std::nullopt;
            return *blocks + commentFields(commentBody(*blocks));
        }
        const bool aiff = extension == "aiff";
        std::optional<Pieces> pieces = formChunks(file, aiff);
        const std::optional<Pieces> entries = aiff ? Pieces() : infoEntries(file);
        if (!pieces || !entries) return std::nullopt;
        return *pieces + *entries;
    }
};
}  // namespace

TEST_F(HVXTagKeptBytesTest, SavesKeepWhatTheyDoNotChangeAndOtherReadersSeeEveryValue) {
    for (const Kind& kind : kinds()) {
        const QList<HVXTestSavedEdit> saved =
            HVXTestSaveEveryEdit(kind.samples, kind.edits, kind.extension, folder());
        ASSERT_EQ(saved.size(), kind.samples.size() * kind.edits.size());
        for (const HVXTestSavedEdit& one : saved) {
            SCOPED_TRACE(std::string(one.sample->name) + ", " + one.edit->name);
            const qsizetype edit = one.edit - kind.edits.constData();
            const QByteArray after = HVXTestReadFile(one.after);
            // ffmpeg's readers show what they showed, with the edit's values.
            EXPECT_EQ(one.tags, one.expectedTags);
            if (edit == 0) {
                EXPECT_EQ(after, one.sample->bytes);
                EXPECT_EQ(inode(one.after), inodesBeforeSave().value(one.after));
                continue;
            }
            // The audio comes through, moved or not (no padding leaves a longer tag no room).
            EXPECT_EQ(HVXTestDecodedAudio(one.after), HVXTestDecodedAudio(one.before));
            const std::optional<Pieces> before = walk(kind.extension, one.sample->bytes);
            const std::optional<Pieces> walked = walk(kind.extension, after);
            ASSERT_TRUE(before && walked);
            const QList<QByteArray>& changed = kind.changedIds[edit];
            EXPECT_EQ(unchanged(*walked, changed), unchanged(*before, changed));
            // An edited INFO entry keeps its place.
            if (kind.extension == QLatin1String("wav")) {
                EXPECT_EQ(ids(infoEntries(after).value()),
                          ids(infoEntries(one.sample->bytes).value()));
            }
            // The project's reader.
            const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(one.after);
            ASSERT_TRUE(tag);
            EXPECT_EQ(tag->title(), edit == 1 ? "New Song" : "Song");
            if (kind.extension != QLatin1String("aiff")) EXPECT_EQ(tag->artist(), "Artist");
            EXPECT_EQ(tag->initialKey(), edit == 2 ? "8A" : "");
            EXPECT_EQ(tag->tempo(), edit == 2 ? 124 : 0);
        }
    }
}

// A file too short for its form's header is refused naming that header.
TEST_F(HVXTagKeptBytesTest, EmptyFilesAreRefusedNamingTheirFormHeader) {
    const struct {
        const char* name;
        const char* header;
    } cases[] = {{"empty.wav", "RIFF"}, {"empty.aif", "FORM"}, {"empty.aiff", "FORM"}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        HVXTestWriteFile(path(one.name), QByteArray());
        const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(path(one.name));
        ASSERT_TRUE(tag);
        HVXTestSetKeyAndTempo(*tag);
        HVXError error;
        EXPECT_FALSE(tag->save(&error));
        EXPECT_TRUE(error.localizedDescription().contains(
            QStringLiteral("too short for a %1 header").arg(one.header)))
            << error.localizedDescription().toStdString();
        EXPECT_TRUE(HVXTestReadFile(path(one.name)).isEmpty());
    }
}

// INFO texts in Latin-1, as many programs write them, and a FLAC comment field whose value is not
// UTF-8: each keeps its bytes through every save that does not change its field and reads as what
// it says, and a changed title is written in Latin-1 into the INFO list, in UTF-8 into the FLAC
// comment.
TEST_F(HVXTagKeptBytesTest, TextsThatAreNotUTF8KeepTheirBytesUnlessChanged) {
    const QByteArray wav =
        HVXTestFFmpegFile(folder(), "plain.wav",
                          {"-c:a", "pcm_s16le", "-fflags", "+bitexact", "-flags:a", "+bitexact"});
    const QByteArray flac = HVXTestFFmpegFile(folder(), "song.flac", {});
    const QByteArray latin1Info = HVXTestRiffChunk(
        "LIST", "INFO" + HVXTestRiffChunk("INAM", QByteArray("Caf\xe9 title\0", 11)) +
                    HVXTestRiffChunk("IART", QByteArray("Mot\xf6rhead\0", 10)) +
                    HVXTestRiffChunk("IPRD", QByteArray("Album\0", 6)));
    const QString newTitle = QStringLiteral("Caf\u00e9 nouveau");
    // ffmpeg shows a WAV's INFO list alone, so not the key in the ID3 chunk.
    const struct {
        const char* extension;
        HVXTestSample sample;
        QByteArray titleId;
        // The pieces holding bytes that are not UTF-8.
        QList<QByteArray> foreignIds;
        QString title;
        QString artist;
        QVariantMap keyAndTempo;
    } kinds[] = {
        {"wav",
         {"WAV tagged by a Latin-1 INFO list", HVXTestAppendChunk(wav, latin1Info, false)},
         "INAM",
         {"INAM", "IART"},
         QStringLiteral("Caf\u00e9 title"),
         QStringLiteral("Mot\u00f6rhead"),
         {}},
        {"wav",
         {"WAV tagged by an ID3 chunk and a Latin-1 INFO list",
          HVXTestAppendChunk(HVXTestAppendChunk(wav, id3Chunk(), false), latin1Info, false)},
         "INAM",
         {"INAM", "IART"},
         "Song",
         "Artist",
         {}},
        {"flac",
         {"FLAC with an artist that is not UTF-8",
          withComment(flac, {"TITLE=Caf\xc3\xa9 title", "ARTIST=Mot\xf6rhead", "ALBUM=Album"},
                      true)},
         "TITLE",
         {"ARTIST"},
         QStringLiteral("Caf\u00e9 title"),
         QStringLiteral("Mot\u00f6rhead"),
         {{"initialkey", "8A"}, {"bpm", "124"}}},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.sample.name);
        const QByteArray newTitleBytes =
            kind.extension == QLatin1String("wav") ? newTitle.toLatin1() : newTitle.toUtf8();
        // The title as the ffmpeg tags read them: their bytes as UTF-8.
        const QVariantMap retitled = {{"title", QString::fromUtf8(newTitleBytes)}};
        const QList<HVXTestEdit> edits = {
            {"no change", [](HVXTag&) {}, {}, {}},
            {"key and tempo", HVXTestSetKeyAndTempo, kind.keyAndTempo, {}},
            {"title", [&](HVXTag& tag) { tag.setTitle(newTitle); }, retitled, {}},
        };
        const QList<HVXTestSavedEdit> saved =
            HVXTestSaveEveryEdit({kind.sample}, edits, kind.extension, folder());
        ASSERT_EQ(saved.size(), edits.size());
        const auto piece = [](const Pieces& pieces, const QByteArray& id) {
            for (const Piece& one : pieces) {
                if (one.id == id) return one.bytes;
            }
            return QByteArray();
        };
        const std::optional<Pieces> before = walk(kind.extension, kind.sample.bytes);
        ASSERT_TRUE(before);
        QStringList decodedFiles;
        for (const HVXTestSavedEdit& one : saved) decodedFiles << one.before << one.after;
        const QList<QByteArray> decoded = HVXTestDecodedAudio(decodedFiles, folder());
        for (const HVXTestSavedEdit& one : saved) {
            SCOPED_TRACE(one.edit->name);
            const bool retitled = one.edit == &edits[2];
            const QByteArray after = HVXTestReadFile(one.after);
            if (one.edit == &edits[0]) {
                EXPECT_EQ(after, kind.sample.bytes);
            }
            EXPECT_EQ(one.tags, one.expectedTags);
            const std::optional<Pieces> walked = walk(kind.extension, after);
            ASSERT_TRUE(walked);
            for (const QByteArray& id : kind.foreignIds) {
                if (!(retitled && id == kind.titleId)) {
                    EXPECT_EQ(piece(*walked, id), piece(*before, id)) << id.toStdString();
                }
            }
            if (retitled) {
                EXPECT_TRUE(piece(*walked, kind.titleId).contains(newTitleBytes));
            }
            const qsizetype at = 2 * (&one - saved.constData());
            EXPECT_FALSE(decoded[at].isEmpty());
            EXPECT_EQ(decoded[at + 1], decoded[at]);
            const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(one.after);
            ASSERT_TRUE(tag);
            EXPECT_EQ(tag->title(), retitled ? newTitle : kind.title);
            EXPECT_EQ(tag->artist(), kind.artist);
        }
    }
}
