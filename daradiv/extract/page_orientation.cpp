#include "daradiv/extract/page_orientation.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cstring>
#include <memory>

namespace {

// Below these confidences the model's answer is taken as a guess: the page is left as it
// lies, or read with every model.
constexpr float kMinOrientationConfidence = 2.0f;
constexpr float kMinScriptConfidence = 1.0f;

tesseract::TessBaseAPI* OsdEngine() {
    static std::unique_ptr<tesseract::TessBaseAPI> api;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        if (engine->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) == 0) {
            engine->SetVariable("debug_file", "/dev/null");
            engine->SetPageSegMode(tesseract::PSM_OSD_ONLY);
            api = std::move(engine);
        }
    }
    return api.get();
}

}  // namespace

PageOrientation DetectPageOrientation(Pix* gray, int dpi) {
    PageOrientation result;
    tesseract::TessBaseAPI* api = OsdEngine();
    if (!api || !gray) return result;
    api->SetImage(gray);
    api->SetSourceResolution(dpi);
    int degrees = 0;
    float orientation_confidence = 0, script_confidence = 0;
    const char* script = nullptr;
    const bool found = api->DetectOrientationScript(&degrees, &orientation_confidence, &script,
                                                    &script_confidence);
    api->Clear();
    if (!found) return result;
    result.detected = true;
    // The model names the page's turn counter-clockwise; undoing it is the turn clockwise
    // that completes the circle.
    if (orientation_confidence >= kMinOrientationConfidence && degrees % 90 == 0)
        result.clockwise_quarters = ((360 - degrees) % 360) / 90;
    if (script && script_confidence >= kMinScriptConfidence) {
        if (std::strcmp(script, "Latin") == 0)
            result.script = PageScript::kLatin;
        else if (std::strcmp(script, "Japanese") == 0 || std::strcmp(script, "Han") == 0 ||
                 std::strcmp(script, "Hiragana") == 0 || std::strcmp(script, "Katakana") == 0)
            result.script = PageScript::kJapanese;
    }
    return result;
}
