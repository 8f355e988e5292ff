#include "daradiv/index_run.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "config/indexer_config.h"
#include "daradiv/changed_paths.h"
#include "daradiv/delta_lock.h"
#include "daradiv/document_stamps.h"
#include "daradiv/document_text.h"
#include "daradiv/failed_documents.h"
#include "daradiv/file_walker.h"
#include "daradiv/generation.h"
#include "daradiv/leftovers.h"
#include "daradiv/ocr_tally.h"
#include "daradiv/reading_options.h"
#include "daradiv/run_cancel.h"
#include "daradiv/run_catalogues.h"
#include "daradiv/run_log.h"
#include "daradiv/run_plan.h"
#include "daradiv/run_settings.h"
#include "index_control/update_log.h"
#include "platform/indexer_lock.h"
#include "platform/program_files.h"
#include "search/index_delta.h"
#include "search/index_files.h"
#include "search/line_table.h"
#include "search/normalize.h"
#include "senna/senna.h"
#include "text/app_error.h"
#include "text/inner_path.h"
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

// Documents to read for each worker started: a small update is read by one worker, which
// takes a fraction of a second for it, and does not pay a second process's memory.
constexpr size_t kDocumentsPerWorker = 200;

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

// One run, in its phases: Plan (read the settings and the last run's files, walk, decide),
// StartGeneration (the new catalogues, generation and information file, with what is kept),
// ExtractDocuments (the workers), WriteGeneration (catalogues, then the index that names
// the information file), Publish (the information file and the indexer's own records put in
// place) and Finish (the log's details). Each phase leaves its results in the members for
// the next; Execute runs them in order.
class IndexRun {
  public:
    IndexRun(const RunOptions& options, ProgressLog& progress, std::vector<std::string>& details)
        : o_(options), progress_(progress), details_(details), old_catalogues_(options.app_dir) {}

    RunCounts Execute();

  private:
    std::string File(const std::string& name) const { return o_.app_dir + name; }
    WalkSettings ReadSettings(bool& full);
    void ReadOldLines();
    // Whether the current index was built with the current information file, and how many
    // documents it took one by one since its last fresh build.
    bool ReadIndexState(size_t& added_since_fresh);

    // Reads daradiv.ini, the last run's lines, stamps and failures, walks the folders and
    // decides what to keep and what to read (plan_). Every document found and not read now
    // is stamped (stamps_out_) as it is found. Throws AppError when the settings cannot be
    // read.
    void Plan();
    // Names in the details the kept documents that gave no text and what their extraction
    // left out; the documents that still fail are counted.
    void NoteKeptDocuments();
    // Opens the new catalogues, the new generation and the staged information file, and puts
    // the kept documents in them: their lines as they are (an incremental run), or their
    // texts indexed again (a compacting run). Throws AppError when no generation can be made.
    void StartGeneration();
    // Indexes each renamed document's stored text again under its new path, name and
    // category, without reading the document; one whose record cannot be read after all
    // joins plan_.extract.
    void KeepRenamedTexts();
    // Extracts plan_.extract in the workers: each document is added, or failed with its
    // reason; every one of them is one or the other. Throws AppError when no worker can be
    // started.
    void ExtractDocuments();
    // Finishes the catalogues, then the index that names the information file it goes with.
    void WriteGeneration();
    // Puts the information file in place (the new index is in use from then on), removes the
    // catalogues it no longer names, and saves the failures and the stamps. A record of the
    // indexer's own that cannot be saved after that is said in the details, not thrown: the
    // new index is in use all the same.
    void Publish();
    // Completes the details (changed documents, OCR, failures, documents without text) and
    // returns the counts to log.
    RunCounts Finish();

    void AddDocument(const std::string& path, const std::string& date, const std::string& extra,
                     int64_t size, const std::string& text);
    // Indexes every kept document again from its stored text, reading the information file
    // again for their lines; those whose records cannot be read join plan_.extract.
    void RebuildFromStoredTexts(size_t old_line_count);
    // Once the rebuild daradiv.ini asked for is in place, the settings ask for updates again.
    void EndRebuildRequest();
    // Records the reading options the index in place was read with, when they changed.
    void RecordReadingOptions();
    // Gives the information file in place its table of lines when it has none that names it
    // (one written before the indexer wrote tables), so searches read only their lines.
    void KeepLineTable();
    // Puts the new stamps in place when they changed. Throws AppError when it cannot.
    void WriteStamps();
    // The catalogues the delta of the current information file names, if it has one. This
    // run walks every folder, so its result holds what the delta said when it began.
    std::set<int32_t> DeltaCatalogues() const;
    // Marks in the delta that a walk has begun, so that delta runs made beside it name the
    // paths they change. Under the delta lock.
    void MarkWalkStart();
    // The delta of the information file at base (of identity), holding what delta runs
    // applied since this walk began, which may be newer than what the walk found; nothing
    // when they applied nothing. Under the delta lock.
    std::optional<index_files::IndexDelta> DeltaAfterWalk(
        const std::string& base, const index_files::FileIdentity& identity);
    // Puts next in place of the delta (staged: written already as the next delta), or removes
    // the delta when there is no next, once the information file it applies to is in place.
    // Under the delta lock.
    void ReplaceDelta(const std::optional<index_files::IndexDelta>& next, bool staged = false);
    // The progress line: the documents, and the OCR pages of a long document.
    std::string ProgressLine() const;

