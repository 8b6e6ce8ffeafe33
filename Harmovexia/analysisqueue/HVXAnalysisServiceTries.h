#pragma once
/*
 * How the service client tries a request (through HVXAnalysisServiceTransport):
 * - a failure another try may cure (no connection, a broken transfer) is tried again, up to
 *   maxAttempts in all; a time-out is not: the server had the whole time-out to answer;
 * - a server that let a request time out counts as silent. Each later request to it first asks
 *   for the algorithm versions with a short time-out and, while that brings no answer either,
 *   fails at once with a time-out error, so the rows behind a stalled server fail fast. Any answer
 *   ends the silence and the request goes out as usual.
 * Callable from any thread.
 */
#include "HVXAnalysisServiceTransport.h"

namespace HVXAnalysisServiceTries {

inline constexpr double kProbeTimeout = 3.0;

HVXServiceExchange send(const HVXURLRequest& request, int maxAttempts);
// Whether the server at address counts as silent now.
bool isSilent(const QString& address);

}  // namespace HVXAnalysisServiceTries
