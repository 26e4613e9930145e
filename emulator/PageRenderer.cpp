/*
 * Draws an artificial printed sheet and delivers it one row at a time as Lineart, Gray or Color.
 * The constructor fixes the palette and the paper edges, and layOut fills a list of labelled
 * rectangles sorted by their top edge. For each row, renderRow gets one label byte per pixel from
 * labelRow, and convert maps the labels to output samples. A skewed page is first labelled whole
 * and unturned into m_skewSource, from which renderRow then samples. Rows may be asked for in any
 * order, but renderRow reuses m_rowLabels, so calls on one object must not overlap.
 */
#include "PageRenderer.h"

#include "BitmapFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Small deterministic generator so that a sheet always shows the same words.
class WordRandom {
public:
    // A xorshift state of zero would stay zero for good; the added constant keeps seed 0 from
    // starting there.
    explicit WordRandom(uint32_t seed) : m_state(seed * 2654435761u + 12345u) {}
    // The result runs from 0 to 0.9999, never 1, so 3 + int(next() * 5) gives 3 to 7.
    double next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return double(m_state % 10000u) / 10000.0;
    }

private:
    uint32_t m_state;
};

constexpr double kPi = 3.14159265358979323846;

uint8_t luminance(const uint8_t rgb[3]) {
    return uint8_t((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}
} // namespace

PageRenderer::PageRenderer(const Setup& setup) : m_setup(setup) {
    m_setup.width = std::max(0, m_setup.width);
    m_setup.height = std::max(0, m_setup.height);
    m_pxPerMm = m_setup.dpi / 25.4;

    const uint8_t blocks[3][3] = {{40, 90, 200}, {200, 40, 40}, {30, 140, 60}};
    // Rows are indexed by Label, so their order must follow that enumeration. The Block row is
    // overwritten below.
    const uint8_t palette[LabelCount][3] = {
        {255, 255, 255}, {28, 28, 32}, {0, 0, 0}, {12, 12, 12}, {24, 24, 24}, {215, 215, 215},
    };
    std::memcpy(m_rgb, palette, sizeof(m_rgb));
    // Sheet 1 front gives 2 % 3 = 2, green; its back gives 3 % 3 = 0, blue; sheet 2 front gives 4
    // % 3 = 1, red.
    std::memcpy(m_rgb[Block], blocks[(m_setup.sheet * 2 + (m_setup.back ? 1 : 0)) % 3], 3);
    if (m_setup.colourless) {
        const uint8_t tinted[3] = {120, 125, 130};
        std::memcpy(m_rgb[Block], tinted, 3);
    }
    for (int i = 0; i < LabelCount; ++i)
        m_gray[i] = luminance(m_rgb[i]);

    // The limits below keep the paper from turning inside out: with a width of 100 and a border of
    // 60, both x edges become 60 and the paper is empty.
    const int border = int(std::lround(m_setup.borderMm * m_pxPerMm));
    m_paperX0 = std::min(border, m_setup.width);
    m_paperY0 = std::min(border, m_setup.height);
    m_paperX1 = std::max(m_paperX0, m_setup.width - border);
    m_paperY1 = std::max(m_paperY0, m_setup.height - border);
    layOut();

    // The unturned page takes one byte per pixel, about 8.7 MB for 2480 x 3508. labelRow needs the
    // rectangles, so layOut has to run first.
    if (m_setup.skewDegrees != 0.0 && m_setup.width > 0 && m_setup.height > 0) {
        m_cos = std::cos(m_setup.skewDegrees * kPi / 180.0);
        m_sin = std::sin(m_setup.skewDegrees * kPi / 180.0);
        m_skewSource.resize(size_t(m_setup.width) * size_t(m_setup.height));
        for (int y = 0; y < m_setup.height; ++y)
            labelRow(y, m_skewSource.data() + size_t(y) * size_t(m_setup.width));
    }
}

std::string PageRenderer::sheetLabel(int sheet, bool back) {
    return std::to_string(sheet) + (back ? "B" : "A");
}

int PageRenderer::bytesPerLine() const {
    switch (m_setup.format) {
    case Format::Lineart:
        return (m_setup.width + 7) / 8;
    case Format::Gray:
        return m_setup.width;
    case Format::Color:
        break;
    }
    return 3 * m_setup.width;
}

// Takes millimetres from the paper's top left corner and clips to the paper. Edges are rounded
// rather than sizes, so neighbours that share an edge meet without a gap. Empty results are
// dropped, which keeps the fill lengths in labelRow positive.
void PageRenderer::addRect(double x0mm, double y0mm, double x1mm, double y1mm, Label label) {
    Rect r;
    r.x0 = std::max(m_paperX0, m_paperX0 + int(std::lround(x0mm * m_pxPerMm)));
    r.y0 = std::max(m_paperY0, m_paperY0 + int(std::lround(y0mm * m_pxPerMm)));
    r.x1 = std::min(m_paperX1, m_paperX0 + int(std::lround(x1mm * m_pxPerMm)));
    r.y1 = std::min(m_paperY1, m_paperY0 + int(std::lround(y1mm * m_pxPerMm)));
    r.label = label;
    if (r.x1 > r.x0 && r.y1 > r.y0)
        m_rects.push_back(r);
}

void PageRenderer::layOut() {
    const double w = (m_paperX1 - m_paperX0) / m_pxPerMm;
    const double h = (m_paperY1 - m_paperY0) / m_pxPerMm;
    if (w < 10.0 || h < 10.0 || m_setup.blank)
        return;
    const double margin = std::max(3.0, 0.08 * w);

    // The sheet label, as big as the page allows, centred at the top.
    const std::string label = sheetLabel(m_setup.sheet, m_setup.back);
    // Each glyph takes 5 columns plus 1 of space, less the last space: "3A" needs 11 cells, "12B"
    // 17.
    const int cells = int(label.size()) * (BitmapFont::kWidth + 1) - 1;
    // The smaller limit wins. On 210 x 297 mm paper "3A" could be 16 mm per cell by width but only
    // 6.8 mm by height, so height decides.
    const double cell = std::min(h * 0.16 / BitmapFont::kHeight, (w - 2 * margin) / cells);
    const double labelTop = std::max(2.0, 0.04 * h);
    double x = (w - cells * cell) / 2.0;
    for (char c : label) {
        if (const uint8_t* rows = BitmapFont::glyph(c)) {
            for (int r = 0; r < BitmapFont::kHeight; ++r) {
                // One rectangle per horizontal run of set pixels.
                int col = 0;
                while (col < BitmapFont::kWidth) {
                    // Column 0 tests bit 4, so a row 01110 gives one rectangle from column 1 up to
                    // column 4.
                    if (!(rows[r] & (0x10 >> col))) {
                        ++col;
                        continue;
                    }
                    int end = col;
                    while (end < BitmapFont::kWidth && (rows[r] & (0x10 >> end)))
                        ++end;
                    addRect(x + col * cell, labelTop + r * cell, x + end * cell, labelTop + (r + 1) * cell,
                            Glyph);
                    col = end;
                }
            }
        }
        x += (BitmapFont::kWidth + 1) * cell;
    }

    const double ruleY = labelTop + BitmapFont::kHeight * cell + std::max(2.0, 0.02 * h);
    addRect(margin, ruleY, w - margin, ruleY + std::max(0.8, 0.004 * h), Rule);

    // The coloured block at the right, with the text flowing beside it.
    const double textTop = ruleY + std::max(4.0, 0.03 * h);
    const double blockX0 = w * 0.58, blockX1 = w - margin;
    const double blockY0 = textTop, blockY1 = textTop + 0.16 * h;
    addRect(blockX0, blockY0, blockX1, blockY1, Block);

    // Front and back get different seeds. The text depends on the order of the next() calls, so an
    // extra call changes everything drawn after it.
    WordRandom random(uint32_t(m_setup.sheet * 2 + (m_setup.back ? 1 : 0)));
    const double pitch = std::max(2.0, std::min(6.0, h / 50.0));
    const double barHeight = pitch * 0.42;
    int lineInParagraph = 0;
    int paragraphLength = 3 + int(random.next() * 5);
    for (double y = textTop; y + barHeight < h - margin * 0.8; y += pitch) {
        const bool besideBlock = y + barHeight > blockY0 - 1.0 && y < blockY1 + 1.0;
        double right = besideBlock ? blockX0 - 4.0 : w - margin;
        if (++lineInParagraph == paragraphLength)
            right = margin + (right - margin) * (0.3 + 0.5 * random.next());
        double wx = margin + (lineInParagraph == 1 ? 6.0 : 0.0);
        while (wx < right) {
            const double wordLength = 3.0 + random.next() * 14.0;
            if (right - wx < 1.5)
                break; // no slivers at the right margin
            addRect(wx, y, std::min(wx + wordLength, right), y + barHeight, Text);
            wx += wordLength + 2.2;
        }
        if (lineInParagraph == paragraphLength) {
            // The loop adds another full pitch, so paragraphs start 1.8 pitches after the previous
            // line.
            y += pitch * 0.8; // a gap between paragraphs
            lineInParagraph = 0;
            paragraphLength = 3 + int(random.next() * 5);
        }
    }

    // labelRow's binary search relies on this order, and on the greatest height taken below.
    std::sort(m_rects.begin(), m_rects.end(), [](const Rect& a, const Rect& b) { return a.y0 < b.y0; });
    for (const Rect& r : m_rects)
        m_maxRectHeight = std::max(m_maxRectHeight, r.y1 - r.y0);
}

void PageRenderer::labelRow(int y, uint8_t* labels) const {
    const int width = m_setup.width;
    if (y < m_paperY0 || y >= m_paperY1) {
        std::memset(labels, Background, size_t(width));
        return;
    }
    std::memset(labels, Background, size_t(m_paperX0));
    std::memset(labels + m_paperX0, Paper, size_t(m_paperX1 - m_paperX0));
    std::memset(labels + m_paperX1, Background, size_t(width - m_paperX1));

    // Only rectangles that start at most m_maxRectHeight rows above y can reach it.
    auto first = std::lower_bound(m_rects.begin(), m_rects.end(), y - m_maxRectHeight + 1,
                                  [](const Rect& r, int value) { return r.y0 < value; });
    // With a tallest rectangle of 40 rows and y = 100, the walk starts at y0 = 61, since a
    // rectangle there can cover rows 61 to 100. Shorter ones may have ended already, hence the
    // test of y1.
    for (auto it = first; it != m_rects.end() && it->y0 <= y; ++it) {
        if (y < it->y1)
            std::memset(labels + it->x0, it->label, size_t(it->x1 - it->x0));
    }
}

void PageRenderer::convert(const uint8_t* labels, uint8_t* out) const {
    const int width = m_setup.width;
    if (m_setup.format == Format::Lineart)
        std::memset(out, 0, size_t(bytesPerLine()));
    // Rows are long runs of one label: fill run by run rather than pixel by pixel.
    int x = 0;
    while (x < width) {
        const uint8_t label = labels[x];
        int end = x + 1;
        while (end < width && labels[end] == label)
            ++end;
        switch (m_setup.format) {
        case Format::Color: {
            uint8_t* p = out + 3 * x;
            const size_t bytes = size_t(3 * (end - x));
            std::memcpy(p, m_rgb[label], 3);
            // Copies the filled part onto the rest, doubling it each time: a run of 10 pixels
            // grows from 3 to 6, 12 and 24 bytes, then gets the last 6.
            for (size_t filled = 3; filled < bytes; filled *= 2)
                std::memcpy(p + filled, p, std::min(filled, bytes - filled));
            break;
        }
        case Format::Gray:
            std::memset(out + x, m_gray[label], size_t(end - x));
            break;
        case Format::Lineart:
            // Set bits are black. The colourless block has grey value 124 and so still turns
            // black, while paper and background stay 0.
            if (m_gray[label] < 128) {
                for (int bit = x; bit < end;) {
                    // For a run from 5 to 30, bits 5 to 7 are set singly, bits 8 to 23 as two
                    // whole bytes, and bits 24 to 29 singly again.
                    if ((bit & 7) == 0 && end - bit >= 8) {
                        const int whole = (end - bit) / 8;
                        std::memset(out + (bit >> 3), 0xFF, size_t(whole));
                        bit += whole * 8;
                    } else {
                        out[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
                        ++bit;
                    }
                }
            }
            break;
        }
        x = end;
    }
}

void PageRenderer::renderRow(int y, uint8_t* out) const {
    const int width = m_setup.width;
    if (width == 0)
        return;
    std::vector<uint8_t>& labels = m_rowLabels;
    labels.assign(size_t(width), Paper);
    // A row outside the page comes out as plain paper, even when the page has a border.
    if (y < 0 || y >= m_setup.height) {
        convert(labels.data(), out);
        return;
    }
    if (m_skewSource.empty()) {
        labelRow(y, labels.data());
    } else {
        // Turn the page about its centre: step through the unturned page along the turned row, in 16.16
        // fixed point (the error stays far below a pixel across a page).
        const double cx = width / 2.0, cy = m_setup.height / 2.0;
        // The 0.5 terms aim at pixel centres; u0 and v0 are the source position for x = 0.
        const double u0 = cx + (0.5 - cx) * m_cos + (y + 0.5 - cy) * m_sin;
        const double v0 = cy - (0.5 - cx) * m_sin + (y + 0.5 - cy) * m_cos;
        int64_t u = std::llround(u0 * 65536.0), v = std::llround(v0 * 65536.0);
        const int64_t du = std::llround(m_cos * 65536.0), dv = -std::llround(m_sin * 65536.0);
        // Turning uncovers corners that have no source pixel; they continue whatever lies at the
        // page edge.
        const uint8_t outside = m_setup.borderMm > 0.0 ? uint8_t(Background) : uint8_t(Paper);
        const uint8_t* source = m_skewSource.data();
        const auto w = uint64_t(width), h = uint64_t(m_setup.height);
        for (int x = 0; x < width; ++x, u += du, v += dv) {
            const int64_t iu = u >> 16, iv = v >> 16; // arithmetic shift: floor, also below zero
            // A negative coordinate becomes a huge unsigned number, so one comparison per axis
            // catches both ends.
            labels[size_t(x)] =
                (uint64_t(iu) < w && uint64_t(iv) < h) ? source[uint64_t(iv) * w + uint64_t(iu)] : outside;
        }
    }
    convert(labels.data(), out);
}
