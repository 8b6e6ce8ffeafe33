/*
 * Page views, user actions, errors and crashes become hits that all go through one
 * HVXGoogleAnalyticsClient member. Construction configures that sender from the user defaults,
 * logs the session start and leaves the crash check to the main queue. logPage stores the current
 * page, which later command and error hits read. Cue point exports, tag updates and file renames
 * are only counted at first, and the matching flush method sends each total as a single hit.
 */
#include "HVXAnalyticsClient.h"

#include <cmath>
#include <mutex>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/crashreporting/HVXCrashReporter.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"
#include "platform/toolkit/HVXCrashMonitor.h"

namespace {

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

}  // namespace

HVXAnalyticsClient& HVXAnalyticsClient::sharedClient() {
    static std::once_flag once;
    // The client is built on the first call, and call_once keeps concurrent first calls from
    // building two. As a function static it is destroyed during program exit, so the returned
    // reference must not be used after that.
    static std::unique_ptr<HVXAnalyticsClient> client;
    std::call_once(once, [] { client = std::make_unique<HVXAnalyticsClient>(); });
    return *client;
}

void HVXAnalyticsClient::sendQueuedAnalytics() { HVXGoogleAnalyticsClient::sendQueuedAnalytics(); }

HVXAnalyticsClient::HVXAnalyticsClient(CrashReportSource crashReports)
    : m_crashReports(std::move(crashReports)) {
    // Only an empty function selects the default lookup, so a caller can supply its own source.
    // Either way m_crashReports is callable afterwards, and logCrashIfNeeded calls it without a
    // test.
    if (!m_crashReports) {
        // The fatal-signal record first; else the toolkit's abnormal end during analysis.
        m_crashReports = []() -> std::optional<QDateTime> {
            if (const auto record = HVXCrashReporter::sharedReporter().recentCrashReport())
                return record->date;
            const auto report = HVXCrashReport::recentCrashReport();
            if (!report) return std::nullopt;
            return report->date();
        };
    }
    // The handler ignores the value it is given and reads the setting again. It reports changes
    // only from here on, so the explicit setEnabled below establishes the starting state without
    // depending on a notification.
    m_eliteObservation =
        std::make_unique<Observe>(&defaults(), HVXEliteKey, [this](const QVariant&) {
            m_googleAnalytics.setEnabled(defaults().boolForKey(HVXEliteKey));
        });
    m_googleAnalytics.setTrackingID(defaults().stringForKey(HVXAnalyticsPropertyIDKey));
    m_googleAnalytics.setApplicationName(QStringLiteral("Harmovexia"));
    m_googleAnalytics.setEnabled(defaults().boolForKey(HVXEliteKey));
    // This is the first hit, so it has to follow the property id, application name and enabled
    // state it is logged under.
    logSessionStart();
    // The check runs later from the main queue, outside the constructor. The weak pointer turns it
    // into a no-op if the client has been destroyed by then.
    HVXDispatchQueue::mainAsync([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock()) logCrashIfNeeded();
    });
}

// Defined here because destroying the unique_ptr needs the complete Observe type, which the header
// only declares. Members go in reverse order of declaration: m_alive expires first, and the
// observation is dropped before the sender its handler uses.
HVXAnalyticsClient::~HVXAnalyticsClient() = default;

void HVXAnalyticsClient::logSessionStart() {
    m_googleAnalytics.logEvent(kScreenView, {{QStringLiteral("sc"), QStringLiteral("start")}});
}

void HVXAnalyticsClient::logSessionEnd() {
    m_googleAnalytics.logEvent(kScreenView, {{QStringLiteral("sc"), QStringLiteral("end")}}, false,
                               true);
}

// An empty page clears the stored page without logging a hit. From then on logAction drops its
// actions until a page is set again.
void HVXAnalyticsClient::logPage(const QString& page) {
    m_currentPage = page;
    if (!page.isEmpty()) m_googleAnalytics.logEvent(kScreenView, {{QStringLiteral("cd"), page}});
}

void HVXAnalyticsClient::logAddedFiles(qint64 count) {
    logEvent({{QStringLiteral("ec"), QStringLiteral("Files")},
              {QStringLiteral("ea"), QStringLiteral("Tracks Added")},
              {QStringLiteral("ev"), count}});
}

void HVXAnalyticsClient::logReanalyzedFiles(qint64 count) {
    logEvent({{QStringLiteral("ec"), QStringLiteral("Files")},
              {QStringLiteral("ea"), QStringLiteral("Tracks Re-analyzed")},
              {QStringLiteral("ev"), count}});
}

void HVXAnalyticsClient::logAction(const QString& action, const QString& label) {
    if (action.isEmpty() || m_currentPage.isEmpty()) return;
    QVariantMap values{{QStringLiteral("ec"), QStringLiteral("Command")},
                       {QStringLiteral("ea"), action},
                       {QStringLiteral("cd"), m_currentPage}};
    // An empty label is left out of the hit altogether instead of being passed as an empty value.
    if (!label.isEmpty()) values.insert(QStringLiteral("el"), label);
    logEvent(values);
}

void HVXAnalyticsClient::logEditorAction(const QString& action) {
    if (action.isEmpty()) return;
    logEvent({{QStringLiteral("ec"), QStringLiteral("Editor")}, {QStringLiteral("ea"), action}});
}

void HVXAnalyticsClient::logKeyChangeForSong(const QString& from, const QString& to) {
    // The two-argument form of arg replaces both markers in one pass, so a key text that itself
    // contains %2 is not taken for a marker.
    logEvent({{QStringLiteral("ec"), QStringLiteral("Files")},
              {QStringLiteral("ea"), QStringLiteral("Key Changed")},
              {QStringLiteral("el"), QStringLiteral("%1->%2").arg(from, to)}});
}

