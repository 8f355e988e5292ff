// The desktop search service's answer time: what GNOME Shell asks for one search, the result
// set (the 20 best hits by score) and the metas of those results (name, path, snippet), made
// in process as the service makes them (the bus adds its own round trip). The program folder
// is only read, so an indexed corpus may be given as it stands (a live_bench folder, whose
// daradiv.ini names its categories; its file names, doc<N>, are each a rare word).
// Prints the first search of the process (the information file read and parsed) and then, per
// keyword,
//   case=NAME keyword=K p50_ms=X p95_ms=Y results=R
// Usage: provider_bench APP_DIR RUNS NAME=KEYWORD...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "query/desktop_search.h"

namespace {

class NoDialogs : public Dialogs {
  public:
    std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
    std::optional<std::string> ChooseOpenFile() override { return std::nullopt; }
    std::optional<std::string> ChooseSaveFile(const std::string&) override { return std::nullopt; }
    void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool ConfirmOkCancel(const std::string&, const std::string&) override { return false; }
};

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: provider_bench APP_DIR RUNS NAME=KEYWORD...\n");
        return 2;
    }
    std::string app_dir = argv[1];
    if (app_dir.back() != '/') app_dir += '/';
    const int runs = std::max(1, std::atoi(argv[2]));
    NoDialogs dialogs;
    query::DesktopSearch search(app_dir, "/bin/false", SystemProcesses(), dialogs);

    for (int a = 3; a < argc; ++a) {
        const std::string arg = argv[a];
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string keyword = eq == std::string::npos ? arg : arg.substr(eq + 1);
        std::vector<double> ms;
        size_t results = 0;
        for (int r = 0; r <= runs; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            std::vector<std::string> ids = search.Search({keyword});
            std::vector<query::ResultMeta> metas = search.Metas(ids);
            const double took = Ms(t0);
            results = metas.size();
            if (a == 3 && r == 0) std::printf("first_search_ms=%.1f\n", took);
            if (r > 0) ms.push_back(took);  // the first run warms the caches
        }
        std::sort(ms.begin(), ms.end());
        std::printf("case=%s keyword=%s p50_ms=%.2f p95_ms=%.2f results=%zu\n", name.c_str(),
                    keyword.c_str(), ms[ms.size() / 2],
                    ms[std::min(ms.size() - 1, (ms.size() * 95 + 99) / 100 - 1)], results);
        std::fflush(stdout);
    }
    return 0;
}
