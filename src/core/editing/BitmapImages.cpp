#include "BitmapImages.h"

#include "editing/RowBands.h"
#include "imaging/FreeImageBitmap.h"
#include "pages/PageThumbnailLoader.h"

#include <cstring>
#include <vector>

namespace {

bool convertibleByRow(FIBITMAP* bitmap) {
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    return FreeImage_GetImageType(bitmap) == FIT_BITMAP &&
           (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32);
}

// Image row `row` (from the top) as opaque 32-bit pixels.
void convertRow(FIBITMAP* bitmap, int row, uchar* target) {
    const int width = int(FreeImage_GetWidth(bitmap));
    BYTE* source = FreeImage_GetScanLine(bitmap, int(FreeImage_GetHeight(bitmap)) - 1 - row);
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    switch (FreeImage_GetBPP(bitmap)) {
    case 1:
        FreeImage_ConvertLine1To32(target, source, width, palette);
        break;
    case 4:
        FreeImage_ConvertLine4To32(target, source, width, palette);
        break;
    case 8:
        FreeImage_ConvertLine8To32(target, source, width, palette);
        break;
    case 16:
        if (FreeImage_GetRedMask(bitmap) == FI16_565_RED_MASK &&
            FreeImage_GetGreenMask(bitmap) == FI16_565_GREEN_MASK)
            FreeImage_ConvertLine16To32_565(target, source, width);
        else
            FreeImage_ConvertLine16To32_555(target, source, width);
        break;
    case 24:
        FreeImage_ConvertLine24To32(target, source, width);
        break;
    default:
        std::memcpy(target, source, size_t(width) * 4);
    }
    auto* pixels = reinterpret_cast<quint32*>(target);
    for (int x = 0; x < width; ++x)
        pixels[x] |= 0xFF000000u;
}

// The source position under the centre of target pixel i of n, in a source of `count`.
int sampled(int i, int n, int count) {
    return int((2 * qint64(i) + 1) * count / (2 * qint64(n)));
}

} // namespace

namespace BitmapImages {

QImage displayImage(FIBITMAP* bitmap) {
    if (!bitmap)
        return {};
    FreeImageBitmap converted;
    FIBITMAP* source = bitmap;
    if (!convertibleByRow(source)) {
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
            convertRow(source, y, bits + y * stride);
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
    if (!convertibleByRow(bitmap)) {
        const FreeImageBitmap converted(FreeImage_ConvertTo32Bits(bitmap));
        return converted ? thumbnail(converted.get()) : QImage();
    }
    QImage small(size, QImage::Format_RGB32);
    if (small.isNull())
        return {};
    std::vector<uchar> line(size_t(own.width()) * 4);
    for (int y = 0; y < size.height(); ++y) {
        convertRow(bitmap, sampled(y, size.height(), own.height()), line.data());
        const auto* in = reinterpret_cast<const QRgb*>(line.data());
        auto* out = reinterpret_cast<QRgb*>(small.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            out[x] = in[sampled(x, size.width(), own.width())];
    }
    return small;
}

} // namespace BitmapImages
