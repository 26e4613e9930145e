#pragma once

#include "imaging/PageImageWriter.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

// An A4 page as the scanner delivers it at 600 dpi, in quarters of four colours, written by the program's own
// page writers at 600 dpi or (enlarged) at 1200 dpi.
namespace LargePage {

enum class Kind { Colour, Grey, LineArt };

constexpr QSize A4At600(4960, 7016);
// The device scans 1200-dpi pages at 600 dpi and the writers double them.
constexpr QSize A4At1200(2 * A4At600.width(), 2 * A4At600.height());

// The colour of each quarter: top left, top right, bottom left, bottom right.
inline QColor quarterColour(Kind kind, int quarter) {
    switch (kind) {
    case Kind::Colour: {
        const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                                  QColor(255, 255, 255)};
        return colours[quarter];
    }
    case Kind::Grey:
    case Kind::LineArt:
        return quarter == 0 || quarter == 3 ? QColor(0, 0, 0) : QColor(255, 255, 255);
    }
    return {};
}

inline int quarterOf(QSize size, int x, int y) {
    return (x >= size.width() / 2 ? 1 : 0) + (y >= size.height() / 2 ? 2 : 0);
}

// Writes the page with PageImageWriter at `dpi`; the file type follows the name. Empty on success.
inline QString write(const QString& file, Kind kind, int dpi) {
    const int width = A4At600.width();
    const int height = A4At600.height();
    int bpp = 24;
    int bytesLine = width * 3;
    if (kind == Kind::Grey) {
        bpp = 8;
        bytesLine = width;
    } else if (kind == Kind::LineArt) {
        bpp = 1;
        bytesLine = width / 8 + 1;
    }
    QByteArray bytes(qsizetype(bytesLine) * height, '\0');
    for (int y = 0; y < height; ++y) {
        char* line = bytes.data() + qsizetype(y) * bytesLine;
        for (int x = 0; x < width; ++x) {
            const QColor c = quarterColour(kind, quarterOf(A4At600, x, y));
            if (kind == Kind::Colour) {
                line[3 * x] = char(c.red());
                line[3 * x + 1] = char(c.green());
                line[3 * x + 2] = char(c.blue());
            } else if (kind == Kind::Grey) {
                line[x] = char(c.red());
            } else if (c.red() == 0) {
                line[x / 8] = char(line[x / 8] | (0x80 >> (x % 8))); // 1 = black
            }
        }
    }
    PageImageWriter writer;
    writer.SetImageConfig(1.0f, 3, dpi, 0, false, 0, 0, 0);
    const PageWriteResult result =
        writer.SaveImageFile(file, bytesLine, width, height, bpp,
                             reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
    return result.ok ? QString() : (result.error.isEmpty() ? QStringLiteral("not written") : result.error);
}

} // namespace LargePage
