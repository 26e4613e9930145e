#pragma once

#include <QString>

// What the PDF writer needs to know about a JPEG file to embed its bytes as they are.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0; // 1 grey, 3 colour, 4 CMYK
    int precision = 8;
    // The file's own resolution in dots per inch, 0 where it states none.
    double dpiX = 0;
    double dpiY = 0;
    // An Adobe marker: 4-component files then store their ink values inverted.
    bool adobe = false;

    // Reads the header of `path`; false with `error` set when it is no JPEG file libjpeg can read.
    static bool read(const QString& path, JpegHeader* header, QString* error);
};
