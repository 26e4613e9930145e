#include "MultiPageTiffWriter.h"

#include "ExportOutputFile.h"
#include "imaging/CheckedImageFile.h"
#include "pdf/PdfDocumentWriter.h"

#include <QFile>
#include <QThread>

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// The pieces of one page's compression; named, since the writer's page type holds them.
namespace tiffpage {

// The pages compressed at once may hold this much memory together (the decoded page and its compressed
// copy for each one), however many cores there are.
constexpr qint64 EncodeMemoryBudget = 200LL * 1024 * 1024;
constexpr int MostWorkers = 8;
// A page being compressed looks at the stop request every so many rows.
constexpr qint64 RowsBetweenStopChecks = 32;

// What libtiff is told about a page: the same for its compression in memory and for the file.
struct PageLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 8;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t compression = COMPRESSION_LZW;
    uint16_t predictor = PREDICTOR_NONE;
    std::vector<uint16_t> red, green, blue; // the colour map of a palette page
    double dpiX = 0;
    double dpiY = 0;
    uint32_t rowsPerStrip = 0;

    qint64 rowBytes() const { return (qint64(width) * samples * bitsPerSample + 7) / 8; }
};

void applyLayout(TIFF* t, const PageLayout& page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, page.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, page.photometric);
    if (page.samples == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    // The predictor belongs to the compression: it can be set only once that is.
    TIFFSetField(t, TIFFTAG_COMPRESSION, page.compression);
    if (page.predictor != PREDICTOR_NONE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, page.predictor);
    if (page.photometric == PHOTOMETRIC_PALETTE)
        TIFFSetField(t, TIFFTAG_COLORMAP, page.red.data(), page.green.data(), page.blue.data());
    if (page.dpiX > 0 && page.dpiY > 0) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(page.dpiX));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(page.dpiY));
    }
    if (page.rowsPerStrip > 0)
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip);
}

// How a decoded page is stored; false for pixel layouts the writer does not store.
bool layoutOf(FIBITMAP* dib, PageLayout* page, QString* error) {
    const qint64 width = FreeImage_GetWidth(dib);
    const qint64 height = FreeImage_GetHeight(dib);
    const int bpp = int(FreeImage_GetBPP(dib));
    if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)) {
        *error = QStringLiteral("images of %1 bits per pixel cannot be stored").arg(bpp);
        return false;
    }
    page->width = uint32_t(width);
    page->height = uint32_t(height);
    if (bpp >= 24) {
        page->bitsPerSample = 8;
        page->samples = uint16_t(bpp / 8);
        page->photometric = PHOTOMETRIC_RGB;
        page->compression = COMPRESSION_LZW;
        page->predictor = PREDICTOR_HORIZONTAL;
    } else {
        page->bitsPerSample = uint16_t(bpp);
        page->samples = 1;
        const FREE_IMAGE_COLOR_TYPE colours = FreeImage_GetColorType(dib);
        if (colours == FIC_MINISBLACK || colours == FIC_MINISWHITE) {
            page->photometric = colours == FIC_MINISBLACK ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
            page->compression = bpp == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
            // Differencing helps grey levels; libtiff has it for whole bytes only.
            page->predictor = bpp == 8 ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE;
        } else {
            // Palette indices are no levels: differencing them only spreads them out.
            const size_t entries = size_t(1) << bpp;
            const RGBQUAD* palette = FreeImage_GetPalette(dib);
            page->red.resize(entries);
            page->green.resize(entries);
            page->blue.resize(entries);
            for (size_t i = 0; i < entries; ++i) {
                page->red[i] = uint16_t(palette[i].rgbRed * 257);
                page->green[i] = uint16_t(palette[i].rgbGreen * 257);
                page->blue[i] = uint16_t(palette[i].rgbBlue * 257);
            }
            page->photometric = PHOTOMETRIC_PALETTE;
            page->compression = COMPRESSION_LZW;
            page->predictor = PREDICTOR_NONE;
        }
    }
    page->dpiX = PdfDocumentWriter::dpiFromDotsPerMetre(FreeImage_GetDotsPerMeterX(dib));
    page->dpiY = PdfDocumentWriter::dpiFromDotsPerMetre(FreeImage_GetDotsPerMeterY(dib));
    return true;
}

