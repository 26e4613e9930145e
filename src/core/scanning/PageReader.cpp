#include "PageReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_spareLock;
PageBuffer g_spare;
size_t g_spareSize = 0;

} // namespace

PageBuffer SparePageBuffer::take(size_t size) {
    {
        std::lock_guard<std::mutex> lock(g_spareLock);
        if (g_spare && g_spareSize == size)
            return std::move(g_spare);
        g_spare.reset();
    }
    return PageBuffer(static_cast<unsigned char*>(std::malloc(size)));
}

void SparePageBuffer::giveBack(PageBuffer buffer, size_t size) {
    std::lock_guard<std::mutex> lock(g_spareLock);
    if (g_spare || !buffer)
        return;
    g_spare = std::move(buffer);
    g_spareSize = size;
}

void SparePageBuffer::drop() {
    PageBuffer gone;
    std::lock_guard<std::mutex> lock(g_spareLock);
    gone = std::move(g_spare);
}

namespace {

struct Frame {
    int status = SANE_STATUS_GOOD;
    PageBuffer buffer;
    SANE_Parameters params{}; // lines resolved
    int size = 0;
    long long delivered = 0;
    // The device said the frame had ended (EOF), rather than bringing no bytes.
    bool ended = false;
    int cutAtLine = 0;
};

// White: no bit set in line art (1 = black), every sample at its highest in grey and colour.
unsigned char whiteByte(const SANE_Parameters& p) {
    return p.depth == 1 ? 0x00 : 0xFF;
}

bool usable(const SANE_Parameters& p) {
    const bool knownFormat = p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB ||
                             p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN ||
                             p.format == SANE_FRAME_BLUE;
    return knownFormat && p.pixels_per_line > 0 && p.bytes_per_line > 0 && p.lines != 0 &&
           (p.depth == 1 || p.depth == 8 || p.depth == 16);
}

// One sane_read into buffer + filled; false when the frame has ended (no bytes, EOF or an error).
bool readOnce(SANE_Handle device, unsigned char* buffer, int request, Frame& frame) {
    SANE_Int len = 0;
    const int status = int(sane_read(device, buffer, request, &len));
    if (status != SANE_STATUS_GOOD && status != SANE_STATUS_EOF) {
        frame.status = status;
        return false;
    }
    if (status == SANE_STATUS_EOF)
        frame.ended = true;
    if (len <= 0 || status == SANE_STATUS_EOF)
        return false;
    frame.delivered += std::min(len, request);
    return true;
}

Frame readFrame(SANE_Handle device, const SANE_Parameters& params) {
    Frame frame;
    frame.params = params;
    const int bpl = params.bytes_per_line;
    if (params.lines > 0) {
        const long long size = (long long)params.lines * bpl;
        if (size > INT_MAX) {
            frame.status = SANE_STATUS_NO_MEM;
            return frame;
        }
        frame.buffer = SparePageBuffer::take(size_t(size));
        if (!frame.buffer) {
            frame.status = SANE_STATUS_NO_MEM;
            return frame;
        }
        frame.size = int(size);
        // A full buffer ends the frame: the last request asks for 0 bytes and gets none (or the end).
        while (readOnce(device, frame.buffer.get() + frame.delivered,
                        int(std::min<long long>(PageReader::ReadChunk, size - frame.delivered)), frame)) {
        }
        // What the device did not fill is white, so a page that ends early never shows old heap bytes as
        // pixels (filling only that part spares a whole page of writes every time).
        if (frame.delivered < size) {
            std::memset(frame.buffer.get() + frame.delivered, whiteByte(params),
                        size_t(size - frame.delivered));
            if (frame.status == SANE_STATUS_GOOD)
                frame.cutAtLine = int(frame.delivered / bpl) + 1;
        }
        return frame;
    }

    // Unknown length: grow the buffer until the device ends the frame, then cut it to whole lines.
    long long capacity = 0;
    for (;;) {
        if (frame.delivered == capacity) {
            const long long grown = std::max<long long>(capacity * 2, std::max(PageReader::ReadChunk, bpl));
            if (capacity == INT_MAX) {
                frame.status = SANE_STATUS_NO_MEM;
                return frame;
            }
            capacity = std::min<long long>(grown, INT_MAX);
            auto* larger = static_cast<unsigned char*>(std::realloc(frame.buffer.get(), size_t(capacity)));
            if (!larger) {
                frame.status = SANE_STATUS_NO_MEM;
                return frame;
            }
            (void)frame.buffer.release();
            frame.buffer.reset(larger);
        }
        if (!readOnce(device, frame.buffer.get() + frame.delivered,
                      int(std::min<long long>(PageReader::ReadChunk, capacity - frame.delivered)), frame))
            break;
    }
    if (frame.status != SANE_STATUS_GOOD)
        return frame;
    const long long lines = (frame.delivered + bpl - 1) / bpl;
    frame.params.lines = int(lines);
    frame.size = int(lines * bpl);
    if (frame.size == 0) {
        frame.buffer.reset();
        return frame;
    }
    // The exact size: the hand-off's size is the size of the buffer. The tail of a last partial line is
    // white like the rest of a page that ends early.
    auto* exact = static_cast<unsigned char*>(std::realloc(frame.buffer.get(), size_t(frame.size)));
    if (exact) {
        (void)frame.buffer.release();
        frame.buffer.reset(exact);
    }
    std::memset(frame.buffer.get() + frame.delivered, whiteByte(params),
                size_t(frame.size - frame.delivered));
    // Its length is whatever came; but a frame that stopped bringing bytes before the device ended it was
    // cut short.
    if (!frame.ended)
        frame.cutAtLine = int(frame.delivered / bpl) + 1;
    return frame;
}

int channelOf(SANE_Frame format) {
    return format == SANE_FRAME_RED ? 0 : format == SANE_FRAME_GREEN ? 1 : 2;
}

// Interleaves the red, green and blue frames into one colour page of 3 samples per pixel.
PageReader::Page interleave(Frame (&channels)[3]) {
    PageReader::Page page;
    // A device may leave a channel out; the others describe the page.
    int reference = 0;
    while (reference < 2 && !channels[reference].buffer)
        ++reference;
    const SANE_Parameters& first = channels[reference].params;
    for (const Frame& c : channels) {
        if (!c.buffer)
            continue;
        if (c.params.pixels_per_line != first.pixels_per_line || c.params.depth != first.depth) {
            page.status = SANE_STATUS_INVAL;
            return page;
        }
    }
    if (first.depth == 1) {
        // Three 1-bit frames would make a colour page of eight colours, which nothing here can save.
        page.status = SANE_STATUS_UNSUPPORTED;
        return page;
    }
    const int sample = first.depth / 8;
    const int width = first.pixels_per_line;
    int lines = 0;
    for (const Frame& c : channels) {
        lines = std::max(lines, c.params.lines);
        page.delivered += c.delivered;
    }
    if (page.delivered == 0 || first.pixels_per_line <= 0)
        return page;
    const long long stride = 3LL * width * sample;
    if (stride * lines > INT_MAX) {
        page.status = SANE_STATUS_NO_MEM;
        return page;
    }
    page.buffer.reset(static_cast<unsigned char*>(std::calloc(size_t(stride * lines), 1)));
    if (!page.buffer) {
        page.status = SANE_STATUS_NO_MEM;
        return page;
    }
    for (int k = 0; k < 3; ++k) {
        const Frame& c = channels[k];
        if (!c.buffer)
            continue;
        if (c.cutAtLine > 0 && (page.cutAtLine == 0 || c.cutAtLine < page.cutAtLine))
            page.cutAtLine = c.cutAtLine;
        for (int y = 0; y < lines; ++y) {
            unsigned char* out = page.buffer.get() + y * stride + k * sample;
            if (y >= c.params.lines) {
                // A shorter frame: its channel is white below its end, as a short page is.
                for (int x = 0; x < width; ++x)
                    std::memset(out + 3LL * x * sample, 0xFF, size_t(sample));
                continue;
            }
            const unsigned char* in = c.buffer.get() + (long long)y * c.params.bytes_per_line;
            for (int x = 0; x < width; ++x)
                std::memcpy(out + 3LL * x * sample, in + (long long)x * sample, size_t(sample));
        }
    }
    page.params = first;
    page.params.format = SANE_FRAME_RGB;
    page.params.last_frame = SANE_TRUE;
    page.params.lines = lines;
    page.params.bytes_per_line = int(stride);
    page.size = int(stride * lines);
    return page;
}

} // namespace

PageReader::Page PageReader::read(SANE_Handle device) {
    Page page;
    Frame channels[3];
    for (;;) {
        SANE_Parameters params{};
        const int got = int(sane_get_parameters(device, &params));
        if (got != SANE_STATUS_GOOD) {
            page.status = got;
            return page;
        }
        if (!usable(params)) {
            page.status = SANE_STATUS_UNSUPPORTED;
            return page;
        }
        Frame frame = readFrame(device, params);
        if (frame.status != SANE_STATUS_GOOD) {
            page.status = frame.status;
            return page;
        }
        if (params.format == SANE_FRAME_GRAY || params.format == SANE_FRAME_RGB) {
            page.buffer = std::move(frame.buffer);
            page.params = frame.params;
            page.params.last_frame = SANE_TRUE;
            page.size = frame.size;
            page.delivered = frame.delivered;
            page.cutAtLine = frame.cutAtLine;
            return page;
        }
        channels[channelOf(params.format)] = std::move(frame);
        if (params.last_frame)
            return interleave(channels);
        // The next frame of the same page, as the standard asks a front end to start it.
        const int started = int(sane_start(device));
        if (started != SANE_STATUS_GOOD) {
            page.status = started;
            return page;
        }
    }
}
