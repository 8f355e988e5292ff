// The command ruvudar-search: reads its arguments, searches the program folder as the viewer
// does and writes the hits. Exit status 0 with hits, 1 with none, 2 on an error, whose
// message goes to the error stream in the language given.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "query/message_language.h"

namespace query {

inline constexpr int kFoundHits = 0;
inline constexpr int kFoundNothing = 1;
inline constexpr int kSearchFailed = 2;

// Runs the command with args (without the program name) on the program folder app_dir
// (ending in "/"; empty when none could be found), writing hits to out and messages to err.
// Returns the exit status.
int RunSearchCommand(const std::vector<std::string>& args, const std::string& app_dir,
                     Language language, std::ostream& out, std::ostream& err);

}  // namespace query
