#include "PageEdits.h"

#include "FreeAngleRotation.h"
#include "imaging/CheckedImageFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// FreeImage's row of image row `row` (counted from the top).
BYTE* imageRow(FIBITMAP* bitmap, int row) {
    return FreeImage_GetScanLine(bitmap, unsigned(int(FreeImage_GetHeight(bitmap)) - 1 - row));
}

// The leftmost pixel of a byte is its highest bit: x = 10 lies in byte 1 under mask 0x20.
void setBit(BYTE* line, int x, int value) {
    const BYTE mask = BYTE(0x80 >> (x % 8));
    if (value)
        line[x / 8] |= mask;
    else
        line[x / 8] &= BYTE(~mask);
}

// Paints columns [from, to) of one image row with the colour: a palette index for 1- and 8-bit rows, the
// blue, green and red bytes (and, with `alpha` >= 0, the fourth byte) for 24- and 32-bit rows.
void paintColumns(BYTE* line, int bpp, int from, int to, int index, const BYTE bgr[3], int alpha) {
    // Callers may pass an empty or reversed range; without this check a negative length would turn
    // into a huge size for memset.
    if (from >= to)
        return;
    switch (bpp) {
    case 1:
        for (int x = from; x < to; ++x)
            setBit(line, x, index);
        break;
    case 8:
        std::memset(line + from, index, size_t(to - from));
        break;
    case 24:
    case 32: {
        const int step = bpp / 8;
        for (int x = from; x < to; ++x) {
            BYTE* pixel = line + step * x;
            pixel[FI_RGBA_BLUE] = bgr[0];
            pixel[FI_RGBA_GREEN] = bgr[1];
            pixel[FI_RGBA_RED] = bgr[2];
            if (step == 4 && alpha >= 0)
                pixel[FI_RGBA_ALPHA] = BYTE(alpha);
        }
        break;
    }
    default:
        break;
    }
}

// A new bitmap keeps the page's resolution (swapped with the sides for a quarter turn).
void keepResolution(FIBITMAP* from, FIBITMAP* to, bool swapped = false) {
    // A null target is accepted, so callers can pass on the result of a failed operation
    // unchecked.
    if (!from || !to)
        return;
    const unsigned x = FreeImage_GetDotsPerMeterX(from);
    const unsigned y = FreeImage_GetDotsPerMeterY(from);
    FreeImage_SetDotsPerMeterX(to, swapped ? y : x);
    FreeImage_SetDotsPerMeterY(to, swapped ? x : y);
}

int normalisedDegrees(int degrees) {
    // The remainder keeps the sign of the angle: -90 stays -90 and becomes 270, while 450 becomes
    // 90.
    const int turn = degrees % 360;
    return turn < 0 ? turn + 360 : turn;
}

} // namespace

int correct_slide(int image_width, int image_height, int* x, int* y, int* width, int* height) {
    // Sums in 64 bits: a selection far outside the page must not wrap around.
    if (*x >= image_width || *y >= image_height || static_cast<long long>(*x) + *width <= 0 ||
        static_cast<long long>(*y) + *height <= 0)
        return 0;
    // The part left of the image is cut from the width: x = -10 with width 30 becomes x = 0 with
    // width 20. The check above ensures that the sum is positive.
    if (*x < 0) {
        *width = *x + *width;
        *x = 0;
    }
    if (*y < 0) {
        *height = *y + *height;
        *y = 0;
    }
    // In an image 100 wide, x = 90 with width 30 is cut to width 10.
    if (static_cast<long long>(*x) + *width > image_width)
        *width = image_width - *x;
    if (static_cast<long long>(*y) + *height > image_height)
        *height = image_height - *y;
    return 1;
}

