/*
 * Gives the local date and time from the system clock through one static LinuxClock.
 */
#include <ctime>

#include "platform/clock.h"

namespace {

class LinuxClock : public Clock {
  public:
    LocalTime Now() override {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // tm_year counts from 1900 and tm_mon counts from 0.
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }
};

}  // namespace

Clock& SystemClock() {
    static LinuxClock clock;
    return clock;
}
