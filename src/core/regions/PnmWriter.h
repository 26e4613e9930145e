#pragma once

#include <QString>

// Writes a page buffer as a raw PNM file: "P4" for 1 bit per pixel, "P5" for 8 and "P6" for 24, with
// `width` and `height` in the header. For 8 and 24 bits the first `totalsize` bytes of `data` follow as
// they are. A line-art buffer has (width / 8) + 1 bytes per line; its complete lines within `totalsize`
// (at most `height`) are written as PNM rows of (width + 7) / 8 bytes. For any other depth the file is
// left empty. Nothing happens when the file cannot be created.
void SaveImageFileAsPnm(const QString& filename, int width, int height, int bpp, const unsigned char* data,
                        int totalsize);
