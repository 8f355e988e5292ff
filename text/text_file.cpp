/*
 * Reads text files as lines and writes them whole, over POSIX file descriptors. ReadFileBytes
 * loads a file into memory; VisitTextLines drops a leading byte-order mark, checks that all of the
 * rest is UTF-8 and only then hands lines to ForEachLine, and ReadTextLines collects what it hands
 * over. StreamTextLines splits the same way in fixed pieces, keeping an unfinished tail between
 * reads. WriteTextFile builds the whole file in memory, writes it to a temporary file beside the
 * target and renames it over the target, syncing the file and the folder in durable mode. WriteAll
 * and ReadAt go on over interrupted and short system calls.
 */
#include "text/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "text/app_error.h"
#include "text/utf8.h"

namespace {

// The UTF-8 encoding of U+FEFF: removed once from the start when reading, written first when
// asked.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The folder that holds path: what a rename in it changes.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "b.txt" gives ".", "/b.txt" gives "/" and "a/b.txt" gives "a".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the folder's entries (a rename into it) durable.
bool SyncFolder(const std::string& folder) {
    // O_DIRECTORY makes the open fail on anything but a folder; syncing a folder's descriptor
    // commits its entries, among them a rename into it.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    // The close runs even when the sync failed; the result is false if either failed.
    return (::close(fd) == 0) && ok;
}

}  // namespace

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write goes on from where it stopped: 4096 of 10000 bytes written leaves 5904 for
        // the next pass.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::optional<size_t> ReadAt(int fd, char* out, size_t n, int64_t offset) {
    size_t done = 0;
    while (done < n) {
        // Each pass reads at offset plus what is already read, so a short read or a retry goes on
        // where the last one stopped.
        ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset) + done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // Zero means end of file: the count returned is then below n.
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

namespace {

// Hands each line of text to visit, split as SplitLines splits it.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n') continue;
        visit(text.substr(start, i - start));
        // CR LF is one line end; a lone CR or LF is one too, so "a\r\rb" gives "a", "" and "b".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A last line with no end is still visited; a text that ends in a line end adds no empty line,
    // and an empty text visits nothing.
    if (start < text.size()) visit(text.substr(start));
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

size_t LineAt(std::string_view text, size_t offset) {
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    }
    return line;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Read in large pieces: the information file of a large index runs to a hundred megabytes.
    std::string bytes;
    struct stat st;
    // The size from fstat only reserves room; a failed fstat or a size of 0 still reads until end
    // of file.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char piece[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(piece, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool VisitTextLines(const std::string& path, const std::function<void(std::string_view)>& visit) {
    std::optional<std::string> bytes = ReadFileBytes(path);
    if (!bytes) return false;
    std::string_view text = *bytes;
    // Only a mark at the very start is removed, and only one.
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    size_t valid = ValidUtf8Length(text);
    // The whole text is checked before any line is handed over, so visit sees nothing from a file
    // that fails.
    if (valid != text.size()) throw UnreadableFileError(path, LineAt(text, valid));
    ForEachLine(text, visit);
    return true;
}

bool StreamTextLines(const std::string& path, const std::function<void(std::string_view)>& visit,
                     size_t piece_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Closes the descriptor on every way out, a throw from visit or hand_over among them.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    size_t line_number = 0;
    // Each line is checked as it is handed over, so the lines before a bad one have already gone
    // to visit, and line_number names the bad one.
    auto hand_over = [&](std::string_view line) {
        ++line_number;
        if (ValidUtf8Length(line) != line.size()) throw UnreadableFileError(path, line_number);
        visit(line);
    };
    // The bytes read and not yet handed over: the start of a line whose end has not come,
    // and a CR at the end of a piece, which may begin a CR LF.
    std::string pending;
    bool at_start = true;
    // At least one byte, since a read of zero bytes would return 0 and look like end of file.
    std::string piece(std::max<size_t>(piece_bytes, 1), '\0');
    for (;;) {
        ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw AppError(path + " を読み込めません");
        if (n == 0) break;
        pending.append(piece.data(), static_cast<size_t>(n));
        if (at_start) {
            // The bytes so far may be the start of a mark, for example a first read of only EF BB:
            // wait for more before deciding.
            if (pending.size() < kBom.size() && kBom.substr(0, pending.size()) == pending) continue;
            if (std::string_view(pending).substr(0, kBom.size()) == kBom)
                pending.erase(0, kBom.size());
            at_start = false;
        }
        size_t start = 0;
        for (size_t i = 0; i < pending.size(); ++i) {
            char c = pending[i];
            if (c != '\r' && c != '\n') continue;
            // The loop stops with start left before this line, so the line and its CR stay in
            // pending for the next piece.
            if (c == '\r' && i + 1 == pending.size()) break;  // its LF may be in the next piece
            hand_over(std::string_view(pending).substr(start, i - start));
            // Reading pending[i + 1] stays in range: a CR in the last place has already stopped
            // the loop.
            if (c == '\r' && pending[i + 1] == '\n') ++i;
            start = i + 1;
        }
        // Drops what was handed over; what stays is the unfinished line.
        pending.erase(0, start);
    }
    // What is left is a last line with no end, or one ended by a lone CR.
    if (!pending.empty()) {
        std::string_view last = pending;
        // Removing a lone CR at the end of the file gives the same line ForEachLine would.
        if (last.back() == '\r') last.remove_suffix(1);
        hand_over(last);
    }
    return true;
}

std::optional<std::vector<std::string>> ReadTextLines(const std::string& path) {
    std::vector<std::string> lines;
    // Nothing only when the file cannot be read; UnreadableFileError from VisitTextLines passes
    // through.
    if (!VisitTextLines(path, [&](std::string_view line) { lines.emplace_back(line); }))
        return std::nullopt;
    return lines;
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows links; a folder or other non-regular entry counts as absent.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CannotWriteMessage(const std::string& path) { return path + " に書き込めません"; }

void WriteTextFile(const std::string& path, const std::vector<std::string>& lines,
                   ByteOrderMark bom, FileSync sync, LineEnd line_end) {
    std::string data;
    if (bom == ByteOrderMark::kWith) data += kBom;
    for (const std::string& line : lines) {
        data += line;
        data += line_end == LineEnd::kLf ? "\n" : "\r\n";
    }
    // The temporary file sits in the target's folder, so the rename stays in one file system; the
    // process id keeps two processes from sharing a name.
    std::string temp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw AppError(CannotWriteMessage(path));
    bool ok = WriteAll(fd, data);
    if (ok && sync == FileSync::kDurable) ok = ::fsync(fd) == 0;
    // The descriptor is closed even after a failed write or sync; ok is false if any of the three
    // failed.
    ok = (::close(fd) == 0) && ok;
    // rename replaces the target in one step, so readers see the old file or the new one; on
    // failure the temporary file is removed.
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw AppError(CannotWriteMessage(path));
    }
    // Syncing the folder after the rename makes the new entry durable; when it fails the new file
    // is in place but AppError is still thrown.
    if (sync == FileSync::kDurable && !SyncFolder(FolderOf(path)))
        throw AppError(CannotWriteMessage(path));
}
