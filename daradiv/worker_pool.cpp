/*
 * Runs a set of extraction requests across a fixed number of child processes, giving each one
 * request at a time over a pipe pair and reading framed answers back. Run repeats three steps: it
 * checks for cancellation, HandOut gives each idle worker the next index (given-back indices
 * first), and WaitAndCollect polls the busy workers' output for at most a second. Collect then
 * sorts the frames into time extensions, progress reports, inner results and the final result. A
 * worker that dies, sends a broken frame or passes its deadline is stopped and its document
 * failed. The next HandOut starts a replacement, and Pending carries one Run call's cursor and
 * handlers.
 */
#include "daradiv/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "daradiv/run_cancel.h"
#include "text/app_error.h"

// Start copies the parent's environment from here, leaving out any OMP_THREAD_LIMIT entry.
extern char** environ;

namespace daradiv {
namespace {

using Clock = std::chrono::steady_clock;

// The longest a worker may ask for one document, whatever its number of pages.
constexpr uint32_t kMaxDocumentSeconds = 24 * 3600;

// Marks the descriptor -1 after closing it, so a second Stop on the same worker closes nothing,
// not even a number reused since.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Adds the system's signal name only when strsignal returns one.
std::string SignalReason(int sig) {
    const char* name = strsignal(sig);
    return "抽出プロセスが異常終了しました (シグナル " + std::to_string(sig) +
           (name ? std::string(", ") + name : std::string()) + ")";
}

}  // namespace

// A worker count below 1 becomes 1; each Worker begins with pid -1 and is only spawned when
// HandOut first needs it.
WorkerPool::WorkerPool(std::string worker_executable, int workers, WorkerLimits limits,
                       PollFunction poll)
    : executable_(std::move(worker_executable)),
      limits_(limits),
      poll_(poll),
      workers_(static_cast<size_t>(workers < 1 ? 1 : workers)) {
    // A worker that dies while we write to it must not end the indexer.
    signal(SIGPIPE, SIG_IGN);
}

// Stop kills and also reaps each child, so none is left behind when the pool goes.
WorkerPool::~WorkerPool() {
    for (Worker& w : workers_) {
        if (w.pid > 0) Stop(w, true);
    }
}

// in carries requests to the child's stdin and out carries its stdout back; O_CLOEXEC keeps these
// ends out of other children, and the dup2 copies at 0 and 1 do not inherit the flag.
bool WorkerPool::Start(Worker& w) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string parent = std::to_string(getpid());
    std::string cap = std::to_string(limits_.address_space_bytes);
    // The child gets the parent's pid and the address-space cap in bytes as its two arguments.
    std::vector<char*> argv = {executable_.data(), parent.data(), cap.data(), nullptr};
    // OCR runs one thread per worker: the workers already use every core between them.
    std::vector<char*> env;
    // 17 is the length of the prefix OMP_THREAD_LIMIT= including the equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0) env.push_back(*e);
    static char one_thread[] = "OMP_THREAD_LIMIT=1";
    env.push_back(one_thread);
    env.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, executable_.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so once the child exits a read on out[0] returns 0,
    // which Collect takes as the end.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    w.pid = pid;
    w.to_worker = in[1];
    w.from_worker = out[0];
    w.busy = false;
    w.reader.Clear();
    // Its answers are read without blocking: a worker that cannot be read so is no worker.
    const int flags = fcntl(out[0], F_GETFL);
    if (flags < 0 || fcntl(out[0], F_SETFL, flags | O_NONBLOCK) != 0) {
        // pid is already set here, so Stop kills and reaps the new child rather than leaving it
        // running.
        Stop(w, true);
        return false;
    }
    return true;
}

