#include "senna/occurrence_counter.h"

#include <algorithm>
#include <string>

#include "senna/read_faults.h"
#include "senna/term_tokens.h"
#include "senna/text_repair.h"

namespace senna {

namespace {

// A place in a document: its section in the high half, the character position in the low.
uint64_t Place(grn_ctx* ctx, grn_posting* section_posting, grn_posting* position_posting) {
    return static_cast<uint64_t>(grn_posting_get_section_id(ctx, section_posting)) << 32 |
           grn_posting_get_position(ctx, position_posting);
}

// The bigrams (indexes into tokens, the first and the last among them) that cover every
// character of the term at the least cost in postings: the term lies at p exactly when these
// lie at p plus their offsets, as each character is in one of them, so the others need not
// be read. Consecutive chosen offsets are at most 2 apart.
std::vector<size_t> CheapestCover(grn_ctx* ctx, const std::vector<grn_obj*>& columns,
                                  const std::vector<TermToken>& tokens) {
    const size_t n = tokens.size();
    std::vector<uint64_t> cost(n, 0), best(n, 0);
    std::vector<size_t> from(n, 0);
    for (size_t k = 0; k < n; ++k)
        for (grn_obj* column : columns)
            cost[k] += grn_ii_estimate_size(ctx, reinterpret_cast<grn_ii*>(column), tokens[k].tid);
    for (size_t k = 0; k < n; ++k) {
        best[k] = cost[k];
        if (k == 0) continue;
        from[k] = k - 1;
        if (k >= 2 && best[k - 2] < best[k - 1]) from[k] = k - 2;
        best[k] += best[from[k]];
    }
    std::vector<size_t> cover;
    for (size_t k = n - 1;; k = from[k]) {
        cover.push_back(k);
        if (k == 0) break;
    }
    std::reverse(cover.begin(), cover.end());
    return cover;
}

}  // namespace

// One bigram's posting list in one column, read forward as documents are asked for.
struct OccurrenceCounter::Cursor {
    grn_ii* ii = nullptr;
    grn_id tid = GRN_ID_NIL;
    uint32_t estimate = 0;
    grn_ii_cursor* cursor = nullptr;
    grn_posting* current = nullptr;  // the posting not read yet; nullptr once the list ended
    bool opened = false;

    ~Cursor() { Close(nullptr); }
    void Close(grn_ctx* ctx) {
        if (cursor && ctx) grn_ii_cursor_close(ctx, cursor);
        cursor = nullptr;
        current = nullptr;
    }

