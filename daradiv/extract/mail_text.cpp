/*
 * Parses a mail message with GMime and writes its address, subject and date headers. It then walks
 * every MIME part once, sorting each into plain text, HTML mark-up or an attachment in a Parts
 * record. Inline forwarded messages are walked with the same callback up to a depth bound;
 * attached ones are kept whole as .eml attachments. After the walk the plain parts follow the
 * headers (or the HTML parts as text when there is no plain part), and the attachments are either
 * handed to the caller or read through AppendAttachments.
 */
#include "daradiv/extract/mail_text.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "daradiv/extract/charset.h"
#include "daradiv/extract/html_text.h"
#include "daradiv/extract/mail_attachments.h"
#include "daradiv/extract/text_builder.h"

namespace {

// Forwarded messages are read this many levels deep.
constexpr int kMaxMessageDepth = 8;

struct Parts {
    std::vector<std::string> plain;  // UTF-8 text of each inline text/plain part
    std::vector<std::string> html;   // UTF-8 mark-up of each inline text/html part
    std::vector<MailAttachment> attachments;
    // UTF-8 bytes of text collected so far.
    size_t bytes = 0;
    // Levels of inline forwarded messages the walk is now inside.
    int depth = 0;
    bool too_deep = false;  // a forwarded message past kMaxMessageDepth was left out
};

// What the parser had to leave out, for the log: each reason once.
void ParserWarning(gint64, GMimeParserWarning code, const gchar*, gpointer data) {
    auto* notes = static_cast<std::vector<std::string>*>(data);
    const char* note = nullptr;
    if (code == GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY)
        note = "マルチパートに区切り (boundary) の指定がないため、その本文を読めません";
    else if (code == GMIME_CRIT_NESTING_OVERFLOW)
        note = "MIME パートの入れ子が深すぎるため、深い部分の本文を読めません";
    // A warning may come for many parts; its note is added only once.
    if (note && std::find(notes->begin(), notes->end(), note) == notes->end())
        notes->push_back(note);
}

std::string DecodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return "";
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, mem);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    // The bytes are copied out before the stream, and the array it holds, is released.
    std::string bytes(reinterpret_cast<const char*>(array->data), array->len);
    g_object_unref(mem);
    return bytes;
}

void CollectPart(GMimeObject*, GMimeObject* part, gpointer data) {
    auto* parts = static_cast<Parts*>(data);
    // The check comes first, so once the text limit is passed no further attachments are collected
    // either.
    if (parts->bytes > kMaxExtractedTextBytes) return;
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    const bool attached = disposition && g_mime_content_disposition_is_attachment(disposition);
    if (attached && GMIME_IS_MESSAGE_PART(part)) {  // a message attached whole
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        const char* name = g_mime_content_disposition_get_parameter(disposition, "filename");
        char* bytes = inner ? g_mime_object_to_string(GMIME_OBJECT(inner), nullptr) : nullptr;
        if (bytes) {
            std::string file = name ? name : "";
            // A name without a dot gets ".eml": "fwd" becomes "fwd.eml", and a missing name
            // becomes ".eml".
            if (file.empty() || file.rfind('.') == std::string::npos) file += ".eml";
            parts->attachments.push_back({file, bytes, false});
            g_free(bytes);
        }
        return;
    }
    if (GMIME_IS_PART(part) && !GMIME_IS_MESSAGE_PART(part)) {
        // A document attached, or one shown inline under a file name (not a text part).
        const char* name = g_mime_part_get_filename(GMIME_PART(part));
        const bool text_part = GMIME_IS_TEXT_PART(part);
        // Inline text parts with a file name stay body text. Named inline non-text parts, and
        // every attached part, become attachments.
        if (attached || (name && !text_part)) {
            parts->attachments.push_back(
                {name ? name : "", DecodedContent(GMIME_PART(part)), text_part});
            return;
        }
    }
    if (GMIME_IS_MESSAGE_PART(part)) {  // a forwarded message shown inline
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        // The top message's parts are at depth 0. Eight nested forwarded messages are walked; a
        // ninth, met at depth 8, only sets too_deep.
        if (inner && parts->depth < kMaxMessageDepth) {
            ++parts->depth;
            g_mime_message_foreach(inner, CollectPart, parts);
            --parts->depth;
        } else if (inner) {
            parts->too_deep = true;
        }
        return;
    }
    if (!GMIME_IS_TEXT_PART(part)) return;
    GMimeContentType* type = g_mime_object_get_content_type(part);
    bool plain = g_mime_content_type_is_type(type, "text", "plain");
    bool html = g_mime_content_type_is_type(type, "text", "html");
    if (!plain && !html) return;
    std::string bytes = DecodedContent(GMIME_PART(part));
    const char* declared = g_mime_content_type_get_parameter(type, "charset");
    std::string charset = CanonicalCharset(declared ? declared : "");
    // A declared charset wins. HTML without one falls back to its own declaration, and text still
    // without one is decoded by DecodeUnknownText.
    if (html && charset.empty()) charset = DeclaredHtmlCharset(bytes);
    std::string text = charset.empty() ? DecodeUnknownText(bytes) : ConvertToUtf8(bytes, charset);
    // The size after conversion counts, not the encoded size.
    parts->bytes += text.size();
    (plain ? parts->plain : parts->html).push_back(std::move(text));
}

