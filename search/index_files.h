// The indexer's output as the viewer reads it and the indexer writes it: the document lines
// of the information file "sindexi.dat", the catalogues, their records, and a parsed copy of
// the information file. A catalogue N is the folded catalogue "sindexc"+N+".dat", which the
// search reads, and the text as shown, which the pages read: an older indexer kept it whole
// in "sindex"+N+".dat"; now "sindexm"+N+".dat" keeps one bit a byte of the folded catalogue,
// set where a character was changed by the folding, and the shown text is made from the
// two as it is read (ShownCatalogue).
// This is the one module that knows these formats; the search, the result page and the
// indexer all go through it.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "senna/senna.h"

namespace index_files {

// Limits of one record: the viewer's buffers hold a path block of at most kMaxPathBlock
// bytes and a text block of at most kMaxTextBlock bytes. The writer cuts longer blocks at a
// character boundary; the reader never reads more than the buffer it is given.
inline constexpr size_t kMaxPathBlock = 100'009;
inline constexpr size_t kMaxTextBlock = 5'000'000;

// ---- Names (all files lie in AppDir) ----

std::string DisplayCatalogueName(int32_t n);  // "sindex" + n + ".dat"
std::string FoldedCatalogueName(int32_t n);   // "sindexc" + n + ".dat"
std::string ShownMapName(int32_t n);          // "sindexm" + n + ".dat"

// ---- Document lines ----

// One line of the information file: eight fields joined by ";;".
struct DocumentLine {
    std::string path;         // 0: full path of the document
    std::string date;         // 1: modification date, yyyymmdd
    std::string extra;        // 2: carried by the viewer, used by the indexer
    int64_t size = 0;         // 3: size in bytes (a value beyond 32 bits reads as 0)
    int32_t catalogue = 0;    // 4: catalogue number N, from 1
    int32_t path_length = 0;  // 5: bytes of the path block
    int32_t text_length = 0;  // 6: bytes of the text block
    int32_t offset = -1;      // 7: record offset in the catalogue pair; -1 for a dead line
};

// True when text can stand as a field that another follows: valid UTF-8, no ";;", no CR
// or LF, and no ";" at its end (it would join the separator and shift every later field).
bool IsStorableField(std::string_view text);

// The line for doc, or nothing when path, date or extra is not storable (the indexer then
// leaves the document out).
std::optional<std::string> FormatDocumentLine(const DocumentLine& doc);

// Reads the eight fields of a line the way the viewer does: RecordField, numbers as signed
// 32-bit decimals with 0 for anything else (so a size of 2^31 or more reads as 0).
DocumentLine ParseDocumentLine(std::string_view line);
// The same with the three text fields left empty, for a reader that keeps the line itself.
DocumentLine ParseDocumentNumbers(std::string_view line);

// ---- Identity of the information file ----

// What tells one version of the information file from another.
struct FileIdentity {
    int64_t size = 0;
    int64_t mtime_ns = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOfFile(const std::string& path);
// The identity of a file from its status.
FileIdentity IdentityOfStat(const struct stat& st);
inline sen_file_identity ToSenna(const FileIdentity& id) {
    return {id.size, id.mtime_ns, static_cast<unsigned long long>(id.inode)};
}
inline FileIdentity FromSenna(const sen_file_identity& id) {
    return {id.size, id.mtime_ns, static_cast<uint64_t>(id.inode)};
}

// ---- The parsed information file ----

class LinePages;

// The information file as one search sees it: the raw lines (without BOM and line ends) and
// the numeric fields the search needs, parsed once. Read whole, or line by line as they are
// asked for when the table of lines beside the file describes it (search/line_pages).
class InformationFile {
  public:
    struct Entry {
        size_t start = 0;  // the line's bytes in the text that holds it
        size_t length = 0;
        size_t path_length_in_line = 0;  // field 0 is the line's first bytes
        int32_t catalogue = 0;           // fields 4 to 7, read as by ParseDocumentLine
        int32_t path_length = 0;
        int32_t text_length = 0;
        int32_t offset = 0;
    };

    InformationFile();
    ~InformationFile();
    InformationFile(const InformationFile&) = delete;
    InformationFile& operator=(const InformationFile&) = delete;

