#pragma once
/*
 * HVXSaveLocation: where a save may put a file, found by walking its path one component at a time
 * from the root, never through anything another user could change.
 *
 * Every folder on the way (the root, each folder named, each one a link leads through, and the
 * final file's) must be the user's or the system's, and changeable by no one else unless sticky (in
 * a sticky folder others may add names but not replace the user's), as the system decides it
 * (HVXFolderWriters.h): no one else in a group that may write it (the owner's own group, which a
 * umask of 002 gives every folder, holds the owner alone), no other user or group given write by
 * its access control list. Every symbolic link on the way must be the user's or the system's; one
 * at the final name must also lead to a regular file of the user, which is then saved beside
 * itself while the link stays. A file at the final name in a sticky folder others may add to must
 * be the user's: the system keeps another user's name to them. Anything else refuses the save, the
 * reason naming the component and whose it is.
 *
 * The location keeps its folder open (an O_PATH descriptor): saves make, write and rename their
 * files relative to it, so a folder renamed or replaced after the walk cannot send them elsewhere.
 */
#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <optional>

class HVXSaveLocation {
public:
    // The location of path (as HVXFilePath carries paths); nothing, with *reason, when the save
    // must be refused or the path cannot be walked.
    static std::optional<HVXSaveLocation> find(const QString& path, QString* reason);

    HVXSaveLocation(HVXSaveLocation&& other) noexcept;
    HVXSaveLocation& operator=(HVXSaveLocation&& other) noexcept;
    ~HVXSaveLocation();

    // The final file's folder, open with O_PATH for the *at calls.
    int folder() const { return m_folder; }
    // The final file's name in that folder (a followed link's target's name).
    const QByteArray& name() const { return m_name; }
    // The final file as walked (a native path), for messages.
    const QByteArray& path() const { return m_path; }
    // The regular file found at the name, nothing when there was none.
    const std::optional<struct stat>& existing() const { return m_existing; }

private:
    HVXSaveLocation(int folder, QByteArray folderPath, QByteArray name,
                    std::optional<struct stat> existing);

    int m_folder = -1;
    QByteArray m_name;
    QByteArray m_path;
    std::optional<struct stat> m_existing;
};
