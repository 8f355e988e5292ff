#include "senna/terms_lane.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "senna/triples.h"
#include "senna/words.h"

namespace senna {

namespace {

// Each character of a tokenizable value once, in byte order. The character index keeps
// which documents hold a character, not where nor how often, so this gives it the same
// postings as the whole text for a small part of the tokenizing. Characters already met
// are told apart by their code point in a bitmap, so only the distinct ones are sorted.
std::string DistinctCharacters(grn_ctx* ctx, std::string_view value) {
    static thread_local std::vector<uint64_t> seen((1u << 21) / 64);  // every 21-bit code point
    std::vector<uint32_t> chars;   // the bytes of a character, the first in the high byte
    std::vector<uint32_t> points;  // their code points, to clear the bitmap afterwards
    const char *p = value.data(), *end = p + value.size();
    bool unexpected = false;
    while (p < end) {
        int n = grn_charlen(ctx, p, end);
        if (n <= 0 || n > 4) {  // not expected: keep the text
            unexpected = true;
            break;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        uint32_t point = n == 1 ? b[0] : b[0] & (0x7fu >> n);
        for (int k = 1; k < n; ++k) point = (point << 6) | (b[k] & 0x3fu);
        point &= (1u << 21) - 1;
        uint64_t& word = seen[point / 64];
        const uint64_t bit = uint64_t{1} << (point % 64);
        if (!(word & bit)) {
            word |= bit;
            points.push_back(point);
            uint32_t c = 0;
            for (int k = 0; k < 4; ++k) c = (c << 8) | (k < n ? b[k] : 0u);
            chars.push_back(c);
        }
        p += n;
    }
    for (uint32_t point : points) seen[point / 64] = 0;
    if (unexpected) return std::string(value);
    std::sort(chars.begin(), chars.end());
    std::string out;
    out.reserve(chars.size() * 3);
    for (uint32_t c : chars)
        for (int k = 3; k >= 0; --k)
            if (char b = static_cast<char>((c >> (8 * k)) & 0xff)) out += b;
    return out;
}

// Adds the characters of value (tokenizable) in one section of document id to the
// character index.
grn_rc AddCharacters(grn_ctx* ctx, Database& db, grn_id id, unsigned section,
                     std::string_view value) {
    if (value.empty()) return GRN_SUCCESS;
    const std::string distinct = DistinctCharacters(ctx, value);
    grn_obj text;
    GRN_TEXT_INIT(&text, GRN_OBJ_DO_SHALLOW_COPY);
    GRN_TEXT_SET_REF(&text, distinct.data(), distinct.size());
    grn_rc rc = grn_column_index_update(ctx, db.chars(), id, section, nullptr, &text);
    GRN_OBJ_FIN(ctx, &text);
    return rc;
}

// Terms of a document given to the index at a time when the lane hands control back
// between parts: each term touches pages of its own in the index's buffers.
constexpr size_t kTermsPerPart = 512;

// Indexes document id under terms, ids in index's lexicon (which has no tokenizer). Given
// as ids, Groonga takes them as they are instead of tokenizing each key on its own. The
// index keeps no positions, so the terms may be given in parts: with between_parts, they
// are, and it is called after each.
grn_rc AddTerms(grn_ctx* ctx, grn_obj* index, grn_id id, const std::vector<grn_id>& terms,
                const std::function<void()>& between_parts) {
    const size_t part = between_parts ? kTermsPerPart : terms.size();
    grn_rc rc = GRN_SUCCESS;
    for (size_t from = 0; rc == GRN_SUCCESS && from < terms.size(); from += part) {
        grn_obj value;
        GRN_RECORD_INIT(&value, GRN_OBJ_VECTOR, grn_obj_id(ctx, grn_column_table(ctx, index)));
        for (size_t k = from; k < std::min(terms.size(), from + part); ++k)
            GRN_RECORD_PUT(ctx, &value, terms[k]);
        rc = grn_column_index_update(ctx, index, id, 1, nullptr, &value);
        GRN_OBJ_FIN(ctx, &value);
        if (between_parts) between_parts();
    }
    return rc;
}

// Adds each of keys (sorted, no repeats) to lexicon, in that order, and gives their ids.
grn_rc AddToLexicon(grn_ctx* ctx, grn_obj* lexicon, const std::vector<std::string_view>& keys,
                    std::vector<grn_id>& ids) {
    ids.reserve(keys.size());
    for (std::string_view k : keys) {
        grn_id t = grn_table_add(ctx, lexicon, k.data(), static_cast<unsigned>(k.size()), nullptr);
        if (t == GRN_ID_NIL) return ctx->rc != GRN_SUCCESS ? ctx->rc : GRN_NO_MEMORY_AVAILABLE;
        ids.push_back(t);
    }
    return GRN_SUCCESS;
}

void SortUnique(std::vector<std::string_view>& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// Adds document id to the word lexicon: each distinct word of its path and text once. The
// ids of words new to the lexicon are appended to new_words when it is given.
grn_rc AddWords(grn_ctx* ctx, Database& db, grn_id id, std::string_view path, std::string_view text,
                std::vector<grn_id>* new_words, const std::function<void()>& between_parts) {
    if (!db.words()) return GRN_SUCCESS;
    std::vector<std::string_view> words;
    AppendWords(path, words);
    AppendWords(text, words);
    SortUnique(words);
    std::vector<grn_id> ids;
    ids.reserve(words.size());
    for (std::string_view w : words) {
        int added = 0;
        grn_id wid =
            grn_table_add(ctx, db.words(), w.data(), static_cast<unsigned>(w.size()), &added);
        if (wid == GRN_ID_NIL) return ctx->rc != GRN_SUCCESS ? ctx->rc : GRN_NO_MEMORY_AVAILABLE;
        ids.push_back(wid);
        if (added && new_words) new_words->push_back(wid);  // new words take ascending ids
    }
    return AddTerms(ctx, db.word_postings(), id, ids, between_parts);
}

// A triple packed into an integer, its bytes from the high end: a triple holds at most twelve
// bytes and no zero byte, so distinct triples give distinct numbers, which sort far faster
// than the texts.
using PackedTriple = unsigned __int128;

PackedTriple Pack(std::string_view triple) {
    PackedTriple packed = 0;
    for (size_t k = 0; k < 16; ++k)
        packed = (packed << 8) | (k < triple.size() ? static_cast<unsigned char>(triple[k]) : 0u);
    return packed;
}

// The bytes of a packed triple into out; returns their count.
size_t Unpack(PackedTriple packed, char* out) {
    size_t n = 0;
    for (int k = 15; k >= 0; --k)
        if (const auto b = static_cast<char>(static_cast<unsigned char>(packed >> (8 * k))))
            out[n++] = b;
    return n;
}

// Adds document id to the triple index, each distinct triple of its path and text
// (tokenizable) once.
grn_rc AddTriples(grn_ctx* ctx, Database& db, grn_id id, std::string_view path,
                  std::string_view text, const std::function<void()>& between_parts) {
    if (!db.triples()) return GRN_SUCCESS;
    std::vector<std::string_view> triples;
    AppendTriples(ctx, path, triples);
    AppendTriples(ctx, text, triples);
    std::vector<PackedTriple> packed;
    std::vector<std::string_view> longer;  // none from well-formed UTF-8, kept all the same
    packed.reserve(triples.size());
    for (std::string_view t : triples) {
        if (t.size() <= 12)
            packed.push_back(Pack(t));
        else
            longer.push_back(t);
    }
    std::sort(packed.begin(), packed.end());
    packed.erase(std::unique(packed.begin(), packed.end()), packed.end());
    SortUnique(longer);
    grn_obj* lexicon = grn_column_table(ctx, db.triples());
    std::vector<grn_id> ids;
    grn_rc rc = AddToLexicon(ctx, lexicon, longer, ids);
    ids.reserve(ids.size() + packed.size());
    char key[16];
    for (size_t k = 0; rc == GRN_SUCCESS && k < packed.size(); ++k) {
        grn_id t = grn_table_add(ctx, lexicon, key, static_cast<unsigned>(Unpack(packed[k], key)),
                                 nullptr);
        if (t == GRN_ID_NIL) rc = ctx->rc != GRN_SUCCESS ? ctx->rc : GRN_NO_MEMORY_AVAILABLE;
        ids.push_back(t);
    }
    return rc == GRN_SUCCESS ? AddTerms(ctx, db.triples(), id, ids, between_parts) : rc;
}

}  // namespace

TermsLane::TermsLane(Database& db, bool keep_new_words, std::function<void()> between_parts)
    : db_(db), keep_new_words_(keep_new_words), between_parts_(std::move(between_parts)) {
    if (grn_ctx_init(&ctx_, 0) == GRN_SUCCESS) {
        ctx_ready_ = true;
        if (grn_ctx_use(&ctx_, db_.db()) != GRN_SUCCESS) failure_ = GRN_INVALID_ARGUMENT;
    } else {
        failure_ = GRN_NO_MEMORY_AVAILABLE;
    }
    if (!between_parts_) thread_ = std::thread([this] { Loop(); });
}

TermsLane::~TermsLane() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }
    if (ctx_ready_) grn_ctx_fin(&ctx_);
}

grn_rc TermsLane::Add(grn_id id, std::string path, std::string text, bool repaired) {
    if (between_parts_) {  // on the caller's thread, at once
        if (failure_ == GRN_SUCCESS)
            failure_ = Write({id, std::move(path), std::move(text), repaired});
        return failure_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] {
        return failure_ != GRN_SUCCESS || queue_.empty() ||
               (queue_.size() < kMaxQueued && queued_bytes_ < kMaxQueuedBytes);
    });
    if (failure_ != GRN_SUCCESS) return failure_;
    queued_bytes_ += path.size() + text.size();
    queue_.push_back({id, std::move(path), std::move(text), repaired});
    ready_.notify_one();
    return GRN_SUCCESS;
}

