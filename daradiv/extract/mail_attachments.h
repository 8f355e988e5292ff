// The documents attached to a mail message, read through the readers of their formats (by
// the extension of their file names; text parts without one as plain text). Each one's
// text follows a line naming it by its decoded file name. Images, which only OCR reads, are
// left out, and so are the attachments of messages attached past a few levels. Archives are
// containers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "daradiv/extract/extractor.h"
#include "daradiv/extract/text_builder.h"

struct MailAttachment {
    std::string name;   // decoded file name, UTF-8; may be empty
    std::string bytes;  // decoded content
    bool text = false;  // a text/* part
};

// The inner path an attachment is named by: MemberStep of its file name.
std::string AttachmentStep(const MailAttachment& attachment);

// Appends the text of each attachment that has a reader, as far as out takes it; what could
// not be read is named in notes. An attached archive is a container: its members are read as
// documents of their own (container_member), told to options.inner under its name.
void AppendAttachments(const std::vector<MailAttachment>& attachments,
                       const ExtractOptions& options, TextBuilder* out,
                       std::vector<std::string>* notes);
