#pragma once

#include <QByteArray>
#include <QString>

class PageFileOutput;
class PageRowSource;

// Uncompressed BMP files, rows bottom-up and padded to 32 bits.

// Bytes per row of a BMP file.
int bmpRowStride(int width, int bpp);

// The file header, the information header and the palette (1 bit: white, black; 8 bits: the grey ramp).
// The image library's style names the palette's length and the resolution and leaves the image size 0; our
// own line-art style gives the image size and leaves the rest 0.
enum class BmpHeaderStyle { ImageLibrary, OwnLineArt };
QByteArray bmpHeader(int width, int height, int bpp, unsigned dotsPerMetre, BmpHeaderStyle style);

// Writes the rows (1, 8 or 24 bits, blue-green-red) as a BMP file in the image library's style. Empty on
// success, else the reason; the file is left to the caller to commit.
QString writeBmpFile(PageRowSource& rows, int bpp, unsigned dotsPerMetre, PageFileOutput& out);
