// Measures how soon the watch mode makes a change searchable. Over an indexed corpus in --dir
// (written with the index_bench corpus code when the folder has none: its first watcher run
// then indexes it), starts "daradiv --watch --program-folder=DIR", which lowers itself to idle
// priority, waits for its first run to end, and for each case times the span from the file's
// close to the first search through the viewer's RunSearch (one every 50 ms) that finds the
// planted word under the expected path (or, for a deletion, no longer finds it). Cases: a
// changed document, a new document, a deleted document, a renamed file, a renamed folder of
// K documents (K = min(10,000, corpus/10)), a burst of B new files (B = min(20,000,
// corpus/5); the time to the last one found), and a changed document while a walk asked for
// runs (the walk's length is printed beside it). Prints p50 and p95 over --reps runs, then the
// watcher's peak memory (VmHWM) and CPU time, and its CPU time over --idle-seconds of quiet.
// The folder of K documents is written beside the corpus before the watcher starts.
//   live_bench [--docs=N] [--dir=PATH] [--reps=N] [--idle-seconds=N]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/index_bench/corpus.h"
#include "config/indexer_config.h"
#include "index_control/update_log.h"
#include "platform/program_files.h"
#include "search/run_search.h"
#include "state/viewer_state.h"
#include "text/record_field.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr const char* kCategory = "bench";
constexpr const char* kAllFormats = ".txt : .html : .docx : .xlsx : .pdf : .odt";
// A wait for a change to be found gives up after this long.
constexpr auto kGiveUp = std::chrono::minutes(30);

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "live_bench: %s\n", why.c_str());
    std::exit(1);
}

// A word no corpus document holds: letters only, so the index takes it as one term. The
// process's start time is in it, so a run over a corpus an earlier run changed plants new words.
std::string PlantedWord(const std::string& tag, int n) {
    static const long long start = static_cast<long long>(std::time(nullptr));
    std::string word = "zqxv" + tag;
    for (long long v = start * 1000 + n + 1; v > 0; v /= 26)
        word += static_cast<char>('a' + v % 26);
    return word + "qjw";
}

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) Fail("cannot write " + path);
}

