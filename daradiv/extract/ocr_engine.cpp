#include "daradiv/extract/ocr_engine.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <memory>
#include <string_view>

#include "daradiv/extract/script_join.h"

namespace {

// Horizontal Japanese, vertical Japanese and English models together.
constexpr const char* kLanguages = "jpn+jpn_vert+eng";

tesseract::TessBaseAPI* Engine(std::string* error) {
    static std::unique_ptr<tesseract::TessBaseAPI> api;
    static bool tried = false;
    if (!tried) {
        tried = true;
        setMsgSeverity(L_SEVERITY_NONE);  // Leptonica's complaints go to the log, not stderr
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        if (engine->Init(nullptr, kLanguages, tesseract::OEM_LSTM_ONLY) == 0) {
            engine->SetVariable("debug_file", "/dev/null");
            api = std::move(engine);
        }
    }
    if (!api) *error = "文字認識の言語データを読み込めません";
    return api.get();
}

}  // namespace

OcrPage RecognizePage(Pix* image, std::chrono::milliseconds limit) {
    OcrPage page;
    tesseract::TessBaseAPI* api = Engine(&page.error);
    if (!api) return page;
    if (!image ||
        static_cast<long long>(pixGetWidth(image)) * pixGetHeight(image) > kOcrMaxPixels) {
        page.error = image ? "画像が大きすぎます" : "画像がありません";
        return page;
    }
    // Transparent parts are shown on white, as a viewer shows them: the conversion to grey
    // would drop the alpha channel and leave what lies under it, often black.
    std::unique_ptr<Pix, void (*)(Pix*)> flat(
        pixGetSpp(image) == 4 ? pixAlphaBlendUniform(image, 0xFFFFFF00) : pixClone(image),
        [](Pix* p) { pixDestroy(&p); });
    std::unique_ptr<Pix, void (*)(Pix*)> gray(flat ? pixConvertTo8(flat.get(), 0) : nullptr,
                                              [](Pix* p) { pixDestroy(&p); });
    if (!gray) {
        page.error = "画像を変換できません";
        return page;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(gray.get());
    int dpi = pixGetXRes(image);
    api->SetSourceResolution(dpi >= 70 && dpi <= 2400 ? dpi : kOcrDpi);
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(static_cast<int32_t>(limit.count()));
    int rc = api->Recognize(&monitor);
    page.timed_out = monitor.deadline_exceeded();
    if (rc != 0 && !page.timed_out) {
        api->Clear();
        page.error = "文字認識に失敗しました";
        return page;
    }
    // Words joined on their lines with a space between them, as the engine found them apart,
    // but for two words of a script written without spaces (the engine cuts Japanese into
    // words of its own); lines that wrap such text are joined the same way.
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD)) continue;
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) && !page.text.empty() &&
                page.text.back() != '\n')
                page.text += '\n';
            if (it->Confidence(tesseract::RIL_WORD) < kOcrConfidenceFloor) continue;
            std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            std::string_view w = word ? std::string_view(word.get()) : std::string_view();
            while (!w.empty() && (w.front() == ' ' || w.front() == '\n')) w.remove_prefix(1);
            while (!w.empty() && (w.back() == ' ' || w.back() == '\n')) w.remove_suffix(1);
            if (w.empty()) continue;
            if (!page.text.empty() && page.text.back() != '\n' && !JoinsDirectly(page.text, w))
                page.text += ' ';
            page.text += w;
        } while (it->Next(tesseract::RIL_WORD));
    }
    if (!page.text.empty() && page.text.back() != '\n') page.text += '\n';
    page.text = JoinWrappedLines(page.text);
    api->Clear();
    page.ok = true;
    if (page.timed_out) page.error = "文字認識が時間内に終わりませんでした";
    return page;
}
