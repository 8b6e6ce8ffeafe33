// Files a save cannot keep whole are not written: the save fails with the tag error, the file stays
// byte for byte, and one log line names the file and the reason. Files it can keep get their new
// chunks behind the last one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <taglib/wavfile.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <functional>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestFixtures.h"
#include "platform/foundation/HVXTemporaryFile.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagID3.h"
#include "tests/support/HVXTestSupport.h"

namespace {
QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray be24(quint32 value) { return be32(value).mid(1); }

QByteArray riffChunk(const QByteArray& id, const QByteArray& body) {
    QByteArray bytes = id + le32(quint32(body.size())) + body;
    return body.size() % 2 != 0 ? bytes + QByteArray(1, '\0') : bytes;
}

QByteArray wav(const QByteArray& body) {
    return "RIFF" + le32(quint32(body.size() + 4)) + "WAVE" + body;
}

const QByteArray kFormat =
    riffChunk("fmt ", QByteArray::fromHex("01000100401f0000803e000002001000"));

QByteArray aiff(const QByteArray& body) {
    return "FORM" + be32(quint32(body.size() + 4)) + "AIFF" + body;
}

const QByteArray kCommon =
    "COMM" + be32(18) + QByteArray::fromHex("00010000000400100040ac44000000000000");

// FLAC: the marker, a stream information block and the blocks given, then one frame's worth of
// bytes.
QByteArray flac(const QList<std::pair<int, QByteArray>>& blocks, qsizetype claimedShortBy = 0) {
    QByteArray bytes = "fLaC";
    const QByteArray info =
        QByteArray::fromHex("1000100000000e0000100ac442f000000000") + QByteArray(16, '\0');
    bytes += char(0) + be24(quint32(info.size())) + info;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const auto& [type, body] = blocks[i];
        const bool last = i == blocks.size() - 1;
        const qsizetype claimed = type == 4 ? body.size() - claimedShortBy : body.size();
        bytes += char(type | (last ? 0x80 : 0)) + be24(quint32(claimed)) + body;
    }
    return bytes + QByteArray::fromHex("fff8c90800") + QByteArray(20, '\0');
}

QByteArray comments(const QList<QByteArray>& fields) {
    QByteArray bytes = le32(6) + "vendor" + le32(quint32(fields.size()));
    for (const QByteArray& field : fields) bytes += le32(quint32(field.size())) + field;
    return bytes;
}

// A picture block whose data claims 100 bytes and holds 10.
QByteArray shortPicture() {
    return be32(3) + be32(9) + "image/png" + be32(0) + be32(1) + be32(1) + be32(24) + be32(0) +
           be32(100) + QByteArray(10, 'x');
}

// An ID3v2 tag of the given version holding one frame with the given flag bytes.
QByteArray oneFrameTag(char version, const QByteArray& id, const QByteArray& flags,
                       const QByteArray& data) {
    const auto syncSafe = [](qsizetype value) {
        QByteArray size(4, '\0');
        for (int i = 0; i < 4; ++i) size[i] = char((value >> (7 * (3 - i))) & 0x7f);
        return size;
    };
    const QByteArray frameSize = version == 4 ? syncSafe(data.size()) : be32(quint32(data.size()));
    const QByteArray frame = id + frameSize + flags + data;
    return QByteArray("ID3", 3) + version + QByteArray(2, '\0') + syncSafe(frame.size()) + frame;
}

// An ID3v2 tag of the given version holding text frames (id, text), each with the flag bytes.
QByteArray textFramesTag(char version, const QList<std::pair<QByteArray, QByteArray>>& frames,
                         const QByteArray& flags = QByteArray(2, '\0')) {
    QByteArray tag;
    for (const auto& [id, text] : frames) {
        const QByteArray one = oneFrameTag(version, id, flags, '\0' + text);
        tag += one.mid(10);
    }
    QByteArray header = oneFrameTag(version, "XXXX", flags, {}).left(10);
    for (int i = 0; i < 4; ++i) header[6 + i] = char((tag.size() >> (7 * (3 - i))) & 0x7f);
    return header + tag;
}

// A zlib-compressed PRIV frame of version 2.3: the decompressed size first, as qCompress writes.
QByteArray compressedFrameTag() {
    return oneFrameTag(3, "PRIV", QByteArray("\x00\x80", 2),
                       qCompress(QByteArray("com.example") + '\0' + QByteArray(4000, 'a')));
}

