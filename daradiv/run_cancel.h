// Stopping a run from outside it (the watcher's stop signal): a flag that the run reads where
// it already loops or waits (the walk, the workers' wait, between its phases), so it ends
// within about a second and never after its new index is put in place. The index in use
// then stays the previous one, as after a run that was killed.
#pragma once

#include <atomic>
#include <stdexcept>

namespace daradiv {

// Set from a signal handler, so it must need no lock.
static_assert(std::atomic<bool>::is_always_lock_free);

// Thrown by a run that was told to stop.
class RunCancelled : public std::runtime_error {
  public:
    RunCancelled() : std::runtime_error("インデックスの更新は中止されました") {}
};

// Throws RunCancelled when flag is set; a null flag never is.
inline void ThrowIfCancelled(const std::atomic<bool>* flag) {
    if (flag && flag->load(std::memory_order_relaxed)) throw RunCancelled();
}

}  // namespace daradiv
