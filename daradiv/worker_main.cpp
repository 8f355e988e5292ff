// daradiv-worker: extracts the text of one document after another for the indexer. It reads
// requests on stdin and answers on stdout (frames of worker_protocol.h). It runs under its
// own executable name so the viewer's stop finds the indexer alone, ends when the indexer
// ends, and caps its own address space so a runaway document costs this process only.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "daradiv/document_text.h"
#include "daradiv/extract/extractor.h"
#include "daradiv/extract/inner_document.h"
#include "daradiv/extract/text_builder.h"
#include "daradiv/file_walker.h"
#include "daradiv/worker_protocol.h"
#include "text/inner_path.h"

namespace {

void CapAddressSpace(long long bytes) {
#ifndef RUVUDAR_SANITIZED
    if (bytes <= 0) return;
    struct rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    limit.rlim_max = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_AS, &limit);
#else
    (void)bytes;  // the sanitizers reserve far more address space than any cap allows
#endif
}

// Time the indexer allows a document beyond its usual limit for each page read by OCR.
constexpr uint32_t kSecondsPerOcrPage = 60;
// Time the indexer allows for each document inside a container, past those read already.
constexpr uint32_t kSecondsPerInnerDocument = 60;

long long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

daradiv::WorkerResult Extract(const daradiv::WorkerRequest& request) {
    daradiv::WorkerResult result;
    try {
        ExtractOptions options;
        options.ocr_pdf_pages = request.ocr_pdf_pages;
        const uint32_t budget = request.ocr_budget_seconds;
        options.ocr_budget = std::chrono::seconds(budget);
        options.before_ocr = [budget](int pages) {
            // The pages' time, but no more than the document's OCR budget and one page.
            uint32_t ocr = kSecondsPerOcrPage * static_cast<uint32_t>(pages);
            if (budget > 0) ocr = std::min(ocr, budget + kSecondsPerOcrPage);
            daradiv::WriteFrame(STDOUT_FILENO, daradiv::EncodeTimeRequest(60 + ocr));
        };
        options.ocr_progress = [](int done, int total) {
            daradiv::WriteFrame(STDOUT_FILENO,
                                daradiv::EncodeOcrProgress(
                                    {static_cast<uint32_t>(done), static_cast<uint32_t>(total)}));
        };
        // Each document found inside goes to the indexer at once, so a large mailbox or
        // archive is never held whole; each one also asks for the time the next may take.
        const auto started = std::chrono::steady_clock::now();
        options.inner = [&started](InnerDocument d) {
            const auto spent = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - started);
            daradiv::WriteFrame(STDOUT_FILENO, daradiv::EncodeTimeRequest(static_cast<uint32_t>(
                                                   spent.count() + kSecondsPerInnerDocument)));
            daradiv::InnerResult inner;
            inner.path = std::move(d.path);
            inner.mtime = d.mtime;
            inner.size = d.size;
            if (d.unchanged) {
                inner.unchanged = true;
                daradiv::WriteFrame(STDOUT_FILENO, daradiv::EncodeInnerResult(inner));
                return;
            }
            daradiv::TextBlocks blocks = daradiv::MakeTextBlocks(std::move(d.result.text));
            inner.result.ok = true;
            inner.result.text = std::move(blocks.display);
            inner.result.notes = std::move(d.result.notes);
            if (blocks.cut_bytes > 0)
                inner.result.notes.push_back(daradiv::CutTextNote(blocks.cut_bytes, false));
            daradiv::WriteFrame(STDOUT_FILENO, daradiv::EncodeInnerResult(inner));
        };
        const size_t slash = request.path.rfind('/');
        options.name = slash == std::string::npos ? request.path : request.path.substr(slash + 1);
        std::vector<KnownMember> known;
        for (const daradiv::WorkerRequest::Member& m : request.known)
            known.push_back({m.path, m.size, m.mtime});
        if (!known.empty()) options.known = &known;
        if (request.resume_number > 0)
            options.resume = {request.resume_offset, request.resume_number};
        ::ExtractResult extracted = ExtractText(request.path, request.extension, options);
        result.ocr_pages = static_cast<uint32_t>(extracted.ocr_pages);
        result.ocr_milliseconds = static_cast<uint32_t>(extracted.ocr_seconds * 1000);
        result.ocr_note = std::move(extracted.ocr_note);
        if (!extracted.ok) {
            result.error = extracted.error.empty() ? "テキストを取り出せません" : extracted.error;
            return result;
        }
        // The extractor itself stops at its own cap: past it, how much more is unknown.
        const bool capped = extracted.text.size() + 8 >= kMaxExtractedTextBytes ||
                            FileSize(request.path) > static_cast<long long>(kMaxTextDocumentBytes);
        daradiv::TextBlocks blocks = daradiv::MakeTextBlocks(std::move(extracted.text));
        result.ok = true;
        result.text = std::move(blocks.display);
        result.notes = std::move(extracted.notes);
        if (blocks.cut_bytes > 0)
            result.notes.push_back(daradiv::CutTextNote(blocks.cut_bytes, capped));
    } catch (const std::bad_alloc&) {
        result = {};
        result.error = "メモリが足りません";
    } catch (const std::exception& e) {
        result = {};
        result.error = e.what();
    }
    return result;
}

// Writes the document at an inner path into folder under the name it is known by (the
// viewer opens or saves it from there). The reason of a failure goes to stderr.
int WriteMember(const std::string& path, const std::string& folder) {
    daradiv::WalkSettings mail;
    mail.mail_folders = true;
    const std::string outer(OuterFile(path));
    daradiv::FoundFile found;
    found.path = outer;
    found.read_as = daradiv::ReadAsOf(outer, mail);
    const std::string format = daradiv::ExtensionToRead(found);
    InnerBytes member;
    std::string error;
    if (!ReadInnerDocument(path, format, &member, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string file = folder + "/" + member.file_name;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "%s に書き込めません: %s\n", file.c_str(), std::strerror(errno));
        return 1;
    }
    bool written = true;
    for (size_t at = 0; written && at < member.bytes.size();) {
        const ssize_t n = write(fd, member.bytes.data() + at, member.bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) at += static_cast<size_t>(n);
    }
    if (close(fd) != 0 || !written) {
        std::fprintf(stderr, "%s に書き込めません\n", file.c_str());
        unlink(file.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// Arguments: the indexer's process ID and the address-space cap in bytes (0: none); or
// --member, an inner path and a folder to write that document into.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--member") return WriteMember(argv[2], argv[3]);
    if (argc < 3) return 2;
    const pid_t parent = static_cast<pid_t>(std::atoll(argv[1]));
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return 0;  // the indexer ended before the signal was armed
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    CapAddressSpace(std::atoll(argv[2]));

    while (true) {
        std::optional<std::string> frame = daradiv::ReadFrame(STDIN_FILENO);
        if (!frame) return 0;  // the indexer closed the pipe: done
        std::optional<daradiv::WorkerRequest> request = daradiv::DecodeRequest(*frame);
        if (!request) return 3;
        daradiv::WorkerResult result = Extract(*request);
        std::string reply;
        try {
            reply = daradiv::EncodeResult(result);
        } catch (const std::bad_alloc&) {
            daradiv::WorkerResult failed;
            failed.error = "メモリが足りません";
            reply = daradiv::EncodeResult(failed);
        }
        if (!daradiv::WriteFrame(STDOUT_FILENO, reply)) return 0;
    }
}
