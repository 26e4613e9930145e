/*
 * Makes the output rows of one scanned page on request: turned, with the background replaced,
 * passed through a look-up table and packed in the layout asked for. row() takes the cheapest path
 * that fits: a pointer into the page itself, one straight row, or a cached block of turned rows.
 * After prepareAhead(), a helper thread fills a ring of row blocks in the announced direction, and
 * row() hands out rows from that ring. The two threads share m_released, m_prepared and m_stop
 * under m_lock and wake each other through m_changed. A returned row must be used before the next
 * call, which may reuse its buffer.
 */
#include "PageRowSource.h"

#include "HelperThread.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Rows of a turned page produced together: the page is then read along its rows, 16 pixels at a time,
// instead of down its columns.
constexpr int TurnedBlockRows = 16;
// Rows prepared ahead come in blocks of this many rows, at most this many blocks ahead of the writer.
constexpr int AheadRows = 32;
constexpr int AheadBlocks = 4;
// Smaller pages are prepared in the writer's own thread: a thread costs more than their rows.
constexpr long long AheadMinimumBytes = 1LL << 20;

// The high byte of a 16-bit sample in the machine's byte order.
inline unsigned char highByte(const unsigned char* sample) {
    // Copied rather than read through a cast pointer, because a sample may lie at an odd address.
    // The low byte is dropped without rounding: 0x12F0 gives 0x12.
    std::uint16_t value;
    std::memcpy(&value, sample, sizeof value);
    return static_cast<unsigned char>(value >> 8);
}

// Counts the pixels of a scanned row whose bytes lie wholly inside bytesPerLine, never more than
// the width and never below 0. A 24-bit page 1000 pixels wide with 2997 bytes per line holds 999;
// the last column is then filled in instead of read past the row. An unlisted depth holds none.
int pixelsHeld(const ScannedPage& page) {
    const int bpl = page.bytesPerLine;
    int held = 0;
    switch (page.bpp) {
    case 1:
        return int(std::max(0LL, std::min<long long>(page.width, 8LL * bpl)));
    case 8:
        held = bpl;
        break;
    case 16:
        held = bpl / 2;
        break;
    case 24:
        held = bpl / 3;
        break;
    case 48:
        held = bpl / 6;
        break;
    default:
        break;
    }
    return std::max(0, std::min(page.width, held));
}

// Widened before multiplying: 60000 bytes times 40000 rows would overflow an int.
long long pageBytes(int rowBytes, int rows) {
    return static_cast<long long>(rowBytes) * rows;
}

// Rows are packed without padding; a 10-pixel Bits row takes 2 bytes.
int bytesOfRow(RowLayout layout, int width) {
    switch (layout) {
    case RowLayout::Bits:
        return (width + 7) / 8;
    case RowLayout::Grey:
        return width;
    case RowLayout::Rgb:
    case RowLayout::Bgr:
        break;
    }
    return 3 * width;
}

} // namespace

inline void PageRowSource::colourPixel(const unsigned char* src, unsigned char* pixel) const {
    int r, g, b;
    if (m_page.bpp == 48) {
        r = highByte(src);
        g = highByte(src + 2);
        b = highByte(src + 4);
    } else {
        r = src[0];
        g = src[1];
        b = src[2];
    }
    // The background is compared with the scanned values, before the table, so a replaced pixel
    // goes through the table as well. The comparison is strict and all three channels must pass:
    // tolerance 10 accepts differences up to 9, and tolerance 0 matches nothing.
    if (m_transform.replaceBackground) {
        const unsigned char* bg = m_transform.background;
        const int tolerance = m_transform.tolerance;
        if (std::abs(bg[0] - r) < tolerance && std::abs(bg[1] - g) < tolerance &&
            std::abs(bg[2] - b) < tolerance) {
            if (m_transform.fillWhite) {
                r = g = b = 255;
            } else {
                r = bg[0];
                g = bg[1];
                b = bg[2];
            }
        }
    }
    if (const PixelTransform::Table* table = m_transform.table) {
        r = (*table)[r];
        g = (*table)[g];
        b = (*table)[b];
    }
    const bool bgr = m_layout == RowLayout::Bgr;
    pixel[0] = static_cast<unsigned char>(bgr ? b : r);
    pixel[1] = static_cast<unsigned char>(g);
    pixel[2] = static_cast<unsigned char>(bgr ? r : b);
}

