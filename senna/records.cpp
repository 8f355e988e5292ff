// Record sets are small vectors kept sorted, so merging is one linear pass.
#include "senna/records.h"

#include <algorithm>

#include "senna/occurrence_counter.h"

namespace senna {

namespace {

// Orders by key number, then by key text, so non-numeric keys (number 0) come first, sorted by
// text, and "007" precedes "7", which has the same number.
bool Before(const Record& a, const Record& b) {
    if (a.number != b.number) return a.number < b.number;
    return a.key < b.key;
}

}  // namespace

// Decimal value of a key of 1 to 19 digits, leading zeros allowed ("042" gives 42); any other key
// gives 0, as does "0".
uint64_t KeyNumber(const std::string& key) {
    if (key.empty() || key.size() > 19) return 0;
    uint64_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

// Unlike KeyNumber, a leading zero gives 0, so only keys spelled as their number plainly count:
// "42" gives 42, "042" and "0" give 0.
uint64_t PlainKeyNumber(std::string_view key) {
    if (key.empty() || key.size() > 19 || key[0] == '0') return 0;
    uint64_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

void SortRecords(std::vector<Record>& records) {
    // Documents are mostly found in the order they were added, which is already this one.
    if (std::is_sorted(records.begin(), records.end(), Before)) return;
    std::sort(records.begin(), records.end(), Before);
}

// Hits become records sorted by Before, their scores carried over unchanged.
std::vector<Record> CollectRecords(Database& db, const Hits& hits) {
    std::vector<Record> out;
    out.reserve(hits.size());
    for (const Hit& h : hits) {
        std::string k = db.KeyOf(h.id);
        // Postings left behind by a removed document point at no key.
        if (k.empty()) continue;
        uint64_t number = KeyNumber(k);
        out.push_back(Record{number, std::move(k), h.score});
    }
    SortRecords(out);
    return out;
}

// Both sides must be sorted by Before. OR keeps every key, AND only keys on both sides, BUT only
// keys of into alone; a shared key's scores are added. Example: into {1:2, 3:1}, found {3:4, 5:1};
// OR gives {1:2, 3:5, 5:1}, AND {3:5}, BUT {1:2}.
void MergeRecords(std::vector<Record>& into, std::vector<Record>&& found, sen_sel_operator op) {
    if (op == sen_sel_or && into.empty()) {
        into = std::move(found);
        return;
    }
    std::vector<Record> out;
    // AND and BUT never yield more than into holds.
    out.reserve(op == sen_sel_or ? into.size() + found.size() : into.size());
    size_t i = 0, j = 0;
    while (i < into.size() || j < found.size()) {
        // Both flags stay false only when neither record orders before the other, which the last
        // branch takes as the same key.
        bool take_left = j == found.size() || (i < into.size() && Before(into[i], found[j]));
        bool take_right = i == into.size() || (j < found.size() && Before(found[j], into[i]));
        if (take_left) {
            if (op != sen_sel_and) out.push_back(std::move(into[i]));
            ++i;
        } else if (take_right) {
            if (op == sen_sel_or) out.push_back(std::move(found[j]));
            ++j;
        } else {  // the same key on both sides
            if (op != sen_sel_but) {
                into[i].score += found[j].score;
                out.push_back(std::move(into[i]));
            }
            ++i;
            ++j;
        }
    }
    into = std::move(out);
}

}  // namespace senna

// Earlier records are dropped; hits are then given out lazily by Next until Materialize turns them
// into sorted records.
void sen_records::TakePending(std::shared_ptr<senna::Database> db, senna::Hits&& hits,
                              std::shared_ptr<senna::OccurrenceCounter> counter,
                              std::function<bool(senna::Hits&)> more) {
    records.clear();
    next = 0;
    pending =
        senna::PendingHits{std::move(db), std::move(hits), std::move(counter), std::move(more)};
}

void sen_records::Materialize() {
    if (!pending.db) return;
    // Calls more until it returns false, leaving every hit in pending.hits.
    if (pending.more)
        while (pending.more(pending.hits)) {
        }
    if (pending.counter) {
        // The hits delivered so far were counted (those passed over hold 0); the rest are
        // counted now, in id order as the counter needs.
        senna::Hits counted;
        for (size_t k = 0; k < pending.hits.size(); ++k) {
            senna::Hit h = pending.hits[k];
            if (k >= pending.next) h.score = pending.counter->Score(h.id);
            if (h.score != 0) counted.push_back(h);
        }
        pending.hits = std::move(counted);
    }
    records = senna::CollectRecords(*pending.db, pending.hits);
    // Next then resumes past as many records as were already handed out one by one.
    next = pending.delivered;
    pending = senna::PendingHits();
}

// With hits pending, hands them out in the order found, scoring each with the counter when there
// is one; afterwards reads the sorted records.
bool sen_records::Next(std::string& key, int& score) {
    if (!pending.db) {
        if (next >= records.size()) return false;
        const senna::Record& rec = records[next++];
        key = rec.key;
        score = rec.score;
        return true;
    }
    while (true) {
        while (pending.next < pending.hits.size()) {
            senna::Hit& h = pending.hits[pending.next++];
            if (pending.counter) {
                h.score = pending.counter->Score(h.id);
                if (h.score == 0) continue;  // does not hold the query
            }
            key = pending.db->KeyOf(h.id);
            if (key.empty()) continue;  // removed since it was indexed
            score = h.score;
            ++pending.delivered;
            return true;
        }
        // The loaded hits are used up: more is asked for another batch, and the answer ends when
        // there is none.
        if (!pending.more || !pending.more(pending.hits)) return false;
    }
}

// Materializing first makes later Next calls read the sorted records.
size_t sen_records::Count() {
    Materialize();
    return records.size();
}