    size_t size() const { return size_; }
    // Line i (below size()). A file read as asked reads the line's group first, and throws
    // AppError(kUtf8MappingError) when it is not UTF-8, or AppError naming the file when it
    // cannot be read or its lines are not where its table says.
    const Entry& entry(size_t i) const {
        Need(i);
        return entries_[i];
    }
    std::string_view line(size_t i) const {
        const Entry& e = entry(i);
        return std::string_view(text_ + e.start, e.length);
    }
    std::string_view path(size_t i) const {
        const Entry& e = entry(i);
        return std::string_view(text_ + e.start, e.path_length_in_line);
    }
    // The identity of the file read; absent when there was no file.
    const std::optional<FileIdentity>& identity() const { return identity_; }

    // Parses bytes (a leading byte-order mark skipped, lines at CR LF, CR or LF). Throws
    // AppError(kUtf8MappingError) when they are not UTF-8.
    static std::shared_ptr<const InformationFile> Parse(std::string bytes,
                                                        std::optional<FileIdentity> id);
    // The entry of one line (start 0), its fields read as by ParseDocumentLine.
    static Entry ParseEntry(std::string_view line);

    // A file read as asked is read 2^kGroupShift lines at a time.
    static constexpr size_t kGroupShift = 6;

  private:
    friend std::shared_ptr<const InformationFile> LoadInformationFile(const std::string& path);

    // Reads the group of line i unless it was read, when the file is read as asked.
    void Need(size_t i) const {
        if (groups_read_ != nullptr &&
            !groups_read_[i >> kGroupShift].load(std::memory_order_acquire))
            ReadGroupOf(i);
    }
    void ReadGroupOf(size_t i) const;

    // The file read whole.
    std::string whole_text_;
    std::vector<Entry> whole_entries_;
    // Or read as asked: it holds the text and the entries.
    std::unique_ptr<const LinePages> pages_;
    // The text and the entries of either.
    const char* text_ = nullptr;
    const Entry* entries_ = nullptr;
    size_t size_ = 0;
    const std::atomic<bool>* groups_read_ = nullptr;  // by group, when read as asked
    std::optional<FileIdentity> identity_;
};

// The information file at path as it is now. The parsed copy of the last file read is kept
// and returned again while the file's identity (taken from the opened file) is unchanged.
// When the table of lines beside it (search/line_table) describes the file, its lines are
// read as they are asked for; otherwise the file is read whole. An empty file (identity
// absent) when it does not exist or cannot be read. Throws AppError when a file read whole
// is not UTF-8.
std::shared_ptr<const InformationFile> LoadInformationFile(const std::string& path);

// ---- Reading catalogue records ----

// Bytes that reading a record delivered into each buffer.
struct RecordSizes {
    size_t head = 0;
    size_t body = 0;
};

// One catalogue file opened for reading (the search keeps one open while consecutive
// candidates use the same catalogue number).
class CatalogueReader {
  public:
    CatalogueReader() = default;
    ~CatalogueReader();
    CatalogueReader(const CatalogueReader&) = delete;
    CatalogueReader& operator=(const CatalogueReader&) = delete;

    // Opens file (a full path); false when it cannot be opened (nothing is open then).
    bool Open(const std::string& file);
    void Close();
    bool is_open() const { return fd_ >= 0; }

    // Reads the record at offset: the path block (path_length bytes, at most head_capacity
    // of them) into head and the text block, which starts path_length bytes after offset,
    // (at most body_capacity of text_length bytes) into body. Short or failed reads give
    // fewer bytes (0 on an error); negative lengths or offset read nothing.
    RecordSizes Read(int64_t offset, int32_t path_length, int32_t text_length, char* head,
                     size_t head_capacity, char* body, size_t body_capacity) const;

  private:
    int fd_ = -1;
};

// The records of one catalogue as the pages show them: the folded catalogue with the
// characters its map marks unfolded again, or the display file of an older indexer's
// catalogue, which has no map.
class ShownCatalogue {
  public:
    ShownCatalogue() = default;
    ~ShownCatalogue() { Close(); }
    ShownCatalogue(const ShownCatalogue&) = delete;
    ShownCatalogue& operator=(const ShownCatalogue&) = delete;

    // Opens catalogue n of app_dir (ending in '/'); false when it cannot be opened.
    bool Open(const std::string& app_dir, int32_t n);
    void Close();
    bool is_open() const { return reader_.is_open(); }

    // As CatalogueReader::Read, the blocks as shown.
    RecordSizes Read(int64_t offset, int32_t path_length, int32_t text_length, char* head,
                     size_t head_capacity, char* body, size_t body_capacity) const;

  private:
    // Unfolds the characters of block, which starts at byte at of the catalogue, that the
    // map marks. A map that cannot be read leaves them folded.
    void Unfold(char* block, size_t length, int64_t at) const;

