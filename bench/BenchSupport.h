#pragma once

// Shared pieces of the benchmark programs.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace BenchSupport {

// An A4 page at 300 dpi.
constexpr int A4Width = 2480;
constexpr int A4Height = 3508;

// Paper with a little grain, lines of "text" and a coloured block: enough structure for the encoders to work.
// Rows from the top, `channels` 3 (R, G, B) or 1 (grey) bytes per pixel; `scale` 2 gives the same page at
// 600 dpi.
inline QByteArray syntheticPage(int channels, int scale = 1) {
    const int width = A4Width * scale, height = A4Height * scale;
    QByteArray page(qsizetype(width) * height * channels, '\0');
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y) {
        const int v = y / scale;
        for (int x = 0; x < width; ++x) {
            const int u = x / scale;
            seed = seed * 1103515245u + 12345u;
            const int grain = int((seed >> 16) & 7);
            const bool ink = (v % 60) < 30 && ((u / 7 + v / 3) % 5) < 2 && u > 200 && u < A4Width - 200;
            const bool block = u > 400 && u < 1200 && v > 2400 && v < 3000;
            int r = 238 + grain, g = 236 + grain, b = 230 + grain;
            if (block) {
                r = 40 + grain;
                g = 120;
                b = 200 - grain;
            }
            if (ink)
                r = g = b = 20 + grain;
            char* p = page.data() + (size_t(y) * width + x) * channels;
            if (channels == 3) {
                p[0] = char(r);
                p[1] = char(g);
                p[2] = char(b);
            } else {
                p[0] = char((r * 30 + g * 59 + b * 11) / 100);
            }
        }
    }
    return page;
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The high-water mark of a running process's resident memory in KiB, 0 once it is gone. Reset by exec, so
// it is the program's own (a spawned child's rusage also counts its parent's memory from before the exec).
inline long peakOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace BenchSupport
