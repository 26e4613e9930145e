#include "pages/PageThumbnailLoader.h"

#include <QImageReader>
#include <QPointer>
#include <QRunnable>
#include <QThread>

#include <QFile>

#include <FreeImage.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// Pages in formats that Qt has no reader for here (TIFF) are decoded by FreeImage, which wrote them.
QImage loadWithFreeImage(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.constData(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(name.constData());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return {};
    const Bitmap page(FreeImage_Load(format, name.constData(), 0));
    if (!page)
        return {};
    const QSize target = PageThumbnailLoader::thumbnailSize(
        QSize(int(FreeImage_GetWidth(page.get())), int(FreeImage_GetHeight(page.get()))));
    if (target.isEmpty())
        return {};
    const Bitmap colour(FreeImage_ConvertTo32Bits(page.get()));
    if (!colour)
        return {};
    const Bitmap small(FreeImage_Rescale(colour.get(), target.width(), target.height(), FILTER_BOX));
    if (!small)
        return {};
    QImage image(target, QImage::Format_RGB32);
    for (int y = 0; y < target.height(); ++y) {
        // FreeImage keeps the bottom row first; its 32-bit pixels are B, G, R, A in memory like QImage's.
        const BYTE* source = FreeImage_GetScanLine(small.get(), target.height() - 1 - y);
        std::memcpy(image.scanLine(y), source, size_t(target.width()) * 4);
    }
    return image;
}

} // namespace

PageThumbnailLoader::PageThumbnailLoader(QObject* parent) : QObject(parent) {
    // A few threads are enough to keep up with a scanner and leave the machine usable.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

PageThumbnailLoader::~PageThumbnailLoader() {
    m_pool.clear();
    m_pool.waitForDone();
}

void PageThumbnailLoader::request(quint64 key, const QString& file) {
    m_pool.start(QRunnable::create([this, key, file] {
        // The destructor waits for running decodes, so `this` outlives them.
        Q_EMIT thumbnailReady(key, load(file));
    }));
}

bool PageThumbnailLoader::waitForDone(int timeoutMs) {
    return m_pool.waitForDone(timeoutMs);
}

QSize PageThumbnailLoader::thumbnailSize(const QSize& imageSize) {
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return {};
    const int width = int(100.0 * imageSize.width() / imageSize.height());
    return {std::max(width, 1), 100};
}

QImage PageThumbnailLoader::load(const QString& file) {
    QImageReader reader(file);
    if (!reader.canRead())
        return loadWithFreeImage(file);
    const QSize target = thumbnailSize(reader.size());
    if (target.isEmpty()) {
        // Some formats report no size before decoding.
        QImage image = reader.read();
        const QSize size = thumbnailSize(image.size());
        return size.isEmpty() ? QImage() : image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(target);
        return reader.read();
    }
    const QImage image = reader.read();
    return image.isNull() ? QImage() : image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}
