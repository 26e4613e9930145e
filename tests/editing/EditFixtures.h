#pragma once

#include "PageFile.h"

#include "imaging/FreeImageBitmap.h"

#include <QColor>
#include <QString>

#include <functional>

#include <FreeImage.h>

// Small bitmaps for the edit tests, built pixel by pixel in memory, and the colours they were built with,
// so a result can be checked pixel by pixel against where each pixel came from. (x, y) count from the top.
namespace EditFixtures {

// The colour bitmaps: every pixel has a colour of its own.
inline QColor colourAt(int x, int y) {
    return QColor((20 + 30 * x) % 256, (10 + 40 * y) % 256, (7 * x + 11 * y) % 250);
}
// The fourth byte of a 32-bit bitmap.
inline int alphaAt(int x, int y) {
    return 100 + 10 * x + y;
}
// The grey bitmaps.
inline int greyAt(int x, int y) {
    return (13 * x + 41 * y + 5) % 250;
}
// The line-art bitmaps: which pixels are black.
inline bool blackAt(int x, int y) {
    return (3 * x + y) % 5 == 0 || x == 16;
}

inline void setPixel(FIBITMAP* dib, int x, int y, const QColor& colour, int alpha = 255) {
    BYTE* line = FreeImage_GetScanLine(dib, FreeImage_GetHeight(dib) - 1 - unsigned(y));
    const int step = int(FreeImage_GetBPP(dib)) / 8;
    BYTE* pixel = line + step * x;
    pixel[FI_RGBA_RED] = BYTE(colour.red());
    pixel[FI_RGBA_GREEN] = BYTE(colour.green());
    pixel[FI_RGBA_BLUE] = BYTE(colour.blue());
    if (step == 4)
        pixel[FI_RGBA_ALPHA] = BYTE(alpha);
}

// 24 or 32 bits, colourAt (and alphaAt).
inline FreeImageBitmap colourBitmap(int width, int height, int bpp = 24) {
    FreeImageBitmap dib(FreeImage_Allocate(width, height, bpp));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            setPixel(dib.get(), x, y, colourAt(x, y), alphaAt(x, y));
    return dib;
}

// 8-bit grey with a plain grey palette, greyAt.
inline FreeImageBitmap greyBitmap(int width, int height) {
    FreeImageBitmap dib(FreeImage_Allocate(width, height, 8));
    RGBQUAD* palette = FreeImage_GetPalette(dib.get());
    for (int i = 0; i < 256; ++i) {
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
        palette[i].rgbReserved = 0;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            FreeImage_GetScanLine(dib.get(), unsigned(height - 1 - y))[x] = BYTE(greyAt(x, y));
    return dib;
}

// 1 bit, blackAt. `whiteFirst`: palette entry 0 white and 1 black, as the scanner's pages have it; else the
// other way round, as the library's threshold makes it.
inline FreeImageBitmap lineArtBitmap(int width, int height, bool whiteFirst = true) {
    FreeImageBitmap dib(FreeImage_Allocate(width, height, 1));
    RGBQUAD* palette = FreeImage_GetPalette(dib.get());
    const BYTE first = whiteFirst ? 255 : 0;
    palette[0].rgbRed = palette[0].rgbGreen = palette[0].rgbBlue = first;
    palette[1].rgbRed = palette[1].rgbGreen = palette[1].rgbBlue = BYTE(255 - first);
    const int blackIndex = whiteFirst ? 1 : 0;
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib.get(), unsigned(height - 1 - y));
        for (int x = 0; x < width; ++x) {
            const int bit = blackAt(x, y) ? blackIndex : 1 - blackIndex;
            if (bit)
                line[x / 8] |= BYTE(0x80 >> (x % 8));
            else
                line[x / 8] &= BYTE(~(0x80 >> (x % 8)));
        }
    }
    return dib;
}

