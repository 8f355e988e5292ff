/*
 * Builds, writes and reads the binary table of line bounds of an information file.
 * WriteLineTableOf reads the file in 1 MiB pieces through BoundsFinder, then WriteLineTable writes
 * the header (magic, file identity, line count, checksum) and the bounds to a staged path that is
 * renamed over the table. ReadLineTable undoes the layout and returns nothing on any disagreement
 * in header, size, checksum or bound order. Writer and reader both go through ChecksumOf, so the
 * same numbers are folded in the same order.
 */
#include "search/line_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/program_files.h"
#include "text/app_error.h"
#include "text/text_file.h"

namespace index_files {
namespace {

constexpr std::string_view kMagic = "ruvudar-lines 1\n";
// 16 bytes of magic and five u64 numbers: 56 bytes before the bounds.
constexpr size_t kHeaderBytes = 16 + 5 * 8;
constexpr std::string_view kStagedSuffix = ".new";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Low byte first: 0x0102 is written as 02 01 followed by six zero bytes.
void PutU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}

uint64_t GetU64(const char* p) {
    uint64_t v = 0;
    // The unsigned char cast keeps bytes of 0x80 and above from sign-extending into the upper
    // bits.
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

// A 64-bit mix of the numbers, enough to tell a table damaged on the disk from a sound one.
class Checksum {
  public:
    // Order matters: the same numbers added in another order give another value.
    void Add(uint64_t v) {
        h_ ^= v;
        h_ *= 0x9E3779B97F4A7C15ull;
        h_ ^= h_ >> 29;
    }
    uint64_t value() const { return h_; }

  private:
    uint64_t h_ = 0x6C696E6573ull;
};

// Bounds are packed two to a u64, low one first; an odd count adds the last alone. For {0, 5, 9}
// the adds are 0 | 5 << 32, then 9.
uint64_t ChecksumOf(const FileIdentity& of, const std::vector<uint32_t>& bounds) {
    Checksum sum;
    sum.Add(static_cast<uint64_t>(of.size));
    sum.Add(static_cast<uint64_t>(of.mtime_ns));
    sum.Add(of.inode);
    sum.Add(bounds.size() - 1);
    size_t i = 0;
    for (; i + 1 < bounds.size(); i += 2)
        sum.Add(bounds[i] | static_cast<uint64_t>(bounds[i + 1]) << 32);
    if (i < bounds.size()) sum.Add(bounds[i]);
    return sum.value();
}

// The slash is kept, so the table name can be appended directly; a path with no slash gives "",
// leaving the bare table name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The bounds of the lines of a file, found as InformationFile::Parse splits them, fed a
// piece at a time (the first piece holds the file's first bytes, or all of them).
class BoundsFinder {
  public:
    // A byte-order mark is looked for only at the start of the first piece, moving the first bound
    // to 3. A bound is pushed after each CR or LF; an LF right after a CR moves that bound one
    // byte on. after_cr_ carries over between pieces, so a CR LF split across two pieces still
    // ends one line. For "a\r\nb": 2 is pushed at CR, becomes 3 at LF, and Finish adds 4.
    void Feed(std::string_view piece) {
        size_t k = 0;
        if (seen_ == 0 && piece.starts_with(kBom)) {
            k = kBom.size();
            bounds_[0] = static_cast<uint32_t>(k);
        }
        for (; k < piece.size(); ++k) {
            const char c = piece[k];
            const uint32_t next = static_cast<uint32_t>(seen_ + static_cast<int64_t>(k) + 1);
            if (after_cr_ && c == '\n') {
                bounds_.back() = next;  // CR LF ends one line
                after_cr_ = false;
                continue;
            }
            after_cr_ = c == '\r';
            if (c == '\r' || c == '\n') bounds_.push_back(next);
        }
        seen_ += static_cast<int64_t>(piece.size());
    }
    // The bounds of all the bytes fed: a last line without a line end ends the file.
    std::vector<uint32_t> Finish() {
        // A file ending in a line end already has seen_ as its last bound. An empty file gives
        // {0}.
        if (bounds_.back() < seen_) bounds_.push_back(static_cast<uint32_t>(seen_));
        return std::move(bounds_);
    }

  private:
    int64_t seen_ = 0;
    bool after_cr_ = false;
    std::vector<uint32_t> bounds_{0};
};

}  // namespace

std::string LineTablePath(const std::string& info_path) {
    return FolderOf(info_path) + program_files::kLineTable;
}

std::string StagedLineTablePath(const std::string& staged_info_path) {
    return LineTablePath(staged_info_path) + std::string(kStagedSuffix);
}

void WriteLineTable(const std::string& file, const FileIdentity& of,
                    const std::vector<uint32_t>& bounds) {
    // Without at least one bound, bounds.size() - 1 would wrap.
    if (bounds.empty()) throw AppError(CannotWriteMessage(file));
    std::string bytes;
    bytes.reserve(kHeaderBytes + 4 * bounds.size());
    bytes += kMagic;
    PutU64(bytes, static_cast<uint64_t>(of.size));
    PutU64(bytes, static_cast<uint64_t>(of.mtime_ns));
    PutU64(bytes, of.inode);
    PutU64(bytes, bounds.size() - 1);
    PutU64(bytes, ChecksumOf(of, bounds));
    // On a little-endian host the vector's memory already is the on-disk layout.
    if constexpr (std::endian::native == std::endian::little) {
        bytes.append(reinterpret_cast<const char*>(bounds.data()), 4 * bounds.size());
    } else {
        for (uint32_t b : bounds)
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>(b >> (8 * i));
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw AppError(CannotWriteMessage(file));
    // close runs even after a failed write, so the descriptor is always released; the unlink
    // leaves no partial table.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(file.c_str());
        throw AppError(CannotWriteMessage(file));
    }
}

std::optional<std::vector<uint32_t>> ReadLineTable(const std::string& file,
                                                   const FileIdentity& of) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing table is not an error: the caller reads the file whole.
    if (fd < 0) return std::nullopt;
    // The header first: a table of another file is told by it alone.
    char header[kHeaderBytes];
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && ReadAt(fd, header, kHeaderBytes, 0) == kHeaderBytes &&
              std::string_view(header, kMagic.size()) == kMagic;
    const char* p = header + kMagic.size();
    const FileIdentity named{static_cast<int64_t>(GetU64(p)), static_cast<int64_t>(GetU64(p + 8)),
                             GetU64(p + 16)};
    const uint64_t lines = GetU64(p + 24);
    const uint64_t checksum = GetU64(p + 32);
    // lines < file size caps the resize below at the table's own size, whatever a damaged count
    // says; the exact size check then requires header plus 4 * (lines + 1) bytes.
    ok = ok && named == of && lines < static_cast<uint64_t>(st.st_size) &&
         static_cast<uint64_t>(st.st_size) == kHeaderBytes + 4 * (lines + 1);
    std::vector<uint32_t> bounds;
    std::string bytes;
    if (ok) {
        bounds.resize(static_cast<size_t>(lines) + 1);
        bytes.resize(4 * bounds.size());
        ok = ReadAt(fd, bytes.data(), bytes.size(), kHeaderBytes) == bytes.size();
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bounds.data(), bytes.data(), bytes.size());
    } else {
        for (size_t i = 0; i < bounds.size(); ++i) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
            bounds[i] = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        }
    }
    // Only reached once the header's identity equals of, so this checks the numbers, not the file
    // they name.
    if (ChecksumOf(of, bounds) != checksum) return std::nullopt;
    // The lines must cover the file, from its start or its byte-order mark, each of a byte
    // or more.
    if ((bounds[0] != 0 && bounds[0] != kBom.size()) ||
        bounds.back() != static_cast<uint64_t>(of.size))
        return std::nullopt;
    // Strictly ascending, so each line holds at least one byte.
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
        if (bounds[i] >= bounds[i + 1]) return std::nullopt;
    return bounds;
}

