// The bytes of a document inside a container, found again by its inner path
// (text/inner_path.h) the way the readers named it: a message of a mailbox, an attachment of
// a message, a member of an archive, at any depth. The viewer writes them out (through the
// worker) to open or save a copy of such a document.
#pragma once

#include <string>

struct InnerBytes {
    std::string bytes;
    std::string file_name;  // the name to write it under: a message's subject + ".eml"
};

// outer_format is the extension the real file is read as (".mbox" for a mailbox without
// one). False, with a Japanese reason naming what was not found in error, when path is not
// an inner path or its document cannot be read.
bool ReadInnerDocument(const std::string& path, const std::string& outer_format, InnerBytes* out,
                       std::string* error);
