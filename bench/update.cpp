// The updater's costs: version comparisons, reading a 500-item appcast, and verifying and
// unpacking a 100 MB archive (with the resident memory it adds).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <string>

#include "platform/foundation/HVXVersionCompare.h"
#include "update/framework/HVXAppcast.h"
#include "update/framework/HVXArchiveSignature.h"
#include "update/framework/HVXUnarchiver.h"
#include "update/tests/HVXUpdateTestSupport.h"

namespace {

using namespace HVXUpdateTest;

// Ten files of 10 MiB make 104,857,600 bytes of content before the archive's own overhead.
constexpr qint64 kArchiveFiles = 10;
constexpr qint64 kFileSize = 10 * 1024 * 1024;

void BM_VersionCompare(benchmark::State& state) {
    // The pairs cover a difference in the last component, a suffix against none, 10 against 9
    // (where comparing as text and as numbers disagree), and equal strings.
    const QString pairs[][2] = {
        {"10.3.0.4828", "10.3.0.4829"}, {"2.0b1", "2.0"}, {"3.10.1", "3.9.2"}, {"1.0", "1.0"}};
    for (auto _ : state) {
        for (const auto& pair : pairs)
            benchmark::DoNotOptimize(hvx_versionStringCompare(pair[0], pair[1]));
    }
    // The 4 is the number of pairs above and must change with them, or the reported rate is wrong.
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_VersionCompare);

void BM_Appcast500Items(benchmark::State& state) {
    QList<Item> items;
    // The version comes from the index: item 123 becomes 10.12.3 and item 499 becomes 10.49.9, so
    // no two items share one. The last value is "true" for multiples of 7, which makes 72 of the
    // 500 items.
    for (int i = 0; i < 500; ++i)
        items.append({QStringLiteral("10.%1.%2").arg(i / 10).arg(i % 10),
                      QStringLiteral("https://updates.example.invalid/%1.tar.gz").arg(i), 123456,
                      QString(88, 'A'), i % 7 ? QString() : QStringLiteral("true")});
    // The feed is built once, outside the loop, so only parsing is timed.
    const QByteArray feed = appcast(items);
    for (auto _ : state) {
        const auto parsed = HVXAppcast::parse(feed, nullptr);
        benchmark::DoNotOptimize(parsed->items().size());
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_Appcast500Items)->Unit(benchmark::kMillisecond);

// Finds the line that starts with the field and parses what follows: with "VmRSS:", a line "VmRSS:
// 12345 kB" gives 12345, as stoll skips the leading blanks and stops at the unit. The caller
// passes the colon as part of the prefix. A field that is not found gives 0.
qint64 statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
    }
    return 0;
}

// A tar.gz of incompressible files, about 100 MB, streamed to disk, and its signature.
QString makeLargeArchive(const QString& path, const KeyPair& keys, QString* signature) {
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    // Random bytes do not compress, so a higher level would lengthen the set-up without making the
    // archive smaller.
    archive_write_set_filter_option(writer, "gzip", "compression-level", "1");
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_filename(writer, QFile::encodeName(path).constData());
    // The block may start uninitialized because it is filled before each write.
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 i = 0; i < kArchiveFiles; ++i) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, QStringLiteral("bin/part%1").arg(i).toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The tar header stores the size ahead of the data, so it must be set before the header is
        // written. The inner loop then has to supply exactly that much: 10 blocks of 1 MiB.
        archive_entry_set_size(entry, kFileSize);
        archive_write_header(writer, entry);
        for (qint64 written = 0; written < kFileSize; written += block.size()) {
            // fillRange counts 32-bit words, hence the division: 1,048,576 bytes are 262,144
            // words. Fresh numbers for each block keep gzip from finding repeats.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                                  block.size() / 4);
            archive_write_data(writer, block.constData(), size_t(block.size()));
        }
        archive_entry_free(entry);
    }
    // Closing writes out the end of the archive and of the gzip stream. The signature below is
    // made by reading the file back, so the file must be finished first.
    archive_write_close(writer);
    archive_write_free(writer);

    // The multi-part interface signs the file in 1 MiB chunks without holding it in memory. Its
    // signatures differ from those of libsodium's single-call functions, so they must be checked
    // with the multi-part interface as well.
    crypto_sign_state sign;
    crypto_sign_init(&sign);
    QFile file(path);
    // On this path the signature is left untouched and the returned path is empty.
    if (!file.open(QIODevice::ReadOnly)) return {};
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1024 * 1024);
        crypto_sign_update(&sign, reinterpret_cast<const unsigned char*>(chunk.constData()),
                           quint64(chunk.size()));
    }
    QByteArray bytes(crypto_sign_BYTES, '\0');
    crypto_sign_final_create(&sign, reinterpret_cast<unsigned char*>(bytes.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(keys.secretKey.constData()));
    *signature = QString::fromLatin1(bytes.toBase64());
    return path;
}

void BM_VerifyAndUnpack100MB(benchmark::State& state) {
    QTemporaryDir folder;
    const KeyPair keys = KeyPair::make();
    QString signature;
    const QString archivePath =
        makeLargeArchive(folder.filePath("update.tar.gz"), keys, &signature);
    const qint64 archiveSize = QFileInfo(archivePath).size();
    qint64 growth = 0;
    for (auto _ : state) {
        // Each round unpacks into a new folder of the same name, which works because the round
        // before removed its own.
        const QString out = folder.filePath("out");
        QDir().mkdir(out);
        // Resets the peak resident size, so it shows what this round adds.
        std::ofstream("/proc/self/clear_refs") << "5";
        // Read after the peak was reset, so the peak minus this value is the growth of the round:
        // 60,000 kB before and a peak of 64,096 kB give 4,096 kB, reported as 4 MB.
        const qint64 before = statusKilobytes("VmRSS:");
        HVXError error;
        HVXUnarchiver unarchiver(archivePath, out);
        // The order matters: the archive is unpacked only if its signature verifies. Either step
        // reports through the same error object, whose text becomes the benchmark's message.
        if (!HVXArchiveSignature::verifyFile(archivePath, signature, keys.publicKeyBase64(),
                                             &error) ||
            !unarchiver.unpack(&error)) {
            state.SkipWithError(error.localizedDescription().toStdString().c_str());
            break;
        }
        // Keeps the largest growth of the rounds, not the last or the average.
        growth = std::max(growth, statusKilobytes("VmHWM:") - before);
        // Deleting the unpacked files is kept out of the measured time.
        state.PauseTiming();
        QDir(out).removeRecursively();
        state.ResumeTiming();
    }
    // Throughput is counted in bytes of the compressed archive, not of the unpacked files.
    state.SetBytesProcessed(state.iterations() * archiveSize);
    state.counters["rss_growth_MB"] = double(growth) / 1024.0;
}
BENCHMARK(BM_VerifyAndUnpack100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
