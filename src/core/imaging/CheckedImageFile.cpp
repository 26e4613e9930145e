/*
 * Opens an image file, judges it by its header before a decoder allocates memory for the picture,
 * and then lets decoders read through the same descriptor. The constructor does the checking: it
 * recognises the format by the leading bytes, has that format's reader fill m_header with size,
 * depth, decoder memory and a cut-short mark, and holds the result against the bounds. A refusal
 * closes the descriptor, and a negative m_fd then makes decode and openForReading give nothing.
 * The TIFF check and both of these move one shared file offset, so decode and openForReading
 * rewind before they start.
 */
#include "CheckedImageFile.h"

#include "common/SystemError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

// Reads bytes of the checked file by position, through a small cache, never moving the descriptor.
class HeaderBytes {
public:
    // Borrows the descriptor: the caller keeps it open for as long as this reader is used, and
    // closes it.
    HeaderBytes(int fd, qint64 size) : m_fd(fd), m_size(size) {}

    qint64 size() const { return m_size; }
    // The byte at `position`, or -1 beyond the end (or on a read error).
    int at(qint64 position) {
        if (position < 0 || position >= m_size)
            return -1;
        // A miss loads a block that starts at the wanted byte, so a forward scan costs one read
        // per 64 KB. Near the end the block is smaller: position 70000 of a 100000-byte file asks
        // for 30000 bytes.
        if (position < m_start || position >= m_start + qint64(m_block.size())) {
            m_block.resize(size_t(std::min<qint64>(BlockBytes, m_size - position)));
            const ssize_t got = ::pread(m_fd, m_block.data(), m_block.size(), off_t(position));
            if (got <= 0) {
                // An emptied block contains no position, so the next call reads again instead of
                // serving bytes that were never filled in.
                m_block.clear();
                return -1;
            }
            // A short read keeps only the bytes that arrived; a position after them counts as a
            // miss and is read on its own.
            m_block.resize(size_t(got));
            m_start = position;
        }
        return m_block[size_t(position - m_start)];
    }
    // Big- and little-endian numbers; -1 when a byte is missing.
    qint64 be16(qint64 p) { return combine({at(p), at(p + 1)}); }
    qint64 le16(qint64 p) { return combine({at(p + 1), at(p)}); }
    qint64 be32(qint64 p) { return combine({at(p), at(p + 1), at(p + 2), at(p + 3)}); }
    qint64 le32(qint64 p) { return combine({at(p + 3), at(p + 2), at(p + 1), at(p)}); }
    // The position of the first byte `value` at or after `from`, or -1 when there is none.
    qint64 find(unsigned char value, qint64 from) {
        while (from >= 0 && from < m_size) {
            // This call also loads the block that holds `from`; without it the offset below could
            // point outside the cache.
            if (at(from) < 0)
                return -1;
            const size_t offset = size_t(from - m_start);
            const void* hit = std::memchr(m_block.data() + offset, value, m_block.size() - offset);
            if (hit)
                return m_start + (static_cast<const unsigned char*>(hit) - m_block.data());
            // Nothing in the rest of this block, so the search goes on at the first byte after it.
            from = m_start + qint64(m_block.size());
        }
        return -1;
    }

private:
    static constexpr qint64 BlockBytes = 64 * 1024;

    // Takes the most significant byte first: {0x01, 0x2C} gives 300. With at most four bytes the
    // value stays below 2^32, so -1 cannot be mistaken for a number read from the file.
    static qint64 combine(std::initializer_list<int> bytes) {
        qint64 value = 0;
        for (int byte : bytes) {
            if (byte < 0)
                return -1;
            value = value << 8 | byte;
        }
        return value;
    }

    int m_fd;
    qint64 m_size;
    std::vector<unsigned char> m_block;
    qint64 m_start = 0;
};

// Every header reader returns an empty text when it could read the header, else what is wrong with it.

