/*
 * Encodes a page with libtiff and sends the bytes to a PageFileOutput instead of a file libtiff
 * opens itself. writeTiffFile registers the callbacks and message handlers, sets the tags, feeds
 * one scanline at a time, then writes the directory and closes. The callbacks and the error
 * handler share one Sink, which must outlive the TIFF handle. A failure comes back as text, the
 * output's own reason before libtiff's.
 */
#include "TiffFileWriter.h"

#include "PageFileOutput.h"
#include "PageRowSource.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace {

// libtiff writes through these into the page file; it seeks back once, to link its directory.
struct Sink {
    // Borrowed from the caller of writeTiffFile, not owned.
    PageFileOutput* out = nullptr;
    QString error;
};

// The file is opened with "w", so a read is answered with libtiff's error value.
tmsize_t readNothing(thandle_t, void*, tmsize_t) {
    return -1;
}

// All or nothing: libtiff is told the full size or -1, never a partial count.
tmsize_t writeBytes(thandle_t handle, void* bytes, tmsize_t size) {
    auto* sink = static_cast<Sink*>(handle);
    return sink->out->write(bytes, qint64(size)) ? size : tmsize_t(-1);
}

// SEEK_SET takes the offset as it is. With 8 bytes written, offset 0 from SEEK_END gives 8. A seek
// to the current position returns without touching the output.
toff_t seekTo(thandle_t handle, toff_t offset, int whence) {
    auto* sink = static_cast<Sink*>(handle);
    qint64 target = qint64(offset);
    if (whence == SEEK_CUR)
        target += sink->out->pos();
    else if (whence == SEEK_END)
        target += sink->out->size();
    if (target == sink->out->pos())
        return toff_t(target);
    return sink->out->seek(target) ? toff_t(target) : toff_t(-1);
}

// TIFFClose ends up here; the output stays open because committing it is the caller's job.
int closeNothing(thandle_t) {
    return 0;
}

toff_t sizeOf(thandle_t handle) {
    return toff_t(static_cast<Sink*>(handle)->out->size());
}

// Zero tells libtiff that the file cannot be memory-mapped.
int mapNothing(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// libtiff's complaints go to the page's message, not to standard error.
int keepError(TIFF*, void* data, const char* module, const char* format, va_list args) {
    auto* sink = static_cast<Sink*>(data);
    // Only the first message is kept, as later ones tend to follow from it.
    if (sink->error.isEmpty()) {
        char text[512];
        // Longer messages are cut to 511 characters and the terminator.
        std::vsnprintf(text, sizeof text, format, args);
        sink->error = QStringLiteral("the TIFF library failed: %1%2%3")
                          .arg(QString::fromLocal8Bit(module ? module : ""), module ? ": " : "",
                               QString::fromLocal8Bit(text));
    }
    // A nonzero result stops libtiff from passing the message on to its global handler.
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffDeleter {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

} // namespace

QString writeTiffFile(PageRowSource& rows, int bitsPerPixel, unsigned dotsPerMetre, PageFileOutput& out) {
    // Declared before tif so that it is destroyed after it: TIFFClose can still call the
    // callbacks.
    Sink sink;
    sink.out = &out;
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        return QStringLiteral("not enough memory for the TIFF library");
    // Set before opening, so that a failure to open also leaves its message in the sink.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, &sink);
    std::unique_ptr<TIFF, TiffDeleter> tif(TIFFClientOpenExt("page", "w", &sink, readNothing, writeBytes,
                                                             seekTo, closeNothing, sizeOf, mapNothing,
                                                             unmapNothing, options.get()));
    // When the output fails, libtiff's complaint is only the consequence, so the output's reason
    // goes first.
    const auto failure = [&] {
        return !out.error().isEmpty()  ? out.error()
               : !sink.error.isEmpty() ? sink.error
                                       : QStringLiteral("the TIFF library could not write the page");
    };
    if (!tif)
        return failure();

    const bool lineArt = bitsPerPixel == 1;
    const int samples = bitsPerPixel == 24 ? 3 : 1;
    TIFFSetField(tif.get(), TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, uint32_t(rows.width()));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, uint32_t(rows.height()));
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, lineArt ? 1 : 8);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    // Line art keeps the scanner's bits, 1 = black.
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC,
                 lineArt ? PHOTOMETRIC_MINISWHITE
                         : (samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif.get(), TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, lineArt ? COMPRESSION_NONE : COMPRESSION_LZW);
    // The predictor tag belongs to the LZW codec and is known to libtiff only once the compression
    // is set.
    if (!lineArt)
        TIFFSetField(tif.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The default depends on the bytes in a scanline, so width, depth and samples must be set by
    // now.
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), static_cast<uint32_t>(-1)));
    // Whole dots per inch, rounded, as the JPEG files carry them.
    const auto dpi = float(int(0.5 + 0.0254 * double(dotsPerMetre)));
    // For example, 11811 dots per metre is 299.9994 per inch, which becomes 300.
    TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, dpi);

    // The encoder may change the row it is given (the differencing works in place): it gets a copy, so
    // the scanned page stays as it is.
    std::vector<unsigned char> row(size_t(rows.rowBytes()));
    for (int y = 0; y < rows.height(); ++y) {
        std::memcpy(row.data(), rows.row(y), row.size());
        if (TIFFWriteScanline(tif.get(), row.data(), uint32_t(y), 0) != 1)
            return failure();
    }
    // Written explicitly because TIFFClose returns no result that could be checked.
    if (!TIFFWriteDirectory(tif.get()) || !out.error().isEmpty())
        return failure();
    // Closing may still write, so the output's error is read only afterwards.
    tif.reset();
    return out.error();
}
