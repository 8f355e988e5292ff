/*
 * Reduces changed paths to roots none of which lies under another, and tests coverage. The
 * constructor dedupes through a std::set, sorts by length and keeps each path no earlier root
 * covers; set_ holds views into roots_, which the reserve keeps from moving.
 */
#include "daradiv/changed_paths.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace daradiv {

ChangedPaths::ChangedPaths(const std::vector<std::string>& paths) {
    std::set<std::string> all;
    for (std::string path : paths) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (!path.empty()) all.insert(std::move(path));
    }
    // Shorter paths first, so a folder is a root before anything under it is looked at.
    std::vector<std::string> by_length(all.begin(), all.end());
    std::stable_sort(
        by_length.begin(), by_length.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    roots_.reserve(by_length.size());
    for (std::string& p : by_length) {
        if (Covers(p)) continue;
        roots_.push_back(std::move(p));
        set_.insert(roots_.back());
        shortest_ = std::min(shortest_, roots_.back().size());
    }
}

bool ChangedPaths::Covers(std::string_view path) const {
    if (path.size() < shortest_) return false;
    if (set_.count(path)) return true;
    // Tries each prefix ending at a '/', longest first, e.g. "/a/b/c" tries "/a/b" then "/a"; it
    // stops once a prefix is shorter than shortest_, since no root can match.
    for (size_t at = path.rfind('/'); at != std::string_view::npos && at >= shortest_;
         at = at == 0 ? std::string_view::npos : path.rfind('/', at - 1)) {
        if (set_.count(path.substr(0, at))) return true;
    }
    return false;
}

bool ChangedPaths::Under(std::string_view path, std::string_view folder) {
    // The '/' test keeps "/ab" from counting as under "/a"; folder "/" is the exception because it
    // already ends in the separator.
    return path.size() > folder.size() && path.starts_with(folder) &&
           (folder == "/" || path[folder.size()] == '/');
}

}  // namespace daradiv
