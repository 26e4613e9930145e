/*
 * Plays the part of one opened scanner: it turns the option values into a frame layout, takes a
 * sheet from the simulated paper and delivers the page as a byte stream. start checks the frame,
 * picks the sheet and builds a Page; read then moves along that page, rendering rows as they are
 * needed, until its end, a configured fault or a cancel. Paper state, counters, configuration and
 * log belong to the backend. Calls expect the backend's mutex to be held; start and read may
 * release it while they wait, and after such a wait the page may be gone.
 */
#include "ScannerHandle.h"

#include "StatusNames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <thread>

namespace {
// Letter case is ignored, and a mode name not recognised here is scanned in colour.
PageRenderer::Format formatOfMode(const std::string& mode) {
    std::string lower = mode;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "lineart" || lower == "binary" || lower == "black")
        return PageRenderer::Format::Lineart;
    if (lower == "gray" || lower == "grey")
        return PageRenderer::Format::Gray;
    return PageRenderer::Format::Color;
}

// 512 million pixels: the whole bed at 2400 dpi still fits, anything beyond is refused.
constexpr long long kMaxTurnedPagePixels = 512LL * 1024 * 1024;

// Rounds to the nearest pixel: 210 mm at 200 dpi is 1653.54, so 1654. A zero or negative length,
// as from crossed corners, gives 0, which start refuses.
int pixelsFor(double millimetres, int dpi) {
    return millimetres > 0 ? int(std::lround(millimetres / 25.4 * dpi)) : 0;
}
} // namespace

// The option lists are fixed from the configuration passed in here, while layout, faults and
// timing are read from the backend's configuration at each use.
ScannerHandle::ScannerHandle(Backend& backend, const DeviceEntry& device, const EmulatorConfig& config)
    : m_backend(backend), m_device(device), m_options(config) {}

// Works out sizes without touching any state, so it serves both the estimate before a scan and the
// real page. A negative frame means the first one. A4 in 8-bit colour at 200 dpi gives 1654
// pixels, 2339 lines and 4962 bytes per line before padding.
ScannerHandle::FrameLayout ScannerHandle::frameLayout(int frame) const {
    const EmulatorConfig& config = m_backend.config();
    FrameLayout layout;
    SANE_Parameters& params = layout.params;
    const int dpi = m_options.resolution();
    params.pixels_per_line = pixelsFor(m_options.brX() - m_options.tlX(), dpi);
    layout.lines = pixelsFor(m_options.brY() - m_options.tlY(), dpi);
    // An unknown length is announced as -1, but layout.lines keeps the real number, which start
    // needs for the page size.
    params.lines = config.unknownLength ? -1 : layout.lines;
    params.last_frame = SANE_TRUE;
    layout.render = formatOfMode(m_options.mode());
    layout.pad = config.paddedRowBytes;
    layout.sampleBytes = config.depth == 16 ? 2 : 1;
    const int ppl = params.pixels_per_line;
    switch (layout.render) {
    case PageRenderer::Format::Lineart:
        layout.sampleBytes = 1;
        params.format = SANE_FRAME_GRAY;
        params.depth = 1;
        // Eight pixels share a byte and a part-filled last byte counts in full: 1654 pixels take
        // 207 bytes.
        params.bytes_per_line = (ppl + 7) / 8;
        break;
    case PageRenderer::Format::Gray:
        params.format = SANE_FRAME_GRAY;
        params.depth = 8 * layout.sampleBytes;
        params.bytes_per_line = ppl * layout.sampleBytes;
        break;
    case PageRenderer::Format::Color:
        params.depth = 8 * layout.sampleBytes;
        // In three-pass mode each start delivers one channel, in the order red, green, blue. Only
        // blue is marked as the last frame, and its nextFrame of -1 ends the chain.
        if (config.threePass) {
            params.format = frame < 0 ? SANE_FRAME_RED : SANE_Frame(frame);
            layout.channel = params.format == SANE_FRAME_RED ? 0 : params.format == SANE_FRAME_GREEN ? 1 : 2;
            params.last_frame = params.format == SANE_FRAME_BLUE ? SANE_TRUE : SANE_FALSE;
            layout.nextFrame = params.format == SANE_FRAME_RED     ? int(SANE_FRAME_GREEN)
                               : params.format == SANE_FRAME_GREEN ? int(SANE_FRAME_BLUE)
                                                                   : -1;
            params.bytes_per_line = ppl * layout.sampleBytes;
        } else {
            params.format = SANE_FRAME_RGB;
            params.bytes_per_line = 3 * ppl * layout.sampleBytes;
        }
        break;
    }
    // Padding is part of the announced line length, so the byte total and the row arithmetic in
    // copyOut include it.
    params.bytes_per_line += layout.pad;
    return layout;
}