void HVXAnalyticsClient::logKeyChangeInSegment(const QString& from, const QString& to) {
    logEvent({{QStringLiteral("ec"), QStringLiteral("Editor")},
              {QStringLiteral("ea"), QStringLiteral("Key Changed")},
              {QStringLiteral("el"), QStringLiteral("%1->%2").arg(from, to)}});
}

void HVXAnalyticsClient::logEnergyChangeInSegment(qint64 from, qint64 to) {
    logEvent({{QStringLiteral("ec"), QStringLiteral("Editor")},
              {QStringLiteral("ea"), QStringLiteral("Energy Level Changed")},
              {QStringLiteral("el"), QStringLiteral("%1->%2").arg(from).arg(to)}});
}

// A date marks a fatal crash and sends its age in milliseconds: a crash 90 seconds ago gives
// 90000, and a date in the future gives 0. Without a date the hit is a non-fatal error on the
// current page. With neither a date nor a page, the exception is still logged, with no values.
void HVXAnalyticsClient::logExceptionAtDate(const std::optional<QDateTime>& date) {
    QVariantMap values;
    if (date) {
        const double milliseconds =
            double(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() - date->toMSecsSinceEpoch());
        values = {{QStringLiteral("qt"), qint64(std::max(0.0, std::round(milliseconds)))},
                  {QStringLiteral("exd"), QStringLiteral("Crash")},
                  {QStringLiteral("exf"), 1}};
    } else if (!m_currentPage.isEmpty()) {
        values = {{QStringLiteral("cd"), m_currentPage},
                  {QStringLiteral("exd"), QStringLiteral("Error")},
                  {QStringLiteral("exf"), 0}};
    }
    m_googleAnalytics.logEvent(kException, values);
}

void HVXAnalyticsClient::logCrashIfNeeded() {
    // Returning before the stored date is touched leaves the crash unmarked, so a later check can
    // still report it once the setting is on.
    if (!defaults().boolForKey(HVXEliteKey)) return;
    const std::optional<QDateTime> date = m_crashReports();
    if (!date || !date->isValid()) return;
    const QVariant logged = defaults().valueForKey(HVXAnalyticsRecentCrashDate);
    // Each crash is reported once. If the stored date is 10:00, a report from 10:00 is skipped and
    // one from 10:05 is logged. A missing or invalid stored date counts as nothing reported yet.
    if (logged.isValid() && logged.toDateTime().isValid() && *date <= logged.toDateTime()) return;
    logExceptionAtDate(date);
    // Storing the date is what makes the next check skip this crash.
    defaults().setObject(HVXAnalyticsRecentCrashDate, *date);
    defaults().synchronize();
}

// The indexes 0, 1 and 2 must stay in the order of kActions in logQueuedExportCuePointLogs, which
// pairs counters and names by position.
void HVXAnalyticsClient::queueExportCuePointsLog(bool serato, bool traktor, bool rekordbox) {
    if (serato) ++m_numQueuedCuePointExports[0];
    if (traktor) ++m_numQueuedCuePointExports[1];
    if (rekordbox) ++m_numQueuedCuePointExports[2];
}

void HVXAnalyticsClient::logQueuedExportCuePointLogs() {
    static const char* const kActions[] = {"Export Cue Points to Serato",
                                           "Export Cue Points to Traktor",
                                           "Export Cue Points to Rekordbox"};
    for (int i = 0; i < 3; ++i) {
        // Exports counted after this exchange wait for the next flush. With counts of 3, 0 and 2,
        // two hits go out: Serato with 3 and Rekordbox with 2.
        const quint64 count = m_numQueuedCuePointExports[i].exchange(0);
        if (count == 0) continue;
        logEvent({{QStringLiteral("ec"), QStringLiteral("Files")},
                  {QStringLiteral("ea"), QString::fromLatin1(kActions[i])},
                  {QStringLiteral("ev"), count}});
    }
}

void HVXAnalyticsClient::logQueuedTagUpdateLogs() {
    const quint64 count = m_numQueuedTagUpdates.exchange(0);
    if (count == 0) return;
    logEvent({{QStringLiteral("ec"), QStringLiteral("Files")},
              {QStringLiteral("ea"), QStringLiteral("Update Tags")},
              {QStringLiteral("ev"), count}});
}

void HVXAnalyticsClient::logQueuedFileRenameLogs() {
    const quint64 count = m_numQueuedFileRenames.exchange(0);
    if (count == 0) return;
    // The format is read at the flush, not when a rename was queued, so the whole total carries
    // the label of the current setting.
    const QString label = renamingFormatLabel(defaults().integerForKey(HVXFileRenamingFormatKey));
    logEvent({{QStringLiteral("ec"), QStringLiteral("Files")},
              {QStringLiteral("ea"), QStringLiteral("Rename Files (%1)").arg(label)},
              {QStringLiteral("ev"), count}});
}

QString HVXAnalyticsClient::renamingFormatLabel(qint64 format) {
    static const char* const kLabels[] = {
        "Original Filename - Key",         "Original Filename - Key - Tempo",
        "Key - Original Filename",         "Key - Tempo - Original Filename",
        "Tempo - Key - Original Filename", "Clean"};
    // The stored setting is used directly as the table index, so the order of the labels must
    // match its values: 1 gives "Original Filename - Key - Tempo", while -1 or 6 gives "Unknown
    // Format".
    if (format < 0 || format >= qint64(std::size(kLabels))) return QStringLiteral("Unknown Format");
    return QString::fromLatin1(kLabels[format]);
}
