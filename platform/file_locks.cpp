/*
 * Decides from the text of /proc/locks whether a process holds an exclusive flock on a file.
 * HoldsExclusiveFlock reads the whole file and hands the text to ListsExclusiveFlock, which tries
 * each line with LineListsHolder.
 */
#include "platform/file_locks.h"

#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// A number of the whole text in base; false when text is not one.
bool Number(const std::string& text, int base, unsigned long long& value) {
    // An empty field is refused, and any character strtoull leaves unread makes the field not a
    // number.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, base);
    return *end == '\0';
}

// One line: "<n>: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> <start> <end>", the
// device numbers in hexadecimal; a waiter has "->" after "<n>:".
bool LineListsHolder(const std::string& line, int pid, dev_t device, ino_t inode) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, holder, file;
    // A waiting lock has "->" as its second field, so it is refused before its fields are read.
    if (!(fields >> id >> kind) || kind == "->") return false;
    if (!(fields >> mode >> access >> holder >> file)) return false;
    if (kind != "FLOCK" || access != "WRITE" || holder != std::to_string(pid)) return false;
    // The file field is "major:minor:inode". For example "08:01:1234" matches device major 8,
    // minor 1 and inode 1234, because the device numbers are read in hex and the inode in decimal.
    size_t first = file.find(':');
    size_t second = first == std::string::npos ? first : file.find(':', first + 1);
    if (second == std::string::npos) return false;
    unsigned long long major_number, minor_number, inode_number;
    return Number(file.substr(0, first), 16, major_number) &&
           Number(file.substr(first + 1, second - first - 1), 16, minor_number) &&
           Number(file.substr(second + 1), 10, inode_number) && major_number == major(device) &&
           minor_number == minor(device) && inode_number == inode;
}

}  // namespace

bool ListsExclusiveFlock(std::string_view proc_locks, int pid, dev_t device, ino_t inode) {
    // A pid of zero or below is never listed as a holder.
    if (pid <= 0) return false;
    std::istringstream lines{std::string(proc_locks)};
    std::string line;
    while (std::getline(lines, line))
        if (LineListsHolder(line, pid, device, inode)) return true;
    return false;
}

bool HoldsExclusiveFlock(int pid, dev_t device, ino_t inode) {
    std::ifstream in("/proc/locks");
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read that fails partway counts as unreadable, not as a file without the lock.
    if (in.bad()) return false;
    return ListsExclusiveFlock(text, pid, device, inode);
}
