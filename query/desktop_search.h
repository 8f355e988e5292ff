// What the desktop's search (the GNOME Shell overview, KRunner) asks of Ruvudar, without the
// bus: the best hits of the words typed as result IDs (the documents' paths), what to show
// of each, opening one as the viewer's open does, and starting the viewer on the words.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/processes.h"
#include "query/hit_list.h"

namespace query {

// The results a desktop search shows: the best by score.
inline constexpr size_t kDesktopResults = 20;

// What the desktop shows of one result.
struct ResultMeta {
    std::string id;
    std::string name;         // the file name
    std::string path;         // the document's full path
    std::string description;  // the snippet, one line; the folder when there is none
    std::string icon;         // a themed icon name for the document's type
    std::string record;       // the viewer's hit record; empty for an ID of no search
};

// A themed icon name (freedesktop naming) for the document at path, by its extension.
std::string DocumentIconName(const std::string& path);

class DesktopSearch {
  public:
    // Searches app_dir (ending in "/"); starts viewer (a full path) for LaunchSearch. Errors
    // of a search or an open go to the error stream of the process (the service has no
    // window); those of an opener that fails later too, through dialogs.
    DesktopSearch(std::string app_dir, std::string viewer, Processes& processes, Dialogs& dialogs);

    // The IDs of the best results for the words, best first; empty when the words are blank
    // or the search fails.
    std::vector<std::string> Search(const std::vector<std::string>& words);
    // What to show of each ID the last searches gave, in the order asked; an ID they did not
    // give shows its name and folder.
    std::vector<ResultMeta> Metas(const std::vector<std::string>& ids) const;
    // Opens the document of id as the viewer's open does, where it lies now (it may have
    // been renamed since the search); false when nothing was started.
    bool Open(const std::string& id);
    // Opens the folder of the document of id in the file manager.
    bool OpenFolder(const std::string& id);
    // Starts the viewer with the search of the words done ("ruvudar --search WORDS").
    bool Launch(const std::vector<std::string>& words);

  private:
    // Where the document of id lies now.
    std::string CurrentPath(const std::string& id) const;

    std::string app_dir_;
    std::string viewer_;
    Processes& processes_;
    Dialogs& dialogs_;
    std::map<std::string, ResultMeta> shown_;  // of the last search, by ID
};

}  // namespace query
