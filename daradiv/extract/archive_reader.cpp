/*
 * Extracts documents from archives and compressed files through libarchive. ExtractArchive and
 * ExtractArchiveFile open a reader over bytes or a file and hand it to ReadArchive. ReadArchive
 * walks the members in order, gives each a unique step name and passes readable regular files to
 * ReadMember, under a ContainerBudget that caps the member count and expanded bytes, and adds
 * notes for what it skipped. ArchiveMemberBytes walks the headers again with the same naming to
 * fetch one member by its step. Both number repeated names over the same regular files in the same
 * order, so a step that ReadArchive gave finds the same member. Each reader runs under a
 * thread-wide C.UTF-8 locale.
 */
#include "daradiv/extract/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <memory>
#include <set>

#include "daradiv/extract/charset.h"
#include "daradiv/extract/container_member.h"
#include "text/inner_path.h"
#include "text/utf8.h"

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

// A null result from archive_read_new is returned as a null handle, which callers report as lack
// of memory.
Archive NewReader() {
    Archive a(archive_read_new(), archive_read_free);
    if (a) {
        archive_read_support_filter_all(a.get());
        archive_read_support_format_all(a.get());
        // A plain compressed file: one member, which bids last.
        archive_read_support_format_raw(a.get());
    }
    return a;
}

// libarchive's message is repaired to UTF-8 before it joins a note; a null message gets a fixed
// text.
std::string ArchiveError(archive* a) {
    const char* e = archive_error_string(a);
    return e ? RepairUtf8(e) : "原因不明のエラー";
}

// The name in UTF-8: as the archive marks it (zips that say so, pax, 7z), else the stored
// bytes when they are valid UTF-8, else those bytes read as CP932.
std::string MemberName(archive_entry* e) {
    // The UTF-8 form may be null or invalid; either case falls through to the stored bytes.
    if (const char* utf8 = archive_entry_pathname_utf8(e)) {
        if (IsValidUtf8(utf8)) return utf8;
    }
    const char* raw = archive_entry_pathname(e);
    if (raw == nullptr) return "";
    const std::string_view name(raw);
    return IsValidUtf8(name) ? std::string(name) : ConvertToUtf8(name, "CP932");
}

// "notes.txt.gz" holds "notes.txt"; "notes.tgz" would hold a tar, which is not raw.
std::string RawMemberName(const std::string& container) {
    // A name with no dot, or with only a leading dot such as ".gz", is kept whole.
    const size_t dot = container.rfind('.');
    return dot == std::string::npos || dot == 0 ? container : container.substr(0, dot);
}

// True for a leading slash or backslash, or for any component that is exactly "..": "a/../b" is
// true, "a..b" is false. from runs to size() inclusive, so the last component, even an empty one,
// is checked.
bool Climbs(std::string_view name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    size_t from = 0;
    while (from <= name.size()) {
        size_t to = name.find_first_of("/\\", from);
        if (to == std::string_view::npos) to = name.size();
        if (name.substr(from, to - from) == "..") return true;
        from = to + 1;
    }
    return false;
}

// Each member once: a second member of the same inner path gets " (2)" and so on.
std::string UniqueStep(std::string step, std::set<std::string>* used) {
    // If "a.txt (2)" is already taken, for example by a real member of that name, the count goes
    // on to "a.txt (3)".
    if (used->insert(step).second) return step;
    for (int n = 2;; ++n) {
        std::string other = step + " (" + std::to_string(n) + ")";
        if (used->insert(other).second) return other;
    }
}