QString readBmp(HeaderBytes& in, ImageFileHeader* header) {
    // Set before any check can fail, because the constructor names the format in its message about
    // a damaged file.
    header->format = FIF_BMP;
    const qint64 pixelOffset = in.le32(10);
    const qint64 infoSize = in.le32(14);
    qint64 compression = 0;
    // This old header kind stores the sides in 16 bits and has no compression field, so
    // compression stays 0 and the length check below applies.
    if (infoSize == 12) {
        header->width = in.le16(18);
        header->height = in.le16(20);
        header->bitsPerPixel = int(in.le16(24));
    } else if (infoSize >= 40) {
        const qint64 width = in.le32(18), height = in.le32(22), bits = in.le16(28);
        compression = in.le32(30);
        if (width < 0 || height < 0 || bits < 0 || compression < 0)
            return QStringLiteral("its header is cut off");
        // The field is signed but was read as unsigned, so the casts bring the sign back:
        // 4294966996 becomes -300. A negative width is then refused below, while a height of -300
        // counts as 300. Widening to 64 bits before abs keeps the smallest 32-bit value from
        // overflowing.
        header->width = qint32(quint32(width));
        // A negative height marks a picture stored top row first.
        header->height = std::abs(qint64(qint32(quint32(height))));
        header->bitsPerPixel = int(bits);
    } else {
        return infoSize < 0 ? QStringLiteral("its header is cut off")
                            : QStringLiteral("its header is of an unknown kind");
    }
    if (header->width <= 0 || header->height <= 0)
        return QStringLiteral("its header gives no picture size");
    if (header->bitsPerPixel <= 0)
        return QStringLiteral("its header gives no pixel depth");
    // Only uncompressed rows have a size known in advance; run-length data is decoded as far as it goes.
    const bool rowsOfKnownSize = compression == 0 || compression == 3 || compression == 6;
    // The bounds come first so that only sides within the limits enter the multiplication below. A
    // picture outside them is refused by the constructor anyway.
    if (rowsOfKnownSize && CheckedImageFile::withinBounds(header->width, header->height)) {
        // Rows are padded to 32 bits: 101 pixels of 24 bits are 2424 bits, (2424 + 31) / 32 = 76
        // words, so 304 bytes instead of 303.
        const qint64 stride = (header->width * header->bitsPerPixel + 31) / 32 * 4;
        header->cutShort = pixelOffset < 0 || pixelOffset + stride * header->height > in.size();
    }
    return {};
}

