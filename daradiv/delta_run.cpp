#include "daradiv/delta_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "daradiv/changed_paths.h"
#include "daradiv/delta_lock.h"
#include "daradiv/document_text.h"
#include "daradiv/file_walker.h"
#include "daradiv/leftovers.h"
#include "daradiv/run_catalogues.h"
#include "daradiv/run_log.h"
#include "daradiv/run_plan.h"
#include "daradiv/run_settings.h"
#include "daradiv/worker_pool.h"
#include "index_control/update_log.h"
#include "platform/clock.h"
#include "platform/program_files.h"
#include "search/index_delta.h"
#include "search/index_files.h"
#include "senna/senna.h"
#include "text/app_error.h"
#include "text/inner_path.h"
#include "text/record_field.h"
#include "text/text_file.h"

namespace daradiv {
namespace {

using index_files::DocumentLine;
using index_files::FileIdentity;
using index_files::IndexDelta;

// A delta's catalogue pair takes the records of later delta runs up to this size.
constexpr int64_t kDeltaCatalogueBytes = 256 << 20;

// A live line of the last state whose path the changes concern.
struct TouchedLine {
    std::string text;
    uint32_t main_line = 0;  // its line (from 1) in the information file; 0: a delta line
    size_t delta_index = 0;  // else its place in the delta
    bool taken = false;      // replaced or renamed by this run
};

// Whether the index in place was built with the information file of identity info.
bool IndexMatches(const std::string& app_dir, const FileIdentity& info) {
    if (sen_init() != sen_success) return false;
    sen_index* index = sen_index_open((app_dir + program_files::kIndexName).c_str());
    bool matches = false;
    if (index != nullptr) {
        sen_file_identity recorded;
        matches = sen_index_info_identity(index, &recorded) == sen_success &&
                  index_files::FromSenna(recorded) == info;
        sen_index_close(index);
    }
    sen_fin();
    return matches;
}

// Where the file now at path was before each rename that moved it, the latest first: its
// old line may be under any of them (a walk may have seen it midway).
std::vector<std::string> PathsBeforeMoves(
    std::string path, const std::vector<std::pair<std::string, std::string>>& moved) {
    std::vector<std::string> before;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const auto& [from, to] = *it;
        if (path != to && !ChangedPaths::Under(path, to)) continue;
        path = from + path.substr(to.size());
        before.push_back(path);
    }
    return before;
}

// Every path the changes name, renames by both their names.
std::vector<std::string> AllPaths(const ChangeSet& changes) {
    std::vector<std::string> paths = changes.touched;
    for (const auto& [from, to] : changes.moved) {
        paths.push_back(from);
        paths.push_back(to);
    }
    return paths;
}

class DeltaRun {
  public:
    DeltaRun(const RunOptions& options, const ChangeSet& changes, ProgressLog& progress,
             std::vector<std::string>& details)
        : o_(options),
          changes_(changes),
          paths_(AllPaths(changes)),
          progress_(progress),
          details_(details),
          old_catalogues_(options.app_dir) {}

    // False, with nothing written, when the changes need a walk.
    bool Execute(RunCounts& counts);

  private:
    std::string File(const std::string& name) const { return o_.app_dir + name; }
    // The current delta, when it applies to the information file in place; false when that
    // file or the index cannot take a delta.
    bool ReadState();
    // The live lines of the information file and of the delta that the changes concern.
    void FindTouchedLines();
    // The files now at the changed paths.
    void FindFiles();
    // Pairs renamed files with their old lines and sorts the rest for extraction.
    void Decide();
    // Whether documents inside the file at path have lines among the touched ones.
    bool HoldsInner(const std::string& path) const;
    // The paths changed since the walk under way began, with this run's; nothing when no
    // walk is under way.
    std::optional<std::vector<std::string>> WalkChangesAfter() const;
    bool WithinBounds() const;
    void KeepRenamed();
    void ExtractChanged();
    void AddLine(const std::string& path, const std::string& date, const std::string& extra,
                 int64_t size, const std::string& text);
    void Publish();

