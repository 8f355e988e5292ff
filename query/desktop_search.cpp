/*
 * Answers the desktop's search from the index. Search runs FindHits on the joined words, keeps one
 * ResultMeta per hit in shown_ in place of the previous search's, and returns the paths as IDs.
 * Metas, Open and OpenFolder look IDs up in shown_. Open and OpenFolder use the stored hit record
 * to find where the document lies now. Errors caught here go to the error stream.
 */
#include "query/desktop_search.h"

#include <iostream>

#include "documents/open_document.h"
#include "search/current_document.h"
#include "text/app_error.h"
#include "text/text_rules.h"

namespace query {

namespace {

// {"annual", "report"} gives "annual report"; no words give "".
std::string Joined(const std::vector<std::string>& words) {
    std::string keyword;
    for (const std::string& word : words) {
        if (!keyword.empty()) keyword += ' ';
        keyword += word;
    }
    return keyword;
}

// "/a/b.pdf" gives "b.pdf"; a path without "/" is its own name.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Report(const std::string& text) { std::cerr << "ruvudar-search-provider: " << text << "\n"; }

}  // namespace

std::string DocumentIconName(const std::string& path) {
    // Built once, on the first call; keys carry their dot, and an extension not listed gets
    // "text-x-generic".
    static const std::map<std::string, std::string> icons = {
        {".pdf", "application-pdf"},
        {".doc", "x-office-document"},
        {".docx", "x-office-document"},
        {".odt", "x-office-document"},
        {".fodt", "x-office-document"},
        {".rtf", "x-office-document"},
        {".epub", "x-office-document"},
        {".xls", "x-office-spreadsheet"},
        {".xlsx", "x-office-spreadsheet"},
        {".ods", "x-office-spreadsheet"},
        {".fods", "x-office-spreadsheet"},
        {".csv", "x-office-spreadsheet"},
        {".ppt", "x-office-presentation"},
        {".pptx", "x-office-presentation"},
        {".odp", "x-office-presentation"},
        {".fodp", "x-office-presentation"},
        {".odg", "x-office-drawing"},
        {".png", "image-x-generic"},
        {".jpg", "image-x-generic"},
        {".jpeg", "image-x-generic"},
        {".tif", "image-x-generic"},
        {".tiff", "image-x-generic"},
        {".htm", "text-html"},
        {".html", "text-html"},
        {".eml", "message-x-generic"},
    };
    auto it = icons.find(DocumentExtension(path));
    return it == icons.end() ? "text-x-generic" : it->second;
}

DesktopSearch::DesktopSearch(std::string app_dir, std::string viewer, Processes& processes,
                             Dialogs& dialogs)
    : app_dir_(std::move(app_dir)),
      viewer_(std::move(viewer)),
      processes_(processes),
      dialogs_(dialogs) {}

std::vector<std::string> DesktopSearch::Search(const std::vector<std::string>& words) {
    HitQuery q;
    q.keyword = Joined(words);
    q.limit = kDesktopResults;
    // A blank query returns before shown_ is cleared, and so does a failed search below: the last
    // results stay for Metas and Open.
    if (Trim(q.keyword).empty()) return {};
    HitList list;
    try {
        list = FindHits(app_dir_, q);
    } catch (const SearchError& e) {
        Report(e.ja);
        return {};
    }
    shown_.clear();
    std::vector<std::string> ids;
    for (const Hit& hit : list.hits) {
        ResultMeta meta;
        meta.id = hit.path;
        meta.name = FileNameOf(hit.path);
        meta.path = hit.path;
        meta.description = Trim(hit.snippet.text).empty() ? DocumentFolder(hit.path)
                                                          : std::string(Trim(hit.snippet.text));
        meta.icon = DocumentIconName(hit.path);
        // The record lets CurrentPath follow the document after a rename.
        meta.record = hit.record;
        ids.push_back(meta.id);
        shown_[meta.id] = std::move(meta);
    }
    return ids;
}

std::vector<ResultMeta> DesktopSearch::Metas(const std::vector<std::string>& ids) const {
    std::vector<ResultMeta> metas;
    for (const std::string& id : ids) {
        auto it = shown_.find(id);
        if (it != shown_.end()) {
            metas.push_back(it->second);
            continue;
        }
        // Not from the last search: every field comes from the ID as a path, and the empty record
        // makes CurrentPath take the ID as it stands.
        metas.push_back({id, FileNameOf(id), id, DocumentFolder(id), DocumentIconName(id), {}});
    }
    return metas;
}

std::string DesktopSearch::CurrentPath(const std::string& id) const {
    auto it = shown_.find(id);
    if (it == shown_.end() || it->second.record.empty()) return id;
    return CurrentDocumentPath(app_dir_, it->second.record);
}

bool DesktopSearch::Open(const std::string& id) {
    try {
        // An AppError from finding the path or from opening is reported and becomes false.
        return OpenDocument(CurrentPath(id), app_dir_, processes_, dialogs_);
    } catch (const AppError& e) {
        Report(e.what());
        return false;
    }
}

bool DesktopSearch::OpenFolder(const std::string& id) {
    return OpenDocumentFolder(CurrentPath(id), processes_, dialogs_);
}

bool DesktopSearch::Launch(const std::vector<std::string>& words) {
    const std::string keyword = Joined(words);
    std::vector<std::string> argv = {viewer_};
    // No shell is involved, so the keyword stays one argument: "annual report" gives {viewer,
    // "--search", "annual report"}; a blank one starts the viewer alone.
    if (!Trim(keyword).empty()) argv.insert(argv.end(), {"--search", keyword});
    if (processes_.Spawn(argv)) return true;
    Report(viewer_ + " を起動できません");
    return false;
}

}  // namespace query
