#pragma once
/*
 * The one rule for what the toolkit's senders (analytics, feedback, crash reports) may send:
 * - each sender posts only to the address its setting names ("analytics server", "feedback
 *   server", "crash report server"); an empty setting (the default) means nothing is sent;
 * - the address must be http or https, and plain http only to a loopback host;
 * - nothing leaves while the network is not known to be available: the application reports
 *   each answer of its network monitor through setNetworkAvailable (false until the first).
 * Thread-safe.
 */
#include <QString>
#include <QUrl>
#include <optional>

inline const QString HVXAnalyticsServerKey = QStringLiteral("analytics server");
inline const QString HVXCrashReportServerKey = QStringLiteral("crash report server");
inline const QString HVXFeedbackServerKey = QStringLiteral("feedback server");

namespace HVXToolkitSending {

void setNetworkAvailable(bool available);
bool isNetworkAvailable();

// The address named by the setting, when it is one we may send to; logs a refused address.
std::optional<QUrl> destinationForKey(const QString& settingKey);

// Whether a sender may post to the address of settingKey right now.
std::optional<QUrl> allowedDestination(const QString& settingKey);

}  // namespace HVXToolkitSending
