#pragma once
// A file made immutable for as long as the object lives, so that even root cannot replace or
// change it: the way a test makes a save fail where mode bits do not hold root back. Needs the
// right to set the flag (root) and a file system that has it (ext4, xfs, btrfs); isSet() tells.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QString>

class HVXImmutableFile {
public:
    explicit HVXImmutableFile(QString path) : m_path(std::move(path)) { m_set = setFlag(true); }
    ~HVXImmutableFile() {
        if (m_set) setFlag(false);
    }
    HVXImmutableFile(const HVXImmutableFile&) = delete;
    HVXImmutableFile& operator=(const HVXImmutableFile&) = delete;

    bool isSet() const { return m_set; }

private:
    bool setFlag(bool immutable) const {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString m_path;
    bool m_set = false;
};
