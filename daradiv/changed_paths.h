// The files and folders a set of changes names, as roots none of which lies under another,
// and a test of whether a path is one of them or lies under one. A delta run reads only what
// they cover; a walk that replaces the information file keeps the delta's answers for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace daradiv {

class ChangedPaths {
  public:
    // Trailing slashes are dropped; empty paths are passed over.
    explicit ChangedPaths(const std::vector<std::string>& paths);

    const std::vector<std::string>& roots() const { return roots_; }
    bool empty() const { return roots_.empty(); }

    // Whether path is a root or lies under one.
    bool Covers(std::string_view path) const;

    // Whether path lies under folder (not folder itself).
    static bool Under(std::string_view path, std::string_view folder);

  private:
    std::vector<std::string> roots_;  // reserved whole: set_ keeps views of them
    std::unordered_set<std::string_view> set_;
    size_t shortest_ = SIZE_MAX;
};

}  // namespace daradiv
