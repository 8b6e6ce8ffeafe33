/*
 * Hands file lists from a later start of the program to a running one. The constructor settles the
 * socket path; when it stays empty, forward and listen both return false at once. forward
 * connects, checks the peer's user, writes the paths and disconnects, while the listening side
 * collects bytes until that disconnect and then calls the handler once. The end of the connection
 * is thus the end of the message.
 */
#include "HVXInstanceChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>

#include "HVXController.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

const char kSocketName[] = "harmovexia-instance";
constexpr int kConnectTimeoutMs = 500;
constexpr int kWriteTimeoutMs = 2000;

// The user at the other end of a connected local socket, or -1.
qint64 peerUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0)
        return -1;
    // User ids are unsigned, so the wider signed result leaves -1 free to mean failure.
    return credentials.uid;
}

// The folder "instance" in the program's cache folder, made private when it is the user's own;
// empty when it cannot be.
QString privateCacheFolder(uid_t user) {
    const QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (generic.isEmpty()) return {};
    const QString cache = QDir(generic).filePath(QCoreApplication::applicationName());
    if (!QDir().mkpath(cache)) return {};
    const QString folder = QDir(cache).filePath(QStringLiteral("instance"));
    const QByteArray native = QFile::encodeName(folder);
    ::mkdir(native.constData(), 0700);
    // The result of mkdir is not examined, since the folder may exist already; what counts is what
    // lstat finds. A folder of the user's with mode 0755 has 055 left after the mask and is
    // narrowed to 0700.
    struct stat status {};
    if (::lstat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == user && (status.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    return HVXInstanceChannel::isPrivateFolder(folder, user) ? folder : QString();
}

QString safeSocketFolder(uid_t user) {
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    // An unset variable gives an empty path, which is not absolute, so the cache folder is tried
    // instead.
    if (QDir::isAbsolutePath(runtime) && HVXInstanceChannel::isPrivateFolder(runtime, user))
        return runtime;
    return privateCacheFolder(user);
}

}  // namespace

HVXInstanceChannel::HVXInstanceChannel(uid_t user, QObject* parent)
    : QObject(parent), m_user(user) {
    const QString folder = safeSocketFolder(user);
    if (folder.isEmpty()) {
        HVXLog(
            QStringLiteral("No private folder for the instance socket; files are not handed "
                           "to other starts"));
        return;
    }
    m_socketPath = QDir(folder).filePath(QString::fromLatin1(kSocketName));
}

bool HVXInstanceChannel::isPrivateFolder(const QString& path, uid_t user) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == user && (status.st_mode & 077) == 0;
}

bool HVXInstanceChannel::forward(const QStringList& files) const {
    if (m_socketPath.isEmpty()) return false;
    struct stat status {};
    if (::lstat(QFile::encodeName(m_socketPath).constData(), &status) != 0 ||
        !S_ISSOCK(status.st_mode) || status.st_uid != m_user)
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    if (peerUser(socket) != qint64(m_user)) {
        HVXLog(QStringLiteral("The instance socket %1 belongs to another user; files not handed "
                              "over")
                   .arg(m_socketPath));
        socket.abort();
        return false;
    }
    QByteArray message;
    for (const QString& file : files) {
        const QByteArray path = HVXFilePath::toNative(file) + '\0';
        // Stops at the first path that would exceed the limit, even if a later one is shorter, so
        // the receiver, which has the same limit, does not refuse the whole message.
        if (message.size() + path.size() > HVXController::kMaxHandOverBytes) break;
        message += path;
    }
    socket.write(message);
    socket.waitForBytesWritten(kWriteTimeoutMs);
    // The socket is a local object, so the call waits for the disconnect before it goes out of
    // scope. The result true means that an instance of the user was reached, not that each file
    // arrived.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
    return true;
}

bool HVXInstanceChannel::listen(MessageHandler handler) {
    if (m_socketPath.isEmpty()) return false;
    m_handler = std::move(handler);
    // Clears a socket file left by an instance that crashed, which would make listen fail. It
    // would also remove the file of a live instance, so forward has to be tried first.
    QLocalServer::removeServer(m_socketPath);
    // Takes effect only when set before listen, which creates the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_socketPath)) return false;
    connect(&m_server, &QLocalServer::newConnection, this, &HVXInstanceChannel::accept);
    return true;
}

void HVXInstanceChannel::accept() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        const qint64 peer = peerUser(*socket);
        if (peer != qint64(m_user)) {
            HVXLog(QStringLiteral("Ignored a hand-over from user %1").arg(peer));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto message = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, message] {
            message->append(socket->readAll());
            if (message->size() > HVXController::kMaxHandOverBytes) {
                HVXLog(QStringLiteral("Dropped an oversized hand-over message (%1 bytes refused)")
                           .arg(message->size()));
                message->clear();
                socket->abort();
            }
        });
        // Reads once more because the last bytes can arrive together with the disconnect, then
        // checks the size again. A connection that sent nothing does not reach the handler.
        connect(socket, &QLocalSocket::disconnected, socket, [this, socket, message] {
            message->append(socket->readAll());
            if (!message->isEmpty() && message->size() <= HVXController::kMaxHandOverBytes)
                m_handler(*message);
            socket->deleteLater();
        });
    }
}