// Fields from /proc/PID/status and /proc/PID/stat.
long StatusKib(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// User plus system time of the process itself, and of its children it has reaped (the
// workers) when children is true.
double CpuSeconds(pid_t pid, bool children = false) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    if (!std::getline(in, s)) return -1;
    size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(s.substr(close + 2));
    std::string f;
    long long v[18] = {};
    for (int i = 3; i <= 17 && fields >> f; ++i) v[i] = std::atoll(f.c_str());
    return static_cast<double>(children ? v[16] + v[17] : v[14] + v[15]) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Live {
  public:
    explicit Live(std::string root) : root_(std::move(root)), app_(root_ + "/app/") {}

    std::string docs() const { return root_ + "/docs/"; }
    pid_t pid() const { return pid_; }

    void PutPrograms() {
        fs::create_directories(app_);
        for (const char* f : {"daradiv", "daradiv-worker", "libsenna.so"})
            fs::copy_file(fs::path(RUVUDAR_APPDIR_BUILD) / f, app_ + f,
                          fs::copy_options::overwrite_existing);
        IndexerConfig config;
        config.ExtraExtensions = kAllFormats;
        config.Folders = {{docs(), kCategory}};
        if (!WriteIndexerConfig(app_ + program_files::kIndexerConfig, config))
            Fail("cannot write the indexer settings in " + app_);
    }

    void StartWatcher() {
        // The log of an earlier run is removed, so the first run's end is this watcher's.
        fs::remove(app_ + program_files::kUpdateLog);
        std::string exe = app_ + program_files::kIndexerExecutable;
        std::string folder = "--program-folder=" + app_;
        std::vector<char*> argv = {exe.data(), const_cast<char*>("--watch"), folder.data(),
                                   nullptr};
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            Fail("cannot start " + exe);
    }

    void StopWatcher() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Asks for a walk as the viewer does, and waits until its progress shows.
    void AskForWalk() {
        fs::remove(app_ + program_files::kUpdateLog);
        kill(pid_, SIGUSR1);
        const auto deadline = SteadyClock::now() + kGiveUp;
        while (!UpdateLogStatus(ReadUpdateLog(app_)).under_way) {
            if (SteadyClock::now() > deadline) Fail("the walk asked for did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Waits until the watcher's current run has ended (its log says so).
    void WaitRunEnded() {
        const auto deadline = SteadyClock::now() + kGiveUp;
        while (SteadyClock::now() < deadline) {
            UpdateLogReading r = UpdateLogStatus(ReadUpdateLog(app_));
            if (r.ended && !r.under_way) return;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) Fail("the watcher ended early");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Fail("the watcher's run did not end");
    }

    // The paths the viewer's search finds for word.
    std::vector<std::string> Search(const std::string& word) {
        ViewerState state;
        state.AppDir = app_;
        state.AllocateBuffers();
        state.SearchDirs = {docs() + ";;" + kCategory};
        state.CheckedCategories = {kCategory};
        state.Keyword = word;
        RunSearch(state);
        std::vector<std::string> paths;
        for (const std::string& hit : state.Results) paths.emplace_back(RecordField(hit, 1));
        return paths;
    }

    // Seconds from since until found() holds, searching every 50 ms.
    double TimeUntil(SteadyClock::time_point since, const std::function<bool()>& found) {
        const auto deadline = SteadyClock::now() + kGiveUp;
        while (!found()) {
            if (SteadyClock::now() > deadline) Fail("a change was not found in time");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::chrono::duration<double>(SteadyClock::now() - since).count();
    }

    bool Finds(const std::string& word, const std::string& path) {
        std::vector<std::string> hits = Search(word);
        return std::find(hits.begin(), hits.end(), path) != hits.end();
    }

  private:
    const std::string root_, app_;
    pid_t pid_ = -1;
};

struct Figures {
    std::string name;
    std::vector<double> seconds;
};

// Nearest rank: the smallest value with at least p of the values at or below it.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// The corpus's text documents, listed from its folder in a fixed order, and how many
// documents it holds in all.
std::vector<std::string> ListCorpus(const std::string& folder, int* count) {
    std::vector<std::string> files;
    *count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        ++*count;
        if (it->path().extension() == ".txt") files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    int docs = 10'000;
    int reps = 5;
    int idle_seconds = 60;
    std::string root = "/tmp/live_bench";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const size_t eq = a.find('=');
        const std::string key = a.substr(0, eq),
                          value = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (key == "--dir" && !value.empty()) {
            root = value;
            continue;
        }
        int* number = key == "--docs"           ? &docs
                      : key == "--reps"         ? &reps
                      : key == "--idle-seconds" ? &idle_seconds
                                                : nullptr;
        if (!number || value.empty()) Fail("unknown option " + a);
        *number = std::atoi(value.c_str());
    }
    reps = std::max(1, reps);
    idle_seconds = std::max(0, idle_seconds);
    Live live(root);
    const std::string corpus_dir = live.docs() + "corpus";
    if (!fs::exists(corpus_dir)) {
        fs::create_directories(corpus_dir);
        auto t0 = SteadyClock::now();
        bench::WriteCorpus(corpus_dir, docs, 20240105, docs > 100'000);
        std::printf("corpus: %d documents written in %.1f s\n", docs,
                    std::chrono::duration<double>(SteadyClock::now() - t0).count());
    }
    int corpus_docs = 0;
    std::vector<std::string> texts = ListCorpus(corpus_dir, &corpus_docs);
    if (texts.empty()) Fail("no text documents in " + corpus_dir);
    const int k = std::max(1, std::min(10'000, corpus_docs / 10));
    const int b = std::max(1, std::min(20'000, corpus_docs / 5));
    // The folder to rename: K documents, the first and last with a word of their own.
    const std::string folder_a = live.docs() + "moving_a", folder_b = live.docs() + "moving_b";
    // Written once with the folder, so they are fixed words.
    const std::string first_word = "zqxvfirstfolderqjw", last_word = "zqxvlastfolderqjw";
    // A folder left by a run that planted other words is written again.
    for (const std::string& folder : {folder_a, folder_b}) {
        std::ifstream first(folder + "/s0/f0.txt");
        std::string text((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
        if (fs::exists(folder) && text.find(first_word) == std::string::npos)
            fs::remove_all(folder);
    }
    if (!fs::exists(folder_a) && !fs::exists(folder_b)) {
        for (int i = 0; i < k; ++i) {
            std::string word = i == 0 ? first_word : i == k - 1 ? last_word : "";
            WriteText(folder_a + "/s" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".txt",
                      "moving folder document " + std::to_string(i) + " " + word + "\n");
        }
    }
    fs::remove_all(live.docs() + "burst");
    fs::remove_all(live.docs() + "fresh");
    live.PutPrograms();

    auto t0 = SteadyClock::now();
    live.StartWatcher();
    live.WaitRunEnded();
    std::printf("first run: %.1f s, corpus %d documents + %d in the folder to rename\n",
                std::chrono::duration<double>(SteadyClock::now() - t0).count(), corpus_docs, k);
    std::fflush(stdout);
    std::string moving = fs::exists(folder_a) ? folder_a : folder_b;

    std::vector<Figures> figures = {{"changed document", {}},
                                    {"new document", {}},
                                    {"deleted document", {}},
                                    {"renamed file", {}},
                                    {"renamed folder (K=" + std::to_string(k) + ")", {}},
                                    {"burst (B=" + std::to_string(b) + ")", {}},
                                    {"changed during a walk", {}}};
    std::vector<double> walk_seconds;  // the length of each walk of that case
    for (int rep = 0; rep < reps; ++rep) {
        // A changed document: a corpus text gains a word.
        const std::string& target = texts[static_cast<size_t>(rep * 7919) % texts.size()];
        std::string word = PlantedWord("chg", rep);
        std::string body;
        {
            std::ifstream in(target, std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            body = all.str();
        }
        WriteText(target, body + "\n" + word + "\n");
        auto closed = SteadyClock::now();
        figures[0].seconds.push_back(
            live.TimeUntil(closed, [&] { return live.Finds(word, target); }));
        live.WaitRunEnded();

        // A new document.
        word = PlantedWord("new", rep);
        std::string made = live.docs() + "fresh/n" + std::to_string(rep) + ".txt";
        WriteText(made, "a new document " + word + "\n");
        closed = SteadyClock::now();
        figures[1].seconds.push_back(
            live.TimeUntil(closed, [&] { return live.Finds(word, made); }));
        live.WaitRunEnded();

        // A renamed file: the new document under another name.
        std::string renamed = live.docs() + "fresh/r" + std::to_string(rep) + ".txt";
        fs::rename(made, renamed);
        closed = SteadyClock::now();
        figures[3].seconds.push_back(
            live.TimeUntil(closed, [&] { return live.Finds(word, renamed); }));
        live.WaitRunEnded();

        // A deleted document: the renamed one goes.
        fs::remove(renamed);
        closed = SteadyClock::now();
        figures[2].seconds.push_back(
            live.TimeUntil(closed, [&] { return live.Search(word).empty(); }));
        live.WaitRunEnded();

        // A renamed folder: both planted documents are found under the new name.
        std::string to = moving == folder_a ? folder_b : folder_a;
        fs::rename(moving, to);
        closed = SteadyClock::now();
        const std::string first_path = to + "/s0/f0.txt";
        const std::string last_path =
            to + "/s" + std::to_string((k - 1) / 500) + "/f" + std::to_string(k - 1) + ".txt";
        figures[4].seconds.push_back(live.TimeUntil(closed, [&] {
            return live.Finds(first_word, first_path) && live.Finds(last_word, last_path);
        }));
        moving = to;
        live.WaitRunEnded();

        // A burst of new files; the time runs from the last one's close.
        const std::string burst = live.docs() + "burst/";
        word = PlantedWord("burst", rep);
        std::string last;
        for (int i = 0; i < b; ++i) {
            last = burst + "b" + std::to_string(i / 500) + "/b" + std::to_string(i) + ".txt";
            WriteText(last, "burst document " + std::to_string(i) + (i == b - 1 ? " " + word : "") +
                                "\n");
        }
        closed = SteadyClock::now();
        figures[5].seconds.push_back(
            live.TimeUntil(closed, [&] { return live.Finds(word, last); }));
        live.WaitRunEnded();
        fs::remove_all(burst);
        live.TimeUntil(SteadyClock::now(), [&] { return live.Search(word).empty(); });
        live.WaitRunEnded();

        // A changed document while a walk runs: saved once the walk is under way.
        const std::string& walked = texts[static_cast<size_t>(rep * 7919 + 1) % texts.size()];
        word = PlantedWord("walk", rep);
        {
            std::ifstream in(walked, std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            body = all.str();
        }
        const auto walk_asked = SteadyClock::now();
        live.AskForWalk();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        WriteText(walked, body + "\n" + word + "\n");
        closed = SteadyClock::now();
        figures[6].seconds.push_back(
            live.TimeUntil(closed, [&] { return live.Finds(word, walked); }));
        live.WaitRunEnded();
        walk_seconds.push_back(
            std::chrono::duration<double>(SteadyClock::now() - walk_asked).count());
        if (!live.Finds(word, walked)) Fail("a change made during a walk was lost by it");
        std::fprintf(stderr, "live_bench: repetition %d of %d done\n", rep + 1, reps);
    }

    std::printf("%-28s %8s %8s  %s\n", "case", "p50_s", "p95_s", "each run (s)");
    for (const Figures& f : figures) {
        std::printf("%-28s %8.2f %8.2f ", f.name.c_str(), Percentile(f.seconds, 0.5),
                    Percentile(f.seconds, 0.95));
        for (double s : f.seconds) std::printf(" %.2f", s);
        std::printf("\n");
    }
    std::printf("%-28s", "walks (s)");
    for (double s : walk_seconds) std::printf(" %.2f", s);
    std::printf("\n");
    const double busy_cpu = CpuSeconds(live.pid());
    std::printf(
        "watcher: peak memory (VmHWM) %.1f MiB, CPU time so far %.2f s (its workers "
        "%.2f s)\n",
        static_cast<double>(StatusKib(live.pid(), "VmHWM:")) / 1024.0, busy_cpu,
        CpuSeconds(live.pid(), true));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    std::printf("idle: CPU time %.3f s over %d s\n", CpuSeconds(live.pid()) - busy_cpu,
                idle_seconds);
    live.StopWatcher();
    return 0;
}
