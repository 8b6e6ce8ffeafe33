/*
 * Stores feedback as files first and sends them afterwards, so a message survives a missing
 * connection or a restart. sendFeedback() builds a JSON document from the host information and the
 * fields set before, and commits it to the queue folder. flushQueuedFeedback() later walks that
 * folder by name and posts each message until one fails. m_lock guards the message fields,
 * gHostInfoLock the shared host information, and m_flushing keeps a second flush of the same
 * controller out.
 */
#include "HVXFeedbackController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <thread>

#include "HVXLoader.h"
#include "HVXToolkitSending.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXSaveFile.h"

namespace {

const QString kMessageSuffix = QStringLiteral(".feedback.json");
// 1,048,576 bytes; a larger file is treated as no message and is not read.
constexpr qint64 kMaxMessageBytes = 1024 * 1024;

std::mutex gHostInfoLock;
QVariantMap gHostInfo;

// The message document, or an empty one when the file is not a message.
QJsonObject readMessage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxMessageBytes) return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject() || !document.object().value(QStringLiteral("message")).isString())
        return {};
    // Holds at least the "message" key, so an empty object can stand for failure.
    return document.object();
}

}  // namespace

HVXFeedbackController& HVXFeedbackController::sharedController() {
    static HVXFeedbackController controller(
        QDir(HVXApplicationSupport::folderPath()).filePath(QStringLiteral("FeedbackQueue")));
    return controller;
}

void HVXFeedbackController::setHostInfo(const QVariantMap& hostInfo) {
    std::lock_guard<std::mutex> guard(gHostInfoLock);
    gHostInfo = hostInfo;
}

QVariantMap HVXFeedbackController::hostInfo() {
    std::lock_guard<std::mutex> guard(gHostInfoLock);
    return gHostInfo;
}

void HVXFeedbackController::sendQueuedFeedback() {
    // Without an allowed destination no thread is started and the queue stays as it is.
    if (!HVXToolkitSending::allowedDestination(HVXFeedbackServerKey)) return;
    // Detached so that quitting never waits on a server that does not answer.
    std::thread([] { sharedController().flushQueuedFeedback(); }).detach();
}

HVXFeedbackController::HVXFeedbackController(QString queueFolder)
    : m_queueFolder(std::move(queueFolder)) {}

void HVXFeedbackController::setCrashReport(bool attach) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_crashReport = attach;
}

void HVXFeedbackController::setSubject(const QString& subject) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_subject = subject;
}

void HVXFeedbackController::setMessage(const QString& message) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_message = message;
}

// True means queued, not sent. The fields are not cleared afterwards, so the next message carries
// the same subject, text and crash flag unless they are set again.
bool HVXFeedbackController::sendFeedback() {
    // Host information goes in first, so the message's own keys replace any of the same name. The
    // lock below covers only the copying of fields and is released before the file is written.
    QJsonObject message = QJsonObject::fromVariantMap(hostInfo());
    {
        std::lock_guard<std::mutex> guard(m_lock);
        message.insert(QStringLiteral("subject"), m_subject);
        message.insert(QStringLiteral("message"), m_message);
        message.insert(QStringLiteral("crashReport"), m_crashReport);
    }
    message.insert(QStringLiteral("date"),
                   QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (!QDir().mkpath(m_queueFolder)) {
        HVXLog(QStringLiteral("Cannot create the feedback queue %1").arg(m_queueFolder));
        return false;
    }
    // Names sort by queueing time, oldest first.
    const QString name = QStringLiteral("%1-%2%3")
                             .arg(QDateTime::currentMSecsSinceEpoch(), 15, 10, QLatin1Char('0'))
                             .arg(QUuid::createUuid().toString(QUuid::Id128), kMessageSuffix);
    HVXSaveFile file(QDir(m_queueFolder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(message).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        HVXLog(QStringLiteral("Cannot queue feedback: %1").arg(file.errorString()));
        return false;
    }
    // sendQueuedFeedback() works on the shared queue only; a controller with another folder leaves
    // flushing to its caller.
    if (this == &sharedController()) sendQueuedFeedback();
    return true;
}

int HVXFeedbackController::flushQueuedFeedback() {
    // Testing and setting in one step lets a single caller through. Another caller gets 0 at once
    // instead of waiting.
    if (m_flushing.exchange(true)) return 0;
    int sent = 0;
    for (const QString& path : queuedMessagePaths()) {
        // Asked again for every message, so a destination that is no longer allowed stops the
        // flush between two messages.
        const auto url = HVXToolkitSending::allowedDestination(HVXFeedbackServerKey);
        if (!url) break;
        const QJsonObject message = readMessage(path);
        if (message.isEmpty()) {
            HVXLog(QStringLiteral("Queued feedback %1 is not a message; set aside").arg(path));
            // The new suffix takes the file out of queuedMessagePaths(), so it does not block the
            // messages behind it.
            QFile::rename(path, path + QStringLiteral(".bad"));
            continue;
        }
        HVXURLRequest request;
        request.url = *url;
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        request.body = QJsonDocument(message).toJson(QJsonDocument::Compact);
        request.timeoutInterval = kTimeout;
        const auto loader = HVXLoader::loader();
        loader->setMaxBodySize(64 * 1024);
        // Stopping keeps the order and costs one timeout instead of one per message when the
        // server is silent. A 204 goes on to the removal; a 301 or 500 stops here.
        if (!loader->loadRequest(request) || loader->HTTPStatusCode() < 200 ||
            loader->HTTPStatusCode() >= 300)
            break;
        // Deleted only after the server has accepted it, so a program that ends between the two
        // steps sends the message again next time.
        QFile::remove(path);
        ++sent;
    }
    // The breaks above also lead here; leaving the flag set would block later flushes.
    m_flushing = false;
    return sent;
}

// Name order is age order because the time is padded to 15 digits: 1700000000000 becomes
// 001700000000000. Within one millisecond the random identifier decides.
QStringList HVXFeedbackController::queuedMessagePaths() const {
    const QDir folder(m_queueFolder);
    QStringList paths;
    for (const QString& name :
         folder.entryList({QStringLiteral("*") + kMessageSuffix}, QDir::Files, QDir::Name))
        paths.append(folder.filePath(name));
    return paths;
}