// A growing file in memory for one page's libtiff encoder. The procedures never throw into libtiff: a
// failure to grow is a failed write.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    uint64_t position = 0;

    static tmsize_t read(thandle_t handle, void* data, tmsize_t size) {
        auto* file = static_cast<MemoryFile*>(handle);
        if (size < 0 || file->position >= file->bytes.size())
            return 0;
        const size_t count = std::min<size_t>(size_t(size), size_t(file->bytes.size() - file->position));
        std::memcpy(data, file->bytes.data() + file->position, count);
        file->position += count;
        return tmsize_t(count);
    }
    static tmsize_t write(thandle_t handle, void* data, tmsize_t size) {
        auto* file = static_cast<MemoryFile*>(handle);
        if (size < 0)
            return -1;
        try {
            if (file->position + uint64_t(size) > file->bytes.size())
                file->bytes.resize(size_t(file->position + uint64_t(size)));
        } catch (const std::exception&) {
            return -1;
        }
        std::memcpy(file->bytes.data() + file->position, data, size_t(size));
        file->position += uint64_t(size);
        return size;
    }
    static toff_t seek(thandle_t handle, toff_t offset, int whence) {
        auto* file = static_cast<MemoryFile*>(handle);
        const uint64_t base = whence == SEEK_CUR   ? file->position
                              : whence == SEEK_END ? file->bytes.size()
                                                   : 0;
        file->position = base + offset;
        return file->position;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
};

// libtiff's procedures on the export's output file, which owns the descriptor: libtiff never opens or closes
// a file by name, and a failing write keeps the system's reason in the output.
struct OutputProcedures {
    static tmsize_t read(thandle_t handle, void* data, tmsize_t size) {
        return tmsize_t(static_cast<ExportOutputFile*>(handle)->read(data, size_t(size)));
    }
    static tmsize_t write(thandle_t handle, void* data, tmsize_t size) {
        return static_cast<ExportOutputFile*>(handle)->write(data, size_t(size)) ? size : tmsize_t(-1);
    }
    static toff_t seek(thandle_t handle, toff_t offset, int whence) {
        auto* file = static_cast<ExportOutputFile*>(handle);
        const qint64 base = whence == SEEK_CUR ? file->position() : whence == SEEK_END ? file->size() : 0;
        return file->seek(base + qint64(offset)) ? toff_t(file->position()) : toff_t(-1);
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t handle) { return toff_t(static_cast<ExportOutputFile*>(handle)->size()); }
};

int noMapping(thandle_t, void**, toff_t*) {
    return 0;
}
void noUnmapping(thandle_t, void*, toff_t) {}

// libtiff's first error message for one of its handles, kept for the user's message instead of printed.
struct LibraryError {
    char text[256] = {};

    static int record(TIFF*, void* data, const char*, const char* format, va_list arguments) {
        auto* error = static_cast<LibraryError*>(data);
        if (error->text[0] == 0)
            std::vsnprintf(error->text, sizeof error->text, format, arguments);
        return 1;
    }
    QString message() const { return QString::fromLocal8Bit(text); }
};

template <typename Procedures>
TIFF* openClient(const char* name, const char* mode, thandle_t handle, LibraryError* error) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, LibraryError::record, error);
    TIFF* t = TIFFClientOpenExt(name, mode, handle, Procedures::read, Procedures::write, Procedures::seek,
                                Procedures::close, Procedures::size, noMapping, noUnmapping, options);
    TIFFOpenOptionsFree(options);
    return t;
}

} // namespace tiffpage

using namespace tiffpage;

// One page compressed in memory: its layout, the memory file and where each strip lies in it.
struct MultiPageTiffWriter::Encoded {
    Append result = Append::Unreadable;
    QString error;
    PageLayout layout;
    MemoryFile memory;
    std::vector<uint64_t> offsets;
    std::vector<uint64_t> counts;
};

