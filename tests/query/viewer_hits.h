// What the viewer itself lists for a search on a program folder: the paths of its result
// page, in the page's order, after the search form's search with the sort order given.
#pragma once

#include <string>
#include <vector>

#include "app/form_create.h"
#include "app/navigation.h"
#include "tests/navigation/doubles.h"
#include "text/record_field.h"
#include "text/text_file.h"

inline std::string PercentEncoded(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The viewer's hit paths for keyword in the ticked categories (all when empty), its sort
// key set beforehand as the search form keeps it; the first page of the result page only.
inline std::vector<std::string> ViewerHitPaths(const std::string& app_dir,
                                               const std::string& keyword,
                                               const std::vector<std::string>& ticked,
                                               int sort_key) {
    ViewerState state;
    FormCreate(state, app_dir);
    state.SortKey = sort_key;
    std::string url =
        "file://" + app_dir + "page/index.html?COM=SEARCH&KEYWORD=" + PercentEncoded(keyword);
    for (size_t i = 0; i < state.Categories.size(); ++i) {
        bool on = ticked.empty();
        for (const std::string& name : ticked) on = on || name == state.Categories[i];
        if (on) url += "&CATCHK" + std::to_string(i + 1) + "=ON";
    }
    RecordingDialogs dialogs;
    RecordingProcesses processes;
    NavigationContext context{dialogs, processes};
    CppWebBrowser1BeforeNavigate2(state, context, url);

    std::optional<std::string> page = ReadFileBytes(state.PageFile("main.html"));
    std::vector<std::string> paths;
    const std::string link = "COM=OPEN&NUM=";
    for (size_t at = page ? page->find(link) : std::string::npos; at != std::string::npos;
         at = page->find(link, at + 1)) {
        const size_t x = std::stoul(page->substr(at + link.size()));
        paths.emplace_back(RecordField(state.Results.at(x), 1));
    }
    return paths;
}