namespace {

void applyTableScalar(const unsigned char* in, unsigned char* out, long long n,
                      const PixelTransform::Table& table) {
    long long i = 0;
    // Eight independent look-ups per step keep the loads in flight.
    for (; i + 8 <= n; i += 8) {
        const unsigned char a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]],
                            d = table[in[i + 3]], e = table[in[i + 4]], f = table[in[i + 5]],
                            g = table[in[i + 6]], h = table[in[i + 7]];
        out[i] = a;
        out[i + 1] = b;
        out[i + 2] = c;
        out[i + 3] = d;
        out[i + 4] = e;
        out[i + 5] = f;
        out[i + 6] = g;
        out[i + 7] = h;
    }
    for (; i < n; ++i)
        out[i] = table[in[i]];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VKD_BYTE_PERMUTE 1
// 64 look-ups per step: the table's two halves are each one two-register byte permutation, and the top
// bit of each input byte picks the half.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
applyTableBytePermute(const unsigned char* in, unsigned char* out, long long n,
                      const PixelTransform::Table& table) {
    // The permutation looks only at the low 7 bits of each index, so both halves are looked up for
    // every byte and the blend keeps the right one. For input 200 the low bits are 72 and the top
    // bit is set, which selects table[128 + 72].
    const __m512i low0 = _mm512_loadu_si512(table.data());
    const __m512i low1 = _mm512_loadu_si512(table.data() + 64);
    const __m512i high0 = _mm512_loadu_si512(table.data() + 128);
    const __m512i high1 = _mm512_loadu_si512(table.data() + 192);
    long long i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i x = _mm512_loadu_si512(in + i);
        const __m512i low = _mm512_permutex2var_epi8(low0, x, low1);
        const __m512i high = _mm512_permutex2var_epi8(high0, x, high1);
        _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
    }
    // The tail shorter than 64 bytes: for n = 150 the loop above does 128 and this does 22.
    applyTableScalar(in + i, out + i, n - i, table);
}
#endif

using TableFunction = void (*)(const unsigned char*, unsigned char*, long long, const PixelTransform::Table&);

// The byte-permute version is compiled for instructions the processor may not have, so it may be
// chosen only after all three features are confirmed at run time.
TableFunction chooseTableFunction() {
#ifdef VKD_BYTE_PERMUTE
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        return applyTableBytePermute;
#endif
    return applyTableScalar;
}

bool isIdentity(const PixelTransform::Table& table) {
    for (int i = 0; i < 256; ++i)
        if (table[size_t(i)] != i)
            return false;
    return true;
}

} // namespace

void applyTable(const unsigned char* in, unsigned char* out, long long n,
                const PixelTransform::Table& table) {
    // Chosen once, on the first call. Initialising a local static is thread-safe, so the helper
    // and the writer may both get here first.
    static const TableFunction function = chooseTableFunction();
    function(in, out, n, table);
}

// Keeps to the scalar loop on every processor; the bytes are the same as those of applyTable.
void applyTableWithoutVectors(const unsigned char* in, unsigned char* out, long long n,
                              const PixelTransform::Table& table) {
    applyTableScalar(in, out, n, table);
}

