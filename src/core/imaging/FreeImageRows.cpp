/*
 * Expands a FreeImage bitmap to opaque 32-bit pixels one scan line at a time; convertibleTo32 has
 * to be asked first, because convertRowTo32 checks neither the type nor the depth.
 */
#include "FreeImageRows.h"

#include <cstdint>
#include <cstring>

namespace FreeImageRows {

bool convertibleTo32(FIBITMAP* bitmap) {
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    // The type counts as well as the depth: a FIT_UINT16 grey image also has 16 bits per pixel,
    // but holds no packed colours.
    return FreeImage_GetImageType(bitmap) == FIT_BITMAP &&
           (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32);
}

void convertRowTo32(FIBITMAP* bitmap, int row, unsigned char* target) {
    const int width = int(FreeImage_GetWidth(bitmap));
    BYTE* source = FreeImage_GetScanLine(bitmap, int(FreeImage_GetHeight(bitmap)) - 1 - row);
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    switch (FreeImage_GetBPP(bitmap)) {
    case 1:
        FreeImage_ConvertLine1To32(target, source, width, palette);
        break;
    case 4:
        FreeImage_ConvertLine4To32(target, source, width, palette);
        break;
    case 8:
        FreeImage_ConvertLine8To32(target, source, width, palette);
        break;
    case 16:
        if (FreeImage_GetRedMask(bitmap) == FI16_565_RED_MASK &&
            FreeImage_GetGreenMask(bitmap) == FI16_565_GREEN_MASK)
            FreeImage_ConvertLine16To32_565(target, source, width);
        else
            FreeImage_ConvertLine16To32_555(target, source, width);
        break;
    case 24:
        FreeImage_ConvertLine24To32(target, source, width);
        break;
    default:
        std::memcpy(target, source, size_t(width) * 4);
    }
    // Copied 32-bit rows may carry transparency; setting the top byte makes them opaque.
    auto* pixels = reinterpret_cast<std::uint32_t*>(target);
    for (int x = 0; x < width; ++x)
        pixels[x] |= 0xFF000000u;
}

} // namespace FreeImageRows