    const RunOptions& o_;
    ProgressLog& progress_;
    std::vector<std::string>& details_;
    OldCatalogues old_catalogues_;
    std::vector<OldLine> old_lines_;
    bool have_info_ = false;
    bool mail_folders_ = false;  // the settings read mail folders (mailboxes without an extension)
    std::optional<index_files::FileIdentity> info_identity_;  // of the file old_lines_ came from
    int64_t info_written_ns_ = 0;  // when the last run made that file (0: unknown)
    // The new information file, written as its lines come; the catalogues its live lines name.
    std::optional<index_files::InformationFileWriter> info_out_;
    std::set<int> named_catalogues_;
    std::optional<CatalogueOutput> output_;
    std::optional<Generation> generation_;
    index_files::FileIdentity staged_identity_;  // of the new information file, once written
    std::optional<IndexFeeder> feeder_;
    std::string head_, body_;  // a record read back
    bool ocr_pdf_pages_ = false;
    bool rebuild_asked_ = false;                  // daradiv.ini asks for a rebuild: this run is it
    std::optional<ReadingOptions> last_options_;  // those the last run recorded
    uint32_t ocr_budget_seconds_ = 0;

    const SteadyClock::time_point started_ = SteadyClock::now();
    int64_t walk_started_ns_ = 0;
    RunCounts counts_;
    RunPlan plan_;
    std::set<int> referenced_;  // the catalogues the last run's live lines name
    std::vector<FailedDocument> known_failures_;
    std::vector<FailedDocument> failures_;
    // The new record of stamps, in a temporary file until Publish; whether it differs from
    // the last run's; how many documents at the front of plan_.extract are stamped when read.
    std::optional<DocumentStampsWriter> stamps_out_;
    bool stamps_changed_ = false;
    size_t stamped_when_read_ = 0;
    // What the extraction of documents not read now left out, by path.
    std::unordered_map<std::string, std::vector<std::string>> noted_;
    std::vector<std::string> no_text_;  // documents that gave no text, each once
    std::set<std::string> listed_no_text_;
    size_t old_line_count_ = 0;
    size_t total_ = 0, done_ = 0;  // documents this run indexes, and those done
    size_t renamed_ = 0;  // documents indexed again from their stored texts under a new path
    std::optional<OcrProgress> ocr_progress_;  // of the document read by OCR, if any
    OcrTally ocr_;
};

WalkSettings IndexRun::ReadSettings(bool& full) {
    RunSettings settings = ReadRunSettings(o_.app_dir, details_);
    full = settings.full;
    rebuild_asked_ = settings.full;
    ocr_pdf_pages_ = settings.ocr_pdf_pages;
    ocr_budget_seconds_ = settings.ocr_budget_seconds;
    return settings.walk;
}

// When the file at path was made (its birth time where the file system keeps one, else its
// last change), in nanoseconds since the epoch; 0 when it cannot be told.
int64_t MadeAtNanoseconds(const std::string& path) {
    struct statx st;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0) return 0;
    const struct statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void IndexRun::ReadOldLines() {
    const std::string file = File(program_files::kInformationFile);
    // Each line is parsed as it is read, with no list of the raw lines beside the parsed
    // ones. Room is reserved for more lines than the file can hold; pages never written
    // cost nothing, and the list is never copied as it grows.
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && st.st_size > 0)
        old_lines_.reserve(static_cast<size_t>(st.st_size) / kShortestLikelyLine + 1);
    info_identity_ = index_files::IdentityOfFile(file);
    // The last run made this file before it read any document it extracted.
    info_written_ns_ = MadeAtNanoseconds(file);
    try {
        have_info_ = VisitTextLines(
            file, [&](std::string_view line) { old_lines_.emplace_back(std::string(line)); });
    } catch (const std::exception&) {
        std::vector<OldLine>().swap(old_lines_);
        details_.push_back(std::string(program_files::kInformationFile) +
                           " が壊れているため、インデックスを作り直します");
    }
}