PageRowSource::PageRowSource(const ScannedPage& page, const PixelTransform& transform, RowLayout layout)
    : m_page(page), m_transform(transform), m_layout(layout) {
    // A table that changes nothing is no work: the rows can then go to the encoder as they were scanned.
    if (m_transform.table && isIdentity(*m_transform.table))
        m_transform.table = nullptr;
    // Brings any count of turns, negative ones too, into 0..3: -1 becomes -1 + 4 = 3, which
    // turnedRows treats as counter-clockwise.
    m_transform.quarterTurns = ((transform.quarterTurns % 4) + 4) % 4;
    const bool across = m_transform.quarterTurns % 2 == 1;
    m_width = across ? page.height : page.width;
    m_height = across ? page.width : page.height;
    m_rowBytes = bytesOfRow(layout, m_width);
    // Counted along the scanned row, not the output row; after a quarter turn it limits what
    // putPixel reads per source row.
    m_pixelsInRow = pixelsHeld(page);
    // A half turn still reads along the scanned rows, so it needs no block and goes one row at a
    // time.
    m_blockRows = across ? TurnedBlockRows : 1;
    m_rows.resize(size_t(m_blockRows) * size_t(m_rowBytes));
}

PageRowSource::~PageRowSource() {
    {
        // Set under the lock so that the helper can't miss it between testing its condition and
        // falling asleep. The helper looks at it only between blocks, so the wait below can last
        // as long as one block takes.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    // The helper must be done with this page before the page goes.
    if (m_helper)
        m_helper->wait();
}

bool PageRowSource::rowsAsScanned() const {
    if (m_transform.quarterTurns != 0)
        return false;
    // A row short of pixels has to be completed in a buffer, so it can't be handed out directly.
    const bool whole = m_pixelsInRow == m_width;
    return (m_layout == RowLayout::Bits && m_page.bpp == 1 && m_page.bytesPerLine >= m_rowBytes) ||
           (m_layout == RowLayout::Grey && m_page.bpp == 8 && whole && !m_transform.table) ||
           (m_layout == RowLayout::Rgb && m_page.bpp == 24 && whole && !m_transform.table &&
            !m_transform.replaceBackground);
}

const unsigned char* PageRowSource::row(int y) {
    if (m_ahead)
        return rowPreparedAhead(y);
    // Rows that go into the file as they were scanned are not copied at all.
    if (rowsAsScanned())
        return m_page.data + size_t(y) * size_t(m_page.bytesPerLine);
    if (m_transform.quarterTurns == 0) {
        straightRow(y, m_rows.data());
        return m_rows.data();
    }
    // Rounds down to the block holding y: with 16 rows, y = 37 gives block start 32 and row 5 in
    // it. The block is kept until a row outside it is asked for, so reading upwards profits as
    // much as reading downwards.
    const int first = y - y % m_blockRows;
    if (first != m_blockFirst) {
        turnedRows(first, std::min(m_blockRows, m_height - first), m_rows.data());
        m_blockFirst = first;
    }
    return m_rows.data() + size_t(y - first) * size_t(m_rowBytes);
}

bool PageRowSource::onlyTableOnStraightRows() const {
    if (m_transform.quarterTurns != 0 || m_transform.replaceBackground)
        return false;
    return (m_layout == RowLayout::Grey && m_page.bpp == 8) ||
           (m_layout == RowLayout::Rgb && m_page.bpp == 24);
}

void PageRowSource::prepareAhead(bool bottomUp, HelperThread& helper) {
    // Passing straight rows through the table costs less than handing them between two threads, and the
    // encoder then reads each row while it is still in the cache.
    if (m_ahead || rowsAsScanned() || onlyTableOnStraightRows() || m_height < 2 * AheadRows ||
        pageBytes(m_rowBytes, m_height) < AheadMinimumBytes || std::thread::hardware_concurrency() < 2)
        return;
    // Direction, block count and ring must be complete before the helper starts, as it reads them
    // without the lock.
    m_bottomUp = bottomUp;
    // Rounded up, so a partial block counts: 100 rows make 4 blocks.
    m_aheadBlockCount = (m_height + AheadRows - 1) / AheadRows;
    m_ring.resize(size_t(AheadBlocks) * AheadRows * size_t(m_rowBytes));
    // Without the helper the rows are made as they are asked for.
    if (!helper.start([this] { prepareBlocks(); }))
        return;
    m_helper = &helper;
    m_ahead = true;
}

// Blocks are numbered in reading order. For 100 rows read bottom-up, block 0 starts at row 68 and
// block 3, the short one, covers rows 0 to 3; read top-down, block 3 covers rows 96 to 99.
int PageRowSource::aheadBlockFirst(int block) const {
    return m_bottomUp ? std::max(0, m_height - (block + 1) * AheadRows) : block * AheadRows;
}

void PageRowSource::prepareBlocks() {
    for (int block = 0; block < m_aheadBlockCount; ++block) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Block b shares its slot with block b + 4, so it may be filled only once the reader
            // has moved past b - 4. While block 5 is being read, 6, 7 and 8 can be made and 9 must
            // wait.
            m_changed.wait(lock, [&] { return m_stop || block - m_released < AheadBlocks; });
            if (m_stop)
                return;
        }
        const int first = aheadBlockFirst(block);
        const int end = m_bottomUp ? m_height - block * AheadRows : std::min(m_height, first + AheadRows);
        unsigned char* slot = m_ring.data() + size_t(block % AheadBlocks) * AheadRows * size_t(m_rowBytes);
        // Done without the lock so that the reader can go on meanwhile; it doesn't touch this slot
        // until m_prepared covers the block.
        computeRows(first, end - first, slot);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_prepared = block + 1;
        }
        m_changed.notify_all();
    }
}

