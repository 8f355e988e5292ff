#include "daradiv/extract/outlook_message.h"

#include <string>

#include "daradiv/extract/charset.h"
#include "daradiv/extract/compound_file.h"
#include "daradiv/extract/html_text.h"
#include "daradiv/extract/text_builder.h"

namespace {

// The property tag's stream ("__substg1.0_" + tag + type): the Unicode string (001F), else
// the 8-bit one (001E), else the binary one (0102, the HTML body); empty when none is there.
std::string Property(const CompoundFile& file, const std::string& tag) {
    std::string bytes;
    if (file.ReadStream(("__substg1.0_" + tag + "001F").c_str(), &bytes)) {
        std::string text = ConvertToUtf8(bytes, "UTF-16LE");
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
    if (file.ReadStream(("__substg1.0_" + tag + "001E").c_str(), &bytes) ||
        file.ReadStream(("__substg1.0_" + tag + "0102").c_str(), &bytes)) {
        while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        return DecodeUnknownText(bytes);
    }
    return "";
}

}  // namespace

ExtractResult ExtractOutlookMessage(std::string_view bytes) {
    ExtractResult r;
    CompoundFile file;
    std::string error;
    if (!file.Open(bytes, &error)) {
        r.error = error;
        return r;
    }
    const std::string subject = Property(file, "0037");
    std::string body = Property(file, "1000");
    if (body.empty()) body = HtmlToText(Property(file, "1013"));
    if (subject.empty() && body.empty() && !file.HasStream("__properties_version1.0")) {
        r.error = "Outlook のメッセージ (.msg) として読めません";
        return r;
    }
    TextBuilder out;
    auto line = [&out](const char* label, const std::string& value) {
        if (value.empty()) return;
        out.Append(label);
        out.Append(value);
        out.Append('\n');
    };
    std::string from = Property(file, "0C1A");
    const std::string address = Property(file, "0C1F");
    if (!address.empty()) from += (from.empty() ? "" : " <") + address + (from.empty() ? "" : ">");
    line("From: ", from);
    line("To: ", Property(file, "0E04"));
    line("Cc: ", Property(file, "0E03"));
    line("Subject: ", subject);
    out.Append('\n');
    out.Append(body);
    r.text = out.Take();
    r.ok = true;
    return r;
}
