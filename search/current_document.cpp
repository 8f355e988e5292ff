#include "search/current_document.h"

#include <sys/stat.h>

#include <memory>
#include <optional>

#include "platform/program_files.h"
#include "search/index_files.h"
#include "text/app_error.h"
#include "text/record_field.h"

namespace {

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string_view NameOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FolderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

std::string CurrentDocumentPath(const std::string& app_dir, std::string_view hit_record) {
    const std::string path(RecordField(hit_record, 1));
    if (path.empty() || IsFile(path)) return path;
    const std::string_view mtime = RecordField(hit_record, 3);
    const std::string_view size = RecordField(hit_record, 4);
    const std::string_view catalogue = RecordField(hit_record, 5);
    const std::string_view offset = RecordField(hit_record, 8);
    // The best fit found so far: 2 the same record, 1 the same name or folder; and whether
    // another line fits as well.
    int best = 0;
    bool tied = false;
    std::string found;
    try {
        // A file read as its lines are asked for may fail at any line, as a whole read would
        // have failed at the start.
        std::shared_ptr<const index_files::InformationFile> info =
            index_files::LoadInformationFile(app_dir + program_files::kInformationFile);
        for (size_t i = 0; i < info->size(); ++i) {
            if (info->entry(i).offset < 0) continue;
            const std::string_view line = info->line(i);
            const std::string_view other = info->path(i);
            if (other == path || RecordField(line, 3) != size || RecordField(line, 2) != mtime)
                continue;
            int fit = 0;
            if (RecordField(line, 4) == catalogue && RecordField(line, 7) == offset) {
                fit = 2;
            } else if (NameOf(other) == NameOf(path) || FolderOf(other) == FolderOf(path)) {
                fit = 1;
            }
            if (fit == 0 || fit < best || !IsFile(std::string(other))) continue;
            tied = fit == best;
            if (fit > best) {
                best = fit;
                found = other;
            }
        }
    } catch (const AppError&) {
        return path;
    }
    return best > 0 && !tied ? found : path;
}
