// Counts a query's occurrences in a document from the positions of its terms' bigrams, with
// no text read. A term of k characters occurs at character p of a section exactly when its
// k - 1 bigrams lie at p ... p + k - 2 there. The count is the one the scan of the stored
// texts makes: the occurrences of one term never overlap (the first found is taken), the
// path and the text are counted apart, and every term's count is added.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "senna/database.h"
#include "senna/query_parser.h"

namespace senna {

class OccurrenceCounter {
  public:
    // nullptr when query cannot be counted: a node negated or joined by anything but AND or
    // OR, a term of one character or one the bigrams cannot state, or a generation that
    // does not record which texts it could not take as given.
    static std::unique_ptr<OccurrenceCounter> For(std::shared_ptr<Database> db,
                                                  const ParsedQuery& query);
    // Whether the terms and operators of group are ones a counter takes, read from the query
    // alone (For reads the index besides).
    static bool Countable(grn_ctx* ctx, const QueryNode& group);
    ~OccurrenceCounter();
    OccurrenceCounter(const OccurrenceCounter&) = delete;
    OccurrenceCounter& operator=(const OccurrenceCounter&) = delete;

    // The query's score in document doc: the occurrences of all its terms, 0 when the
    // document does not hold the query; -1 when the index cannot tell (a repaired text, a
    // posting list that cannot be read). Documents must be asked in ascending id order.
    int Score(grn_id doc);

    // The postings of the lists counting may read: with the number of documents to count,
    // what tells whether their positions cost less than their texts.
    uint64_t postings() const { return postings_; }

  private:
    struct Cursor;
    struct Term;
    explicit OccurrenceCounter(std::shared_ptr<Database> db);
    bool AddTerms(const QueryNode& group);
    // Counts of term t in doc into counts_[t]; false when a list cannot be read.
    bool CountTerm(Term& term, grn_id doc, int& count);
    int Evaluate(const QueryNode& group, size_t& next_term);

    std::shared_ptr<Database> db_;
    QueryNode root_;
    std::vector<std::unique_ptr<Term>> terms_;  // in the order the tree names them
    std::vector<int> counts_;
    uint64_t postings_ = 0;
    bool any_repaired_ = true;  // whether any document's text was repaired
};

}  // namespace senna