// A white page of w x h (24 or 32 bits, 8-bit grey or 1 bit) with a black bar across rows 24 and 25, from
// column 5 to column w - 6.
inline FreeImageBitmap barPage(const QString& kind, int w = 80, int h = 50) {
    const int depth = kind == QLatin1String("1-bit")    ? 1
                      : kind == QLatin1String("8-bit")  ? 8
                      : kind == QLatin1String("32-bit") ? 32
                                                        : 24;
    FreeImageBitmap page = depth == 1   ? lineArtBitmap(w, h, true)
                           : depth == 8 ? greyBitmap(w, h)
                                        : colourBitmap(w, h, depth);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(page.get(), unsigned(h - 1 - y));
        for (int x = 0; x < w; ++x) {
            const bool black = y >= 24 && y <= 25 && x >= 5 && x < w - 5;
            if (depth == 1) {
                // Palette entry 0 is white.
                if (black)
                    line[x / 8] |= BYTE(0x80 >> (x % 8));
                else
                    line[x / 8] &= BYTE(~(0x80 >> (x % 8)));
            } else if (depth == 8) {
                line[x] = black ? 0 : 255;
            } else {
                setPixel(page.get(), x, y, black ? QColor(0, 0, 0) : QColor(255, 255, 255));
            }
        }
    }
    return page;
}

// The kinds of fixture the tables name.
inline FreeImageBitmap fixture(const QString& kind) {
    if (kind == QLatin1String("24-bit"))
        return colourBitmap(6, 5, 24);
    if (kind == QLatin1String("32-bit"))
        return colourBitmap(6, 5, 32);
    if (kind == QLatin1String("8-bit"))
        return greyBitmap(7, 4);
    if (kind == QLatin1String("1-bit"))
        return lineArtBitmap(17, 3, true);
    if (kind == QLatin1String("1-bit, black first"))
        return lineArtBitmap(17, 3, false);
    return {};
}

// The colour that pixel (x, y) of a fixture of this kind was built with.
inline QColor fixtureColour(const QString& kind, int x, int y) {
    if (kind.startsWith(QLatin1String("1-bit")))
        return blackAt(x, y) ? QColor(0, 0, 0) : QColor(255, 255, 255);
    if (kind == QLatin1String("8-bit"))
        return QColor(greyAt(x, y), greyAt(x, y), greyAt(x, y));
    return colourAt(x, y);
}

inline QColor pixel(FIBITMAP* dib, int x, int y) {
    return PageFile::pixelOf(dib, x, y);
}
inline int alpha(FIBITMAP* dib, int x, int y) {
    return FreeImage_GetScanLine(dib, FreeImage_GetHeight(dib) - 1 - unsigned(y))[4 * x + FI_RGBA_ALPHA];
}
inline int width(FIBITMAP* dib) {
    return int(FreeImage_GetWidth(dib));
}
inline int height(FIBITMAP* dib) {
    return int(FreeImage_GetHeight(dib));
}
inline int bpp(FIBITMAP* dib) {
    return int(FreeImage_GetBPP(dib));
}

inline QString describe(const QColor& colour) {
    return QStringLiteral("(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

inline const QColor White(255, 255, 255);
inline const QColor Black(0, 0, 0);

// The first pixel of `actual` that differs from `expected(x, y)`, described; empty when all agree.
inline QString firstDifference(FIBITMAP* actual, const std::function<QColor(int, int)>& expected) {
    for (int y = 0; y < height(actual); ++y)
        for (int x = 0; x < width(actual); ++x) {
            const QColor seen = pixel(actual, x, y);
            const QColor wanted = expected(x, y);
            if (seen != wanted)
                return QStringLiteral("pixel (%1,%2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(describe(seen), describe(wanted));
        }
    return {};
}

// The mean row of the dark pixels in column x; -1 when there is none.
inline double darkRow(FIBITMAP* page, int x) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < height(page); ++y)
        if (pixel(page, x, y).red() < 128) {
            sum += y;
            ++count;
        }
    return count ? sum / count : -1;
}

} // namespace EditFixtures
