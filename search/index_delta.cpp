/*
 * Reads, writes and caches the index delta file. ReadWhole loads the bytes together with the
 * identity of the opened file, ParseDelta accepts only the exact line layout and gives nothing on
 * any departure, and WriteIndexDelta writes that same layout. ReadIndexDelta and ReadIndexDeltaFor
 * throw on a damaged file, while LoadIndexDelta, used by searches, tries the delta and then the
 * next delta, turns each failure into nothing and keeps the last parsed file in a process-wide
 * cache guarded by a mutex.
 */
#include "search/index_delta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include "text/app_error.h"
#include "text/text_file.h"

namespace index_files {
namespace {

constexpr std::string_view kMagic = "ruvudar-delta 1";

// The whole file, or nothing when it does not exist; throws when it exists but cannot be
// read. identity: of the file read.
std::optional<std::string> ReadWhole(const std::string& path,
                                     std::optional<FileIdentity>* identity) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file means there is no delta; any other open error is thrown.
        if (errno == ENOENT) return std::nullopt;
        throw AppError(path + " を読めません: " + std::strerror(errno));
    }
    std::string bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        // The identity comes from fstat on the open descriptor, so it describes the file whose
        // bytes are read even if a rename replaces the path meanwhile; mtime is in nanoseconds, 2
        // s and 5 ns giving 2000000005.
        if (identity)
            *identity =
                FileIdentity{st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                             static_cast<uint64_t>(st.st_ino)};
        char buf[1 << 16];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // errno is saved because close may change it.
                const int error = errno;
                ::close(fd);
                throw AppError(path + " を読めません: " + std::strerror(error));
            }
            if (n == 0) break;
            bytes.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return bytes;
}

// Reads the lines of a delta, one at a time.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}
    std::optional<std::string_view> Next() {
        if (at_ >= text_.size()) return std::nullopt;
        size_t end = text_.find('\n', at_);
        // A last line without a line feed yields nothing, so a cut-off file never reaches a valid
        // "end".
        if (end == std::string_view::npos) return std::nullopt;  // a line must be ended
        std::string_view line = text_.substr(at_, end - at_);
        // A trailing CR is dropped, so CR LF and LF endings read alike.
        if (line.ends_with('\r')) line.remove_suffix(1);
        at_ = end + 1;
        return line;
    }
    bool at_end() const { return at_ == text_.size(); }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

template <typename T>
bool ReadNumber(std::string_view text, T& out) {
    // The number must fill the whole text: "12x" and "" fail.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// "word N" into n.
template <typename T>
bool ReadCounted(std::optional<std::string_view> line, std::string_view word, T& n) {
    // "hidden 3" gives 3; "hidden", "hidden3" and "hiddenx 3" fail.
    if (!line || !line->starts_with(word) || line->size() <= word.size() ||
        (*line)[word.size()] != ' ')
        return false;
    return ReadNumber(line->substr(word.size() + 1), n);
}

std::optional<IndexDelta> ParseDelta(std::string_view text) {
    LineReader in(text);
    IndexDelta delta;
    if (in.Next() != kMagic) return std::nullopt;
    std::optional<std::string_view> base = in.Next();
    if (!base || !base->starts_with("base ")) return std::nullopt;
    std::string_view fields = base->substr(5);
    // The three base fields are split at the first and last space: "base 10 20 30" gives size 10,
    // mtime 20, inode 30; a single space makes a equal b and is refused, and extra spaces leave
    // the middle field unreadable.
    size_t a = fields.find(' '), b = fields.rfind(' ');
    if (a == std::string_view::npos || a == b) return std::nullopt;
    if (!ReadNumber(fields.substr(0, a), delta.base.size) ||
        !ReadNumber(fields.substr(a + 1, b - a - 1), delta.base.mtime_ns) ||
        !ReadNumber(fields.substr(b + 1), delta.base.inode))
        return std::nullopt;
    size_t count = 0;
    // Each counted line needs at least one byte, so a count above the text size cannot be met;
    // refusing it early keeps reserve from asking for a huge buffer.
    if (!ReadCounted(in.Next(), "hidden", count) || count > text.size()) return std::nullopt;
    delta.hidden.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t n = 0;
        std::optional<std::string_view> line = in.Next();
        // Line numbers must start at 1 and strictly rise: "3" after "3" is refused.
        if (!line || !ReadNumber(*line, n) || n == 0 ||
            (!delta.hidden.empty() && n <= delta.hidden.back()))
            return std::nullopt;
        delta.hidden.push_back(n);
    }
    if (!ReadCounted(in.Next(), "lines", count) || count > text.size()) return std::nullopt;
    delta.lines.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::optional<std::string_view> line = in.Next();
        if (!line) return std::nullopt;
        delta.lines.emplace_back(*line);
    }
    std::optional<std::string_view> line = in.Next();
    // The walk section is optional; when absent walk_changes stays empty-optional, which differs
    // from a walk with zero changes.
    if (ReadCounted(line, "walk", count)) {
        if (count > text.size()) return std::nullopt;
        delta.walk_changes.emplace();
        delta.walk_changes->reserve(count);
        for (size_t i = 0; i < count; ++i) {
            std::optional<std::string_view> path = in.Next();
            if (!path || path->empty()) return std::nullopt;
            delta.walk_changes->emplace_back(*path);
        }
        line = in.Next();
    }
    // The file must end with "end" and nothing after it.
    if (line != "end" || !in.at_end()) return std::nullopt;
    return delta;
}

