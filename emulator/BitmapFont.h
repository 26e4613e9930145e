#pragma once

#include <cstdint>

// A 5 x 7 pixel font for the big sheet labels ("3A", "12B"): digits, 'A' and 'B'.
class BitmapFont {
public:
    static constexpr int kWidth = 5;
    static constexpr int kHeight = 7;

    // Row r (0 = top) of the glyph, bit 4 the leftmost pixel; null for a character the font lacks.
    static const uint8_t* glyph(char c);
};