void remove_blackboard(FIBITMAP* bitmap, int pos_x, int pos_y, int width, int height, bool iswhite) {
    if (!bitmap || !PageEdits::paintableDepth(bitmap))
        return;
    const int w = int(FreeImage_GetWidth(bitmap));
    const int h = int(FreeImage_GetHeight(bitmap));
    int x = pos_x, y = pos_y, cw = width, ch = height;
    if (!correct_slide(w, h, &x, &y, &cw, &ch))
        return;
    // A negative width or height can pass the clipping; as 0 it leaves no area to spare, and the
    // whole page is painted.
    cw = std::max(cw, 0);
    ch = std::max(ch, 0);
    const int bpp = int(FreeImage_GetBPP(bitmap));
    const int level = iswhite ? 255 : 0;
    const int index = PageEdits::paletteIndex(bitmap, level, level, level);
    const BYTE bgr[3] = {BYTE(level), BYTE(level), BYTE(level)};
    // For a 100 x 80 page and the area (10, 20, 30, 40), rows 0-19 and 60-79 are painted whole,
    // and rows 20-59 in columns 0-9 and 40-99. On 32-bit pages the level also goes into the fourth
    // byte.
    for (int row = 0; row < h; ++row) {
        BYTE* line = imageRow(bitmap, row);
        if (row < y || row >= y + ch) {
            paintColumns(line, bpp, 0, w, index, bgr, level);
        } else {
            paintColumns(line, bpp, 0, x, index, bgr, level);
            paintColumns(line, bpp, x + cw, w, index, bgr, level);
        }
    }
}

