#include "daradiv/extract/ocr_engine.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "daradiv/extract/page_orientation.h"
#include "daradiv/extract/script_join.h"

namespace {

// The models a page runs, by its script: English alone for Latin text, else horizontal
// Japanese, vertical Japanese and English together.
constexpr const char* kLatinLanguages = "eng";
constexpr const char* kAllLanguages = "jpn+jpn_vert+eng";

// One engine per set of models, loaded on first use and kept.
tesseract::TessBaseAPI* Engine(const char* languages, std::string* error) {
    static std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> engines;
    auto [it, added] = engines.try_emplace(languages);
    if (added) {
        setMsgSeverity(L_SEVERITY_NONE);  // Leptonica's complaints go to the log, not stderr
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        if (engine->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) == 0) {
            engine->SetVariable("debug_file", "/dev/null");
            it->second = std::move(engine);
        }
    }
    if (!it->second) *error = "文字認識の言語データを読み込めません";
    return it->second.get();
}

using PixPtr = std::unique_ptr<Pix, void (*)(Pix*)>;
PixPtr Own(Pix* p) {
    return PixPtr(p, [](Pix* q) { pixDestroy(&q); });
}

// One line of recognised text, its words joined, and its box on the page.
struct OcrLine {
    std::string text;
    bool unsure = false;  // some word fell below the confidence floor and was left out
    int left = 0, top = 0, width = 0, height = 0;
};

// Recognises the image set on api within limit and reads its lines. Words are joined with
// a space between them, as the engine found them apart, but for two words of a script
// written without spaces (the engine cuts Japanese into words of its own).
std::vector<OcrLine> ReadLines(tesseract::TessBaseAPI* api, std::chrono::milliseconds limit,
                               bool* timed_out, bool* failed) {
    std::vector<OcrLine> lines;
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(static_cast<int32_t>(limit.count()));
    const int rc = api->Recognize(&monitor);
    if (monitor.deadline_exceeded()) *timed_out = true;
    if (rc != 0 && !monitor.deadline_exceeded()) {
        api->Clear();
        *failed = true;
        return lines;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD)) continue;
            if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                lines.emplace_back();
                int right = 0, bottom = 0;
                OcrLine& line = lines.back();
                if (it->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &right,
                                    &bottom)) {
                    line.width = right - line.left;
                    line.height = bottom - line.top;
                }
            }
            OcrLine& line = lines.back();
            if (it->Confidence(tesseract::RIL_WORD) < kOcrConfidenceFloor) {
                line.unsure = true;
                continue;
            }
            std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            std::string_view w = word ? std::string_view(word.get()) : std::string_view();
            while (!w.empty() && (w.front() == ' ' || w.front() == '\n')) w.remove_prefix(1);
            while (!w.empty() && (w.back() == ' ' || w.back() == '\n')) w.remove_suffix(1);
            if (w.empty()) continue;
            if (!line.text.empty() && !JoinsDirectly(line.text, w)) line.text += ' ';
            line.text += w;
        } while (it->Next(tesseract::RIL_WORD));
    }
    api->Clear();
    return lines;
}

}  // namespace

OcrPage RecognizePage(Pix* image, std::chrono::milliseconds limit) {
    OcrPage page;
    if (!Engine(kAllLanguages, &page.error)) return page;
    if (!image ||
        static_cast<long long>(pixGetWidth(image)) * pixGetHeight(image) > kOcrMaxPixels) {
        page.error = image ? "画像が大きすぎます" : "画像がありません";
        return page;
    }
    // Transparent parts are shown on white, as a viewer shows them: the conversion to grey
    // would drop the alpha channel and leave what lies under it, often black.
    PixPtr flat =
        Own(pixGetSpp(image) == 4 ? pixAlphaBlendUniform(image, 0xFFFFFF00) : pixClone(image));
    PixPtr gray = Own(flat ? pixConvertTo8(flat.get(), 0) : nullptr);
    if (!gray) {
        page.error = "画像を変換できません";
        return page;
    }
    const int dpi =
        pixGetXRes(image) >= 70 && pixGetXRes(image) <= 2400 ? pixGetXRes(image) : kOcrDpi;
    // A page scanned sideways or upside down is turned upright; its script picks the models.
    const PageOrientation orientation = DetectPageOrientation(gray.get(), dpi);
    if (orientation.clockwise_quarters != 0) {
        gray = Own(pixRotateOrth(gray.get(), orientation.clockwise_quarters));
        if (!gray) {
            page.error = "画像を回転できません";
            return page;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    const bool latin = orientation.script == PageScript::kLatin;
    tesseract::TessBaseAPI* api = Engine(latin ? kLatinLanguages : kAllLanguages, &page.error);
    if (!api) return page;
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(gray.get());
    api->SetSourceResolution(dpi);
    bool failed = false;
    std::vector<OcrLine> lines = ReadLines(api, limit, &page.timed_out, &failed);
    if (failed) {
        page.error = "文字認識に失敗しました";
        return page;
    }
    // A page of Latin script may still hold a line of Japanese, which the English model
    // reads as noise: each line with a word it could not read is read again with every model.
    if (latin) {
        tesseract::TessBaseAPI* all = Engine(kAllLanguages, &page.error);
        if (!all) return page;
        for (OcrLine& line : lines) {
            if (!line.unsure || line.width <= 0 || line.height <= 0 || page.timed_out) continue;
            const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - started);
            if (left.count() <= 0) {
                page.timed_out = true;
                break;
            }
            all->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
            all->SetImage(gray.get());
            all->SetSourceResolution(dpi);
            const int pad = line.height / 4;
            const int left_edge = std::max(0, line.left - pad);
            const int top_edge = std::max(0, line.top - pad);
            all->SetRectangle(left_edge, top_edge,
                              std::min(pixGetWidth(gray.get()) - left_edge, line.width + 2 * pad),
                              std::min(pixGetHeight(gray.get()) - top_edge, line.height + 2 * pad));
            bool again_failed = false;
            std::string text;
            for (const OcrLine& part : ReadLines(all, left, &page.timed_out, &again_failed))
                text += (text.empty() || JoinsDirectly(text, part.text) ? "" : " ") + part.text;
            if (!again_failed && !text.empty()) line.text = text;
        }
    }
    for (const OcrLine& line : lines)
        if (!line.text.empty()) page.text += line.text + '\n';
    page.text = JoinWrappedLines(page.text);
    page.ok = true;
    if (page.timed_out) page.error = "文字認識が時間内に終わりませんでした";
    return page;
}
