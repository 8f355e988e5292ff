/*
 * Builds and splits the "//"-joined paths of documents inside containers. MemberStep and
 * MessageStep make their steps through CleanPart, which keeps control characters and ';' out of
 * them. The splitting functions only search for the separator, since steps never hold "//".
 */
#include "text/inner_path.h"

namespace {

// Control characters become spaces and ";" U+FF1B, so no ";;" and no ";" at the end can
// reach a document line.
std::string CleanPart(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        // Only single bytes below 0x20, and 0x7F, change; every byte of a multi-byte UTF-8
        // character is 0x80 or above, so whole characters pass.
        if (c < 0x20 || c == 0x7F)
            out += ' ';
        else if (ch == ';')
            out += "\xEF\xBC\x9B";
        else
            out += ch;
    }
    return out;
}

}  // namespace

bool IsInnerPath(std::string_view path) { return path.find(kInnerSeparator) != path.npos; }

std::string_view OuterFile(std::string_view path) {
    return path.substr(0, path.find(kInnerSeparator));
}

std::vector<std::string_view> InnerSteps(std::string_view path) {
    std::vector<std::string_view> steps;
    size_t at = path.find(kInnerSeparator);
    while (at != path.npos) {
        const size_t from = at + kInnerSeparator.size();
        at = path.find(kInnerSeparator, from);
        // Each step runs from after one separator to the next one or to the end: "/a//x//y" gives
        // "x", then "y".
        steps.push_back(path.substr(from, at == path.npos ? path.npos : at - from));
    }
    return steps;
}

std::string JoinInnerPath(std::string_view container, std::string_view step) {
    std::string path(container);
    path += kInnerSeparator;
    path += step;
    return path;
}

std::string MemberStep(std::string_view name) {
    std::string out;
    size_t from = 0;
    // The <= lets the part after the last separator be looked at; from passes the size only once
    // that last part is taken.
    while (from <= name.size()) {
        size_t to = name.find_first_of("/\\", from);
        if (to == name.npos) to = name.size();
        const std::string_view part = name.substr(from, to - from);
        from = to + 1;
        if (part.empty() || part == "." || part == "..") continue;
        if (!out.empty()) out += '/';
        out += CleanPart(part);
    }
    // A part of blanks only is kept: it is a name all the same.
    return out.empty() ? "(名前なし)" : out;
}

std::string MessageStep(size_t number, std::string_view subject) {
    std::string cleaned;
    for (char ch : subject) {
        // The slashes change before cleaning, so the subject stays one step and the "/" after the
        // number is the only one.
        if (ch == '/')
            cleaned += "\xEF\xBC\x8F";
        else
            cleaned += ch;
    }
    cleaned = CleanPart(cleaned);
    const size_t first = cleaned.find_first_not_of(' ');
    if (first == std::string::npos) return std::to_string(number) + "/(件名なし)";
    const size_t last = cleaned.find_last_not_of(' ');
    return std::to_string(number) + "/" + cleaned.substr(first, last - first + 1);
}

std::string_view ShownName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == path.npos ? path : path.substr(slash + 1);
}
