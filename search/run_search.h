// The search: asks the full-text index for candidate documents and verifies every candidate
// against the folded catalogue (category, every term group), building one hit record each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/viewer_state.h"

// The first-occurrence field of a hit the index counted, whose text the search did not
// read: the page that shows the hit finds the offset (FirstOccurrence) and puts it there.
inline constexpr std::string_view kFirstNotSought = "?";

// Replaces Results with the hit records of Keyword in the ticked categories ("score;;" +
// document line + ";;" + first occurrence offset or kFirstNotSought), at most MaxHits, in
// candidate order
// (file order). Returns at once, keeping Results, when Keyword is blank or MatchHead or
// MatchBody is missing. Without a usable index every line of the information file is a
// candidate, and so it is when the index fails to answer or to deliver every candidate: a
// failed index read never shortens the hits. Throws AppError when the information file is
// not UTF-8.
void RunSearch(ViewerState& state);

// The offset of the first occurrence in body of the first term, in the groups' order, that
// occurs there; -1 when none does.
int64_t FirstOccurrence(std::string_view body, const std::vector<TermGroup>& groups);

// The index query for groups: each term a double-quoted phrase (a double quote or backslash
// in it escaped with a backslash), the terms of a group joined by " OR ", each group in
// parentheses when there are two or more, groups joined by " ".
std::string BuildQueryText(const std::vector<TermGroup>& groups);
