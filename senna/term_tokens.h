// The bigrams a term is looked up by: the term cut by the bigram lexicon's own tokenizer, as
// a query is, each token with its character offset in the term.
#pragma once

#include <groonga.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace senna {

struct TermToken {
    grn_id tid;       // GRN_ID_NIL when no document holds the bigram
    uint32_t offset;  // character offset in the term
};

// Appends the tokens of term to tokens. False when the tokenizer cannot be run or a token
// would need a prefix search (a single character left at the end), which a posting list
// cannot answer alone.
bool TermTokens(grn_ctx* ctx, grn_obj* lexicon, std::string_view term,
                std::vector<TermToken>& tokens);

}  // namespace senna
