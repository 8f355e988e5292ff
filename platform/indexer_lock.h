// daradiv.lock in the program folder: the running indexer of that folder holds an exclusive
// flock on it and keeps its process ID in it as decimal text and a line end. A watcher
// (daradiv --watch) adds a second line, its state: "watch" while it only follows changes,
// "walk" while a walk that was asked of it is pending or under way. The viewer
// tells its own folder's indexer from any other process by this lock, never by a name. The
// file is never opened through a link, so nothing outside the folder is written or made.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// What the holder of the lock is doing.
enum class IndexerLockMode {
    kRun,    // a plain update run (one line)
    kWatch,  // a watcher following changes
    kWalk,   // a watcher making a walk it was asked for
};

// The lock's whole text for process pid in mode: "PID\n", "PID\nwatch\n" or "PID\nwalk\n".
std::string IndexerLockText(int pid, IndexerLockMode mode);

// The mode a lock's text gives: its second line, "watch" or "walk"; anything else (an old
// one-line lock, an unknown word) is a plain run.
IndexerLockMode ParseIndexerLockMode(std::string_view text);

// Takes the lock of app_dir (ending in "/") for this process and writes the process ID into
// it (with mode's line for a watcher). The descriptor to keep open for the whole run (closed on
// exec), or -1 when another process holds the lock. Throws AppError naming the file when it is not
// a regular file (a link, a folder), cannot be opened or locked, or the ID cannot be written.
int AcquireIndexerLock(const std::string& app_dir, IndexerLockMode mode = IndexerLockMode::kRun);

// Replaces the text of the held lock fd by text (a longer text first, then the rest cut, so
// the first line is whole at every moment). Async-signal-safe; false when it failed.
bool RewriteIndexerLock(int fd, const char* text, size_t size);

// Gives the lock up.
void ReleaseIndexerLock(int fd);

// The lock file of app_dir as found: which file it is and the process ID written in it.
struct IndexerLockFile {
    dev_t device = 0;
    ino_t inode = 0;
    int pid = 0;  // 0 when it holds no number
    IndexerLockMode mode = IndexerLockMode::kRun;
};

// Nothing when app_dir has no lock that is a regular file. The ID may be stale: whether that
// process still holds the lock is the caller's question.
std::optional<IndexerLockFile> ReadIndexerLock(const std::string& app_dir);
