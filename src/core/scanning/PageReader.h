#pragma once

#include <sane/sane.h>

#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
// A page buffer from malloc, as the page hand-off passes it on (the colour-detection routines free and
// allocate with the C library too).
using PageBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// One spare page buffer kept between the pages of a batch: the save thread gives back the buffer of a page
// it has written, and the scan thread reads the next page of the same size into it. Pages of a batch are
// all of one size, so their memory is not handed back to the system and faulted in again for every page
// (the two pages in flight at most are still all there is).
namespace SparePageBuffer {
// A buffer of exactly `size` bytes: the spare if it has that size, else a new one (null when memory runs
// out).
PageBuffer take(size_t size);
// Keeps `buffer` (of `size` bytes) as the spare, or frees it when a spare is already kept.
void giveBack(PageBuffer buffer, size_t size);
// Frees the spare (at the end of a batch).
void drop();
} // namespace SparePageBuffer

// Reads one page from a device whose sane_start has just succeeded: every frame of it, gathered into one
// buffer. Separate red, green and blue frames (each started with sane_start, the last one marked
// last_frame) become one colour page; a frame of unknown length (lines -1) is read until its end. A page
// that ends early is kept, the rest of it white.
class PageReader {
public:
    // Largest single sane_read request.
    static constexpr int ReadChunk = 65536;

    struct Page {
        // SANE_STATUS_GOOD, or the status that ended the page (its bytes are then dropped).
        int status = SANE_STATUS_GOOD;
        PageBuffer buffer;
        // The page as it is in `buffer`: one frame (grey or colour), lines known, last_frame set.
        SANE_Parameters params{};
        // Byte size of `buffer` (lines x bytes per line).
        int size = 0;
        // Bytes the device delivered; 0 for a page start that delivered nothing.
        long long delivered = 0;
        // The first line (counted from 1) that the device did not deliver whole, where the page ended
        // before its last line or before the device said it had ended (a read that brought no bytes);
        // 0 for a whole page. Whatever is missing is white, the paper's colour.
        int cutAtLine = 0;
    };

    static Page read(SANE_Handle device);
};
