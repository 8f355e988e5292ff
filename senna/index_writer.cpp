#include "senna/index_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "senna/mapped_pages.h"
#include "senna/records.h"
#include "senna/terms_lane.h"
#include "senna/text_repair.h"

namespace senna {

namespace {

// Memory the bulk builder may use before it spills sorted runs to a file.
constexpr unsigned long long kBulkBufferBytes = 16ULL << 20;
// The same for the builder of the words' letters, which takes far less.
constexpr unsigned long long kWordBufferBytes = 4ULL << 20;
// Text a bulk session takes before its builder is committed. The commit reads back every
// sorted run the builder spilled, holding a buffer for each, so its memory grows with the
// text taken; at this bound it stays below what the builder held while taking text, and a
// large corpus still makes only a handful of columns to search.
constexpr size_t kSessionBytes = 256u << 20;
// Index file pages the writer may keep mapped before it lets them go; those in daily use
// are mapped again from the page cache. Checked every few documents.
constexpr size_t kMappedBudgetBytes = 24u << 20;
constexpr unsigned kPutsPerCheck = 16;
// A copy takes few documents, each of which touches pages all over the per-document indexes
// it updates: there the pages go past a small budget after every document, and within one
// between the parts of its postings, for the price of mapping them again from the page cache.
constexpr size_t kCopyMappedBudgetBytes = 8u << 20;

sen_rc FromGroonga(grn_rc rc) {
    if (rc == GRN_SUCCESS) return sen_success;
    return rc == GRN_NO_MEMORY_AVAILABLE ? sen_memory_exhausted : sen_other_error;
}

// Adds the postings of value (tokenizable) in one section of document id to the given index.
grn_rc AddToIndex(Database& db, grn_obj* index, grn_id id, unsigned section,
                  std::string_view value) {
    if (value.empty()) return GRN_SUCCESS;
    grn_ctx* ctx = db.ctx();
    grn_obj text;
    GRN_TEXT_INIT(&text, GRN_OBJ_DO_SHALLOW_COPY);
    GRN_TEXT_SET_REF(&text, value.data(), value.size());
    grn_rc rc = grn_column_index_update(ctx, index, id, section, nullptr, &text);
    GRN_OBJ_FIN(ctx, &text);
    return rc;
}

// Points document id at its record kid in the key table; GRN_ID_NIL marks it removed.
grn_rc SetKey(Database& db, grn_id id, grn_id kid) {
    grn_ctx* ctx = db.ctx();
    grn_obj value;
    GRN_RECORD_INIT(&value, 0, grn_obj_id(ctx, db.keys()));
    GRN_RECORD_SET(ctx, &value, kid);
    grn_rc rc = grn_obj_set_value(ctx, db.doc_keys(), id, &value, GRN_OBJ_SET);
    GRN_OBJ_FIN(ctx, &value);
    return rc;
}

// Takes key record kid and document id apart and removes the key record. The document
// lets go first: a freed key record may be given to another key.
grn_rc Forget(Database& db, grn_id id, grn_id kid) {
    grn_rc rc = id == GRN_ID_NIL ? GRN_SUCCESS : SetKey(db, id, GRN_ID_NIL);
    if (rc == GRN_SUCCESS) rc = grn_table_delete_by_id(db.ctx(), db.keys(), kid);
    return rc;
}

// Gives the builder the postings of value (tokenizable) in one section of document id.
grn_rc BulkAppend(Database& db, grn_ii_buffer* bulk, grn_id id, unsigned section,
                  std::string_view value) {
    if (value.empty()) return GRN_SUCCESS;
    grn_ctx* ctx = db.ctx();
    grn_obj text;
    GRN_TEXT_INIT(&text, GRN_OBJ_DO_SHALLOW_COPY);
    GRN_TEXT_SET_REF(&text, value.data(), value.size());
    grn_rc rc = grn_ii_buffer_append(ctx, bulk, id, section, &text);
    GRN_OBJ_FIN(ctx, &text);
    return rc;
}

// The first two characters of value (tokenizable; one when it holds only one), "" when it
// is empty.
std::string ProbeOf(grn_ctx* ctx, std::string_view value) {
    const char *p = value.data(), *end = p + value.size();
    for (int k = 0; k < 2 && p < end; ++k) {
        int n = grn_charlen(ctx, p, end);
        if (n <= 0) break;
        p += n;
    }
    return std::string(value.data(), p);
}

// True when the bigram index column finds record id (of the column's range) by probe.
bool IndexFinds(Database& db, grn_obj* index, grn_id id, const std::string& probe) {
    grn_ctx* ctx = db.ctx();
    grn_obj* range = grn_ctx_at(ctx, grn_obj_get_range(ctx, index));
    grn_obj* res = grn_table_create(ctx, nullptr, 0, nullptr,
                                    GRN_OBJ_TABLE_HASH_KEY | GRN_OBJ_WITH_SUBREC, range, nullptr);
    if (!res) return false;
    grn_obj query;
    GRN_TEXT_INIT(&query, 0);
    GRN_TEXT_SET(ctx, &query, probe.data(), probe.size());
    grn_search_optarg optarg{};
    optarg.mode = GRN_OP_EXACT;
    grn_obj_search(ctx, index, &query, res, GRN_OP_OR, &optarg);
    bool found = grn_table_get(ctx, res, &id, sizeof id) != GRN_ID_NIL;
    GRN_OBJ_FIN(ctx, &query);
    grn_obj_close(ctx, res);
    return found;
}

// The session bound from the environment, 0 when unset or not a number.
size_t SessionBytesFromEnvironment() {
    const char* value = std::getenv("RUVUDAR_BULK_SESSION_BYTES");
    if (!value || !*value) return 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(value, &end, 10);
    return *end == '\0' ? static_cast<size_t>(n) : 0;
}

}  // namespace

IndexWriter::IndexWriter(Database& db, bool fresh, size_t session_bytes)
    : db_(db),
      fresh_(fresh),
      bulk_building_(fresh),
      session_bound_(session_bytes),
      mapped_base_(MappedResidentBytes()),
      lane_(fresh ? std::make_unique<TermsLane>(db, false)
                  : std::make_unique<TermsLane>(db, true, [this] { KeepMappedPagesWithin(); })) {
    if (!fresh) {
        key_order_ = db_.ReadKeyOrder();
        return;
    }
    key_order_.ascending = true;  // nothing put yet
    if (session_bound_ == 0) session_bound_ = SessionBytesFromEnvironment();
    if (session_bound_ == 0) session_bound_ = kSessionBytes;
    // A fresh database holds its first bulk column, empty, for the first session.
    if (OpenSession() != GRN_SUCCESS) failed_ = true;
}

IndexWriter::~IndexWriter() {
    lane_.reset();  // stops writing before the builder goes
    if (bulk_) grn_ii_buffer_close(db_.ctx(), bulk_);
}

void IndexWriter::KeepMappedPagesWithin() {
    if (MappedResidentBytes() > mapped_base_ + kCopyMappedBudgetBytes) DropMappedPages(db_.dir());
}

void IndexWriter::DropPages() {
    // Dropping pages is safe only while no other thread maps or unmaps the files.
    if (lane_->Drain() != GRN_SUCCESS) failed_ = true;
    DropMappedPages(db_.dir());
}

grn_rc IndexWriter::IndexNewWords() {
    if (!db_.word_grams()) return GRN_SUCCESS;
    grn_ctx* ctx = db_.ctx();
    grn_obj key;
    GRN_TEXT_INIT(&key, GRN_OBJ_DO_SHALLOW_COPY);
    grn_rc rc = GRN_SUCCESS;
    if (!fresh_) {
        // A copy takes its few new words one by one.
        char word[GRN_TABLE_MAX_KEY_SIZE];
        for (grn_id wid : lane_->NewWords()) {
            const int size = grn_table_get_key(ctx, db_.words(), wid, word, sizeof word);
            if (size <= 0) {
                rc = GRN_FILE_CORRUPT;
                break;
            }
            GRN_TEXT_SET_REF(&key, word, size);
            rc = grn_column_index_update(ctx, db_.word_grams(), wid, 1, nullptr, &key);
            if (rc != GRN_SUCCESS) break;
        }
        GRN_OBJ_FIN(ctx, &key);
        return rc;
    }
    // A fresh build's words are all new: the index of their letters is built in bulk, in one
    // session, in the ascending order of their ids that the builder needs. Filled word by
    // word, it would keep its postings in update buffers several times their size.
    grn_ii_buffer* bulk =
        grn_ii_buffer_open(ctx, reinterpret_cast<grn_ii*>(db_.word_grams()), kWordBufferBytes);
    grn_table_cursor* cursor =
        bulk ? grn_table_cursor_open(ctx, db_.words(), nullptr, 0, nullptr, 0, 0, -1,
                                     GRN_CURSOR_BY_ID | GRN_CURSOR_ASCENDING)
             : nullptr;
    if (!cursor) rc = GRN_NO_MEMORY_AVAILABLE;
    grn_id probe_id = GRN_ID_NIL;  // the last word given, looked up after the commit
    std::string probe;
    for (grn_id wid;
         rc == GRN_SUCCESS && cursor && (wid = grn_table_cursor_next(ctx, cursor)) != GRN_ID_NIL;) {
        void* word = nullptr;
        const int size = grn_table_cursor_get_key(ctx, cursor, &word);
        if (size <= 0 || !word) {
            rc = GRN_FILE_CORRUPT;
            break;
        }
        GRN_TEXT_SET_REF(&key, word, size);
        rc = grn_ii_buffer_append(ctx, bulk, wid, 1, &key);
        if (size >= 2) {
            probe_id = wid;
            probe.assign(static_cast<const char*>(word), 2);
        }
    }
    if (cursor) grn_table_cursor_close(ctx, cursor);
    GRN_OBJ_FIN(ctx, &key);
    if (bulk) {
        if (rc == GRN_SUCCESS) rc = grn_ii_buffer_commit(ctx, bulk);
        grn_ii_buffer_close(ctx, bulk);
    } else {
        rc = GRN_NO_MEMORY_AVAILABLE;
    }
    DropMappedPages(db_.dir());
    if (rc == GRN_SUCCESS && probe_id != GRN_ID_NIL &&
        !IndexFinds(db_, db_.word_grams(), probe_id, probe))
        rc = GRN_UNKNOWN_ERROR;
    return rc;
}

grn_rc IndexWriter::OpenSession() {
    const auto& columns = db_.indexes();
    // The first session fills the column made with the database, each later one a new one.
    bulk_index_ =
        bulk_index_ == nullptr && columns.size() == 1 ? columns.front() : db_.AddIndexColumn();
    if (!bulk_index_) return GRN_NO_MEMORY_AVAILABLE;
    // Only the bigram index: the builder drops documents of an index without positions
    // once it holds a few tens of millions of characters, so the character index is
    // always updated document by document.
    bulk_ = grn_ii_buffer_open(db_.ctx(), reinterpret_cast<grn_ii*>(bulk_index_), kBulkBufferBytes);
    session_bytes_ = 0;
    return bulk_ ? GRN_SUCCESS : GRN_NO_MEMORY_AVAILABLE;
}

grn_rc IndexWriter::CommitSession() {
    grn_rc rc;
    {
        // The commit writes the session's whole column in one call.
        MappedPagesWatch watch(db_.dir(), std::chrono::milliseconds(200));
        rc = grn_ii_buffer_commit(db_.ctx(), bulk_);
    }
    grn_ii_buffer_close(db_.ctx(), bulk_);
    bulk_ = nullptr;
    DropPages();
    if (rc == GRN_SUCCESS && probe_id_ != GRN_ID_NIL &&
        !IndexFinds(db_, bulk_index_, probe_id_, probe_))
        rc = GRN_UNKNOWN_ERROR;
    probe_id_ = GRN_ID_NIL;
    probe_.clear();
    if (rc != GRN_SUCCESS) failed_ = true;
    return rc;
}

sen_rc IndexWriter::Finish() {
    if (finished_) return failed_ ? sen_other_error : sen_success;
    finished_ = true;
    grn_rc rc = lane_->Drain();
    if (rc != GRN_SUCCESS || failed_) {
        failed_ = true;
        return rc != GRN_SUCCESS ? FromGroonga(rc) : sen_other_error;
    }
    if (!db_.WriteKeyOrder(key_order_)) {
        failed_ = true;
        return sen_file_operation_error;
    }
    if (bulk_building_) {
        bulk_building_ = false;
        rc = bulk_ ? CommitSession() : GRN_SUCCESS;
    }
    if (rc == GRN_SUCCESS) rc = IndexNewWords();
    if (rc == GRN_SUCCESS && fresh_ && !db_.MarkFreshBuild()) rc = GRN_FILE_CORRUPT;
    if (rc != GRN_SUCCESS) failed_ = true;
    return FromGroonga(rc);
}

sen_rc IndexWriter::Put(std::string_view key, std::string_view path, std::string_view text) {
    if (key.empty() || key.size() > kMaxKeyBytes) return sen_invalid_argument;
    if (failed_ || finished_) return sen_other_error;
    grn_ctx* ctx = db_.ctx();
    int added = 0;
    grn_id kid =
        grn_table_add(ctx, db_.keys(), key.data(), static_cast<unsigned>(key.size()), &added);
    if (kid == GRN_ID_NIL) return FromGroonga(ctx->rc != GRN_SUCCESS ? ctx->rc : GRN_UNKNOWN_ERROR);
    if (!added) return sen_invalid_argument;
    // A full session is committed before the next document, so no session ends empty.
    if (bulk_building_ && session_bytes_ >= session_bound_) {
        grn_rc session_rc = CommitSession();
        if (session_rc == GRN_SUCCESS) session_rc = OpenSession();
        if (session_rc != GRN_SUCCESS) {
            failed_ = true;
            Forget(db_, GRN_ID_NIL, kid);
            return FromGroonga(session_rc);
        }
    }
    grn_id id = grn_table_add(ctx, db_.docs(), nullptr, 0, nullptr);
    grn_rc rc = id == GRN_ID_NIL ? GRN_NO_MEMORY_AVAILABLE : GRN_SUCCESS;
    if (rc == GRN_SUCCESS) {
        grn_obj doc;
        GRN_UINT32_INIT(&doc, 0);
        GRN_UINT32_SET(ctx, &doc, id);
        rc = grn_obj_set_value(ctx, db_.keys(), kid, &doc, GRN_OBJ_SET);
        GRN_OBJ_FIN(ctx, &doc);
    }
    if (rc == GRN_SUCCESS) rc = SetKey(db_, id, kid);
    if (rc != GRN_SUCCESS) {
        Forget(db_, id, kid);
        return FromGroonga(rc);
    }

    // Groonga's tokenizer stops at an ill-formed sequence: every structure takes the text
    // with such bytes made blanks, checked once here.
    std::string path_scratch, text_scratch;
    const std::string_view given_path = path, given_text = text;
    path = TokenizableText(ctx, path, path_scratch);
    text = TokenizableText(ctx, text, text_scratch);
    // Document ids only grow, so the bulk builder gets them in the ascending order it needs.
    if (bulk_building_) {
        session_bytes_ += path.size() + text.size();
        rc = BulkAppend(db_, bulk_, id, Database::kPathSection, path);
        if (rc == GRN_SUCCESS) rc = BulkAppend(db_, bulk_, id, Database::kTextSection, text);
        std::string probe = ProbeOf(ctx, text.empty() ? path : text);
        if (!probe.empty()) {
            probe_id_ = id;
            probe_ = std::move(probe);
        }
        // Postings already handed to the builder cannot be taken back.
        if (rc != GRN_SUCCESS) failed_ = true;
    } else {
        rc = AddToIndex(db_, db_.added(), id, Database::kPathSection, path);
        if (rc == GRN_SUCCESS) rc = AddToIndex(db_, db_.added(), id, Database::kTextSection, text);
    }
    // The structures kept by document are written on the lane meanwhile; a failure there
    // fails the generation, at a later Put or at Finish.
    if (rc == GRN_SUCCESS) {
        const bool repaired = path.data() != given_path.data() || text.data() != given_text.data();
        rc = lane_->Add(id, std::string(path), std::string(text), repaired);
        if (rc != GRN_SUCCESS) failed_ = true;
    }
    if (++puts_since_check_ >= (fresh_ ? kPutsPerCheck : 1)) {
        puts_since_check_ = 0;
        const size_t budget = fresh_ ? kMappedBudgetBytes : kCopyMappedBudgetBytes;
        if (MappedResidentBytes() > mapped_base_ + budget) DropPages();
    }
    if (rc == GRN_SUCCESS) {
        NoteKeyOrder(key);
        return sen_success;
    }
    // Leave no half-indexed document to be found: its postings stay, its key goes.
    Forget(db_, id, kid);
    return FromGroonga(rc);
}

void IndexWriter::NoteKeyOrder(std::string_view key) {
    if (!key_order_.ascending) return;
    const uint64_t number = PlainKeyNumber(key);
    if (number > key_order_.last)
        key_order_.last = number;
    else
        key_order_.ascending = false;
}

sen_rc IndexWriter::Delete(std::string_view key) {
    if (key.empty() || key.size() > kMaxKeyBytes) return sen_invalid_argument;
    grn_ctx* ctx = db_.ctx();
    grn_id kid = grn_table_get(ctx, db_.keys(), key.data(), static_cast<unsigned>(key.size()));
    grn_id id = kid == GRN_ID_NIL ? GRN_ID_NIL : db_.DocOf(kid);
    if (id == GRN_ID_NIL) return sen_invalid_argument;
    // The postings stay behind, pointing at a document without a key, until a fresh build.
    return FromGroonga(Forget(db_, id, kid));
}

}  // namespace senna
