#include "daradiv/extract/outlook_store_reader.h"

#include <libpst/libpst.h>
extern "C" {  // this header of libpst declares its function for C only
#include <libpst/lzfu.h>
}
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "daradiv/extract/charset.h"
#include "daradiv/extract/extractor.h"
#include "daradiv/extract/rtf_text.h"
#include "text/utf8.h"

namespace {

// Folders nested deeper than this in a store are not walked (a damaged tree may hold a loop).
constexpr int kMaxFolderDepth = 64;

pst_file* File(void* p) { return static_cast<pst_file*>(p); }

// A string of an item in UTF-8: as it is when the store says so, else in the item's code
// page when it names one, else in the charset detected.
// Taken by value: libpst's structures are packed, so a reference to a member may be
// misaligned.
std::string Utf8(const pst_item* item, pst_string s) {
    if (s.str == nullptr) return "";
    const std::string_view bytes(s.str);
    if (s.is_utf8) return IsValidUtf8(bytes) ? std::string(bytes) : RepairUtf8(bytes);
    const int32_t page = item->internet_cpid != 0 ? item->internet_cpid : item->message_codepage;
    const std::string charset = page > 0 ? CanonicalCharset(std::to_string(page)) : "";
    return charset.empty() ? DecodeUnknownText(bytes) : ConvertToUtf8(bytes, charset);
}

int64_t UnixTime(const FILETIME* t) {
    if (t == nullptr) return 0;
    const uint64_t ticks = static_cast<uint64_t>(t->dwHighDateTime) << 32 | t->dwLowDateTime;
    constexpr uint64_t kEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns since 1601
    if (ticks <= kEpoch) return 0;
    return static_cast<int64_t>((ticks - kEpoch) / 10000000ull);
}

bool IsMessage(const pst_item* item) {
    return item->email != nullptr &&
           (item->type == PST_TYPE_NOTE || item->type == PST_TYPE_SCHEDULE ||
            item->type == PST_TYPE_REPORT);
}

// The body of a message that has neither a plain nor an HTML one: its compressed RTF, as
// plain text.
std::string RtfBody(pst_item_email* email) {
    const pst_binary packed = email->rtf_compressed;
    if (packed.data == nullptr || packed.size < 16 || packed.size > kMaxDocumentBytes) return "";
    // Its header gives the size it unpacks to, which libpst allocates as given (and ends the
    // process when it cannot): a size past the bound is not unpacked.
    const auto byte = [&packed](size_t i) { return static_cast<unsigned char>(packed.data[i]); };
    const uint32_t raw_size = byte(4) | byte(5) << 8 | byte(6) << 16 | uint32_t{byte(7)} << 24;
    if (raw_size > kMaxDocumentBytes) return "";
    size_t size = 0;
    char* rtf = pst_lzfu_decompress(packed.data, static_cast<uint32_t>(packed.size), &size);
    if (rtf == nullptr) return "";
    ExtractResult r = ExtractRtf(std::string_view(rtf, size));
    std::free(rtf);
    return r.ok ? std::move(r.text) : "";
}

void ReadAttachments(pst_file* file, pst_item* item, StoredMessage* m) {
    for (pst_item_attach* a = item->attach; a != nullptr; a = a->next) {
        std::string name = Utf8(item, a->filename2);
        if (name.empty()) name = Utf8(item, a->filename1);
        if (a->method == PST_ATTACH_EMBEDDED) {
            m->notes.push_back("添付されたメッセージ " + (name.empty() ? "(名前なし)" : name) +
                               " は読んでいません");
            continue;
        }
        MailAttachment attachment;
        attachment.name = name;
        if (a->data.data != nullptr) {
            attachment.bytes.assign(a->data.data, a->data.size);
        } else {
            pst_binary data = pst_attach_to_mem(file, a);
            if (data.data == nullptr) continue;  // no data: an attachment by reference
            attachment.bytes.assign(data.data, data.size);
            std::free(data.data);
        }
        m->attachments.push_back(std::move(attachment));
    }
}

// The address in the From header of the headers the message came with ("" when none holds
// one): an Exchange sender is stored by its directory name, not its mail address.
std::string AddressInHeaders(const std::string& headers) {
    size_t at = 0;
    while (at < headers.size()) {
        size_t end = headers.find('\n', at);
        if (end == std::string::npos) end = headers.size();
        std::string_view line(headers.data() + at, end - at);
        if (line.size() > 5 && (line.substr(0, 5) == "From:" || line.substr(0, 5) == "from:")) {
            const size_t open = line.rfind('<');
            const size_t close = line.rfind('>');
            std::string_view address = open != std::string_view::npos && close > open
                                           ? line.substr(open + 1, close - open - 1)
                                           : line.substr(5);
            while (!address.empty() && (address.front() == ' ' || address.front() == '\t'))
                address.remove_prefix(1);
            while (!address.empty() && (address.back() == ' ' || address.back() == '\r'))
                address.remove_suffix(1);
            if (address.find('@') != std::string_view::npos &&
                address.find_first_of(" \t<>\"") == std::string_view::npos)
                return std::string(address);
            return "";
        }
        at = end + 1;
    }
    return "";
}

// The sender's mail address: the one stored when it is one, else the one of the headers.
std::string SenderAddress(const pst_item* item) {
    for (const pst_string s : {item->email->sender_address, item->email->sender2_address}) {
        std::string address = Utf8(item, s);
        if (address.find('@') != std::string::npos) return address;
    }
    return AddressInHeaders(Utf8(item, item->email->header));
}

StoredMessage Message(pst_file* file, pst_item* item) {
    StoredMessage m;
    pst_item_email* email = item->email;
    m.subject = Utf8(item, item->subject);
    std::string name = Utf8(item, email->outlook_sender_name);
    const std::string address = SenderAddress(item);
    m.from = name.empty() ? address : address.empty() ? name : name + " <" + address + ">";
    m.to = Utf8(item, email->sentto_address);
    m.cc = Utf8(item, email->cc_address);
    m.date = UnixTime(email->sent_date);
    if (m.date == 0) m.date = UnixTime(email->arrival_date);
    if (m.date == 0) m.date = UnixTime(item->create_date);
    m.body = Utf8(item, item->body);
    if (m.body.empty()) m.html = Utf8(item, email->htmlbody);
    if (m.body.empty() && m.html.empty()) m.body = RtfBody(email);
    ReadAttachments(file, item, &m);
    return m;
}

}  // namespace

