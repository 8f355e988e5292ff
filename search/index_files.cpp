/*
 * Formats and parses the information file's document lines, loads that file for searches, and
 * reads and writes catalogue records. LoadInformationFile keeps one parsed copy in a mutex-guarded
 * cache keyed by path and identity. It reads the file through its line table when the table
 * matches, and otherwise reads it whole and splits it with InformationFile::Parse. CatalogueWriter
 * stores folded blocks plus a map holding one bit per catalogue byte, and ShownCatalogue reads the
 * same two files to undo the folding. InformationFileWriter streams lines to a staged file while
 * collecting line bounds for its table, and PublishInformationFile then renames the table and the
 * file into place, in that order.
 */
#include "search/index_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>

#include "platform/program_files.h"
#include "search/line_pages.h"
#include "search/line_table.h"
#include "search/normalize.h"
#include "text/app_error.h"
#include "text/record_field.h"
#include "text/text_file.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace index_files {

namespace {

// The UTF-8 byte-order mark, which Parse skips when it validates and splits a file.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Reads up to n bytes at offset; a failed read counts as nothing read.
size_t ReadUpTo(int fd, char* out, size_t n, int64_t offset) {
    return ::ReadAt(fd, out, n, offset).value_or(0);
}

// At most two parts: the caller's array is copied into a two-slot local array, so count must not
// exceed 2. A partial write drops the parts it finished and moves into the rest. For parts of 10
// and 5 bytes, a write of 12 drops the first part and leaves 3 bytes of the second. Writes
// interrupted by a signal are retried.
bool WriteAllAt(int fd, const struct iovec* parts, int count, int64_t offset) {
    struct iovec local[2];
    for (int i = 0; i < count; ++i) local[i] = parts[i];
    int first = 0;
    while (first < count) {
        ssize_t n = ::pwritev(fd, local + first, count - first, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        offset += n;
        size_t left = static_cast<size_t>(n);
        while (first < count && left >= local[first].iov_len) {
            left -= local[first].iov_len;
            ++first;
        }
        if (first < count) {
            local[first].iov_base = static_cast<char*>(local[first].iov_base) + left;
            local[first].iov_len -= left;
        }
    }
    return true;
}

// A block as the catalogues store it: valid UTF-8, cut at a character boundary.
std::string StorableBlock(std::string_view block, size_t limit) {
    // Repair comes before the cut, so the limit applies to the repaired bytes, whose length can
    // differ from the block's.
    std::string text = IsValidUtf8(block) ? std::string(block) : RepairUtf8(block);
    text.resize(CutAtCharBoundary(text, limit));
    return text;
}

// The single cached file shared by every caller; path and file are only replaced together, under
// mutex.
struct Cache {
    std::mutex mutex;
    std::string path;
    std::shared_ptr<const InformationFile> file;
};

Cache& TheCache() {
    // A function-local static is initialised once, even when first reached from several threads.
    static Cache cache;
    return cache;
}

}  // namespace

// Prefix, decimal n, suffix: n = 3 puts "3" between kDisplayCataloguePrefix and kCatalogueSuffix.
std::string DisplayCatalogueName(int32_t n) {
    return program_files::kDisplayCataloguePrefix + std::to_string(n) +
           program_files::kCatalogueSuffix;
}

std::string ShownMapName(int32_t n) {
    return program_files::kShownMapPrefix + std::to_string(n) + program_files::kCatalogueSuffix;
}

std::string FoldedCatalogueName(int32_t n) {
    return program_files::kFoldedCataloguePrefix + std::to_string(n) +
           program_files::kCatalogueSuffix;
}

bool IsStorableField(std::string_view text) {
    if (text.find(kFieldSeparator) != std::string_view::npos) return false;
    if (text.find_first_of("\r\n") != std::string_view::npos) return false;
    // The empty check keeps back() defined for an empty field.
    if (!text.empty() && text.back() == ';') return false;
    return IsValidUtf8(text);
}

// The numeric fields need no check: std::to_string yields only digits and a minus sign, so a dead
// line's offset prints as "-1".
std::optional<std::string> FormatDocumentLine(const DocumentLine& doc) {
    if (!IsStorableField(doc.path) || !IsStorableField(doc.date) || !IsStorableField(doc.extra))
        return std::nullopt;
    std::string line;
    // The 64 spare bytes are only a guess for the separators and numbers; a longer line just
    // reallocates.
    line.reserve(doc.path.size() + doc.date.size() + doc.extra.size() + 64);
    line += doc.path;
    // Fields 1 to 7 follow the path in DocumentLine order, each after a separator, so a line has
    // seven separators.
    for (const std::string& field : {doc.date, doc.extra, std::to_string(doc.size),
                                     std::to_string(doc.catalogue), std::to_string(doc.path_length),
                                     std::to_string(doc.text_length), std::to_string(doc.offset)}) {
        line += kFieldSeparator;
        line += field;
    }
    return line;
}

namespace {

// The numeric fields of a document line already split into its eight fields.
DocumentLine NumbersOf(const std::array<std::string_view, 8>& f) {
    // Fields 0 to 2 stay empty here; only ParseDocumentLine fills them.
    DocumentLine doc;
    doc.size = ReadDecimal(f[3]);
    doc.catalogue = ReadDecimal(f[4]);
    doc.path_length = ReadDecimal(f[5]);
    doc.text_length = ReadDecimal(f[6]);
    doc.offset = ReadDecimal(f[7]);
    return doc;
}

}  // namespace

DocumentLine ParseDocumentNumbers(std::string_view line) {
    return NumbersOf(RecordFields<8>(line));
}

DocumentLine ParseDocumentLine(std::string_view line) {
    const auto f = RecordFields<8>(line);
    DocumentLine doc = NumbersOf(f);
    doc.path = std::string(f[0]);
    doc.date = std::string(f[1]);
    doc.extra = std::string(f[2]);
    return doc;
}

// The modification time becomes nanoseconds: tv_sec 2 and tv_nsec 5 give 2000000005.
FileIdentity IdentityOfStat(const struct stat& st) {
    return {static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<uint64_t>(st.st_ino)};
}

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
    struct stat st;
    // A missing file and any other stat failure both give no identity.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return IdentityOfStat(st);
}