    // The places of the bigram in doc, appended to out; false when the list cannot be read.
    bool Gather(grn_ctx* ctx, grn_id doc, std::vector<uint64_t>& out) {
        if (!opened) {
            opened = true;
            if (estimate == 0) return true;  // no document holds it here
            cursor = grn_ii_cursor_open(ctx, ii, tid, doc, GRN_ID_MAX,
                                        grn_ii_get_n_elements(ctx, ii), 0);
            if (!cursor) return false;
            current = grn_ii_cursor_next(ctx, cursor);
        }
        while (current && grn_posting_get_record_id(ctx, current) < doc)
            current = grn_ii_cursor_next(ctx, cursor);
        // A document has one posting per section, path first.
        while (current && grn_posting_get_record_id(ctx, current) == doc) {
            for (grn_posting* p = grn_ii_cursor_next_pos(ctx, cursor); p;
                 p = grn_ii_cursor_next_pos(ctx, cursor))
                out.push_back(Place(ctx, current, p));
            current = grn_ii_cursor_next(ctx, cursor);
        }
        if (!current) Close(ctx);
        return true;
    }
};

struct OccurrenceCounter::Term {
    bool absent = false;  // a bigram no document holds, or an empty term: never occurs
    uint32_t length = 0;  // in characters
    // Its distinct bigrams, each with the offsets it takes in the term; the first holds 0.
    std::vector<grn_id> tids;
    std::vector<std::vector<uint32_t>> offsets;
    // cursors[column][k] reads tids[k]; order[column] lists k from the rarest.
    std::vector<std::vector<Cursor>> cursors;
    std::vector<std::vector<size_t>> order;
    std::vector<std::vector<uint64_t>> places;  // per bigram, for the document at hand
    // Columns before it are done with: their rarest bigram's list has ended. The columns
    // hold ascending ranges of ids, so a large index has many, most of them behind.
    size_t first_column = 0;
};

OccurrenceCounter::OccurrenceCounter(std::shared_ptr<Database> db) : db_(std::move(db)) {}

OccurrenceCounter::~OccurrenceCounter() {
    for (auto& term : terms_)
        for (auto& column : term->cursors)
            for (Cursor& c : column) c.Close(db_->ctx());
}

std::unique_ptr<OccurrenceCounter> OccurrenceCounter::For(std::shared_ptr<Database> db,
                                                          const ParsedQuery& query) {
    if (!query.valid || !db->repaired() || !Countable(db->ctx(), query.root)) return nullptr;
    std::unique_ptr<OccurrenceCounter> counter(new OccurrenceCounter(std::move(db)));
    counter->root_ = query.root;
    if (!counter->AddTerms(counter->root_)) return nullptr;
    counter->counts_.resize(counter->terms_.size());
    counter->any_repaired_ = grn_table_size(counter->db_->ctx(), counter->db_->repaired()) > 0;
    return counter;
}

// The number of characters of text as the index reads it; -1 when it is not a text the index
// holds as given (Groonga cannot read it whole).
int64_t Characters(grn_ctx* ctx, const std::string& text) {
    std::string scratch;
    if (TokenizableText(ctx, text, scratch).data() != text.data()) return -1;
    int64_t n = 0;
    for (const char *p = text.data(), *end = p + text.size(); p < end; ++n) {
        const int bytes = grn_charlen(ctx, p, end);
        if (bytes <= 0) return -1;
        p += bytes;
    }
    return n;
}

bool OccurrenceCounter::Countable(grn_ctx* ctx, const QueryNode& group) {
    for (size_t n = 0; n < group.children.size(); ++n) {
        const QueryNode& child = group.children[n];
        if (child.negated || (n > 0 && child.op != sen_sel_and && child.op != sen_sel_or))
            return false;
        if (child.is_group) {
            if (!Countable(ctx, child)) return false;
            continue;
        }
        const int64_t characters = Characters(ctx, child.text);
        if (characters < 0 || characters == 1) return false;  // one character has no bigram
    }
    return true;
}

bool OccurrenceCounter::AddTerms(const QueryNode& group) {
    grn_ctx* ctx = db_->ctx();
    std::vector<grn_obj*> columns = db_->indexes();
    columns.push_back(db_->added());
    // The tree is Countable: every term is a text the index holds, never of one character.
    for (const QueryNode& child : group.children) {
        if (child.is_group) {
            if (!AddTerms(child)) return false;
            continue;
        }
        auto term = std::make_unique<Term>();
        const std::string_view text = child.text;
        term->length = static_cast<uint32_t>(Characters(ctx, child.text));
        term->absent = term->length == 0;
        std::vector<TermToken> tokens;
        if (term->length >= 2) {
            grn_obj* lexicon = grn_column_table(ctx, columns.front());
            if (!lexicon || !TermTokens(ctx, lexicon, text, tokens) ||
                tokens.size() != term->length - 1)
                return false;
        }
        for (size_t k = 0; k < tokens.size(); ++k) {
            if (tokens[k].offset != k) return false;  // not a bigram at each character
            if (tokens[k].tid == GRN_ID_NIL) term->absent = true;
        }
        if (!term->absent) {
            for (size_t k : CheapestCover(ctx, columns, tokens)) {
                auto known = std::find(term->tids.begin(), term->tids.end(), tokens[k].tid);
                if (known == term->tids.end()) {
                    term->tids.push_back(tokens[k].tid);
                    term->offsets.push_back({});
                    known = term->tids.end() - 1;
                }
                term->offsets[static_cast<size_t>(known - term->tids.begin())].push_back(
                    tokens[k].offset);
            }
            for (grn_obj* column : columns) {
                grn_ii* ii = reinterpret_cast<grn_ii*>(column);
                std::vector<Cursor> cursors(term->tids.size());
                std::vector<std::pair<uint32_t, size_t>> rarity;
                for (size_t k = 0; k < term->tids.size(); ++k) {
                    cursors[k].ii = ii;
                    cursors[k].tid = term->tids[k];
                    cursors[k].estimate = grn_ii_estimate_size(ctx, ii, term->tids[k]);
                    postings_ += cursors[k].estimate;
                    rarity.push_back({cursors[k].estimate, k});
                }
                std::sort(rarity.begin(), rarity.end());
                std::vector<size_t> order;
                for (const auto& r : rarity) order.push_back(r.second);
                term->cursors.push_back(std::move(cursors));
                term->order.push_back(std::move(order));
            }
            term->places.resize(term->tids.size());
        }
        terms_.push_back(std::move(term));
    }
    return true;
}

bool OccurrenceCounter::CountTerm(Term& term, grn_id doc, int& count) {
    count = 0;
    if (term.absent) return true;
    grn_ctx* ctx = db_->ctx();
    // A document's bigrams are all in one column: the first whose rarest bigram holds it.
    for (size_t column = term.first_column; column < term.cursors.size(); ++column) {
        std::vector<Cursor>& cursors = term.cursors[column];
        const std::vector<size_t>& order = term.order[column];
        const Cursor& rarest = cursors[order.front()];
        if (rarest.opened && !rarest.current) {
            if (column == term.first_column) ++term.first_column;
            continue;
        }
        bool holds_all = true;
        for (size_t k : order) {
            term.places[k].clear();
            CountRead();
            if (!cursors[k].Gather(ctx, doc, term.places[k])) return false;
            if (term.places[k].empty()) {
                holds_all = false;
                break;
            }
        }
        if (!holds_all) {
            // The rarest bigram missing: the document is not in this column or lacks the
            // term; any other: it lacks the term.
            if (term.places[order.front()].empty()) continue;
            return true;
        }
        // Starts where every bigram lies at its offset, taken left to right without overlap.
        uint64_t free_from = 0;
        for (uint64_t start : term.places[0]) {
            if (start < free_from) continue;
            bool all = true;
            for (size_t k = 0; k < term.tids.size() && all; ++k)
                for (uint32_t offset : term.offsets[k])
                    if (!std::binary_search(term.places[k].begin(), term.places[k].end(),
                                            start + offset)) {
                        all = false;
                        break;
                    }
            if (!all) continue;
            ++count;
            free_from = start + term.length;
        }
        return true;
    }
    return true;
}

int OccurrenceCounter::Evaluate(const QueryNode& group, size_t& next_term) {
    int acc = 0;
    for (size_t n = 0; n < group.children.size(); ++n) {
        const QueryNode& child = group.children[n];
        int count;
        if (child.is_group) {
            count = Evaluate(child, next_term);
        } else {
            count = counts_[next_term++];
        }
        if (count < 0) return -1;
        if (n == 0 || child.op == sen_sel_or)
            acc += count;
        else  // AND: both must hold
            acc = acc > 0 && count > 0 ? acc + count : 0;
    }
    return acc;
}

int OccurrenceCounter::Score(grn_id doc) {
    if (any_repaired_ && db_->WasRepaired(doc)) return -1;
    for (size_t t = 0; t < terms_.size(); ++t)
        if (!CountTerm(*terms_[t], doc, counts_[t])) return -1;
    size_t next_term = 0;
    return Evaluate(root_, next_term);
}

}  // namespace senna
