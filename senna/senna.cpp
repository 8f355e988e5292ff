// The sen_* entry points. One Groonga context per opened database; the database of the
// current generation stays open between searches, because opening one costs far more than
// a query on it. No C++ exception leaves this file.
#include "senna/senna.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "senna/database.h"
#include "senna/generations.h"
#include "senna/index_writer.h"
#include "senna/occurrence_counter.h"
#include "senna/query_parser.h"
#include "senna/read_faults.h"
#include "senna/records.h"
#include "senna/search.h"
#include "senna/senna_testing.h"

struct sen_index {
    std::shared_ptr<senna::Database> db;
    std::unique_ptr<senna::IndexWriter> writer_state;  // set while a generation is built
    std::unique_ptr<senna::Lease> lease;               // a writer's hold on its folder
    std::string path;                                  // the index name
    std::string dir;                                   // the generation folder
    bool writer = false;
    std::optional<sen_file_identity> identity;
};

struct sen_query {
    std::string text;
    senna::ParsedQuery parsed;
};

namespace {

// An opened generation with the hold that keeps its folder in place: the hold is let go
// only once the database is closed.
struct HeldDatabase {
    std::unique_ptr<senna::Lease> lease;
    std::unique_ptr<senna::Database> db;
    ~HeldDatabase() { db.reset(); }
};

// The generation a reader opened last; kept until the name resolves to another one.
struct CachedGeneration {
    std::string dir;
    std::shared_ptr<senna::Database> db;  // shares ownership of its HeldDatabase
    std::optional<sen_file_identity> identity;
};

// Opens generation dir for reading with a hold on it; nullptr when it cannot, as when an
// indexer removes it meanwhile.
std::shared_ptr<senna::Database> OpenHeld(const std::string& dir) {
    auto held = std::make_shared<HeldDatabase>();
    held->lease = senna::Lease::Take(dir);
    if (!held->lease) return nullptr;
    held->db = senna::Database::Open(dir);
    if (!held->db) return nullptr;
    senna::Database* db = held->db.get();
    return std::shared_ptr<senna::Database>(std::move(held), db);
}

CachedGeneration& Cache() {
    static CachedGeneration* cache = new CachedGeneration();  // lives as long as the process
    return *cache;
}

// At exit the kept generation is closed and Groonga finalised, so nothing is left open.
void ReleaseAtExit() {
    Cache() = CachedGeneration();
    senna::ShutdownGroonga();
}

bool Ready() {
    static bool registered = false;
    if (!senna::EnsureGroonga()) return false;
    if (!registered) {
        registered = true;
        std::atexit(ReleaseAtExit);
    }
    return true;
}

template <typename F>
sen_rc Guard(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return sen_memory_exhausted;
    } catch (...) {
        return sen_other_error;
    }
}

}  // namespace

