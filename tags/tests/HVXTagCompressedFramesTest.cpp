// Compressed ID3v2 frames whose zlib streams unpack to far more than any song file's tag holds (a
// few hundred kilobytes of file unpacking to gigabytes, which TagLib would unpack whole before
// reading a frame) are refused with the reason before TagLib sees them, whatever the frame and
// wherever it sits: nothing reads or writes the file, and the refusal costs little memory or
// time. Compressed frames of real sizes still read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <functional>
#include <vector>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFixtures.h"
#include "tags/HVXTagCopy.h"
#include "tags/HVXTagDescription.h"
#include "tags/HVXTagID3.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr quint64 kMegabyte = 1 << 20;

// zlib's stream of megabytes of zero bytes, about a kilobyte a megabyte: a first megabyte flushed
// whole, so that every further one packs to the same bytes, then the end and the checksum.
QByteArray zlibZeros(quint64 megabytes) {
    const std::vector<Bytef> zeros(kMegabyte, 0);
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    const auto pack = [&](uInt size, int flush) {
        std::vector<Bytef> out(deflateBound(&stream, size) + 64);
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = size;
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        deflate(&stream, flush);
        return QByteArray(reinterpret_cast<const char*>(out.data()),
                          qsizetype(out.size() - stream.avail_out));
    };
    QByteArray packed = pack(kMegabyte, Z_FULL_FLUSH);
    const QByteArray next = pack(kMegabyte, Z_FULL_FLUSH);
    QByteArray end = pack(0, Z_FINISH);
    deflateEnd(&stream);
    for (quint64 i = 1; i < megabytes; ++i) packed += next;
    // Adler-32 of zeros: its low sum stays 1, its high one counts them.
    const quint32 checksum = quint32((megabytes * kMegabyte) % 65521) << 16 | 1;
    end.chop(4);
    return packed + end + HVXTestBigEndian32(checksum);
}

// A compressed frame: in version 2.3 the size unpacked as a plain number, in 2.4 sync-safe
// behind the data length flag.
QByteArray compressedFrame(int version, const QByteArray& id, quint32 declared,
                           const QByteArray& packed) {
    return version == 3 ? HVXTestID3Frame(3, id, HVXTestBigEndian32(declared) + packed,
                                          QByteArray("\x00\x80", 2))
                        : HVXTestID3Frame(4, id, HVXTestSyncSafe(declared) + packed,
                                          QByteArray("\x00\x09", 2));
}

QByteArray chapter(const QByteArray& frames) {
    return HVXTestID3Frame(4, "CHAP", QByteArray("c\0", 2) + QByteArray(16, '\0') + frames);
}

QByteArray mp3(int version, const QByteArray& frames) {
    return HVXTestID3Tag(version, frames, 64) + HVXTestUntaggedMP3();
}

// The bytes of the process's address space, as the kernel counts them against RLIMIT_AS.
rlim_t addressSpace() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    return rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(::getpagesize());
}

// What work says, run in a child process whose address space may grow by a gigabyte at most
// (AddressSanitizer reserves terabytes at its start: there, only the growth of its resident
// memory is reported) and which may take 20 s of processor time; followed by how its memory grew
// when by more than 100 MB, or how it ended when it did not end by itself.
QString inLimitedChild(const std::function<QString()>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0) return QStringLiteral("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        const rlimit cpu{20, 20};
        ::setrlimit(RLIMIT_CPU, &cpu);
        if (!kAddressSanitizer) {
            const rlim_t most = addressSpace() + (rlim_t(1) << 30);
            const rlimit space{most, most};
            ::setrlimit(RLIMIT_AS, &space);
        }
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        QString answer = work();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        if (const long grown = (after.ru_maxrss - before.ru_maxrss) / 1024; grown > 100) {
            answer += QStringLiteral("\nits memory grew by %1 MB").arg(grown);
        }
        const QByteArray bytes = answer.toUtf8();
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], bytes.data(), bytes.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QString answer = QString::fromUtf8(said);
    if (WIFSIGNALED(status))
        answer += QStringLiteral("\nkilled by signal %1").arg(WTERMSIG(status));
    return answer;
}

}  // namespace

