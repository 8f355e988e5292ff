// A stand-in for daradiv-worker that misbehaves as the document's name asks: "hang" never
// answers, "crash" aborts, "quit" exits, "garbage" answers nonsense, "slow" asks for six
// seconds and answers after three, "greedy" asks for three seconds and never answers,
// "pages" reports three OCR pages before it answers, and "hold" creates the file named by
// its path with ".held" added and then waits until it is signalled (SIGUSR1) before it
// answers; any other document yields the text "text of " + its path, and for a document
// named "budget" also "budgetis" + the OCR budget it was given + "x". Like the real worker
// it takes the indexer's process ID as its first argument and ends with the indexer.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "daradiv/worker_protocol.h"

namespace {

// Creates path + ".held" and waits for SIGUSR1.
void Hold(const std::string& path) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    int fd = open((path + ".held").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string pid = std::to_string(getpid());
        (void)!write(fd, pid.data(), pid.size());
        close(fd);
    }
    int sig = 0;
    sigwait(&usr1, &sig);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace daradiv;
    if (argc > 1) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != static_cast<pid_t>(std::atoll(argv[1]))) return 0;
    }
    while (auto frame = ReadFrame(STDIN_FILENO)) {
        std::optional<WorkerRequest> request = DecodeRequest(*frame);
        if (!request) return 3;
        const std::string& path = request->path;
        if (path.find("slow") != std::string::npos) {
            WriteFrame(STDOUT_FILENO, EncodeTimeRequest(6));
            sleep(3);
        }
        if (path.find("greedy") != std::string::npos) {
            WriteFrame(STDOUT_FILENO, EncodeTimeRequest(3));
            pause();
        }
        if (path.find("pages") != std::string::npos) {
            for (uint32_t page = 1; page <= 3; ++page)
                WriteFrame(STDOUT_FILENO, EncodeOcrProgress({page, 3}));
        }
        if (path.find("hold") != std::string::npos) Hold(path);
        if (path.find("hang") != std::string::npos) pause();
        if (path.find("crash") != std::string::npos) std::abort();
        if (path.find("quit") != std::string::npos) return 7;
        if (path.find("garbage") != std::string::npos) {
            WriteFrame(STDOUT_FILENO, "nonsense");
            continue;
        }
        WorkerResult result;
        result.ok = true;
        result.text = "text of " + path;
        if (path.find("budget") != std::string::npos)
            result.text += " budgetis" + std::to_string(request->ocr_budget_seconds) + "x";
        if (!WriteFrame(STDOUT_FILENO, EncodeResult(result))) return 0;
    }
    return 0;
}