namespace {

// Compresses the page's rows (top first) into `page`; false with the reason, or when stopped.
bool compress(FIBITMAP* dib, MultiPageTiffWriter::Encoded* page, const std::atomic<bool>* stop) {
    PageLayout& layout = page->layout;
    const qint64 rowBytes = layout.rowBytes();
    const qint64 height = layout.height;
    // Room for a page that compresses to half; more is added as it comes.
    page->memory.bytes.reserve(size_t(std::min<qint64>(rowBytes * height / 2 + 65536, qint64(1) << 30)));
    const bool big = rowBytes * height > MultiPageTiffWriter::ClassicLimit;
    LibraryError libraryError;
    TIFF* t = openClient<MemoryFile>("page", big ? "w8" : "w", &page->memory, &libraryError);
    if (!t) {
        page->error = QStringLiteral("there is not enough memory to convert it");
        return false;
    }
    // libtiff's reason where it has one (its coders have limits of their own), or else the likely one.
    auto refused = [&] {
        page->error =
            libraryError.text[0]
                ? QStringLiteral("the image library cannot store it: %1").arg(libraryError.message())
                : QStringLiteral("there is not enough memory to convert it");
        return false;
    };
    applyLayout(t, layout);
    layout.rowsPerStrip = TIFFDefaultStripSize(t, 0);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);

    const int samples = layout.samples;
    const bool colour = layout.bitsPerSample == 8 && samples >= 3;
    std::vector<unsigned char> row(colour ? size_t(rowBytes) : 0);
    bool ok = true;
    // FreeImage keeps the bottom row first and its colour bytes in blue-green-red order.
    for (qint64 y = 0; y < height && ok; ++y) {
        if (y % RowsBetweenStopChecks == 0 && stop && *stop) {
            page->error = QStringLiteral("the export was stopped");
            ok = false;
            break;
        }
        BYTE* line = FreeImage_GetScanLine(dib, unsigned(height - 1 - y));
        void* out = line;
        if (colour) {
            for (size_t x = 0; x < layout.width; ++x) {
                unsigned char* to = row.data() + x * size_t(samples);
                const BYTE* from = line + x * size_t(samples);
                to[0] = from[FI_RGBA_RED];
                to[1] = from[FI_RGBA_GREEN];
                to[2] = from[FI_RGBA_BLUE];
                if (samples == 4)
                    to[3] = from[FI_RGBA_ALPHA];
            }
            out = row.data();
        }
        // libtiff's differencing changes the row it is given; the page is not read again.
        if (TIFFWriteScanline(t, out, uint32_t(y), 0) < 0)
            ok = refused();
    }
    if (ok && !TIFFFlushData(t))
        ok = refused();
    if (ok) {
        const uint32_t strips = TIFFNumberOfStrips(t);
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        if (TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) &&
            TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) && offsets && counts) {
            page->offsets.assign(offsets, offsets + strips);
            page->counts.assign(counts, counts + strips);
        } else {
            page->error = QStringLiteral("its compressed rows were lost");
            ok = false;
        }
    }
    TIFFClose(t);
    return ok;
}

// Decodes and compresses one page into `page`. Nothing is thrown out of here: a page too big for the memory
// left is a page that cannot be read.
void encodePage(const QString& file, const std::atomic<bool>* stop, MultiPageTiffWriter::Encoded* page) {
    try {
        FreeImageBitmap dib = MultiPageTiffWriter::loadPage(file, &page->error);
        if (!dib || !layoutOf(dib.get(), &page->layout, &page->error))
            return;
        if (compress(dib.get(), page, stop))
            page->result = MultiPageTiffWriter::Append::Added;
    } catch (...) {
        page->result = MultiPageTiffWriter::Append::Unreadable;
        page->memory = MemoryFile();
        page->offsets.clear();
        page->counts.clear();
        page->error = QStringLiteral("there is not enough memory to convert it");
    }
}

} // namespace

// The compression ahead of the writing: workers take the pages in order, at most `window` pages past the
// one the writer waits for, and leave each result in its page's place.
struct MultiPageTiffWriter::Ahead {
    QStringList files;
    // Made before the workers start, so that no result needs memory to be handed over.
    std::vector<Encoded> results;
    std::vector<char> ready;
    int window = 1;
    int nextToBegin = 0;
    int nextToWrite = 0;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable roomForWork;
    std::condition_variable pageDone;
    std::vector<std::thread> workers;

