/*
 * Builds whole-file record lock requests and hands them to fcntl to take, release or probe a lock
 * without waiting.
 */
#include "HVXWriterLock.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
struct flock wholeFile(short type) {
    // Zeroing matters: a start and length of 0 cover the file however far it grows, and these lock
    // commands require l_pid to be 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}
}  // namespace

namespace HVXWriterLock {

bool tryLock(int descriptor) {
    struct flock lock = wholeFile(F_WRLCK);
    return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

void unlock(int descriptor) {
    struct flock lock = wholeFile(F_UNLCK);
    ::fcntl(descriptor, F_OFD_SETLK, &lock);
}

bool writerHoldsLock(int descriptor) {
    struct flock probe = wholeFile(F_RDLCK);
    return ::fcntl(descriptor, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

}  // namespace HVXWriterLock
