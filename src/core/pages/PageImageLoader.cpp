#include "pages/PageImageLoader.h"

#include <QFile>
#include <QImageReader>

#include <FreeImage.h>

#include <cstring>
#include <memory>

namespace {

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

QImage loadWithFreeImage(const QString& file, const std::function<QSize(QSize)>& sizeFor, int* sourceDepth) {
    const QByteArray name = QFile::encodeName(file);
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.constData(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(name.constData());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return {};
    const Bitmap page(FreeImage_Load(format, name.constData(), 0));
    if (!page)
        return {};
    const QSize own(int(FreeImage_GetWidth(page.get())), int(FreeImage_GetHeight(page.get())));
    const QSize target = sizeFor ? sizeFor(own) : own;
    if (target.isEmpty())
        return {};
    if (sourceDepth)
        *sourceDepth = int(FreeImage_GetBPP(page.get()));
    Bitmap colour(FreeImage_ConvertTo32Bits(page.get()));
    if (colour && target != own)
        colour.reset(FreeImage_Rescale(colour.get(), target.width(), target.height(), FILTER_BOX));
    if (!colour)
        return {};
    QImage image(target, QImage::Format_RGB32);
    for (int y = 0; y < target.height(); ++y) {
        // FreeImage keeps the bottom row first; its 32-bit pixels are B, G, R, A in memory like QImage's.
        const BYTE* source = FreeImage_GetScanLine(colour.get(), target.height() - 1 - y);
        std::memcpy(image.scanLine(y), source, size_t(target.width()) * 4);
    }
    return image;
}

} // namespace

QImage PageImageLoader::load(const QString& file, int* sourceDepth) {
    return loadScaled(file, {}, sourceDepth);
}

QImage PageImageLoader::loadScaled(const QString& file, const std::function<QSize(QSize)>& sizeFor,
                                   int* sourceDepth) {
    QImageReader reader(file);
    if (!reader.canRead())
        return loadWithFreeImage(file, sizeFor, sourceDepth);
    const QSize own = reader.size();
    QSize target = own.isValid() && sizeFor ? sizeFor(own) : QSize();
    if (target.isValid() && target != own && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (sourceDepth)
        *sourceDepth = image.depth();
    if (sizeFor && !target.isValid())
        target = sizeFor(image.size()); // some formats report no size before decoding
    if (target.isValid() && image.size() != target) {
        if (target.isEmpty())
            return {};
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return image;
}