// 0xC4, 0xC8 and 0xCC lie in the same range but mark Huffman tables, a reserved code and
// arithmetic coding settings; reading a picture size from them would give nonsense.
bool isStartOfFrame(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Whether the picture data that starts at `p` runs on to the end-of-image marker: through the coded data
// (where 0xFF is followed by 0 or a restart marker) and any further tables and scans. Whatever follows the
// marker (padding, or more bytes a writer appended) does not matter.
bool reachesEndOfImage(HeaderBytes& in, qint64 p) {
    // Each pass either returns or moves p forward, and find gives -1 once p is past the end, so
    // the loop ends on damaged data too.
    for (;;) {
        p = in.find(0xFF, p);
        const int next = p < 0 ? -1 : in.at(p + 1);
        if (next < 0)
            return false;
        if (next == 0xD9)
            return true;
        // Steps one byte only, so that in FF FF D9 the second FF is paired with D9 and the end
        // marker is not missed.
        if (next == 0xFF) {
            ++p; // fill byte
        } else if (next == 0x00 || next == 0x01 || (next >= 0xD0 && next <= 0xD7)) {
            p += 2;
        } else {
            // A marker segment between scans: skipped by its length, since its bytes may hold 0xFF.
            const qint64 length = in.be16(p + 2);
            // The length counts its own two bytes, so less than 2 is no valid segment; -1 means
            // the file ended inside the field.
            if (length < 2)
                return false;
            p += 2 + length;
        }
    }
}

// Walks the segments after the two-byte start marker until the first scan begins. The frame header
// supplies size, depth and sampling factors. If the bytes run out before it, the file is refused;
// if they run out after it, the page is only marked as cut short, since part of it may still be
// decoded.
QString readJpeg(HeaderBytes& in, ImageFileHeader* header) {
    header->format = FIF_JPEG;
    // No header needs more: even a colour profile split over many segments stays far below this.
    constexpr qint64 HeaderScanLimit = 64LL * 1024 * 1024;
    // The sampling factors of one colour, needed only to reckon the coefficient memory at the end.
    struct Component {
        int horizontal;
        int vertical;
    };
    std::vector<Component> components;
    bool progressive = false;
    bool frameSeen = false;
    qint64 p = 2;
    for (;;) {
        if (p >= in.size() || p > HeaderScanLimit) {
            if (!frameSeen)
                return QStringLiteral("it holds no picture header");
            // The frame was seen, but its picture data never begins.
            header->cutShort = true;
            break;
        }
        // Markers begin with 0xFF, which may repeat as fill; anything else before one is skipped, as the
        // decoder does.
        if (in.at(p) != 0xFF) {
            ++p;
            continue;
        }
        while (in.at(p) == 0xFF)
            ++p;
        const int marker = in.at(p++);
        // Past the end there is no marker; another round lets the check at the top choose between
        // an error and a cut-short page.
        if (marker < 0)
            continue;
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // stand-alone markers
        if (marker == 0xD9)
            return QStringLiteral("its picture ends before it begins");
        const qint64 length = in.be16(p);
        if (length < 2) {
            header->cutShort = frameSeen;
            if (!frameSeen)
                return QStringLiteral("its header is cut off");
            break;
        }
        if (isStartOfFrame(marker)) {
            // p stands on the length field: after its two bytes come one byte of sample precision,
            // the height at p + 3, the width at p + 5 and the number of colours at p + 7. Three
            // bytes per colour follow from p + 8.
            const int count = in.at(p + 7);
            header->height = in.be16(p + 3);
            header->width = in.be16(p + 5);
            if (count <= 0 || header->width <= 0 || header->height <= 0)
                return QStringLiteral("its header gives no picture size");
            // A further frame header replaces the earlier one; without this its colours would be
            // counted on top.
            components.clear();
            for (int i = 0; i < count; ++i) {
                const int sampling = in.at(p + 8 + 3 * i + 1);
                if (sampling <= 0)
                    return QStringLiteral("its header is cut off");
                // The high four bits are the horizontal factor and the low four the vertical one:
                // 0x21 gives 2 and 1. A zero half is raised to 1, so it cannot make a colour count
                // as having no samples.
                components.push_back({std::max(1, sampling >> 4), std::max(1, sampling & 15)});
            }
            header->bitsPerPixel = 8 * count;
            // These four markers are the progressive frames, whose scans refine the same
            // coefficients again and again, so the decoder has to hold them for the whole picture.
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            frameSeen = true;
        } else if (marker == 0xDA) {
            if (!frameSeen)
                return QStringLiteral("its picture data comes before its header");
            // A first scan that holds only some colours means more scans follow.
            progressive = progressive || in.at(p + 2) < int(components.size());
            // p + length is the first byte of coded data, just after the scan header. The walk
            // stops here, as the rest is judged only by whether an end marker is reached.
            header->cutShort = !reachesEndOfImage(in, p + length);
            break;
        }
        p += length;
    }
    if (progressive && !components.empty()) {
        int horizontalMax = 1, verticalMax = 1;
        for (const Component& c : components) {
            horizontalMax = std::max(horizontalMax, c.horizontal);
            verticalMax = std::max(verticalMax, c.vertical);
        }
        // The decoder keeps one 8 x 8 block of 2-byte coefficients per block of every colour.
        for (const Component& c : components) {
            // A colour sampled at half the largest factor has half the columns, rounded up: 101
            // pixels at factor 1 of 2 give (101 + 1) / 2 = 51.
            const qint64 columns = (header->width * c.horizontal + horizontalMax - 1) / horizontalMax;
            const qint64 rows = (header->height * c.vertical + verticalMax - 1) / verticalMax;
            // For 1000 x 800 pixels with factors 2x2, 1x1 and 1x1, the first colour has 125 x 100
            // blocks, 1600000 bytes; the others have 63 x 50 blocks, 403200 bytes each. Together
            // that is 2406400 bytes on top of the decoded pixels.
            header->decoderBytes += (columns + 7) / 8 * ((rows + 7) / 8) * 64 * 2;
        }
    }
    return {};
}

QString readPng(HeaderBytes& in, ImageFileHeader* header) {
    header->format = FIF_PNG;
    if (in.be32(12) != 0x49484452) // IHDR
        return QStringLiteral("its header is of an unknown kind");
    header->width = in.be32(16);
    header->height = in.be32(20);
    const int depth = in.at(24);
    const int colours = in.at(25);
    if (header->width <= 0 || header->height <= 0 || depth <= 0)
        return QStringLiteral("its header gives no picture size");
    // Colour type 2 is RGB, 4 grey with alpha and 6 RGBA; grey and palette pictures have one
    // channel. RGBA at depth 16 thus gives 64 bits per pixel.
    const int channels = colours == 2 ? 3 : colours == 4 ? 2 : colours == 6 ? 4 : 1;
    header->bitsPerPixel = depth * channels;
    // A whole file runs from chunk to chunk on to its IEND chunk.
    header->cutShort = true;
    // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
    // checksum. One that would run past the end stops the walk with cutShort still set. The
    // checksums are not compared.
    for (qint64 p = 8;;) {
        const qint64 length = in.be32(p), type = in.be32(p + 4);
        if (length < 0 || type < 0 || p + 12 + length > in.size())
            break;
        if (type == 0x49454E44) { // IEND
            header->cutShort = false;
            break;
        }
        p += 12 + length;
    }
    return {};
}

// libtiff's messages for one file, kept instead of printed.
int keepTiffMessage(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* message = static_cast<QString*>(user);
    // Only the first message is kept, since later ones often just follow from it. A longer text is
    // cut to fit the buffer.
    if (message && message->isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        *message = QString::fromLocal8Bit(text);
    }
    // A result of 1 tells libtiff that the message is dealt with, so its global handler does not
    // print it as well.
    return 1;
}

int ignoreTiffMessage(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

QString readTiff(int fd, qint64 fileSize, const QString& file, ImageFileHeader* header) {
    header->format = FIF_TIFF;
    // libtiff closes the descriptor it was given: it gets a copy.
    const int copy = ::dup(fd);
    if (copy < 0)
        return systemErrorText(errno);
    QString libraryMessage;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepTiffMessage, &libraryMessage);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffMessage, nullptr);
    // A damaged directory must not make the header reader itself allocate much.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, 64 * 1024 * 1024);
    ::lseek(copy, 0, SEEK_SET);
    // The "m" turns memory mapping off: if the file shrinks while it is open, a read then fails
    // with an error instead of ending the program with a bus error.
    TIFF* tiff = TIFFFdOpenExt(copy, QFile::encodeName(file).constData(), "rm", options);
    // libtiff has copied the options by now. The handler still points at libraryMessage, though,
    // so that must outlive the open TIFF.
    TIFFOpenOptionsFree(options);
    if (!tiff) {
        ::close(copy);
        return libraryMessage.isEmpty()
                   ? QStringLiteral("its header cannot be read")
                   : QStringLiteral("its header cannot be read (%1)").arg(libraryMessage);
    }
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1;
    // Width and height have no default in TIFF, so both tags must be present; the depth and sample
    // count below fall back to 1.
    const bool sized = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
                       TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    header->width = width;
    header->height = height;
    header->bitsPerPixel = int(bits) * int(samples);
    QString why;
    if (!sized || width == 0 || height == 0 || header->bitsPerPixel == 0) {
        why = QStringLiteral("its header gives no picture size");
    } else if (CheckedImageFile::withinBounds(width, height, header->bitsPerPixel)) {
        // Every strip (or tile) must lie inside the file; one that does not is missing, and the decoder
        // would show its rows black.
        const uint32_t pieces = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        // Stops at the first bad piece, as one is enough to mark the page.
        for (uint32_t i = 0; i < pieces && !header->cutShort; ++i) {
            int failed = 0;
            const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
            const uint64_t bytes = failed ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &failed);
            // The offset is compared first, so the subtraction after it cannot wrap below zero. In
            // a file of 1000 bytes, a strip of 200 bytes at 900 is cut short because only 100
            // remain. A byte count of 0 means that the strip holds no data.
            header->cutShort = failed != 0 || bytes == 0 || offset > uint64_t(fileSize) ||
                               bytes > uint64_t(fileSize) - offset;
        }
    }
    // Closes the duplicate along with the TIFF; the caller's descriptor stays open, but its offset
    // has moved, because duplicates share it.
    TIFFClose(tiff);
    return why;
}

