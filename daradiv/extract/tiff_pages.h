// The pages of a TIFF held in memory, found by walking its chain of image directories
// (classic TIFF and BigTIFF, either byte order): where each page's directory starts and the
// size its image declares, so that every page can be checked and read on its own, and one
// that cannot be read does not hide those after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct TiffPage {
    uint64_t offset = 0;  // of its directory, from the start of the file
    uint64_t width = 0;   // 0 when the directory does not say
    uint64_t height = 0;
};

struct TiffPageList {
    std::vector<TiffPage> pages;
    // The chain ends early: a directory lies outside the bytes, is cut short, or comes
    // again (a loop). The pages listed are those before it.
    bool damaged = false;
};

// The pages in file order, at most max_pages of them; nothing when the bytes do not start
// as a TIFF.
std::optional<TiffPageList> FindTiffPages(std::string_view bytes, size_t max_pages);