// Root may write into any folder: while this lives, the thread gives up that power (and takes it
// back after), so that a folder's permissions hold for it as for any user.
class FolderPermissionsHold {
public:
    FolderPermissionsHold() {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &m_header, m_kept) != 0) return;
        __user_cap_data_struct reduced[2] = {m_kept[0], m_kept[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_reduced = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~FolderPermissionsHold() {
        if (m_reduced) ::syscall(SYS_capset, &m_header, m_kept);
    }
    FolderPermissionsHold(const FolderPermissionsHold&) = delete;
    FolderPermissionsHold& operator=(const FolderPermissionsHold&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_kept[2]{};
    bool m_reduced = false;
};

}  // namespace

class HVXTagRefusedWritesTest : public HVXTemporaryFolderTest {
protected:
    // Saves a title into the file, which must be refused with reason, the file left as it was
    // (never written: its times are those it had) and nothing beside it.
    void expectRefusal(const QString& file, const QString& reason) {
        struct stat before;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        const QStringList files =
            QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden);
        std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        ASSERT_TRUE(tag);
        tag->setTitle(QStringLiteral("Title"));
        HVXError error;
        EXPECT_FALSE(tag->save(&error));
        EXPECT_EQ(error.localizedDescription().toStdString(),
                  QStringLiteral("The tag of “%1” was not saved: %2.")
                      .arg(QFileInfo(file).fileName(), reason)
                      .toStdString());
        struct stat after;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden), files);
    }
};

