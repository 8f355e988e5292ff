// Runs a parsed query on one generation's index: every term is a phrase lookup on the
// bigram index (a single character a lookup in the character index), combined by the tree's
// operators. The result may hold more documents than contain the terms, never fewer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "senna/database.h"
#include "senna/query_parser.h"
#include "senna/records.h"

namespace senna {

// The documents that query matches, in ascending id order; documents removed since may be
// among them. Throws std::bad_alloc on memory exhaustion and ReadFailure when a read that
// decides the answer fails (the query's own, a phrase search, the list of documents a NOT
// is taken from); a posting list that cannot be read where a wider lookup stands in for it
// only costs speed.
// With counted, every document found is then checked against its positions
// (OccurrenceCounter), so a term's set is left wider where narrowing it further would cost
// more than that check: a phrase of Latin words is the documents holding its words, and no
// phrase search reads positions here.
//
// range: only the documents whose ids lie in it are looked for. A query taken part by part,
// each range after the last, reads the lists only as far as the parts asked for, which is what
// a reader that stops after the first few thousand documents of a common term pays for.
struct IdRange {
    grn_id first = 1;
    grn_id last = GRN_ID_MAX;
};
// What the parts of one query share: the lexicon's answers, which do not depend on the ids
// a part spans (for each Latin term, the words holding it, or none when too many do).
struct QueryMemo {
    std::map<std::string, std::optional<std::vector<grn_id>>, std::less<>> words_holding;
};
Hits RunQuery(Database& db, const ParsedQuery& query, bool counted = false, IdRange range = {},
              QueryMemo* memo = nullptr);

}  // namespace senna