    const RunOptions& o_;
    const ChangeSet& changes_;
    ChangedPaths paths_;
    ProgressLog& progress_;
    std::vector<std::string>& details_;
    OldCatalogues old_catalogues_;
    RunSettings settings_;
    FileIdentity info_identity_;
    IndexDelta delta_;
    std::vector<TouchedLine> touched_;
    std::unordered_map<std::string, size_t> touched_by_path_;  // into touched_
    std::vector<FoundFile> found_;
    std::vector<std::pair<size_t, size_t>> renamed_;  // found_ index, touched_ index
    std::vector<size_t> to_extract_;                  // found_ indexes
    std::vector<std::string> new_lines_;
    std::optional<CatalogueOutput> output_;
    int32_t catalogue_ = 0;
    RunCounts counts_;
    std::string head_, body_;
};

bool DeltaRun::ReadState() {
    settings_ = ReadRunSettings(o_.app_dir, details_);
    const std::string info = File(program_files::kInformationFile);
    std::optional<FileIdentity> identity = index_files::IdentityOfFile(info);
    if (!identity || !IndexMatches(o_.app_dir, *identity)) return false;
    info_identity_ = *identity;
    std::optional<IndexDelta> current;
    try {
        current =
            index_files::ReadIndexDeltaFor(File(index_files::kIndexDeltaFile), info_identity_);
    } catch (const std::exception& e) {
        details_.push_back(std::string(e.what()) + "。すべてのフォルダを調べ直します");
        return false;
    }
    if (current) delta_ = std::move(*current);
    delta_.base = info_identity_;
    return true;
}

void DeltaRun::FindTouchedLines() {
    std::vector<bool> hidden;
    for (uint32_t n : delta_.hidden) {
        if (hidden.size() < n) hidden.resize(n, false);
        hidden[n - 1] = true;
    }
    const std::string file = File(program_files::kInformationFile);
    uint32_t line_no = 0;
    StreamTextLines(file, [&](std::string_view line) {
        ++line_no;
        if (line_no <= hidden.size() && hidden[line_no - 1]) return;
        // A dead line's last field, its offset, is "-1".
        if (line.ends_with(";;-1")) return;
        if (!paths_.Covers(RecordField(line, 0))) {
            ++counts_.reused;
            return;
        }
        touched_.push_back({std::string(line), line_no, 0, false});
    });
    if (index_files::IdentityOfFile(file) != info_identity_)
        throw AppError(std::string(program_files::kInformationFile) + " が更新中に変わりました");
    for (size_t i = 0; i < delta_.lines.size(); ++i) {
        if (paths_.Covers(RecordField(delta_.lines[i], 0)))
            touched_.push_back({delta_.lines[i], 0, i, false});
        else
            ++counts_.reused;
    }
    for (size_t i = 0; i < touched_.size(); ++i)
        touched_by_path_[std::string(RecordField(touched_[i].text, 0))] = i;
}

void DeltaRun::FindFiles() {
    std::vector<WalkNote> notes = WalkPaths(settings_.walk, paths_.roots(),
                                            [&](FoundFile f) { found_.push_back(std::move(f)); });
    for (const WalkNote& note : notes) details_.push_back(DetailLine(note.path, note.reason));
}

bool DeltaRun::HoldsInner(const std::string& path) const {
    const std::string prefix = JoinInnerPath(path, "");
    for (const TouchedLine& t : touched_)
        if (RecordField(t.text, 0).starts_with(prefix)) return true;
    return false;
}

void DeltaRun::Decide() {
    std::vector<bool> paired(found_.size(), false);
    // A file the kernel saw renamed keeps its text when its old line still describes it.
    if (!changes_.moved.empty()) {
        for (size_t i = 0; i < found_.size(); ++i) {
            const FoundFile& f = found_[i];
            for (const std::string& before : PathsBeforeMoves(f.path, changes_.moved)) {
                auto it = touched_by_path_.find(before);
                if (before == f.path || it == touched_by_path_.end() || touched_[it->second].taken)
                    continue;
                TouchedLine& old = touched_[it->second];
                // A container is read again under its new path, its documents with it.
                if (HoldsInner(before)) break;
                const auto fields = RecordFields<4>(old.text);  // path, date, mtime, size
                if (fields[3] != std::to_string(f.size) || fields[2] != MtimeField(f.mtime) ||
                    !old_catalogues_.Readable(index_files::ParseDocumentNumbers(old.text)))
                    break;  // its old line no longer describes it
                old.taken = true;
                paired[i] = true;
                renamed_.emplace_back(i, it->second);
                break;
            }
        }
    }
    for (size_t i = 0; i < found_.size(); ++i) {
        if (paired[i]) continue;
        auto it = touched_by_path_.find(found_[i].path);
        if (it != touched_by_path_.end()) touched_[it->second].taken = true;
        to_extract_.push_back(i);
    }
}

std::optional<std::vector<std::string>> DeltaRun::WalkChangesAfter() const {
    if (!delta_.walk_changes) return std::nullopt;
    std::vector<std::string> all = *delta_.walk_changes;
    all.insert(all.end(), paths_.roots().begin(), paths_.roots().end());
    return ChangedPaths(all).roots();
}

bool DeltaRun::WithinBounds() const {
    // While a walk runs, the lines it will keep are those of the paths changed since it
    // began; the rest it replaces. A walk made because the delta grew past its bounds thus
    // leaves room for the changes made while it runs.
    const std::optional<std::vector<std::string>> walk_changes = WalkChangesAfter();
    std::optional<ChangedPaths> kept_by_walk;
    if (walk_changes) kept_by_walk.emplace(*walk_changes);
    std::vector<bool> dropped(delta_.lines.size(), false);
    for (const TouchedLine& t : touched_)
        if (t.main_line == 0) dropped[t.delta_index] = true;
    size_t lines = renamed_.size() + to_extract_.size() + (walk_changes ? walk_changes->size() : 0);
    std::set<int32_t> catalogues;
    for (size_t i = 0; i < delta_.lines.size(); ++i) {
        if (dropped[i] || (kept_by_walk && !kept_by_walk->Covers(RecordField(delta_.lines[i], 0))))
            continue;
        ++lines;
        catalogues.insert(index_files::ParseDocumentNumbers(delta_.lines[i]).catalogue);
    }
    return lines <= kMaxDeltaLines && catalogues.size() < kMaxDeltaCatalogues;
}

void DeltaRun::AddLine(const std::string& path, const std::string& date, const std::string& extra,
                       int64_t size, const std::string& text) {
    CatalogueOutput::Placed placed = output_->Append(MakePathBlock(path), text);
    new_lines_.push_back(DocumentLineOf({path, date, extra, size}, placed));
}

void DeltaRun::KeepRenamed() {
    for (const auto& [found, old] : renamed_) {
        const std::string& text = touched_[old].text;
        if (!old_catalogues_.Read(index_files::ParseDocumentNumbers(text), head_, body_)) {
            to_extract_.push_back(found);  // the record went meanwhile: read the file again
            continue;
        }
        const FoundFile& f = found_[found];
        AddLine(f.path, std::string(RecordField(text, 1)), std::string(RecordField(text, 2)),
                f.size, body_);
        ++counts_.reused;
    }
}

void DeltaRun::ExtractChanged() {
    if (to_extract_.empty()) return;
    std::sort(to_extract_.begin(), to_extract_.end());
    size_t done = 0;
    progress_.Show(ProgressText(done, to_extract_.size()), true);
    WorkerPool pool(o_.worker_executable, o_.workers, o_.limits);
    auto request_of = [&](size_t index) {
        const FoundFile& f = found_[to_extract_[index]];
        return WorkerRequest{f.path, ExtensionToRead(f), settings_.ocr_pdf_pages,
                             settings_.ocr_budget_seconds};
    };
    auto on_result = [&](size_t index, WorkerResult result) {
        const FoundFile& f = found_[to_extract_[index]];
        if (result.ok) {
            AddLine(f.path, DateField(f.mtime), MtimeField(f.mtime), f.size, result.text);
            for (const std::string& note : result.notes)
                details_.push_back(DetailLine(f.path, note));
            ++counts_.indexed;
        } else {
            details_.push_back(DetailLine(f.path, result.error));
            ++counts_.failed;
        }
        progress_.Show(ProgressText(++done, to_extract_.size()));
    };
    // The documents inside a container, each a line of its own before the container's.
    auto on_inner = [&](size_t index, InnerResult inner) {
        if (inner.unchanged) return;  // never asked for: no member is named as known here
        const FoundFile& f = found_[to_extract_[index]];
        const std::string path = JoinInnerPath(f.path, inner.path);
        const int64_t mtime = inner.mtime > 0 ? inner.mtime : f.mtime;
        AddLine(path, DateField(mtime), MtimeField(mtime), inner.size, inner.result.text);
        for (const std::string& note : inner.result.notes)
            details_.push_back(DetailLine(path, note));
        ++counts_.indexed;
    };
    pool.Run(to_extract_.size(), request_of, on_result, {}, on_inner);
}

void DeltaRun::Publish() {
    output_->Close();
    IndexDelta next;
    next.base = info_identity_;
    std::set<uint32_t> hidden(delta_.hidden.begin(), delta_.hidden.end());
    std::vector<bool> dropped(delta_.lines.size(), false);
    for (const TouchedLine& t : touched_) {
        if (t.main_line > 0) {
            hidden.insert(t.main_line);
            ++counts_.removed;
        } else {
            dropped[t.delta_index] = true;
        }
    }
    next.hidden.assign(hidden.begin(), hidden.end());
    for (size_t i = 0; i < delta_.lines.size(); ++i)
        if (!dropped[i]) next.lines.push_back(std::move(delta_.lines[i]));
    for (std::string& line : new_lines_) next.lines.push_back(std::move(line));
    // A walk under way replaces the information file with what it finds, which may be older
    // than what this run found: it keeps the delta's answers for the paths named here.
    next.walk_changes = WalkChangesAfter();
    index_files::WriteIndexDelta(File(index_files::kIndexDeltaFile), next);
    // A next delta left by a walk killed before it took its place applies no more.
    ::unlink(File(index_files::kNextIndexDeltaFile).c_str());
}

bool DeltaRun::Execute(RunCounts& counts) {
    const auto started = std::chrono::steady_clock::now();
    if (!ReadState()) return false;
    FindTouchedLines();
    FindFiles();
    Decide();
    if (!WithinBounds()) return false;
    // The new records go after those of the delta's latest catalogue pair while it is not
    // large, else to a new pair numbered past every one there is. Only delta runs write to a
    // delta's pairs, one at a time; records past what the published delta names are read by
    // no search.
    int32_t latest = 0;
    for (const std::string& line : delta_.lines)
        latest = std::max(latest, index_files::ParseDocumentNumbers(line).catalogue);
    struct stat st;
    const bool append = latest > 0 &&
                        ::stat(File(index_files::FoldedCatalogueName(latest)).c_str(), &st) == 0 &&
                        st.st_size < kDeltaCatalogueBytes;
    output_.emplace(o_.app_dir, append ? latest : LargestCatalogueNumber(o_.app_dir) + 1, append);
    KeepRenamed();
    ExtractChanged();
    Publish();
    if (!renamed_.empty()) details_.insert(details_.begin(), RenamedDocumentsLine(renamed_.size()));
    counts_.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    counts = counts_;
    return true;
}

}  // namespace