    void work() {
        for (;;) {
            int index = 0;
            QString file;
            {
                std::unique_lock<std::mutex> lock(mutex);
                roomForWork.wait(lock, [this] {
                    return stop || nextToBegin >= files.size() || nextToBegin < nextToWrite + window;
                });
                if (stop || nextToBegin >= files.size())
                    return;
                index = nextToBegin++;
                // Copied under the lock: the list's data may be shared with the caller's.
                file = files.at(index);
            }
            Encoded page;
            encodePage(file, &stop, &page);
            {
                std::lock_guard<std::mutex> lock(mutex);
                results[size_t(index)] = std::move(page);
                ready[size_t(index)] = 1;
            }
            pageDone.notify_all();
        }
    }

    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        roomForWork.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        workers.clear();
    }
};

MultiPageTiffWriter::MultiPageTiffWriter() = default;

MultiPageTiffWriter::~MultiPageTiffWriter() {
    stopEncoding();
    if (m_tiff)
        TIFFClose(m_tiff);
}

bool MultiPageTiffWriter::open(ExportOutputFile* file, bool bigTiff, QString* error) {
    stopEncoding();
    if (m_tiff)
        TIFFClose(m_tiff);
    m_tiff = nullptr;
    m_pages = 0;
    m_file = file;
    if (!file || !file->isOpen()) {
        *error = QStringLiteral("no file is open");
        return false;
    }
    m_libraryError = std::make_unique<LibraryError>();
    m_tiff = openClient<OutputProcedures>("export", bigTiff ? "w8" : "w", file, m_libraryError.get());
    if (!m_tiff) {
        *error = writeError();
        return false;
    }
    return true;
}

FreeImageBitmap MultiPageTiffWriter::loadPage(const QString& file, QString* error) {
    // Only a page that may be decoded whole is (a FIFO, a size beyond the bounds or a page cut short is
    // named as such), in the format its content says.
    CheckedImageFile checked(file, CheckedImageFile::Use::Copy);
    if (!checked.ok()) {
        *error = checked.error();
        return {};
    }
    FreeImageBitmap dib = checked.decode();
    if (dib && FreeImage_GetImageType(dib.get()) != FIT_BITMAP)
        dib = FreeImageBitmap(FreeImage_ConvertToStandardType(dib.get(), TRUE));
    if (dib && FreeImage_GetBPP(dib.get()) == 16)
        dib = FreeImageBitmap(FreeImage_ConvertTo24Bits(dib.get()));
    if (!dib)
        *error = QStringLiteral("the image library cannot read it");
    return dib;
}

qint64 MultiPageTiffWriter::pixelBytes(const QString& file) {
    // From the header alone: the library's own header load still starts decoding some formats.
    const CheckedImageFile checked(file, CheckedImageFile::Use::Copy);
    if (!checked.ok())
        return -1;
    return checked.header().width * checked.header().height * checked.header().bitsPerPixel / 8;
}

int MultiPageTiffWriter::workersFor(qint64 largestPage) {
    // A page in flight holds its decoded pixels and, for a while, its compressed copy beside them.
    const qint64 perPage = std::max<qint64>(1, largestPage + largestPage / 2);
    const qint64 byMemory = std::max<qint64>(1, EncodeMemoryBudget / perPage);
    const qint64 cores = std::max(1, QThread::idealThreadCount());
    return int(std::clamp<qint64>(std::min(byMemory, cores), 1, MostWorkers));
}

void MultiPageTiffWriter::encodeAhead(const QStringList& files, int workers) {
    stopEncoding();
#ifdef __GLIBC__
    // glibc raises its threshold for handing big blocks to the system each time one is freed, after which
    // the decoded pages of every worker stay in that worker's heap: memory would grow by a page or two per
    // worker. With a fixed threshold every page goes back to the system when it is done.
    static std::once_flag fixedThreshold;
    std::call_once(fixedThreshold, [] { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); });
