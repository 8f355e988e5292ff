// A copy of a text after the search's spacing rules, its line breaks kept, as the indexer
// stores a document's text: what the tests and the benches put into the catalogues they build.
#pragma once

#include <string>
#include <string_view>

#include "search/normalize.h"

inline std::string NormalizedCopy(std::string_view text) {
    std::string copy(text);
    NormalizeSpacingKeepingLines(copy);
    return copy;
}