const unsigned char* PageRowSource::rowPreparedAhead(int y) {
    // For 100 rows read bottom-up, y = 99 falls in block 0 and y = 67 in block 1.
    const int block = m_bottomUp ? (m_height - 1 - y) / AheadRows : y / AheadRows;
    // Within the current block rows may be asked for in any order; only stepping back a block or
    // skipping one leaves the ring.
    if (block != m_current && block != m_current + 1) {
        // Not the order promised: made here, as without a second thread.
        computeRows(y, 1, m_rows.data());
        return m_rows.data();
    }
    if (block != m_current) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Every block before this one is done with; the thread may fill their places.
            m_released = block;
            // Has to come before the wait: a helper asleep on a full ring learns only from this
            // that a slot is free. Rows of the previous block may be overwritten from here on.
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_prepared > block; });
        }
        m_current = block;
    }
    const unsigned char* slot = m_ring.data() + size_t(block % AheadBlocks) * AheadRows * size_t(m_rowBytes);
    // Rows in a slot lie in ascending y even when blocks are read bottom-up, so the offset is
    // counted from the block's top row.
    return slot + size_t(y - aheadBlockFirst(block)) * size_t(m_rowBytes);
}

// Also runs on the helper thread, so it writes nothing but `out`; m_rows belongs to the reader.
void PageRowSource::computeRows(int first, int count, unsigned char* out) const {
    if (m_transform.quarterTurns != 0) {
        turnedRows(first, count, out);
        return;
    }
    for (int k = 0; k < count; ++k)
        straightRow(first + k, out + size_t(k) * size_t(m_rowBytes));
}

