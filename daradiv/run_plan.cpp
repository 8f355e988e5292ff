/*
 * Decides what one run does: which lines of the last run's information file stay, which die, which
 * found documents are extracted or taken over as renamed, and whether the run is incremental,
 * compacting or full. The constructor indexes the live old lines by path and marks containers
 * whose inner documents have lines. Take is then called once per found file in walk order; it sets
 * per-line flags (keep_, still_here_, appended_, to_read_) and fills plan_. Finish must come last:
 * it runs FindRenamed, makes inner lines follow their container, splits the lines into kept and
 * dying, and picks the run kind. PlanRun drives this sequence over a ready list of found files.
 */
#include "daradiv/run_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <utility>

#include "text/inner_path.h"
#include "text/record_field.h"

namespace daradiv {

std::string MtimeField(int64_t mtime) { return std::to_string(mtime); }

// When localtime_r fails, the field is "0". Otherwise "%Y%m%d" writes eight digits, which fit in
// the 16-byte buffer with the terminator.
std::string DateField(int64_t mtime) {
    time_t t = static_cast<time_t>(mtime);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr) return "0";
    char buf[16];
    strftime(buf, sizeof buf, "%Y%m%d", &local);
    return buf;
}

// path_end is the length of field 0, so path() is a view into text with no copy. The numeric
// fields come from ParseDocumentNumbers.
OldLine::OldLine(std::string line) : text(std::move(line)) {
    const index_files::DocumentLine f = index_files::ParseDocumentNumbers(text);
    path_end = static_cast<uint32_t>(RecordField(text, 0).size());
    size = static_cast<int32_t>(f.size);
    catalogue = f.catalogue;
    path_length = f.path_length;
    text_length = f.text_length;
    offset = f.offset;
}

index_files::DocumentLine OldLine::Place() const {
    index_files::DocumentLine f;
    f.size = size;
    f.catalogue = catalogue;
    f.path_length = path_length;
    f.text_length = text_length;
    f.offset = offset;
    return f;
}

namespace {

// True when the mailbox at path holds, at before, the start of a message after a line end:
// what was read before ends where the appended messages begin.
bool GrewByAppending(const std::string& path, uint64_t before) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char bytes[6];
    ssize_t got;
    do {
        // Reads six bytes starting one byte before the old size. For before = 5000 these are bytes
        // 4999 to 5004, which must be a line end followed by "From ". The caller makes sure before
        // > 0. Only EINTR is retried: an error, or a short read near the end of the file, gives
        // false.
        got = pread(fd, bytes, sizeof bytes, static_cast<off_t>(before - 1));
    } while (got < 0 && errno == EINTR);
    close(fd);
    return got == 6 && std::string_view(bytes, 6) == "\nFrom ";
}

}  // namespace

RunPlanner::RunPlanner(const PlanInputs& in) : in_(in) {
    // A full run builds none of the tables: Take only appends to extract, and Finish returns the
    // plan unchanged.
    if (in.full) {
        plan_.kind = RunKind::kFull;
        return;
    }
    auto path_of = [&](uint32_t i) { return in.old_lines[i].path(); };
    live_.Reserve(in.old_lines.size(), path_of);
    for (size_t i = 0; i < in.old_lines.size(); ++i) {
        // Only live lines (offset >= 0) are indexed, so PlaceOf never returns a dead line.
        if (in.old_lines[i].offset >= 0) live_.Insert(static_cast<uint32_t>(i), path_of);
    }
    for (const FailedDocument& d : in.known_failures) failed_.emplace(d.path, &d);
    keep_.assign(in.old_lines.size(), false);
    still_here_.assign(in.old_lines.size(), false);
    holds_inner_.assign(in.old_lines.size(), false);
    inner_lost_.assign(in.old_lines.size(), false);
    appended_.assign(in.old_lines.size(), false);
    to_read_.assign(in.old_lines.size(), false);
    // For each live inner path, the line of its container is marked as holding inner documents. It
    // is also marked lost when that inner record cannot be read, or has no entry in
    // record_readable, so that the container is read again whole instead of being kept.
    for (size_t i = 0; i < in.old_lines.size(); ++i) {
        const std::string_view path = in.old_lines[i].path();
        if (in.old_lines[i].offset < 0 || !IsInnerPath(path)) continue;
        const std::optional<uint32_t> head = PlaceOf(OuterFile(path));
        if (!head) continue;
        holds_inner_[*head] = true;
        if (i >= in.record_readable.size() || !in.record_readable[i]) inner_lost_[*head] = true;
    }
}

std::optional<uint32_t> RunPlanner::PlaceOf(std::string_view path) const {
    return live_.Find(path, [&](uint32_t i) { return in_.old_lines[i].path(); });
}

