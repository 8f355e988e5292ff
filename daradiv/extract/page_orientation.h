// Which way up a page image lies and in which script it is written, from Tesseract's
// orientation and script model (osd.traineddata). Recognition turns the page upright first
// and runs only the models its script needs.
#pragma once

struct Pix;

enum class PageScript { kUnknown, kLatin, kJapanese };

struct PageOrientation {
    bool detected = false;       // false: the model is missing or the page too sparse
    int clockwise_quarters = 0;  // quarter turns clockwise that put the page upright
    PageScript script = PageScript::kUnknown;
};

// Detects the orientation and script of a grey page image at dpi. Never fails: a page it
// cannot judge comes back undetected (upright, script unknown).
PageOrientation DetectPageOrientation(Pix* gray, int dpi);
