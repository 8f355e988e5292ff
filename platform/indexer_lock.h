// daradiv.lock in the program folder: the running indexer of that folder holds an exclusive
// flock on it and keeps its process ID in it as decimal text and a line end. The viewer
// tells its own folder's indexer from any other process by this lock, never by a name. The
// file is never opened through a link, so nothing outside the folder is written or made.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Takes the lock of app_dir (ending in "/") for this process and writes the process ID into
// it. The descriptor to keep open for the whole run (closed on exec), or -1 when another
// process holds the lock. Throws AppError naming the file when it is not a regular file (a
// link, a folder), cannot be opened or locked, or the ID cannot be written.
int AcquireIndexerLock(const std::string& app_dir);

// Gives the lock up.
void ReleaseIndexerLock(int fd);

// The lock file of app_dir as found: which file it is and the process ID written in it.
struct IndexerLockFile {
    dev_t device = 0;
    ino_t inode = 0;
    int pid = 0;  // 0 when it holds no number
};

// Nothing when app_dir has no lock that is a regular file. The ID may be stale: whether that
// process still holds the lock is the caller's question.
std::optional<IndexerLockFile> ReadIndexerLock(const std::string& app_dir);
