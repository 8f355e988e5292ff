#include "daradiv/watch/idle_priority.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace daradiv::watch {
namespace {

// ioprio_set(2) has no wrapper in glibc.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;

}  // namespace

std::string EnterIdlePriority() {
    std::string failed;
    struct sched_param param {};
    if (sched_setscheduler(0, SCHED_IDLE, &param) != 0)
        failed += std::string("CPU の優先度を下げられません: ") + std::strerror(errno);
    if (syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift) != 0) {
        if (!failed.empty()) failed += "、";
        failed += std::string("入出力の優先度を下げられません: ") + std::strerror(errno);
    }
    return failed;
}

}  // namespace daradiv::watch
