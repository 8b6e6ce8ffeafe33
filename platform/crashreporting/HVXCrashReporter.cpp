/*
 * Saves a small binary record when a fatal signal arrives and, in a later run, reads it back and
 * posts it as JSON. start() loads the old record before it installs the handler, which works only
 * with paths and a stack prepared in globals. The handler and the public encode() share
 * encodeRecord(), and decode() checks the same layout in reverse. From loading onwards the record
 * lives in m_pending and m_recent under m_lock; a successful send clears the pending copy and the
 * file but leaves the recent one.
 */
#include "HVXCrashReporter.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <thread>

#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXLoader.h"
#include "platform/toolkit/HVXToolkitSending.h"

namespace {

constexpr unsigned char kMagic[8] = {'H', 'V', 'X', 'C', 'R', 'S', 'H', 0};
// The checksum fills the last 4 of the 48 bytes, so it starts at 44 and covers bytes 0 to 43.
constexpr std::size_t kChecksumOffset = HVXCrashRecord::kSize - 4;
constexpr int kFatalSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS};
const QString kRecordName = QStringLiteral("CrashRecord");
const QString kEliteKey = QStringLiteral("elite");

// Paths and the alternate stack are prepared at start: the handler may not allocate.
char g_recordPath[4096];
char g_temporaryPath[4096];
// A thread that overflowed its own stack has no room left for a handler, hence this separate one.
alignas(16) unsigned char g_alternateStack[64 * 1024];

// Writes the lowest byte first whatever the machine's byte order: 0x0102 in 4 bytes becomes 02 01
// 00 00.
void putLittleEndian(unsigned char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Starts at the highest byte and shifts it up, undoing putLittleEndian(); bytes must be at most 8.
std::uint64_t getLittleEndian(const unsigned char* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

std::uint32_t checksum(const unsigned char* bytes, std::size_t length) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// Async-signal-safe: plain stores only.
void encodeRecord(unsigned char* out, int signal, int signalCode, std::int64_t processID,
                  std::int64_t seconds, std::int64_t nanoseconds) {
    // Zeroing first gives the unused bytes 20 to 23 a fixed value, which matters because the
    // checksum covers them.
    for (std::size_t i = 0; i < HVXCrashRecord::kSize; ++i) out[i] = 0;
    for (std::size_t i = 0; i < sizeof kMagic; ++i) out[i] = kMagic[i];
    putLittleEndian(out + 8, HVXCrashRecord::kVersion, 4);
    putLittleEndian(out + 12, std::uint32_t(signal), 4);
    // Negative codes survive the trip: -6 is stored as 0xFFFFFFFA, and decode() turns it back
    // through int32_t.
    putLittleEndian(out + 16, std::uint32_t(signalCode), 4);
    putLittleEndian(out + 24, std::uint64_t(processID), 8);
    putLittleEndian(out + 32, std::uint64_t(seconds), 8);
    putLittleEndian(out + 40, std::uint32_t(nanoseconds), 4);
    // Has to come last, since it sums all the fields stored above.
    putLittleEndian(out + kChecksumOffset, checksum(out, kChecksumOffset), 4);
}

// Builds the record on the stack, writes it beside the real one and renames it into place, so a
// crash during writing leaves any older record intact. If the clock fails, the time stays zero and
// decode() will later reject the record.
void onFatalSignal(int signal, siginfo_t* info, void*) {
    struct timespec now = {0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned char record[HVXCrashRecord::kSize];
    encodeRecord(record, signal, info ? info->si_code : 0, getpid(), now.tv_sec, now.tv_nsec);
    const int fd = open(g_temporaryPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::size_t written = 0;
        // write() may accept only part of the data, so the loop continues from where it stopped;
        // an error or a zero result ends it.
        while (written < sizeof record) {
            const ssize_t n = write(fd, record + written, sizeof record - written);
            if (n <= 0) break;
            written += std::size_t(n);
        }
        // The data must reach the disk before the rename, or the final name could end up pointing
        // at an incomplete record.
        const bool whole = written == sizeof record && fsync(fd) == 0;
        close(fd);
        if (whole)
            rename(g_temporaryPath, g_recordPath);
        else
            unlink(g_temporaryPath);
    }
    // SA_RESETHAND restored the default action: the signal now ends the process as it would have.
    raise(signal);
}

bool copyPath(const QString& path, char* out, std::size_t capacity) {
    const QByteArray bytes = QFile::encodeName(path);
    // Equality is refused too because the terminating zero needs a byte: with 4096 bytes of room,
    // a path of 4095 fits and one of 4096 does not.
    if (std::size_t(bytes.size()) >= capacity) return false;
    std::memcpy(out, bytes.constData(), std::size_t(bytes.size()) + 1);
    return true;
}

}  // namespace

QByteArray HVXCrashRecord::encode(int signal, int signalCode, std::int64_t processID,
                                  std::int64_t seconds, std::int64_t nanoseconds) {
    QByteArray bytes(kSize, '\0');
    encodeRecord(reinterpret_cast<unsigned char*>(bytes.data()), signal, signalCode, processID,
                 seconds, nanoseconds);
    return bytes;
}

// The size is tested first, which keeps the fixed offsets below inside the buffer. Fields are
// interpreted only after magic, version and checksum agree.
std::optional<HVXCrashRecord> HVXCrashRecord::decode(const QByteArray& bytes) {
    if (std::size_t(bytes.size()) != kSize) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0) return std::nullopt;
    if (getLittleEndian(in + 8, 4) != kVersion) return std::nullopt;
    if (getLittleEndian(in + kChecksumOffset, 4) != checksum(in, kChecksumOffset))
        return std::nullopt;
    const auto signal = std::int32_t(getLittleEndian(in + 12, 4));
    const auto seconds = std::int64_t(getLittleEndian(in + 32, 8));
    const auto nanoseconds = std::int64_t(getLittleEndian(in + 40, 4));
    // Nanoseconds come from 4 unsigned bytes and cannot be negative, so an upper bound is enough.
    if (signal < 1 || signal > 64 || seconds <= 0 || nanoseconds >= 1000000000) return std::nullopt;
    HVXCrashRecord record;
    record.signal = signal;
    record.signalCode = std::int32_t(getLittleEndian(in + 16, 4));
    record.processID = std::int64_t(getLittleEndian(in + 24, 8));
    // The date keeps whole milliseconds: 1700000000 s and 123456789 ns give 1700000000123.
    record.date = QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, Qt::UTC);
    return record;
}

