#include "HVXAnalysisServiceTransport.h"

#include <QUrl>
#include <mutex>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

std::mutex& serviceLock() {
    static std::mutex lock;
    return lock;
}

HVXInProcessAnalysisService& installedService() {
    static HVXInProcessAnalysisService service;
    return service;
}

HVXServiceExchange failure(qint64 code, const QString& text) {
    HVXServiceExchange exchange;
    exchange.error = HVXError(HVXURLErrorDomain, code, {{HVXLocalizedDescriptionKey, text}});
    return exchange;
}

}  // namespace

namespace HVXAnalysisServiceTransport {

void setInProcessService(HVXInProcessAnalysisService service) {
    std::lock_guard<std::mutex> guard(serviceLock());
    installedService() = std::move(service);
}

bool hasInProcessService() {
    std::lock_guard<std::mutex> guard(serviceLock());
    return bool(installedService());
}

bool isLoopbackHost(const QString& host) { return HVXLoader::isLoopbackHost(host); }

HVXServiceExchange perform(const HVXURLRequest& request, int maxAttempts) {
    const QString server =
        HVXUserDefaults::standardUserDefaults().stringForKey(HVXAnalysisServerKey).trimmed();
    if (server.isEmpty()) {
        HVXInProcessAnalysisService service;
        {
            std::lock_guard<std::mutex> guard(serviceLock());
            service = installedService();
        }
        if (!service) {
            return failure(HVXLoaderCannotConnectToHostError,
                           QStringLiteral("no analysis service installed"));
        }
        int status = 500;
        HVXServiceExchange exchange;
        exchange.data = service(request.method, request.url.path(), request.body, &status);
        exchange.response = HVXURLResponse{status, request.url};
        return exchange;
    }

    QUrl url(server);
    if (!url.isValid() || url.host().isEmpty()) {
        return failure(HVXLoaderBadURLError,
                       QStringLiteral("bad analysis server address %1").arg(server));
    }
    if (url.scheme() == QLatin1String("http") && !isLoopbackHost(url.host())) {
        return failure(
            HVXLoaderInsecureConnectionRefusedError,
            QStringLiteral("plain http is allowed to this machine only: %1").arg(server));
    }
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + request.url.path());

    HVXURLRequest sent = request;
    sent.url = url;
    auto loader = HVXLoader::loader();
    loader->setMaxNumberOfAttempts(maxAttempts);
    loader->loadRequest(sent, true);
    HVXServiceExchange exchange;
    exchange.error = loader->error();
    exchange.response = loader->response();
    exchange.data = loader->data();
    return exchange;
}

}  // namespace HVXAnalysisServiceTransport
