// Extraction speed per megabyte of text for DOCX, ODT and EPUB documents holding the same
// paragraphs, and, given --ocr=image, OCR time per page and pages per minute on that page
// image (make_ocr_pages DIR --dense draws a dense Japanese and a dense English A4 page).
// Usage: format_bench [--mb=N] [--ocr=page.png] [--pages=N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "daradiv/extract/extractor.h"
#include "tests/support/zip_writer.h"

namespace {

// Paragraphs of mixed Japanese and Latin words from a fixed seed.
std::vector<std::string> Paragraphs(size_t bytes) {
    // Fourteen words of 3 to 9 UTF-8 bytes each (the particles are 3 bytes, 報告書 is 9), about 5.4
    // bytes on average, so a 60-word paragraph runs about 326 bytes.
    static const char* kWords[] = {"東京",   "会議",   "資料",    "予算", "報告書", "開発", "技術",
                                   "report", "budget", "library", "の",   "を",     "に",   "は"};
    // The seed is fixed, so every run builds the same paragraphs and timings can be compared
    // across runs.
    std::mt19937 rng(20240105);
    std::vector<std::string> out;
    size_t total = 0;
    // The loop stops once the total reaches bytes, so the last paragraph may overshoot it; 8 MiB
    // gives roughly 25,700 paragraphs, and zero bytes gives none.
    while (total < bytes) {
        std::string p;
        for (int i = 0; i < 60; ++i) p += kWords[rng() % (sizeof kWords / sizeof *kWords)];
        total += p.size();
        out.push_back(std::move(p));
    }
    return out;
}

// A minimal package whose relationship points at word/document.xml, which holds one w:p run per
// paragraph with the words inserted as they are.
std::string Docx(const std::vector<std::string>& paras) {
    std::string body;
    for (const std::string& p : paras) body += "<w:p><w:r><w:t>" + p + "</w:t></w:r></w:p>";
    return MakeZip(
        {{"[Content_Types].xml", "<Types/>"},
         {"_rels/.rels",
          "<Relationships><Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/"
          "officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
          "</Relationships>"},
         {"word/document.xml",
          "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
          "main\"><w:body>" +
              body + "</w:body></w:document>"}});
}

// The package holds only the mimetype entry and content.xml, with one text:p per paragraph inside
// office:text.
std::string Odt(const std::vector<std::string>& paras) {
    std::string body;
    for (const std::string& p : paras) body += "<text:p text:style-name=\"P1\">" + p + "</text:p>";
    return MakeZip(
        {{"mimetype", "application/vnd.oasis.opendocument.text"},
         {"content.xml",
          "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:"
          "office:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
          "<office:body><office:text>" +
              body +
              "</office:text></office:body>"
              "</office:document-content>"}});
}

// The container names content.opf, which lists the chapter files in its manifest and spine.
std::string Epub(const std::vector<std::string>& paras) {
    ZipEntries entries = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<container><rootfiles><rootfile full-path=\"content.opf\"/></rootfiles></container>"}};
    std::string manifest, spine;
    const size_t per_chapter = 200;
    // Chapters hold 200 paragraphs each: 450 paragraphs give c0 (0 to 199), c1 (200 to 399) and c2
    // (400 to 449); with no paragraphs there is no chapter.
    for (size_t c = 0; c * per_chapter < paras.size(); ++c) {
        std::string name = "c" + std::to_string(c) + ".xhtml";
        std::string page =
            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title>"
            "</head><body>";
        for (size_t i = c * per_chapter; i < paras.size() && i < (c + 1) * per_chapter; ++i)
            page += "<p>" + paras[i] + "</p>";
        entries.push_back({name, page + "</body></html>"});
        manifest += "<item id=\"i" + std::to_string(c) + "\" href=\"" + name + "\"/>";
        spine += "<itemref idref=\"i" + std::to_string(c) + "\"/>";
    }
    // It is added after the loop, so the manifest and spine already name every chapter in order.
    entries.push_back({"content.opf", "<package><metadata><title>t</title></metadata><manifest>" +
                                          manifest + "</manifest><spine>" + spine +
                                          "</spine></package>"});
    return MakeZip(entries);
}

// Measures the wall time of one call on the steady clock, which a change of the system clock
// cannot move.
double Seconds(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Arguments other than the three prefixes are ignored, and atoi reads a value that is not a number
// as 0.
int main(int argc, char** argv) {
    size_t mb = 8;
    int pages = 3;
    std::string ocr_image;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--mb=", 0) == 0)
            mb = static_cast<size_t>(std::atoi(a.c_str() + 5));
        else if (a.rfind("--ocr=", 0) == 0)
            ocr_image = a.substr(6);
        else if (a.rfind("--pages=", 0) == 0)
            pages = std::atoi(a.c_str() + 8);
    }
    // Shifting by 20 turns mebibytes into bytes: the default of 8 asks for 8,388,608 bytes of
    // paragraphs.
    std::vector<std::string> paras = Paragraphs(mb << 20);
    const std::pair<const char*, std::string> docs[] = {
        {"docx", Docx(paras)}, {"odt", Odt(paras)}, {"epub", Epub(paras)}};
    for (const auto& [ext, bytes] : docs) {
        ExtractResult r;
        const int rounds = 5;
        double best = 1e9;
        // Only the fastest of five rounds is kept, so a round slowed by other work does not count;
        // r holds the result of the last round.
        for (int k = 0; k < rounds; ++k)
            best = std::min(best, Seconds([&] { r = ExtractFromBytes(bytes, ext); }));
        // The size is that of the extracted text, not of the packaged file, so the rate is MiB of
        // text per second.
        double text_mb = static_cast<double>(r.text.size()) / (1 << 20);
        std::printf("format=%s ok=%d text_mib=%.1f seconds=%.3f mib_per_s=%.1f\n", ext, r.ok,
                    text_mb, best, text_mb / best);
    }
    if (!ocr_image.empty()) {
        std::ifstream in(ocr_image, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // The extension after the last dot picks the extractor; a name without a dot is taken
        // whole, because npos plus one wraps to 0.
        std::string ext = ocr_image.substr(ocr_image.rfind('.') + 1);
        ExtractFromBytes(bytes.str(), ext);  // loads the engine once, as a worker does
        ExtractResult r;
        // Every page extracts the same image, and r keeps the last page's text for the character
        // count.
        double s = Seconds([&] {
            for (int k = 0; k < pages; ++k) r = ExtractFromBytes(bytes.str(), ext);
        });
        // For example, 3 pages in 9 seconds print 3.0 seconds per page and 20.0 pages per minute.
        std::printf(
            "ocr image=%s pages=%d seconds=%.1f seconds_per_page=%.1f pages_per_minute=%.1f "
            "chars=%zu\n",
            ocr_image.c_str(), pages, s, s / pages, 60.0 * pages / s, r.text.size());
    }
    return 0;
}
