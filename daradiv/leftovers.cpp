/*
 * Cleans the program folder of what runs leave behind and reads catalogue numbers from file names.
 * RemoveLeftovers and LargestCatalogueNumber both list the folder and pass each name through
 * CatalogueNumberOf. A failed listing or unlink is not reported.
 */
#include "daradiv/leftovers.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/program_files.h"
#include "search/line_table.h"
#include "senna/senna.h"

namespace daradiv {
namespace {

// Gives the entries of dir as readdir returns them, "." and ".." included, or an empty list when
// the folder cannot be opened.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace

int CatalogueNumberOf(const std::string& name) {
    std::string_view rest = name;
    const std::string_view display = program_files::kDisplayCataloguePrefix;
    const std::string_view suffix = program_files::kCatalogueSuffix;
    // A prefix counts only when a digit 1 to 9 follows it, so a name that goes on from the prefix
    // with letters falls through to the next test.
    auto numbered = [&](std::string_view prefix) {
        return rest.substr(0, prefix.size()) == prefix && rest.size() > prefix.size() &&
               rest[prefix.size()] >= '1' && rest[prefix.size()] <= '9';
    };
    if (numbered(program_files::kFoldedCataloguePrefix)) {
        rest.remove_prefix(std::string_view(program_files::kFoldedCataloguePrefix).size());
    } else if (numbered(program_files::kShownMapPrefix)) {
        rest.remove_prefix(std::string_view(program_files::kShownMapPrefix).size());
    } else if (rest.substr(0, display.size()) == display) {
        rest.remove_prefix(display.size());
    } else {
        return 0;
    }
    if (rest.size() <= suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix)
        return 0;
    rest.remove_suffix(suffix.size());
    // At most nine digits and no leading zero keep n below 10^9, inside an int. For example,
    // prefix + "12" + suffix gives 12, while "012" or "1x" gives 0.
    if (rest.empty() || rest.size() > 9 || rest[0] == '0') return 0;
    int n = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

void RemoveLeftovers(const std::string& app_dir, const std::set<int>& referenced) {
    sen_index_remove_stale((app_dir + program_files::kIndexName).c_str());
    unlink((app_dir + kStagedInformationFile).c_str());
    unlink(index_files::StagedLineTablePath(app_dir + kStagedInformationFile).c_str());
    for (const std::string& name : Names(app_dir)) {
        int n = CatalogueNumberOf(name);
        // An empty referenced set removes every catalogue file.
        if (n > 0 && referenced.count(n) == 0) unlink((app_dir + name).c_str());
        // Temporary files of a rewrite that was cut short.
        for (const char* file : {program_files::kUpdateLog, "daradivf.dat", "daradivt.dat"}) {
            std::string temp = std::string(file) + ".tmp";
            // Removes name + ".tmp" + anything, but not the bare ".tmp" name, and not the one
            // ending in this process's pid, whose rewrite may be under way.
            if (name.size() > temp.size() && name.compare(0, temp.size(), temp) == 0 &&
                name != temp + std::to_string(getpid()))
                unlink((app_dir + name).c_str());
        }
    }
}

int LargestCatalogueNumber(const std::string& app_dir) {
    int largest = 0;
    for (const std::string& name : Names(app_dir))
        largest = std::max(largest, CatalogueNumberOf(name));
    return largest;
}

}  // namespace daradiv