// libarchive reads and converts names in the thread's locale: a UTF-8 one keeps the names
// archives mark as UTF-8 whole, whatever locale the process runs in.
class Utf8Locale {
  public:
    // When newlocale fails, nothing is changed and the destructor does nothing. uselocale returns
    // the thread's previous locale, which the destructor restores before freeing.
    Utf8Locale() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        if (utf8_ != static_cast<locale_t>(0)) before_ = uselocale(utf8_);
    }
    ~Utf8Locale() {
        if (utf8_ == static_cast<locale_t>(0)) return;
        uselocale(before_);
        freelocale(utf8_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

  private:
    locale_t utf8_;
    locale_t before_ = static_cast<locale_t>(0);
};

// Without a caller's budget, one local to this call is used. The budget pointer travels in options
// to ReadMember, so any reading done with those options counts against the same limits.
ExtractResult ReadArchive(archive* a, const ExtractOptions& given) {
    ExtractResult r;
    ContainerBudget own;
    ExtractOptions options = given;
    if (options.budget == nullptr) options.budget = &own;
    ContainerBudget& budget = *options.budget;
    const ContainerLimits& limits = budget.limits;
    std::set<std::string> used;
    // Unlike budget.bytes, which spans everything read under the budget, expanded counts this
    // archive alone; the ratio check uses it.
    uint64_t expanded = 0;  // bytes read out of this archive's members
    bool any_header = false;
    while (true) {
        archive_entry* e = nullptr;
        const int rc = archive_read_next_header(a, &e);
        if (rc == ARCHIVE_EOF) break;
        // A failure before any header means the input is not an archive. A later failure keeps
        // what was already read and ends with ok.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            if (!any_header) {
                r.error = "アーカイブとして読めません: " + ArchiveError(a);
                return r;
            }
            r.notes.push_back("アーカイブの途中から先を読めません: " + ArchiveError(a));
            break;
        }
        // Bytes of no archive format and no compression are no archive.
        if (!any_header && archive_format(a) == ARCHIVE_FORMAT_RAW &&
            archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE) {
            r.error = "アーカイブとして読めません";
            return r;
        }
        any_header = true;
        // Only regular files count toward the member limit or take a name.
        if (archive_entry_filetype(e) != AE_IFREG) continue;
        // The one file a plain compressed file holds is named after it without its suffix.
        const std::string name =
            archive_format(a) == ARCHIVE_FORMAT_RAW ? RawMemberName(options.name) : MemberName(e);
        // The count rises before the extension filter, so members that are not read still use up
        // the limit.
        if (++budget.members > limits.members) {
            r.notes.push_back("中のファイルが " + std::to_string(limits.members) +
                              " 個を超えるため、" + name + " から先は読んでいません");
            break;
        }
        const std::string step = UniqueStep(MemberStep(name), &used);
        // A skipped member still holds its name in used, which keeps the numbering aligned with
        // ArchiveMemberBytes.
        if (!ReadsMember(StepExtension(step))) continue;
        if (Climbs(name))
            r.notes.push_back(name + ": 名前がフォルダーの外を指しています。" + step +
                              " として読みます");
        if (archive_entry_is_encrypted(e)) {
            r.notes.push_back(step + ": 暗号化されているため読めません");
            continue;
        }
        const bool sized = archive_entry_size_is_set(e);
        const int64_t size = sized ? archive_entry_size(e) : 0;
        // An unset time becomes 0. A known match needs a set size and a nonzero time, so such
        // members are always read.
        const int64_t mtime = archive_entry_mtime_is_set(e) ? archive_entry_mtime(e) : 0;
        // A member as it was read before keeps its text: only its size and time are looked at.
        if (given.known != nullptr && sized && mtime != 0 &&
            std::find(given.known->begin(), given.known->end(), KnownMember{step, size, mtime}) !=
                given.known->end()) {
            // The member is reported as read and ok, without reading its data.
            if (options.inner) {
                InnerDocument same{step, mtime, size, {}, true};
                same.result.ok = true;
                options.inner(std::move(same));
            }
            continue;
        }
        // Only a declared size is checked here; an unsized member counts as 0 and is checked while
        // it is read.
        if (sized && static_cast<uint64_t>(size) > kMaxDocumentBytes) {
            r.notes.push_back(step + ": 大きすぎるため読んでいません");
            continue;
        }
        if (budget.bytes + static_cast<uint64_t>(size) > limits.total_bytes) {
            r.notes.push_back(step + ": 展開した大きさの合計が上限を超えるため読んでいません");
            continue;
        }
        std::string bytes;
        if (sized) bytes.reserve(static_cast<size_t>(size));
        char chunk[65536];
        bool failed = false, fatal = false, bomb = false, too_big = false;
        while (true) {
            const la_ssize_t n = archive_read_data(a, chunk, sizeof chunk);
            if (n == 0) break;
            if (n < 0) {
                failed = true;
                fatal = n == ARCHIVE_FATAL;
                break;
            }
            bytes.append(chunk, static_cast<size_t>(n));
            expanded += static_cast<uint64_t>(n);
            budget.bytes += static_cast<uint64_t>(n);
            // archive_filter_bytes with -1 gives the input bytes consumed so far, at least 1 to
            // avoid division by zero. For example, 1 GB expanded from 1 MB packed is a ratio of
            // 1000.
            const int64_t packed = std::max<int64_t>(archive_filter_bytes(a, -1), 1);
            if (expanded > limits.bomb_check_bytes &&
                expanded / static_cast<uint64_t>(packed) > limits.ratio) {
                bomb = true;
                break;
            }
            if (bytes.size() > kMaxDocumentBytes || budget.bytes > limits.total_bytes) {
                too_big = true;
                break;
            }
        }
        // A ratio breach stops the whole archive; a size breach skips only this member; a read
        // failure stops only when it is fatal.
        if (bomb) {
            r.notes.push_back(step + ": 展開すると元の " + std::to_string(limits.ratio) +
                              " 倍を超えるため、ここから先は読んでいません");
            break;
        }
        if (too_big) {
            r.notes.push_back(step + ": 展開した大きさが上限を超えるため読んでいません");
            continue;
        }
        if (failed) {
            r.notes.push_back(step + " を読めません: " + ArchiveError(a));
            if (fatal) break;
            continue;
        }
        // The size passed is the count of bytes actually read, not the header's.
        ReadMember(bytes, step, mtime, static_cast<int64_t>(bytes.size()), options, &r.notes);
    }
    // ok is set even when members were skipped or the walk stopped early; notes tell what was left
    // out.
    r.ok = true;
    return r;
}

}  // namespace