#endif
    m_ahead = std::make_unique<Ahead>();
    m_ahead->files = files;
    m_ahead->results.resize(size_t(files.size()));
    m_ahead->ready.assign(size_t(files.size()), 0);
    const int count = std::clamp(workers, 1, int(std::max<qsizetype>(1, files.size())));
    // One page more than there are workers: the next page is ready when the one written is done.
    m_ahead->window = count + 1;
    for (int i = 0; i < count; ++i)
        m_ahead->workers.emplace_back([ahead = m_ahead.get()] { ahead->work(); });
}

int MultiPageTiffWriter::pagesBegun() const {
    if (!m_ahead)
        return 0;
    std::lock_guard<std::mutex> lock(m_ahead->mutex);
    return m_ahead->nextToBegin;
}

void MultiPageTiffWriter::stopEncoding() {
    if (m_ahead)
        m_ahead->finish();
}

MultiPageTiffWriter::Append MultiPageTiffWriter::appendNext(QString* error) {
    if (!m_ahead || m_ahead->nextToWrite >= m_ahead->files.size() || m_ahead->stop) {
        *error = QStringLiteral("no page is waiting to be added");
        return Append::WriteFailed;
    }
    Ahead& ahead = *m_ahead;
    Encoded page;
    {
        std::unique_lock<std::mutex> lock(ahead.mutex);
        const size_t index = size_t(ahead.nextToWrite);
        ahead.pageDone.wait(lock, [&] { return ahead.ready[index] != 0; });
        page = std::move(ahead.results[index]);
    }
    Append result = page.result;
    if (result == Append::Added)
        result = write(page, error);
    else
        *error = page.error;
    // Freed before the next page may begin.
    page = Encoded();
    {
        std::lock_guard<std::mutex> lock(ahead.mutex);
        ++ahead.nextToWrite;
    }
    ahead.roomForWork.notify_all();
    return result;
}

MultiPageTiffWriter::Append MultiPageTiffWriter::appendPage(const QString& file, QString* error) {
    if (!m_tiff) {
        *error = QStringLiteral("no file is open");
        return Append::WriteFailed;
    }
    Encoded page;
    encodePage(file, nullptr, &page);
    if (page.result != Append::Added) {
        *error = page.error;
        return page.result;
    }
    return write(page, error);
}

MultiPageTiffWriter::Append MultiPageTiffWriter::write(Encoded& page, QString* error) {
    if (!m_tiff) {
        *error = QStringLiteral("no file is open");
        return Append::WriteFailed;
    }
    // From here on the page is being written: any failure leaves the file unusable.
    auto failed = [&] {
        *error = writeError();
        return Append::WriteFailed;
    };
    applyLayout(m_tiff, page.layout);
    TIFFSetField(m_tiff, TIFFTAG_PAGENUMBER, uint16_t(m_pages), uint16_t(0));
    if (TIFFNumberOfStrips(m_tiff) != page.offsets.size()) {
        *error = QStringLiteral("the page's compressed rows do not match its size");
        return Append::WriteFailed;
    }
    // The strips as the page's own encoder made them; libtiff copies them without coding them again.
    for (uint32_t strip = 0; strip < page.offsets.size(); ++strip) {
        if (page.offsets[strip] + page.counts[strip] > page.memory.bytes.size())
            return failed();
        if (TIFFWriteRawStrip(m_tiff, strip, page.memory.bytes.data() + page.offsets[strip],
                              tmsize_t(page.counts[strip])) < 0)
            return failed();
    }
    if (!TIFFWriteDirectory(m_tiff))
        return failed();
    m_file->startWriteback();
    ++m_pages;
    return Append::Added;
}

bool MultiPageTiffWriter::close(QString* error) {
    stopEncoding();
    if (!m_tiff)
        return true;
    // Flush errors show at close; the directories are all written already.
    const int flushed = TIFFFlush(m_tiff);
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    if (!flushed || !m_file->flush()) {
        *error = writeError();
        return false;
    }
    return true;
}

QString MultiPageTiffWriter::writeError() const {
    // The system's reason first: libtiff only says that a write failed.
    if (m_file && m_file->failed())
        return m_file->errorString();
    if (m_libraryError && m_libraryError->text[0])
        return m_libraryError->message();
    return QStringLiteral("the file could not be written whole");
}
