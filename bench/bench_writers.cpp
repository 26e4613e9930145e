// Prints the cost per page of each page writer next to a bare write of the same pixels in the same format:
// libjpeg for JPEG, a plain BMP writer for BMP, libtiff for TIFF, each writing its own file with stdio, and
// once more also syncing that file to disk (the page writers sync every page file before it is listed).
// Synthetic A4 pages at 300 dpi (2480 x 3508), colour and grey. Figures only; nothing is asserted.
//
//   bench_writers [--rounds N] [--dir FOLDER]
//
// Every round runs the writer and its references once each, in turn (A B C A B C ...), so a machine that
// gets busier or quieter moves all of them alike; each figure is the median over the rounds, with its
// range, and the ratios are the medians of the ratios within each round. One round first is not counted.

#include "BenchSupport.h"
#include "imaging/PageImageWriter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

constexpr int kWidth = BenchSupport::A4Width;
constexpr int kHeight = BenchSupport::A4Height;
constexpr int kQualityLevel = 3; // the settings' level 3 ...
constexpr int kJpegQuality = 75; // ... is JPEG quality 75
constexpr int kDpi = 300;

const unsigned char* rowOf(const QByteArray& page, int channels, int y) {
    return reinterpret_cast<const unsigned char*>(page.constData()) + size_t(y) * kWidth * channels;
}

// Closes a stdio file, first syncing it to disk when asked.
bool closeFile(FILE* file, bool sync) {
    bool ok = std::fflush(file) == 0;
    if (sync)
        ok = ::fdatasync(fileno(file)) == 0 && ok;
    return std::fclose(file) == 0 && ok;
}

