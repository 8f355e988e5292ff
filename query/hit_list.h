// The viewer's hits for a keyword, for the programs that search from outside the viewer (the
// command line and the desktop's search): the viewer's own search, ordering and snippet,
// read from the program folder without writing anything to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/html_text.h"

namespace query {

// The orders of the search form: score, date and size largest first, path ascending.
enum class HitOrder { kScore, kPath, kDate, kSize };

struct HitQuery {
    std::string keyword;
    std::vector<std::string> categories;  // empty: every category, as a new search form
    HitOrder order = HitOrder::kScore;
    size_t limit = SIZE_MAX;  // the first hits of the order only
};

struct Hit {
    std::string path;
    int64_t score = 0;
    std::string date;  // as the information file holds it (yyyymmdd)
    int64_t size = 0;
    PlainSnippet snippet;  // control characters made spaces; marks as byte offsets
    std::string record;    // the viewer's hit record, which tells where the document lies now
};

struct HitList {
    std::vector<Hit> hits;  // in the order the result page lists them
    size_t total = 0;       // hits found, before the limit
};

// Why a search could not be made: the text in Japanese and in English, naming the file or
// the category concerned.
struct SearchError {
    std::string ja;
    std::string en;
};

// Searches the program folder app_dir (ending in "/") as the viewer does for q: the settings
// of daradiv.ini, RunSearch, SortResults, and the result page's order and snippets. Throws
// SearchError when the settings or the information file cannot be read, when there is no
// index yet (no information file), or when a category of q is not one of the settings'.
HitList FindHits(const std::string& app_dir, const HitQuery& q);

}  // namespace query
