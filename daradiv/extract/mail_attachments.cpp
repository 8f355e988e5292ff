/*
 * Reads each attachment of a message with the reader its file extension picks and writes its text
 * under a heading line. Archives go to ReadMember, so their members become documents of their own.
 * A thread-local counter, raised around each ExtractFromBytes call, limits how deep attached
 * messages are followed.
 */
#include "daradiv/extract/mail_attachments.h"

#include "daradiv/extract/container_member.h"
#include "daradiv/extract/extractor.h"
#include "text/inner_path.h"

namespace {

// Attached messages carry attachments of their own; past this many levels they are left.
constexpr int kMaxAttachmentDepth = 3;
// Counts the ExtractFromBytes calls of this thread now running below; an attached message read by
// one of them sees a count one higher when it reaches this code again.
thread_local int attachment_depth = 0;

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // A dot inside a directory part is no extension: "a.d/b" gives "", and "Report.PDF" gives
    // ".pdf".
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

}  // namespace

std::string AttachmentStep(const MailAttachment& a) {
    return MemberStep(a.name.empty() ? "(名前なし)" : a.name);
}

void AppendAttachments(const std::vector<MailAttachment>& attachments,
                       const ExtractOptions& options, TextBuilder* out,
                       std::vector<std::string>* notes) {
    if (attachments.empty()) return;
    // At this depth every attachment of the message is skipped under one note.
    if (attachment_depth >= kMaxAttachmentDepth) {
        notes->push_back(
            "添付されたメッセージの入れ子が深すぎるため、その添付ファイルは読んでいません");
        return;
    }
    for (const MailAttachment& a : attachments) {
        if (out->full()) break;
        std::string ext = LowerExtension(a.name);
        if (!HasFormatModule(ext)) {
            if (!a.text) continue;  // no reader for it
            ext = ".txt";
        }
        if (ReadByOcrOnly(ext)) continue;
        if (IsContainerFormat(ext)) {
            const std::string step = AttachmentStep(a);
            // The whole attachment is the member's range; its text goes to options.inner, not to
            // out.
            ReadMember(a.bytes, step, 0, static_cast<int64_t>(a.bytes.size()), options, notes);
            continue;
        }
        ++attachment_depth;
        ExtractResult r = ExtractFromBytes(a.bytes, ext);
        --attachment_depth;
        if (!r.ok) {
            notes->push_back("添付ファイル " + (a.name.empty() ? "(名前なし)" : a.name) +
                             " を読めません: " + r.error);
            continue;
        }
        out->EndLine();
        out->Append("\n添付ファイル: ");
        out->Append(a.name.empty() ? "(名前なし)" : a.name);
        out->Append('\n');
        out->Append(r.text);
        for (const std::string& note : r.notes) notes->push_back(a.name + ": " + note);
    }
}
