// The running processes by command name, for tests that check which programs run or are
// gone. The programs themselves never look for a process by its name.
#pragma once

#include <dirent.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// The IDs of the running processes whose command name (/proc/PID/comm), lower-cased,
// equals name.
inline std::vector<int> ProcessesNamed(const std::string& name) {
    std::vector<int> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc) return pids;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
        std::string command;
        if (!std::getline(comm, command)) continue;
        for (char& c : command) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (command == name) pids.push_back(static_cast<int>(pid));
    }
    ::closedir(proc);
    return pids;
}