void PageRowSource::straightRow(int y, unsigned char* out) const {
    const unsigned char* src = m_page.data + size_t(y) * size_t(m_page.bytesPerLine);
    const int count = m_pixelsInRow;
    const PixelTransform::Table* table = m_transform.table;
    if (m_layout == RowLayout::Bits) {
        const int bytes = std::min(m_page.bytesPerLine, m_rowBytes);
        std::memcpy(out, src, size_t(bytes));
        // Columns beyond the scanned bytes are cleared, which is white in a 1-bit page where 1
        // means black.
        std::memset(out + bytes, 0, size_t(m_rowBytes - bytes));
        return;
    }
    if (m_layout == RowLayout::Grey && m_page.bpp == 8) {
        if (table)
            applyTable(src, out, count, *table);
        else
            std::memcpy(out, src, size_t(count));
        // Missing grey pixels stay 0 and don't pass through the table; the table covers only the
        // pixels held.
        std::memset(out + count, 0, size_t(m_rowBytes - count));
        return;
    }
    // One table serves all three channels, so the row can be treated as a plain run of 3 * count
    // bytes. Bgr and background replacement need whole pixels and take the slower path below.
    if (m_layout == RowLayout::Rgb && m_page.bpp == 24 && !m_transform.replaceBackground) {
        if (table)
            applyTable(src, out, 3LL * count, *table);
        else
            std::memcpy(out, src, size_t(3 * count));
        std::memset(out + 3 * count, 0, size_t(m_rowBytes - 3 * count));
        return;
    }
    std::memset(out, 0, size_t(m_rowBytes));
    if (m_page.bpp == 24 || m_page.bpp == 48) {
        const int step = m_page.bpp / 8;
        for (int x = 0; x < count; ++x)
            colourPixel(src + step * x, out + 3 * x);
        return;
    }
    // 1-bit pixels go over the full width because putPixel writes missing ones as white; stopping
    // at `count` would leave them 0, which is black in RGB.
    const int shown = m_page.bpp == 1 ? m_width : count;
    for (int x = 0; x < shown; ++x)
        putPixel(x, y, out, x);
}

void PageRowSource::turnedRows(int first, int count, unsigned char* out) const {
    const int last = first + count;
    // Needed because putPixel only sets black bits in a Bits row and leaves missing grey and
    // colour pixels untouched.
    std::memset(out, 0, size_t(count) * size_t(m_rowBytes));
    const int w = m_page.width;
    const int h = m_page.height;
    const auto rowOf = [&](int y) { return out + size_t(y - first) * size_t(m_rowBytes); };
    switch (m_transform.quarterTurns) {
    case 1: // clockwise: output (x, y) comes from (y, h - 1 - x)
        // With x outside, the source row stays fixed while y steps through neighbouring pixels of
        // it. On a page 4 wide and 3 high, output (0, 0) comes from (0, 2), the bottom left
        // corner.
        for (int x = 0; x < m_width; ++x)
            for (int y = first; y < last; ++y)
                putPixel(y, h - 1 - x, rowOf(y), x);
        break;
    case 2:
        for (int y = first; y < last; ++y)
            for (int x = 0; x < m_width; ++x)
                putPixel(w - 1 - x, h - 1 - y, rowOf(y), x);
        break;
    default: // counter-clockwise: output (x, y) comes from (w - 1 - y, x)
        // On the same 4 by 3 page, output (0, 0) comes from (3, 0), the top right corner.
        for (int x = 0; x < m_width; ++x)
            for (int y = first; y < last; ++y)
                putPixel(w - 1 - y, x, rowOf(y), x);
        break;
    }
}

// Moves source pixel (sx, sy) to column x of the row at `out`, which the caller must have cleared.
// The table and the background settings have no effect on 1-bit pages.
void PageRowSource::putPixel(int sx, int sy, unsigned char* out, int x) const {
    const unsigned char* src = m_page.data + size_t(sy) * size_t(m_page.bytesPerLine);
    const bool held = sx < m_pixelsInRow;
    const PixelTransform::Table* table = m_transform.table;

    if (m_page.bpp == 1) {
        // `held` is tested first so that nothing beyond the scanned row is read. Pixel 10 is in
        // byte 1, shifted down by 5.
        const bool black = held && ((src[sx >> 3] >> (7 - (sx & 7))) & 1);
        if (m_layout == RowLayout::Bits) {
            if (black)
                out[x >> 3] = static_cast<unsigned char>(out[x >> 3] | (0x80u >> (x & 7)));
        } else {
            const unsigned char v = black ? 0 : 255;
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
        }
        return;
    }
    if (!held)
        return; // the row is cleared already
    if (m_layout == RowLayout::Grey) {
        const unsigned char v = m_page.bpp == 16 ? highByte(src + 2 * sx) : src[sx];
        out[x] = table ? (*table)[v] : v;
        return;
    }

    colourPixel(src + (m_page.bpp / 8) * sx, out + 3 * x);
}