// While a page exists its own parameters are returned, so options changed after start do not alter
// the description of the data being read. Without one, the answer is worked out from the current
// options.
int ScannerHandle::getParameters(SANE_Parameters* params) {
    m_backend.log("get_parameters");
    if (!params)
        return SANE_STATUS_INVAL;
    *params = m_page ? m_page->params : frameLayout(-1).params;
    return SANE_STATUS_GOOD;
}

// Chooses the next side and updates the paper state, so it must run only when the start will go
// ahead. It returns NO_DOCS once the chosen source has nothing left.
int ScannerHandle::pickSheet(int* sheet, bool* back) {
    PaperState& paper = m_backend.paper(m_device.name);
    std::string source = m_options.source();
    const bool repeats = m_backend.config().flatbedRepeats;
    if (!paper.inBatch) {
        paper.inBatch = true;
        // Auto is decided once per batch. Otherwise a feeder running empty would make the next
        // start switch to the flatbed instead of reporting that the paper is out.
        paper.batchSource = source == "Auto" ? (paper.sheetsLeft > 0 ? "ADF" : "Flatbed") : source;
    }
    if (source == "Auto")
        source = paper.batchSource;

    // Any other source name is treated as the flatbed, which holds one sheet: a second start finds
    // no document unless the configuration lets it repeat.
    const bool feeder = source == "ADF" || source == "ADF Back" || source == "ADF Duplex";
    if (!feeder) {
        if (paper.flatbedTaken && !repeats)
            return SANE_STATUS_NO_DOCS;
        paper.flatbedTaken = true;
        *sheet = 1;
        *back = false;
        return SANE_STATUS_GOOD;
    }
    // Tested before the sheet count, because the last sheet has already been subtracted when its
    // back is due. Two sheets in duplex come out as 1 front, 1 back, 2 front, 2 back, then
    // NO_DOCS.
    if (source == "ADF Duplex" && paper.backPending) {
        paper.backPending = false;
        *sheet = paper.backSheet;
        *back = true;
        return SANE_STATUS_GOOD;
    }
    if (paper.sheetsLeft <= 0) {
        paper.reportedEmpty = true;
        return SANE_STATUS_NO_DOCS;
    }
    --paper.sheetsLeft;
    *sheet = paper.nextSheet++;
    *back = source == "ADF Back";
    if (source == "ADF Duplex") {
        paper.backPending = true;
        paper.backSheet = *sheet;
    }
    return SANE_STATUS_GOOD;
}

