#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Draws the synthetic document page of one sheet side, row by row, in the frame's own pixels: white paper,
// dark text-like word bars in paragraphs, a light grey rule, a coloured block, and the sheet label ("3A" for
// the front of sheet 3, "3B" for its back) in big letters at the top. Optionally the paper is inset in a
// dark border and turned by a skew angle. The same sheet, side and frame always give the same pixels.
class PageRenderer {
public:
    enum class Format { Lineart, Gray, Color };

    struct Setup {
        int width = 0;  // pixels per line
        int height = 0; // lines
        double dpi = 300.0;
        Format format = Format::Color;
        int sheet = 1;
        bool back = false;
        double skewDegrees = 0.0;
        double borderMm = 0.0;
        // Unprinted paper (no label, rule, block or text).
        bool blank = false;
        // The block printed in a grey with a faint tint (channels 10 apart), so no pixel counts as colour.
        bool colourless = false;
    };

    explicit PageRenderer(const Setup& setup);

    int bytesPerLine() const;
    // Writes row y (0 = top) in the output format: RGB triples, grey bytes, or bits with the leftmost pixel
    // in the most significant bit and 1 = black.
    void renderRow(int y, uint8_t* out) const;

    // "3A" / "3B".
    static std::string sheetLabel(int sheet, bool back);

    // Pixel classes; the palette turns them into colours.
    enum Label : uint8_t { Paper = 0, Text, Block, Glyph, Background, Rule, LabelCount };

private:
    struct Rect {
        int x0, y0, x1, y1; // half-open
        Label label;
    };

    void layOut();
    void addRect(double x0mm, double y0mm, double x1mm, double y1mm, Label label);
    void labelRow(int y, uint8_t* labels) const;
    void convert(const uint8_t* labels, uint8_t* out) const;

    Setup m_setup;
    double m_pxPerMm = 0.0;
    int m_paperX0 = 0, m_paperY0 = 0, m_paperX1 = 0, m_paperY1 = 0;
    std::vector<Rect> m_rects; // sorted by y0
    int m_maxRectHeight = 0;
    uint8_t m_rgb[LabelCount][3] = {};
    uint8_t m_gray[LabelCount] = {};
    std::vector<uint8_t> m_skewSource; // the unturned page, only when skewed
    double m_cos = 1.0, m_sin = 0.0;
    mutable std::vector<uint8_t> m_rowLabels; // scratch row, kept to avoid an allocation per row
};
