#include "HVXAnalysisServiceTries.h"

#include <algorithm>
#include <mutex>

#include "HVXAnalysisServiceClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

std::mutex& silenceLock() {
    static std::mutex lock;
    return lock;
}

// The address of the server that let the last request time out; empty when none is silent.
QString& silentServer() {
    static QString address;
    return address;
}

void setSilent(const QString& address, bool silent) {
    std::lock_guard<std::mutex> guard(silenceLock());
    if (silent) {
        silentServer() = address;
    } else if (silentServer() == address) {
        silentServer().clear();
    }
}

QString configuredServer() {
    return HVXUserDefaults::standardUserDefaults().stringForKey(HVXAnalysisServerKey).trimmed();
}

bool timedOut(const HVXServiceExchange& exchange) {
    return !exchange.error.isNull() && exchange.error.domain() == HVXURLErrorDomain &&
           exchange.error.code() == HVXLoaderTimedOutError;
}

bool answersProbe(const HVXURLRequest& request) {
    HVXURLRequest probe;
    probe.url = QUrl(HVXAnalysisVersionsPath);
    probe.timeoutInterval =
        std::min(HVXAnalysisServiceTries::kProbeTimeout, request.timeoutInterval);
    return HVXAnalysisServiceTransport::perform(probe, 1).error.isNull();
}

HVXServiceExchange silentFailure(const QString& address) {
    HVXServiceExchange exchange;
    exchange.error =
        HVXError(HVXURLErrorDomain, HVXLoaderTimedOutError,
                 {{HVXLocalizedDescriptionKey,
                   QStringLiteral("the analysis server %1 is not answering").arg(address)}});
    return exchange;
}

}  // namespace

namespace HVXAnalysisServiceTries {

bool isSilent(const QString& address) {
    std::lock_guard<std::mutex> guard(silenceLock());
    return !address.isEmpty() && silentServer() == address;
}

HVXServiceExchange send(const HVXURLRequest& request, int maxAttempts) {
    const QString server = configuredServer();
    if (isSilent(server)) {
        if (!answersProbe(request)) return silentFailure(server);
        HVXLog(QStringLiteral("The analysis server %1 answers again").arg(server));
    }
    HVXServiceExchange exchange;
    for (int attempt = 0; attempt < std::max(1, maxAttempts); ++attempt) {
        exchange = HVXAnalysisServiceTransport::perform(request, 1);
        if (exchange.error.isNull() || timedOut(exchange)) break;
    }
    setSilent(server, timedOut(exchange));
    return exchange;
}

}  // namespace HVXAnalysisServiceTries
