// Mail messages (.eml): the From, To, Cc, Subject and Date headers with their encoded words
// decoded, then the text of the inline text parts in their declared charsets (ISO-2022-JP
// included); HTML parts are read only when a message has no plain-text part. Then the text
// of each attached document (mail_attachments), after a line naming it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "daradiv/extract/extractor.h"
#include "daradiv/extract/mail_attachments.h"

ExtractResult ExtractMail(std::string_view bytes);

// What a mailbox names a message by: its decoded subject and its date (seconds since the
// epoch, 0 when it has none or it cannot be read).
struct MailSummary {
    std::string subject;
    int64_t date = 0;
};

// The same with the options: an attached archive is a container, its members told to
// options.inner under the attachment's name. summary, when given, receives the subject and
// date.
// attachments, when given, receives the attachments instead of their text being read.
ExtractResult ExtractMail(std::string_view bytes, const ExtractOptions& options,
                          MailSummary* summary = nullptr,
                          std::vector<MailAttachment>* attachments = nullptr);
