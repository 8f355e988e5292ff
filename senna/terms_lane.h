// The structures of a generation kept by document rather than by position — the character
// index, the word lexicon with its postings, the triples and the record of repaired texts —
// written on a thread of their own, with a Groonga context of their own, while the caller's
// thread feeds the bigram index. Each side writes only its own tables and columns: the
// bigram lexicon, which the index of the words' letters shares, is left to the caller, who
// indexes the words new to the lexicon once the lane is drained (NewWords).
//
// Documents are taken in the order given and a failure is kept, not thrown: the first one
// is what Drain and every later Add return, and the generation must then be discarded.
//
// A copy of a generation takes few documents, each of which touches pages all over the
// per-document indexes (a document's triples alone, tens of megabytes of them). There the
// lane can instead write on the caller's thread, as each document is added, and hand
// control back between the parts of a document's postings, so that the caller may let go of
// the pages a part touched: safe then, since no other thread maps the files.

#pragma once

#include <groonga.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "senna/database.h"

namespace senna {

class TermsLane {
  public:
    // keep_new_words: remember the ids of the words new to the lexicon, for NewWords.
    // between_parts: when given, there is no thread: Add writes the document at once and
    // calls between_parts after each part of its postings (a few hundred terms).
    TermsLane(Database& db, bool keep_new_words, std::function<void()> between_parts = nullptr);
    ~TermsLane();
    TermsLane(const TermsLane&) = delete;
    TermsLane& operator=(const TermsLane&) = delete;

    // Queues document id with its path and text (tokenizable, as the bigrams took them);
    // repaired: they were made tokenizable by blanking some bytes. Waits while the queue is
    // full. Returns the first failure so far, GRN_SUCCESS otherwise.
    grn_rc Add(grn_id id, std::string path, std::string text, bool repaired);

    // Waits until every queued document is written; returns the first failure.
    grn_rc Drain();

    // The words new to the lexicon, in the ascending order of their ids, when kept. Read
    // only after Drain.
    const std::vector<grn_id>& NewWords() const { return new_words_; }

  private:
    struct Job {
        grn_id id;
        std::string path, text;
        bool repaired;
    };
    static constexpr size_t kMaxQueued = 32;
    static constexpr size_t kMaxQueuedBytes = 8u << 20;

    void Loop();
    grn_rc Write(const Job& job);

    Database& db_;
    grn_ctx ctx_;
    bool ctx_ready_ = false;
    bool keep_new_words_;
    std::function<void()> between_parts_;
    std::vector<grn_id> new_words_;

    std::mutex mutex_;
    std::condition_variable ready_, room_, idle_;
    std::deque<Job> queue_;
    size_t queued_bytes_ = 0;
    bool busy_ = false;  // a job taken from the queue is being written
    bool stopping_ = false;
    grn_rc failure_ = GRN_SUCCESS;
    std::thread thread_;  // last: starts once the rest is ready; none with between_parts
};

}  // namespace senna