// Both pipes are closed before the wait, so a child blocked on them is not waited on forever;
// kill_it is false only when the child already ended, so its own exit code or signal becomes the
// reason.
std::string WorkerPool::Stop(Worker& w, bool kill_it) {
    CloseFd(w.to_worker);
    CloseFd(w.from_worker);
    std::string reason = "抽出プロセスが応答しません";
    if (w.pid > 0) {
        if (kill_it) kill(w.pid, SIGKILL);
        int status = 0;
        // waitpid is retried when a signal interrupts it.
        while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
            reason = SignalReason(WTERMSIG(status));
        } else if (WIFSIGNALED(status)) {
            // SIGKILL that we did not send: the memory cap or the system ended it.
            reason = kill_it ? reason : "抽出プロセスが強制終了されました";
        } else if (WIFEXITED(status)) {
            reason = "抽出プロセスが途中で終了しました (終了コード " +
                     std::to_string(WEXITSTATUS(status)) + ")";
        }
    }
    w.pid = -1;
    w.busy = false;
    w.reader.Clear();
    return reason;
}

// No progress or inner handlers are passed, so those frames are read and dropped.
void WorkerPool::Run(const std::vector<WorkerRequest>& requests, const ResultHandler& on_result) {
    Run(
        requests.size(), [&](size_t i) { return requests[i]; }, on_result);
}

void WorkerPool::Run(size_t count, const RequestMaker& request_of, const ResultHandler& on_result,
                     const ProgressHandler& on_progress, const InnerHandler& on_inner) {
    // Pending keeps pointers to the caller's handlers, valid only for this call; an empty
    // std::function becomes null so Collect can test it.
    Pending p;
    p.count = count;
    p.request_of = &request_of;
    p.on_result = &on_result;
    p.on_progress = on_progress ? &on_progress : nullptr;
    p.on_inner = on_inner ? &on_inner : nullptr;
    while (true) {
        // Each wait lasts a second at most, and a signal cuts it short.
        ThrowIfCancelled(limits_.cancel);
        // HandOut comes before the busy check, so the first pass starts work; the loop ends only
        // when nothing is left to hand out and no worker is busy.
        HandOut(p);
        if (std::none_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.busy; }))
            return;  // nothing pending, nobody busy
        // A failed wait would otherwise leave documents unanswered, so each one still outstanding
        // is reported as not tried.
        if (!WaitAndCollect(p)) {
            FailUnanswered(p,
                           std::string("抽出プロセスを待てません (") + std::strerror(errno) + ")");
            return;
        }
    }
}

void WorkerPool::HandOut(Pending& p) {
    const std::string cannot_start = "抽出プロセスを起動できません: " + executable_;
    for (Worker& w : workers_) {
        while (!w.busy && !p.empty()) {
            // Without workers every document would fail and the index would be emptied.
            if (w.pid < 0 && !Start(w)) throw AppError(cannot_start);
            // Given-back indices go out first, so a request whose write failed is next, to a
            // freshly started worker.
            if (!p.returned.empty()) {
                w.request = p.returned.front();
                p.returned.pop_front();
            } else {
                w.request = p.next++;
            }
            if (!WriteFrame(w.to_worker, EncodeRequest((*p.request_of)(w.request)))) {
                // The worker died before it took the request: give it to a fresh one.
                p.returned.push_front(w.request);
                Stop(w, true);
                continue;
            }
            w.busy = true;
            w.started = Clock::now();
            // The deadline starts as the per-document limit (60 s by default); a time request from
            // the worker can only move it later.
            w.deadline = w.started + limits_.per_document;
        }
    }
}

bool WorkerPool::WaitAndCollect(Pending& p) {
    std::vector<pollfd> fds;
    std::vector<Worker*> owners;
    auto now = Clock::now();
    // The wait is the shorter of one second and the time left until the nearest busy deadline.
    auto wait = std::chrono::milliseconds(1000);
    for (Worker& w : workers_) {
        if (!w.busy) continue;
        fds.push_back({w.from_worker, POLLIN, 0});
        owners.push_back(&w);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - now);
        if (left < wait) wait = left;
    }
    if (wait.count() < 0) wait = std::chrono::milliseconds(0);
    // duration_cast truncates, so 1 ms is added to wake at or past the deadline instead of just
    // before it: 250.6 ms left gives 250, and poll waits 251.
    int n = poll_(fds.data(), fds.size(), static_cast<int>(wait.count()) + 1);
    // EINTR counts as a wake-up with nothing ready; deadlines are still checked below.
    if (n < 0 && errno != EINTR) return false;
    now = Clock::now();
    for (size_t k = 0; k < fds.size(); ++k) {
        Worker& w = *owners[k];
        // Output is read before the deadline test, so a result that arrives just at the deadline
        // is still kept.
        if (n > 0 && fds[k].revents != 0) Collect(w, p);
        if (w.busy && now >= w.deadline) {
            // The time shown includes any extension, e.g. a 60 000 ms limit shows 60.
            auto allowed = std::chrono::duration_cast<std::chrono::seconds>(w.deadline - w.started);
            Stop(w, true);
            Fail(w, p,
                 "時間内にテキストを取り出せませんでした (" + std::to_string(allowed.count()) +
                     " 秒)");
        }
    }
    return true;
}

