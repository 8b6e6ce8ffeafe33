#pragma once
/*
 * HVXTemporaryFile: the new content of a file, made in the final name's folder and put under the
 * final name whole (replacing what has it, a link as a link, never following one).
 *
 * Where the file system allows, the file has no name until replaceFinal() (O_TMPFILE): a kill
 * before that leaves nothing behind. Elsewhere, and for the moment between linking and renaming,
 * it is named HVXTemporaryName(final name, six letters or digits). The file is locked (flock) for
 * as long as it is open, so a named one whose lock is free was left by a writer that is gone:
 * HVXRemoveAbandonedTemporaryFiles removes those, as each new temporary file of the same final
 * name does.
 */
#include <sys/types.h>
#include <time.h>

#include <QByteArray>
#include <functional>
#include <memory>

class HVXTemporaryFile {
public:
    // The file, locked, beside finalPath (a native path; no link in its place is followed); null
    // with errno set when it cannot be made. Its permissions are permissions narrowed by the umask.
    static std::unique_ptr<HVXTemporaryFile> create(QByteArray finalPath, mode_t permissions);
    // Removes the file unless it was put in place.
    ~HVXTemporaryFile();
    HVXTemporaryFile(const HVXTemporaryFile&) = delete;
    HVXTemporaryFile& operator=(const HVXTemporaryFile&) = delete;

    int descriptor() const { return m_descriptor; }
    // Puts the file under the final name; false with errno set, leaving the final name as it was.
    // The descriptor stays open on the file, now under the final name.
    bool replaceFinal();
    // Hands the descriptor over (and with it the lock); the file is no longer removed.
    int release();

    // Tests: whether files may be unnamed (false: the named fallback), and what runs between
    // naming the file and renaming it over the final name (a test kills the process there).
    static void setUnnamedFilesAllowed(bool allowed);
    static void setBeforeRenameHook(std::function<void()> hook);

private:
    HVXTemporaryFile(QByteArray finalPath, QByteArray name, int descriptor);
    bool giveName();

    const QByteArray m_finalPath;
    // The temporary name (a native path) while the file has one.
    QByteArray m_name;
    int m_descriptor = -1;
};

// The hidden name of a temporary file of finalName: "." + finalName + ".hvx-" + unique, with
// finalName cut (at a character's start) so that the whole is at most longest bytes long.
QByteArray HVXTemporaryName(const QByteArray& finalName, const QByteArray& unique,
                            long longest = 255);
// Removes the temporary files (regular files of this user, named as HVXTemporaryName names them)
// of finalPath that no writer holds any more and that were last changed before notAfter (seconds
// since 1970, as in a stat time); the number removed. legacyName, when given, also names such
// files (those of earlier versions).
int HVXRemoveAbandonedTemporaryFiles(
    const QByteArray& finalPath, const timespec& notAfter,
    const std::function<bool(const QByteArray& name)>& legacyName = {});
