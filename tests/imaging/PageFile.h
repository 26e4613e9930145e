#pragma once

#include "imaging/FreeImageBitmap.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>

#include <FreeImage.h>

// Reads a written page file back for the checks: the bitmap through FreeImage, the raw bytes for the
// header fields that FreeImage does not show.
class PageFile {
public:
    explicit PageFile(const QString& path) : m_path(path) {
        const QByteArray name = QFile::encodeName(path);
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
        if (fif != FIF_UNKNOWN)
            m_dib.reset(FreeImage_Load(fif, name.constData(), 0));
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            m_bytes = file.readAll();
    }

    bool loaded() const { return bool(m_dib); }
    FIBITMAP* bitmap() const { return m_dib.get(); }
    int width() const { return int(FreeImage_GetWidth(m_dib.get())); }
    int height() const { return int(FreeImage_GetHeight(m_dib.get())); }
    int bpp() const { return int(FreeImage_GetBPP(m_dib.get())); }
    unsigned dpmX() const { return FreeImage_GetDotsPerMeterX(m_dib.get()); }
    unsigned dpmY() const { return FreeImage_GetDotsPerMeterY(m_dib.get()); }
    const QByteArray& bytes() const { return m_bytes; }

    // The colour of pixel (x, y), y counted from the top; palettes are looked up.
    QColor pixel(int x, int y) const { return pixelOf(m_dib.get(), x, y); }
    // The same for any bitmap of 1, 8, 24 or 32 bits.
    static QColor pixelOf(FIBITMAP* dib, int x, int y) {
        const BYTE* line = FreeImage_GetScanLine(dib, FreeImage_GetHeight(dib) - 1 - unsigned(y));
        const int bpp = int(FreeImage_GetBPP(dib));
        switch (bpp) {
        case 1:
        case 8: {
            const int index = bpp == 1 ? ((line[x / 8] >> (7 - x % 8)) & 1) : line[x];
            const RGBQUAD entry = FreeImage_GetPalette(dib)[index];
            return QColor(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
        }
        case 24:
        case 32: {
            const int step = bpp / 8;
            return QColor(line[step * x + FI_RGBA_RED], line[step * x + FI_RGBA_GREEN],
                          line[step * x + FI_RGBA_BLUE]);
        }
        default:
            return {};
        }
    }
    int grey(int x, int y) const { return pixel(x, y).red(); }

    quint32 le32(int offset) const {
        return quint32(uchar(m_bytes[offset])) | quint32(uchar(m_bytes[offset + 1])) << 8 |
               quint32(uchar(m_bytes[offset + 2])) << 16 | quint32(uchar(m_bytes[offset + 3])) << 24;
    }
    quint16 le16(int offset) const {
        return quint16(uchar(m_bytes[offset]) | uchar(m_bytes[offset + 1]) << 8);
    }
    quint16 be16(int offset) const {
        return quint16(uchar(m_bytes[offset]) << 8 | uchar(m_bytes[offset + 1]));
    }

    // The value of a short or long tag of the first IFD of a little-endian TIFF file, or -1.
    qint64 tiffTag(int tag) const {
        if (!m_bytes.startsWith("II"))
            return -1;
        const int ifd = int(le32(4));
        const int entries = le16(ifd);
        for (int i = 0; i < entries; ++i) {
            const int entry = ifd + 2 + 12 * i;
            if (le16(entry) == tag)
                return le16(entry + 2) == 3 ? qint64(le16(entry + 8)) : qint64(le32(entry + 8));
        }
        return -1;
    }

private:
    QString m_path;
    FreeImageBitmap m_dib;
    QByteArray m_bytes;
};
