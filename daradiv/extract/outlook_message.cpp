#include "daradiv/extract/outlook_message.h"

#include <string>

#include "daradiv/extract/charset.h"
#include "daradiv/extract/compound_file.h"
#include "daradiv/extract/html_text.h"
#include "daradiv/extract/text_builder.h"

namespace {

// The property tag's stream ("__substg1.0_" + tag + type) in the root or in storage (with
// its trailing "/"): the Unicode string (001F), else the 8-bit one (001E), else the binary
// one (0102, the HTML body); empty when none is there.
std::string Property(const CompoundFile& file, const std::string& tag,
                     const std::string& storage = "") {
    const std::string stream = storage + "__substg1.0_" + tag;
    std::string bytes;
    if (file.ReadStream((stream + "001F").c_str(), &bytes)) {
        std::string text = ConvertToUtf8(bytes, "UTF-16LE");
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
    if (file.ReadStream((stream + "001E").c_str(), &bytes) ||
        file.ReadStream((stream + "0102").c_str(), &bytes)) {
        while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        return DecodeUnknownText(bytes);
    }
    return "";
}

// The documents attached: each storage "__attach_version1.0_#XXXXXXXX", its data in the
// binary property 3701 and its name in 3707 (the long one), else 3704. A message attached
// (its data a storage, 3701 of type 000D) is named in notes and left.
std::vector<MailAttachment> Attachments(const CompoundFile& file, std::vector<std::string>* notes) {
    std::vector<MailAttachment> attachments;
    for (const std::string& child : file.ChildNames()) {
        if (child.rfind("__attach_version1.0_#", 0) != 0) continue;
        const std::string storage = child + "/";
        MailAttachment a;
        a.name = Property(file, "3707", storage);
        if (a.name.empty()) a.name = Property(file, "3704", storage);
        if (file.ReadStream((storage + "__substg1.0_37010102").c_str(), &a.bytes)) {
            attachments.push_back(std::move(a));
        } else if (notes != nullptr && file.HasStream((storage + "__substg1.0_3701000D").c_str())) {
            notes->push_back("添付されたメッセージ " + (a.name.empty() ? "(名前なし)" : a.name) +
                             " は読んでいません");
        }
    }
    return attachments;
}

}  // namespace

ExtractResult ExtractOutlookMessage(std::string_view bytes) {
    return ExtractOutlookMessage(bytes, ExtractOptions{});
}

bool OutlookMessageAttachments(std::string_view bytes, std::vector<MailAttachment>* attachments,
                               std::string* error) {
    CompoundFile file;
    if (!file.Open(bytes, error)) return false;
    *attachments = Attachments(file, nullptr);
    return true;
}

ExtractResult ExtractOutlookMessage(std::string_view bytes, const ExtractOptions& options) {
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
    std::string from = Property(file, "0C1A");
    const std::string address = Property(file, "0C1F");
    if (!address.empty()) from += (from.empty() ? "" : " <") + address + (from.empty() ? "" : ">");
    out.AppendField("From: ", from);
    out.AppendField("To: ", Property(file, "0E04"));
    out.AppendField("Cc: ", Property(file, "0E03"));
    out.AppendField("Subject: ", subject);
    out.Append('\n');
    out.Append(body);
    const std::vector<MailAttachment> attachments = Attachments(file, &r.notes);
    if (options.budget != nullptr) {
        AppendAttachments(attachments, options, &out, &r.notes);
    } else {  // the archives attached share one budget
        ContainerBudget budget;
        ExtractOptions bounded = options;
        bounded.budget = &budget;
        AppendAttachments(attachments, bounded, &out, &r.notes);
    }
    r.text = out.Take();
    r.ok = true;
    return r;
}
