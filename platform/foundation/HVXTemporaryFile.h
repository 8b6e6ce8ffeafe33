#pragma once
/*
 * HVXTemporaryFile: the new content of a file, made in the final file's folder (an HVXSaveLocation,
 * so every call goes through the folder the walk checked) and put under the final name whole
 * (replacing what has it, a link as a link, never following one).
 *
 * Where the file system allows, the file has no name until replaceFinal() (O_TMPFILE): a kill
 * before that leaves nothing behind. Elsewhere, and for the moment between linking and renaming,
 * it is named HVXTemporaryName(final name, sixteen random letters or digits), a name no file of the
 * user has by chance, and it carries a mark (the extended attribute "user.harmovexia.temporary"
 * holding those letters) where the file system keeps such attributes. The file is locked while it
 * is being written, with an open-file-description write lock, which only a writer can take (a
 * reader's lock of any kind cannot pass for it), so a named one that no writer holds was left by a
 * writer that is gone: HVXRemoveAbandonedTemporaryFiles removes those, as each new temporary file
 * of the same final name does. Names earlier versions gave their copies are left alone: a user's
 * file may have them.
 */
#include <sys/types.h>
#include <time.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class HVXSaveLocation;

class HVXTemporaryFile {
public:
    // The file, locked, beside the location's file; null with errno set when it cannot be made.
    // Its permissions are permissions narrowed by the umask.
    static std::unique_ptr<HVXTemporaryFile> create(const HVXSaveLocation& location,
                                                    mode_t permissions);
    // Removes the file unless it was put in place.
    ~HVXTemporaryFile();
    HVXTemporaryFile(const HVXTemporaryFile&) = delete;
    HVXTemporaryFile& operator=(const HVXTemporaryFile&) = delete;

    int descriptor() const { return m_descriptor; }
    // Writes size bytes at offset, all of them; false with errno set.
    bool writeAt(off_t offset, const char* data, size_t size);
    // Gives the file the extended attributes of the file open at source (all of them but this
    // class's mark); the reason when one of the user's own ("user.") cannot be kept, else empty.
    // Attributes the system or an administrator sets are kept where the process may set them.
    QString copyAttributesFrom(int source);
    // Puts the file under the final name; false with errno set, leaving the final name as it was.
    // The descriptor stays open on the file, now under the final name.
    bool replaceFinal();
    // Hands the descriptor over, unlocked; the file is no longer removed.
    int release();

    // Tests: whether files may be unnamed (false: the named fallback), and what runs between
    // naming the file and renaming it over the final name (a test kills the process there).
    static void setUnnamedFilesAllowed(bool allowed);
    static void setBeforeRenameHook(std::function<void()> hook);
    // Tests: makes every writeAt fail with error, as the system would (ENOSPC: a full disk); 0
    // ends it.
    static void setInjectedWriteError(int error);

private:
    HVXTemporaryFile(int folder, QByteArray finalName, QByteArray name, int descriptor);
    bool giveName();

    // The final file's folder (an O_PATH descriptor of its own).
    const int m_folder;
    const QByteArray m_finalName;
    // The temporary name in the folder while the file has one.
    QByteArray m_name;
    int m_descriptor = -1;
};

// The hidden name of a temporary file of finalName: "." + finalName + ".hvx-" + unique, with
// finalName cut (at a character's start) so that the whole is at most longest bytes long.
QByteArray HVXTemporaryName(const QByteArray& finalName, const QByteArray& unique,
                            long longest = 255);
// Removes the temporary files of the location's final name (regular files of this user, named as
// HVXTemporaryName names them and marked as this class marks them where the file system keeps
// marks) that no writer holds any more and that were last changed before notAfter; the number
// removed.
int HVXRemoveAbandonedTemporaryFiles(const HVXSaveLocation& location, const timespec& notAfter);
