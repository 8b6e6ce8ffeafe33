#pragma once
/*
 * HVXAnalyticsClient: the application's one front to usage analytics. Events become
 * Measurement Protocol hits handed to the toolkit's sender, which is enabled only while the
 * setting "elite" is on and sends only under the toolkit's sending rule. The property id comes
 * from the setting "analytics property id".
 *
 * Main thread, except the counting operations (queue...Log), which any thread may call: the
 * counters are atomic, and a flush takes each counter's value and zeroes it in one step.
 */
#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/toolkit/HVXGoogleAnalyticsClient.h"

class Observe;

class HVXAnalyticsClient {
public:
    enum HitType { kScreenView = 1, kEvent = 2, kException = 6 };
    // The date of the most recent crash report, if any.
    using CrashReportSource = std::function<std::optional<QDateTime>()>;

    static HVXAnalyticsClient& sharedClient();
    static void sendQueuedAnalytics();

    // Logs the session start and schedules the crash check on the main queue; the source
    // defaults to the crash-reporting client's record, else the toolkit's crash report.
    explicit HVXAnalyticsClient(CrashReportSource crashReports = {});
    ~HVXAnalyticsClient();

    void logSessionStart();
    void logSessionEnd();
    void logPage(const QString& page);
    void logAddedFiles(qint64 count);
    void logReanalyzedFiles(qint64 count);
    void logAction(const QString& action, const QString& label = {});
    void logEditorAction(const QString& action);
    void logKeyChangeForSong(const QString& from, const QString& to);
    void logKeyChangeInSegment(const QString& from, const QString& to);
    void logEnergyChangeInSegment(qint64 from, qint64 to);
    void logExceptionAtDate(const std::optional<QDateTime>& date);
    void logCrashIfNeeded();

    void queueExportCuePointsLog(bool serato, bool traktor, bool rekordbox);
    void queueTagUpdateLog() { ++m_numQueuedTagUpdates; }
    void queueFileRenameLog() { ++m_numQueuedFileRenames; }
    void logQueuedExportCuePointLogs();
    void logQueuedTagUpdateLogs();
    void logQueuedFileRenameLogs();

    const QString& currentPage() const { return m_currentPage; }
    HVXGoogleAnalyticsClient& googleAnalytics() { return m_googleAnalytics; }

    static QString renamingFormatLabel(qint64 format);

private:
    void logEvent(const QVariantMap& values) { m_googleAnalytics.logEvent(kEvent, values); }

    HVXGoogleAnalyticsClient m_googleAnalytics;
    QString m_currentPage;
    std::atomic<quint64> m_numQueuedCuePointExports[3] = {0, 0, 0};
    std::atomic<quint64> m_numQueuedTagUpdates{0};
    std::atomic<quint64> m_numQueuedFileRenames{0};
    CrashReportSource m_crashReports;
    std::unique_ptr<Observe> m_eliteObservation;
    // Lets the scheduled crash check notice that the client is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
