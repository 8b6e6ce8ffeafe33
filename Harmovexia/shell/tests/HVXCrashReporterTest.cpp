/*
 * Follows a crash record from a dying process to a collector. A child process starts a reporter
 * and dies by a signal, and a second reporter on the same folder must read back what was left.
 * Damaged records must be refused and deleted, and a valid one must be sent only when opt-in,
 * network and address are all present. The tests share one file name, CrashRecord, inside a
 * temporary folder, and the sending test also changes process-wide defaults and network state,
 * which it resets at its end.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>
#include <csignal>
#include <cstdlib>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/crashreporting/HVXCrashReporter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXToolkitSending.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXTestSupport.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed ASSERT returns from this helper only, so the calling test records the failure and
    // carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The death-test child runs the test again from the start, with a temporary folder of its own;
// it takes the parent's folder from the environment.
constexpr char kFolderVariable[] = "HVX_CRASH_TEST_FOLDER";

// In the death-test child: start a reporter, then die of the signal.
void crash(int signal) {
    // Zero for both the soft and hard limit keeps these deliberate deaths from writing core files.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    HVXCrashReporter reporter(qEnvironmentVariable(kFolderVariable));
    reporter.start();
    if (signal == SIGABRT) std::abort();
    // If raise returned and the function ended normally, EXPECT_EXIT would fail, so the hook must
    // still let the signal kill the process.
    raise(signal);
}

}  // namespace

using HVXCrashReporterTest = HVXTemporaryFolderTest;

TEST_F(HVXCrashReporterTest, FatalSignalLeavesARecordTheNextStartReads) {
    if (!qEnvironmentVariableIsSet(kFolderVariable)) qputenv(kFolderVariable, folder().toUtf8());
    const QString records = qEnvironmentVariable(kFolderVariable);
    for (const int signal : {SIGSEGV, SIGABRT, SIGFPE}) {
        SCOPED_TRACE(signal);
        // A second of slack on either side keeps small differences between clock readings from
        // failing the date checks.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // The process still ends by its signal, as without the hook.
        EXPECT_EXIT(crash(signal), ::testing::KilledBySignal(signal), "");
        EXPECT_FALSE(QFile::exists(records + "/CrashRecord.tmp"));

        HVXCrashReporter next(records);
        next.loadPendingReport();
        const auto report = next.recentCrashReport();
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->signal, signal);
        EXPECT_GE(report->date, before);
        EXPECT_LE(report->date, QDateTime::currentDateTimeUtc().addSecs(1));
    }
    // The variable is set only when absent, so leaving it would tie a repeated run in this process
    // to the old folder.
    qunsetenv(kFolderVariable);
}

TEST_F(HVXCrashReporterTest, DamagedRecordsAreIgnoredAndRemoved) {
    // Proves the undamaged record decodes, so the refusals below come from the damage. 1700000000
    // s plus 500000000 ns gives 1700000000500 ms.
    const QByteArray good = HVXCrashRecord::encode(SIGSEGV, 1, 4242, 1700000000, 500000000);
    ASSERT_TRUE(HVXCrashRecord::decode(good).has_value());
    EXPECT_EQ(HVXCrashRecord::decode(good)->date.toMSecsSinceEpoch(), 1700000000500LL);

    auto flipped = [&](int offset) {
        QByteArray bytes = good;
        // XOR with 0x40 inverts one bit, so the byte is sure to differ from the original.
        bytes[offset] = char(bytes[offset] ^ 0x40);
        return bytes;
    };
    // The rows made by encode are left unaltered, so their values themselves must be refused:
    // 2000000000 ns, for example, exceeds the 999999999 that fit in a second.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut short", good.left(47)},
        {"one byte more", good + 'x'},
        {"text", QByteArray(48, 'a')},
        {"magic", flipped(0)},
        {"version", flipped(8)},
        {"signal byte", flipped(12)},
        {"checksum", flipped(46)},
        {"signal 0", HVXCrashRecord::encode(0, 0, 1, 1700000000, 0)},
        {"signal 65", HVXCrashRecord::encode(65, 0, 1, 1700000000, 0)},
        {"no date", HVXCrashRecord::encode(SIGSEGV, 0, 1, 0, 0)},
        {"nanoseconds out of range", HVXCrashRecord::encode(SIGSEGV, 0, 1, 1700000000, 2000000000)},
        {"large file", QByteArray(1 << 20, '\x7f')},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        writeFile(path("CrashRecord"), row.bytes);
        // Reading a bad record also deletes it, which the next check relies on.
        EXPECT_FALSE(HVXCrashReporter::readRecord(path("CrashRecord")).has_value());
        EXPECT_FALSE(QFile::exists(path("CrashRecord")));
    }
    EXPECT_FALSE(HVXCrashReporter::readRecord(path("none")).has_value());
}

TEST_F(HVXCrashReporterTest, ReportLeavesOnlyWithOptInNetworkAndAddress) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    HVXCannedAnswerServer server;
    const struct {
        const char* name;
        bool elite, network, address;
        int status;
        bool sent;
    } cases[] = {
        {"opt-in off", false, true, true, 200, false},
        {"network down", true, false, true, 200, false},
        {"no address", true, true, false, 200, false},
        {"collector fails", true, true, true, 500, false},
        {"everything set", true, true, true, 200, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        writeFile(path("CrashRecord"), HVXCrashRecord::encode(SIGBUS, 2, 7, 1700000000, 0));
        HVXCrashReporter reporter(folder());
        // Loading precedes this row's settings, so the outcome must follow the values in force at
        // sending.
        reporter.loadPendingReport();
        defaults.setBool(HVXEliteKey, row.elite);
        HVXToolkitSending::setNetworkAvailable(row.network);
        if (row.address)
            defaults.setObject(HVXCrashReportServerKey, server.address() + "/crash");
        else
            defaults.removeObjectForKey(HVXCrashReportServerKey);
        server.setAnswer({row.status, "{}"});
        const int before = server.requestCount();

        EXPECT_EQ(reporter.sendPendingReportNow(), row.sent);
        // Contact and success differ: with status 500 the server gets one request, yet sending
        // returns false and the record stays on disk.
        const bool contacted = row.elite && row.network && row.address;
        EXPECT_EQ(server.requestCount() - before, contacted ? 1 : 0);
        EXPECT_EQ(QFile::exists(path("CrashRecord")), !row.sent);
        // The run keeps knowing of the crash after the report left.
        EXPECT_TRUE(reporter.recentCrashReport().has_value());
        if (contacted) {
            const HVXCannedRequest request = server.requests().last();
            EXPECT_EQ(request.path, "/crash");
            // SIGBUS is 7 on Linux for x86 and ARM.
            EXPECT_TRUE(request.body.contains("\"signal\":7"));
        }
        // Clears the record that unsent rows leave behind.
        QFile::remove(path("CrashRecord"));
    }
    defaults.setBool(HVXEliteKey, false);
    defaults.removeObjectForKey(HVXCrashReportServerKey);
    HVXToolkitSending::setNetworkAvailable(false);
}