// A changed path as the walk section can hold it: a name with a line break in it stands for
// its folder, which covers it.
std::string OnOneLine(const std::string& path) {
    // A path with a line break is cut back to the folder before the break: "/a/b\nc" gives "/a",
    // and "/x\ny" (slash at 0) or a path with no slash before the break gives "/".
    size_t cut = path.find_first_of("\r\n");
    if (cut == std::string::npos) return path;
    size_t slash = path.rfind('/', cut);
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::shared_ptr<const ParsedDelta> LoadOne(const std::string& path, const FileIdentity& base) {
    // The delta read last is kept while the file is the same one (a new delta is put in
    // place by a rename, so it has another identity): each search would parse it again.
    static std::mutex mutex;
    static std::shared_ptr<const ParsedDelta> cached;
    // The identity is taken before the lock and compared with the cache, so an unchanged file is
    // not read again.
    const std::optional<FileIdentity> now = IdentityOfFile(path);
    if (!now) return nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A cached file that applies to another information file gives nothing at once, without a
        // reread.
        if (cached && cached->path == path && cached->identity == now)
            return cached->base == base ? cached : nullptr;
    }
    auto parsed = std::make_shared<ParsedDelta>();
    std::optional<std::string> bytes;
    try {
        bytes = ReadWhole(path, &parsed->identity);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!bytes) return nullptr;
    std::optional<IndexDelta> delta = ParseDelta(*bytes);
    if (!delta) return nullptr;
    parsed->path = path;
    parsed->base = delta->base;
    // hidden and lines are built only for a delta that applies; one for another base is still
    // cached so that later calls skip it quickly.
    if (delta->base == base) {
        // Since the numbers rise, the last is the largest: hidden {2, 5} makes five entries with
        // indices 1 and 4 set.
        const size_t base_lines = delta->hidden.empty() ? 0 : delta->hidden.back();
        parsed->hidden.assign(base_lines, false);
        for (uint32_t n : delta->hidden) parsed->hidden[n - 1] = true;
        // The document lines are joined back into one text so the information file's own parser
        // reads them.
        std::string joined;
        for (const std::string& line : delta->lines) {
            joined += line;
            joined += '\n';
        }
        try {
            parsed->lines = InformationFile::Parse(std::move(joined), std::nullopt);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    // The cache holds one file, replaced by each fresh parse whether or not it applies.
    std::lock_guard<std::mutex> lock(mutex);
    cached = parsed;
    return parsed->base == base ? parsed : nullptr;
}

}  // namespace

std::string NextDeltaPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "/d/sindexd.dat" gives "/d/sindexd.nxt"; a path without a slash gives the bare next-delta
    // name.
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + kNextIndexDeltaFile;
}

std::optional<IndexDelta> ReadIndexDeltaFor(const std::string& path, const FileIdentity& base) {
    // The current delta is tried first, then the next one; a damaged candidate throws instead of
    // being skipped.
    for (const std::string& candidate : {path, NextDeltaPath(path)}) {
        std::optional<IndexDelta> delta = ReadIndexDelta(candidate);
        if (delta && delta->base == base) return delta;
    }
    return std::nullopt;
}

std::optional<IndexDelta> ReadIndexDelta(const std::string& path) {
    std::optional<std::string> bytes = ReadWhole(path, nullptr);
    if (!bytes) return std::nullopt;
    std::optional<IndexDelta> delta = ParseDelta(*bytes);
    if (!delta) throw AppError(path + " が壊れています");
    return delta;
}

void WriteIndexDelta(const std::string& path, const IndexDelta& delta) {
    std::vector<std::string> lines;
    lines.reserve(delta.hidden.size() + delta.lines.size() + 5);
    lines.emplace_back(kMagic);
    lines.push_back("base " + std::to_string(delta.base.size) + " " +
                    std::to_string(delta.base.mtime_ns) + " " + std::to_string(delta.base.inode));
    lines.push_back("hidden " + std::to_string(delta.hidden.size()));
    for (uint32_t n : delta.hidden) lines.push_back(std::to_string(n));
    lines.push_back("lines " + std::to_string(delta.lines.size()));
    lines.insert(lines.end(), delta.lines.begin(), delta.lines.end());
    if (delta.walk_changes) {
        lines.push_back("walk " + std::to_string(delta.walk_changes->size()));
        // OnOneLine keeps each changed path on one line, so a name holding a line break cannot
        // split the section and make the file unreadable.
        for (const std::string& path : *delta.walk_changes) lines.push_back(OnOneLine(path));
    }
    lines.emplace_back("end");
    WriteTextFile(path, lines, ByteOrderMark::kWithout, FileSync::kDurable);
}

std::shared_ptr<const ParsedDelta> LoadIndexDelta(const std::string& path,
                                                  const std::optional<FileIdentity>& base) {
    // Without the information file's identity no delta can be matched.
    if (!base) return nullptr;
    // The current delta is tried first and the next one only when the current gives nothing, both
    // through the same cache.
    if (std::shared_ptr<const ParsedDelta> delta = LoadOne(path, *base)) return delta;
    return LoadOne(NextDeltaPath(path), *base);
}

}  // namespace index_files
