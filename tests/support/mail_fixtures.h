// Mail built in memory for the tests, the fuzz targets and the benches: messages in
// ISO-2022-JP with encoded subjects and attachments named by RFC 2231 or RFC 2047, joined
// into a mailbox of the mbox form. The conversion is checked: a text that does not convert
// throws std::runtime_error.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mail_fixtures {

inline std::string Base64(const std::string& in) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= static_cast<uint8_t>(in[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? digits[v & 63] : '=';
        if (out.size() % 78 == 76) out += "\r\n";
    }
    return out;
}

// UTF-8 text in charset (an iconv name).
inline std::string Encode(const std::string& utf8, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* to = out.data();
    size_t to_left = out.size();
    if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &to, &to_left) == static_cast<size_t>(-1)) {
        iconv_close(cd);
        throw std::runtime_error("iconv: " + utf8);
    }
    iconv_close(cd);
    out.resize(out.size() - to_left);
    return out;
}

// An encoded word (RFC 2047) of text in ISO-2022-JP.
inline std::string EncodedWord(const std::string& utf8) {
    return "=?ISO-2022-JP?B?" + Base64(Encode(utf8, "ISO-2022-JP")) + "?=";
}

struct Attachment {
    std::string header_name;  // the Content-Disposition parameters that name it, as written
    std::string bytes;
};

// A message in ISO-2022-JP: the subject as an encoded word, the body as 7-bit JIS, each
// attachment in base64.
inline std::string Message(const std::string& subject, const std::string& date,
                           const std::string& body, const std::vector<Attachment>& attached = {}) {
    std::string m =
        "From: =?ISO-2022-JP?B?" + Base64(Encode("山田", "ISO-2022-JP")) +
        "?= <yamada@example.jp>\r\nTo: suzuki@example.jp\r\nSubject: " + EncodedWord(subject) +
        "\r\nDate: " + date + "\r\nMIME-Version: 1.0\r\n";
    const std::string text =
        "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
        "Content-Transfer-Encoding: 7bit\r\n";
    if (attached.empty()) return m + text + "\r\n" + Encode(body, "ISO-2022-JP") + "\r\n";
    m += "Content-Type: multipart/mixed; boundary=part\r\n\r\n--part\r\n" + text + "\r\n" +
         Encode(body, "ISO-2022-JP") + "\r\n";
    for (const Attachment& a : attached)
        m += "--part\r\nContent-Type: application/octet-stream\r\nContent-Disposition: "
             "attachment; " +
             a.header_name + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(a.bytes) +
             "\r\n";
    return m + "--part--\r\n";
}

// Messages joined into a mailbox: each after a "From " line, an empty line between them,
// body lines that begin "From " escaped as writers escape them.
inline std::string Mailbox(const std::vector<std::string>& messages) {
    std::string box;
    for (const std::string& m : messages) {
        box += "From - Tue Dec  1 10:00:00 2026\n";
        size_t from = 0;
        while (from < m.size()) {
            size_t end = m.find('\n', from);
            end = end == std::string::npos ? m.size() : end + 1;
            if (m.compare(from, 5, "From ") == 0) box += '>';
            box.append(m, from, end - from);
            from = end;
        }
        if (!box.empty() && box.back() != '\n') box += '\n';
        box += '\n';
    }
    return box;
}

}  // namespace mail_fixtures
