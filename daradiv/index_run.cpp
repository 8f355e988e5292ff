#include "daradiv/index_run.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <exception>
#include <optional>
#include <set>
#include <unordered_map>

#include "config/indexer_config.h"
#include "daradiv/document_stamps.h"
#include "daradiv/document_text.h"
#include "daradiv/failed_documents.h"
#include "daradiv/file_walker.h"
#include "daradiv/generation.h"
#include "daradiv/leftovers.h"
#include "daradiv/ocr_tally.h"
#include "daradiv/run_catalogues.h"
#include "daradiv/run_log.h"
#include "daradiv/run_plan.h"
#include "index_control/update_log.h"
#include "platform/indexer_lock.h"
#include "platform/program_files.h"
#include "search/index_files.h"
#include "search/normalize.h"
#include "senna/senna.h"
#include "text/app_error.h"
#include "text/record_field.h"
#include "text/text_file.h"
#include "text/text_rules.h"

namespace daradiv {
namespace {

using index_files::DocumentLine;
using index_files::RecordPlacement;
using SteadyClock = std::chrono::steady_clock;

// Fewer bytes than an information file line is likely to take (path, date, time, size and
// four numbers), to reserve room for its lines.
constexpr size_t kShortestLikelyLine = 32;

// How often the extraction gives back the pages its finished documents freed.
constexpr size_t kResultsPerTrim = 8192;

// The date field: the modification date in local time as yyyymmdd.
std::string DateField(int64_t mtime) {
    time_t t = static_cast<time_t>(mtime);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr) return "0";
    char buf[16];
    strftime(buf, sizeof buf, "%Y%m%d", &local);
    return buf;
}

std::string KeyOf(size_t line_index) { return std::to_string(line_index + 1); }

// The same line with its record offset -1: the search passes it over.
std::string KillLine(const std::string& line) {
    size_t at = line.rfind(kFieldSeparator);
    return at == std::string::npos ? line : line.substr(0, at + kFieldSeparator.size()) + "-1";
}

int64_t SizeField(const OldLine& line) {
    try {
        return std::stoll(std::string(RecordField(line.text, 3)));
    } catch (const std::exception&) {
        return line.size;
    }
}

class IndexRun {
public:
    IndexRun(const RunOptions& options, ProgressLog& progress)
        : o_(options), progress_(progress), old_catalogues_(options.app_dir) {}

    RunCounts Execute(std::vector<std::string>& details);

private:
    std::string File(const std::string& name) const { return o_.app_dir + name; }
    WalkSettings ReadSettings(bool& full);
    void ReadOldLines(std::vector<std::string>& details);
    // Whether the current index was built with the current information file, and how many
    // documents it took one by one since its last fresh build.
    bool ReadIndexState(size_t& added_since_fresh);
    void AddDocument(const std::string& path, const std::string& date, const std::string& extra,
                     int64_t size, const std::string& text, const std::string& folded);
    // Indexes every kept document again from its stored text, reading the information file
    // again for their lines; those whose records cannot be read join plan.extract.
    void RebuildFromStoredTexts(size_t old_line_count, RunPlan& plan, size_t& done, size_t total,
                                RunCounts& counts);