void WriteLineTableOf(const std::string& info_path) {
    const int fd = ::open(info_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw AppError(info_path + " を読めません: " + std::strerror(errno));
    struct stat before, after;
    BoundsFinder finder;
    // One buffer is reused for every read.
    std::string piece(1 << 20, '\0');
    bool ok = ::fstat(fd, &before) == 0;
    // The loop stops at a failed read (ok false) or a zero-byte read (end of file).
    for (int64_t at = 0; ok;) {
        const std::optional<size_t> got = ReadAt(fd, piece.data(), piece.size(), at);
        ok = got.has_value();
        if (!got || *got == 0) break;
        finder.Feed(std::string_view(piece.data(), *got));
        at += static_cast<int64_t>(*got);
    }
    ok = ok && ::fstat(fd, &after) == 0;
    ::close(fd);
    if (!ok) throw AppError(info_path + " を読めません");
    const FileIdentity id = IdentityOfStat(before);
    // Identity is compared before and after reading to catch a file changed meanwhile; sizes of
    // 2^32 and over cannot be held in u32 bounds.
    if (IdentityOfStat(after) != id || id.size >= (int64_t{1} << 32))
        throw AppError(info_path + " の行の表を作れません");
    const std::vector<uint32_t> bounds = finder.Finish();
    // The bytes read must match the size fstat gave.
    if (bounds.back() != static_cast<uint64_t>(id.size))
        throw AppError(info_path + " の行の表を作れません");
    const std::string table = LineTablePath(info_path);
    const std::string staged = table + std::string(kStagedSuffix);
    // Staging then renaming means readers see the old table or the whole new one.
    WriteLineTable(staged, id, bounds);
    if (::rename(staged.c_str(), table.c_str()) != 0) {
        ::unlink(staged.c_str());
        throw AppError(CannotWriteMessage(table));
    }
}

}  // namespace index_files
