#include "daradiv/watch/control_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/indexer_lock.h"
#include "text/app_error.h"

namespace daradiv::watch {
namespace {

constexpr char kStopByte = 's';
constexpr char kWalkByte = 'w';
constexpr char kChildByte = 'c';

// What the handlers use; set before they are installed.
int write_fd = -1;
int read_fd = -1;
int lock_fd = -1;
char walk_text[32];
size_t walk_size = 0;
char watch_text[32];
size_t watch_size = 0;
volatile sig_atomic_t walk_asked = 0;
// The children making runs: a walk and a delta run beside it.
volatile sig_atomic_t run_children[2] = {0, 0};
// In memory shared with the children that make the runs, which read it.
std::atomic<bool>* cancel = nullptr;

void WriteByte(char byte) { [[maybe_unused]] ssize_t n = ::write(write_fd, &byte, 1); }

void OnSignal(int signal) {
    const int saved = errno;
    if (signal == SIGUSR1) {
        walk_asked = 1;
        RewriteIndexerLock(lock_fd, walk_text, walk_size);
        WriteByte(kWalkByte);
    } else if (signal == SIGCHLD) {
        WriteByte(kChildByte);
    } else if (signal == SIGUSR2) {
        // Only a walk that was asked for is stopped; a stray signal would end a later run.
        if (walk_asked) cancel->store(true, std::memory_order_relaxed);
    } else {
        WriteByte(kStopByte);
        for (volatile sig_atomic_t& child : run_children)
            if (child > 0) ::kill(child, SIGKILL);
    }
    errno = saved;
}

// Copies text for the handler.
size_t Keep(const std::string& text, char (&to)[32]) {
    const size_t size = std::min(text.size(), sizeof to);
    std::memcpy(to, text.data(), size);
    return size;
}

// Runs what follows with the control signals held back, so the handler never rewrites the
// lock halfway through the loop's own rewrite.
class HeldSignals {
  public:
    HeldSignals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        sigaddset(&set, SIGUSR2);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

  private:
    sigset_t old_;
};

}  // namespace

ControlSignals::ControlSignals(int lock) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw AppError(std::string("合図を受けられません: ") + std::strerror(errno));
    read_fd = fds[0];
    write_fd = fds[1];
    lock_fd = lock;
    walk_size = Keep(IndexerLockText(::getpid(), IndexerLockMode::kWalk), walk_text);
    watch_size = Keep(IndexerLockText(::getpid(), IndexerLockMode::kWatch), watch_text);
    walk_asked = 0;
    if (cancel == nullptr) {
        void* shared = ::mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            throw AppError(std::string("合図を受けられません: ") + std::strerror(errno));
        cancel = new (shared) std::atomic<bool>(false);
    }
    cancel->store(false);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: they share the lock's text.
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGCHLD}) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGCHLD}) {
        if (sigaction(s, &action, nullptr) != 0)
            throw AppError(std::string("合図を受けられません: ") + std::strerror(errno));
    }
    // Signals that came before, held back by the caller, now reach the handler.
    sigset_t control;
    sigemptyset(&control);
    sigaddset(&control, SIGUSR1);
    sigaddset(&control, SIGUSR2);
    sigprocmask(SIG_UNBLOCK, &control, nullptr);
}

ControlSignals::~ControlSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGCHLD}) sigaction(s, &action, nullptr);
    ::close(read_fd);
    ::close(write_fd);
    read_fd = write_fd = lock_fd = -1;
}

int ControlSignals::ReadFd() const { return read_fd; }

const std::atomic<bool>* ControlSignals::Cancel() const { return cancel; }

void ControlSignals::RunChildStarted(pid_t pid) {
    for (volatile sig_atomic_t& child : run_children) {
        if (child == 0) {
            child = pid;
            return;
        }
    }
}

void ControlSignals::RunChildEnded(pid_t pid) {
    for (volatile sig_atomic_t& child : run_children)
        if (child == pid) child = 0;
}

ControlSignals::Received ControlSignals::Drain() {
    Received received;
    char bytes[64];
    ssize_t n;
    while ((n = ::read(read_fd, bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kStopByte) received.stop = true;
            if (bytes[i] == kWalkByte) received.walk = true;
            if (bytes[i] == kChildByte) received.child = true;
        }
    }
    return received;
}

bool ControlSignals::WalkStarting() {
    HeldSignals held;
    walk_asked = 1;
    return RewriteIndexerLock(lock_fd, walk_text, walk_size);
}

bool ControlSignals::WalkEnded() {
    HeldSignals held;
    walk_asked = 0;
    cancel->store(false);
    return RewriteIndexerLock(lock_fd, watch_text, watch_size);
}

WatchEvents ControlledSource::Wait(std::optional<std::chrono::milliseconds> timeout) {
    WatchEvents events = inner_.Wait(timeout);
    if (events.stop) {
        ControlSignals::Received received = signals_.Drain();
        events.stop = received.stop;
        events.walk_requested = received.walk;
        events.child_ended = received.child;
    }
    return events;
}

}  // namespace daradiv::watch
