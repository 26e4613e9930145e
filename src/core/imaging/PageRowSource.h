#pragma once

#include <array>
#include <condition_variable>
#include <mutex>
#include <vector>

class HelperThread;

// The pixels of one scanned page as the scan thread hands it over: rows from top to bottom, `bytesPerLine`
// bytes each, at `bpp` bits per pixel: 1 (line art, leftmost pixel in the most significant bit, 1 = black),
// 8 or 16 (grey), 24 or 48 (R, G, B). 16-bit samples are in the machine's byte order; the writers keep
// their high byte.
struct ScannedPage {
    const unsigned char* data = nullptr;
    int bytesPerLine = 0;
    int width = 0;
    int height = 0;
    int bpp = 0;
};

// What happens to the pixels on their way into the file.
struct PixelTransform {
    using Table = std::array<unsigned char, 256>;
    // Grey and colour samples pass through this table; without one they stay as scanned.
    const Table* table = nullptr;
    // Colour pages: a pixel within `tolerance` of the background on all three channels becomes white, or the
    // background colour itself. Compared before the table.
    bool replaceBackground = false;
    int tolerance = 0;
    unsigned char background[3] = {0, 0, 0};
    bool fillWhite = true;
    // Quarter turns clockwise, 0..3.
    int quarterTurns = 0;
};

// The layout of an output row.
enum class RowLayout {
    Bits, // line art as scanned: 1 bit per pixel, most significant bit first, 1 = black
    Grey, // one byte per pixel
    Rgb,  // red, green, blue (line art: white or black)
    Bgr,  // blue, green, red
};

// Hands the writers the rows of a page one at a time, already turned and passed through the transform,
// from small reusable buffers: the page is never copied whole. Pixels that the scanned rows do not reach (a
// row shorter than the page is wide) are 0, as are the spare bits after the last pixel of a turned
// line-art row.
//
// Rows that need more work than the table (the background, turning, 16-bit samples, swapped channels) can be
// prepared ahead on a helper thread, so that work runs beside the encoder instead of before it (see
// prepareAhead). A table that changes nothing is not applied.
class PageRowSource {
public:
    PageRowSource(const ScannedPage& page, const PixelTransform& transform, RowLayout layout);
    ~PageRowSource();
    PageRowSource(const PageRowSource&) = delete;
    PageRowSource& operator=(const PageRowSource&) = delete;

    // The output size, after turning.
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Bytes of one output row, without padding.
    int rowBytes() const { return m_rowBytes; }

    // Output row y (0 = top). Valid until the next call. Rows may be asked for in any order, except after
    // prepareAhead: then every row in that order, once.
    const unsigned char* row(int y);

    // Prepares the rows on the helper, top to bottom (or bottom to top), a few blocks ahead of the calls of
    // row(). Only where the rows need work and the page is large enough to pay for the hand-over.
    void prepareAhead(bool bottomUp, HelperThread& helper);

private:
    bool rowsAsScanned() const;
    // The rows are the scanned rows, at most passed through the table (no turn, no background, 8 bits).
    bool onlyTableOnStraightRows() const;
    // Output rows [first, first + count) into out, rowBytes apart.
    void computeRows(int first, int count, unsigned char* out) const;
    void straightRow(int y, unsigned char* out) const;
    void turnedRows(int first, int count, unsigned char* out) const;
    void putPixel(int sx, int sy, unsigned char* out, int x) const;
    void colourPixel(const unsigned char* src, unsigned char* pixel) const;

    // The rows prepared ahead: blocks of rows in a small ring, filled on the helper.
    const unsigned char* rowPreparedAhead(int y);
    void prepareBlocks();
    int aheadBlockFirst(int block) const;

    ScannedPage m_page;
    PixelTransform m_transform;
    RowLayout m_layout;
    int m_width = 0;
    int m_height = 0;
    int m_rowBytes = 0;
    // Pixels per scanned row that the scanned bytes actually hold.
    int m_pixelsInRow = 0;
    // A turned page is produced a block of rows at a time, so the page is read along its rows.
    int m_blockRows = 1;
    int m_blockFirst = -1;
    std::vector<unsigned char> m_rows;

    bool m_ahead = false;
    bool m_bottomUp = false;
    int m_aheadBlockCount = 0;
    // The block whose rows row() hands out, and the next row expected.
    int m_current = -1;
    // Written by the worker, read by row(); which blocks are where is guarded by m_lock.
    std::vector<unsigned char> m_ring;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_prepared = 0;  // blocks ready (guarded by m_lock)
    int m_released = 0;  // blocks handed out and done with (guarded by m_lock)
    bool m_stop = false; // guarded by m_lock
    HelperThread* m_helper = nullptr;
};

// out[i] = table[in[i]] for n bytes; 64 bytes at a time where the processor can permute bytes.
void applyTable(const unsigned char* in, unsigned char* out, long long n, const PixelTransform::Table& table);
// The same one byte at a time, whatever the processor (the reference the vector path is checked against).
void applyTableWithoutVectors(const unsigned char* in, unsigned char* out, long long n,
                              const PixelTransform::Table& table);
