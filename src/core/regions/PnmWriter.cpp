/*
 * Dumps a page buffer to disk as a binary PNM image, with the header chosen by depth and the pixel
 * data limited to the size the caller states.
 */
#include "PnmWriter.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

void SaveImageFileAsPnm(const QString& filename, int width, int height, int bpp, const unsigned char* data,
                        int totalsize) {
    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const char* bytes = reinterpret_cast<const char*>(data);
    // A null buffer or a negative size counts as no data, which leaves a header without pixels.
    const qint64 available = data ? std::max(0, totalsize) : 0;
    switch (bpp) {
    case 1: {
        file.write(QStringLiteral("P4\n%1 %2\n").arg(width).arg(height).toLatin1());
        if (width <= 0 || height <= 0)
            break;
        // Buffer lines and PNM rows differ in length when the width is a multiple of 8: 16 pixels
        // take 3 bytes in the buffer but 2 in the file, while 17 take 3 in both.
        const qint64 lineBytes = qint64(width) / 8 + 1;
        const qint64 rowBytes = (qint64(width) + 7) / 8;
        // An incomplete last line is dropped: 100 bytes at 3 per line give 33 rows.
        const qint64 rows = std::min<qint64>(height, available / lineBytes);
        for (qint64 y = 0; y < rows; ++y)
            file.write(bytes + lineBytes * y, rowBytes);
        break;
    }
    case 8:
    case 24:
        file.write(QStringLiteral("%1\n%2 %3\n255\n")
                       .arg(bpp == 8 ? QStringLiteral("P5") : QStringLiteral("P6"))
                       .arg(width)
                       .arg(height)
                       .toLatin1());
        if (available > 0)
            file.write(bytes, available);
        break;
    default:
        break;
    }
    file.close();
}
