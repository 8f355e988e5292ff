#include "daradiv/extract/message_writer.h"

#include <glib.h>

#include <cstdio>
#include <ctime>
#include <string_view>

#include "text/text_rules.h"

namespace {

std::string Base64(std::string_view bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(encoded);
    g_free(encoded);
    return out;
}

// Base64 in lines of 76 characters, as a part's body.
std::string Base64Lines(std::string_view bytes) {
    const std::string flat = Base64(bytes);
    std::string out;
    for (size_t at = 0; at < flat.size(); at += 76) out.append(flat, at, 76).append("\r\n");
    return out;
}

bool PlainAscii(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) return false;
    }
    return text.find("=?") == std::string_view::npos;
}

// Text as encoded words of at most 75 characters each, split between UTF-8 characters.
std::string EncodedWords(std::string_view text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        // 45 bytes make 60 characters of base64, which with "=?UTF-8?B?" and "?=" is 72.
        while (end < text.size() && end - at < 45) {
            size_t next = end + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
            if (next - at > 45 && end > at) break;
            end = next;
        }
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + Base64(text.substr(at, end - at)) + "?=";
        at = end;
    }
    return out;
}

// An unstructured header's value: as it is when plain ASCII, else encoded words.
std::string HeaderText(std::string_view text) {
    return PlainAscii(text) ? std::string(text) : EncodedWords(text);
}

// A quoted string; control characters (a line break would end the header) made spaces.
std::string Quoted(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    }
    return quoted + "\"";
}

// A display name before an address: quoted when it holds specials, encoded when not ASCII.
std::string Phrase(std::string_view name) {
    if (!PlainAscii(name)) return EncodedWords(name);
    if (name.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos) return std::string(name);
    return Quoted(name);
}

// "name <address>" with the name as a phrase; an address alone as it is.
std::string Mailbox(std::string_view entry) {
    const std::string e(Trim(entry));
    const size_t open = e.rfind('<');
    if (open != std::string::npos && e.back() == '>' && PlainAscii(e.substr(open)))
        return open == 0 ? e
                         : Phrase(Trim(std::string_view(e).substr(0, open))) + " " + e.substr(open);
    if (e.find('@') != std::string::npos && PlainAscii(e) && e.find(' ') == std::string::npos)
        return e;
    // A name alone, as a store shows its recipients: mail programs decode no encoded words
    // in a name without an address, so it goes quoted in UTF-8 (RFC 6532).
    return Quoted(e);
}

// The recipients the store shows, "a; b", as an address list.
std::string MailboxList(std::string_view names) {
    std::string out;
    size_t at = 0;
    while (at <= names.size()) {
        size_t end = names.find(';', at);
        if (end == std::string_view::npos) end = names.size();
        const std::string_view one = Trim(names.substr(at, end - at));
        if (!one.empty()) out += (out.empty() ? "" : ",\r\n ") + Mailbox(one);
        at = end + 1;
    }
    return out;
}

// A file name as an RFC 2231 parameter value: UTF-8, percent-encoded.
std::string ExtendedValue(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "UTF-8''";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
            std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

void Header(std::string* out, const char* name, const std::string& value) {
    if (value.empty()) return;
    *out += name;
    *out += ": ";
    *out += value;
    *out += "\r\n";
}

}  // namespace

std::string MailDate(int64_t seconds) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    if (gmtime_r(&t, &tm) == nullptr) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

std::string WriteMessage(const StoredMessage& m) {
    std::string out;
    Header(&out, "From", m.from.empty() ? "" : Mailbox(m.from));
    Header(&out, "To", MailboxList(m.to));
    Header(&out, "Cc", MailboxList(m.cc));
    Header(&out, "Subject", HeaderText(m.subject));
    if (m.date != 0) Header(&out, "Date", MailDate(m.date));
    out += "MIME-Version: 1.0\r\n";
    const bool html = m.body.empty() && !m.html.empty();
    const std::string body_type = std::string("Content-Type: text/") + (html ? "html" : "plain") +
                                  "; charset=UTF-8\r\n" + "Content-Transfer-Encoding: base64\r\n";
    const std::string body = Base64Lines(html ? m.html : m.body);
    if (m.attachments.empty()) {
        out += body_type + "\r\n" + body;
        return out;
    }
    // A boundary that no base64 line and no header of ours can hold.
    const std::string boundary = "=_ruvudar_part_" + std::to_string(m.attachments.size()) + "_=";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + body_type + "\r\n" + body;
    for (const MailAttachment& a : m.attachments) {
        out += "--" + boundary + "\r\n";
        out += a.text ? "Content-Type: text/plain; charset=UTF-8\r\n"
                      : "Content-Type: application/octet-stream\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment";
        if (!a.name.empty()) {
            out += PlainAscii(a.name) && a.name.find_first_of("\"\\") == std::string::npos
                       ? "; filename=\"" + a.name + "\""
                       : "; filename*=" + ExtendedValue(a.name);
        }
        out += "\r\n\r\n" + Base64Lines(a.bytes);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}
