// Writes a stored message (stored_message.h) as an RFC 5322 message, so that the desktop's
// mail program opens it: UTF-8 text, the subject and names as RFC 2047 encoded words, the
// attachments as base64 parts named in RFC 2231 form.
#pragma once

#include <cstdint>
#include <string>

#include "daradiv/extract/stored_message.h"

std::string WriteMessage(const StoredMessage& message);

// A date as a Date header gives it ("Wed, 30 Aug 2017 19:26:03 +0000"), in UTC.
std::string MailDate(int64_t seconds);
