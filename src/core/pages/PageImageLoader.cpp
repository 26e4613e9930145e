/*
 * Turns a page file into a QImage, at its own size or at one the caller derives from it. The
 * header is checked first and gives the size from which the target is computed. Then up to three
 * ways are tried in turn: row sampling for a BMP at another size, Qt's reader, and FreeImage. A
 * null image from one way leads on to the next, so the sampler can give up on anything unusual
 * without reporting it. Memory exhaustion thrown along the way ends as a null image with a
 * message.
 */
#include "pages/PageImageLoader.h"

#include "imaging/CheckedImageFile.h"
#include "imaging/FreeImageBitmap.h"
#include "imaging/FreeImageRows.h"

#include <QFile>
#include <QImageReader>
#include <QVector>

#include <FreeImage.h>

#include <new>
#include <vector>

namespace {

// Source column or row for each of `count` target positions: the centre of each target pixel, unsmoothed.
std::vector<qint64> sampledPositions(int count, qint64 sourceCount) {
    // With 10 source columns and 2 targets this gives 10 / 4 = 2 and 30 / 4 = 7. The last result
    // stays below sourceCount because 2 * count - 1 is less than 2 * count. The product is formed
    // in 64 bits, and count must not be 0; the callers have turned away empty targets by then.
    std::vector<qint64> positions(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        positions[size_t(i)] = (2 * qint64(i) + 1) * sourceCount / (2 * qint64(count));
    return positions;
}

// Put together byte by byte, so neither the machine's byte order nor the alignment of p matters.
quint16 le16(const uchar* p) {
    return quint16(p[0] | p[1] << 8);
}
quint32 le32(const uchar* p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// An uncompressed BMP (1, 8, 24 or 32 bits, as the page writers write them) sampled at `target` size: only
// the rows the target needs are read from the file. A null image for anything else, and for a file shorter
// than its header says; the caller then decodes it in full.
QImage sampleBmp(QFile& in, QSize target, int* sourceDepth) {
    const qint64 fileSize = in.size();
    const QByteArray header = in.read(54);
    if (header.size() < 54 || header[0] != 'B' || header[1] != 'M')
        return {};
    const auto* data = reinterpret_cast<const uchar*>(header.constData());
    const qint64 pixelOffset = le32(data + 10);
    const qint64 headerSize = le32(data + 14);
    // Width and height are signed 32-bit fields. Widening them to 64 bits after the sign is
    // restored lets even the most negative height be negated below.
    const qint64 width = qint32(le32(data + 18));
    const qint64 signedHeight = qint32(le32(data + 22));
    const int bpp = le16(data + 28);
    if (headerSize < 40 || 14 + headerSize > fileSize || le16(data + 26) != 1 || le32(data + 30) != 0)
        return {};
    if (width <= 0 || signedHeight == 0 || (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32))
        return {};
    // A negative height marks a file whose first stored row is the top one; otherwise the bottom
    // row comes first.
    const bool topDown = signedHeight < 0;
    const qint64 height = topDown ? -signedHeight : signedHeight;
    // Rows are padded to whole groups of 4 bytes: 10 pixels at 24 bits are 240 bits, (240 + 31) /
    // 32 = 8 groups, so 32 bytes.
    const qint64 stride = (width * bpp + 31) / 32 * 4;
    if (!CheckedImageFile::withinBounds(width, height) || pixelOffset + stride * height > fileSize)
        return {};

    QVector<QRgb> palette;
    if (bpp <= 8) {
        // A count of 0 in the header stands for the full table, 2 entries at 1 bit or 256 at 8
        // bits. The table has to end before the pixels begin.
        const qint64 entries = le32(data + 46) != 0 ? le32(data + 46) : (1 << bpp);
        const qint64 paletteStart = 14 + headerSize;
        if (entries > (1 << bpp) || paletteStart + 4 * entries > pixelOffset || !in.seek(paletteStart))
            return {};
        const QByteArray table = in.read(4 * entries);
        if (table.size() != 4 * entries)
            return {};
        for (qint64 i = 0; i < entries; ++i) {
            const auto* entry = reinterpret_cast<const uchar*>(table.constData()) + 4 * i;
            // Entries are stored as blue, green, red and a spare byte.
            palette.append(qRgb(entry[2], entry[1], entry[0]));
        }
        palette.resize(1 << bpp, qRgb(0, 0, 0)); // indexes beyond the table show black
    }

    QImage image(target, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const std::vector<qint64> columns = sampledPositions(target.width(), width);
    const std::vector<qint64> rows = sampledPositions(target.height(), height);
    QByteArray line(stride, Qt::Uninitialized);
    const auto* row = reinterpret_cast<const uchar*>(line.constData());
    // No row is loaded yet. The sampled rows never run backwards, so when the target is taller
    // than the source, repeats follow each other and are served from the line already read.
    qint64 lineRow = -1;
    for (int y = 0; y < target.height(); ++y) {
        // In a bottom-up file of 100 rows, image row 0 is file row 99.
        const qint64 fileRow = topDown ? rows[size_t(y)] : height - 1 - rows[size_t(y)];
        if (fileRow != lineRow) {
            if (!in.seek(pixelOffset + fileRow * stride) || in.read(line.data(), stride) != stride)
                return {};
            lineRow = fileRow;
        }
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const qint64 c = columns[size_t(x)];
            switch (bpp) {
            case 1:
                // The leftmost pixel is the highest bit: column 10 lies in byte 1, shifted right
                // by 7 - 2 = 5.
                out[x] = palette[(row[c >> 3] >> (7 - (c & 7))) & 1];
                break;
            case 8:
                // The palette was filled up to 256 entries, so every byte value has a colour.
                out[x] = palette[row[c]];
                break;
            default: {
                const uchar* pixel = row + c * (bpp / 8);
                out[x] = qRgb(pixel[2], pixel[1], pixel[0]);
            }
            }
        }
    }
    // Set only on success; when the sampler gives up, the way that follows reports the depth.
    if (sourceDepth)
        *sourceDepth = bpp;
    return image;
}

QImage loadWithFreeImage(CheckedImageFile& checked, QSize target, const std::function<QSize(QSize)>& sizeFor,
                         int* sourceDepth) {
    const FreeImageBitmap page = checked.decode();
    if (!page)
        return {};
    const QSize own(int(FreeImage_GetWidth(page.get())), int(FreeImage_GetHeight(page.get())));
    // The decoder may disagree with the header it was checked by: what it made decides, checked again.
    if (!CheckedImageFile::withinBounds(own.width(), own.height()))
        return {};
    // The target was computed from the header's size. If the decoded page has another one, sizeFor
    // is asked a second time, and its answer goes through the same checks as in loadChecked().
    if (own != QSize(int(checked.header().width), int(checked.header().height))) {
        target = sizeFor ? sizeFor(own) : own;
        if (!target.isValid())
            target = own;
        if (target.isEmpty() || !CheckedImageFile::withinBounds(target.width(), target.height()))
            return {};
    }
    // Declared outside the branch because `source` may point into it until the last row is
    // converted.
    FreeImageBitmap converted;
    FIBITMAP* source = page.get();
    // A bitmap whose rows can be converted singly needs no second full copy in 32 bits.
    if (!FreeImageRows::convertibleTo32(source)) {
        converted.reset(FreeImage_ConvertTo32Bits(source));
        if (!converted)
            return {};
        source = converted.get();
    }
    QImage image(target, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    if (target == own) {
        for (int y = 0; y < own.height(); ++y)
            FreeImageRows::convertRowTo32(source, y, image.scanLine(y));
    } else {
        // Only the sampled rows are converted, into one line buffer.
        std::vector<uchar> line(size_t(own.width()) * 4);
        const std::vector<qint64> columns = sampledPositions(target.width(), own.width());
        const std::vector<qint64> rows = sampledPositions(target.height(), own.height());
        for (int y = 0; y < target.height(); ++y) {
            FreeImageRows::convertRowTo32(source, int(rows[size_t(y)]), line.data());
            const auto* in = reinterpret_cast<const QRgb*>(line.data());
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < target.width(); ++x)
                out[x] = in[columns[size_t(x)]];
        }
    }
    // Taken from the decoded page, since `source` may be the 32-bit conversion.
    if (sourceDepth)
        *sourceDepth = int(FreeImage_GetBPP(page.get()));
    return image;
}

void setMessage(QString* message, const QString& text) {
    if (message)
        *message = text;
}

QImage loadChecked(const QString& file, const std::function<QSize(QSize)>& sizeFor, int* sourceDepth,
                   QString* message) {
    CheckedImageFile checked(file, CheckedImageFile::Use::Show);
    if (!checked.ok()) {
        setMessage(message, checked.error());
        return {};
    }
    // Stored ahead of the decoding so that it stays with an image that loads; a failed decode
    // replaces it with the reason.
    setMessage(message, checked.notice());
    const QSize own(int(checked.header().width), int(checked.header().height));
    QSize target = sizeFor ? sizeFor(own) : own;
    // Invalid and empty differ: QSize(-1, -1) is invalid and means the page's own size, while
    // QSize(0, 0) is valid but empty and ends here with a null image.
    if (!target.isValid())
        target = own;
    if (target.isEmpty())
        return {};
    if (!CheckedImageFile::withinBounds(target.width(), target.height())) {
        setMessage(message,
                   CheckedImageFile::beyondBounds(
                       QStringLiteral("the image asked for from %1").arg(file), target.width(),
                       target.height(), CheckedImageFile::decodedBytes(target.width(), target.height())));
        return {};
    }
    const bool reduced = target != own;

    QFile device;
    if (!checked.openForReading(device)) {
        setMessage(message, checked.error());
        return {};
    }
    if (reduced && checked.header().format == FIF_BMP) {
        const QImage sampled = sampleBmp(device, target, sourceDepth);
        if (!sampled.isNull())
            return sampled;
        // The sampler has moved the file position, and Qt's reader needs the file from its start.
        device.seek(0);
    }
    QImageReader reader(&device, checked.qtFormat());
    if (reader.canRead()) {
        // Where the format supports it, the reader delivers the target size itself; otherwise the
        // full image is scaled down or up after reading.
        if (reduced && reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(target);
        QImage image = reader.read();
        if (!image.isNull()) {
            if (sourceDepth)
                *sourceDepth = image.depth();
            if (image.size() != target)
                image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            return image;
        }
    }
    device.close();
    // Qt's reader gave up (a variant it does not know, such as some TIFF files): FreeImage may read it.
    QImage image = loadWithFreeImage(checked, target, sizeFor, sourceDepth);
    // A reason recorded by the checked file takes precedence over the general text.
    if (image.isNull())
        setMessage(message,
                   checked.error().isEmpty()
                       ? QStringLiteral("%1 cannot be read (it is damaged, or memory ran out)").arg(file)
                       : checked.error());
    return image;
}

} // namespace

void PageImageLoader::allowLargePages() {
    // The initialiser of a local static runs once, even if several threads arrive together. A
    // limit of 0 means unlimited in Qt, so it is left alone, as is one that is already high
    // enough.
    static const bool raised = [] {
        const int limit = QImageReader::allocationLimit();
        if (limit != 0 && limit < MaxPageMegabytes)
            QImageReader::setAllocationLimit(MaxPageMegabytes);
        return true;
    }();
    Q_UNUSED(raised);
}

bool PageImageLoader::withinLimit(QSize size) {
    return CheckedImageFile::withinBounds(size.width(), size.height());
}

QImage PageImageLoader::load(const QString& file, int* sourceDepth, QString* message) {
    // An empty function stands for the page's own size.
    return loadScaled(file, {}, sourceDepth, message);
}

QImage PageImageLoader::loadScaled(const QString& file, const std::function<QSize(QSize)>& sizeFor,
                                   int* sourceDepth, QString* message) {
    // Has to come before the decoding, or Qt's reader would refuse large pages under its default
    // limit.
    allowLargePages();
    try {
        return loadChecked(file, sizeFor, sourceDepth, message);
    } catch (const std::bad_alloc&) {
        // Readers and workers call this; nothing may be thrown out of them.
        setMessage(message, QStringLiteral("%1 cannot be opened: memory ran out").arg(file));
        return {};
    }
}
