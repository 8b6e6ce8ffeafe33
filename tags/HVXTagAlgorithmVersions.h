#pragma once
/*
 * The transport of the algorithm-version request (HVXTag::updateAlgorithmVersions). The tag
 * library links no service code: the application installs a transport at start-up that carries
 * a request to the analysis service, and tests install a fake with canned answers.
 *
 * The transport is called on a worker thread, one call per request, and blocks until it has an
 * answer. Without an installed transport every request fails with a transport error.
 */
#include <QByteArray>
#include <QString>
#include <functional>

struct HVXTagTransportAnswer {
    // The HTTP status and body; meaningful only without a transport error.
    int status = 0;
    QByteArray body;
    // Set when no answer arrived (refused, timed out, too large, ...).
    QString transportError;
};

using HVXTagTransport = std::function<HVXTagTransportAnswer(
    const QString& method, const QString& path, const QByteArray& body)>;

// Installs the process-wide transport; an empty function removes it.
void HVXTagSetAlgorithmVersionsTransport(HVXTagTransport transport);
