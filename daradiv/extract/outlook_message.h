// Outlook messages (.msg, a compound file of MAPI properties): the sender, the recipients,
// the subject and the body (plain text, else the HTML body), read from the property streams
// in their Unicode form, else in their 8-bit form with the charset detected. Then the
// documents attached, kept in storages of their own, read as a single .eml's are
// (mail_attachments; an attached archive is a container). Messages attached to it are named
// in the notes and not read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "daradiv/extract/extractor.h"
#include "daradiv/extract/mail_attachments.h"

ExtractResult ExtractOutlookMessage(std::string_view bytes);
ExtractResult ExtractOutlookMessage(std::string_view bytes, const ExtractOptions& options);

// The documents attached to the message in bytes, as the reader above names them. False,
// with a reason in *error, when bytes are not a compound file.
bool OutlookMessageAttachments(std::string_view bytes, std::vector<MailAttachment>* attachments,
                               std::string* error);