    const RunOptions& o_;
    ProgressLog& progress_;
    OldCatalogues old_catalogues_;
    std::vector<OldLine> old_lines_;
    bool have_info_ = false;
    std::optional<index_files::FileIdentity> info_identity_;  // of the file old_lines_ came from
    // The new information file, written as its lines come; the catalogues its live lines name.
    std::optional<index_files::InformationFileWriter> info_out_;
    std::set<int> named_catalogues_;
    std::optional<CatalogueOutput> output_;
    std::optional<Generation> generation_;
    std::optional<IndexFeeder> feeder_;
    std::string head_, body_;  // a record read back
    bool ocr_pdf_pages_ = false;
};

WalkSettings IndexRun::ReadSettings(bool& full) {
    std::optional<std::vector<std::string>> lines = ReadIndexerConfig(File(program_files::kIndexerConfig));
    if (!lines) throw AppError(std::string(program_files::kIndexerConfig) + " がありません");
    WalkSettings s;
    for (const FolderRow& row : FolderPass(*lines)) s.folders.push_back(row.folder);
    for (const std::string& entry : FileTypeEntries(*lines)) {
        std::string ext = LowerCase(Trim(entry));
        if (ext.empty()) continue;
        if (ext[0] != '.') ext.insert(0, ".");
        s.extensions.insert(ext);
    }
    for (const std::string& entry : ExclusionPass(*lines)) {
        if (!Trim(entry).empty()) s.exclusions.push_back(entry);
    }
    full = ReindexFull(*lines);
    ocr_pdf_pages_ = PdfOcrOn(*lines);
    return s;
}

void IndexRun::ReadOldLines(std::vector<std::string>& details) {
    const std::string file = File(program_files::kInformationFile);
    // Each line is parsed as it is read, with no list of the raw lines beside the parsed
    // ones. Room is reserved for more lines than the file can hold; pages never written
    // cost nothing, and the list is never copied as it grows.
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && st.st_size > 0)
        old_lines_.reserve(static_cast<size_t>(st.st_size) / kShortestLikelyLine + 1);
    info_identity_ = index_files::IdentityOfFile(file);
    try {
        have_info_ = VisitTextLines(file, [&](std::string_view line) {
            old_lines_.emplace_back(std::string(line));
        });
    } catch (const std::exception&) {
        std::vector<OldLine>().swap(old_lines_);
        details.push_back(std::string(program_files::kInformationFile) +
                          " が壊れているため、インデックスを作り直します");
    }
}

bool IndexRun::ReadIndexState(size_t& added_since_fresh) {
    added_since_fresh = 0;
    if (!have_info_) return false;
    std::optional<index_files::FileIdentity> info =
        index_files::IdentityOfFile(File(program_files::kInformationFile));
    sen_init();
    sen_index* index = sen_index_open(File(program_files::kIndexName).c_str());
    bool matches = false;
    if (index != nullptr) {
        sen_file_identity recorded;
        matches = info && sen_index_info_identity(index, &recorded) == sen_success &&
                  index_files::FromSenna(recorded) == *info;
        long long added = sen_index_added_count(index);
        if (added < 0) matches = false;
        else added_since_fresh = static_cast<size_t>(added);
        sen_index_close(index);
    }
    sen_fin();
    return matches;
}

void IndexRun::AddDocument(const std::string& path, const std::string& date,
                           const std::string& extra, int64_t size, const std::string& text,
                           const std::string& folded) {
    std::string path_block = MakePathBlock(path);
    CatalogueOutput::Placed placed = output_->Append(path_block, text);
    DocumentLine doc;
    doc.path = path;
    doc.date = date;
    doc.extra = extra;
    doc.size = size;
    doc.catalogue = placed.catalogue;
    doc.path_length = placed.at.path_length;
    doc.text_length = placed.at.text_length;
    doc.offset = placed.at.offset;
    std::optional<std::string> line = index_files::FormatDocumentLine(doc);
    if (!line) throw AppError("文書の行を書けません: " + path);
    // The writer cuts blocks that are too long; the index gets exactly what was stored.
    std::string folded_text = folded.substr(0, static_cast<size_t>(doc.text_length));
    feeder_->Put(KeyOf(info_out_->lines()), FoldedCopy(path_block.substr(0, doc.path_length)),
                 std::move(folded_text));
    info_out_->Append(*line);
    named_catalogues_.insert(doc.catalogue);
}

