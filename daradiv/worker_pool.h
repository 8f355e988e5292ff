// Extraction in worker processes: a fixed number of daradiv-worker processes, each given one
// document at a time. A document whose worker fails, crashes, or runs past the time limit
// costs that document only: the worker is replaced and the run goes on. Every request is
// answered: when the pool itself can no longer wait for its workers, each document not
// answered yet gets a failure that says so.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "daradiv/worker_protocol.h"

namespace daradiv {

struct WorkerLimits {
    std::chrono::milliseconds per_document{60'000};
    long long address_space_bytes = 1ll << 30;  // 0: no cap
    // Set when the run is to stop (run_cancel.h): Run throws RunCancelled within about a
    // second, and the workers end. Null: never.
    const std::atomic<bool>* cancel = nullptr;
};

// The wait for the workers' pipes; ::poll, or a stand-in that fails on purpose in tests.
using PollFunction = int (*)(pollfd*, nfds_t, int);

class WorkerPool {
  public:
    // Called for each request, in the calling thread, as its result arrives (in any order).
    using ResultHandler = std::function<void(size_t index, WorkerResult result)>;
    // Called as a worker reports the OCR pages of the document it reads.
    using ProgressHandler = std::function<void(size_t index, OcrProgress progress)>;
    // Called for each document a worker found inside the one it reads, before its result.
    using InnerHandler = std::function<void(size_t index, InnerResult inner)>;

    WorkerPool(std::string worker_executable, int workers, WorkerLimits limits,
               PollFunction poll = ::poll);
    // Ends every worker that is still running.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Extracts every request and reports each result exactly once. Throws AppError when a
    // worker cannot be started at all (the run must not go on without extraction), and
    // RunCancelled, with results left unreported, when the limits' cancel flag is set.
    void Run(const std::vector<WorkerRequest>& requests, const ResultHandler& on_result);
    // The same for count requests made one at a time as they are handed out, so a run of
    // many documents holds no list of them all. on_progress may be empty.
    using RequestMaker = std::function<WorkerRequest(size_t index)>;
    void Run(size_t count, const RequestMaker& request_of, const ResultHandler& on_result,
             const ProgressHandler& on_progress = {}, const InnerHandler& on_inner = {});

  private:
    struct Worker {
        pid_t pid = -1;
        int to_worker = -1;    // its stdin
        int from_worker = -1;  // its stdout
        bool busy = false;
        size_t request = 0;
        std::chrono::steady_clock::time_point started;
        std::chrono::steady_clock::time_point deadline;  // later when the worker asks for time
        FrameReader reader;
    };
    // What one Run call has left to hand out and whom it tells.
    struct Pending {
        size_t count = 0;
        size_t next = 0;              // the first request never handed out
        std::deque<size_t> returned;  // given back by a worker that died before taking it
        const RequestMaker* request_of = nullptr;
        const ResultHandler* on_result = nullptr;
        const ProgressHandler* on_progress = nullptr;
        const InnerHandler* on_inner = nullptr;
        bool empty() const { return returned.empty() && next == count; }
    };

    bool Start(Worker& w);
    // Ends a worker (SIGKILL unless it already ended) and returns why it stopped.
    std::string Stop(Worker& w, bool kill_it);
    // Gives each idle worker a request, starting workers as needed. Throws AppError when a
    // worker cannot be started.
    void HandOut(Pending& p);
    // Waits until a busy worker has something to say or its deadline comes, then handles
    // what came. False when the wait itself failed (errno tells why); no result is lost.
    bool WaitAndCollect(Pending& p);
    // Reads what a worker sent: time requests and progress are handled, a result is
    // reported, a broken or ended worker is stopped and its document failed.
    void Collect(Worker& w, Pending& p);
    // Fails w's document with reason, after its worker is stopped.
    static void Fail(const Worker& w, Pending& p, const std::string& reason,
                     bool not_tried = false);
    // After the wait failed: every busy worker is stopped, and each document not answered yet
    // is failed with reason, as not tried.
    void FailUnanswered(Pending& p, const std::string& reason);

    std::string executable_;
    WorkerLimits limits_;
    PollFunction poll_;
    std::vector<Worker> workers_;
};

}  // namespace daradiv
