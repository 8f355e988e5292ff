/*
 * Lists the pages of a TIFF by following its chain of image directories. FindTiffPages reads the
 * byte order and magic number from the header and then follows each directory's link until it is
 * 0, max_pages is reached, or a directory is revisited or does not fit in the bytes. Reader reads
 * numbers in the file's byte order; Has is checked for each directory before its entries are read
 * with Get. Only the width and length tags of a directory are read.
 */
#include "daradiv/extract/tiff_pages.h"

#include <set>

namespace {

constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kShort = 3, kLong = 4, kLong8 = 16;

// Numbers read in the file's byte order, from within the bytes only.
class Reader {
  public:
    Reader(std::string_view bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}
    // Written as n <= size - at, so at + n is never computed and cannot overflow.
    bool Has(uint64_t at, uint64_t n) const {
        return at <= bytes_.size() && n <= bytes_.size() - at;
    }
    // n bytes at at, most significant first in either order; e.g. the bytes 2A 00 in an "II" file
    // read with n 2 give 42.
    uint64_t Get(uint64_t at, int n) const {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t byte = static_cast<unsigned char>(bytes_[at + (big_ ? i : n - 1 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    }

  private:
    std::string_view bytes_;
    bool big_;
};

}  // namespace

std::optional<TiffPageList> FindTiffPages(std::string_view bytes, size_t max_pages) {
    if (bytes.size() < 8) return std::nullopt;
    bool big_endian;
    if (bytes.substr(0, 2) == "II")
        big_endian = false;
    else if (bytes.substr(0, 2) == "MM")
        big_endian = true;
    else
        return std::nullopt;
    Reader r(bytes, big_endian);
    const uint64_t magic = r.Get(2, 2);
    bool big_tiff = magic == 43;
    if (magic != 42 && !big_tiff) return std::nullopt;
    // BigTIFF keeps the size of its offsets, which must be 8, at byte 4 and the first directory's
    // offset at byte 8.
    if (big_tiff && (!r.Has(8, 8) || r.Get(4, 2) != 8)) return std::nullopt;
    // Sizes of the directory's count, of an entry, of an entry's count and value, of the link.
    const int count_size = big_tiff ? 8 : 2, entry_size = big_tiff ? 20 : 12;
    const int value_size = big_tiff ? 8 : 4;
    uint64_t next = big_tiff ? r.Get(8, 8) : r.Get(4, 4);

    TiffPageList list;
    std::set<uint64_t> seen;
    while (next != 0 && list.pages.size() < max_pages) {
        // A directory offset met twice means the chain loops.
        if (!seen.insert(next).second || !r.Has(next, static_cast<uint64_t>(count_size))) {
            list.damaged = true;
            break;
        }
        const uint64_t entries = r.Get(next, count_size);
        const uint64_t first = next + static_cast<uint64_t>(count_size);
        // The count is checked against the file size first, so entries * entry_size cannot
        // overflow.
        if (entries > bytes.size() / static_cast<uint64_t>(entry_size) ||
            !r.Has(first, entries * static_cast<uint64_t>(entry_size) +
                              static_cast<uint64_t>(value_size))) {
            list.damaged = true;
            break;
        }
        TiffPage page;
        page.offset = next;
        for (uint64_t e = 0; e < entries; ++e) {
            const uint64_t at = first + e * static_cast<uint64_t>(entry_size);
            const uint64_t tag = r.Get(at, 2), type = r.Get(at + 2, 2);
            if (tag != kImageWidth && tag != kImageLength) continue;
            // The value follows the tag, type and count fields; only short, long and, in BigTIFF,
            // long8 values are read, and any other type leaves 0.
            const uint64_t value_at = at + 4 + static_cast<uint64_t>(value_size);
            uint64_t value = 0;
            if (type == kShort)
                value = r.Get(value_at, 2);
            else if (type == kLong)
                value = r.Get(value_at, 4);
            else if (type == kLong8 && big_tiff)
                value = r.Get(value_at, 8);
            (tag == kImageWidth ? page.width : page.height) = value;
        }
        list.pages.push_back(page);
        // The link to the next directory follows the last entry, inside the range checked above.
        next = r.Get(first + entries * static_cast<uint64_t>(entry_size), value_size);
    }
    return list;
}
