#pragma once

// The scanner's A4 page for the benchmarks that open pages in the main window.

#include "imaging/PageImageWriter.h"

#include <QByteArray>
#include <QString>

namespace BenchPages {

// The scanner's 600-dpi A4 page: paper with a little grain, lines of "text" and a coloured block, written by
// the program's own JPEG writer at 600 dpi, or enlarged by it to 1200 dpi. `channels` 3 for colour, 1 for
// grey.
inline bool writePage(const QString& file, int dpi, int channels = 3) {
    const int width = 4960;
    const int height = 7016;
    QByteArray bytes(qsizetype(width) * channels * height, '\0');
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y) {
        char* row = bytes.data() + qsizetype(y) * width * channels;
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int((seed >> 16) & 7);
            const bool ink = (y % 120) < 60 && ((x / 14 + y / 6) % 5) < 2 && x > 400 && x < width - 400;
            const bool block = x > 800 && x < 2400 && y > 4800 && y < 6000;
            int r = 238 + grain, g = 236 + grain, b = 230 + grain;
            if (block) {
                r = 40 + grain;
                g = 120;
                b = 200 - grain;
            }
            if (ink)
                r = g = b = 20 + grain;
            if (channels == 3) {
                row[3 * x] = char(r);
                row[3 * x + 1] = char(g);
                row[3 * x + 2] = char(b);
            } else {
                row[x] = char((r * 30 + g * 59 + b * 11) / 100);
            }
        }
    }
    PageImageWriter writer;
    writer.SetImageConfig(1.0f, 3, dpi, 0, false, 0, 0, 0);
    return writer
        .SaveImageFile(file, width * channels, width, height, channels == 3 ? 24 : 8,
                       reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()))
        .ok;
}

} // namespace BenchPages