// Reads until a frame other than a control frame is held, the pipe has no more data for now, or it
// reaches end of file.
void WorkerPool::Collect(Worker& w, Pending& p) {
    bool ended = false;
    std::optional<std::string> frame;
    // Frames already buffered are drained before reading again; once the reader is corrupt nothing
    // more can be framed.
    while (!frame && !w.reader.corrupt()) {
        frame = w.reader.Next();
        if (frame) {
            // A request for more time moves the deadline, progress is passed on; neither is
            // the result.
            if (std::optional<uint32_t> seconds = DecodeTimeRequest(*frame)) {
                // The extension is counted from the start and capped: started at t with 60 s,
                // asking 600 gives t+600 s, asking 30 keeps t+60 s, asking 100000 gives t+86400 s.
                w.deadline =
                    std::max(w.deadline, w.started + std::chrono::seconds(std::min<uint32_t>(
                                                         *seconds, kMaxDocumentSeconds)));
                frame.reset();
            } else if (std::optional<OcrProgress> progress = DecodeOcrProgress(*frame)) {
                if (p.on_progress) (*p.on_progress)(w.request, *progress);
                frame.reset();
            } else if (frame->starts_with('D') || frame->starts_with('U')) {
                std::optional<InnerResult> inner = DecodeInnerResult(*frame);
                if (!inner) break;  // a broken frame: the worker is stopped below
                if (p.on_inner) (*p.on_inner)(w.request, std::move(*inner));
                frame.reset();
            }
            // A frame still held here is the result or a broken one, and it ends the loop.
            continue;
        }
        char chunk[1 << 16];
        ssize_t got = read(w.from_worker, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // No data for now: a partial frame stays in the reader until the next poll.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A read of 0 means the child closed its stdout; any other read error is treated the same
        // way.
        if (got <= 0) {
            ended = true;
            break;
        }
        w.reader.Append(chunk, static_cast<size_t>(got));
    }
    if (frame) {
        std::optional<WorkerResult> result = DecodeResult(*frame);
        if (result) {
            // busy is cleared before the handler runs, so the next HandOut can give this worker
            // another request.
            w.busy = false;
            (*p.on_result)(w.request, std::move(*result));
        } else {
            Stop(w, true);
            Fail(w, p, "抽出プロセスの応答が壊れています");
        }
    } else if (w.reader.corrupt()) {
        Stop(w, true);
        Fail(w, p, "抽出プロセスの応答が壊れています");
    } else if (ended) {
        // No kill here, so the reason reflects how the child ended on its own.
        const std::string reason = Stop(w, false);
        Fail(w, p, reason);
    }
}

// Stop leaves w.request as it was, so Fail still reports the right index after the worker is
// stopped.
void WorkerPool::Fail(const Worker& w, Pending& p, const std::string& reason, bool not_tried) {
    WorkerResult r;
    r.error = reason;
    r.not_tried = not_tried;
    (*p.on_result)(w.request, std::move(r));
}

// Busy workers' documents are failed first, then given-back indices, then those never handed out;
// every one is marked not tried.
void WorkerPool::FailUnanswered(Pending& p, const std::string& reason) {
    for (Worker& w : workers_) {
        if (!w.busy) continue;
        Stop(w, true);
        Fail(w, p, reason, true);
    }
    while (!p.empty()) {
        WorkerResult r;
        r.error = reason;
        r.not_tried = true;
        size_t index;
        if (!p.returned.empty()) {
            index = p.returned.front();
            p.returned.pop_front();
        } else {
            index = p.next++;
        }
        (*p.on_result)(index, std::move(r));
    }
}

}  // namespace daradiv
