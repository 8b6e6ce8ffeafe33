#pragma once
/*
 * HVXSaveFile: a file written whole or not at all, as QSaveFile writes it, but never through a
 * symbolic link. A link at the final name refuses the save, with an error that says so, where
 * QSaveFile would replace the file the link names (a link another user planted in a shared folder
 * could name any file of this user).
 *
 * The bytes go into a new file in the final name's folder, created exclusively under a name of its
 * own and never through a link; commit() syncs it and renames it over the final name, which
 * replaces a link planted there meanwhile as a link. A new file gets the permissions the umask
 * leaves; a replaced one keeps its own. A file not committed is removed.
 */
#include <QIODevice>
#include <QString>

class HVXSaveFile : public QIODevice {
public:
    explicit HVXSaveFile(QString fileName);
    ~HVXSaveFile() override;

    const QString& fileName() const { return m_fileName; }
    // Opens for writing only; false, with errorString(), when the final name is a link or no
    // file other than a regular one, or the new file cannot be made.
    bool open(OpenMode mode) override;
    // Puts the bytes written under the final name; false, with errorString(), when a write failed
    // or the file cannot be synced or renamed, and then the final name is left as it was.
    bool commit();
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    bool fail(const QString& reason);
    void discard();

    const QString m_fileName;
    QString m_temporaryName;
    int m_descriptor = -1;
    bool m_writeFailed = false;
};