TEST_F(HVXTagRefusedWritesTest, FilesThatCannotBeKeptWholeAreNotWritten) {
    const struct {
        const char* name;
        const char* fileName;
        QByteArray bytes;
        const char* reason;
    } rows[] = {
        {"WAV chunk past the end", "damaged.wav", wav(kFormat + "data" + le32(100000) + "abcd"),
         "chunk list is damaged"},
        {"AIFF absurd chunk size", "damaged.aiff",
         aiff(kCommon + "SSND" + be32(0x7ffffff0) + QByteArray(8, '\0')), "chunk list is damaged"},
        {"WAV without format", "nothing.wav", wav(riffChunk("JUNK", "abcd")), "not WAV audio"},
        {"empty WAV", "empty.wav", QByteArray(), "not WAV audio"},
        {"empty AIFF", "empty.aif", QByteArray(), "not AIFF audio"},
        {"AIFF without COMM", "nothing.aiff", aiff("ANNO" + be32(4) + "text"), "not AIFF audio"},
        {"FLAC with two comment blocks", "two.flac",
         flac({{4, comments({"TITLE=One"})}, {4, comments({"ALBUM=Two"})}}),
         "more than one comment block"},
        {"FLAC comment block shorter than its contents", "short.flac",
         flac({{4, comments({"TITLE=One", "ARTIST=A", "ALBUM=B", "DATE=2001", "GENRE=G",
                             "TRACKNUMBER=3"})}},
              40),
         "comment block is shorter"},
        {"FLAC picture block shorter than its contents", "picture.flac",
         flac({{6, shortPicture()}, {4, comments({"TITLE=One"})}}), "picture block is shorter"},
        {"empty MP3", "empty.mp3", QByteArray(), "no MPEG audio frame"},
        {"text named MP3", "text.mp3", QByteArray("This is a text file, not audio.\n").repeated(8),
         "no MPEG audio frame"},
        {"compressed ID3 frame", "compressed.mp3", compressedFrameTag() + HVXTestUntaggedMP3(),
         "compressed frame \"PRIV\""},
        {"two ID3v2 tags in a row", "two.mp3",
         textFramesTag(4, {{"TIT2", "First"}}) +
             textFramesTag(3, {{"TPE1", "Second"}, {"TALB", "Album"}}) + HVXTestUntaggedMP3(),
         "two ID3v2 tags"},
        {"WAV format chunk of 2 bytes", "short.wav",
         wav(riffChunk("fmt ", QByteArray("\1\0", 2)) + riffChunk("data", "abcd")),
         "\"fmt \" chunk is 2 bytes long"},
        {"WAV empty data chunk followed by a LIST chunk", "stream.wav",
         wav(kFormat + "data" + le32(0) + riffChunk("LIST", "INFO" + riffChunk("INAM", "Name"))),
         "\"data\" chunk claims no length"},
        {"AIFF common chunk of 2 bytes", "short.aiff",
         aiff("COMM" + be32(2) + QByteArray("\0\1", 2) + "SSND" + be32(12) + QByteArray(12, '\0')),
         "\"COMM\" chunk is 2 bytes long"},
        {"text named M4A", "text.m4a", QByteArray("This is a text file, not audio.\n").repeated(8),
         "not M4A audio"},
        {"empty FLAC", "empty.flac", QByteArray(), "the file is empty"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = path(QString::fromLatin1(row.fileName));
        HVXTestWriteFile(file, row.bytes);
        testing::internal::CaptureStderr();
        std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        // The reason the caller is given: the save's error, or why the file does not open.
        QString reason = HVXTag::unreadableReason(file);
        if (tag) {
            tag->setTempo(128);
            tag->setInitialKey(QStringLiteral("8A"));
            HVXError error;
            EXPECT_FALSE(tag->save(&error));
            EXPECT_EQ(error.domain(), QStringLiteral("HVXTagErrorDomain"));
            EXPECT_EQ(error.code(), 1);
            reason = error.localizedDescription();
        }
        EXPECT_TRUE(reason.contains(QLatin1String(row.reason))) << reason.toStdString();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(HVXTestReadFile(file), row.bytes);
        EXPECT_NE(log.find(file.toStdString()), std::string::npos) << log;
        EXPECT_NE(log.find(row.reason), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

TEST_F(HVXTagRefusedWritesTest, FlacBlocksPastTheEndAreNamedWhenTheFileIsRefused) {
    QByteArray bytes = flac({{4, comments({"TITLE=One"})}});
    bytes.truncate(bytes.indexOf("vendor") + 3);
    const QString file = path(QStringLiteral("cut.flac"));
    HVXTestWriteFile(file, bytes);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(HVXTag::tagAtPath(file));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(file.toStdString()), std::string::npos) << log;
    EXPECT_NE(log.find("runs past the end of the file"), std::string::npos) << log;
}

TEST_F(HVXTagRefusedWritesTest, NewWavChunksFollowTheLastChunk) {
    const QByteArray list = riffChunk("LIST", "INFO" + riffChunk("INAM", "Name"));
    const QByteArray labels =
        riffChunk("LIST", "adtl" + riffChunk("labl", QByteArray("\1\0\0\0A\0", 6)));
    const QByteArray input = wav(kFormat + riffChunk("data", "abcd") + list + labels);
    const QString file = path(QStringLiteral("labels.wav"));
    HVXTestWriteFile(file, input);
    std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
    ASSERT_TRUE(tag);
    tag->setTempo(128);
    ASSERT_TRUE(tag->save(nullptr));
    const QByteArray output = HVXTestReadFile(file);
    EXPECT_EQ(output.mid(8, input.size() - 8).toHex(' '), input.mid(8).toHex(' '));
    EXPECT_EQ(output.mid(input.size(), 4), "ID3 ");
    EXPECT_EQ(qFromLittleEndian<quint32>(output.constData() + 4), quint32(output.size() - 8));

    // A changed INFO list is rewritten where it stands.
    tag = HVXTag::tagAtPath(file);
    tag->setTitle(QStringLiteral("Title"));
    ASSERT_TRUE(tag->save(nullptr));
    const QByteArray retitled = HVXTestReadFile(file);
    EXPECT_EQ(retitled.indexOf("LIST"), input.indexOf("LIST"));
    EXPECT_LT(retitled.indexOf("adtl"), retitled.indexOf("ID3 "));
    EXPECT_EQ(HVXTag::tagAtPath(file, true)->title(), QStringLiteral("Title"));
}

TEST_F(HVXTagRefusedWritesTest, FramesMarkedToBeDroppedOnChangeAreKept) {
    // Version 2.4, first flag byte 0x40: discard the frame when the tag is altered.
    const QByteArray marked(QByteArray("\x40\x00", 2));
    const QString file = path(QStringLiteral("marked.mp3"));
    HVXTestWriteFile(file, textFramesTag(4, {{"TIT2", "Old"}, {"TPE1", "Artist"}}, marked) +
                               HVXTestUntaggedMP3());
    std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
    ASSERT_TRUE(tag);
    ASSERT_EQ(tag->title(), QStringLiteral("Old"));
    tag->setTitle(QStringLiteral("New"));
    ASSERT_TRUE(tag->save(nullptr));
    tag = HVXTag::tagAtPath(file, true);
    EXPECT_EQ(tag->title(), QStringLiteral("New"));
    EXPECT_EQ(tag->artist(), QStringLiteral("Artist"));
}

TEST_F(HVXTagRefusedWritesTest, ReadOnlyFileIsRefusedWithTheReason) {
    const QString file = path(QStringLiteral("locked.mp3"));
    const QByteArray bytes = HVXTestUntaggedMP3();
    HVXTestWriteFile(file, bytes);
    QFile(file).setPermissions(QFile::ReadOwner);
    std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
    ASSERT_TRUE(tag);
    tag->setTitle(QStringLiteral("Title"));
    HVXError error;
    EXPECT_FALSE(tag->save(&error));
    EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("read-only")))
        << error.localizedDescription().toStdString();
    EXPECT_EQ(HVXTestReadFile(file), bytes);
}

// A save that cannot write says what the system said: the folder's permissions, a full disk.
TEST_F(HVXTagRefusedWritesTest, AFailedWriteNamesTheSystemsReason) {
    const struct {
        const char* name;
        std::function<void(const QString& folder)> before;
        std::function<void(const QString& folder)> after;
        const char* reason;
    } causes[] = {
        {"read-only folder",
         [](const QString& folder) {
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
         },
         [](const QString& folder) {
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         },
         "its new file could not be made in its folder (Permission denied)"},
        {"full disk", [](const QString&) { HVXTemporaryFile::setInjectedWriteError(ENOSPC); },
         [](const QString&) { HVXTemporaryFile::setInjectedWriteError(0); },
         "(No space left on device)"},
    };
    for (const auto& cause : causes) {
        const QString songs = path(QString::fromLatin1(cause.name));
        ASSERT_TRUE(QDir().mkpath(songs));
        for (const HVXTestSongFile& song : kHVXTestSongFiles) {
            SCOPED_TRACE(std::string(cause.name) + ", " + song.fileName);
            const QString file = HVXTestWriteSongFile(songs, song);
            const QByteArray before = HVXTestReadFile(file);
            std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
            ASSERT_TRUE(tag);
            tag->setTitle(QStringLiteral("Title"));
            HVXError error;
            cause.before(songs);
            {
                const FolderPermissionsHold permissionsHold;
                EXPECT_FALSE(tag->save(&error));
            }
            cause.after(songs);
            const QString description = error.localizedDescription();
            EXPECT_TRUE(description.startsWith(QStringLiteral("The tag of “%1” was not saved: ")
                                                   .arg(QString::fromLatin1(song.fileName))))
                << description.toStdString();
            EXPECT_TRUE(description.endsWith(QString::fromUtf8(cause.reason) + '.'))
                << description.toStdString();
            EXPECT_EQ(HVXTestReadFile(file), before);
            EXPECT_EQ(QDir(songs).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QString::fromLatin1(song.fileName)});
            QFile::remove(file);
        }
    }
}