void IndexRun::RebuildFromStoredTexts(size_t old_line_count, RunPlan& plan, size_t& done,
                                      size_t total, RunCounts& counts) {
    if (plan.kept.empty()) return;
    // Only this run writes the file, so it is the one the plan was made from; should it have
    // changed all the same, its lines would not be those the plan numbers.
    const std::string file = File(program_files::kInformationFile);
    const std::string changed = std::string(program_files::kInformationFile) + " が更新中に変わりました";
    if (index_files::IdentityOfFile(file) != info_identity_) throw AppError(changed);
    std::vector<FoundFile> lost;
    size_t line_index = 0;
    size_t next_kept = 0;  // in plan.kept, which ascends
    StreamTextLines(file, [&](std::string_view text) {
        const size_t i = line_index++;
        if (next_kept == plan.kept.size() || plan.kept[next_kept] != i) return;
        ++next_kept;
        const OldLine line{std::string(text)};
        progress_.Show(ProgressText(done++, total));
        if (!old_catalogues_.Read(line.Place(), head_, body_)) {
            FoundFile again;
            again.path = line.path();
            again.size = SizeField(line);
            again.mtime = std::atoll(std::string(line.extra()).c_str());
            lost.push_back(std::move(again));
            return;
        }
        AddDocument(std::string(line.path()), std::string(line.date()), std::string(line.extra()),
                    SizeField(line), body_, FoldedCopy(body_));
        ++counts.reused;
    });
    if (line_index != old_line_count || next_kept != plan.kept.size()) throw AppError(changed);
    plan.extract.insert(plan.extract.end(), lost.begin(), lost.end());
}

// The wall-clock time in nanoseconds, as file times are kept.
int64_t WallClockNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

