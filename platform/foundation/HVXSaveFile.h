#pragma once
/*
 * HVXSaveFile: a file written whole or not at all, as QSaveFile writes it, but never through
 * anything another user could have put in its way.
 *
 * open() walks the path itself (HVXSaveLocation): a folder or link another user owns or can
 * change, anywhere on the way, refuses the save with an error naming it and whose it is. The
 * user's own link at the final name, to the user's own regular file, is followed: that file is
 * written, beside itself, and the link stays.
 *
 * The bytes go into a new file in the folder the walk checked (HVXTemporaryFile: unnamed where the
 * file system allows, so a kill leaves nothing; else named and marked as such, and removed by the
 * next save of that name); commit() syncs it and renames it over the final name in that same
 * folder, which replaces a link planted there meanwhile as a link. A new file gets the permissions
 * the umask leaves; a replaced one keeps its own. A file not committed is removed.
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
    // Opens for writing only; false, with errorString(), when the path is refused, the final name
    // is something other than a regular file, or the new file cannot be made.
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
    // Bytes written so far.
    qint64 m_size = 0;
};