DeltaOutcome RunDeltaLocked(const RunOptions& options, const ChangeSet& changes,
                            const std::vector<std::string>& notes, bool beside_walk) {
    // Beside a walk the log shows the walk's progress and then its end: this run says
    // nothing there. What it could not read, the next walk reads again and names.
    const std::string log = beside_walk ? std::string() : UpdateLogPath(options.app_dir);
    DeltaOutcome outcome;
    std::vector<std::string> details = notes;
    RunCounts counts;
    try {
        DeltaLock lock(options.app_dir);
        ProgressLog progress(log, std::chrono::milliseconds(250));
        DeltaRun run(options, changes, progress, details);
        if (!run.Execute(counts)) {
            outcome.needs_walk = true;
            return outcome;
        }
        if (!log.empty()) WriteEndedLog(log, SummaryLine(SystemClock().Now(), counts), details);
    } catch (const std::exception& e) {
        // The delta before this run stays in use; the next walk finds what changed.
        outcome.exit_code = 1;
        try {
            if (!log.empty())
                WriteEndedLog(log, ErrorSummaryLine(SystemClock().Now(), e.what()),
                              {"前回のインデックスをそのまま使います"});
        } catch (const std::exception&) {
        }
    }
    return outcome;
}

}  // namespace daradiv
