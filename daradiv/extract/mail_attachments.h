// The documents attached to a mail message, read through the readers of their formats (by
// the extension of their file names; text parts without one as plain text). Each one's
// text follows a line naming it by its decoded file name. Images, which only OCR reads, are
// left out, and so are the attachments of messages attached past a few levels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "daradiv/extract/text_builder.h"

struct MailAttachment {
    std::string name;   // decoded file name, UTF-8; may be empty
    std::string bytes;  // decoded content
    bool text = false;  // a text/* part
};

// Appends the text of each attachment that has a reader, as far as out takes it; what could
// not be read is named in notes.
void AppendAttachments(const std::vector<MailAttachment>& attachments, TextBuilder* out,
                       std::vector<std::string>* notes);
