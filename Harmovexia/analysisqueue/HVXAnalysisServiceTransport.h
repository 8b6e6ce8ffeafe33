#pragma once
/*
 * The one way requests reach the analysis service, for the service client and the
 * algorithm-versions request alike.
 *
 * - With the setting "analysis server" empty (the default) the request goes in-process to the
 *   service installed with setInProcessService at start-up; its answer comes back as a response
 *   with the status the service gave. Nothing installed is a transport failure.
 * - With an address ("http://127.0.0.1:8080", "https://host") the request is sent there through
 *   the toolkit loader; plain http is refused for anything but a loopback host.
 * The request's url carries only the path; the host comes from the setting at each call.
 * Callable from any thread; the installed service must be too.
 */
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "platform/foundation/HVXError.h"
#include "platform/toolkit/HVXLoader.h"

struct HVXServiceExchange {
    // Set when no answer came (transport failure, refused address).
    HVXError error;
    std::optional<HVXURLResponse> response;
    QByteArray data;
};

// Answers one request: sets the status and returns the body.
using HVXInProcessAnalysisService = std::function<QByteArray(
    const QByteArray& method, const QString& path, const QByteArray& body, int* status)>;

namespace HVXAnalysisServiceTransport {

void setInProcessService(HVXInProcessAnalysisService service);
bool hasInProcessService();

HVXServiceExchange perform(const HVXURLRequest& request, int maxAttempts);

// "localhost", 127.0.0.0/8 and ::1.
bool isLoopbackHost(const QString& host);

}  // namespace HVXAnalysisServiceTransport
