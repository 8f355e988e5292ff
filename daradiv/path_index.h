// Finds a place in a list the caller keeps by the path of what is at that place. The index
// holds only the places, four bytes each in an open-addressed table, and asks the caller for
// a place's path when it must compare: at a million documents a hash map keyed by copies of
// the paths would take ten times the room. Places are below 2^32 - 1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace daradiv {

// path_of is called as std::string_view(uint32_t place); the path at a place must not change
// while the place is in the index. It is passed to each call rather than kept, so that the
// index moves with the list it serves.
class PathIndex {
  public:
    // Makes room for n places at once, so the table is not built again as they come.
    template <typename PathOf>
    void Reserve(size_t n, const PathOf& path_of) {
        if (n * 2 > slots_.size()) Rehash(n * 2, path_of);
    }

    // Adds place under its path unless a place with that path is there; returns whether it
    // was added.
    template <typename PathOf>
    bool Insert(uint32_t place, const PathOf& path_of) {
        if ((count_ + 1) * 2 > slots_.size()) Rehash(slots_.size() * 2, path_of);
        const std::string_view path = path_of(place);
        size_t at = Hash(path) & (slots_.size() - 1);
        for (; slots_[at] != 0; at = (at + 1) & (slots_.size() - 1)) {
            if (path_of(slots_[at] - 1) == path) return false;
        }
        slots_[at] = place + 1;
        ++count_;
        return true;
    }

    template <typename PathOf>
    std::optional<uint32_t> Find(std::string_view path, const PathOf& path_of) const {
        if (count_ == 0) return std::nullopt;
        for (size_t at = Hash(path) & (slots_.size() - 1); slots_[at] != 0;
             at = (at + 1) & (slots_.size() - 1)) {
            if (path_of(slots_[at] - 1) == path) return slots_[at] - 1;
        }
        return std::nullopt;
    }

    size_t size() const { return count_; }

  private:
    static size_t Hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

    // A power of two at least wanted (and 64); every place is put again.
    template <typename PathOf>
    void Rehash(size_t wanted, const PathOf& path_of) {
        size_t n = 64;
        while (n < wanted) n *= 2;
        std::vector<uint32_t> old(n, 0);
        old.swap(slots_);
        for (uint32_t slot : old) {
            if (slot == 0) continue;
            size_t at = Hash(path_of(slot - 1)) & (n - 1);
            while (slots_[at] != 0) at = (at + 1) & (n - 1);
            slots_[at] = slot;
        }
    }

    std::vector<uint32_t> slots_;  // place + 1; 0 is an empty slot
    size_t count_ = 0;
};

}  // namespace daradiv
