// Who holds a lock on a file, as the kernel lists the locks in /proc/locks. Having a file
// open is not holding its lock: only the process that took the lock is listed.
#pragma once

#include <sys/types.h>

#include <string_view>

// True when the text of /proc/locks lists process pid as holding an exclusive flock on the
// file (device, inode). A process waiting for the lock does not hold it.
bool ListsExclusiveFlock(std::string_view proc_locks, int pid, dev_t device, ino_t inode);

// The same for the running system; false when /proc/locks cannot be read.
bool HoldsExclusiveFlock(int pid, dev_t device, ino_t inode);