QString formatName(FREE_IMAGE_FORMAT format) {
    switch (format) {
    case FIF_JPEG:
        return QStringLiteral("JPEG");
    case FIF_BMP:
        return QStringLiteral("BMP");
    case FIF_TIFF:
        return QStringLiteral("TIFF");
    case FIF_PNG:
        return QStringLiteral("PNG");
    default:
        return QStringLiteral("image");
    }
}

// FreeImage reads the checked descriptor through these; the handle is the descriptor.
unsigned readThrough(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    const int fd = int(reinterpret_cast<intptr_t>(handle));
    // Also keeps the division at the end from dividing by zero.
    if (size == 0 || count == 0)
        return 0;
    const size_t wanted = size_t(size) * size_t(count);
    size_t done = 0;
    // One read may return less than asked, so it is repeated until everything is there, the file
    // ends or an error occurs. A call interrupted by a signal is simply tried again.
    while (done < wanted) {
        const ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, wanted - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    // Counts whole items, as fread does: 10 bytes read for items of 4 give 2.
    return unsigned(done / size);
}

// Fills the write slot of the callback table, which here serves only for loading; an attempt to
// write reports that nothing was written.
unsigned writeNothing(void*, unsigned, unsigned, fi_handle) {
    return 0;
}

int seekThrough(fi_handle handle, long offset, int origin) {
    const int fd = int(reinterpret_cast<intptr_t>(handle));
    // lseek returns the new position, whereas FreeImage expects 0 for success as fseek gives, so
    // the result has to be translated.
    return ::lseek(fd, off_t(offset), origin) < 0 ? -1 : 0;
}

long tellThrough(fi_handle handle) {
    const int fd = int(reinterpret_cast<intptr_t>(handle));
    return long(::lseek(fd, 0, SEEK_CUR));
}

} // namespace