RunCounts IndexRun::Execute(std::vector<std::string>& details) {
    const auto started = SteadyClock::now();
    const int64_t walk_started_ns = WallClockNanoseconds();
    RunCounts counts;

    bool full = false;
    WalkSettings settings = ReadSettings(full);
    ReadOldLines(details);

    std::set<int> referenced;
    for (const OldLine& line : old_lines_) {
        if (line.offset >= 0 && line.catalogue > 0) referenced.insert(line.catalogue);
    }
    RemoveLeftovers(o_.app_dir, referenced);

    PlanInputs in;
    in.full = full;
    in.index_matches = ReadIndexState(in.added_since_fresh);
    in.known_failures = ReadFailedDocuments(File(kFailedDocumentsFile));
    // A full run reads every document again: the old lines and stamps do not decide it.
    if (full) {
        std::vector<OldLine>().swap(old_lines_);
    } else {
        in.record_readable.reserve(old_lines_.size());
        for (const OldLine& line : old_lines_)
            in.record_readable.push_back(old_catalogues_.Readable(line.Place()));
    }
    in.old_lines = std::move(old_lines_);
    // The run is planned as the walk finds the documents, so only those to be read are held.
    // The planner knows the old lines by path, and the last run's stamps are kept by them.
    RunPlanner planner(in);
    std::optional<KnownStamps> known_stamps;
    if (!full) {
        known_stamps = ReadDocumentStamps(File(kDocumentStampsFile), &planner);
        in.stamps = known_stamps ? &*known_stamps : nullptr;
    }

    // The new record of stamps goes to a temporary file as it comes, put in place once the
    // information file is: a run killed before that leaves the stamps of the texts still in
    // use. Every document found that is not read now is stamped as it is found, the rest as
    // they are read.
    std::optional<DocumentStampsWriter> stamps_out(std::in_place, File(kDocumentStampsFile));
    bool stamps_changed = !known_stamps;
    size_t matched = 0;
    // What the extraction of documents not read now left out, by path.
    std::unordered_map<std::string, std::vector<std::string>> noted;
    progress_.Show("インデックス更新中 文書を探しています", true);
    std::vector<WalkNote> walk_notes = WalkFolders(settings, [&](FoundFile f) {
        std::optional<DocumentStamp> known;
        if (planner.Take(f, &known)) return;
        DocumentStamp stamp = StampOf(f, walk_started_ns);
        if (known_stamps) {
            if (known) {
                ++matched;
                stamp.notes = known->notes;
                if (!stamp.notes.empty()) noted.emplace(f.path, stamp.notes);
            }
            if (!known || !(*known == stamp)) stamps_changed = true;
        }
        stamps_out->Add(f.path, stamp);
    });
    for (const WalkNote& note : walk_notes) details.push_back(DetailLine(note.path, note.reason));
    RunPlan plan = planner.Finish();
    if (known_stamps && matched != known_stamps->size()) stamps_changed = true;
    if (!plan.extract.empty()) stamps_changed = true;  // new notes may come
    // The old record is not needed again; at a million documents it is large. It is kept by
    // the planner's places, so it goes before the old lines move on.
    in.stamps = nullptr;
    known_stamps.reset();
    old_lines_ = std::move(in.old_lines);
    // Documents read again because their records are lost were stamped above.
    const size_t stamped_when_read = plan.extract.size();
    auto write_stamps = [&]() {
        if (stamps_changed) stamps_out->Publish();
        stamps_out.reset();
    };
    std::vector<bool>().swap(in.record_readable);

    std::vector<FailedDocument> failures = plan.still_failed;
    counts.failed = failures.size();
    // Kept documents that gave no text are listed again each run, as failures are; a
    // stored block of one byte may be a lone space, so only that is read back.
    std::vector<std::string> no_text;
    std::set<std::string> listed;
    auto note_no_text = [&](const std::string& path) {
        if (listed.insert(path).second) no_text.push_back(path);
    };
    for (size_t i : plan.kept) {
        const OldLine& line = old_lines_[i];
        if (line.text_length == 0 ||
            (line.text_length == 1 && old_catalogues_.Read(line.Place(), head_, body_) &&
             IsBlankText(body_)))
            note_no_text(std::string(line.path()));
    }
    // What the extraction of a kept document left out is named again each run.
    if (!noted.empty()) {
        for (size_t i : plan.kept) {
            auto it = noted.find(std::string(old_lines_[i].path()));
            if (it == noted.end()) continue;
            for (const std::string& note : it->second) details.push_back(DetailLine(it->first, note));
        }
        noted.clear();
    }
    auto finish = [&]() {
        for (const FailedDocument& d : failures) details.push_back(DetailLine(d.path, d.reason));
        for (std::string& line : NoTextLines(no_text)) details.push_back(std::move(line));
        counts.seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
        return counts;
    };
    if (plan.nothing_changed) {
        counts.reused = plan.kept.size();
        write_stamps();
        return finish();
    }

    const std::string index_path = File(program_files::kIndexName);
    int32_t first_catalogue = LargestCatalogueNumber(o_.app_dir) + 1;
    for (int n : referenced) first_catalogue = std::max(first_catalogue, n + 1);
    output_.emplace(o_.app_dir, first_catalogue);
    generation_.emplace(index_path, plan.kind == RunKind::kIncremental);
    if (!generation_->ok() && plan.kind == RunKind::kIncremental) {
        plan.kind = RunKind::kCompact;  // no current generation to copy: index every kept text
        generation_.emplace(index_path, false);
    }
    if (!generation_->ok()) throw AppError("新しいインデックスを作れません");

    size_t total = plan.extract.size() + (plan.kind == RunKind::kCompact ? plan.kept.size() : 0);
    size_t done = 0;
    // The new lines go straight to the staged information file: at a million documents they
    // would be a large part of what the run holds.
    info_out_.emplace(File(kStagedInformationFile));
    if (plan.kind == RunKind::kIncremental) {
        std::vector<bool> dies(old_lines_.size());
        for (size_t i : plan.dying) dies[i] = true;
        for (size_t i = 0; i < old_lines_.size(); ++i) {
            const OldLine& line = old_lines_[i];
            if (dies[i]) {
                generation_->Delete(KeyOf(i));
                info_out_->Append(KillLine(line.text));
                continue;
            }
            info_out_->Append(line.text);
            if (line.offset >= 0 && line.catalogue > 0) named_catalogues_.insert(line.catalogue);
        }
        std::vector<OldLine>().swap(old_lines_);
        counts.reused = plan.kept.size();
    }
    // A rebuild reads the kept lines again as it reaches them: at a million documents the old
    // lines are a large part of what the run holds, and the index being built grows meanwhile.
    const size_t old_line_count = old_lines_.size();
    if (plan.kind == RunKind::kCompact) std::vector<OldLine>().swap(old_lines_);
    // The walk, the plan and the old lines leave many small blocks freed between those still
    // in use; give their pages back before the long part of the run.
    malloc_trim(0);
    feeder_.emplace(*generation_);
    if (plan.kind == RunKind::kCompact)
        RebuildFromStoredTexts(old_line_count, plan, done, total, counts);
    counts.removed = plan.dying.size();

    OcrTally ocr;
    progress_.Show(ProgressText(done, total), true);
    {
        WorkerPool pool(o_.worker_executable, o_.workers, o_.limits);
        // Each result is the last use of its found file. The files at the front of the list
        // go once every one before them is done, and the freed pages are given back now and
        // then: at a million documents the list is a large part of what the run holds, and
        // the index being built grows as it shrinks.
        // A file whose result is in is left with an empty path; a found path never is one.
        size_t released = 0;  // found files let go from the front of the list
        size_t since_trim = 0;
        auto request_of = [&](size_t index) {
            const FoundFile& f = plan.extract[index - released];
            return WorkerRequest{f.path, LowerExtension(f.path), ocr_pdf_pages_};
        };
        pool.Run(plan.extract.size(), request_of, [&](size_t index, WorkerResult result) {
            const FoundFile f = std::move(plan.extract[index - released]);
            plan.extract[index - released] = FoundFile();
            while (!plan.extract.empty() && plan.extract.front().path.empty()) {
                plan.extract.pop_front();
                ++released;
            }
            if (++since_trim == kResultsPerTrim) {
                since_trim = 0;
                malloc_trim(0);
            }
            if (index < stamped_when_read) {
                DocumentStamp stamp = StampOf(f, walk_started_ns);
                if (result.ok) stamp.notes = result.notes;
                stamps_out->Add(f.path, stamp);
            }
            ocr.Add(f.path, result);
            if (result.ok) {
                if (IsBlankText(result.text)) note_no_text(f.path);
                AddDocument(f.path, DateField(f.mtime), MtimeField(f.mtime), f.size, result.text,
                            result.folded);
                for (const std::string& note : result.notes) details.push_back(DetailLine(f.path, note));
                ++counts.indexed;
            } else {
                failures.push_back({f.path, f.size, f.mtime, result.error});
                ++counts.failed;
            }
            progress_.Show(ProgressText(++done, total));
        });
    }
    progress_.Show(ProgressText(done, total), true);

    // Catalogues first, then the index that names the information file, then the file.
    feeder_->Finish();
    feeder_.reset();
    output_->Close();
    index_files::FileIdentity identity = info_out_->Finish();
    info_out_.reset();
    generation_->Publish(identity);
    generation_.reset();
    index_files::PublishInformationFile(File(kStagedInformationFile),
                                        File(program_files::kInformationFile));
    // The catalogues the new information file no longer names go now, not at the next run:
    // a search that read the old file notices the new one and reads again.
    RemoveLeftovers(o_.app_dir, named_catalogues_);
    if (failures != in.known_failures) WriteFailedDocuments(File(kFailedDocumentsFile), failures);
    write_stamps();

    if (counts.removed > 0)
        details.insert(details.begin(), "変更または削除された文書: " + std::to_string(counts.removed) + " 件");
    ocr.AppendDetails(details);
    return finish();
}

