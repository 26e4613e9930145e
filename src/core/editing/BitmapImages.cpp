/*
 * Both ways out of a FIBITMAP go through FreeImageRows, which fills 32-bit rows; a bitmap it
 * cannot take is first converted whole by FreeImage. The full-size image is filled in parallel
 * bands, while the thumbnails pick single source pixels without averaging. Both thumbnail
 * overloads share one size rule and one sampling formula. A null QImage reports failure
 * throughout.
 */
#include "BitmapImages.h"

#include "editing/RowBands.h"
#include "imaging/FreeImageBitmap.h"
#include "imaging/FreeImageRows.h"
#include "pages/PageThumbnailLoader.h"

#include <vector>

namespace {

// The source position under the centre of target pixel i of n, in a source of `count`.
int sampled(int i, int n, int count) {
    // With count 1000 and n 100, i = 0 gives 1000 / 200 = 5 and i = 99 gives 199000 / 200 = 995.
    // As 2i + 1 stays below 2n, the result is always below count. The 64-bit product cannot
    // overflow.
    return int((2 * qint64(i) + 1) * count / (2 * qint64(n)));
}

} // namespace

namespace BitmapImages {

QImage displayImage(FIBITMAP* bitmap) {
    if (!bitmap)
        return {};
    // Declared at function level because source may point into it until the last row is converted.
    FreeImageBitmap converted;
    FIBITMAP* source = bitmap;
    if (!FreeImageRows::convertibleTo32(source)) {
        converted.reset(FreeImage_ConvertTo32Bits(source));
        if (!converted)
            return {};
        source = converted.get();
    }
    QImage image(int(FreeImage_GetWidth(source)), int(FreeImage_GetHeight(source)), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Rows are independent: a 1200-dpi page converts in a fraction of the time on all cores.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const bool done = RowBands::run(image.height(), [&](int first, int end) {
        for (int y = first; y < end; ++y)
            FreeImageRows::convertRowTo32(source, y, bits + y * stride);
        return true;
    });
    return done ? image : QImage();
}

QImage thumbnail(const QImage& image) {
    const QSize size = PageThumbnailLoader::thumbnailSize(image.size());
    if (size.isEmpty())
        return {};
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    QImage small(size, QImage::Format_RGB32);
    if (small.isNull() || source.isNull())
        return {};
    for (int y = 0; y < size.height(); ++y) {
        const auto* in =
            reinterpret_cast<const QRgb*>(source.constScanLine(sampled(y, size.height(), source.height())));
        auto* out = reinterpret_cast<QRgb*>(small.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            out[x] = in[sampled(x, size.width(), source.width())];
    }
    return small;
}

QImage thumbnail(FIBITMAP* bitmap) {
    if (!bitmap)
        return {};
    const QSize own(int(FreeImage_GetWidth(bitmap)), int(FreeImage_GetHeight(bitmap)));
    const QSize size = PageThumbnailLoader::thumbnailSize(own);
    if (size.isEmpty())
        return {};
    if (!FreeImageRows::convertibleTo32(bitmap)) {
        // This path converts every row, and the copy must outlive the nested call that reads it.
        const FreeImageBitmap converted(FreeImage_ConvertTo32Bits(bitmap));
        return converted ? thumbnail(converted.get()) : QImage();
    }
    QImage small(size, QImage::Format_RGB32);
    if (small.isNull())
        return {};
    // One full-width source row, overwritten for each target row.
    std::vector<uchar> line(size_t(own.width()) * 4);
    for (int y = 0; y < size.height(); ++y) {
        FreeImageRows::convertRowTo32(bitmap, sampled(y, size.height(), own.height()), line.data());
        const auto* in = reinterpret_cast<const QRgb*>(line.data());
        auto* out = reinterpret_cast<QRgb*>(small.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            out[x] = in[sampled(x, size.width(), own.width())];
    }
    return small;
}

} // namespace BitmapImages