OutlookStoreReader::OutlookStoreReader() = default;

OutlookStoreReader::~OutlookStoreReader() {
    if (root_ != nullptr) pst_freeItem(static_cast<pst_item*>(root_));
    if (file_ != nullptr) {
        pst_close(File(file_));
        delete File(file_);
    }
    if (fd_ >= 0) close(fd_);
}

bool OutlookStoreReader::Open(const std::string& path, std::string* error) {
    // Opened here without blocking (a FIFO among the documents cannot stall it) and checked
    // to be a regular file; libpst reads it through the descriptor's name.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        *error = std::string("開けません: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "通常のファイルではありません";
        return false;
    }
    return OpenNamed("/proc/self/fd/" + std::to_string(fd_), error);
}

bool OutlookStoreReader::OpenBytes(std::string_view bytes, std::string* error) {
    fd_ = memfd_create("ruvudar-pst", MFD_CLOEXEC);
    if (fd_ < 0) {
        *error = std::string("作業用のメモリーファイルを作れません: ") + std::strerror(errno);
        return false;
    }
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd_, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::string("作業用のメモリーファイルに書けません: ") + std::strerror(errno);
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return OpenNamed("/proc/self/fd/" + std::to_string(fd_), error);
}

bool OutlookStoreReader::OpenNamed(const std::string& name, std::string* error) {
    auto* file = new pst_file{};
    // The charset is libpst's own fallback, which this reader does not use (see Utf8).
    if (pst_open(file, name.c_str(), "windows-1252") != 0) {
        delete file;
        *error = "Outlook のデータファイル (.pst) として読めません";
        return false;
    }
    file_ = file;
    if (pst_load_index(file) != 0) {
        *error = "Outlook のデータファイル (.pst) の索引を読めません";
        return false;
    }
    // The map of named properties (pst_load_extended_attributes) is not loaded: every field
    // read here has a fixed tag, and libpst's reading of that map overruns its buffer on a
    // damaged file.
    pst_item* root =
        file->d_head != nullptr ? pst_parse_item(file, file->d_head, nullptr) : nullptr;
    if (root == nullptr || pst_getTopOfFolders(file, root) == nullptr) {
        if (root != nullptr) pst_freeItem(root);
        *error = "Outlook のデータファイル (.pst) のフォルダーを読めません";
        return false;
    }
    root_ = root;
    return true;
}

void OutlookStoreReader::ForEachMessage(const Visitor& visit) {
    pst_file* file = File(file_);
    if (file == nullptr || root_ == nullptr) return;
    pst_desc_tree* top = pst_getTopOfFolders(file, static_cast<pst_item*>(root_));
    // Depth first without recursion: the children still to visit at each level.
    pst_desc_tree* const first = top != nullptr ? top->child : nullptr;
    std::vector<pst_desc_tree*> next{first};
    uint64_t number = 0;
    while (!next.empty()) {
        pst_desc_tree* d = next.back();
        if (d == nullptr) {
            next.pop_back();
            continue;
        }
        // Members read by value: libpst's structures are packed.
        pst_desc_tree* const child = d->child;
        next.back() = d->next;
        pst_item* item = pst_parse_item(file, d, nullptr);
        if (item == nullptr) {
            // What lies under an item that cannot be read is still walked; an item without
            // any is taken for a message.
            if (child != nullptr) {
                if (next.size() < kMaxFolderDepth) next.push_back(child);
            } else if (++number; visit.unreadable && !visit.unreadable(number)) {
                return;
            }
            continue;
        }
        bool go_on = true;
        if (item->folder != nullptr) {
            if (child != nullptr && next.size() < kMaxFolderDepth) next.push_back(child);
        } else if (IsMessage(item)) {
            ++number;
            if (!visit.wanted || visit.wanted(number))
                go_on = !visit.message || visit.message(number, Message(file, item));
        }
        pst_freeItem(item);
        if (!go_on) return;
    }
}
