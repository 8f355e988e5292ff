#include "daradiv/extract/image_text.h"

#include <leptonica/allheaders.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "daradiv/extract/ocr_engine.h"
#include "daradiv/extract/ocr_pages.h"
#include "daradiv/extract/tiff_pages.h"

namespace {

using PixPtr = std::unique_ptr<Pix, void (*)(Pix*)>;
PixPtr Own(Pix* p) {
    return PixPtr(p, [](Pix* q) { pixDestroy(&q); });
}

// Every page of a TIFF, each on its own: a page that is too large or cannot be decoded
// costs that page only, and the pages past a damaged directory chain are named.
ExtractResult ReadTiff(std::string_view bytes, const TiffPageList& list,
                       const ExtractOptions& options) {
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    const int listed = static_cast<int>(list.pages.size());
    OcrPages pages(options, listed + (list.damaged ? 1 : 0));
    for (int i = 0; i < pages.count() && i < listed; ++i) {
        if (pages.OutOfTime(i)) continue;
        const TiffPage& page = list.pages[static_cast<size_t>(i)];
        // Decoding alone could pass the worker's memory cap; the directory tells the size.
        if (page.width > 0 && page.height > static_cast<uint64_t>(kOcrMaxPixels) / page.width) {
            pages.Fail(i, "画像が大きすぎます");
            continue;
        }
        size_t offset = i == 0 ? 0 : static_cast<size_t>(page.offset);
        PixPtr pix = Own(pixReadMemFromMultipageTiff(data, bytes.size(), &offset));
        pages.Read(i, pix.get());
    }
    if (list.damaged && listed < pages.count())
        pages.Fail(listed, "ページの目録が壊れているため、これ以降のページを読めません");
    return pages.Finish();
}

}  // namespace

ExtractResult ExtractImage(std::string_view bytes, const ExtractOptions& options) {
    ExtractResult r;
    setMsgSeverity(L_SEVERITY_NONE);
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = IFF_UNKNOWN, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (bytes.size() >= 12 && findFileFormatBuffer(data, &format) == 0 &&
        L_FORMAT_IS_TIFF(format)) {
        std::optional<TiffPageList> list = FindTiffPages(bytes, kMaxOcrPages + 1);
        if (list && !list->pages.empty()) return ReadTiff(bytes, *list, options);
    }
    if (bytes.size() < 12 || findFileFormatBuffer(data, &format) != 0 || format == IFF_UNKNOWN ||
        pixReadHeaderMem(data, bytes.size(), &format, &w, &h, &bps, &spp, &cmap) != 0) {
        r.error = "画像として読めません";
        return r;
    }
    // Decoding alone could pass the worker's memory cap; the header tells the size first.
    if (static_cast<long long>(w) * h > kOcrMaxPixels) {
        r.error = "画像が大きすぎます";
        return r;
    }
    OcrPages pages(options, 1);
    if (!pages.OutOfTime(0)) {
        PixPtr pix = Own(pixReadMem(data, bytes.size()));
        pages.Read(0, pix.get());
    }
    return pages.Finish();
}
