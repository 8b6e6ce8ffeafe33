/*
 * Fetches the newest algorithm versions and publishes them process-wide. updateAlgorithmVersions
 * queues a worker task that copies the installed transport, sends one GET and passes the answer to
 * applyAnswer, which checks transport, status and JSON in that order before setting any version.
 * The mutex guards only the transport; the atomic flag tells other threads that the versions are
 * ready. A transport must be installed before the task runs, or the request ends with a log line.
 */
#include "HVXTagAlgorithmVersions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <mutex>

#include "HVXTag.h"
#include "HVXTagStrings.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXValueAccessors.h"

namespace {

const QString kVersionsPath = QStringLiteral("/Services/Analysis/LatestAlgorithmVersions");

std::mutex g_transportMutex;
HVXTagTransport g_transport;

// Written after the versions with release ordering, so a reader that sees it true also sees them.
std::atomic<bool> g_validAlgorithmVersions{false};

// Returns a copy so that the lock is not held during the request, and a transport replaced
// meanwhile stays usable for the call in progress.
HVXTagTransport installedTransport() {
    std::lock_guard lock(g_transportMutex);
    return g_transport;
}

void logTransportError(const QString& error) {
    HVXLog(QStringLiteral("failed to get algorithm version from the server: %1").arg(error));
}

void logParseError(const QByteArray& body, const QString& error) {
    HVXLog(QStringLiteral("failed to parse json data %1 with error: %2")
               .arg(HVXStringWithUTF8(body), error));
}

// A version is a whole number of at least 0, given as a number or as a string of digits.
bool readVersion(const QJsonObject& answer, const QString& key, qint64* version) {
    const QJsonValue value = answer.value(key);
    // A missing key is normal and stays silent; a key with an unusable value is logged below.
    if (value.isUndefined()) {
        return false;
    }
    const QVariant variant = value.toVariant();
    const double number = HVXDoubleValue(variant);
    // 3 passes, while 2.5, -1, true and null are refused. On refusal the caller's variable is left
    // untouched.
    if ((!value.isDouble() && !value.isString()) || number < 0 || number != std::floor(number)) {
        HVXLog(QStringLiteral("ignoring algorithm version %1 = %2")
                   .arg(key, QString::fromUtf8(QJsonDocument(QJsonObject{{key, value}})
                                                   .toJson(QJsonDocument::Compact))));
        return false;
    }
    *version = HVXIntegerValue(variant);
    return true;
}

void applyAnswer(const HVXTagTransportAnswer& answer) {
    if (!answer.transportError.isEmpty()) {
        logTransportError(answer.transportError);
        return;
    }
    // An error page must not switch tag writing on with stale or zero versions.
    if (answer.status < 200 || answer.status > 299) {
        logTransportError(QStringLiteral("HTTP status %1").arg(answer.status));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        logParseError(answer.body, parseError.errorString());
        return;
    }
    // Valid JSON such as [1] parses without error but holds no keys to look up.
    if (!document.isObject()) {
        logParseError(answer.body, QStringLiteral("the top level is not an object"));
        return;
    }
    const QJsonObject versions = document.object();
    qint64 version = 0;
    // Each key stands alone: one that is missing or refused leaves that algorithm's version as it
    // was and does not stop the others.
    if (readVersion(versions, HVXTagKey::algorithmKey(), &version)) {
        HVXTagKey::setAlgorithmVersion(version);
    }
    if (readVersion(versions, HVXTagEnergy::algorithmKey(), &version)) {
        HVXTagEnergy::setAlgorithmVersion(version);
    }
    if (readVersion(versions, HVXTagBeatGrid::algorithmKey(), &version)) {
        HVXTagBeatGrid::setAlgorithmVersion(version);
    }
    if (readVersion(versions, HVXTagCuePoints::algorithmKey(), &version)) {
        HVXTagCuePoints::setAlgorithmVersion(version);
    }
    // Must stay after the setters. Nothing here clears the flag, so a later failed request leaves
    // the earlier answer in force.
    g_validAlgorithmVersions.store(true, std::memory_order_release);
}

}  // namespace

void HVXTagSetAlgorithmVersionsTransport(HVXTagTransport transport) {
    std::lock_guard lock(g_transportMutex);
    g_transport = std::move(transport);
}

void HVXTag::updateAlgorithmVersions() {
    // The task captures nothing, so no tag object has to outlive it.
    QThreadPool::globalInstance()->start([] {
        // Read on the worker, so a transport installed after the call but before the task starts
        // is still used.
        const HVXTagTransport transport = installedTransport();
        if (!transport) {
            logTransportError(QStringLiteral("no transport installed"));
            return;
        }
        applyAnswer(transport(QStringLiteral("GET"), kVersionsPath, QByteArray()));
    });
}

bool HVXTag::validAlgorithmVersions() {
    // Acquire pairs with the release store in applyAnswer; a relaxed load could show true before
    // the versions are visible.
    return g_validAlgorithmVersions.load(std::memory_order_acquire);
}
