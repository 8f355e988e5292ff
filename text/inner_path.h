// Paths of documents inside container files: a message of a mailbox, a member of an archive,
// a member of an archive attached to a message, and so on. Such a document is named by its
// container's real path, the separator "//", and its inner path; each level of nesting adds
// "//" and the next inner path. The paths the indexer walks never hold "//" (a folder and a
// name are joined with one "/", trailing ones dropped), so the first "//" of a document path
// ends its real file. Inner paths are made here only, cleaned so that they never hold "//",
// never start or end with "/", never climb with "..", and can stand in a document line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kInnerSeparator = "//";

// True when path names a document inside a container.
bool IsInnerPath(std::string_view path);

// The real file that holds the document at path (path itself when it is not inner).
std::string_view OuterFile(std::string_view path);

// The inner paths after the real file, outermost first; empty when path is not inner.
std::vector<std::string_view> InnerSteps(std::string_view path);

// container + "//" + step.
std::string JoinInnerPath(std::string_view container, std::string_view step);

// A member name as an inner path: "\\" and runs of "/" made one "/", empty, "." and ".."
// parts dropped, control characters made spaces, ";" made U+FF1B. "(名前なし)" when nothing
// is left. name must be valid UTF-8.
std::string MemberStep(std::string_view name);

// The inner path of message number (from 1) of a mailbox: "number/subject", the subject
// with "/" made U+FF0F and cleaned as a member name ("(件名なし)" when blank), so the name
// shown is the subject and two messages of one subject keep apart.
std::string MessageStep(size_t number, std::string_view subject);

// The name a document is shown by: the text after the last "/" of path.
std::string_view ShownName(std::string_view path);
