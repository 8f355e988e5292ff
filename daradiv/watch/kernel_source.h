// What the two kernel sources share: a descriptor that becomes readable when notices are
// queued, a wait on it and on the stop descriptor, and notices read ahead while a run is
// made (Absorb), so the kernel's queue does not fill while nobody waits on it.
#pragma once

#include <chrono>
#include <optional>

#include "daradiv/watch/event_source.h"

namespace daradiv::watch {

class KernelSource : public EventSource {
  public:
    ~KernelSource() override;
    KernelSource(const KernelSource&) = delete;
    KernelSource& operator=(const KernelSource&) = delete;

    // What was read ahead, and what is queued now; waits only when there was nothing.
    WatchEvents Wait(std::optional<std::chrono::milliseconds> timeout) override;
    void Absorb() override;

  protected:
    // Takes fd (closed with the source; -1 when it could not be opened) and stop_fd (a
    // descriptor that becomes readable when the watcher is to end; -1 for none).
    KernelSource(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}
    // Reads the notices queued on fd_ into events, without waiting.
    virtual void ReadNotices(WatchEvents& events) = 0;

    int fd_ = -1;
    int stop_fd_ = -1;

  private:
    WatchEvents ahead_;
};

}  // namespace daradiv::watch
