#include "search/line_pages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "text/app_error.h"
#include "text/utf8.h"

namespace index_files {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Reads n bytes at offset into out; false when the file gives fewer or fails.
bool ReadWholeAt(int fd, char* out, size_t n, int64_t offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset) + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// The length of the line end (CR LF, CR or LF) that range ends with; 0 for none.
size_t LineEndLength(std::string_view range) {
    if (range.ends_with("\r\n")) return 2;
    return !range.empty() && (range.back() == '\r' || range.back() == '\n') ? 1 : 0;
}

}  // namespace

LinePages::LinePages(int fd, std::vector<uint32_t> bounds, std::string file, std::string table)
    : fd_(fd),
      bounds_(std::move(bounds)),
      file_(std::move(file)),
      table_(std::move(table)),
      groups_(new std::atomic<const LineGroup*>[(size() + kGroupLines - 1) >> kGroupShift]) {
    for (size_t g = 0; g < (size() + kGroupLines - 1) >> kGroupShift; ++g)
        groups_[g].store(nullptr, std::memory_order_relaxed);
}

LinePages::~LinePages() {
    for (size_t g = 0; g < (size() + kGroupLines - 1) >> kGroupShift; ++g)
        delete groups_[g].load(std::memory_order_relaxed);
    ::close(fd_);
}

std::string_view LinePages::line(size_t i) const {
    const LineGroup& g = Group(i);
    const Entry& e = g.entries[i & kGroupMask];
    return std::string_view(g.text).substr(e.start, e.length);
}

std::string_view LinePages::path(size_t i) const {
    const LineGroup& g = Group(i);
    const Entry& e = g.entries[i & kGroupMask];
    return std::string_view(g.text).substr(e.start, e.path_length_in_line);
}

void LinePages::Mismatch() const {
    mismatched_.store(true, std::memory_order_relaxed);
    throw AppError(file_ + " の行が " + table_ + " と合いません");
}

const LinePages::LineGroup& LinePages::Load(size_t group) const {
    std::lock_guard<std::mutex> lock(load_mutex_);
    if (const LineGroup* loaded = groups_[group].load(std::memory_order_relaxed)) return *loaded;
    const size_t first = group << kGroupShift;
    const size_t last = std::min(first + kGroupLines, size());
    const int64_t lo = bounds_[first], hi = bounds_[last];
    // A byte either side as well, to see that the group starts and ends at line ends; the
    // first group from the file's start, to see its byte-order mark, or that it has none.
    const int64_t from = first == 0 ? 0 : lo - 1;
    const int64_t to = std::min<int64_t>(hi + 1, bounds_.back());
    auto g = std::make_unique<LineGroup>();
    g->text.resize(static_cast<size_t>(to - from));
    if (!ReadWholeAt(fd_, g->text.data(), g->text.size(), from))
        throw AppError(file_ + " を読めません");
    const std::string_view text = g->text;
    // UTF-8 is checked first, as when the file is read whole; the line ends, which split
    // the file into groups, are ASCII, so the groups are UTF-8 when the whole file is.
    if (!IsValidUtf8(text.substr(static_cast<size_t>(lo - from), static_cast<size_t>(hi - lo))))
        throw AppError(kUtf8MappingError);
    if (first == 0) {
        if (text.starts_with(kBom) != (lo == static_cast<int64_t>(kBom.size()))) Mismatch();
    } else if ((text[0] != '\r' && text[0] != '\n') || (text[0] == '\r' && text[1] == '\n')) {
        Mismatch();  // the group does not start just after a line end
    }
    g->entries.reserve(last - first);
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
        const std::string_view content = range.substr(0, range.size() - line_end);
        if (content.find_first_of("\r\n") != std::string_view::npos) Mismatch();
        Entry e = InformationFile::ParseEntry(content);
        e.start = start;
        g->entries.push_back(e);
    }
    const LineGroup* loaded = g.release();
    groups_[group].store(loaded, std::memory_order_release);
    return *loaded;
}

}  // namespace index_files
