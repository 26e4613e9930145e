/*
 * Averages randomly drawn pixels of each row into one colour: the constructor settles the pixel
 * layout and draws per row, addRow keeps running sums, and result divides them by the number of
 * draws.
 */
#include "BackgroundSampler.h"

#include <QtGlobal>

#include <algorithm>

BackgroundSampler::BackgroundSampler(int bytelines, int width, int bpp, unsigned seed) : m_random(seed) {
    // Any other depth leaves m_pixels at 0, which turns addRow and result into no-ops.
    if (bpp != 24 && bpp != 48)
        return;
    m_step = bpp / 8;
    m_high = m_step == 6 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 1 : 0;
    m_pixels = std::max(0, std::min(width, bytelines / m_step));
    if (m_pixels <= 0)
        return;
    // Narrow rows get more draws: 300 pixels give 1000 / 300 + 1 = 4 a row, 1001 or more give one.
    m_samplesPerRow = m_pixels <= 1000 ? 1000 / m_pixels + 1 : 1;
    m_column = std::uniform_int_distribution<int>(0, m_pixels - 1);
}

void BackgroundSampler::addRow(const unsigned char* row) {
    if (m_pixels <= 0)
        return;
    for (int s = 0; s < m_samplesPerRow; ++s) {
        const unsigned char* pixel = row + m_step * m_column(m_random) + m_high;
        m_sum[0] += pixel[0];
        m_sum[1] += pixel[m_step / 3];
        m_sum[2] += pixel[2 * m_step / 3];
    }
    ++m_rows;
}

void BackgroundSampler::result(RGBQUAD* color) const {
    if (!color || m_rows == 0)
        return;
    const unsigned long long samples = static_cast<unsigned long long>(m_rows) * m_samplesPerRow;
    color->rgbRed = BYTE(m_sum[0] / samples);
    color->rgbGreen = BYTE(m_sum[1] / samples);
    color->rgbBlue = BYTE(m_sum[2] / samples);
    color->rgbReserved = 0;
}
