#pragma once

#include <FreeImage.h>

#include <random>

// The background colour of a colour page, estimated from pixels drawn at random, a few from every row,
// row by row from the top: so the estimate can also be made while the page is still arriving, one row
// after another, and gives what an estimate of the whole page from the same seed gives.
class BackgroundSampler {
public:
    // Rows of `bytelines` bytes holding `width` pixels of `bpp` bits (24 or 48; of 16-bit samples the
    // high byte counts, as it is saved).
    BackgroundSampler(int bytelines, int width, int bpp, unsigned seed);

    // Whether the page has pixels to draw from.
    bool usable() const { return m_pixels > 0; }
    // The next row, from the top.
    void addRow(const unsigned char* row);
    int rows() const { return m_rows; }
    // The mean of the drawn pixels; `color` stays as it was while no row was added.
    void result(RGBQUAD* color) const;

private:
    int m_step = 3;
    int m_high = 0;
    int m_pixels = 0;
    int m_samplesPerRow = 1;
    // A generator of its own: seeding the process-wide one would disturb the file-name digits.
    std::minstd_rand m_random;
    std::uniform_int_distribution<int> m_column;
    unsigned long long m_sum[3] = {0, 0, 0};
    int m_rows = 0;
};