// Reads from bytes when given, otherwise from the file at path. On success member holds the data;
// otherwise error says why. No ContainerBudget applies here, only kMaxDocumentBytes.
bool ArchiveMemberBytes(const std::string* bytes, const std::string& path, const std::string& name,
                        const std::string& step, std::string* member, std::string* error) {
    // The locale is declared before the reader, so the reader is freed before the locale is
    // restored.
    Utf8Locale locale;
    Archive a = NewReader();
    if (!a) {
        *error = "メモリーが足りません";
        return false;
    }
    const int opened = bytes ? archive_read_open_memory(a.get(), bytes->data(), bytes->size())
                             : archive_read_open_filename(a.get(), path.c_str(), 1 << 16);
    if (opened != ARCHIVE_OK) {
        *error = "アーカイブとして読めません: " + ArchiveError(a.get());
        return false;
    }
    // The members are named as the reader names them: in order, a repeated name numbered.
    std::set<std::string> used;
    while (true) {
        archive_entry* e = nullptr;
        const int rc = archive_read_next_header(a.get(), &e);
        // Any header error ends the search, which then reports the step as not found.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) break;
        if (archive_entry_filetype(e) != AE_IFREG) continue;
        const std::string member_name =
            archive_format(a.get()) == ARCHIVE_FORMAT_RAW ? RawMemberName(name) : MemberName(e);
        // Every regular file is named in order, exactly as ReadArchive names them, before the step
        // is compared.
        if (UniqueStep(MemberStep(member_name), &used) != step) continue;
        if (archive_entry_is_encrypted(e)) {
            *error = step + ": 暗号化されているため読めません";
            return false;
        }
        member->clear();
        char chunk[65536];
        while (true) {
            const la_ssize_t n = archive_read_data(a.get(), chunk, sizeof chunk);
            // End of data: member holds the whole member.
            if (n == 0) return true;
            if (n < 0) break;
            member->append(chunk, static_cast<size_t>(n));
            if (member->size() > kMaxDocumentBytes) {
                *error = step + ": 大きすぎるため取り出せません";
                return false;
            }
        }
        *error = step + " を読めません: " + ArchiveError(a.get());
        return false;
    }
    *error = step + " がアーカイブの中に見つかりません";
    return false;
}

namespace {

// Reads the archive that open (archive_read_open_memory or _filename) gives the reader.
template <typename Open>
ExtractResult OpenAndRead(Open open, const ExtractOptions& options) {
    // As in ArchiveMemberBytes, the locale outlives the reader that uses it.
    Utf8Locale locale;
    Archive a = NewReader();
    ExtractResult r;
    if (!a) {
        r.error = "メモリーが足りません";
        return r;
    }
    if (open(a.get()) != ARCHIVE_OK) {
        r.error = "アーカイブとして読めません: " + ArchiveError(a.get());
        return r;
    }
    return ReadArchive(a.get(), options);
}

}  // namespace

// bytes must stay valid for the whole call, since the reader reads straight from them.
ExtractResult ExtractArchive(std::string_view bytes, const ExtractOptions& options) {
    return OpenAndRead(
        [&](archive* a) { return archive_read_open_memory(a, bytes.data(), bytes.size()); },
        options);
}

// The file is read in blocks of 64 KiB.
ExtractResult ExtractArchiveFile(const std::string& path, const ExtractOptions& options) {
    return OpenAndRead(
        [&](archive* a) { return archive_read_open_filename(a, path.c_str(), 1 << 16); }, options);
}