bool RunPlanner::Take(const FoundFile& file, std::optional<DocumentStamp>* known) {
    if (in_.full) {
        plan_.extract.push_back(file);
        return true;
    }
    // The path is looked up once, and its stamp by the place found: at a million documents
    // these lookups are most of what an update that finds nothing changed costs.
    const std::optional<uint32_t> at = PlaceOf(file.path);
    std::optional<DocumentStamp> stamp;
    if (in_.stamps != nullptr) {
        // FindAt looks the stamp up by line number, and is used only when the stamps are keyed by
        // this planner's places; otherwise the path is looked up a second time.
        stamp = at && in_.stamps->places() == this ? in_.stamps->FindAt(*at)
                                                   : in_.stamps->Find(file.path);
    }
    const bool option_changed =
        !in_.read_again_extension.empty() && LowerExtension(file.path) == in_.read_again_extension;
    // Without stamps, a file counts as unchanged only when modified before the cutoff. With
    // stamps, it needs a stamp that matches. A changed reading option for its extension overrides
    // both.
    const bool same_as_stamped =
        !option_changed && (in_.stamps == nullptr ? file.mtime_ns < in_.unstamped_read_again_from_ns
                                                  : stamp && MatchesStamp(file, *stamp));
    // A line whose path still holds the same file is excluded from the rename candidates in
    // FindRenamed.
    if (at && stamp && SameFile(file, *stamp)) still_here_[*at] = true;
    auto not_read = [&]() {
        if (known != nullptr) *known = std::move(stamp);
        return false;
    };
    if (at) {
        const OldLine& old = in_.old_lines[*at];
        bool readable =
            *at < in_.record_readable.size() && in_.record_readable[*at] && !inner_lost_[*at];
        const auto fields = RecordFields<4>(old.text);  // path, date, mtime, size
        // Size and mtime are compared as text against the stored fields 3 and 2, so a line is kept
        // only when both strings are identical.
        if (readable && fields[3] == std::to_string(file.size) &&
            fields[2] == MtimeField(file.mtime) && same_as_stamped) {
            keep_[*at] = true;
            return not_read();
        }
    }
    // A kept line has already returned. This path is for a changed mailbox that has inner lines,
    // none of them lost, and is still the same file.
    if (at && stamp && holds_inner_[*at] && !inner_lost_[*at] && SameFile(file, *stamp) &&
        (file.read_as == ReadAs::kMailbox || LowerExtension(file.path) == ".mbox")) {
        const auto fields = RecordFields<4>(in_.old_lines[*at].text);
        const uint64_t before = std::strtoull(std::string(fields[3]).c_str(), nullptr, 10);
        // For example, an old size of 5000, a new size of 7000 and "\nFrom " at byte 4999 give
        // resume offset 5000. The message number stays 0 until Finish sets it. The file still goes
        // on to be extracted below.
        if (before > 0 && static_cast<uint64_t>(file.size) > before &&
            GrewByAppending(file.path, before)) {
            appended_[*at] = true;
            plan_.resume[file.path] = {before, 0};
        }
    }
    auto f = failed_.find(file.path);
    // A known failure with the same size and mtime, and unchanged by the stamp test, is listed
    // again rather than read.
    if (f != failed_.end() && f->second->size == file.size && f->second->mtime == file.mtime &&
        same_as_stamped) {
        plan_.still_failed.push_back(*f->second);
        return not_read();
    }
    // Marks the old line as read again, so Finish can list its direct members in known_inner.
    if (at) to_read_[*at] = true;
    plan_.extract.push_back(file);
    return true;
}

std::optional<DocumentStamp> RunPlanner::StampAt(size_t i) const {
    if (in_.stamps == nullptr) return std::nullopt;
    const auto at = static_cast<uint32_t>(i);
    return in_.stamps->places() == this ? in_.stamps->FindAt(at)
                                        : in_.stamps->Find(in_.old_lines[i].path());
}