InformationFile::InformationFile() = default;
InformationFile::~InformationFile() = default;

void InformationFile::ReadGroupOf(size_t i) const { pages_->Read(i >> kGroupShift); }

// start is left at 0 for Parse to set, and the size field is not kept. path_length_in_line lets
// path() view field 0 without copying it.
InformationFile::Entry InformationFile::ParseEntry(std::string_view line) {
    Entry e;
    e.length = line.size();
    const auto f = RecordFields<8>(line);
    e.path_length_in_line = f[0].size();
    e.catalogue = ReadDecimal(f[4]);
    e.path_length = ReadDecimal(f[5]);
    e.text_length = ReadDecimal(f[6]);
    e.offset = ReadDecimal(f[7]);
    return e;
}

std::shared_ptr<const InformationFile> InformationFile::Parse(std::string bytes,
                                                              std::optional<FileIdentity> id) {
    auto file = std::make_shared<InformationFile>();
    // The byte-order mark is skipped only for checking and splitting: whole_text_ keeps it, so
    // each start is an offset into the full bytes.
    size_t skip = std::string_view(bytes).substr(0, kBom.size()) == kBom ? kBom.size() : 0;
    if (!IsValidUtf8(std::string_view(bytes).substr(skip))) throw AppError(kUtf8MappingError);
    file->whole_text_ = std::move(bytes);
    file->identity_ = id;
    // The view is taken after the move, so it points into the buffer the file owns.
    std::string_view text = file->whole_text_;
    size_t start = skip;
    size_t n = text.size();
    auto add = [&](size_t begin, size_t end) {
        Entry e = ParseEntry(text.substr(begin, end - begin));
        e.start = begin;
        file->whole_entries_.push_back(e);
    };
    // A CR LF pair ends one line, and a lone CR or LF ends one too. "a\r\nb" gives lines [0,1) and
    // [3,4). "a\n\nb" gives an empty middle line.
    for (size_t i = skip; i < n; ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n') continue;
        add(start, i);
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A last line without a line end is still added; a trailing line end adds no empty entry.
    if (start < n) add(start, n);
    // The pointers are taken only after every push_back, since growing the vector would move its
    // data.
    file->text_ = file->whole_text_.data();
    file->entries_ = file->whole_entries_.data();
    file->size_ = file->whole_entries_.size();
    return file;
}

std::shared_ptr<const InformationFile> LoadInformationFile(const std::string& path) {
    // One empty file with no identity, made once and returned for every file that cannot be opened
    // or read.
    static const std::shared_ptr<const InformationFile> kNoFile =
        InformationFile::Parse(std::string(), std::nullopt);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kNoFile;
    struct stat st;
    // Anything but a regular file, such as a directory, counts as no file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kNoFile;
    }
    FileIdentity id = IdentityOfStat(st);
    Cache& cache = TheCache();
    // The lock is held through the read, so the cache's path and file stay paired, and concurrent
    // loads of a changed file read it once.
    std::lock_guard<std::mutex> lock(cache.mutex);
    const bool same = cache.file && cache.path == path && cache.file->identity() == id;
    // A cached copy is reused unless its pages found the table mismatched. In that case same stays
    // true, the table is skipped below, and the file is read whole.
    if (same && !(cache.file->pages_ && cache.file->pages_->mismatched())) {
        ::close(fd);
        return cache.file;
    }
    // The identity is that of the opened file, so the text read belongs to it even when the
    // indexer renames a new file over the name meanwhile. Its lines are read through its
    // table unless the table was found not to match it.
    const std::string table = LineTablePath(path);
    if (std::optional<std::vector<uint32_t>> bounds =
            same ? std::nullopt : ReadLineTable(table, id)) {
        // From here the descriptor belongs to the pages, which is why this branch never closes it
        // after they are made.
        auto file = std::make_shared<InformationFile>();
        try {
            file->pages_ = std::make_unique<const LinePages>(fd, std::move(*bounds), path, table);
        } catch (...) {
            ::close(fd);  // the pages own it only once they are made
            throw;
        }
        file->text_ = file->pages_->text();
        file->entries_ = file->pages_->entries();
        file->size_ = file->pages_->size();
        file->groups_read_ = file->pages_->groups_read();
        file->identity_ = id;
        cache.path = path;
        cache.file = file;
        return file;
    }
    // The size comes from fstat. A shorter read, as when the file shrank meanwhile, is treated as
    // no file rather than parsed in part.
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = ReadUpTo(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    if (got != bytes.size()) return kNoFile;
    // When Parse throws for bytes that are not UTF-8, the cache keeps its previous file.
    auto file = InformationFile::Parse(std::move(bytes), id);
    cache.path = path;
    cache.file = file;
    return file;
}

CatalogueReader::~CatalogueReader() { Close(); }

bool CatalogueReader::Open(const std::string& file) {
    // Closing first means a failed Open leaves nothing open.
    Close();
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

void CatalogueReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Close may be called repeatedly; fd_ is -1 afterwards.
    fd_ = -1;
}

RecordSizes CatalogueReader::Read(int64_t offset, int32_t path_length, int32_t text_length,
                                  char* head, size_t head_capacity, char* body,
                                  size_t body_capacity) const {
    RecordSizes sizes;
    if (fd_ < 0 || offset < 0) return sizes;
    size_t head_want =
        path_length > 0 ? std::min(static_cast<size_t>(path_length), head_capacity) : 0;
    size_t body_want =
        text_length > 0 ? std::min(static_cast<size_t>(text_length), body_capacity) : 0;
    // One read is used only when the whole path block fits in head, since only then does the text
    // block start right after head's bytes. With path_length 10 and head_capacity 8, head_want is
    // 8, so two reads are made and the body is read from offset + 10.
    if (head_want == static_cast<size_t>(std::max(path_length, 0))) {
        // The two blocks lie side by side in the file: one read fills both buffers.
        struct iovec parts[2] = {{head, head_want}, {body, body_want}};
        struct iovec* part = parts;
        int count = 2;
        size_t done = 0;
        bool failed = false;
        // Empty parts, such as a head when path_length is 0, are dropped before reading. A read of
        // 0 bytes means end of file, and partial reads resume as in WriteAllAt.
        while (count > 0) {
            if (part->iov_len == 0) {
                ++part;
                --count;
                continue;
            }
            ssize_t got = ::preadv(fd_, part, count, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                failed = true;  // a failed read counts as nothing read
                break;
            }
            if (got == 0) break;
            done += static_cast<size_t>(got);
            size_t left = static_cast<size_t>(got);
            while (count > 0 && left >= part->iov_len) {
                left -= part->iov_len;
                ++part;
                --count;
            }
            if (count > 0) {
                part->iov_base = static_cast<char*>(part->iov_base) + left;
                part->iov_len -= left;
            }
        }
        // The first head_want bytes delivered belong to head. With head_want 10, body_want 20 and
        // 15 bytes done, head is 10 and body is 5. After an error, body is 0 and head keeps its
        // bytes only if it was filled.
        sizes.head = std::min(done, head_want);
        if (failed && sizes.head < head_want) sizes.head = 0;
        sizes.body = failed ? 0 : done - sizes.head;
        return sizes;
    }
    // Each read fails on its own; a failed read gives 0 for its buffer only.
    sizes.head = ReadUpTo(fd_, head, head_want, offset);
    sizes.body = ReadUpTo(fd_, body, body_want, offset + path_length);
    return sizes;
}

namespace {
// Records are written out in chunks that start and end on multiples of this size in the
// file, not one write a record: the page cache then holds a catalogue in large pages, which
// the viewer's reads of many texts copy out with less work per page than small ones.
constexpr size_t kCatalogueChunkBytes = 1u << 20;
}  // namespace

CatalogueWriter::~CatalogueWriter() {
    if (!is_open()) return;
    // Any write failure is ignored here, and the files are closed without fsync.
    WriteOut(true);  // a writer dropped unclosed still leaves its records in the files
    ::close(folded_fd_);
    ::close(map_fd_);
}

bool CatalogueWriter::WriteOut(bool all) {
    const int64_t chunk = static_cast<int64_t>(kCatalogueChunkBytes);
    // folded_pending_ always begins at file byte written_. With size_ at 2.5 MiB and written_ at 1
    // MiB, upto is 2 MiB, so 1 MiB is written and 0.5 MiB stays pending.
    const int64_t upto = all ? size_ : size_ / chunk * chunk;
    if (upto > written_) {
        const size_t n = static_cast<size_t>(upto - written_);
        struct iovec folded = {folded_pending_.data(), n};
        if (!WriteAllAt(folded_fd_, &folded, 1, written_)) {
            failed_name_ = &folded_name_;
            return false;
        }
        folded_pending_.erase(0, n);
        written_ = upto;
    }
    // The map's bytes up to the one the next record may still add bits to; all at the end.
    const int64_t map_upto = all ? (size_ + 7) / 8 : size_ / 8 / chunk * chunk;
    if (map_upto > map_written_) {
        const size_t n = static_cast<size_t>(map_upto - map_written_);
        struct iovec map = {map_pending_.data(), n};
        if (!WriteAllAt(map_fd_, &map, 1, map_written_)) {
            failed_name_ = &map_name_;
            return false;
        }
        // A last byte written whole but not yet full stays pending for the next bits.
        const size_t done = all && size_ % 8 != 0 ? n - 1 : n;
        map_pending_.erase(0, done);
        map_written_ += static_cast<int64_t>(done);
    }
    return true;
}

void CatalogueWriter::Open(const std::string& folded_file, const std::string& map_file,
                           bool truncate) {
    if (is_open()) Close();
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    int folded = ::open(folded_file.c_str(), flags, 0644);
    if (folded < 0) throw AppError(CannotWriteMessage(folded_file));
    // An older indexer's catalogue has no map: one that holds records is never appended to.
    struct stat st;
    // An empty folded file gets a fresh, truncated map. Otherwise the map is opened without
    // O_CREAT, so a catalogue holding records but lacking a map fails to open.
    const bool empty = ::fstat(folded, &st) == 0 && st.st_size == 0;
    int map = ::open(map_file.c_str(), empty ? (flags | O_TRUNC) : (flags & ~O_CREAT), 0644);
    if (map < 0) {
        ::close(folded);
        throw AppError(CannotWriteMessage(map_file));
    }
    struct stat a, b;
    const bool sizes_read = ::fstat(folded, &a) == 0 && ::fstat(map, &b) == 0;
    const int64_t size = sizes_read ? static_cast<int64_t>(a.st_size) : 0;
    std::string partial;
    // The map covers every byte of the catalogue; the bits of a last byte that is not full
    // are taken up again, and any past the catalogue's end (left by a run that was cut
    // short) cleared.
    bool ok = sizes_read && static_cast<int64_t>(b.st_size) >= (size + 7) / 8;
    if (ok && size % 8 != 0) {
        partial.resize(1);
        ok = ReadUpTo(map, partial.data(), 1, size / 8) == 1;
        partial[0] =
            static_cast<char>(static_cast<unsigned char>(partial[0]) & ((1u << (size % 8)) - 1));
    }
    if (!ok) {
        ::close(folded);
        ::close(map);
        throw AppError(CannotWriteMessage(map_file));
    }
    folded_fd_ = folded;
    map_fd_ = map;
    size_ = written_ = size;
    map_written_ = size / 8;
    folded_pending_.clear();
    map_pending_ = std::move(partial);
    folded_name_ = folded_file;
    map_name_ = map_file;
}

void CatalogueWriter::Close() {
    if (!is_open()) return;
    // Both files are flushed and closed whatever failed before, and the writer is reset before any
    // throw, so it ends closed even when Close throws. The write error is reported first, then the
    // folded file, then the map.
    const bool written = WriteOut(true);
    bool folded_ok = ::fsync(folded_fd_) == 0;
    folded_ok = ::close(folded_fd_) == 0 && folded_ok;
    bool map_ok = ::fsync(map_fd_) == 0;
    map_ok = ::close(map_fd_) == 0 && map_ok;
    folded_fd_ = map_fd_ = -1;
    folded_pending_.clear();
    map_pending_.clear();
    if (!written) throw AppError(CannotWriteMessage(*failed_name_));
    if (!folded_ok) throw AppError(CannotWriteMessage(folded_name_));
    if (!map_ok) throw AppError(CannotWriteMessage(map_name_));
}

void CatalogueWriter::MarkChanges(std::string_view shown, std::string_view folded, int64_t at) {
    const int64_t end = at + static_cast<int64_t>(shown.size());
    // This grows the pending map to the byte holding the block's last bit. New bytes start at
    // zero; a partly filled byte keeps its bits.
    map_pending_.resize(static_cast<size_t>((end + 7) / 8 - map_written_), '\0');
    // Only the first byte of each changed character gets a bit. A changed character at at = 13
    // sets bit 5 of map byte 1. The step is clamped at the block's end.
    for (size_t i = 0; i < shown.size(); i += CharStep(static_cast<unsigned char>(shown[i]))) {
        const size_t n = std::min(CharStep(static_cast<unsigned char>(shown[i])), shown.size() - i);
        if (shown.compare(i, n, folded.substr(i, n)) == 0) continue;
        const int64_t bit = at + static_cast<int64_t>(i);
        map_pending_[static_cast<size_t>(bit / 8 - map_written_)] |=
            static_cast<char>(1u << (bit % 8));
    }
}

std::optional<RecordPlacement> CatalogueWriter::Append(std::string_view path_block,
                                                       std::string_view text_block,
                                                       FoldedBlocks* stored) {
    if (!is_open()) throw AppError(CannotWriteMessage(folded_name_));
    // The check is made on the record's start, so the offset stored below always fits in 32 bits.
    if (size_ > INT32_MAX) return std::nullopt;
    std::string path = StorableBlock(path_block, kMaxPathBlock);
    std::string text = StorableBlock(text_block, kMaxTextBlock);
    std::string folded_path = FoldedCopy(path);
    std::string folded_text = FoldedCopy(text);
    // Valid UTF-8 folds without changing any length; the record layout depends on it.
    if (folded_path.size() != path.size() || folded_text.size() != text.size())
        throw AppError(CannotWriteMessage(folded_name_));
    // Both blocks are marked at their catalogue positions before size_ advances: the path at size_
    // and the text right after it.
    MarkChanges(path, folded_path, size_);
    MarkChanges(text, folded_text, size_ + static_cast<int64_t>(path.size()));
    folded_pending_ += folded_path;
    folded_pending_ += folded_text;
    RecordPlacement placement;
    placement.offset = static_cast<int32_t>(size_);
    placement.path_length = static_cast<int32_t>(path.size());
    placement.text_length = static_cast<int32_t>(text.size());
    size_ += static_cast<int64_t>(path.size() + text.size());
    if (!WriteOut(false)) throw AppError(CannotWriteMessage(*failed_name_));
    if (stored) *stored = {std::move(folded_path), std::move(folded_text)};
    return placement;
}

bool ShownCatalogue::Open(const std::string& app_dir, int32_t n) {
    Close();
    // Whether the map opens decides the file. With a map, the folded catalogue is read and
    // unfolded; without one, the display catalogue is read as stored.
    map_fd_ = ::open((app_dir + ShownMapName(n)).c_str(), O_RDONLY | O_CLOEXEC);
    const std::string text_file =
        app_dir + (map_fd_ >= 0 ? FoldedCatalogueName(n) : DisplayCatalogueName(n));
    if (reader_.Open(text_file)) return true;
    // When the text file cannot be opened, the map opened above is closed too.
    Close();
    return false;
}

void ShownCatalogue::Close() {
    reader_.Close();
    if (map_fd_ >= 0) ::close(map_fd_);
    map_fd_ = -1;
}

void ShownCatalogue::Unfold(char* block, size_t length, int64_t at) const {
    if (length == 0) return;
    // The map bytes cover the block's bits. For at = 13 and length 10, that is map bytes 1 and 2,
    // for bits 13 to 22.
    std::string map(static_cast<size_t>((at + static_cast<int64_t>(length) + 7) / 8 - at / 8),
                    '\0');
    map.resize(ReadUpTo(map_fd_, map.data(), map.size(), at / 8));  // a short map unfolds less
    // Only first-byte bits are tested, by stepping one character at a time. Bit 13 sits in map[0]
    // at bit 5 when reading starts at map byte 1.
    for (size_t i = 0; i < length; i += CharStep(static_cast<unsigned char>(block[i]))) {
        const int64_t bit = at + static_cast<int64_t>(i);
        const size_t byte = static_cast<size_t>(bit / 8 - at / 8);
        if (byte >= map.size()) break;
        if (static_cast<unsigned char>(map[byte]) & (1u << (bit % 8)))
            UnfoldCharacter(block + i,
                            std::min(CharStep(static_cast<unsigned char>(block[i])), length - i));
    }
}

RecordSizes ShownCatalogue::Read(int64_t offset, int32_t path_length, int32_t text_length,
                                 char* head, size_t head_capacity, char* body,
                                 size_t body_capacity) const {
    RecordSizes sizes =
        reader_.Read(offset, path_length, text_length, head, head_capacity, body, body_capacity);
    if (map_fd_ < 0 || offset < 0) return sizes;
    Unfold(head, sizes.head, offset);
    // The body is unfolded at its place in the file, path_length bytes past offset, not after the
    // bytes head received; a negative path_length counts as 0.
    Unfold(body, sizes.body, offset + std::max(path_length, 0));
    return sizes;
}

namespace {
// Written a megabyte at a time: the file of a large index is not held in memory.
constexpr size_t kInformationChunkBytes = 1u << 20;
}  // namespace

InformationFileWriter::InformationFileWriter(std::string staged_file)
    : file_(std::move(staged_file)) {
    // The staged file is always emptied, so each writer starts with no lines.
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw AppError(CannotWriteMessage(file_));
    pending_.reserve(kInformationChunkBytes);
}

InformationFileWriter::~InformationFileWriter() {
    // fd_ is still open only when Finish did not run, so the unfinished staged file is removed.
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(file_.c_str());
}

void InformationFileWriter::Append(std::string_view line) {
    pending_ += line;
    pending_ += "\r\n";
    ++lines_;
    if (table_) {
        // The table holds the file's lines only while each line appended is one line of it,
        // within what its 32-bit bounds can name.
        const int64_t end = at_ + static_cast<int64_t>(pending_.size());
        if (line.find_first_of("\r\n") == std::string_view::npos && end <= UINT32_MAX) {
            bounds_.push_back(static_cast<uint32_t>(end));
        } else {
            table_ = false;
            // Swapping with an empty vector frees the bounds, which are no longer needed.
            std::vector<uint32_t>().swap(bounds_);
        }
    }
    if (pending_.size() >= kInformationChunkBytes) WriteOut();
}

void InformationFileWriter::WriteOut() {
    // All pending bytes are written at at_. A failure throws, with pending_ kept.
    struct iovec part = {pending_.data(), pending_.size()};
    if (!WriteAllAt(fd_, &part, 1, at_)) throw AppError(CannotWriteMessage(file_));
    at_ += static_cast<int64_t>(pending_.size());
    pending_.clear();
}

FileIdentity InformationFileWriter::Finish() {
    WriteOut();
    struct stat st;
    // The identity comes from the flushed file, which the later rename keeps.
    bool ok = ::fsync(fd_) == 0 && ::fstat(fd_, &st) == 0;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (!ok) {
        ::unlink(file_.c_str());
        throw AppError(CannotWriteMessage(file_));
    }
    const FileIdentity id = IdentityOfStat(st);
    // Without its table the file is read whole, as before there were tables.
    const std::string table = StagedLineTablePath(file_);
    try {
        if (table_)
            WriteLineTable(table, id, bounds_);
        else
            ::unlink(table.c_str());
    } catch (const AppError&) {
        ::unlink(table.c_str());
    }
    std::vector<uint32_t>().swap(bounds_);
    return id;
}

void PublishInformationFile(const std::string& staged_file, const std::string& final_file) {
    // The table first: until the file follows, it names a file not yet in place and is not
    // used. One that cannot be put in place is removed, not left to describe an older file.
    const std::string staged_table = StagedLineTablePath(staged_file);
    const std::string table = LineTablePath(final_file);
    if (::rename(staged_table.c_str(), table.c_str()) != 0) {
        ::unlink(staged_table.c_str());
        ::unlink(table.c_str());
    }
    // The rename replaces final_file in one step, so a reader opens either the old file or the new
    // one.
    if (::rename(staged_file.c_str(), final_file.c_str()) != 0)
        throw AppError(CannotWriteMessage(final_file));
}

}  // namespace index_files
