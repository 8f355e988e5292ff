/*
 * Reads one member of a container as a document of its own. ReadMember picks the reader by the
 * member's extension, refuses containers past the depth limit, and either folds a nested
 * container's notes into the caller's or hands the finished document to the inner sink, which
 * OptionsUnder wraps so the member's step is joined before each path.
 */
#include "daradiv/extract/container_member.h"

#include "text/inner_path.h"

// Only budget, depth, name and the wrapped sink are set; every other option keeps its default.
ExtractOptions OptionsUnder(const ExtractOptions& options, const std::string& step) {
    ExtractOptions under;
    under.budget = options.budget;
    under.depth = options.depth + 1;
    under.name = std::string(ShownName(step));
    if (options.inner) {
        // Each level's sink joins its own step, so a document two levels down reaches the top sink
        // with both steps before its path.
        under.inner = [&parent = options.inner, step](InnerDocument d) {
            d.path = JoinInnerPath(step, d.path);
            parent(std::move(d));
        };
    }
    return under;
}

std::string StepExtension(std::string_view step) {
    const std::string_view name = ShownName(step);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "";
    std::string ext(name.substr(dot));
    // Only ASCII letters are lowered: "Report.TXT" gives ".txt", and ".bashrc" gives itself
    // because its dot at index 0 is found.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

bool ReadsMember(const std::string& lower_extension) {
    return HasFormatModule(lower_extension) && !ReadByOcrOnly(lower_extension);
}

void ReadMember(std::string_view bytes, const std::string& step, int64_t mtime, int64_t size,
                const ExtractOptions& options, std::vector<std::string>* notes) {
    const std::string ext = StepExtension(step);
    if (!ReadsMember(ext)) return;
    const bool container = IsContainerFormat(ext);
    const int depth_limit = options.budget ? options.budget->limits.depth : ContainerLimits{}.depth;
    // Example: with a limit of 8, a container met at depth 7 is skipped because 7 + 1 >= 8;
    // members that are not containers are read at any depth.
    if (container && options.depth + 1 >= depth_limit) {
        notes->push_back(step + ": 入れ子が " + std::to_string(depth_limit) +
                         " 段を超えるため読んでいません");
        return;
    }
    ExtractResult r = ExtractFromBytes(bytes, ext, OptionsUnder(options, step));
    if (!r.ok) {
        notes->push_back(step + " を読めません: " + r.error);
        return;
    }
    if (container) {  // its members are the documents; what it left out is said here
        // Notes from below get this step and "//" in front, so each names its full inner path.
        for (const std::string& note : r.notes) notes->push_back(step + "//" + note);
        return;
    }
    // Without a sink the member is read and its result dropped.
    if (options.inner) options.inner({step, mtime, size, std::move(r)});
}
