// How pieces of text that a reader finds apart (the lines of a PDF page or a scan, the words
// of a scanned line, the lines of a page's source) are put together. Scripts written without
// spaces (kana, kanji, full-width forms) join directly, so a wrapped word stays one word;
// every other pair is kept apart, whatever its script.
#pragma once

#include <string>
#include <string_view>

// True for characters of the scripts written without spaces between words.
bool WrittenWithoutSpaces(char32_t cp);

// True when a piece ending in `before` and the next, starting with `after`, join directly
// (both characters at the seam are of a script written without spaces). Either empty: false.
bool JoinsDirectly(std::string_view before, std::string_view after);

// The text with each line break that wraps text of such a script removed: a single line
// break (spaces and tabs around it included) between two such characters. Blank lines, the
// end of a paragraph, are kept, as is every other line break.
std::string JoinWrappedLines(std::string_view text);