LocalTime NowLocal() { return SystemClock().Now(); }

}  // namespace

int RunIndexer(const RunOptions& options) {
    // One run at a time: a second run would clean up the files the first is writing. The
    // lock also tells the viewer which process is this folder's indexer.
    const std::string log = UpdateLogPath(options.app_dir);
    int lock = -1;
    try {
        lock = AcquireIndexerLock(options.app_dir);
    } catch (const std::exception& e) {
        // A lock that is not a plain file of the folder: nothing runs, and the log says why.
        try {
            WriteEndedLog(log, ErrorSummaryLine(NowLocal(), e.what()),
                          {"前回のインデックスをそのまま使います"});
        } catch (const std::exception&) {
        }
        return 1;
    }
    if (lock < 0) return 1;
    ProgressLog progress(log, std::chrono::milliseconds(250));
    progress.Show("インデックス更新中 準備しています", true);
    int rc = 0;
    try {
        std::vector<std::string> details;
        RunCounts counts;
        {
            IndexRun run(options, progress);
            counts = run.Execute(details);
        }
        WriteEndedLog(log, SummaryLine(NowLocal(), counts), details);
    } catch (const std::exception& e) {
        rc = 1;
        try {
            WriteEndedLog(log, ErrorSummaryLine(NowLocal(), e.what()),
                          {"前回のインデックスをそのまま使います"});
        } catch (const std::exception&) {
        }
    }
    ReleaseIndexerLock(lock);
    return rc;
}

}  // namespace daradiv
