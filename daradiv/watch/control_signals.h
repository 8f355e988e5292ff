// The watcher's signals, from the viewer or the user: SIGTERM and SIGINT end it, SIGUSR1 asks
// for a walk of every folder (the viewer's update button or schedule) and SIGUSR2 stops that
// walk, pending or under way; SIGCHLD tells that a run's child process may have ended. The
// handlers only do what is safe there: write a byte to a pipe, set the cancel flag and
// rewrite the lock's state line ("walk" as soon as a walk is asked for, so the viewer never
// sees the request's end before it began). The loop learns of them through ControlledSource.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>

#include "daradiv/watch/event_source.h"

namespace daradiv::watch {

class ControlSignals {
  public:
    // Installs the handlers and lets SIGUSR1 and SIGUSR2 through (the caller holds them back
    // until then); lock_fd is the held indexer lock (platform/indexer_lock.h). One at a
    // time per process. Throws AppError when the pipe or a handler cannot be made.
    explicit ControlSignals(int lock_fd);
    ~ControlSignals();
    ControlSignals(const ControlSignals&) = delete;
    ControlSignals& operator=(const ControlSignals&) = delete;

    // Becomes readable when a signal came.
    int ReadFd() const;
    // Set by SIGUSR2 while a walk is asked for; the runs read it (run_cancel.h). It lies in
    // memory shared with the child processes that make the runs.
    const std::atomic<bool>* Cancel() const;

    // The child processes making runs (a walk and a delta run beside it), while there are
    // any: SIGTERM and SIGINT end them with the watcher (a run can be stopped at any point;
    // the index before it stays in use).
    static void RunChildStarted(pid_t pid);
    static void RunChildEnded(pid_t pid);

    struct Received {
        bool stop = false;
        bool walk = false;
        bool child = false;
    };
    // Takes the signals that came since the last call.
    Received Drain();

    // Around a walk that was asked for: the lock says "walk" until WalkEnded, which also
    // forgets a stop that came for it, and the lock says "watch" again. False when the lock
    // could not be rewritten.
    bool WalkStarting();
    bool WalkEnded();
};

// inner, with what came on the signals' pipe added to its events: inner must report that
// pipe's descriptor readable as stop (InotifySource's stop_fd).
class ControlledSource : public EventSource {
  public:
    ControlledSource(EventSource& inner, ControlSignals& signals)
        : inner_(inner), signals_(signals) {}
    std::vector<UnwatchedFolder> Watch(const std::vector<std::string>& roots) override {
        return inner_.Watch(roots);
    }
    WatchEvents Wait(std::optional<std::chrono::milliseconds> timeout) override;
    void Absorb() override { inner_.Absorb(); }

  private:
    EventSource& inner_;
    ControlSignals& signals_;
};

}  // namespace daradiv::watch