using HVXTagCompressedFrames = HVXTemporaryFolderTest;

TEST_F(HVXTagCompressedFrames, FramesUnpackingPastTheirSizeOrTheTagsLimitAreRefusedCheaply) {
    const QString tooMuch = QStringLiteral(
        "its compressed ID3v2 frames unpack to more than 16 MB, far more than any song file's");
    const QByteArray nineMegabytes = compressedFrame(4, "TXXX", 9 << 20, zlibZeros(9));
    const struct {
        const char* label;
        QByteArray file;
        QString reason;
    } rows[] = {
        {"a version 2.4 TXXX unpacking to 256 MB, as much as it declares",
         mp3(4, compressedFrame(4, "TXXX", 0x0FFFFFFF, zlibZeros(256))), tooMuch},
        {"a version 2.3 TXXX unpacking to 1 GB, as much as it declares",
         mp3(3, compressedFrame(3, "TXXX", 1U << 30, zlibZeros(1024))), tooMuch},
        {"a TXXX in a chapter unpacking to 256 MB",
         mp3(4, chapter(compressedFrame(4, "TXXX", 0x0FFFFFFF, zlibZeros(256)))), tooMuch},
        {"two frames of 9 MB each", mp3(4, nineMegabytes + nineMegabytes), tooMuch},
        {"a picture unpacking to 1 GB, declaring 1000 bytes",
         mp3(3, compressedFrame(3, "APIC", 1000, zlibZeros(1024))),
         QStringLiteral(
             "its compressed ID3v2 frame \"APIC\" unpacks to more than the 1000 bytes it "
             "declares")},
    };
    const QString source = path(QStringLiteral("source.mp3"));
    HVXTestWriteFile(source, mp3(3, HVXTestID3Frame(3, "TIT2", HVXTestLatin1Text("Copied"))));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const QString file = path(QStringLiteral("packed.mp3"));
        HVXTestWriteFile(file, row.file);
        const QString said = inLimitedChild([&] {
            testing::internal::CaptureStderr();
            const bool opened = HVXTag::tagAtPath(file, true) || HVXTag::tagAtPath(file, false);
            const bool copied = HVXCopyTagID3(source, file);
            const QString description = HVXTagDescription(file);
            testing::internal::GetCapturedStderr();
            return QStringLiteral("%1, %2: %3 / %4")
                .arg(opened ? "opened" : "not opened", copied ? "copied" : "not copied",
                     HVXTag::unreadableReason(file), description.trimmed());
        });
        EXPECT_EQ(said, QStringLiteral("not opened, not copied: %1 / %1").arg(row.reason));
        EXPECT_EQ(HVXTestReadFile(file), row.file);
    }
}

TEST_F(HVXTagCompressedFrames, FramesOfRealSizesRead) {
    const QByteArray title = "Packed title";
    const QByteArray packedTitle = compressedFrame(3, "TIT2", quint32(title.size() + 2),
                                                   qCompress(HVXTestLatin1Text(title)).mid(4));
    const QByteArray picture(12 << 20, 'p');
    const QByteArray pictureBody = QByteArray("\0image/png\0\x03\0", 13) + picture;
    const struct {
        const char* label;
        QByteArray file;
        QList<QByteArray> pictures;
    } rows[] = {
        {"a compressed title", mp3(3, packedTitle), {}},
        {"a compressed title in a chapter, beside a picture of 12 MB",
         mp3(4, chapter(compressedFrame(4, "TIT2", quint32(title.size() + 2),
                                        qCompress(HVXTestLatin1Text(title)).mid(4))) +
                    compressedFrame(4, "APIC", quint32(pictureBody.size()),
                                    qCompress(pictureBody).mid(4)) +
                    HVXTestID3Frame(4, "TIT2", HVXTestLatin1Text(title))),
         {picture}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const QString file = path(QStringLiteral("packed.mp3"));
        HVXTestWriteFile(file, row.file);
        const auto tag = std::dynamic_pointer_cast<HVXTagID3>(HVXTag::tagAtPath(file, true));
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->title(), QString::fromLatin1(title));
        EXPECT_EQ(tag->allImageData(), row.pictures);
    }
}
