#pragma once

// The scanner's A4 page for the benchmarks that open pages in the main window, and its place in the window.

#include "BenchSupport.h"
#include "imaging/PageImageWriter.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "pages/PageTable.h"

#include <QByteArray>
#include <QString>

namespace BenchPages {

// The scanner's 600-dpi A4 page: paper with a little grain, lines of "text" and a coloured block, written by
// the program's own JPEG writer at 600 dpi, or enlarged by it to 1200 dpi. `channels` 3 for colour, 1 for
// grey.
inline bool writePage(const QString& file, int dpi, int channels = 3) {
    const int width = 2 * BenchSupport::A4Width;
    const int height = 2 * BenchSupport::A4Height;
    const QByteArray bytes = BenchSupport::syntheticPage(channels, 2);
    PageImageWriter writer;
    writer.SetImageConfig(1.0f, 3, dpi, 0, false, 0, 0, 0);
    return writer
        .SaveImageFile(file, width * channels, width, height, channels == 3 ? 24 : 8,
                       reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()))
        .ok;
}

// Lists `file` in the page table and in the window's page list (opening it when `open`).
inline bool addToWindow(DorvaneMainwindow& window, const QString& home, const QString& file, int dpi,
                        bool open) {
    PageRow row;
    row.path = home + "/scan-image";
    row.filename = file;
    row.type = "jpg";
    row.resolution = dpi;
    const int id = PageTable().append(row);
    if (id <= 0)
        return false;
    window.add_listweight(id, file, open);
    return true;
}

} // namespace BenchPages
