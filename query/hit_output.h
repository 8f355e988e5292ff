// How ruvudar-search writes its hits: one line of text per hit, or one JSON object per hit
// (JSON Lines).
#pragma once

#include <string>

#include "query/hit_list.h"

namespace query {

// The text line of a hit: path, score, date, size and snippet separated by tabs, the marked
// terms of the snippet set off by "[" and "]", and a line feed. Control characters of the
// path are written as "?" so that a hit is always one line.
std::string HitTextLine(const Hit& hit);

// The JSON line of a hit: {"path", "score", "date", "size", "snippet", "marks"}, marks a list
// of [start, length] pairs counted in characters (Unicode code points) of the snippet, and a
// line feed.
std::string HitJsonLine(const Hit& hit);

// text as a JSON string, quotes included (text is UTF-8).
std::string JsonString(std::string_view text);

}  // namespace query