// libjpeg straight into its file: the same settings as the page writer's, no contrast table.
bool bareJpeg(const QByteArray& page, int channels, const QByteArray& path, bool sync) {
    FILE* file = std::fopen(path.constData(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = kDpi;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rowOf(page, channels, int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return closeFile(file, sync);
}

void put32(unsigned char* at, quint32 v) {
    for (int k = 0; k < 4; ++k)
        at[k] = static_cast<unsigned char>(v >> (8 * k));
}

// A plain uncompressed BMP file from the same pixels: headers, palette, rows bottom-up (colour as B, G, R).
bool bareBmp(const QByteArray& page, int channels, const QByteArray& path, bool sync) {
    FILE* file = std::fopen(path.constData(), "wb");
    if (!file)
        return false;
    const int entries = channels == 1 ? 256 : 0;
    const int stride = (kWidth * channels + 3) / 4 * 4;
    const quint32 offset = 54 + 4 * entries;
    std::vector<unsigned char> header(offset, 0);
    header[0] = 'B';
    header[1] = 'M';
    put32(&header[2], offset + quint32(stride) * kHeight);
    put32(&header[10], offset);
    put32(&header[14], 40);
    put32(&header[18], kWidth);
    put32(&header[22], kHeight);
    header[26] = 1;
    header[28] = static_cast<unsigned char>(8 * channels);
    put32(&header[38], 11811);
    put32(&header[42], 11811);
    for (int i = 0; i < entries; ++i)
        header[54 + 4 * i] = header[55 + 4 * i] = header[56 + 4 * i] = static_cast<unsigned char>(i);
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    std::vector<unsigned char> row(size_t(stride), 0);
    for (int y = kHeight - 1; ok && y >= 0; --y) {
        const unsigned char* src = rowOf(page, channels, y);
        if (channels == 3) {
            for (int x = 0; x < kWidth; ++x) {
                row[3 * x] = src[3 * x + 2];
                row[3 * x + 1] = src[3 * x + 1];
                row[3 * x + 2] = src[3 * x];
            }
        } else {
            std::copy(src, src + kWidth, row.begin());
        }
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    return closeFile(file, sync) && ok;
}

// libtiff from the same pixels, with the layout the page writer's TIFF files have: LZW with horizontal
// differencing, strips of about 8 KB, the resolution in dots per inch.
bool bareTiff(const QByteArray& page, int channels, const QByteArray& path, bool sync) {
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, static_cast<uint32_t>(-1)));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kDpi));
    // libtiff's encoders may change the row they are given (the differencing), so each row is copied first.
    std::vector<unsigned char> row(size_t(kWidth) * channels);
    bool ok = true;
    for (int y = 0; ok && y < kHeight; ++y) {
        const unsigned char* src = rowOf(page, channels, y);
        std::copy(src, src + row.size(), row.begin());
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    ok = TIFFFlush(tif) == 1 && ok;
    if (sync)
        ok = ::fdatasync(TIFFFileno(tif)) == 0 && ok;
    TIFFClose(tif);
    return ok;
}

struct Series {
    std::vector<double> ms;
    bool ok = true;
    void run(const std::function<bool()>& work) {
        QElapsedTimer timer;
        timer.start();
        ok = work() && ok;
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
};

QString figure(const Series& s) {
    const auto [low, high] = std::minmax_element(s.ms.begin(), s.ms.end());
    return QStringLiteral("%1 (%2..%3)%4")
        .arg(BenchSupport::median(s.ms), 0, 'f', 1)
        .arg(*low, 0, 'f', 1)
        .arg(*high, 0, 'f', 1)
        .arg(s.ok ? "" : " FAILED");
}

// The median of the ratios a / b within each round.
double ratio(const Series& a, const Series& b) {
    std::vector<double> ratios;
    for (size_t k = 0; k < a.ms.size() && k < b.ms.size(); ++k)
        ratios.push_back(a.ms[k] / b.ms[k]);
    return BenchSupport::median(ratios);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 7;
    QString folder;
    const QStringList args = app.arguments();
    for (int k = 1; k < args.size(); ++k) {
        if (args[k] == "--rounds" && k + 1 < args.size())
            rounds = args[++k].toInt();
        else if (args[k] == "--dir" && k + 1 < args.size())
            folder = args[++k];
        else {
            std::fprintf(stderr, "usage: bench_writers [--rounds N] [--dir FOLDER]\n");
            return 2;
        }
    }
    QTemporaryDir temporary(folder.isEmpty() ? QDir::tempPath() + "/bench_writers-XXXXXX"
                                             : folder + "/bench_writers-XXXXXX");
    if (!temporary.isValid() || rounds < 1) {
        std::fprintf(stderr, "no folder to write into\n");
        return 1;
    }
    const QDir dir(temporary.path());
    PageImageWriter writer;
    writer.SetImageConfig(1.0f, kQualityLevel, kDpi, 0, false, 0, 0, 0);

    std::printf("page writers, A4 at %d dpi (%d x %d), JPEG quality %d, files in %s\n", kDpi, kWidth, kHeight,
                kJpegQuality, qPrintable(dir.path()));
    std::printf("milliseconds per page: median (range) of %d rounds, writer and references in turn\n",
                rounds);
    std::printf("%-7s %-5s %22s %22s %22s %8s %8s\n", "page", "file", "writer", "bare", "bare + sync",
                "/bare", "/b+sync");
    using Bare = bool (*)(const QByteArray&, int, const QByteArray&, bool);
    for (const int channels : {3, 1}) {
        const QByteArray page = BenchSupport::syntheticPage(channels);
        const auto* pixels = reinterpret_cast<const unsigned char*>(page.constData());
        const struct {
            const char* ext;
            Bare bare;
        } formats[] = {{"jpg", bareJpeg}, {"bmp", bareBmp}, {"tiff", bareTiff}};
        for (const auto& format : formats) {
            const QString ours = dir.filePath(QStringLiteral("page.%1").arg(QLatin1String(format.ext)));
            const QByteArray theirs =
                QFile::encodeName(dir.filePath(QStringLiteral("bare.%1").arg(format.ext)));
            Series writerTimes, bareTimes, syncedTimes;
            for (int round = -1; round < rounds; ++round) {
                Series a, b, c;
                a.run([&] {
                    return writer
                        .SaveImageFile(ours, kWidth * channels, kWidth, kHeight, channels * 8, pixels,
                                       int(page.size()))
                        .ok;
                });
                b.run([&] { return format.bare(page, channels, theirs, false); });
                c.run([&] { return format.bare(page, channels, theirs, true); });
                if (round < 0)
                    continue; // warming up
                writerTimes.ms.push_back(a.ms[0]);
                bareTimes.ms.push_back(b.ms[0]);
                syncedTimes.ms.push_back(c.ms[0]);
                writerTimes.ok = writerTimes.ok && a.ok;
                bareTimes.ok = bareTimes.ok && b.ok;
                syncedTimes.ok = syncedTimes.ok && c.ok;
            }
            std::printf("%-7s %-5s %22s %22s %22s %8.2f %8.2f   (%lld bytes)\n",
                        channels == 3 ? "colour" : "grey", format.ext, qPrintable(figure(writerTimes)),
                        qPrintable(figure(bareTimes)), qPrintable(figure(syncedTimes)),
                        ratio(writerTimes, bareTimes), ratio(writerTimes, syncedTimes), QFile(ours).size());
            std::fflush(stdout);
        }
    }
    return 0;
}
