#include "search/run_search.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/program_files.h"
#include "search/index_delta.h"
#include "search/index_files.h"
#include "search/occurrences.h"
#include "search/term_groups.h"
#include "senna/senna.h"
#include "text/record_field.h"
#include "text/text_rules.h"

namespace {

using index_files::InformationFile;
using index_files::ParsedDelta;

// The indexer puts a new index in place just before the information file that goes with it;
// a search that falls between the two waits this long for the information file to follow.
constexpr int kIdentityRetries = 5;
constexpr auto kIdentityRetryWait = std::chrono::milliseconds(20);

struct SearchDir {
    std::string_view folder;
    bool checked = false;
};

// The [SearchDir] entries with whether their category is ticked.
std::vector<SearchDir> ReadSearchDirs(const ViewerState& state) {
    // A set, not a search of the list per folder: there may be thousands of each.
    const std::unordered_set<std::string_view> ticked(state.CheckedCategories.begin(),
                                                      state.CheckedCategories.end());
    std::vector<SearchDir> dirs;
    dirs.reserve(state.SearchDirs.size());
    for (const std::string& entry : state.SearchDirs) {
        SearchDir dir;
        dir.folder = RecordField(entry, 0);
        dir.checked = ticked.count(RecordField(entry, 1)) > 0;
        dirs.push_back(dir);
    }
    return dirs;
}

// True when path lies in folder: it starts with the folder and, for a folder written
// without a final "/", goes on with one, so that "/docs" does not take "/docs2/a.txt".
bool InFolder(std::string_view path, std::string_view folder) {
    if (folder.empty() || !path.starts_with(folder)) return false;
    return folder.back() == '/' || path.size() == folder.size() || path[folder.size()] == '/';
}

// The category test: the first folder the path lies in decides; its category must be
// ticked. An empty folder never matches.
bool InTickedCategory(const std::vector<SearchDir>& dirs, std::string_view path) {
    for (const SearchDir& dir : dirs) {
        if (InFolder(path, dir.folder)) return dir.checked;
    }
    return false;
}

bool SameIdentity(sen_index* index, const InformationFile& info) {
    sen_file_identity recorded;
    if (sen_index_info_identity(index, &recorded) != sen_success) return true;  // none kept
    return info.identity() && *info.identity() == index_files::FromSenna(recorded);
}

// The information file and the delta beside it, read as one list: the file's lines (those
// the delta hides are dead), then the delta's.
class SearchLines {
  public:
    SearchLines(std::shared_ptr<const InformationFile> info,
                std::shared_ptr<const ParsedDelta> delta)
        : info_(std::move(info)), delta_(std::move(delta)) {}

    // Lines in all, and those of the information file (the ones the index covers).
    size_t size() const { return info_->size() + (delta_ ? delta_->lines->size() : 0); }
    size_t indexed() const { return info_->size(); }
    bool hidden(size_t i) const { return delta_ && i < delta_->hidden.size() && delta_->hidden[i]; }
    const InformationFile::Entry& entry(size_t i) const {
        return i < indexed() ? info_->entry(i) : delta_->lines->entry(i - indexed());
    }
    std::string_view line(size_t i) const {
        return i < indexed() ? info_->line(i) : delta_->lines->line(i - indexed());
    }
    std::string_view path(size_t i) const {
        return i < indexed() ? info_->path(i) : delta_->lines->path(i - indexed());
    }
    const InformationFile& info() const { return *info_; }
    // Whether the files read are still those in place.
    bool Replaced(const std::string& info_path) const {
        return index_files::IdentityOfFile(info_path) != info_->identity() ||
               (delta_ && index_files::IdentityOfFile(delta_->path) != delta_->identity);
    }

  private:
    std::shared_ptr<const InformationFile> info_;
    std::shared_ptr<const ParsedDelta> delta_;
};

// The lines (from 0) of the documents to verify, in the index's order: what the index
// returns, read one at a time so that a search that stops at its limit reads no further, or
// every line of the information file when there is no usable index; then the lines from
// FollowWith (the delta's, which the index does not cover).
class Candidates {
  public:
    explicit Candidates(const InformationFile& info) : info_(info) {}
    ~Candidates() {
        if (records_ != nullptr) sen_records_close(records_);
    }
    Candidates(const Candidates&) = delete;
    Candidates& operator=(const Candidates&) = delete;

    // Runs query on index; the records stay readable after the index is closed. False when
    // the index could not answer: then these candidates are every line.
    bool FromIndex(sen_index* index, const std::string& query) {
        records_ = sen_records_open(sen_rec_document, sen_rec_none, 0);
        if (records_ == nullptr) return false;
        sen_query* q = sen_query_open(query.data(), static_cast<unsigned int>(query.size()),
                                      sen_sel_and, 10, sen_enc_utf8);
        if (q == nullptr) return Drop();
        const sen_rc rc = sen_query_exec_counted(index, q, records_);
        sen_query_close(q);
        if (rc != sen_success) return Drop();
        from_index_ = true;
        return true;
    }