void AppendAddresses(const char* label, InternetAddressList* list, TextBuilder* out) {
    // An absent or empty list writes no line.
    if (!list || internet_address_list_length(list) == 0) return;
    // FALSE asks for the list unencoded, so encoded display names come out decoded.
    char* s = internet_address_list_to_string(list, nullptr, FALSE);
    if (s) {
        out->Append(label);
        out->Append(s);
        out->Append('\n');
        g_free(s);
    }
}

}  // namespace

ExtractResult ExtractMail(std::string_view bytes) { return ExtractMail(bytes, ExtractOptions{}); }

ExtractResult ExtractMail(std::string_view bytes, const ExtractOptions& extract_options,
                          MailSummary* summary, std::vector<MailAttachment>* attachments) {
    static std::once_flag init;
    // GMime is set up once per process, by whichever thread reads mail first.
    std::call_once(init, [] { g_mime_init(); });
    ExtractResult r;
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeParserOptions* options = g_mime_parser_options_new();
    // Raw 8-bit headers in Japanese mail are mostly one of these.
    const char* fallback[] = {"UTF-8", "CP932", "EUC-JP", "ISO-8859-1", nullptr};
    g_mime_parser_options_set_fallback_charsets(options, fallback);
    g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    // File names are often encoded words (RFC 2047) where RFC 2231 asks for its own form.
    g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    // Parser warnings become notes of this result through ParserWarning.
    g_mime_parser_options_set_warning_callback(options, ParserWarning, &r.notes);
    GMimeMessage* message = g_mime_parser_construct_message(parser, options);
    if (!message) {
        r.error = "メールとして読めません";
    } else {
        TextBuilder out;
        AppendAddresses("From: ", g_mime_message_get_from(message), &out);
        AppendAddresses("To: ", g_mime_message_get_to(message), &out);
        AppendAddresses("Cc: ", g_mime_message_get_cc(message), &out);
        if (summary != nullptr) {
            const char* subject = g_mime_message_get_subject(message);
            summary->subject = subject ? subject : "";
            // The summary's subject is repaired when it is not valid UTF-8.
            if (!IsValidUtf8(summary->subject)) summary->subject = RepairUtf8(summary->subject);
            GDateTime* date = g_mime_message_get_date(message);
            // A missing Date gives 0.
            summary->date = date ? g_date_time_to_unix(date) : 0;
        }
        if (const char* subject = g_mime_message_get_subject(message)) {
            out.Append("Subject: ");
            out.Append(subject);
            out.Append('\n');
        }
        // The Date line carries the header's raw value, not the parsed date.
        if (const char* date = g_mime_object_get_header(GMIME_OBJECT(message), "Date")) {
            out.Append("Date: ");
            out.Append(date);
            out.Append('\n');
        }
        Parts parts;
        g_mime_message_foreach(message, CollectPart, &parts);
        // A blank line parts the headers from the body.
        out.Append('\n');
        for (const std::string& text : parts.plain) {
            out.EndLine();
            out.Append(text);
        }
        // HTML is used only when no plain part was found anywhere, forwarded messages included.
        if (parts.plain.empty()) {
            for (const std::string& html : parts.html) {
                out.EndLine();
                out.Append(HtmlToText(html));
            }
        }
        // Attachments go to the caller unread. Otherwise they are read under the caller's budget,
        // or under a fresh budget that all archives attached to this message share.
        if (attachments != nullptr) {
            *attachments = std::move(parts.attachments);
        } else if (extract_options.budget != nullptr) {
            AppendAttachments(parts.attachments, extract_options, &out, &r.notes);
        } else {  // the archives attached share one budget
            ContainerBudget budget;
            ExtractOptions bounded = extract_options;
            bounded.budget = &budget;
            AppendAttachments(parts.attachments, bounded, &out, &r.notes);
        }
        if (parts.too_deep)
            r.notes.push_back("転送されたメッセージの入れ子が " + std::to_string(kMaxMessageDepth) +
                              " 段を超える部分は読んでいません");
        r.text = out.Take();
        r.ok = true;
        g_object_unref(message);
    }
    // The options, parser and stream are freed on both paths; the message only when it was built.
    g_mime_parser_options_free(options);
    g_object_unref(parser);
    g_object_unref(stream);
    return r;
}
