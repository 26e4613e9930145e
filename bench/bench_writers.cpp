// Prints the cost per page of each page writer next to a bare libjpeg encode of the same pixels.
// Synthetic A4 pages at 300 dpi (2480 x 3508), colour and grey. Figures only; nothing is asserted.

#include "BenchSupport.h"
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

constexpr int kWidth = BenchSupport::A4Width;
constexpr int kHeight = BenchSupport::A4Height;
constexpr int kRuns = 5;
constexpr int kJpegQuality = 75; // what quality level 3 means to the writer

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
        const QByteArray page = BenchSupport::syntheticPage(channels);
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
