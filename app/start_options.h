// What the viewer's command line asks for: "ruvudar --search KEYWORD" starts it (or brings
// the running one to the front) with the search of KEYWORD done.
#pragma once

#include <string>
#include <vector>

// The keyword of "--search KEYWORD" or "--search=KEYWORD" in args (the program name
// excluded); empty when there is none. Other arguments are left as before, unread.
std::string SearchOption(const std::vector<std::string>& args);