    // The next line and, when the index counted the query's occurrences in its document,
    // their number (else -1); false after the last, or when the index failed while
    // delivering (see failed). Keys that name no line of the information file are passed
    // over: they could never become hits.
    bool Next(uint32_t& line_no, int& count) {
        count = -1;
        if (!from_index_ || index_done_) {
            if (next_line_ < info_.size() && !from_index_) {
                line_no = static_cast<uint32_t>(next_line_++);
                return true;
            }
            if (next_follow_ >= follow_end_) return false;
            line_no = static_cast<uint32_t>(next_follow_++);
            return true;
        }
        char key[128];
        int got;
        while ((got = sen_records_next(records_, key, sizeof key, &count)) > 0) {
            key[8] = '\0';  // a key is at most 8 characters
            int32_t k = ReadDecimal(std::string_view(key));
            if (k >= 1 && static_cast<size_t>(k) <= info_.size()) {
                line_no = static_cast<uint32_t>(k - 1);
                return true;
            }
        }
        failed_ = got < 0;
        if (failed_) return false;
        index_done_ = true;
        return Next(line_no, count);
    }

    // After the lines above, the lines from first up to end.
    void FollowWith(size_t first, size_t end) {
        next_follow_ = first;
        follow_end_ = end;
    }

    // True when the lines ended because the index could not deliver the rest: the lines
    // given so far are not all the candidates.
    bool failed() const { return failed_; }

  private:
    bool Drop() {
        sen_records_close(records_);
        records_ = nullptr;
        return false;
    }

    const InformationFile& info_;
    sen_records* records_ = nullptr;
    bool from_index_ = false;
    bool index_done_ = false;
    bool failed_ = false;
    size_t next_line_ = 0;
    size_t next_follow_ = 0, follow_end_ = 0;
};

// One search on the information file as it is now; false, with Results incomplete, when
// may_retry and a catalogue it names was removed because a newer file replaced it.
bool SearchOnce(ViewerState& state, bool may_retry);

}  // namespace

std::string BuildQueryText(const std::vector<TermGroup>& groups) {
    std::string query;
    for (const TermGroup& group : groups) {
        std::string part;
        for (size_t t = 0; t < group.size(); ++t) {
            if (t > 0) part += " OR ";
            part += '"';
            for (char c : group[t]) {
                if (c == '"' || c == '\\') part += '\\';
                part += c;
            }
            part += '"';
        }
        if (groups.size() >= 2) part = "(" + part + ")";
        if (!query.empty()) query += ' ';
        query += part;
    }
    return query;
}

namespace {

// Each search takes and frees some megabytes in blocks of all sizes (the index's result sets,
// the hits and their order). By default glibc hands such memory back to the system as each
// search ends and maps it again, a page fault a page, in the next; it stops only once the
// process happens to free a block of several megabytes it mapped. These are the bounds it
// would then reach at most, set once for the process, so that the memory of one search serves
// the next.
void KeepSearchMemoryBetweenSearches() {
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
}

}  // namespace

void RunSearch(ViewerState& state) {
    if (Trim(state.Keyword).empty() || !state.MatchBody.present() || !state.MatchHead.present())
        return;
    KeepSearchMemoryBetweenSearches();
    BuildTermGroups(state.Keyword, state.TermGroups);
    // An indexer that ends its run removes the catalogues its new information file no longer
    // names; a search that read the file before finds one missing and runs again on the new.
    try {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (SearchOnce(state, attempt == 0)) return;
        }
    } catch (...) {
        // The information file's lines are read as the search asks for them, so it can fail
        // midway: a search that fails has no hits, as when the file failed before it began.
        state.Results.clear();
        throw;
    }
}

