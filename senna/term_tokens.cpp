/*
 * Runs the lexicon's tokenizer over a term as a lookup, appending each token's id and position,
 * and gives up on the first token that is missing or would need a prefix search.
 */
#include "senna/term_tokens.h"

namespace senna {

bool TermTokens(grn_ctx* ctx, grn_obj* lexicon, std::string_view term,
                std::vector<TermToken>& tokens) {
    // GET mode looks tokens up without adding them, so a bigram no document holds comes back as
    // GRN_ID_NIL instead of growing the lexicon.
    grn_token_cursor* cursor = grn_token_cursor_open(
        ctx, lexicon, term.data(), static_cast<unsigned>(term.size()), GRN_TOKEN_GET, 0);
    if (!cursor) return false;
    bool ok = true;
    while (grn_token_cursor_get_status(ctx, cursor) != GRN_TOKEN_CURSOR_DONE) {
        const grn_id tid = grn_token_cursor_next(ctx, cursor);
        grn_token* token = grn_token_cursor_get_token(ctx, cursor);
        if (!token || (grn_token_get_status(ctx, token) & GRN_TOKEN_FORCE_PREFIX)) {
            // Tokens appended before this point stay in tokens even though false is returned.
            ok = false;
            break;
        }
        tokens.push_back({tid, static_cast<uint32_t>(grn_token_get_position(ctx, token))});
    }
    grn_token_cursor_close(ctx, cursor);
    return ok;
}

}  // namespace senna
