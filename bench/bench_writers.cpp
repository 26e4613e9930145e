// Prints the cost per page of each page writer next to a bare libjpeg encode of the same pixels.
// Synthetic A4 pages at 300 dpi (2480 x 3508), colour and grey. Figures only; nothing is asserted.

#include "imaging/PageImageWriter.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kRuns = 5;
constexpr int kJpegQuality = 75; // what quality level 3 means to the writer

// Paper with a little grain, lines of "text" and a coloured block: enough structure for the encoders to work.
QByteArray syntheticPage(int channels) {
    QByteArray page(kWidth * kHeight * channels, '\0');
    unsigned seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int((seed >> 16) & 7);
            const bool ink = (y % 60) < 30 && ((x / 7 + y / 3) % 5) < 2 && x > 200 && x < kWidth - 200;
            const bool block = x > 400 && x < 1200 && y > 2400 && y < 3000;
            int r = 238 + grain, g = 236 + grain, b = 230 + grain;
            if (block) {
                r = 40 + grain;
                g = 120;
                b = 200 - grain;
            }
            if (ink)
                r = g = b = 20 + grain;
            char* p = page.data() + (size_t(y) * kWidth + x) * channels;
            if (channels == 3) {
                p[0] = char(r);
                p[1] = char(g);
                p[2] = char(b);
            } else {
                p[0] = char((r * 30 + g * 59 + b * 11) / 100);
            }
        }
    }
    return page;
}

double medianMs(const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The reference: libjpeg straight into memory, no contrast table, no file.
unsigned long bareJpeg(const QByteArray& page, int channels) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(page.constData())) +
                       size_t(cinfo.next_scanline) * kWidth * channels;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    free(out);
    return size;
}

} // namespace

int main() {
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    PageImageWriter writer;
    writer.SetImageConfig(1.0f, 3, 300, 0, false, 0, 0, 0);

    std::printf("page writers, A4 at 300 dpi (%d x %d), median of %d runs\n", kWidth, kHeight, kRuns);
    std::printf("%-7s %-5s %12s %12s %10s %12s\n", "page", "file", "writer ms", "libjpeg ms", "ratio",
                "file bytes");
    for (const int channels : {3, 1}) {
        const QByteArray page = syntheticPage(channels);
        const auto* pixels = reinterpret_cast<const unsigned char*>(page.constData());
        const double reference = medianMs([&] { bareJpeg(page, channels); });
        for (const char* ext : {"jpg", "bmp", "tiff"}) {
            const QString path = dir.filePath(QStringLiteral("page.%1").arg(QLatin1String(ext)));
            bool ok = true;
            const double ms = medianMs([&] {
                const PageWriteResult result = writer.SaveImageFile(path, kWidth * channels, kWidth, kHeight,
                                                                    channels * 8, pixels, int(page.size()));
                ok = ok && result.ok;
            });
            std::printf("%-7s %-5s %12.1f %12.1f %10.2f %12lld%s\n", channels == 3 ? "colour" : "grey", ext,
                        ms, reference, ms / reference, QFile(path).size(), ok ? "" : "  (write failed)");
        }
    }
    return 0;
}
