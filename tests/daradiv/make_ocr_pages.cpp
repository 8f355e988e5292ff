// Writes the OCR fixtures into the folder named by its argument: the pages of ocr_pages.h
// drawn at 300 dpi with the Noto CJK font, as PNG (one on a transparent background, two turned the
// wrong way), as an image-only PDF and as a multi-page TIFF, and the broken inputs (an image that
// is not one, a PDF with a page that cannot be rendered). The output depends on nothing but the
// font, so it is the same on every build. With --dense, writes only full A4 pages of Japanese and
// of English text for the OCR benchmark.
#include <leptonica/allheaders.h>
#include <zlib.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/daradiv/ocr_pages.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/write_file_bytes.h"

namespace {

constexpr int kA4Width = 2480, kA4Height = 3508;  // 210 x 297 mm at 300 dpi
constexpr int kA6Width = 1240, kA6Height = 1748;

QImage Render(const ocr_pages::Page& page, int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font("Noto Sans CJK JP");
    font.setPixelSize(50);  // 12 points at 300 dpi
    font.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(font);
    p.setPen(Qt::black);
    if (!page.vertical) {
        int y = 250;
        for (const char* line : page.lines) {
            p.drawText(200, y, QString::fromUtf8(line));
            y += 100;
        }
    } else {
        // One character under the other, columns from right to left.
        int x = width - 250;
        for (const char* line : page.lines) {
            QString text = QString::fromUtf8(line);
            int y = 250;
            for (QChar c : text) {
                p.drawText(QRect(x, y, 60, 60), Qt::AlignCenter, QString(c));
                y += 62;
            }
            x -= 110;
        }
    }
    p.end();
    return image;
}

// The page's ink, black, over a transparent background.
QImage Transparent(const QImage& page) {
    QImage image(page.size(), QImage::Format_ARGB32);
    for (int y = 0; y < page.height(); ++y) {
        const uchar* src = page.constScanLine(y);
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < page.width(); ++x) row[x] = qRgba(0, 0, 0, 255 - src[x]);
    }
    return image;
}

PIX* ToPix(const QImage& image) {
    PIX* pix = pixCreate(image.width(), image.height(), 8);
    pixSetResolution(pix, 300, 300);
    for (int y = 0; y < image.height(); ++y) {
        l_uint32* row = pixGetData(pix) + y * pixGetWpl(pix);
        const uchar* src = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) SET_DATA_BYTE(row, x, src[x]);
    }
    return pix;
}

std::string Deflate(const uchar* data, size_t size) {
    uLongf out_size = compressBound(size);
    std::string out(out_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &out_size, data, size, 9) != Z_OK)
        throw std::runtime_error("compress2: the image could not be compressed");
    out.resize(out_size);
    return out;
}

void Save(const QImage& image, const std::string& path) {
    if (!image.save(QString::fromStdString(path), "PNG"))
        throw std::runtime_error(path + ": cannot be written");
}

// A PDF whose pages are each one grey image filling an A4 page, with no text at all. A page
// given as nullptr is too small to draw (half a point square) and names an image it lacks.
std::string ImagePdf(const std::vector<const QImage*>& pages) {
    std::vector<std::string> objects;  // object n+1 at index n
    std::string kids;
    int n = static_cast<int>(pages.size());
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("");  // the page tree, filled below
    for (int i = 0; i < n; ++i) {
        int page = 3 + 3 * i, content = page + 1, image = page + 2;
        kids += std::to_string(page) + " 0 R ";
        const QImage* img = pages[static_cast<size_t>(i)];
        std::string draw = "q 595.28 0 0 841.89 0 0 cm /Im0 Do Q";
        if (img) {
            objects.push_back(
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] "
                "/Resources << /XObject << /Im0 " +
                std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(content) +
                " 0 R >>");
        } else {
            objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0.5 0.5] /Contents " +
                              std::to_string(content) + " 0 R >>");
        }
        objects.push_back("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw +
                          "\nendstream");
        if (img) {
            std::string pixels;
            for (int y = 0; y < img->height(); ++y)
                pixels.append(reinterpret_cast<const char*>(img->constScanLine(y)),
                              static_cast<size_t>(img->width()));
            std::string z = Deflate(reinterpret_cast<const uchar*>(pixels.data()), pixels.size());
            objects.push_back("<< /Type /XObject /Subtype /Image /Width " +
                              std::to_string(img->width()) + " /Height " +
                              std::to_string(img->height()) +
                              " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"
                              " /Length " +
                              std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream");
        } else {
            objects.push_back("null");
        }
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
    return MakePdf(objects);
}

}  // namespace

