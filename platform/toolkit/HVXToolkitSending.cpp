#include "HVXToolkitSending.h"

#include <QHostAddress>
#include <atomic>

#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

std::atomic<bool> gNetworkAvailable{false};

bool isLoopback(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

namespace HVXToolkitSending {

void setNetworkAvailable(bool available) { gNetworkAvailable = available; }

bool isNetworkAvailable() { return gNetworkAvailable; }

std::optional<QUrl> destinationForKey(const QString& settingKey) {
    const QString text = HVXUserDefaults::standardUserDefaults().stringForKey(settingKey).trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QStringLiteral("https");
    if (!url.isValid() || url.host().isEmpty() ||
        !(secure || (scheme == QStringLiteral("http") && isLoopback(url.host())))) {
        HVXLog(QStringLiteral("Refused address '%1' of setting '%2'").arg(text, settingKey));
        return std::nullopt;
    }
    return url;
}

std::optional<QUrl> allowedDestination(const QString& settingKey) {
    if (!isNetworkAvailable()) return std::nullopt;
    return destinationForKey(settingKey);
}

}  // namespace HVXToolkitSending
