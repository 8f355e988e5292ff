// Where a hit's document is now. A result page keeps the lines its search found, and the
// watcher may rename or move a document after that: opening it, its folder or a copy of it
// then goes to the document where it now lies.
#pragma once

#include <string>
#include <string_view>

// The path of the document of hit_record (a line of ViewerState::Results: the count, then
// the information file's line): its own path while a file is there; else the one live line
// of the information file now in app_dir that names another existing file with the same
// size and modification time (fields 3 and 2 of a line) and the hit's record, or, without
// such a line, the same file name (a moved folder) or the same folder (a renamed file). When
// no one line fits, or the information file cannot be read, the hit's own path: the opener
// then says the file is missing.
std::string CurrentDocumentPath(const std::string& app_dir, std::string_view hit_record);