// The lock must be held on entry and is held again on return, though it may be released during the
// page delay. The old page is always dropped, even if this start then fails.
int ScannerHandle::start(std::unique_lock<std::mutex>& lock) {
    m_backend.refresh(false);
    if (m_page && !m_page->finished)
        finishPage(m_page->lastStatus); // abandoned before its end: the sheet is ejected
    // After a frame delivered whole that has frames to follow, this start delivers the next frame of the same
    // side.
    const bool nextFrame =
        m_page && m_page->sent >= m_page->end && !m_page->failed && m_page->layout.nextFrame >= 0;
    // These values are saved now because the reset below destroys the page they come from.
    const int frame = nextFrame ? m_page->layout.nextFrame : -1;
    const long long continuedNumber = nextFrame ? m_page->number : 0;
    const int continuedSheet = nextFrame ? m_page->sheet : 1;
    const bool continuedBack = nextFrame && m_page->back;
    m_page.reset();
    m_cancelled = false;

    const EmulatorConfig& config = m_backend.config();
    // Every start draws a number, including one that goes on to fail, so start faults are counted
    // by attempts and not by pages.
    const long long startNumber = m_backend.nextStartNumber();
    int status = SANE_STATUS_GOOD;
    for (const FaultRule& rule : config.faults) {
        if (rule.kind == FaultRule::Kind::Start && rule.coversNumber(startNumber))
            status = rule.status; // the last matching line wins, so the override beats the file
        if (rule.kind == FaultRule::Kind::UnplugStart && rule.coversNumber(startNumber))
            m_backend.unplug();
    }
    // Comes after the rules so that an unplugged device reports an I/O error whatever status a
    // rule has chosen.
    if (m_backend.unplugged())
        status = SANE_STATUS_IO_ERROR;

    // The frame is checked before a sheet is fed: a refused start leaves the paper where it is.
    const FrameLayout layout = frameLayout(frame);
    const SANE_Parameters params = layout.params;
    if (status == SANE_STATUS_GOOD && (params.pixels_per_line <= 0 || layout.lines <= 0))
        status = SANE_STATUS_INVAL;
    // A turned page is drawn from a whole unturned copy held in memory; refuse absurd sizes up front.
    if (status == SANE_STATUS_GOOD && config.skewDegrees != 0.0 &&
        (long long)params.pixels_per_line * layout.lines > kMaxTurnedPagePixels)
        status = SANE_STATUS_NO_MEM;
    // An empty feeder is the normal end of a batch, so NO_DOCS does not abort it here.
    if (status != SANE_STATUS_GOOD && status != SANE_STATUS_NO_DOCS)
        m_backend.abortBatch(m_device.name);

    int sheet = 1;
    bool back = false;
    // A further frame of the same side reuses the sheet and feeds nothing; otherwise one colour
    // page would use up three sheets.
    if (status == SANE_STATUS_GOOD && nextFrame) {
        sheet = continuedSheet;
        back = continuedBack;
    } else if (status == SANE_STATUS_GOOD) {
        status = pickSheet(&sheet, &back);
    }

    if (status == SANE_STATUS_GOOD) {
        auto page = std::make_unique<Page>();
        // The frames of one side count as one page.
        page->number = nextFrame ? continuedNumber : m_backend.nextPageNumber();
        page->sheet = sheet;
        page->back = back;
        page->params = params;
        page->layout = layout;
        page->total = (long long)params.bytes_per_line * layout.lines;
        page->end = page->total;
        // Offsets count from the start of this frame's data. If several read faults cover the
        // page, the last one stands; of several short-page rules the smallest end wins. A short
        // page still announces its full number of lines and simply reaches EOF early.
        for (const FaultRule& rule : config.faults) {
            if (!rule.coversNumber(page->number))
                continue;
            if (rule.kind == FaultRule::Kind::Read || rule.kind == FaultRule::Kind::UnplugPage) {
                page->failAt = rule.afterBytes;
                page->failStatus = rule.status;
                page->unplugAtFailure = rule.kind == FaultRule::Kind::UnplugPage;
            } else if (rule.kind == FaultRule::Kind::ZeroRead) {
                page->zeroAt = rule.afterBytes;
            } else if (rule.kind == FaultRule::Kind::ShortPage) {
                page->end = std::min(page->end, rule.afterBytes);
            }
        }
        PageRenderer::Setup setup;
        setup.width = params.pixels_per_line;
        setup.height = layout.lines;
        setup.dpi = m_options.resolution();
        setup.format = layout.render;
        setup.blank = config.content == EmulatorConfig::Content::Blank;
        setup.colourless = config.content == EmulatorConfig::Content::Colourless;
        setup.sheet = sheet;
        setup.back = back;
        setup.skewDegrees = config.skewDegrees;
        setup.borderMm = config.borderMm;
        page->renderer = std::make_unique<PageRenderer>(setup);
        // Two buffers are needed: the renderer's plain 8-bit or packed row, and the row as sent,
        // with wider samples, a single channel or padding.
        page->rendered.resize(size_t(page->renderer->bytesPerLine()));
        page->row.resize(size_t(params.bytes_per_line));
        // Stored before the delay so that a cancel arriving during the wait finds a page to drop.
        m_page = std::move(page);

        if (config.pageDelayMs > 0 && !waitUnlocked(lock, std::chrono::steady_clock::now() +
                                                              std::chrono::milliseconds(config.pageDelayMs)))
            status = SANE_STATUS_CANCELLED;
        // A cancel during the delay has already removed the page. The clock starts after the
        // delay, so the delay does not count towards the read rate.
        if (m_page)
            m_page->readsBegin = std::chrono::steady_clock::now();
    }
    m_backend.log("start -> " + statusName(status));
    return status;
}