bool IndexRun::ReadIndexState(size_t& added_since_fresh) {
    added_since_fresh = 0;
    if (!have_info_) return false;
    std::optional<index_files::FileIdentity> info =
        index_files::IdentityOfFile(File(program_files::kInformationFile));
    // Without the library the last index cannot be trusted: the run builds afresh, and
    // writing the new generation reports the library's failure.
    if (sen_init() != sen_success) return false;
    sen_index* index = sen_index_open(File(program_files::kIndexName).c_str());
    bool matches = false;
    if (index != nullptr) {
        sen_file_identity recorded;
        matches = info && sen_index_info_identity(index, &recorded) == sen_success &&
                  index_files::FromSenna(recorded) == *info;
        long long added = sen_index_added_count(index);
        if (added < 0)
            matches = false;
        else
            added_since_fresh = static_cast<size_t>(added);
        sen_index_close(index);
    }
    sen_fin();
    return matches;
}

void IndexRun::AddDocument(const std::string& path, const std::string& date,
                           const std::string& extra, int64_t size, const std::string& text) {
    index_files::FoldedBlocks stored;
    CatalogueOutput::Placed placed = output_->Append(MakePathBlock(path), text, &stored);
    const std::string line = DocumentLineOf({path, date, extra, size}, placed);
    // The index gets exactly the bytes stored (cut, ill-formed bytes replaced, folded), so
    // that its positions describe the catalogue's text.
    feeder_->Put(KeyOf(info_out_->lines()), std::move(stored.path), std::move(stored.text));
    info_out_->Append(line);
    named_catalogues_.insert(placed.catalogue);
}

