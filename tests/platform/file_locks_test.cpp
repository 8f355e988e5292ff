// Reading /proc/locks: only the process listed as taking an exclusive flock on the very file
// holds it; waiters, other kinds of lock and other files do not count.
#include "platform/file_locks.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace {

TEST(FileLocks, OnlyTheListedHolderOfAnExclusiveFlockOnTheFileHoldsIt) {
    const dev_t device = makedev(0xfe, 0x100);  // listed as fe:100
    const ino_t inode = 10953889;
    struct Case {
        const char* locks;
        int pid;
        bool holds;
    } cases[] = {
        {"1: FLOCK  ADVISORY  WRITE 4242 fe:100:10953889 0 EOF\n", 4242, true},
        {"1: POSIX  ADVISORY  WRITE 7 00:19:1 0 EOF\n"
         "2: FLOCK  ADVISORY  WRITE 4242 fe:100:10953889 0 EOF\n",
         4242, true},
        // Another process, another file, another device.
        {"1: FLOCK  ADVISORY  WRITE 4242 fe:100:10953889 0 EOF\n", 424, false},
        {"1: FLOCK  ADVISORY  WRITE 4242 fe:100:1095388 0 EOF\n", 4242, false},
        {"1: FLOCK  ADVISORY  WRITE 4242 fe:10:10953889 0 EOF\n", 4242, false},
        {"1: FLOCK  ADVISORY  WRITE 4242 08:100:10953889 0 EOF\n", 4242, false},
        // A process waiting for the lock does not hold it.
        {"1: FLOCK  ADVISORY  WRITE 1 fe:100:10953889 0 EOF\n"
         "1: -> FLOCK  ADVISORY  WRITE 4242 fe:100:10953889 0 EOF\n",
         4242, false},
        // A shared flock or a record lock is not the indexer's lock.
        {"1: FLOCK  ADVISORY  READ 4242 fe:100:10953889 0 EOF\n", 4242, false},
        {"1: POSIX  ADVISORY  WRITE 4242 fe:100:10953889 0 EOF\n", 4242, false},
        // Lines that cannot be read are no holders.
        {"1: FLOCK  ADVISORY  WRITE 4242 fe:100\n", 4242, false},
        {"1: FLOCK  ADVISORY  WRITE 4242 fe:100:x 0 EOF\n", 4242, false},
        {"", 4242, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListsExclusiveFlock(c.locks, c.pid, device, inode), c.holds)
            << c.locks << "pid " << c.pid;
    }
}

}  // namespace
