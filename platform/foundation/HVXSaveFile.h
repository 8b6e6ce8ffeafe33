#pragma once
/*
 * HVXSaveFile: a file written whole or not at all, as QSaveFile writes it, but never through a
 * link another user could have put in its way.
 *
 * A symbolic link at the final name is followed only when it is the user's own link to the user's
 * own regular file and no other user can change the folders on the way to either (each folder the
 * user's or the system's, and writable by others only when sticky): the file it names is then
 * written, beside itself, and the link stays. Any other link refuses the save with an error that
 * says whose link it is and why it was not followed (a link planted in a shared folder could name
 * any file of this user).
 *
 * The bytes go into a new file in the final file's folder (HVXTemporaryFile: unnamed where the file
 * system allows, so a kill leaves nothing; else named after the final name, and removed by the
 * next save of that name); commit() syncs it and renames it over the final name, which replaces a
 * link planted there meanwhile as a link. A new file gets the permissions the umask leaves; a
 * replaced one keeps its own. A file not committed is removed.
 */
#include <QIODevice>
#include <QString>
#include <memory>

class HVXTemporaryFile;

class HVXSaveFile : public QIODevice {
public:
    explicit HVXSaveFile(QString fileName);
    ~HVXSaveFile() override;

    const QString& fileName() const { return m_fileName; }
    // Opens for writing only; false, with errorString(), when the final name is a link that is not
    // followed or no file other than a regular one, or the new file cannot be made.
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
    std::unique_ptr<HVXTemporaryFile> m_file;
    bool m_writeFailed = false;
};
