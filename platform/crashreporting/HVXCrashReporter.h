#pragma once
/*
 * HVXCrashReporter: the crash-reporting client.
 *
 * - start() first reads the crash record an earlier run left in the folder ("CrashRecord"), then
 *   installs a handler for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS)
 *   running on an alternate stack. On such a signal the handler writes a new record (fixed size,
 *   own checksum) to a temporary file and renames it over the old one, using only
 *   async-signal-safe calls, then lets the signal end the process with its default action.
 * - A record of the wrong size, magic, version, checksum or signal is ignored, logged once and
 *   removed; a missing record is simply none.
 * - The record read at start is the run's recent crash report (recentCrashReport) and, until it
 *   has been sent, the pending one. sendPendingReport posts it
 *   as JSON to the address of "crash report server" only while "elite" is on and the toolkit's
 *   sending rule allows it (network available, address set); a 2xx answer removes the record from
 *   disk, any other outcome keeps it for a later try. Sending runs on a detached thread so that
 *   quitting never waits on it.
 * start() is for the main thread, once; the other calls are thread-safe.
 */
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>

struct HVXCrashRecord {
    static constexpr std::size_t kSize = 48;
    static constexpr std::uint32_t kVersion = 1;

    int signal = 0;
    int signalCode = 0;
    std::int64_t processID = 0;
    // When the signal arrived.
    QDateTime date;

    // The record's bytes, as the signal handler writes them.
    static QByteArray encode(int signal, int signalCode, std::int64_t processID,
                             std::int64_t seconds, std::int64_t nanoseconds);
    // None for bytes that are not a whole, valid record.
    static std::optional<HVXCrashRecord> decode(const QByteArray& bytes);
};

class HVXCrashReporter {
public:
    static constexpr double kSendTimeout = 10.0;

    static HVXCrashReporter& sharedReporter();
    // A reporter keeping its record in the given folder (tests).
    explicit HVXCrashReporter(QString folder);

    // Reads the record left by an earlier run, then installs the fatal-signal hook.
    void start();
    // Only the reading part of start().
    void loadPendingReport();
    bool isStarted() const { return m_started; }
    QString recordPath() const;

    std::optional<HVXCrashRecord> recentCrashReport() const;
    void sendPendingReport();
    // The sending itself, on the calling thread; true when the report left (or there was none).
    bool sendPendingReportNow();

    // Reads and validates the record at path; a bad one is logged and removed.
    static std::optional<HVXCrashRecord> readRecord(const QString& path);

private:
    QString m_folder;
    bool m_started = false;
    mutable std::mutex m_lock;
    // The record found at start, for the whole run; the one still to send.
    std::optional<HVXCrashRecord> m_recent;
    std::optional<HVXCrashRecord> m_pending;
    bool m_sending = false;
};
