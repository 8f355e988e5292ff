// The stand-in indexer of the index maintenance tests, copied into a test's program folder as
// daradiv: run with -j, it takes the folder's lock as the indexer does (a second one leaves
// the file "lost" and exits), writes a progress line, waits for the file "go", then, as after
// a rebuild, makes daradiv.ini ask for updates and writes the ended log.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/indexer_config.h"
#include "platform/indexer_lock.h"
#include "platform/program_folder.h"

namespace {

// Replaces the log whole, as the indexer does, so the test never reads half of it.
void WriteLog(const std::string& dir, const std::string& text) {
    std::ofstream(dir + "srep.tmp", std::ios::binary) << text;
    std::filesystem::rename(dir + "srep.tmp", dir + "srep.txt");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "-j") return 1;
    const std::string dir = program_folder::ExecutableFolder();
    if (dir.empty()) return 1;
    int lock = -1;
    try {
        lock = AcquireIndexerLock(dir);
    } catch (const std::exception&) {
        return 1;
    }
    if (lock < 0) {
        std::ofstream(dir + "lost");
        return 1;
    }
    WriteLog(dir, "1 / 2 files\r\n");
    while (!std::filesystem::exists(dir + "go")) ::usleep(20000);
    // A rebuild asked for is done: the settings ask for updates again.
    if (!ClearRebuildRequest(dir + "daradiv.ini")) return 1;
    WriteLog(dir, "\r\n[更新記録]\r\n2 files indexed\r\ndetail\r\n");
    ReleaseIndexerLock(lock);
    return 0;
}
