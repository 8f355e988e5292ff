#include "platform/indexer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/program_files.h"
#include "text/app_error.h"
#include "text/text_file.h"

namespace {

std::string LockPath(const std::string& app_dir) { return app_dir + program_files::kIndexerLock; }

std::string NotRegularMessage(const std::string& path) {
    return path + " は通常のファイルではないため使えません（リンクやフォルダは使いません）";
}

// Opens the lock without following a link and without waiting on a pipe; -1 and errno as
// open leaves it, or ELOOP for anything that is not a regular file.
int OpenRegular(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st;
    if (fd < 0) {
        // A folder or a socket fails to open at all: it is refused as not a file as well.
        const int error = errno;
        errno = ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? ELOOP : error;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ELOOP;
        return -1;
    }
    return fd;
}

constexpr std::string_view kWatchWord = "watch";
constexpr std::string_view kWalkWord = "walk";

}  // namespace

std::string IndexerLockText(int pid, IndexerLockMode mode) {
    std::string text = std::to_string(pid) + "\n";
    if (mode == IndexerLockMode::kWatch) text += std::string(kWatchWord) + "\n";
    if (mode == IndexerLockMode::kWalk) text += std::string(kWalkWord) + "\n";
    return text;
}

IndexerLockMode ParseIndexerLockMode(std::string_view text) {
    size_t first_end = text.find('\n');
    if (first_end == std::string_view::npos) return IndexerLockMode::kRun;
    std::string_view second = text.substr(first_end + 1);
    second = second.substr(0, second.find('\n'));
    if (second == kWatchWord) return IndexerLockMode::kWatch;
    if (second == kWalkWord) return IndexerLockMode::kWalk;
    return IndexerLockMode::kRun;
}

bool RewriteIndexerLock(int fd, const char* text, size_t size) {
    // Only calls that are safe in a signal handler.
    return ::pwrite(fd, text, size, 0) == static_cast<ssize_t>(size) &&
           ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

int AcquireIndexerLock(const std::string& app_dir, IndexerLockMode mode) {
    const std::string path = LockPath(app_dir);
    int fd = OpenRegular(path, O_RDWR | O_CREAT);
    if (fd < 0 && errno == ELOOP) throw AppError(NotRegularMessage(path));
    if (fd < 0) throw AppError(path + " を開けません");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return -1;
        throw AppError(path + " をロックできません");
    }
    // The ID is written over the start before the rest is cut, so a reader never sees an
    // empty file while a longer old ID is replaced: the first line is always whole. Without
    // it the viewer could not find this run to stop it, so the run does not go on.
    std::string id = IndexerLockText(::getpid(), mode);
    if (!RewriteIndexerLock(fd, id.data(), id.size())) {
        ::close(fd);
        throw AppError(CannotWriteMessage(path));
    }
    return fd;
}

void ReleaseIndexerLock(int fd) {
    if (fd >= 0) ::close(fd);
}

std::optional<IndexerLockFile> ReadIndexerLock(const std::string& app_dir) {
    int fd = OpenRegular(LockPath(app_dir), O_RDONLY);
    if (fd < 0) return std::nullopt;
    IndexerLockFile lock;
    struct stat st;
    char buf[32];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0) {
        lock.device = st.st_dev;
        lock.inode = st.st_ino;
        do {
            n = ::read(fd, buf, sizeof buf - 1);
        } while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    if (n < 0) return std::nullopt;
    buf[n] = '\0';
    char* end = nullptr;
    long id = std::strtol(buf, &end, 10);
    if (n > 0 && end != buf && (*end == '\n' || *end == '\0') && id > 0 && id <= 0x3FFFFFFF) {
        lock.pid = static_cast<int>(id);
        lock.mode = ParseIndexerLockMode(std::string_view(buf, static_cast<size_t>(n)));
    }
    return lock;
}