// Sleeps in steps of at most 5 ms with the mutex released, so a cancel from another thread can get
// in and is noticed soon. Returns true if the time was reached without a cancel, and has the lock
// again either way.
bool ScannerHandle::waitUnlocked(std::unique_lock<std::mutex>& lock,
                                 std::chrono::steady_clock::time_point until) {
    lock.unlock();
    while (!m_cancelled) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(5)));
    }
    lock.lock();
    return !m_cancelled;
}

// Marks the page as done and writes one summary line for it. Repeated calls do nothing, so a page
// read on after its end is not logged twice. When each read is logged on its own, the summary is
// left out.
void ScannerHandle::finishPage(int last) {
    if (!m_page || m_page->finished)
        return;
    m_page->finished = true;
    if (m_backend.config().logEachRead)
        return;
    m_backend.log("read page " + std::to_string(m_page->number) + ": " + std::to_string(m_page->calls) +
                  " calls, " + std::to_string(m_page->sent) + " bytes, max request " +
                  std::to_string(m_page->maxRequest) + ", last status " + statusName(last));
}

// Hands the status back so callers can log and return in one statement. Without a page there is no
// summary to count the call in, so it gets its own line.
int ScannerHandle::logRead(SANE_Int requested, int status, SANE_Int length) {
    if (m_backend.config().logEachRead || !m_page) {
        m_backend.log("read " + std::to_string(requested) + " -> " + statusName(status) + " " +
                      std::to_string(length));
    }
    return status;
}

// Turns one rendered row into the bytes that are sent. Exactly params.bytes_per_line bytes must be
// written, as page.row was sized for that.
void ScannerHandle::buildRow(Page& page, int y) const {
    page.renderer->renderRow(y, page.rendered.data());
    const FrameLayout& layout = page.layout;
    uint8_t* out = page.row.data();
    const auto put = [&](uint8_t value) {
        if (layout.sampleBytes == 2) {
            // 16-bit samples in the machine's own byte order, as the standard has them.
            const uint16_t wide = uint16_t(value * 257);
            std::memcpy(out, &wide, 2);
            out += 2;
        } else {
            *out++ = value;
        }
    };
    // The renderer still draws RGB triples for a single pass; every third byte is picked,
    // beginning at the channel's own place.
    if (layout.channel >= 0) {
        for (int x = 0; x < page.params.pixels_per_line; ++x)
            put(page.rendered[size_t(3 * x + layout.channel)]);
    } else if (layout.render == PageRenderer::Format::Lineart) {
        // Packed bits are copied as they are, since they hold eight pixels and not one sample per
        // byte.
        std::memcpy(out, page.rendered.data(), page.rendered.size());
        out += page.rendered.size();
    } else {
        for (uint8_t value : page.rendered)
            put(value);
    }
    // Padding that is no pixel: a front end reading rows at the wrong length shows it at once.
    for (int k = 0; k < layout.pad; ++k)
        *out++ = uint8_t(k * 97 + 13);
}

// Splits the request at row ends. With 4962 bytes per line and 5000 already sent, it continues in
// row 1 at offset 38 and takes at most 4924 bytes before the next row. The caller must keep count
// within the page.
void ScannerHandle::copyOut(SANE_Byte* data, long long count) {
    Page& page = *m_page;
    const long long bpl = page.params.bytes_per_line;
    while (count > 0) {
        const int row = int(page.sent / bpl);
        const long long offset = page.sent % bpl;
        // Small reads inside one row reuse the finished bytes; the row is built again only when
        // the position moves to another one.
        if (row != page.renderedRow) {
            buildRow(page, row);
            page.renderedRow = row;
        }
        const long long chunk = std::min(count, bpl - offset);
        std::memcpy(data, page.row.data() + offset, size_t(chunk));
        data += chunk;
        count -= chunk;
        page.sent += chunk;
    }
}

