#pragma once
/*
 * HVXFeedbackController: the user's feedback messages.
 *
 * - sendFeedback writes the message (subject, text, whether a crash report is attached, and the
 *   host information of setHostInfo) as one JSON file into the queue folder ("FeedbackQueue" in
 *   the application-support folder), written atomically; the shared controller then flushes in
 *   the background.
 * - Messages leave only under the toolkit's sending rule (HVXToolkitSending.h): posted as JSON to
 *   the address of "feedback server", oldest first; a message answered with a 2xx status is
 *   deleted, any other outcome stops the flush and keeps it queued. A queued file that is not a
 *   message is logged and set aside with the suffix ".bad".
 * - sendQueuedFeedback flushes the shared controller's queue in the background;
 *   flushQueuedFeedback flushes on the calling thread. Only one flush of a folder runs at a time.
 * Thread-safe. Nothing is reported back to the caller.
 */
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <mutex>

inline const QString HVXFeedbackAppName = QStringLiteral("HVXFeedbackAppName");
inline const QString HVXFeedbackProduct = QStringLiteral("HVXFeedbackProduct");
inline const QString HVXFeedbackVersion = QStringLiteral("HVXFeedbackVersion");

class HVXFeedbackController {
public:
    static constexpr double kTimeout = 10.0;

    static HVXFeedbackController& sharedController();
    static void setHostInfo(const QVariantMap& hostInfo);
    static QVariantMap hostInfo();
    static void sendQueuedFeedback();

    // A controller queueing in the given folder (tests).
    explicit HVXFeedbackController(QString queueFolder);

    void setCrashReport(bool attach);
    void setSubject(const QString& subject);
    void setMessage(const QString& message);
    // Queues the message set up above; false when it could not be written.
    bool sendFeedback();

    // Returns how many messages left the queue.
    int flushQueuedFeedback();
    // Paths of the queued messages, oldest first.
    QStringList queuedMessagePaths() const;

private:
    QString m_queueFolder;
    std::mutex m_lock;
    bool m_crashReport = false;
    QString m_subject;
    QString m_message;
    std::atomic<bool> m_flushing{false};
};