namespace PageEdits {

// Compares squared RGB distances, and the first entry wins a tie. With white at entry 0 and black
// at entry 1, black is 195075 away from entry 0 and 0 from entry 1, so the result is 1.
int paletteIndex(FIBITMAP* bitmap, int red, int green, int blue) {
    const int entries = int(FreeImage_GetColorsUsed(bitmap));
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    if (!palette || entries <= 0)
        return -1;
    int best = 0;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < entries; ++i) {
        const long dr = palette[i].rgbRed - red;
        const long dg = palette[i].rgbGreen - green;
        const long db = palette[i].rgbBlue - blue;
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

bool paintableDepth(FIBITMAP* bitmap) {
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    // The type check keeps out bitmaps such as 32-bit float images, whose bit count matches but
    // whose pixels are not colour bytes.
    return FreeImage_GetImageType(bitmap) == FIT_BITMAP && (bpp == 1 || bpp == 8 || bpp == 24 || bpp == 32);
}

FreeImageBitmap quarterTurned(FIBITMAP* bitmap, int degrees) {
    if (!bitmap || degrees % 90 != 0)
        return {};
    const int turn = normalisedDegrees(degrees);
    FreeImageBitmap result = FreeAngleRotation::quarterTurned(bitmap, turn / 90);
    keepResolution(bitmap, result.get(), turn == 90 || turn == 270);
    return result;
}

QString turnRefusal(FIBITMAP* bitmap, int degrees) {
    if (!bitmap || degrees % 90 == 0)
        return {};
    // The turned page is enlarged to hold the whole page: its size is that of the page's bounding box.
    const double radians = double(degrees) * M_PI / 180.0;
    const double width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
    const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    const qint64 turnedWidth = qint64(std::ceil(width * c + height * s));
    const qint64 turnedHeight = qint64(std::ceil(width * s + height * c));
    // Turned in colour (24 bits) at least, whatever the page's own depth.
    if (CheckedImageFile::withinBounds(turnedWidth, turnedHeight, 24))
        return {};
    return CheckedImageFile::beyondBounds(QStringLiteral("the turned page"), turnedWidth, turnedHeight,
                                          CheckedImageFile::decodedBytes(turnedWidth, turnedHeight, 24));
}

FreeImageBitmap deskewed(FIBITMAP* bitmap, int degrees) {
    if (!bitmap || !turnRefusal(bitmap, degrees).isEmpty())
        return {};
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    const bool lineArt = bpp == 1 && FreeImage_GetImageType(bitmap) == FIT_BITMAP;
    // Grey levels turn as they are; so do colour pages. A line-art page turns in grey (its two colours
    // through its palette), any other page in colour.
    const bool asIs =
        FreeImage_GetImageType(bitmap) == FIT_BITMAP &&
        ((bpp == 8 && FreeImage_GetColorType(bitmap) == FIC_MINISBLACK) || bpp == 24 || bpp == 32);
    FreeImageBitmap converted;
    FIBITMAP* source = bitmap;
    if (!asIs) {
        converted.reset(lineArt ? FreeImage_ConvertToGreyscale(bitmap) : FreeImage_ConvertTo24Bits(bitmap));
        if (!converted)
            return {};
        source = converted.get();
    }
    // The rotation turns counter-clockwise for a positive angle.
    FreeImageBitmap turned = FreeAngleRotation::turned(source, -degrees);
    converted.reset();
    if (turned && lineArt)
        turned.reset(FreeImage_Threshold(turned.get(), BYTE(LineArtThreshold)));
    // A page turned by more than 45 degrees lies on its side: its rows are the page's columns.
    keepResolution(bitmap, turned.get(), FreeAngleRotation::split(-degrees).quarterTurns % 2 == 1);
    return turned;
}

// So 90 turns counter-clockwise, but 89 turns clockwise.
FreeImageBitmap rotated(FIBITMAP* bitmap, int degrees) {
    return degrees % 90 == 0 ? quarterTurned(bitmap, degrees) : deskewed(bitmap, degrees);
}

FreeImageBitmap cropped(FIBITMAP* bitmap, int x, int y, int width, int height) {
    if (!bitmap)
        return {};
    // Clipping alone is not enough: a width or height of 0 or less can survive it and must not
    // reach the copy.
    if (!correct_slide(int(FreeImage_GetWidth(bitmap)), int(FreeImage_GetHeight(bitmap)), &x, &y, &width,
                       &height) ||
        width <= 0 || height <= 0)
        return {};
    // The library's copy takes the rectangle from the top-left corner, right and bottom excluded.
    if (FreeImage_GetBPP(bitmap) != 1) {
        FreeImageBitmap crop(FreeImage_Copy(bitmap, x, y, x + width, y + height));
        keepResolution(bitmap, crop.get());
        return crop;
    }
    // A line-art page is expanded whole to 24 bits before the cut, so memory use follows the page
    // size and not the crop size.
    const FreeImageBitmap colour(FreeImage_ConvertTo24Bits(bitmap));
    if (!colour)
        return {};
    const FreeImageBitmap crop(FreeImage_Copy(colour.get(), x, y, x + width, y + height));
    if (!crop)
        return {};
    FreeImageBitmap grey(FreeImage_ConvertToGreyscale(crop.get()));
    keepResolution(bitmap, grey.get());
    return grey;
}

bool wipe(FIBITMAP* bitmap, int x, int y, int width, int height, int red, int green, int blue) {
    if (!bitmap || !paintableDepth(bitmap))
        return false;
    if (!correct_slide(int(FreeImage_GetWidth(bitmap)), int(FreeImage_GetHeight(bitmap)), &x, &y, &width,
                       &height))
        return false;
    const int bpp = int(FreeImage_GetBPP(bitmap));
    // Used by 1- and 8-bit rows only; a 24- or 32-bit page has no palette, gets -1 here and is
    // painted from the bytes below.
    const int index = paletteIndex(bitmap, red, green, blue);
    // The bytes are in the blue, green, red order that paintColumns expects, and out-of-range
    // values are clamped: 300 becomes 255.
    const BYTE bgr[3] = {BYTE(std::clamp(blue, 0, 255)), BYTE(std::clamp(green, 0, 255)),
                         BYTE(std::clamp(red, 0, 255))};
    for (int row = y; row < y + height; ++row)
        paintColumns(imageRow(bitmap, row), bpp, x, x + width, index, bgr, -1);
    return true;
}

} // namespace PageEdits
