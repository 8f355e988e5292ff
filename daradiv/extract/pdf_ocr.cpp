/*
 * Reads a PDF's text and runs OCR only on the pages whose text layer is blank. ExtractPdf runs
 * first, and its result is returned unchanged when it fails, when poppler cannot load the bytes a
 * second time, or when no page is blank. Otherwise every page's text layer is gathered first to
 * count the blank pages. OcrPages is sized by that count, and the pages are then handed to it in
 * order: joined text for a page with text, a rendered grey image for a blank one.
 */
#include "daradiv/extract/pdf_ocr.h"

#include <leptonica/allheaders.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "daradiv/extract/ocr_engine.h"
#include "daradiv/extract/ocr_pages.h"
#include "daradiv/extract/pdf_text.h"
#include "daradiv/extract/script_join.h"

namespace {

// Only whitespace counts as blank, so an empty string (a page poppler could not create) is blank
// too.
bool Blank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    return true;
}

// The page drawn in grey at the OCR resolution, lowered so the image stays within the pixel
// cap; nullptr with a reason when poppler cannot draw it.
Pix* RenderPage(const poppler::page& page, std::string* error) {
    poppler::rectf box = page.page_rect(poppler::media_box);
    double w_in = std::fabs(box.width()) / 72.0, h_in = std::fabs(box.height()) / 72.0;
    if (!(w_in > 0.01 && h_in > 0.01)) {
        *error = "ページの大きさがありません";
        return nullptr;
    }
    // If the page at kOcrDpi would need four times kOcrMaxPixels, the scale is sqrt(1/4) and dpi
    // is halved, then floored, so the pixel count stays within the cap.
    double dpi = kOcrDpi;
    double pixels = w_in * h_in * dpi * dpi;
    if (pixels > static_cast<double>(kOcrMaxPixels))
        dpi = std::floor(dpi * std::sqrt(static_cast<double>(kOcrMaxPixels) / pixels));
    // A very large page can scale dpi below 1, which cannot be drawn.
    if (dpi < 1) {
        *error = "ページが大きすぎます";
        return nullptr;
    }
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    poppler::image image = renderer.render_page(&page, dpi, dpi);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) {
        *error = "ページを描画できません";
        return nullptr;
    }
    Pix* pix = pixCreate(image.width(), image.height(), 8);
    if (!pix) {
        *error = "メモリーが足りません";
        return nullptr;
    }
    pixSetResolution(pix, static_cast<l_int32>(dpi), static_cast<l_int32>(dpi));
    const char* src = image.const_data();
    // Rows are copied one at a time because poppler's rows are bytes_per_row apart and leptonica's
    // are pixGetWpl words apart. SET_DATA_BYTE places each byte in leptonica's word order.
    for (int y = 0; y < image.height(); ++y) {
        l_uint32* row = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
        const auto* line = reinterpret_cast<const unsigned char*>(src + static_cast<size_t>(y) *
                                                                            image.bytes_per_row());
        for (int x = 0; x < image.width(); ++x) SET_DATA_BYTE(row, x, line[x]);
    }
    return pix;
}

}  // namespace

ExtractResult ExtractPdfWithOcr(std::string_view bytes, const ExtractOptions& options) {
    ExtractResult plain = ExtractPdf(bytes);  // the checks and quieting of the plain reader
    if (!plain.ok) return plain;
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc) return plain;
    // First the text layer of every page, to know how many pages need OCR.
    int count = doc->pages();
    // A negative page count gives no pages.
    std::vector<std::string> texts(static_cast<size_t>(count > 0 ? count : 0));
    int scanned = 0;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (page) {
            poppler::byte_array utf8 = page->text().to_utf8();
            texts[static_cast<size_t>(i)].assign(utf8.data(), utf8.size());
        }
        // A page that cannot be created keeps empty text and so is counted for OCR.
        if (Blank(texts[static_cast<size_t>(i)])) ++scanned;
    }
    if (scanned == 0) return plain;
    OcrPages pages(options, scanned);
    int ocred = 0;
    for (int i = 0; i < count; ++i) {
        const std::string& text = texts[static_cast<size_t>(i)];
        if (!Blank(text)) {
            pages.AppendText(JoinWrappedLines(text));
            continue;
        }
        // Once ocred reaches pages.count(), any later blank page is passed over without a Fail.
        if (ocred >= pages.count()) continue;
        ++ocred;
        // ocred is raised before the time check, so a page skipped for time still uses one slot.
        if (pages.OutOfTime(i)) continue;
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        // This reason stands when create_page returns null; RenderPage overwrites it when it
        // fails.
        std::string error = "ページを読めません";
        Pix* pix = page ? RenderPage(*page, &error) : nullptr;
        if (!pix) {
            pages.Fail(i, error);
            continue;
        }
        pages.Read(i, pix);
        // The image is freed here, after Read has used it.
        pixDestroy(&pix);
    }
    return pages.Finish();
}
