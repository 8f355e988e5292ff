// Outlook messages (.msg, a compound file of MAPI properties): the sender, the recipients,
// the subject and the body (plain text, else the HTML body), read from the property streams
// in their Unicode form, else in their 8-bit form with the charset detected. Attachments,
// kept in storages of their own, are not read.
#pragma once

#include <string_view>

#include "daradiv/extract/extractor.h"

ExtractResult ExtractOutlookMessage(std::string_view bytes);
