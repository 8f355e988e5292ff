// Puts this process, and the workers it starts later, at the lowest CPU and I/O priority
// (the idle scheduling classes), so a desktop in use never waits on the watcher's work.
#pragma once

#include <string>

namespace daradiv::watch {

// An empty string when both are set, else what could not be set (for the log).
std::string EnterIdlePriority();

}  // namespace daradiv::watch
