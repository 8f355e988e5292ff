// Archives built in memory through libarchive for the tests, the fuzz targets and the
// benches: tar (plain or gzip-compressed) and 7z. Every call is checked: a failure throws
// std::runtime_error naming the call and libarchive's reason.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

enum class ArchiveKind { kTar, kTarGz, kSevenZip };

struct ArchiveMember {
    std::string name;
    std::string content;
    time_t mtime = 0;
};

inline std::string MakeArchive(const std::vector<ArchiveMember>& members, ArchiveKind kind) {
    // Names are given in UTF-8: libarchive takes them in the thread's locale.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) throw std::runtime_error("newlocale C.UTF-8");
    locale_t before = uselocale(utf8);
    struct Restore {
        locale_t before, utf8;
        ~Restore() {
            uselocale(before);
            freelocale(utf8);
        }
    } restore{before, utf8};
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    if (!a) throw std::runtime_error("archive_write_new");
    auto check = [&](int rc, const char* call) {
        if (rc != ARCHIVE_OK) {
            const char* e = archive_error_string(a.get());
            throw std::runtime_error(std::string("archive: ") + call + ": " + (e ? e : "?"));
        }
    };
    if (kind == ArchiveKind::kSevenZip) {
        check(archive_write_set_format_7zip(a.get()), "archive_write_set_format_7zip");
    } else {
        check(archive_write_set_format_pax_restricted(a.get()), "set_format_pax_restricted");
        if (kind == ArchiveKind::kTarGz)
            check(archive_write_add_filter_gzip(a.get()), "archive_write_add_filter_gzip");
    }
    // Room for the archive: the members, their headers and padding.
    size_t room = 1 << 16;
    for (const ArchiveMember& m : members) room += m.content.size() + m.name.size() + 2048;
    std::string out(room, '\0');
    size_t used = 0;
    check(archive_write_open_memory(a.get(), out.data(), out.size(), &used),
          "archive_write_open_memory");
    for (const ArchiveMember& m : members) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(),
                                                                   archive_entry_free);
        archive_entry_set_pathname(e.get(), m.name.c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(m.content.size()));
        archive_entry_set_mtime(e.get(), m.mtime, 0);
        check(archive_write_header(a.get(), e.get()), "archive_write_header");
        if (!m.content.empty() && archive_write_data(a.get(), m.content.data(), m.content.size()) !=
                                      static_cast<la_ssize_t>(m.content.size()))
            check(ARCHIVE_FATAL, "archive_write_data");
    }
    check(archive_write_close(a.get()), "archive_write_close");
    out.resize(used);
    return out;
}
