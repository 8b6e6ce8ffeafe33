/*
 * Answers whether a sender has an address it may post to at this moment. The setting is read anew
 * on each call, so a changed address counts at once.
 */
#include "HVXToolkitSending.h"

#include <atomic>

#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXLoader.h"

namespace {

std::atomic<bool> gNetworkAvailable{false};

}  // namespace

namespace HVXToolkitSending {

void setNetworkAvailable(bool available) { gNetworkAvailable = available; }

bool isNetworkAvailable() { return gNetworkAvailable; }

std::optional<QUrl> destinationForKey(const QString& settingKey) {
    const QString text = HVXUserDefaults::standardUserDefaults().stringForKey(settingKey).trimmed();
    // An unset address is the ordinary off state, so it returns without a log line.
    if (text.isEmpty()) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QStringLiteral("https");
    if (!url.isValid() || url.host().isEmpty() ||
        !(secure || (scheme == QStringLiteral("http") && HVXLoader::isLoopbackHost(url.host())))) {
        HVXLog(QStringLiteral("Refused address '%1' of setting '%2'").arg(text, settingKey));
        return std::nullopt;
    }
    return url;
}

std::optional<QUrl> allowedDestination(const QString& settingKey) {
    // Tested before the setting is read, so an offline call does not log a refused address.
    if (!isNetworkAvailable()) return std::nullopt;
    return destinationForKey(settingKey);
}

}  // namespace HVXToolkitSending