// A full A4 page of Japanese text, 12 points, for measuring OCR throughput (bench only).
void WriteDensePage(const std::string& path) {
    static const char* const kSentences[] = {
        "日本語の文書を読み取るための試験用の文章です。",
        "会議の資料は来週までに準備します。",
        "新しい図書館は駅の近くに建てられました。",
        "技術の開発には多くの時間がかかります。",
        "天気予報によると明日は雨が降るそうです。",
        "報告書の内容を確認してから提出してください。",
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) {
        std::string line;
        line += kSentences[i % 6];
        line += kSentences[(i + 3) % 6];
        lines.push_back(line);
    }
    ocr_pages::Page page{"dense", {}, {}};
    for (const std::string& l : lines) page.lines.push_back(l.c_str());
    Save(Render(page, kA4Width, kA4Height), path);
}

// A full A4 page of English text, 12 points, beside the Japanese one (bench only).
void WriteDenseEnglishPage(const std::string& path) {
    static const char* const kSentences[] = {
        "The committee reviewed the annual budget report ",
        "before the meeting on Thursday morning. ",
        "New libraries were built near the station, ",
        "and the museum opened a second exhibition hall. ",
        "Please check the train timetable again ",
        "and send the final draft to the office. ",
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i)
        lines.push_back(std::string(kSentences[i % 6]) + kSentences[(i + 3) % 6]);
    ocr_pages::Page page{"dense_english", {}, {}};
    for (const std::string& l : lines) page.lines.push_back(l.c_str());
    Save(Render(page, kA4Width, kA4Height), path);
}

void WriteFixtures(const std::string& dir) {
    QImage page = Render(ocr_pages::kHorizontal, kA4Width, kA4Height);
    Save(page, dir + "ocr_page.png");
    WriteFileBytes(dir + "ocr_page.pdf", ImagePdf({&page}));

    QImage vertical = Render(ocr_pages::kVertical, kA6Width, kA6Height);
    Save(vertical, dir + "ocr_vertical.png");

    Save(Render(ocr_pages::kJoined, kA6Width, kA6Height / 2), dir + "ocr_joined.png");
    Save(Render(ocr_pages::kUpsideDown, kA6Width, kA6Height / 2)
             .transformed(QTransform().rotate(180)),
         dir + "ocr_upside_down.png");
    Save(Render(ocr_pages::kSideways, kA6Width, kA6Height / 2).transformed(QTransform().rotate(90)),
         dir + "ocr_sideways.png");
    Save(Transparent(Render(ocr_pages::kTransparent, kA6Width, kA6Height / 2)),
         dir + "ocr_transparent.png");

    QImage first = Render(ocr_pages::kTiffFirst, kA6Width, kA6Height / 2);
    QImage second = Render(ocr_pages::kTiffSecond, kA6Width, kA6Height / 2);
    std::string tiff = dir + "ocr_pages.tif";
    std::remove(tiff.c_str());
    const char* modes[] = {"w", "a"};
    int k = 0;
    for (const QImage* img : {&first, &second}) {
        PIX* pix = ToPix(*img);
        const l_int32 failed = pixWriteTiff(tiff.c_str(), pix, IFF_TIFF_ZIP, modes[k++]);
        pixDestroy(&pix);
        if (failed) throw std::runtime_error(tiff + ": cannot be written");
    }

    // The broken inputs: text under an image name, a PDF whose second page cannot render.
    WriteFileBytes(dir + "broken_notimage.png", "This is not a picture at all.\n");
    WriteFileBytes(dir + "broken_page.pdf", ImagePdf({&first, nullptr}));
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string dir = std::string(argv[1]) + "/";
    setMsgSeverity(L_SEVERITY_NONE);
    try {
        if (argc > 2 && std::string(argv[2]) == "--dense") {
            WriteDensePage(dir + "ocr_dense_a4.png");
            WriteDenseEnglishPage(dir + "ocr_dense_english_a4.png");
        } else {
            WriteFixtures(dir);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_ocr_pages: %s\n", e.what());
        return 1;
    }
    return 0;
}
