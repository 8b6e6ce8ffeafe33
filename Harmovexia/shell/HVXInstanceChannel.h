#pragma once
/*
 * The single-instance hand-over. A running instance listens on a local socket in a folder only
 * its user can enter (a directory, not a link, owned by the user, mode 0700): the runtime folder
 * when it is such a folder, else "instance" made in the program's cache folder. A later start hands
 * its file list over as NUL-terminated native paths. Each end checks that the other belongs to the
 * same user and leaves anyone else alone; without a safe folder there is no hand-over at all.
 */
#include <sys/types.h>
#include <unistd.h>

#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <functional>

class HVXInstanceChannel : public QObject {
    Q_OBJECT

public:
    using MessageHandler = std::function<void(const QByteArray& message)>;

    // A channel between instances run by user.
    explicit HVXInstanceChannel(uid_t user = ::getuid(), QObject* parent = nullptr);

    // The socket's path; empty when no folder is safe for it.
    QString socketPath() const { return m_socketPath; }

    // Hands the files to a running instance of the user (as many as fit in one message); false
    // when none answers.
    bool forward(const QStringList& files) const;

    // Listens for later starts, calling handler with each whole message; false when not
    // listening.
    bool listen(MessageHandler handler);

    // Whether path is a directory (not a link) of user's with no access for group or others.
    static bool isPrivateFolder(const QString& path, uid_t user);

private:
    void accept();

    uid_t m_user;
    QString m_socketPath;
    QLocalServer m_server;
    MessageHandler m_handler;
};