// Tags whose formats count their bytes in too few bits: a save that would outgrow the count is
// refused naming the limit, before anything is written.
// The header counts the bytes after its 10 in 28 bits: a tag one byte past them is refused before
// anything is written (a file holding one is too slow a fixture under the sanitizers).
TEST_F(HVXTagRefusedWritesTest, AnID3v2TagPastItsLimitIsRefusedNamingIt) {
    constexpr uint64_t kMost = 10 + 0x0FFFFFFF;
    EXPECT_EQ(HVXTagID3v2SizeRefusal(0), QString());
    EXPECT_EQ(HVXTagID3v2SizeRefusal(kMost), QString());
    EXPECT_EQ(HVXTagID3v2SizeRefusal(kMost + 1),
              QStringLiteral("its ID3v2 tag would take 257 MB, more than the 256 MB the format "
                             "allows"));
}

// An MP3 whose tag takes all the 256 MB its header can count, nearly all of it a picture (the file
// holes where the picture's bytes would be): a longer title is refused.
TEST_F(HVXTagRefusedWritesTest, AnID3v2TagAtItsLimitRefusesToGrow) {
    constexpr quint32 kMostCounted = 0x0FFFFFFF;
    const QByteArray title = HVXTestID3Frame(4, "TIT2", HVXTestLatin1Text("Old"));
    const QByteArray pictureFields("\0image/jpeg\0\x03\0", 14);
    const quint32 pictureSize = kMostCounted - quint32(title.size()) - 10;
    const QByteArray head = QByteArray("ID3\x04\0\0", 6) + HVXTestSyncSafe(kMostCounted) + title +
                            "APIC" + HVXTestSyncSafe(pictureSize) + QByteArray(2, '\0') +
                            pictureFields;
    const QString mp3 = path(QStringLiteral("limit.mp3"));
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(head);
    ASSERT_TRUE(file.seek(10 + qint64(kMostCounted)));
    file.write(HVXTestUntaggedMP3());
    file.close();
    expectRefusal(mp3, QStringLiteral("its ID3v2 tag would take 257 MB, more than the 256 MB the "
                                      "format allows"));
}

// A comment block just under the 16 MB of a FLAC metadata block, which the title's field pushes
// past them: a field TagLib holds, or one it cannot hold (its value not UTF-8) that the save
// keeps as the file has it.
TEST_F(HVXTagRefusedWritesTest, AFlacBlockPastItsLimitIsRefusedNamingIt) {
    const QString flacFile = path(QStringLiteral("large.flac"));
    for (const QByteArray& field : {"DESCRIPTION=" + QByteArray(0xFFFFFF - 40, 'x'),
                                    "PRIVATE=" + QByteArray(0xFFFFFF - 34, '\xff')}) {
        SCOPED_TRACE(field.left(12).toStdString());
        HVXTestWriteFile(flacFile, flac({{4, comments({field})}}));
        expectRefusal(flacFile,
                      QStringLiteral("its comment block would take 17 MB, more than the 16 MB "
                                     "a FLAC metadata block holds"));
    }
}
