// A mail message as a store of messages keeps it (an Outlook .pst), in UTF-8: what its text
// is read from and what its .eml is written from (message_writer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "daradiv/extract/mail_attachments.h"

struct StoredMessage {
    std::string subject;
    std::string from;  // "name <address>", or either alone; may be empty
    std::string to;    // the recipients as the store shows them: names joined by "; "
    std::string cc;
    int64_t date = 0;  // seconds since the epoch; 0 when it has none
    std::string body;  // the plain text body (an RTF-only body made plain text)
    std::string html;  // the HTML body, when there is no plain one
    std::vector<MailAttachment> attachments;
    std::vector<std::string> notes;  // what was left out of it, for the log
};