void RunPlanner::FindRenamed() {
    if (in_.stamps == nullptr || plan_.extract.empty()) return;
    // The lines a document found elsewhere may have come from, by file: live, not kept,
    // the first of their path, their path not found holding the same file, readable and
    // stamped with their file. Two lines of one file (hard links both moved) are both held.
    // Only their places are held: a large deletion may leave many.
    struct FileId {
        uint64_t device, inode;
        bool operator==(const FileId&) const = default;
    };
    struct FileIdHash {
        size_t operator()(const FileId& id) const {
            return std::hash<uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
        }
    };
    // Candidates are keyed by device and inode. A multimap keeps every line of one file, such as
    // two hard links that both moved.
    std::unordered_multimap<FileId, size_t, FileIdHash> gone;
    for (size_t i = 0; i < in_.old_lines.size(); ++i) {
        const OldLine& old = in_.old_lines[i];
        if (keep_[i] || still_here_[i] || old.offset < 0) continue;
        if (holds_inner_[i] || IsInnerPath(old.path())) continue;
        if (i >= in_.record_readable.size() || !in_.record_readable[i]) continue;
        if (PlaceOf(old.path()) != i) continue;  // a later line of a path: it dies
        std::optional<DocumentStamp> stamp = StampAt(i);
        // A zero inode, or a stamp asking for the file to be read again, cannot vouch for the
        // stored text.
        if (!stamp || stamp->inode == 0 || stamp->read_again) continue;
        gone.emplace(FileId{stamp->device, stamp->inode}, i);
    }
    if (gone.empty()) return;
    std::deque<FoundFile> still_to_read;
    // find_if stops at the first matching line, so stamp is left holding that line's stamp, and
    // its notes move into the renamed entry.
    for (FoundFile& file : plan_.extract) {
        auto [first, last] = gone.equal_range(FileId{file.device, file.inode});
        std::optional<DocumentStamp> stamp;
        auto match = std::find_if(first, last, [&](const auto& entry) {
            // path, date, mtime, size
            const auto fields = RecordFields<4>(in_.old_lines[entry.second].text);
            stamp = StampAt(entry.second);
            return stamp && MovedUnchanged(file, *stamp) &&
                   fields[3] == std::to_string(file.size) && fields[2] == MtimeField(file.mtime);
        });
        if (match == last) {
            still_to_read.push_back(std::move(file));
            continue;
        }
        const size_t i = match->second;
        plan_.renamed.push_back(
            {i, in_.old_lines[i].Place(), std::move(file), std::move(stamp->notes)});
        // Erasing the matched entry lets each old line be taken over once. Another file with the
        // same identity can only match a remaining line.
        gone.erase(match);
    }
    // Files that matched no line keep their walk order in the new extract list.
    plan_.extract.swap(still_to_read);
}

RunPlan RunPlanner::Finish() {
    if (in_.full) return std::move(plan_);
    FindRenamed();
    RunPlan plan = std::move(plan_);
    // A document inside a container goes as its container goes; the messages of a mailbox
    // read on from its end stay, and the next message takes the number after theirs.
    for (size_t i = 0; i < in_.old_lines.size(); ++i) {
        const std::string_view path = in_.old_lines[i].path();
        if (in_.old_lines[i].offset < 0 || !IsInnerPath(path)) continue;
        const std::optional<uint32_t> head = PlaceOf(OuterFile(path));
        // An inner line lives only while its container line is kept, or was found to be appended
        // to.
        keep_[i] = head && (keep_[*head] || appended_[*head]);
        const std::vector<std::string_view> steps = InnerSteps(path);
        // Only direct members (one step) of a container that is read again and is not kept are
        // listed, and only when their own record can be read.
        if (head && to_read_[*head] && !keep_[i] && steps.size() == 1 &&
            i < in_.record_readable.size() && in_.record_readable[i]) {
            const OldLine& line = in_.old_lines[i];
            const auto fields = RecordFields<4>(line.text);
            KnownInner known;
            known.size = std::strtoll(std::string(fields[3]).c_str(), nullptr, 10);
            known.mtime = std::strtoll(std::string(fields[2]).c_str(), nullptr, 10);
            known.date = fields[1];
            known.extra = fields[2];
            known.place = line.Place();
            plan.known_inner[std::string(OuterFile(path))][std::string(steps[0])] =
                std::move(known);
        }
        if (head && appended_[*head]) {
            MailboxResumeAt& at = plan.resume[std::string(in_.old_lines[*head].path())];
            const std::string_view step = InnerSteps(path).front();
            // The part of the first step before '/' is the message number. With steps "3", "7/a"
            // and "5", the resume number becomes 8, one past the highest.
            const uint64_t number =
                std::strtoull(std::string(step.substr(0, step.find('/'))).c_str(), nullptr, 10);
            at.number = std::max(at.number, number + 1);
        }
    }
    // Lines that were already dead are counted; every live line ends up in either kept or dying.
    size_t dead_before = 0;
    for (size_t i = 0; i < in_.old_lines.size(); ++i) {
        if (keep_[i]) {
            plan.kept.push_back(i);
        } else if (in_.old_lines[i].offset >= 0) {
            plan.dying.push_back(i);
        } else {
            ++dead_before;
        }
    }

    size_t dead_after = dead_before + plan.dying.size();
    const size_t new_lines = plan.extract.size() + plan.renamed.size();
    size_t lines_after = in_.old_lines.size() + new_lines;
    size_t added_after = in_.added_since_fresh + new_lines;
    // For example, 1000 old lines, 50 already dead, 40 dying, 20 extracted and 5 renamed give
    // dead_after 90 and lines_after 1025, below a tenth. The run still compacts if
    // added_since_fresh is 78 or more, since (78 + 25) × 10 = 1030 > 1025.
    if (!in_.index_matches || dead_after * 10 > lines_after || added_after * 10 > lines_after) {
        plan.kind = RunKind::kCompact;
    } else {
        plan.kind = RunKind::kIncremental;
        // nothing_changed is set only on the incremental path, from extract and dying.
        plan.nothing_changed = plan.extract.empty() && plan.dying.empty();
    }
    return plan;
}

RunPlan PlanRun(const PlanInputs& in) {
    RunPlanner planner(in);
    for (const FoundFile& file : in.found) planner.Take(file);
    return planner.Finish();
}

}  // namespace daradiv
