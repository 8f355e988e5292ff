// What the watch loop needs of the kernel's change notices: watches placed over folder trees,
// and a wait for the next changes. The loop is tested against a stand-in of this interface.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace daradiv::watch {

// A folder the source does not watch, so the loop walks it on a timer; reason is the
// log's text for why (over the watch budget, a network file system, a watch refused).
struct UnwatchedFolder {
    std::string path;
    std::string reason;
};

// Notices may have been lost (the kernel's queue overflowed, a folder of the settings went
// or moved): only a walk of every folder can tell what changed. The folder concerned, if
// any, and the log's text for why.
struct LostNotices {
    std::string folder;  // empty when no one folder is concerned
    std::string reason;
    bool operator==(const LostNotices&) const = default;
};

// What one wait saw.
struct WatchEvents {
    bool changed = false;  // something changed under a watched folder
    // What changed, when the source can tell: files and folders made, written, removed or
    // moved in or out (a folder standing for everything under it), and renames within the
    // watched folders (from, to) in order.
    std::vector<std::string> touched;
    std::vector<std::pair<std::string, std::string>> moved;
    std::vector<LostNotices> lost;
    bool stop = false;            // the watcher was asked to end
    bool walk_requested = false;  // a walk of every folder was asked for (the viewer's update)
    bool child_ended = false;     // a run made in a child process may have ended
};

class EventSource {
  public:
    virtual ~EventSource() = default;
    // Watches every folder under each of roots, replacing the watches placed before, and
    // returns those left unwatched (each one's subfolders are then unwatched as well).
    virtual std::vector<UnwatchedFolder> Watch(const std::vector<std::string>& roots) = 0;
    // Waits for changes, at most timeout (without one, until something happens). An empty
    // result means the time ran out.
    virtual WatchEvents Wait(std::optional<std::chrono::milliseconds> timeout) = 0;
    // Reads ahead what is queued now, without waiting, for the next Wait to give: called while
    // a run is made, so the kernel's queue does not overflow meanwhile.
    virtual void Absorb() {}
};

}  // namespace daradiv::watch
