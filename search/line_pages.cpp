#include "search/line_pages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/app_error.h"
#include "text/text_file.h"
#include "text/utf8.h"

namespace index_files {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The length of the line end (CR LF, CR or LF) that range ends with; 0 for none.
size_t LineEndLength(std::string_view range) {
    if (range.ends_with("\r\n")) return 2;
    return !range.empty() && (range.back() == '\r' || range.back() == '\n') ? 1 : 0;
}

size_t Groups(size_t lines) {
    return (lines + LinePages::kGroupLines - 1) >> LinePages::kGroupShift;
}

}  // namespace

LinePages::LinePages(int fd, std::vector<uint32_t> bounds, std::string file, std::string table)
    : fd_(fd),
      bounds_(std::move(bounds)),
      file_(std::move(file)),
      table_(std::move(table)),
      text_(new char[bounds_.back()]),
      entries_(std::allocator<Entry>().allocate(size())),
      read_(new std::atomic<bool>[Groups(size())]()) {}

LinePages::~LinePages() {
    // Entries are trivially destroyed: the storage goes back as it was taken.
    std::allocator<Entry>().deallocate(entries_, size());
    ::close(fd_);
}

void LinePages::Mismatch() const {
    mismatched_.store(true, std::memory_order_relaxed);
    throw AppError(file_ + " の行が " + table_ + " と合いません");
}

void LinePages::Read(size_t group) const {
    std::lock_guard<std::mutex> lock(read_mutex_);
    if (read_[group].load(std::memory_order_relaxed)) return;
    const size_t first = group << kGroupShift;
    const size_t last = std::min(first + kGroupLines, size());
    const int64_t lo = bounds_[first], hi = bounds_[last];
    // A byte either side as well, to see that the group starts and ends at line ends; the
    // first group from the file's start, to see its byte-order mark, or that it has none.
    // They are read aside: the text of the groups beside may be in use meanwhile.
    const int64_t from = first == 0 ? 0 : lo - 1;
    const int64_t to = std::min<int64_t>(hi + 1, bounds_.back());
    scratch_.resize(static_cast<size_t>(to - from));
    if (ReadAt(fd_, scratch_.data(), scratch_.size(), from) != scratch_.size())
        throw AppError(file_ + " を読めません");
    const std::string_view text = scratch_;
    // UTF-8 is checked first, as when the file is read whole; the line ends, which split
    // the file into groups, are ASCII, so the groups are UTF-8 when the whole file is.
    if (!IsValidUtf8(text.substr(static_cast<size_t>(lo - from), static_cast<size_t>(hi - lo))))
        throw AppError(kUtf8MappingError);
    if (first == 0) {
        if (text.starts_with(kBom) != (lo == static_cast<int64_t>(kBom.size()))) Mismatch();
    } else if ((text[0] != '\r' && text[0] != '\n') || (text[0] == '\r' && text[1] == '\n')) {
        Mismatch();  // the group does not start just after a line end
    }
    for (size_t i = first; i < last; ++i) {
        const size_t start = bounds_[i] - static_cast<size_t>(from);
        const size_t end = bounds_[i + 1] - static_cast<size_t>(from);
        const std::string_view range = text.substr(start, end - start);
        const size_t line_end = LineEndLength(range);
        // Every line but the last ends at a line end, which is CR LF when CR is followed by
        // LF, and holds no other.
        if (line_end == 0 && i + 1 != size()) Mismatch();
        if (line_end == 1 && range.back() == '\r' && end < text.size() && text[end] == '\n')
            Mismatch();
        if (range.substr(0, range.size() - line_end).find_first_of("\r\n") !=
            std::string_view::npos)
            Mismatch();
    }
    std::memcpy(text_.get() + lo, text.data() + (lo - from), static_cast<size_t>(hi - lo));
    for (size_t i = first; i < last; ++i) {
        const size_t start = bounds_[i];
        const size_t length = bounds_[i + 1] - start;
        const std::string_view range(text_.get() + start, length);
        Entry e = InformationFile::ParseEntry(range.substr(0, length - LineEndLength(range)));
        e.start = start;
        std::construct_at(entries_ + i, e);
    }
    read_[group].store(true, std::memory_order_release);
}

}  // namespace index_files