    CatalogueReader reader_;
    int map_fd_ = -1;
};

// ---- Writing (the indexer) ----

// Where an appended record landed and what the document line must say of it.
struct RecordPlacement {
    int32_t offset = 0;
    int32_t path_length = 0;
    int32_t text_length = 0;
};

// The folded blocks of a record as the catalogue stores them: what the full-text index must
// be given, so that its positions describe the stored bytes.
struct FoldedBlocks {
    std::string path;
    std::string text;
};

// Appends records to one catalogue: the folded file gets the blocks' FoldLetters copies, the
// map a bit for each byte of them, set on the first byte of each character the folding
// changed.
class CatalogueWriter {
  public:
    CatalogueWriter() = default;
    ~CatalogueWriter();
    CatalogueWriter(const CatalogueWriter&) = delete;
    CatalogueWriter& operator=(const CatalogueWriter&) = delete;

    // Opens the folded catalogue and its map at the two full paths; truncate makes them
    // empty, else records are appended after what the folded file holds, and the map must
    // cover it (a catalogue of an older indexer has none). Throws AppError when a file
    // cannot be opened or the map does not cover the catalogue.
    void Open(const std::string& folded_file, const std::string& map_file, bool truncate);
    // Writes out what is pending, flushes and closes both files; throws AppError when the
    // data cannot be written. Records are held in memory until about a megabyte has
    // gathered; a writer dropped without Close writes them out all the same.
    void Close();
    bool is_open() const { return folded_fd_ >= 0; }

    // Appends one record. Each block is first made valid UTF-8 (ill-formed bytes become
    // U+FFFD) so folding keeps every byte length, then cut at a character boundary to
    // kMaxPathBlock / kMaxTextBlock. The indexer normalises the text block beforehand
    // (NormalizeSpacingInPlace); the path block is the real path. Nothing when the catalogue
    // is full (its size is past what a 32-bit offset can name): the caller starts catalogue
    // N + 1.
    // Throws AppError when writing out the records gathered so far fails. stored, when given,
    // receives the folded blocks written.
    std::optional<RecordPlacement> Append(std::string_view path_block, std::string_view text_block,
                                          FoldedBlocks* stored = nullptr);

    // Bytes in each file so far, counting records not yet written out.
    int64_t size() const { return size_; }

  private:
    // Writes the pending bytes of both files out up to the last chunk boundary they reach,
    // or all of them; false, naming the file in failed_name_, when a write fails.
    bool WriteOut(bool all);
    // Sets the map's bits of the characters of shown (a block placed at byte at) that
    // differ in folded.
    void MarkChanges(std::string_view shown, std::string_view folded, int64_t at);

    int folded_fd_ = -1;
    int map_fd_ = -1;
    int64_t size_ = 0;         // records appended, written out or pending
    int64_t written_ = 0;      // of them, bytes in the folded file
    int64_t map_written_ = 0;  // bytes of the map in its file; map_pending_ follows them
    std::string folded_pending_;
    std::string map_pending_;
    std::string folded_name_;
    std::string map_name_;
    const std::string* failed_name_ = nullptr;
};

// Writes the information file's lines (each followed by CR LF, no byte-order mark) to a
// staged file as they come, a megabyte at a time, so that a large index's lines are never
// all held in memory. Finish flushes it to disk, stages its table of lines beside it
// (StagedLineTablePath) and returns the identity of that file, which a rename keeps: record
// it with sen_index_set_info_identity, publish the index, then PublishInformationFile. A
// writer dropped unfinished removes its file. Throws AppError when the file cannot be
// written; a table that cannot be written is left out, and searches read the file whole.
class InformationFileWriter {
  public:
    explicit InformationFileWriter(std::string staged_file);
    ~InformationFileWriter();
    InformationFileWriter(const InformationFileWriter&) = delete;
    InformationFileWriter& operator=(const InformationFileWriter&) = delete;

    void Append(std::string_view line);
    // Lines appended so far.
    size_t lines() const { return lines_; }
    FileIdentity Finish();

  private:
    void WriteOut();

    std::string file_;
    int fd_ = -1;
    std::string pending_;
    int64_t at_ = 0;
    size_t lines_ = 0;
    // The lines' bounds for the table; none kept once the file cannot have one (a line
    // holding a line end, or 4 GiB reached).
    std::vector<uint32_t> bounds_{0};
    bool table_ = true;
};

// Puts the staged file in place of final_file in one rename, after its staged table of
// lines (or, without one, removes the table beside final_file). Throws AppError when the
// file cannot be put in place.
void PublishInformationFile(const std::string& staged_file, const std::string& final_file);

}  // namespace index_files
