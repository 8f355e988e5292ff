// A document inside a container (a message of a mailbox, a member of an archive), written
// out for the viewer to open or save: the indexer's worker program finds it again by its
// inner path and writes it into a folder of its own inside a private temporary folder
// (mode 0700, under $XDG_RUNTIME_DIR, else the user's cache folder), which goes when the
// viewer exits.
#pragma once

#include <optional>
#include <string>

// The private folder, made at first use (and again when it went meanwhile); empty, with the
// reason in error, when it cannot be made. It is removed with everything in it when the
// program exits.
std::string PrivateOpenFolder(std::string* error);

// Writes the document at inner path out through worker (the worker program's path) and
// returns the file written: the member under its own name, a message as "subject.eml".
// Nothing, with a Japanese reason in error, when it cannot be written.
std::optional<std::string> WriteInnerDocument(const std::string& path, const std::string& worker,
                                              std::string* error);
