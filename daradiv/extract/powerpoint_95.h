// PowerPoint 95 presentations: the same tree of slides, notes and masters as PowerPoint 97,
// written with 16-byte record headers (type, instance, length, reference, 32 bits each) and
// 8-bit text. The text of each text body and the header and footer texts are read, in
// stream order; the main master (its prompts) and the handout master are left out.
#pragma once

#include <string>
#include <string_view>

#include "daradiv/extract/text_builder.h"

// True when the document stream starts with a record of this shape that spans it.
bool IsPowerPoint95Stream(std::string_view stream);

// Appends the text of the records of stream, decoded from code_page (an iconv name).
void ReadPowerPoint95Text(std::string_view stream, const std::string& code_page, TextBuilder* out);
