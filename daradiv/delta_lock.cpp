/*
 * Takes an exclusive flock on a lock file in the program folder and holds it for the object's
 * lifetime; closing the descriptor in the destructor releases it.
 */
#include "daradiv/delta_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/app_error.h"

namespace daradiv {

DeltaLock::DeltaLock(const std::string& app_dir) {
    const std::string path = app_dir + kDeltaLockFile;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) throw AppError(path + " を開けません: " + std::strerror(errno));
    // Only EINTR retries; errno is saved before close can overwrite it.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd_);
        throw AppError(path + " をロックできません: " + std::strerror(error));
    }
}

DeltaLock::~DeltaLock() { ::close(fd_); }

}  // namespace daradiv