void IndexRun::RebuildFromStoredTexts(size_t old_line_count) {
    RunPlan& plan = plan_;
    if (plan.kept.empty()) return;
    // Only this run writes the file, so it is the one the plan was made from; should it have
    // changed all the same, its lines would not be those the plan numbers.
    const std::string file = File(program_files::kInformationFile);
    const std::string changed =
        std::string(program_files::kInformationFile) + " が更新中に変わりました";
    if (index_files::IdentityOfFile(file) != info_identity_) throw AppError(changed);
    std::vector<FoundFile> lost;
    size_t line_index = 0;
    size_t next_kept = 0;  // in plan.kept, which ascends
    StreamTextLines(file, [&](std::string_view text) {
        const size_t i = line_index++;
        if (next_kept == plan.kept.size() || plan.kept[next_kept] != i) return;
        ++next_kept;
        const OldLine line{std::string(text)};
        progress_.Show(ProgressText(done_++, total_));
        if (!old_catalogues_.Read(line.Place(), head_, body_)) {
            // A document inside a container is read with it; its container's line is kept,
            // so it is left out until the container changes.
            if (IsInnerPath(line.path())) {
                details_.push_back(
                    DetailLine(std::string(line.path()), "記録を読めないため、索引から外しました"));
                return;
            }
            FoundFile again;
            again.path = line.path();
            WalkSettings mail;
            mail.mail_folders = mail_folders_;
            again.read_as = ReadAsOf(again.path, mail);
            again.size = SizeField(line);
            again.mtime = std::atoll(std::string(line.extra()).c_str());
            lost.push_back(std::move(again));
            return;
        }
        AddDocument(std::string(line.path()), std::string(line.date()), std::string(line.extra()),
                    SizeField(line), body_);
        ++counts_.reused;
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

RunCounts IndexRun::Execute() {
    // A run told to stop ends between its phases, and never once Publish has begun.
    const std::atomic<bool>* cancel = o_.limits.cancel;
    Plan();
    NoteKeptDocuments();
    ThrowIfCancelled(cancel);
    if (plan_.nothing_changed) {
        counts_.reused = plan_.kept.size();
        WriteStamps();  // nothing else changes: a failure leaves the index as it was
        DeltaLock lock(o_.app_dir);
        if (info_identity_)
            ReplaceDelta(DeltaAfterWalk(File(program_files::kInformationFile), *info_identity_));
        EndRebuildRequest();
        RecordReadingOptions();
        KeepLineTable();
        return Finish();
    }
    StartGeneration();
    ThrowIfCancelled(cancel);
    KeepRenamedTexts();
    ExtractDocuments();
    ThrowIfCancelled(cancel);
    WriteGeneration();
    ThrowIfCancelled(cancel);
    if (o_.before_publish) o_.before_publish();
    Publish();
    EndRebuildRequest();
    RecordReadingOptions();
    return Finish();
}

void IndexRun::Plan() {
    walk_started_ns_ = WallClockNanoseconds();
    bool full = false;
    WalkSettings settings = ReadSettings(full);
    mail_folders_ = settings.mail_folders;
    ReadOldLines();

    for (const OldLine& line : old_lines_) {
        if (line.offset >= 0 && line.catalogue > 0) referenced_.insert(line.catalogue);
    }
    {
        // A search may read the delta's catalogues until this run's information file is in
        // place. Delta runs beside this one add pairs of their own, under the lock.
        DeltaLock lock(o_.app_dir);
        for (int32_t n : DeltaCatalogues()) referenced_.insert(n);
        RemoveLeftovers(o_.app_dir, referenced_);
        MarkWalkStart();
    }

    PlanInputs in;
    in.full = full;
    in.index_matches = ReadIndexState(in.added_since_fresh);
    in.known_failures = ReadFailedDocuments(File(kFailedDocumentsFile));
    // A reading option changed since the index was made: its documents are read again.
    last_options_ = ReadReadingOptions(File(kReadingOptionsFile));
    if (!full) {
        in.read_again_extension =
            ExtensionToReadAgain(last_options_, ReadingOptions{ocr_pdf_pages_});
        if (!in.read_again_extension.empty())
            details_.push_back("読み取りの設定が変わったため、" + in.read_again_extension +
                               " の文書を読み直します");
    }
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
        // Without them, a document the last run may have read within a clock tick of a
        // change is read again: its size and whole-second time cannot tell a later rewrite.
        if (!known_stamps && info_written_ns_ > 0)
            in.unstamped_read_again_from_ns = info_written_ns_ - kCoarseClockTick;
    }

    // The new record of stamps goes to a temporary file as it comes, put in place once the
    // information file is: a run killed before that leaves the stamps of the texts still in
    // use. Every document found that is not read now is stamped as it is found, the rest as
    // they are read.
    stamps_out_.emplace(File(kDocumentStampsFile));
    stamps_changed_ = !known_stamps;
    size_t matched = 0;
    progress_.Show("インデックス更新中 文書を探しています", true);
    std::vector<WalkNote> walk_notes = WalkFolders(settings, [&](FoundFile f) {
        ThrowIfCancelled(o_.limits.cancel);
        std::optional<DocumentStamp> known;
        if (planner.Take(f, &known)) return;
        DocumentStamp stamp = StampOf(f, walk_started_ns_);
        if (known_stamps) {
            if (known) {
                ++matched;
                stamp.notes = known->notes;
                if (!stamp.notes.empty()) noted_.emplace(f.path, stamp.notes);
            }
            if (!known || !(*known == stamp)) stamps_changed_ = true;
        }
        stamps_out_->Add(f.path, stamp);
    });
    for (const WalkNote& note : walk_notes) details_.push_back(DetailLine(note.path, note.reason));
    plan_ = planner.Finish();
    if (known_stamps && matched != known_stamps->size()) stamps_changed_ = true;
    if (!plan_.extract.empty()) stamps_changed_ = true;  // new notes may come
    // A renamed document keeps what its extraction left out, under its new path.
    for (const RenamedDocument& r : plan_.renamed) {
        DocumentStamp stamp = StampOf(r.file, walk_started_ns_);
        stamp.notes = r.notes;
        stamps_out_->Add(r.file.path, stamp);
        stamps_changed_ = true;
    }
    // The old record is not needed again; at a million documents it is large. It is kept by
    // the planner's places, so it goes before the old lines move on.
    in.stamps = nullptr;
    known_stamps.reset();
    old_lines_ = std::move(in.old_lines);
    known_failures_ = std::move(in.known_failures);
    // Documents read again because their records are lost were stamped above.
    stamped_when_read_ = plan_.extract.size();
}

void IndexRun::NoteKeptDocuments() {
    failures_ = plan_.still_failed;
    counts_.failed = failures_.size();
    // Kept documents that gave no text are listed again each run, as failures are; a
    // stored block of one byte may be a lone space, so only that is read back. A container
    // whose documents were read has no text of its own.
    std::unordered_set<std::string_view> containers;
    for (size_t i : plan_.kept)
        if (IsInnerPath(old_lines_[i].path())) containers.insert(OuterFile(old_lines_[i].path()));
    for (size_t i : plan_.kept) {
        const OldLine& line = old_lines_[i];
        if (containers.count(line.path()) != 0) continue;
        if (line.text_length == 0 ||
            (line.text_length == 1 && old_catalogues_.Read(line.Place(), head_, body_) &&
             IsBlankText(body_)))
            if (listed_no_text_.insert(std::string(line.path())).second)
                no_text_.push_back(std::string(line.path()));
    }
    // What the extraction of a kept document left out is named again each run.
    if (!noted_.empty()) {
        for (size_t i : plan_.kept) {
            auto it = noted_.find(std::string(old_lines_[i].path()));
            if (it == noted_.end()) continue;
            for (const std::string& note : it->second)
                details_.push_back(DetailLine(it->first, note));
        }
        noted_.clear();
    }
}

void IndexRun::StartGeneration() {
    const std::string index_path = File(program_files::kIndexName);
    int32_t first_catalogue = LargestCatalogueNumber(o_.app_dir) + 1;
    for (int n : referenced_) first_catalogue = std::max(first_catalogue, n + 1);
    output_.emplace(o_.app_dir, first_catalogue);
    generation_.emplace(index_path, plan_.kind == RunKind::kIncremental);
    if (!generation_->ok() && plan_.kind == RunKind::kIncremental) {
        plan_.kind = RunKind::kCompact;  // no current generation to copy: index every kept text
        generation_.emplace(index_path, false);
    }
    if (!generation_->ok()) throw AppError("新しいインデックスを作れません");

    total_ = plan_.extract.size() + plan_.renamed.size() +
             (plan_.kind == RunKind::kCompact ? plan_.kept.size() : 0);
    done_ = 0;
    // The new lines go straight to the staged information file: at a million documents they
    // would be a large part of what the run holds.
    info_out_.emplace(File(kStagedInformationFile));
    if (plan_.kind == RunKind::kIncremental) {
        std::vector<bool> dies(old_lines_.size());
        for (size_t i : plan_.dying) dies[i] = true;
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
        counts_.reused = plan_.kept.size();
    }
    // A rebuild reads the kept lines again as it reaches them: at a million documents the old
    // lines are a large part of what the run holds, and the index being built grows meanwhile.
    old_line_count_ = old_lines_.size();
    if (plan_.kind == RunKind::kCompact) std::vector<OldLine>().swap(old_lines_);
    // The walk, the plan and the old lines leave many small blocks freed between those still
    // in use; give their pages back before the long part of the run.
    malloc_trim(0);
    feeder_.emplace(*generation_);
    if (plan_.kind == RunKind::kCompact) RebuildFromStoredTexts(old_line_count_);
    // The line a renamed document leaves is not counted as changed: it is said apart.
    counts_.removed = plan_.dying.size() - plan_.renamed.size();
}

void IndexRun::KeepRenamedTexts() {
    for (RenamedDocument& r : plan_.renamed) {
        progress_.Show(ProgressText(done_++, total_));
        if (!old_catalogues_.Read(r.place, head_, body_)) {
            // Stamped already, as a document whose record is lost is; its old line is
            // then a changed one.
            plan_.extract.push_back(std::move(r.file));
            ++total_;
            ++counts_.removed;
            continue;
        }
        const FoundFile& f = r.file;
        if (IsBlankText(body_) && listed_no_text_.insert(f.path).second) no_text_.push_back(f.path);
        for (const std::string& note : r.notes) details_.push_back(DetailLine(f.path, note));
        AddDocument(f.path, DateField(f.mtime), MtimeField(f.mtime), f.size, body_);
        ++counts_.reused;
        ++renamed_;
    }
    std::vector<RenamedDocument>().swap(plan_.renamed);
}

std::string IndexRun::ProgressLine() const {
    std::string line = ProgressText(done_, total_);
    if (ocr_progress_) line += OcrProgressText(ocr_progress_->done, ocr_progress_->total);
    return line;
}

void IndexRun::ExtractDocuments() {
    progress_.Show(ProgressLine(), true);
    const int workers =
        static_cast<int>(std::clamp<size_t>(plan_.extract.size() / kDocumentsPerWorker, 1,
                                            static_cast<size_t>(std::max(1, o_.workers))));
    WorkerPool pool(o_.worker_executable, workers, o_.limits);
    // Each result is the last use of its found file. The files at the front of the list go
    // once every one before them is done, and the freed pages are given back now and then:
    // at a million documents the list is a large part of what the run holds, and the index
    // being built grows as it shrinks.
    // A file whose result is in is left with an empty path; a found path never is one.
    size_t released = 0;  // found files let go from the front of the list
    size_t since_trim = 0;
    std::optional<size_t> ocr_document;  // whose pages ocr_progress_ counts
    auto request_of = [&](size_t index) {
        const FoundFile& f = plan_.extract[index - released];
        WorkerRequest request{f.path, ExtensionToRead(f), ocr_pdf_pages_, ocr_budget_seconds_};
        if (auto resume = plan_.resume.find(f.path); resume != plan_.resume.end()) {
            request.resume_offset = resume->second.offset;
            request.resume_number = resume->second.number;
        }
        if (auto known = plan_.known_inner.find(f.path); known != plan_.known_inner.end()) {
            for (const auto& [step, member] : known->second)
                request.known.push_back({step, member.size, member.mtime});
        }
        return request;
    };
    // The documents inside a container come before its result, each a document of its own;
    // the container's own line (its file's size and time, which decide whether it is read
    // again) follows with the result.
    std::set<size_t> with_inner;  // containers whose documents came, till their result
    auto on_inner = [&](size_t index, InnerResult inner) {
        const FoundFile& f = plan_.extract[index - released];
        const std::string path = JoinInnerPath(f.path, inner.path);
        const int64_t mtime = inner.mtime > 0 ? inner.mtime : f.mtime;
        with_inner.insert(index);
        if (inner.unchanged) {  // its text is the one its line holds
            const auto known = plan_.known_inner.find(f.path);
            const KnownInner* member = nullptr;
            if (known != plan_.known_inner.end()) {
                const auto it = known->second.find(inner.path);
                if (it != known->second.end()) member = &it->second;
            }
            if (member == nullptr || !old_catalogues_.Read(member->place, head_, body_)) {
                details_.push_back(
                    DetailLine(path, "前回の記録を読めないため、索引から外しました"));
                return;
            }
            AddDocument(path, member->date, member->extra, member->size, body_);
            ++counts_.reused;
            return;
        }
        if (IsBlankText(inner.result.text) && listed_no_text_.insert(path).second)
            no_text_.push_back(path);
        AddDocument(path, DateField(mtime), MtimeField(mtime), inner.size, inner.result.text);
        for (const std::string& note : inner.result.notes)
            details_.push_back(DetailLine(path, note));
        ++counts_.indexed;
    };
    auto on_result = [&](size_t index, WorkerResult result) {
        plan_.known_inner.erase(plan_.extract[index - released].path);
        const FoundFile f = std::move(plan_.extract[index - released]);
        plan_.extract[index - released] = FoundFile();
        while (!plan_.extract.empty() && plan_.extract.front().path.empty()) {
            plan_.extract.pop_front();
            ++released;
        }
        if (++since_trim == kResultsPerTrim) {
            since_trim = 0;
            malloc_trim(0);
        }
        if (index < stamped_when_read_) {
            DocumentStamp stamp = StampOf(f, walk_started_ns_);
            if (result.ok) stamp.notes = result.notes;
            stamps_out_->Add(f.path, stamp);
        }
        ocr_.Add(f.path, result);
        const bool container = with_inner.erase(index) > 0;
        if (result.ok) {
            if (!container && IsBlankText(result.text) && listed_no_text_.insert(f.path).second)
                no_text_.push_back(f.path);
            AddDocument(f.path, DateField(f.mtime), MtimeField(f.mtime), f.size, result.text);
            for (const std::string& note : result.notes)
                details_.push_back(DetailLine(f.path, note));
            if (!container) ++counts_.indexed;
        } else if (result.not_tried) {
            // Not the document's fault: it is named but not remembered as a failure, so the
            // next update reads it again.
            details_.push_back(DetailLine(f.path, result.error + "。次回の更新で読みます"));
            ++counts_.failed;
        } else {
            failures_.push_back({f.path, f.size, f.mtime, result.error});
            ++counts_.failed;
        }
        if (ocr_document == index) {
            ocr_document.reset();
            ocr_progress_.reset();
        }
        ++done_;
        progress_.Show(ProgressLine());
    };
    // The pages of the document that reported last are shown: with one long document left,
    // that is the one the run waits for. A page takes a while, so each is shown; none is
    // held back for the next line, which may be long in coming.
    auto on_progress = [&](size_t index, OcrProgress pages) {
        ocr_document = index;
        ocr_progress_ = pages;
        progress_.Show(ProgressLine(), true);
    };
    pool.Run(plan_.extract.size(), request_of, on_result, on_progress, on_inner);
    progress_.Show(ProgressLine(), true);
}

void IndexRun::WriteGeneration() {
    // Catalogues first, then the index that names the information file.
    feeder_->Finish();
    feeder_.reset();
    output_->Close();
    staged_identity_ = info_out_->Finish();
    info_out_.reset();
}

void IndexRun::Publish() {
    {
        // What delta runs applied while this run walked goes with the new information file,
        // written first as the next delta: a search takes it as soon as that file is in place.
        DeltaLock lock(o_.app_dir);
        std::optional<index_files::IndexDelta> next =
            DeltaAfterWalk(File(kStagedInformationFile), staged_identity_);
        if (next) index_files::WriteIndexDelta(File(index_files::kNextIndexDeltaFile), *next);
        generation_->Publish(staged_identity_);
        generation_.reset();
        index_files::PublishInformationFile(File(kStagedInformationFile),
                                            File(program_files::kInformationFile));
        // From here on the new index is in use; what follows cannot take that back.
        ReplaceDelta(next, true);
        // The catalogues the new files no longer name go now, not at the next run: a search
        // that read the old file notices the new one and reads again. So do the generations
        // the new one replaced, now that the information file that goes with it is in place.
        std::set<int> keep = named_catalogues_;
        if (next)
            for (const std::string& line : next->lines)
                keep.insert(index_files::ParseDocumentNumbers(line).catalogue);
        RemoveLeftovers(o_.app_dir, keep);
    }
    if (failures_ != known_failures_) {
        try {
            WriteFailedDocuments(File(kFailedDocumentsFile), failures_);
        } catch (const std::exception&) {
            // Documents that failed now and are not on record are simply tried again.
            details_.push_back(File(kFailedDocumentsFile) +
                               " に書き込めません: 新しいインデックスは使われています。"
                               "読めなかった文書は次回の更新でもう一度読みます");
        }
    }
    try {
        WriteStamps();
    } catch (const std::exception&) {
        // An earlier record stays: the next run reads again every document it does not
        // match, which is every one this run read because it had changed. Without a record,
        // the next run reads again what this run may have read within a clock tick of a
        // change.
        const std::string stamps = File(kDocumentStampsFile);
        struct stat st;
        const bool record_stays = ::stat(stamps.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        details_.push_back(stamps + " に書き込めません: 新しいインデックスは使われています。" +
                           (record_stays ? "文書の記録を更新できなかったため、次回の更新は前回の記"
                                           "録から変わった文書をもう一度読みます"
                                         : "文書の記録がないため、次回の更新は今回の更新のころに変"
                                           "わった文書をもう一度読みます"));
    }
}

std::set<int32_t> IndexRun::DeltaCatalogues() const {
    std::set<int32_t> named;
    std::shared_ptr<const index_files::ParsedDelta> delta =
        index_files::LoadIndexDelta(File(index_files::kIndexDeltaFile), info_identity_);
    if (!delta) return named;
    for (size_t i = 0; i < delta->lines->size(); ++i)
        if (delta->lines->entry(i).catalogue > 0) named.insert(delta->lines->entry(i).catalogue);
    return named;
}

void IndexRun::MarkWalkStart() {
    if (!info_identity_) return;  // no delta applies without an information file
    std::optional<index_files::IndexDelta> delta;
    try {
        delta = index_files::ReadIndexDeltaFor(File(index_files::kIndexDeltaFile), *info_identity_);
    } catch (const std::exception&) {
        // No search reads a damaged delta: this run replaces it as it would a sound one.
    }
    if (!delta) delta.emplace().base = *info_identity_;
    delta->walk_changes.emplace();
    index_files::WriteIndexDelta(File(index_files::kIndexDeltaFile), *delta);
    ::unlink(File(index_files::kNextIndexDeltaFile).c_str());
}

std::optional<index_files::IndexDelta> IndexRun::DeltaAfterWalk(
    const std::string& base, const index_files::FileIdentity& identity) {
    if (!info_identity_) return std::nullopt;
    std::optional<index_files::IndexDelta> current;
    try {
        current =
            index_files::ReadIndexDeltaFor(File(index_files::kIndexDeltaFile), *info_identity_);
    } catch (const std::exception& e) {
        details_.push_back(std::string(e.what()) + "。更新中の変更は次回の更新で調べます");
        return std::nullopt;
    }
    if (!current || !current->walk_changes || current->walk_changes->empty()) return std::nullopt;
    // The delta's lines for the paths changed meanwhile are the latest; the new file's lines
    // for them are hidden, whether the walk found them before the change or after.
    const ChangedPaths changed(*current->walk_changes);
    index_files::IndexDelta next;
    next.base = identity;
    for (std::string& line : current->lines)
        if (changed.Covers(RecordField(line, 0))) next.lines.push_back(std::move(line));
    uint32_t line_no = 0;
    StreamTextLines(base, [&](std::string_view line) {
        ++line_no;
        if (line.ends_with(";;-1")) return;  // a dead line
        if (changed.Covers(RecordField(line, 0))) next.hidden.push_back(line_no);
    });
    if (index_files::IdentityOfFile(base) != identity)
        throw AppError(base + " が更新中に変わりました");
    return next;
}

void IndexRun::ReplaceDelta(const std::optional<index_files::IndexDelta>& next, bool staged) {
    const std::string current = File(index_files::kIndexDeltaFile);
    const std::string next_file = File(index_files::kNextIndexDeltaFile);
    if (!next) {
        ::unlink(current.c_str());
        ::unlink(next_file.c_str());
    } else if (staged) {
        // Until it takes the delta's name a search finds it all the same.
        if (::rename(next_file.c_str(), current.c_str()) != 0)
            details_.push_back(next_file + " の名前を変えられません: " + std::strerror(errno));
    } else {
        index_files::WriteIndexDelta(current, *next);
    }
}

void IndexRun::EndRebuildRequest() {
    if (!rebuild_asked_) return;
    if (!ClearRebuildRequest(File(program_files::kIndexerConfig)))
        details_.push_back(File(program_files::kIndexerConfig) +
                           " に書き込めません: 次回の更新もインデックスを再構築します");
}

void IndexRun::RecordReadingOptions() {
    const ReadingOptions now{ocr_pdf_pages_};
    if (last_options_ == now) return;
    try {
        WriteReadingOptions(File(kReadingOptionsFile), now);
    } catch (const std::exception&) {
        // The next update then reads again the documents of the option once more.
        details_.push_back(File(kReadingOptionsFile) + " に書き込めません");
    }
}

void IndexRun::KeepLineTable() {
    const std::string info = File(program_files::kInformationFile);
    if (!info_identity_ ||
        index_files::ReadLineTable(index_files::LineTablePath(info), *info_identity_))
        return;
    try {
        index_files::WriteLineTableOf(info);
    } catch (const std::exception& e) {
        // Without a table the searches read the information file whole, as before.
        details_.push_back(std::string(e.what()) + "。検索は " + info + " を全体で読み込みます");
    }
}

void IndexRun::WriteStamps() {
    if (stamps_changed_) stamps_out_->Publish();
    stamps_out_.reset();
}

RunCounts IndexRun::Finish() {
    if (renamed_ > 0) details_.insert(details_.begin(), RenamedDocumentsLine(renamed_));
    if (counts_.removed > 0)
        details_.insert(details_.begin(),
                        "変更または削除された文書: " + std::to_string(counts_.removed) + " 件");
    ocr_.AppendDetails(details_);
    for (const FailedDocument& d : failures_) details_.push_back(DetailLine(d.path, d.reason));
    for (std::string& line : NoTextLines(no_text_)) details_.push_back(std::move(line));
    counts_.seconds = std::chrono::duration<double>(SteadyClock::now() - started_).count();
    return counts_;
}

LocalTime NowLocal() { return SystemClock().Now(); }

// Ends the log of a run that failed before its new index was in place. A log that cannot be
// written leaves only the exit code to tell: there is nowhere else to say it.
void LogFailedRun(const std::string& log, const std::string& reason) {
    try {
        WriteEndedLog(log, ErrorSummaryLine(NowLocal(), reason),
                      {"前回のインデックスをそのまま使います"});
    } catch (const std::exception&) {
    }
}

}  // namespace

int RunIndexer(const RunOptions& options) {
    // One run at a time: a second run would clean up the files the first is writing. The
    // lock also tells the viewer which process is this folder's indexer.
    int lock = -1;
    try {
        lock = AcquireIndexerLock(options.app_dir);
    } catch (const std::exception& e) {
        // A lock that is not a plain file of the folder: nothing runs, and the log says why.
        LogFailedRun(UpdateLogPath(options.app_dir), e.what());
        return 1;
    }
    if (lock < 0) return 1;
    int rc = RunIndexerLocked(options, {});
    ReleaseIndexerLock(lock);
    return rc;
}

int RunIndexerLocked(const RunOptions& options, const std::vector<std::string>& notes) {
    const std::string log = UpdateLogPath(options.app_dir);
    ProgressLog progress(log, std::chrono::milliseconds(250));
    progress.Show("インデックス更新中 準備しています", true);
    int rc = 0;
    try {
        std::vector<std::string> details = notes;
        RunCounts counts;
        {
            IndexRun run(options, progress, details);
            counts = run.Execute();
        }
        WriteEndedLog(log, SummaryLine(NowLocal(), counts), details);
    } catch (const RunCancelled&) {
        // Ends as an update the viewer stopped: the abort entry, the previous index in use.
        rc = 1;
        try {
            WriteAbortEntry(options.app_dir, NowLocal());
        } catch (const std::exception&) {
        }
    } catch (const std::exception& e) {
        rc = 1;
        LogFailedRun(log, e.what());
    }
    return rc;
}

}  // namespace daradiv