// The order of the tests decides what the caller sees: a cancel first, then a failure already
// reported, then the end of the page, then a fault due at this position. A fault placed at or
// beyond the end therefore never fires.
int ScannerHandle::read(std::unique_lock<std::mutex>& lock, SANE_Byte* data, SANE_Int maxLength,
                        SANE_Int* length) {
    if (length)
        *length = 0;
    if (m_cancelled)
        return logRead(maxLength, SANE_STATUS_CANCELLED, 0);
    if (!m_page || !data || !length || maxLength < 0)
        return logRead(maxLength, SANE_STATUS_INVAL, 0);

    Page* page = m_page.get();
    ++page->calls;
    page->maxRequest = std::max<long long>(page->maxRequest, maxLength);
    // Every result of a live page passes through here, so the last status, the log and the closing
    // summary stay in step. It uses the page pointer and must not be called after the page has
    // been dropped.
    auto answer = [&](int status, SANE_Int count) {
        page->lastStatus = status;
        logRead(maxLength, status, count);
        if (status != SANE_STATUS_GOOD)
            finishPage(status);
        return status;
    };

    if (page->failed)
        return answer(page->failStatus, 0);
    if (page->sent >= page->end)
        return answer(SANE_STATUS_EOF, 0);
    // Once failed is set, each further read returns the same status, and start will not take the
    // page for a completed frame.
    if (page->failAt >= 0 && page->sent >= page->failAt) {
        page->failed = true;
        m_backend.abortBatch(m_device.name);
        if (page->unplugAtFailure)
            m_backend.unplug();
        return answer(page->failStatus, 0);
    }
    if (page->zeroAt >= 0 && page->sent >= page->zeroAt) {
        // Switched off before answering, so the read with GOOD and no data happens once and the
        // next call carries on.
        page->zeroAt = -1;
        return answer(SANE_STATUS_GOOD, 0);
    }

    // The request is cut so that the position lands exactly on the next fault: with a fault at
    // 10000 and 8000 bytes sent, a request for 4096 gets 2000, and the following read meets the
    // fault.
    long long count = std::min<long long>(maxLength, page->end - page->sent);
    if (page->failAt > page->sent)
        count = std::min(count, page->failAt - page->sent);
    if (page->zeroAt > page->sent)
        count = std::min(count, page->zeroAt - page->sent);
    if (count <= 0)
        return answer(SANE_STATUS_GOOD, 0);

    if (const long long rate = m_backend.config().readRate; rate > 0) {
        // The due time is measured from the start of the page, not from the last read, so time the
        // caller spends elsewhere is not added. At 2000000 bytes per second, the read that reaches
        // byte 98304 is due after 49152 microseconds.
        const auto due = page->readsBegin + std::chrono::microseconds((page->sent + count) * 1000000 / rate);
        // The cancel has destroyed the page, so this path logs directly instead of using answer.
        if (!waitUnlocked(lock, due))
            return logRead(maxLength, SANE_STATUS_CANCELLED, 0);
        page = m_page.get(); // a cancel would have dropped it; none came
    }
    copyOut(data, count);
    *length = SANE_Int(count);
    return answer(SANE_STATUS_GOOD, SANE_Int(count));
}

// The page is summed up before it is dropped. The flag makes a waiting start or read give up and
// later reads return CANCELLED until the next start clears it. Ending the batch also lets Auto
// choose its source afresh.
void ScannerHandle::cancel() {
    if (m_page && !m_page->finished)
        finishPage(SANE_STATUS_CANCELLED);
    m_page.reset();
    m_cancelled = true;
    m_backend.endBatch(m_device.name);
    m_backend.log("cancel");
}

// Unlike cancel, an unfinished page is logged with the status its last read returned.
void ScannerHandle::close() {
    if (m_page && !m_page->finished)
        finishPage(m_page->lastStatus);
    m_page.reset();
    m_backend.endBatch(m_device.name);
}