namespace {

// Candidates from the index when one matching the information file answers the query;
// nullptr when there is none, or it failed. info is read again while the index and the file
// are of different runs.
std::unique_ptr<Candidates> CandidatesFromIndex(const ViewerState& state,
                                                const std::string& info_path,
                                                std::shared_ptr<const InformationFile>& info,
                                                const std::string& query) {
    if (sen_init() != sen_success) return nullptr;
    std::unique_ptr<Candidates> candidates;
    const std::string index_path = state.AppFile(program_files::kIndexName);
    try {
        for (int attempt = 0; attempt <= kIdentityRetries; ++attempt) {
            sen_index* index = sen_index_open(index_path.c_str());
            if (index == nullptr) break;
            if (SameIdentity(index, *info)) {
                candidates = std::make_unique<Candidates>(*info);
                if (!candidates->FromIndex(index, query)) candidates.reset();
                sen_index_close(index);
                break;
            }
            // The index and the information file are of different runs: read the file again.
            sen_index_close(index);
            if (attempt > 0) std::this_thread::sleep_for(kIdentityRetryWait);
            info = index_files::LoadInformationFile(info_path);
        }
    } catch (...) {
        sen_fin();
        throw;
    }
    sen_fin();
    return candidates;
}

std::string HitRecord(int64_t score, std::string_view line, std::string_view first) {
    std::string record = std::to_string(score);
    record += ";;";
    record += line;
    record += ";;";
    record += first;
    return record;
}

enum class Verified {
    kDone,               // Results hold the hits
    kCatalogueReplaced,  // a catalogue was removed by a newer information file
    kCandidatesFailed,   // the index failed while delivering: Results may be short
};

// Verifies the candidates against the catalogues into Results, up to the hit limit.
Verified VerifyCandidates(ViewerState& state, const std::string& info_path, const SearchLines& info,
                          Candidates& candidates, bool may_retry) {
    const std::vector<TermGroup>& groups = state.TermGroups;
    const std::vector<SearchDir> dirs = ReadSearchDirs(state);
    const size_t max_hits = state.MaxHits > 0 ? static_cast<size_t>(state.MaxHits) : 0;
    const size_t head_capacity = std::min(state.MatchHead.size, index_files::kMaxPathBlock);
    const size_t body_capacity = state.MatchBody.size;
    char* head = state.MatchHead.data.get();
    char* body = state.MatchBody.data.get();

    index_files::CatalogueReader catalogue;
    int32_t open_number = 0;  // catalogue numbers start at 1
    uint32_t line_no = 0;
    int counted = -1;
    while (state.Results.size() < max_hits && candidates.Next(line_no, counted)) {
        const InformationFile::Entry& e = info.entry(line_no);
        if (e.offset < 0 || info.hidden(line_no)) continue;  // a dead line
        if (!InTickedCategory(dirs, info.path(line_no))) continue;
        if (e.catalogue < 1) continue;
        if (e.catalogue != open_number) {
            open_number = 0;
            if (!catalogue.Open(state.AppFile(index_files::FoldedCatalogueName(e.catalogue)))) {
                if (may_retry && info.Replaced(info_path)) return Verified::kCatalogueReplaced;
                continue;
            }
            open_number = e.catalogue;
        }
        // Counted by the index over the whole blocks, which the buffers hold whole: the
        // same count as the scan below, with no text read.
        if (counted > 0 && static_cast<size_t>(e.path_length) <= head_capacity &&
            static_cast<size_t>(e.text_length) <= body_capacity) {
            state.Results.push_back(HitRecord(counted, info.line(line_no), kFirstNotSought));
            continue;
        }
        index_files::RecordSizes got = catalogue.Read(e.offset, e.path_length, e.text_length, head,
                                                      head_capacity, body, body_capacity);
        std::string_view head_block(head, got.head);
        std::string_view body_block(body, got.body);

        int64_t total = 0;
        int64_t first = -1;
        bool hit = true;
        for (const TermGroup& group : groups) {
            int64_t group_count = 0;
            for (const std::string& term : group) {
                group_count += ScanOccurrences(head_block, term).count;
                Occurrences in_body = ScanOccurrences(body_block, term);
                group_count += in_body.count;
                if (first == -1) first = in_body.first;
            }
            if (group_count == 0) {
                hit = false;
                break;
            }
            total += group_count;
        }
        if (!hit) continue;
        state.Results.push_back(HitRecord(total, info.line(line_no), std::to_string(first)));
    }
    return candidates.failed() ? Verified::kCandidatesFailed : Verified::kDone;
}

}  // namespace

int64_t FirstOccurrence(std::string_view body, const std::vector<TermGroup>& groups) {
    for (const TermGroup& group : groups)
        for (const std::string& term : group)
            if (size_t at = OccurrenceCursor(body, term).Next(); at != OccurrenceCursor::npos)
                return static_cast<int64_t>(at);
    return -1;
}

namespace {

bool SearchOnce(ViewerState& state, bool may_retry) {
    state.Results.clear();

    const std::string info_path = state.AppFile(program_files::kInformationFile);
    std::shared_ptr<const InformationFile> info = index_files::LoadInformationFile(info_path);
    const std::string query = BuildQueryText(state.TermGroups);

    // Candidates: what the index returns, or every line when there is no usable index.
    std::unique_ptr<Candidates> candidates = CandidatesFromIndex(state, info_path, info, query);
    if (!candidates) candidates = std::make_unique<Candidates>(*info);
    // The delta of the information file read last, whose lines follow the index's.
    const std::string delta_path = state.AppFile(index_files::kIndexDeltaFile);
    const SearchLines lines(info, index_files::LoadIndexDelta(delta_path, info->identity()));
    candidates->FollowWith(lines.indexed(), lines.size());

    // A group without terms can never occur, so no document can be a hit.
    const std::vector<TermGroup>& groups = state.TermGroups;
    if (groups.empty() ||
        std::any_of(groups.begin(), groups.end(), [](const TermGroup& g) { return g.empty(); }))
        return true;

    Verified verified = VerifyCandidates(state, info_path, lines, *candidates, may_retry);
    if (verified == Verified::kCandidatesFailed) {
        // The index broke off: the hits so far may not be all of them. Every line is
        // verified instead, as without an index.
        state.Results.clear();
        Candidates every_line(*info);
        every_line.FollowWith(lines.indexed(), lines.size());
        verified = VerifyCandidates(state, info_path, lines, every_line, may_retry);
    }
    return verified != Verified::kCatalogueReplaced;
}

}  // namespace