CheckedImageFile::CheckedImageFile(const QString& file, Use use) : m_file(file) {
    if (file.isEmpty()) {
        refuse(QStringLiteral("no file was given"));
        return;
    }
    const QByteArray name = QFile::encodeName(file);
    // stat first: a FIFO or a device is told by its name alone, before anything opens it.
    struct stat named {};
    if (::stat(name.constData(), &named) != 0) {
        refuse(errno == ENOENT ? QStringLiteral("%1 does not exist").arg(file)
                               : QStringLiteral("%1 cannot be read: %2").arg(file, systemErrorText(errno)));
        return;
    }
    if (!S_ISREG(named.st_mode)) {
        refuse(S_ISDIR(named.st_mode) ? QStringLiteral("%1 is a folder, not an image file").arg(file)
               : S_ISFIFO(named.st_mode)
                   ? QStringLiteral("%1 is a named pipe (FIFO), not an image file").arg(file)
               : S_ISCHR(named.st_mode) || S_ISBLK(named.st_mode)
                   ? QStringLiteral("%1 is a device, not an image file").arg(file)
                   : QStringLiteral("%1 is not a regular file, so it is not read").arg(file));
        return;
    }
    // O_NONBLOCK: should the name have become a FIFO since, the open still returns at once.
    m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (m_fd < 0) {
        refuse(QStringLiteral("%1 cannot be opened: %2").arg(file, systemErrorText(errno)));
        return;
    }
    // Asks again about the descriptor itself, because the name may have come to stand for
    // something else between stat and open. The size below is taken from this answer for the same
    // reason.
    if (::fstat(m_fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        refuse(QStringLiteral("%1 is not a regular file, so it is not read").arg(file));
        return;
    }
    m_header.fileSize = qint64(opened.st_size);

    HeaderBytes in(m_fd, m_header.fileSize);
    QString why;
    // Bytes beyond the end are -1 and match no signature, so tiny and empty files fall through to
    // the last branches. For TIFF, II and MM give the byte order, and 42 or 43 marks the classic
    // or the BigTIFF layout.
    const int b0 = in.at(0), b1 = in.at(1), b2 = in.at(2), b3 = in.at(3);
    if (b0 == 'B' && b1 == 'M')
        why = readBmp(in, &m_header);
    else if (b0 == 0xFF && b1 == 0xD8 && b2 == 0xFF)
        why = readJpeg(in, &m_header);
    else if (b0 == 0x89 && b1 == 'P' && b2 == 'N' && b3 == 'G')
        why = readPng(in, &m_header);
    else if ((b0 == 'I' && b1 == 'I' && (b2 == 42 || b2 == 43) && b3 == 0) ||
             (b0 == 'M' && b1 == 'M' && b2 == 0 && (b3 == 42 || b3 == 43)))
        why = readTiff(m_fd, m_header.fileSize, file, &m_header);
    else if (m_header.fileSize == 0) {
        refuse(QStringLiteral("%1 is empty").arg(file));
        return;
    } else {
        refuse(QStringLiteral("%1 is not a JPEG, BMP, TIFF or PNG image").arg(file));
        return;
    }
    if (!why.isEmpty()) {
        refuse(QStringLiteral("%1 cannot be read: it is a damaged %2 file (%3)")
                   .arg(file, formatName(m_header.format), why));
        return;
    }
    // Needed for all formats, because the readers only report the size they found. It comes before
    // the cut-short check, so an oversized page is refused even where a damaged one would be let
    // through with a notice.
    if (m_header.width > MaxSide || m_header.height > MaxSide || decodedBytes() > MaxDecodedBytes) {
        refuse(beyondBounds(file, m_header.width, m_header.height, decodedBytes()));
        return;
    }
    if (m_header.cutShort) {
        const QString cut =
            QStringLiteral("%1 is cut short: part of the page is missing from the file").arg(file);
        // A copy would pass the damage on unseen, so it is refused. For other uses the file stays
        // open and m_notice carries the warning alongside a usable object.
        if (use == Use::Copy) {
            refuse(cut + QStringLiteral(", and a damaged page is not copied as if it were whole"));
            return;
        }
        m_notice = cut;
    }
}

CheckedImageFile::~CheckedImageFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Closing here, and setting m_fd to -1, is what marks the object as refused; it also keeps the
// destructor from closing the same number twice.
bool CheckedImageFile::refuse(const QString& why) {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_error = why;
    return false;
}

QByteArray CheckedImageFile::qtFormat() const {
    switch (m_header.format) {
    case FIF_JPEG:
        return "jpeg";
    case FIF_BMP:
        return "bmp";
    case FIF_TIFF:
        return "tiff";
    case FIF_PNG:
        return "png";
    default:
        return {};
    }
}

// Pixels plus the coefficient store, which only some JPEG files need: 1000 x 800 pixels of 24 bits
// with 2406400 coefficient bytes come to 3200000 + 2406400 = 5606400.
qint64 CheckedImageFile::decodedBytes() const {
    return decodedBytes(m_header.width, m_header.height, m_header.bitsPerPixel) + m_header.decoderBytes;
}

// Reckons with at least 4 bytes a pixel, even for shallow pictures: 1 and 24 bits both count as 4,
// 48 bits as 6. A size of zero or less gives 0, so callers must rule that out themselves.
qint64 CheckedImageFile::decodedBytes(qint64 width, qint64 height, int bitsPerPixel) {
    if (width <= 0 || height <= 0)
        return 0;
    // No decoder keeps more than 16 bytes a pixel (four 32-bit floats).
    const qint64 bytesPerPixel = std::clamp<qint64>((qint64(std::max(bitsPerPixel, 0)) + 7) / 8, 4, 16);
    // A size whose bytes would not fit 64 bits is the largest size there is.
    constexpr qint64 Largest = std::numeric_limits<qint64>::max();
    // Tests by division, because multiplying first could itself overflow.
    if (width > Largest / bytesPerPixel / height)
        return Largest;
    return width * height * bytesPerPixel;
}

bool CheckedImageFile::withinBounds(qint64 width, qint64 height, int bitsPerPixel) {
    // The sides must be above 0 here, since decodedBytes reports 0 for an empty picture and that
    // would pass the memory limit.
    return width > 0 && height > 0 && width <= MaxSide && height <= MaxSide &&
           decodedBytes(width, height, bitsPerPixel) <= MaxDecodedBytes;
}

QString CheckedImageFile::beyondBounds(const QString& what, qint64 width, qint64 height, qint64 bytes) {
    constexpr qint64 Megabyte = 1024 * 1024;
    // A side that is too long is reported first. Otherwise the memory is the reason, rounded up to
    // whole megabytes, so a page one byte over the limit does not appear to need exactly the
    // limit.
    if (width > MaxSide || height > MaxSide)
        return QStringLiteral("%1 is %2 x %3 pixels: the program opens no image with a side of more than %4 "
                              "pixels")
            .arg(what)
            .arg(width)
            .arg(height)
            .arg(MaxSide);
    return QStringLiteral(
               "%1 is %2 x %3 pixels and would take %4 MB to open, more than the %5 MB the program "
               "gives one page")
        .arg(what)
        .arg(width)
        .arg(height)
        .arg((bytes + Megabyte - 1) / Megabyte)
        .arg(MaxDecodedBytes / Megabyte);
}

QString CheckedImageFile::refusal(const QString& file, Use use) {
    // Runs the complete check and closes the file again on return. The answer describes the file
    // at that moment only; whoever opens it later has to check it anew.
    const CheckedImageFile checked(file, use);
    return checked.ok() ? QString() : checked.error();
}

FreeImageBitmap CheckedImageFile::decode(int flags) {
    if (m_fd < 0)
        return {};
    // The TIFF check or an earlier decode may have left the offset anywhere, and FreeImage starts
    // reading from where it stands.
    if (::lseek(m_fd, 0, SEEK_SET) != 0) {
        m_error = QStringLiteral("%1 cannot be read: %2").arg(m_file, systemErrorText(errno));
        return {};
    }
    FreeImageIO io{readThrough, writeNothing, seekThrough, tellThrough};
    FreeImageBitmap bitmap;
    try {
        bitmap.reset(FreeImage_LoadFromHandle(m_header.format, &io,
                                              reinterpret_cast<fi_handle>(intptr_t(m_fd)), flags));
    } catch (const std::bad_alloc&) {
        // Running out of memory thus ends like any other failed load: an empty bitmap and the
        // message below. The descriptor stays open in both cases.
        bitmap.reset();
    }
    if (!bitmap)
        m_error = QStringLiteral("%1 cannot be read as a %2 image (it is damaged, or memory ran out)")
                      .arg(m_file, formatName(m_header.format));
    return bitmap;
}

bool CheckedImageFile::openForReading(QFile& device) {
    if (m_fd < 0)
        return false;
    // DontCloseHandle leaves the descriptor with this object, so the object must live for as long
    // as the device is read. Both share one offset: calling decode in the meantime would move the
    // device's position too.
    if (::lseek(m_fd, 0, SEEK_SET) != 0 ||
        !device.open(m_fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        m_error = QStringLiteral("%1 cannot be read: %2").arg(m_file, device.errorString());
        return false;
    }
    return true;
}