extern "C" {

sen_rc sen_init(void) { return Ready() ? sen_success : sen_other_error; }

sen_rc sen_fin(void) { return sen_success; }

sen_index* sen_index_open(const char* path) {
    if (!path) return nullptr;
    try {
        if (!Ready()) return nullptr;
        std::string dir = senna::ResolveCurrent(path);
        if (dir.empty()) return nullptr;
        CachedGeneration& cache = Cache();
        if (cache.dir != dir || !cache.db) {
            // Close the previous generation (unless a handle still reads it) before opening.
            bool switched = !cache.dir.empty() && cache.dir != dir;
            cache = CachedGeneration();
            std::shared_ptr<senna::Database> db = OpenHeld(dir);
            if (!db) {
                // The generation was replaced and removed between resolving and opening.
                dir = senna::ResolveCurrent(path);
                if (dir.empty() || !(db = OpenHeld(dir))) return nullptr;
            }
            cache.db = std::move(db);
            cache.dir = dir;
            cache.identity = senna::ReadIdentity(dir);
            // The generation let go may have been the last one held of the old ones.
            if (switched) senna::RemoveStale(path);
        }
        auto* i = new sen_index();
        i->db = cache.db;
        i->path = path;
        i->dir = dir;
        i->identity = cache.identity;
        return i;
    } catch (...) {
        return nullptr;
    }
}

sen_rc sen_index_close(sen_index* i) {
    if (!i) return sen_invalid_argument;
    if (i->writer) return sen_index_discard(i);
    delete i;
    return sen_success;
}

sen_rc sen_index_info_identity(sen_index* i, sen_file_identity* out) {
    if (!i || !out || !i->identity) return sen_invalid_argument;
    *out = *i->identity;
    return sen_success;
}

long long sen_index_added_count(sen_index* i) {
    if (!i || !i->db) return -1;
    try {
        return i->db->AddedSinceFreshBuild();
    } catch (...) {
        return -1;
    }
}

sen_records* sen_records_open(sen_rec_unit record_unit, sen_rec_unit subrec_unit,
                              unsigned int max_n_subrecs) {
    (void)subrec_unit;
    (void)max_n_subrecs;
    if (record_unit != sen_rec_document) return nullptr;
    return new (std::nothrow) sen_records();
}

sen_rc sen_records_close(sen_records* r) {
    if (!r) return sen_invalid_argument;
    delete r;
    return sen_success;
}

int sen_records_next(sen_records* r, void* keybuf, int bufsize, int* score) {
    if (!r || r->failed) return -1;
    std::string key;
    int found_score = 0;
    try {
        if (!r->Next(key, found_score)) return 0;
    } catch (...) {
        r->failed = true;
        return -1;
    }
    if (keybuf && bufsize > 0) {
        size_t n = std::min(key.size(), static_cast<size_t>(bufsize - 1));
        std::memcpy(keybuf, key.data(), n);
        static_cast<char*>(keybuf)[n] = '\0';
    }
    if (score) *score = found_score;
    return static_cast<int>(key.size());
}

int sen_records_nhits(sen_records* r) {
    if (!r || r->failed) return -1;
    try {
        return static_cast<int>(r->Count());
    } catch (...) {
        r->failed = true;
        return -1;
    }
}

sen_query* sen_query_open(const char* str, unsigned int str_len, sen_sel_operator default_op,
                          int max_exprs, sen_encoding encoding) {
    (void)encoding;  // queries and texts are UTF-8 throughout
    try {
        auto* q = new sen_query();
        if (str) q->text.assign(str, str_len);
        q->parsed = senna::ParseQuery(q->text, default_op, max_exprs);
        return q;
    } catch (...) {
        return nullptr;
    }
}

unsigned int sen_query_rest(sen_query* q, const char** rest) {
    if (!q) {
        if (rest) *rest = nullptr;
        return 0;
    }
    size_t begin = std::min(q->parsed.rest_begin, q->text.size());
    if (rest) *rest = q->text.data() + begin;
    return static_cast<unsigned>(q->text.size() - begin);
}

sen_rc sen_query_close(sen_query* q) {
    if (!q) return sen_invalid_argument;
    delete q;
    return sen_success;
}

sen_rc sen_query_exec(sen_index* i, sen_query* q, sen_records* r, sen_sel_operator op) {
    if (!i || !q || !r || !i->db) return sen_invalid_argument;
    if (r->failed) return sen_other_error;
    sen_rc rc = Guard([&] {
        senna::Hits found = senna::RunQuery(*i->db, q->parsed);
        // A whole set from a reader's generation whose ids ascend with its keys is delivered
        // as its keys are read: a reader wanting the first few of many pays for those alone.
        if (op == sen_sel_or && r->records.empty() && !r->pending.db && !i->writer &&
            i->db->ReadKeyOrder().ascending) {
            r->TakePending(i->db, std::move(found));
            return sen_success;
        }
        r->Materialize();
        senna::MergeRecords(r->records, senna::CollectRecords(*i->db, found), op);
        r->next = 0;
        return sen_success;
    });
    if (rc != sen_success) r->failed = true;
    return rc;
}

namespace {

// Postings of the lists read per document found above which counting from positions costs
// more than reading the document's text (measured on documents of 2 to 20 KB: counting was
// the faster at 63 postings a document, the texts at 85).
constexpr uint64_t kCountedPostingsPerDocument = 72;
constexpr size_t kFewDocumentsToCount = 256;
bool count_always = false;  // set by tests

// A counted query is taken part by part, over ranges of document ids, so that a reader
// stopping after the first few thousand documents of a common term reads the lists only that
// far. The first part spans a 64th of the ids, and no fewer than kFirstPartIds; each later one
// is sized to find about kPartHits documents at the density the last part found, and spans
// at least twice the ids of the last. A part re-reads its lists from their start up to the
// part, so parts must be few: a rare term takes its first part and then the rest at once.
constexpr grn_id kFirstPartIds = 4096;
constexpr double kPartHits = 8192;
grn_id first_part_ids = 0;  // set by tests

// The highest document id of db, 0 when it has none.
grn_id LastDocumentId(senna::Database& db) {
    grn_ctx* ctx = db.ctx();
    grn_table_cursor* cursor =
        grn_table_cursor_open(ctx, db.docs(), nullptr, 0, nullptr, 0, 0, 1, GRN_CURSOR_DESCENDING);
    if (!cursor) throw senna::ReadFailure("document table unreadable");
    const grn_id last = grn_table_cursor_next(ctx, cursor);
    grn_table_cursor_close(ctx, cursor);
    return last;
}

// The parts of a query over db after its first, which spanned ids 1 to taken_to and found
// found_first documents. Appends a part's hits, their scores unknown (-1) unless a counter
// gives them; false once the last part, which reaches past the highest id, was taken.
class LaterParts {
  public:
    LaterParts(std::shared_ptr<senna::Database> db, senna::ParsedQuery query,
               std::shared_ptr<senna::QueryMemo> memo, grn_id taken_to, size_t found_first,
               grn_id last_id, bool counted)
        : db_(std::move(db)),
          query_(std::move(query)),
          memo_(std::move(memo)),
          next_(taken_to + 1),
          span_(taken_to),
          found_(found_first),
          last_id_(last_id),
          counted_(counted) {}

    bool operator()(senna::Hits& hits) {
        if (next_ == 0) return false;  // every part taken
        const double wanted = found_ == 0 ? static_cast<double>(last_id_)
                                          : static_cast<double>(span_) * kPartHits / found_;
        span_ = static_cast<grn_id>(
            std::min(static_cast<double>(last_id_), std::max(2.0 * span_, wanted)));
        senna::IdRange part{next_, next_ + span_ - 1};
        if (part.last >= last_id_ || part.last < next_) part.last = GRN_ID_MAX;
        next_ = part.last == GRN_ID_MAX ? 0 : part.last + 1;
        senna::Hits found = senna::RunQuery(*db_, query_, true, part, memo_.get());
        found_ = found.size();
        if (!counted_)
            for (senna::Hit& h : found) h.score = -1;
        hits.insert(hits.end(), found.begin(), found.end());
        return true;
    }

  private:
    std::shared_ptr<senna::Database> db_;
    senna::ParsedQuery query_;
    std::shared_ptr<senna::QueryMemo> memo_;  // shared by every part
    grn_id next_;   // the first id of the next part; 0 once the last was taken
    grn_id span_;   // ids the last part spanned
    size_t found_;  // documents it found
    grn_id last_id_;
    bool counted_;
};

}  // namespace

sen_rc sen_query_exec_counted(sen_index* i, sen_query* q, sen_records* r) {
    if (!i || !q || !r || !i->db) return sen_invalid_argument;
    if (r->failed) return sen_other_error;
    if (!r->records.empty() || r->pending.db) return sen_invalid_argument;
    sen_rc rc = Guard([&] {
        // Counting reads the positions in id order, which is delivery order only when the
        // ids ascend with the keys; the whole query must have been parsed.
        senna::Database& db = *i->db;
        const bool ascending = db.ReadKeyOrder().ascending;
        const bool countable = !i->writer && db.repaired() && ascending &&
                               q->parsed.rest_begin >= q->text.size() &&
                               senna::OccurrenceCounter::Countable(db.ctx(), q->parsed.root);
        senna::IdRange first_part;  // the whole set unless it is taken in parts
        grn_id last_id = 0;
        if (countable) {
            last_id = LastDocumentId(db);
            const grn_id span =
                first_part_ids ? first_part_ids : std::max(kFirstPartIds, last_id / 64);
            if (span < last_id) first_part.last = span;
        }
        auto memo = std::make_shared<senna::QueryMemo>();
        senna::Hits found = senna::RunQuery(db, q->parsed, countable, first_part, memo.get());
        const bool in_parts = first_part.last < last_id;
        // The whole set's size, told from the first part's, for the choice by cost.
        const double expected = in_parts
                                    ? static_cast<double>(found.size()) * last_id / first_part.last
                                    : static_cast<double>(found.size());
        // A few documents' texts cost less than the lists' positions, and less than reading
        // the lists' sizes from a cold index; past them, so do the texts where the lists hold
        // many postings for each document found (a rare term of common bigrams).
        std::shared_ptr<senna::OccurrenceCounter> counter;
        if (countable && (count_always || expected > kFewDocumentsToCount)) {
            counter = senna::OccurrenceCounter::For(i->db, q->parsed);
            if (counter && !count_always &&
                static_cast<double>(counter->postings()) > kCountedPostingsPerDocument * expected)
                counter.reset();
        }
        if (!counter)
            for (senna::Hit& h : found) h.score = -1;
        std::function<bool(senna::Hits&)> more;
        if (in_parts)
            more = LaterParts(i->db, q->parsed, std::move(memo), first_part.last, found.size(),
                              last_id, counter != nullptr);
        r->TakePending(i->db, std::move(found), std::move(counter), std::move(more));
        if (!ascending) r->Materialize();
        return sen_success;
    });
    if (rc != sen_success) r->failed = true;
    return rc;
}

sen_index* sen_index_create_next(const char* path, int copy_current) {
    if (!path) return nullptr;
    try {
        if (!Ready()) return nullptr;
        std::string dir = senna::MakeNextGeneration(path);
        if (dir.empty()) return nullptr;
        std::unique_ptr<senna::Lease> lease = senna::Lease::Take(dir);
        if (!lease) {
            senna::RemoveGeneration(dir);
            return nullptr;
        }
        std::unique_ptr<senna::Database> db;
        bool fresh = false;
        std::string current = copy_current ? senna::ResolveCurrent(path) : std::string();
        if (!current.empty()) {
            // The bulk columns are never written after the build that made them: they are
            // shared, not copied, so a small update's cost does not grow with the index.
            std::set<std::string> shared;
            if (std::unique_ptr<senna::Database> from = senna::Database::Open(current))
                shared = from->BulkColumnFiles();
            if (senna::CopyGenerationFiles(current, dir, shared)) db = senna::Database::Open(dir);
        } else {
            db = senna::Database::Create(dir);
            fresh = true;
        }
        if (!db) {
            senna::RemoveGeneration(dir);
            return nullptr;
        }
        auto* i = new sen_index();
        i->db = std::move(db);
        i->writer_state = std::make_unique<senna::IndexWriter>(*i->db, fresh);
        i->lease = std::move(lease);
        i->path = path;
        i->dir = dir;
        i->writer = true;
        return i;
    } catch (...) {
        return nullptr;
    }
}

sen_rc sen_index_put(sen_index* i, const char* key, const char* folded_path, unsigned int path_len,
                     const char* folded_text, unsigned int text_len) {
    if (!i || !i->writer || !i->writer_state || !key || (!folded_path && path_len) ||
        (!folded_text && text_len))
        return sen_invalid_argument;
    return Guard([&] {
        return i->writer_state->Put(key, {folded_path, path_len}, {folded_text, text_len});
    });
}

sen_rc sen_index_delete(sen_index* i, const char* key) {
    if (!i || !i->writer || !i->writer_state || !key) return sen_invalid_argument;
    return Guard([&] { return i->writer_state->Delete(key); });
}

sen_rc sen_index_set_info_identity(sen_index* i, const sen_file_identity* id) {
    if (!i || !i->writer || !id) return sen_invalid_argument;
    return Guard([&] {
        if (!senna::WriteIdentity(i->dir, *id)) return sen_file_operation_error;
        i->identity = *id;
        return sen_success;
    });
}

namespace {

sen_rc PublishGeneration(sen_index* i, bool remove_stale) {
    if (!i || !i->writer) return sen_invalid_argument;
    sen_rc rc = Guard([&] {
        sen_rc finished = i->writer_state->Finish();
        i->writer_state.reset();
        bool flushed = finished == sen_success && i->db->Flush();
        // Closes the database: every file is complete before the switch, which syncs each
        // of them to the disk (what the mapping changed included) before it takes effect.
        i->db.reset();
        if (finished != sen_success) return finished;
        if (!flushed) return sen_file_operation_error;
        if (!senna::SwitchTo(i->path, i->dir)) return sen_file_operation_error;
        i->lease.reset();
        // The generations replaced go now when asked, unless a reader still holds one; this
        // process lets go of its own first.
        if (Cache().dir != i->dir) Cache() = CachedGeneration();
        if (remove_stale) senna::RemoveStale(i->path);
        return sen_success;
    });
    delete i;
    return rc;
}

}  // namespace

sen_rc sen_index_publish(sen_index* i) { return PublishGeneration(i, true); }

sen_rc sen_index_publish_keeping_stale(sen_index* i) { return PublishGeneration(i, false); }

sen_rc sen_index_discard(sen_index* i) {
    if (!i || !i->writer) return sen_invalid_argument;
    i->writer_state.reset();
    i->db.reset();
    senna::RemoveGeneration(i->dir);
    i->lease.reset();
    delete i;
    return sen_success;
}

sen_rc sen_index_remove_stale(const char* path) {
    if (!path) return sen_invalid_argument;
    return Guard([&] { return senna::RemoveStale(path) ? sen_success : sen_file_operation_error; });
}

long long sen_index_disk_size(const char* path) {
    if (!path) return 0;
    try {
        std::string dir = senna::ResolveCurrent(path);
        return dir.empty() ? 0 : senna::FolderSize(dir);
    } catch (...) {
        return 0;
    }
}

}  // extern "C"

extern "C" void sen_testing_count_always(int on) { count_always = on != 0; }

extern "C" void sen_testing_first_part_ids(unsigned n) { first_part_ids = n; }