HVXCrashReporter& HVXCrashReporter::sharedReporter() {
    static HVXCrashReporter reporter(HVXApplicationSupport::folderPath());
    return reporter;
}

HVXCrashReporter::HVXCrashReporter(QString folder) : m_folder(std::move(folder)) {}

QString HVXCrashReporter::recordPath() const { return QDir(m_folder).filePath(kRecordName); }

// Reading one byte more than a record lets decode() spot an oversized file by its length. A file
// that exists but cannot be opened yields no bytes and takes the same path as a damaged one.
std::optional<HVXCrashRecord> HVXCrashReporter::readRecord(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    // A record is 48 bytes; anything much longer is not one and is not read whole.
    const QByteArray bytes =
        file.open(QIODevice::ReadOnly) ? file.read(HVXCrashRecord::kSize + 1) : QByteArray();
    file.close();
    auto record = HVXCrashRecord::decode(bytes);
    if (!record) {
        HVXLog(QStringLiteral("Ignoring the damaged crash record %1").arg(path));
        QFile::remove(path);
    }
    return record;
}

// The file is read before the lock is taken, so callers of recentCrashReport() do not wait on the
// disk.
void HVXCrashReporter::loadPendingReport() {
    auto record = readRecord(recordPath());
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending = record;
    m_recent = std::move(record);
}

void HVXCrashReporter::start() {
    if (m_started) return;
    m_started = true;
    // Reads the old record before any handler exists, because a new crash would rename its own
    // record over it.
    loadPendingReport();
    const QString path = recordPath();
    QDir().mkpath(m_folder);
    // Both paths must be in place before sigaction() below, as the handler opens them without
    // further checks.
    if (!copyPath(path, g_recordPath, sizeof g_recordPath) ||
        !copyPath(path + QStringLiteral(".tmp"), g_temporaryPath, sizeof g_temporaryPath)) {
        HVXLog(QStringLiteral("Crash reporting off: the path %1 is too long").arg(path));
        return;
    }
    stack_t stack = {};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    // An alternate stack belongs to the calling thread, not to the whole process.
    sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

std::optional<HVXCrashRecord> HVXCrashReporter::recentCrashReport() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_recent;
}

// Checks cheaply whether there is anything to send before starting a thread. These answers may be
// outdated once the thread runs, so sendPendingReportNow() tests everything again. The thread
// holds a plain this, so the reporter must outlive it.
void HVXCrashReporter::sendPendingReport() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_pending || m_sending) return;
    }
    if (!HVXUserDefaults::standardUserDefaults().boolForKey(kEliteKey) ||
        !HVXToolkitSending::allowedDestination(HVXCrashReportServerKey))
        return;
    std::thread([this] { sendPendingReportNow(); }).detach();
}

// Claims the report by setting m_sending under the lock, then works on a copy with the lock
// released, so a slow server does not block other callers. A second call during that time returns
// false without sending.
bool HVXCrashReporter::sendPendingReportNow() {
    std::optional<HVXCrashRecord> record;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_pending) return true;
        if (m_sending) return false;
        m_sending = true;
        record = m_pending;
    }
    bool sent = false;
    const auto url = HVXToolkitSending::allowedDestination(HVXCrashReportServerKey);
    if (url && HVXUserDefaults::standardUserDefaults().boolForKey(kEliteKey)) {
        const QJsonObject report{
            {QStringLiteral("product"), QStringLiteral("Harmovexia")},
            {QStringLiteral("version"), QCoreApplication::applicationVersion()},
            {QStringLiteral("signal"), record->signal},
            {QStringLiteral("code"), record->signalCode},
            {QStringLiteral("pid"), qint64(record->processID)},
            {QStringLiteral("date"), record->date.toString(Qt::ISODateWithMs)}};
        HVXURLRequest request;
        request.url = *url;
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json"}};
        request.body = QJsonDocument(report).toJson(QJsonDocument::Compact);
        request.timeoutInterval = kSendTimeout;
        const auto loader = HVXLoader::loader();
        // The status is read only after a completed load; integer division accepts 200 to 299, so
        // 204 passes and 302 does not.
        sent = loader->loadRequest(request) && loader->HTTPStatusCode() / 100 == 2;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Reset after a failure as well, otherwise no later attempt could start.
    m_sending = false;
    if (sent) {
        m_pending.reset();
        QFile::remove(recordPath());
    }
    return sent;
}
