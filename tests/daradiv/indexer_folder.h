// A program folder of its own for the real daradiv and daradiv-worker (copied with libsenna
// from the build), beside a folder of documents, in the temporary folder; the indexer is
// started there and the result read back through the viewer's search.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/indexer_config.h"
#include "index_control/update_log.h"
#include "platform/program_files.h"
#include "search/run_search.h"
#include "state/viewer_state.h"
#include "text/record_field.h"
#include "text/text_file.h"

extern char** environ;

namespace daradiv_test {

namespace fs = std::filesystem;

inline const char* kCategory = "文書";

class IndexerFolder {
  public:
    explicit IndexerFolder(const std::string& tag) {
        root_ = fs::temp_directory_path() / ("daradiv_run_" + tag + "_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "app");
        fs::create_directories(root_ / "docs");
        // Copies, not links: the indexer finds its folder through its own executable.
        for (const char* f : {"daradiv", "daradiv-worker", "libsenna.so"})
            fs::copy_file(fs::path(RUVUDAR_APPDIR_BUILD) / f, root_ / "app" / f);
        app_ = (root_ / "app").string() + "/";
        docs_ = (root_ / "docs").string() + "/";
    }
    ~IndexerFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const std::string& app() const { return app_; }
    const std::string& docs() const { return docs_; }

    void Configure(const std::string& extensions, bool rebuild = false, bool pdf_ocr = false) {
        IndexerConfig config;
        config.Rebuild = rebuild;
        config.PdfOcr = pdf_ocr;
        config.ExtraExtensions = extensions;
        config.Folders = {{docs_, kCategory}};
        ASSERT_TRUE(WriteIndexerConfig(app_ + program_files::kIndexerConfig, config));
    }

    // Writes a document. Unless just_now, its modification time is put a minute back, as for
    // a document written a while before the run (one written as a run starts is read again
    // by the next run).
    std::string Put(const std::string& name, const std::string& text, bool just_now = false) {
        fs::path p = root_ / "docs" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        if (!just_now) Backdate(p.string());
        return p.string();
    }

    // Copies a fixture into the documents, written a while before the run as Put writes.
    std::string Copy(const fs::path& from) {
        fs::path p = root_ / "docs" / from.filename();
        fs::copy_file(from, p);
        Backdate(p.string());
        return p.string();
    }

    // Puts a file's modification time a minute back.
    static void Backdate(const std::string& path) {
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[1]);
        times[1].tv_sec -= 60;
        times[0] = times[1];
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    // Puts the executable at from in place of the folder's worker.
    void UseWorker(const std::string& from) {
        fs::copy_file(from, app_ + program_files::kWorkerExecutable,
                      fs::copy_options::overwrite_existing);
    }

    // Starts the indexer from another working directory, with args after "-j".
    pid_t Start(std::vector<std::string> args = {}) {
        std::string exe = app_ + program_files::kIndexerExecutable;
        std::vector<char*> argv = {exe.data(), const_cast<char*>("-j")};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        pid_t pid = -1;
        int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    static int Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int Run() { return Wait(Start()); }

    // The paths of the documents the viewer's search finds for keyword.
    std::set<std::string> Search(const std::string& keyword) {
        ViewerState state;
        state.AppDir = app_;
        state.AllocateBuffers();
        state.SearchDirs = {docs_ + ";;" + kCategory};
        state.CheckedCategories = {kCategory};
        state.Keyword = keyword;
        RunSearch(state);
        std::set<std::string> paths;
        for (const std::string& hit : state.Results) paths.insert(std::string(RecordField(hit, 1)));
        return paths;
    }

    std::vector<std::string> Log() {
        return ReadUpdateLog(app_).value_or(std::vector<std::string>{});
    }

    std::string Summary() {
        UpdateLogReading reading = UpdateLogStatus(ReadUpdateLog(app_));
        return reading.ended && reading.status ? *reading.status : "(not ended)";
    }

    std::string InformationBytes() {
        return ReadFileBytes(app_ + program_files::kInformationFile).value_or("");
    }

    // Name, size, modification time and inode of every file in the program folder, the log
    // left out: what a run that changes nothing must leave alone.
    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root_ / "app")) {
            std::string name = e.path().string().substr(app_.size());
            // The log and the lock (which holds the running indexer's process ID) change
            // with every run.
            if (name == program_files::kUpdateLog || name == program_files::kIndexerLock) continue;
            struct stat st;
            lstat(e.path().c_str(), &st);
            std::ostringstream s;
            s << st.st_size << "/" << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << "/"
              << st.st_ino;
            files[name] = s.str();
        }
        return files;
    }

  private:
    fs::path root_;
    std::string app_;
    std::string docs_;
};

}  // namespace daradiv_test