grn_rc TermsLane::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
    return failure_;
}

void TermsLane::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= job.path.size() + job.text.size();
        busy_ = true;
        room_.notify_one();
        const bool skip = failure_ != GRN_SUCCESS;  // after a failure the rest is dropped
        lock.unlock();
        const grn_rc rc = skip ? GRN_SUCCESS : Write(job);
        lock.lock();
        busy_ = false;
        if (rc != GRN_SUCCESS && failure_ == GRN_SUCCESS) failure_ = rc;
        if (failure_ != GRN_SUCCESS) room_.notify_all();
        if (queue_.empty()) idle_.notify_all();
    }
}

grn_rc TermsLane::Write(const Job& job) {
    grn_ctx* ctx = &ctx_;
    grn_rc rc = AddCharacters(ctx, db_, job.id, Database::kPathSection, job.path);
    if (rc == GRN_SUCCESS) rc = AddCharacters(ctx, db_, job.id, Database::kTextSection, job.text);
    if (rc == GRN_SUCCESS)
        rc = AddWords(ctx, db_, job.id, job.path, job.text, keep_new_words_ ? &new_words_ : nullptr,
                      between_parts_);
    if (rc == GRN_SUCCESS) rc = AddTriples(ctx, db_, job.id, job.path, job.text, between_parts_);
    // Positions of a repaired text are not those of the stored bytes: such a document's
    // occurrences are counted from its text.
    if (rc == GRN_SUCCESS && job.repaired && db_.repaired() &&
        grn_table_add(ctx, db_.repaired(), &job.id, sizeof job.id, nullptr) == GRN_ID_NIL)
        rc = ctx->rc != GRN_SUCCESS ? ctx->rc : GRN_NO_MEMORY_AVAILABLE;
    return rc;
}

}  // namespace senna
