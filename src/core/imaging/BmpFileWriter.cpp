/*
 * Builds BMP headers and writes page rows behind them. writeBmpFile() checks the size, writes the
 * header from bmpHeader() and then asks the row source for its rows from the last to the first,
 * padding each to the stride that bmpRowStride() gives.
 */
#include "BmpFileWriter.h"

#include "PageFileOutput.h"
#include "PageRowSource.h"

#include <QtEndian>

#include <vector>

// Rounds the bits up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, so 8 words or 32
// bytes.
int bmpRowStride(int width, int bpp) {
    return int(((qint64(width) * bpp + 31) / 32) * 4);
}

QByteArray bmpHeader(int width, int height, int bpp, unsigned dotsPerMetre, BmpHeaderStyle style) {
    const int entries = bpp == 1 ? 2 : (bpp == 8 ? 256 : 0);
    const qint64 imageSize = qint64(bmpRowStride(width, bpp)) * height;
    // The pixels start after 14 + 40 header bytes and 4 bytes per palette entry: 62 at 1 bit, 1078
    // at 8 bits, 54 at 24 bits.
    const qint64 offset = 54 + 4 * entries;
    const bool library = style == BmpHeaderStyle::ImageLibrary;
    // Zero-filled, so the fields not set below, such as the compression and each palette entry's
    // fourth byte, stay 0.
    QByteArray header(int(offset), '\0');
    auto* out = reinterpret_cast<uchar*>(header.data());
    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian<quint32>(quint32(offset + imageSize), out + 2);
    qToLittleEndian<quint32>(quint32(offset), out + 10);
    qToLittleEndian<quint32>(40, out + 14);
    qToLittleEndian<qint32>(width, out + 18);
    qToLittleEndian<qint32>(height, out + 22);
    qToLittleEndian<quint16>(1, out + 26);
    qToLittleEndian<quint16>(quint16(bpp), out + 28);
    qToLittleEndian<quint32>(library ? 0u : quint32(imageSize), out + 34);
    qToLittleEndian<quint32>(library ? dotsPerMetre : 0u, out + 38);
    qToLittleEndian<quint32>(library ? dotsPerMetre : 0u, out + 42);
    qToLittleEndian<quint32>(library ? quint32(entries) : 0u, out + 46);
    qToLittleEndian<quint32>(library ? quint32(entries) : 0u, out + 50);
    for (int i = 0; i < entries; ++i) {
        const uchar v = uchar(entries == 2 ? (i == 0 ? 255 : 0) : i);
        uchar* entry = out + 54 + 4 * i;
        entry[0] = entry[1] = entry[2] = v;
    }
    return header;
}

QString writeBmpFile(PageRowSource& rows, int bpp, unsigned dotsPerMetre, PageFileOutput& out) {
    const int width = rows.width();
    const int height = rows.height();
    const qint64 stride = bmpRowStride(width, bpp);
    // Counts the largest palette whatever the depth, which keeps the header's size fields within
    // 31 bits.
    if (54 + 1024 + stride * height > 0x7fffffff)
        return QStringLiteral("the page is too large for a BMP file");
    const QByteArray header = bmpHeader(width, height, bpp, dotsPerMetre, BmpHeaderStyle::ImageLibrary);
    if (!out.write(header.constData(), header.size()))
        return out.error();
    const std::vector<char> padding(size_t(stride - rows.rowBytes()), '\0');
    for (int y = height - 1; y >= 0; --y) {
        if (!out.write(rows.row(y), rows.rowBytes()) || !out.write(padding.data(), qint64(padding.size())))
            return out.error();
    }
    return {};
}
