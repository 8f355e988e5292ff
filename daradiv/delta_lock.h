// The lock that keeps the writers of the index delta apart. A delta run holds it from reading
// the delta to putting the next in place; a walk holds it while it marks its start in the
// delta, and while it puts its information file and the delta that goes with it in place.
// Each therefore sees the other's files whole, and no catalogue a delta names is taken away.
#pragma once

#include <string>

namespace daradiv {

inline constexpr const char* kDeltaLockFile = "sindexd.lck";

class DeltaLock {
  public:
    // Waits for the lock of the program folder app_dir (with its trailing "/"). Throws
    // AppError naming the file when it cannot be taken.
    explicit DeltaLock(const std::string& app_dir);
    ~DeltaLock();
    DeltaLock(const DeltaLock&) = delete;
    DeltaLock& operator=(const DeltaLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace daradiv
