/*
 * Turns one scanned page buffer into an image file, applying the contrast, background, rotation
 * and enlarging settings the writer holds. The three SaveImageFile entry points meet in writePage,
 * which checks the page, takes the format from the file name and picks one of three paths: raw
 * line-art BMP, rows streamed to an encoder, or a whole FreeImage bitmap. SetImageConfig must come
 * before the page it is meant for. The colour table and the sampled background are members
 * rewritten while a page is written, so one object handles one page at a time.
 */
#include "PageImageWriter.h"

#include "BmpFileWriter.h"
#include "FreeImageBitmap.h"
#include "JpegFileWriter.h"
#include "PageFileOutput.h"
#include "PageRowSource.h"
#include "SafeImageFile.h"
#include "TiffFileWriter.h"

#include <QFile>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <sane/sane.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <vector>

namespace {

// The device scans 1200-dpi pages at 600 dpi; the writer doubles them.
constexpr int kEnlargedResolution = 1200;
constexpr int kEnlargeFactor = 2;

// Two entries give white then black, the reverse of the rising ramp that 256 entries give, where
// index i is grey level i. The bitmap must have a palette of at least `entries` colours.
void setGreyPalette(FIBITMAP* dib, int entries) {
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    for (int i = 0; i < entries; ++i) {
        const BYTE v = static_cast<BYTE>(entries == 2 ? (i == 0 ? 255 : 0) : i);
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = v;
        palette[i].rgbReserved = 0;
    }
}

// A 1-bit bitmap built in memory: palette entry 0 white and 1 black, so the scanner's bits (1 = black)
// are copied as they are.
FreeImageBitmap lineArtBitmap(int bytes_line, int width, int height, const unsigned char* data) {
    FreeImageBitmap dib(FreeImage_Allocate(width, height, 1));
    if (!dib)
        return dib;
    setGreyPalette(dib.get(), 2);
    // FreeImage pads rows to 4 bytes, so a 10-pixel row has a pitch of 4 while the scanner may
    // send 2 or 3 bytes. Taking the smaller count keeps the copy inside both buffers.
    const size_t count = std::min<size_t>(size_t(bytes_line), FreeImage_GetPitch(dib.get()));
    for (int y = 0; y < height; ++y)
        std::memcpy(FreeImage_GetScanLine(dib.get(), height - 1 - y), data + size_t(y) * size_t(bytes_line),
                    count);
    return dib;
}

// Doubles the page in both directions (bilinear) as a 24-bit bitmap; null when memory runs out.
FreeImageBitmap enlargedBitmap(FIBITMAP* source) {
    // Line-art and grey pages become colour pages here; a colour page is read in place.
    FreeImageBitmap converted;
    if (FreeImage_GetBPP(source) != 24) {
        converted.reset(FreeImage_ConvertTo24Bits(source));
        if (!converted)
            return {};
    }
    // `converted` owns the 24-bit copy, so it has to live until the resize below has read it.
    FIBITMAP* colour = converted ? converted.get() : source;
    const int width = int(FreeImage_GetWidth(colour));
    const int height = int(FreeImage_GetHeight(colour));
    FreeImageBitmap large(FreeImage_Allocate(width * kEnlargeFactor, height * kEnlargeFactor, 24));
    if (!large)
        return {};
    try {
        // Both bitmaps are bottom-up; scaling does not care.
        const cv::Mat from(height, width, CV_8UC3, FreeImage_GetBits(colour), FreeImage_GetPitch(colour));
        // Both matrices only wrap FreeImage's pixels, pitch included. As `to` already has the
        // requested size and type, resize writes straight into `large`.
        cv::Mat to(height * kEnlargeFactor, width * kEnlargeFactor, CV_8UC3, FreeImage_GetBits(large.get()),
                   FreeImage_GetPitch(large.get()));
        cv::resize(from, to, to.size(), 0, 0, cv::INTER_LINEAR);
        // Had OpenCV allocated a buffer of its own, the result would be there and `large` would
        // hold no picture, so that counts as a failure.
        if (to.data != FreeImage_GetBits(large.get()))
            return {};
    } catch (const cv::Exception&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    return large;
}

// Returns an empty text for a usable page. A line too short for the stated width still passes;
// buildBmpFile and the bitmap builders cut each row to what the line holds.
QString checkPage(int bytes_line, int width, int height, int bpp, const unsigned char* data, int totalsize) {
    if (width <= 0 || height <= 0 || bytes_line <= 0)
        return QStringLiteral("the page has no pixels (%1 x %2, %3 bytes per line)")
            .arg(width)
            .arg(height)
            .arg(bytes_line);
    if (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 48)
        return QStringLiteral("pages of %1 bits per pixel cannot be saved (1, 8, 16, 24 and 48 can)")
            .arg(bpp);
    // The product is taken in 64 bits: 70,000 bytes by 40,000 lines is 2,800,000,000, which would
    // overflow an int and let a short buffer pass.
    if (!data || totalsize < 0 || qint64(totalsize) < qint64(bytes_line) * height)
        return QStringLiteral("the page data (%1 bytes) is shorter than its %2 lines of %3 bytes")
            .arg(totalsize)
            .arg(height)
            .arg(bytes_line);
    return {};
}

PageWriteResult failed(const QString& why) {
    return {false, false, why};
}

// Our own line-art BMP writer: the scanned bytes of each row as they are (1 bit) or with red and blue
// swapped (24 bits), each row cut to the shorter of the scanned row and the file row.
QString buildBmpFile(const QString& filename, int byte_line, int width, int height, int bpp,
                     const unsigned char* data, int totalsize, PageFileOutput* opened = nullptr) {
    // SaveImageFileAsBMP comes here without passing through writePage, so the page is checked here
    // too.
    const QString bad = checkPage(byte_line, width, height, bpp, data, totalsize);
    if (!bad.isEmpty())
        return bad;
    if (bpp != 1 && bpp != 8 && bpp != 24)
        return QStringLiteral("pages of %1 bits per pixel cannot be saved as BMP by this writer").arg(bpp);
    const qint64 stride = bmpRowStride(width, bpp);
    // Room for the 54 header bytes and a full 256-colour palette is counted at each depth, which
    // keeps the file size within a signed 32-bit number. A 24-bit page of 10205 x 16819 pixels has
    // a stride of 30616 and needs about 515 MB, so it passes.
    if (54 + 1024 + stride * height > 0x7fffffff)
        return QStringLiteral("the page is too large for a BMP file");
    // With `opened` given, `own` is constructed but stays unopened, and the bytes go to the
    // caller's file.
    PageFileOutput own(filename);
    PageFileOutput& out = opened ? *opened : own;
    if (!opened && !out.open())
        return out.error();
    const QByteArray header = bmpHeader(width, height, bpp, 0, BmpHeaderStyle::OwnLineArt);
    if (!out.write(header.constData(), header.size()))
        return out.error();
    // One buffer serves all rows. Each row fills the same leading bytes, so the padding behind
    // them keeps its initial zeros.
    std::vector<unsigned char> row(size_t(stride), 0);
    // A BMP stores its bottom row first, hence the walk from the last scanned row up.
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char* src = data + size_t(y) * size_t(byte_line);
        if (bpp == 24) {
            // A 100-byte line holds 33 whole pixels; with a width of 40 the last 7 stay zero,
            // which is black.
            const int pixels = std::min(width, byte_line / 3);
            for (int x = 0; x < pixels; ++x) {
                row[3 * x] = src[3 * x + 2];
                row[3 * x + 1] = src[3 * x + 1];
                row[3 * x + 2] = src[3 * x];
            }
        } else {
            std::memcpy(row.data(), src, size_t(std::min<qint64>(byte_line, stride)));
        }
        if (!out.write(row.data(), stride))
            return out.error();
    }
    // A file the caller opened is the caller's to commit.
    if (!opened && !out.commit())
        return out.error();
    return {};
}

// A 16-bit page as 8-bit samples (the high byte of each), for the writers that take 8 bits only.
std::vector<unsigned char> narrowedTo8Bits(int bytes_line, int height, const unsigned char* data) {
    // An odd last byte of a line is dropped: 5 bytes give 2 samples. The result has no padding
    // between rows, so its line length is exactly bytes_line / 2, which writePage relies on.
    const size_t samples = size_t(bytes_line / 2);
    std::vector<unsigned char> narrowed(samples * size_t(height));
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = data + size_t(y) * size_t(bytes_line);
        unsigned char* dst = narrowed.data() + size_t(y) * samples;
        for (size_t i = 0; i < samples; ++i) {
            std::uint16_t v;
            // Copied rather than cast, since a line may start at an odd address. The sample is in
            // the machine's byte order, so 0x1234 becomes 0x12 on either kind.
            std::memcpy(&v, src + 2 * i, sizeof v);
            dst[i] = static_cast<unsigned char>(v >> 8);
        }
    }
    return narrowed;
}

} // namespace

// The colour table is computed from m_gamma, so m_gamma must stay declared ahead of it in the
// class. It is rebuilt for each page in writePage; the grey table is fixed.
PageImageWriter::PageImageWriter()
    : arrGamma_color(ContrastTable::color(m_gamma)), arrGamma_gray(ContrastTable::gray()) {}

// The values hold for all later pages until the next call. Quality indexes 0 to 4 become the flags
// 0x800, 0x400, 0x200, 0x100 and 0x80, which jpegQualityOfFlag reads as 10, 25, 50, 75 and 100.
void PageImageWriter::SetImageConfig(float gamma, int imagequality, int resolution, int rotate,
                                     bool imprevention, int background_processing,
                                     int background_processing_sensitivity,
                                     int background_processing_setting) {
    mAuto_rmgray = false;
    m_gamma = gamma;
    // Out-of-range values from a damaged settings file fall back to the list's first entry.
    mImageQuality = 1 << (11 - std::clamp(imagequality, 0, 4));
    mResolution = std::max(resolution, 0);
    // Choices 0 to 3 become 0, -90, -180 and -270 degrees; negative angles turn clockwise in
    // FreeImage. Other values mean no turn, so finishAndSave and writeStreamed see multiples of 90
    // only.
    mRotate = (rotate >= 0 && rotate <= 3) ? -90 * rotate : 0;
    m_Imprevention = imprevention;
    mBackground_processing = background_processing;
    // The range 0 to 4 gives colour tolerances from 30 to 90 in colorBitmap and writeStreamed.
    mBackground_processing_sensitivity = std::clamp(background_processing_sensitivity, 0, 4);
    mBackground_processing_setting = background_processing_setting;
}

PageWriteResult PageImageWriter::SaveImageFile(const QString& filename, int bytes_line, int width, int height,
                                               int bpp, const unsigned char* data, int totalsize,
                                               PageFileOutput* opened) {
    // `opened` is used by the raw BMP and streamed paths. A page that has to go through a bitmap
    // is saved under `filename` instead, so the caller must look at the result's last field before
    // committing its own file.
    return writePage(Variant::Current, Route::Streamed, filename, bytes_line, width, height, bpp, data,
                     totalsize, opened);
}

PageWriteResult PageImageWriter::SaveImageFileViaBitmap(const QString& filename, int bytes_line, int width,
                                                        int height, int bpp, const unsigned char* data,
                                                        int totalsize) {
    // An unturned, unenlarged 1-bit BMP still takes the raw path here, because writePage tests for
    // it before looking at the route.
    return writePage(Variant::Current, Route::Bitmap, filename, bytes_line, width, height, bpp, data,
                     totalsize);
}

PageWriteResult PageImageWriter::SaveImageFile_Autormgray(const QString& filename, int bytes_line, int width,
                                                          int height, int bpp, const unsigned char* data,
                                                          int totalsize) {
    // The older variant ignores rotation and enlarging and passes grey pages through the fixed
    // table of factor 1.4.
    return writePage(Variant::Older, Route::Bitmap, filename, bytes_line, width, height, bpp, data,
                     totalsize);
}

int PageImageWriter::bmpRowStride(int width, int bpp) {
    // The leading :: reaches the free function; without it this member would call itself without
    // end.
    return ::bmpRowStride(width, bpp);
}

unsigned PageImageWriter::dotsPerMetre(int dpi) {
    // The fraction is cut off: 300 dpi is 11811.02, stored as 11811. writeJpegFile rounds on the
    // way back, so 11811 becomes 300 dpi again. Zero or less gives 0.
    return dpi <= 0 ? 0u : unsigned(double(dpi) / 25.4 * 1000.0);
}

int PageImageWriter::SaveImageFileAsBMP(const QString& filename, int byte_line, int width, int height,
                                        int bpp, const unsigned char* data, int totalsize) {
    // The reason for a failure is reduced to -1 here. The bytes are written as scanned, without
    // contrast table, rotation or resolution.
    return buildBmpFile(filename, byte_line, width, height, bpp, data, totalsize).isEmpty() ? 0 : -1;
}

int PageImageWriter::SaveImageFileAsPnm(const QString& filename, int width, int height, int bpp,
                                        const unsigned char* data, int totalsize) {
    QByteArray header;
    qint64 rowBytes = 0;
    switch (bpp) {
    case 1:
        header = QStringLiteral("P4\n%1 %2\n").arg(width).arg(height).toLatin1();
        // PNM packs line art 8 pixels to a byte and rounds up: 10 pixels take 2 bytes. A set bit
        // is black there as in the scanner's data, so no inversion is needed.
        rowBytes = (qint64(width) + 7) / 8;
        break;
    case 8:
        header = QStringLiteral("P5\n%1 %2\n255\n").arg(width).arg(height).toLatin1();
        rowBytes = width;
        break;
    case 24:
        header = QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(height).toLatin1();
        rowBytes = qint64(width) * 3;
        break;
    default:
        return SANE_STATUS_UNSUPPORTED;
    }
    // The height is tested before the division that uses it. With 100 rows of 10 line-art pixels
    // in 300 bytes, each line is 3 bytes long and a file row needs 2, so the page passes and the
    // third byte is skipped below.
    if (width <= 0 || height <= 0 || !data || totalsize < 0 || totalsize / height < rowBytes)
        return SANE_STATUS_INVAL;
    // A scanned line may be longer than a PNM row (line art carries an extra byte): take each row at the
    // buffer's own line length, so the file's rows stay aligned.
    const qint64 lineBytes = totalsize / height;
    // The whole file is assembled in memory before writing, so running out of memory leaves the
    // target untouched.
    QByteArray file;
    try {
        file.reserve(qsizetype(header.size() + rowBytes * height));
        file.append(header);
        for (int y = 0; y < height; ++y)
            file.append(reinterpret_cast<const char*>(data) + lineBytes * y, qsizetype(rowBytes));
    } catch (const std::bad_alloc&) {
        return SANE_STATUS_NO_MEM;
    }
    // Whatever stopped the write, the caller sees SANE_STATUS_ACCESS_DENIED; the text from
    // SafeImageFile is not passed on.
    return SafeImageFile::writeBytes(filename, file.constData(), file.size()).isEmpty()
               ? SANE_STATUS_GOOD
               : SANE_STATUS_ACCESS_DENIED;
}

// Estimates the background as the mean of randomly chosen pixels from all rows, print included.
// When the arguments are refused, `color` keeps its former value.
void PageImageWriter::GetBackgroundColor(const unsigned char* bmp, int bytelines, int width, int height,
                                         RGBQUAD* color, int bpp) {
    if (!bmp || !color || (bpp != 24 && bpp != 48) || height <= 0)
        return;
    // 16-bit samples count with their high byte, as they are saved.
    const int step = bpp / 8;
    // On a little-endian machine the high byte of a 16-bit sample is the second one, so 48-bit
    // pixels are read one byte further on.
    const int high = step == 6 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 1 : 0;
    const int pixels = std::min(width, bytelines / step);
    if (pixels <= 0)
        return;
    // Narrow pages are sampled more often per row: 250 pixels give 5 samples, 600 give 2, and more
    // than 1000 give 1.
    const int samplesPerRow = pixels <= 1000 ? 1000 / pixels + 1 : 1;
    // A generator of our own: seeding the process-wide one would disturb the file-name digits.
    std::minstd_rand random(static_cast<unsigned>(std::time(nullptr)));
    // Both bounds are included, hence pixels - 1. With the clock as the seed, the same page saved
    // twice may get slightly different averages, so its files need not match byte for byte.
    std::uniform_int_distribution<int> column(0, pixels - 1);
    quint64 sum[3] = {0, 0, 0};
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = bmp + size_t(y) * size_t(bytelines);
        for (int s = 0; s < samplesPerRow; ++s) {
            const unsigned char* pixel = row + step * column(random) + high;
            sum[0] += pixel[0];
            // The distance between channels is 1 byte at 24 bits and 2 at 48. With the
            // little-endian offset, a 48-bit pixel is read at bytes 1, 3 and 5.
            sum[1] += pixel[step / 3];
            sum[2] += pixel[2 * step / 3];
        }
    }
    // This equals the number of pixels read above and is at least 1, as the height and
    // samplesPerRow both are.
    const quint64 samples = quint64(height) * quint64(samplesPerRow);
    color->rgbRed = BYTE(sum[0] / samples);
    color->rgbGreen = BYTE(sum[1] / samples);
    color->rgbBlue = BYTE(sum[2] / samples);
    color->rgbReserved = 0;
}

// Without a table the grey bytes are copied unchanged. A null bitmap means that memory ran out.
FreeImageBitmap PageImageWriter::grayBitmap(int bytes_line, int width, int height, const unsigned char* data,
                                            const ContrastTable::Table* table) const {
    FreeImageBitmap dib(FreeImage_Allocate(width, height, 8));
    if (!dib)
        return dib;
    setGreyPalette(dib.get(), 256);
    const int count = std::min(width, bytes_line);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = data + size_t(y) * size_t(bytes_line);
        // Scanned rows run from the top and FreeImage's from the bottom, so row 0 goes into the
        // last scan line.
        BYTE* dst = FreeImage_GetScanLine(dib.get(), height - 1 - y);
        if (table) {
            for (int x = 0; x < count; ++x)
                dst[x] = BYTE((*table)[src[x]]);
        } else {
            std::memcpy(dst, src, size_t(count));
        }
    }
    return dib;
}

FreeImageBitmap PageImageWriter::colorBitmap(int bytes_line, int width, int height,
                                             const unsigned char* data) const {
    FreeImageBitmap dib(FreeImage_Allocate(width, height, 24));
    if (!dib)
        return dib;
    const bool replace = mBackground_processing != 0;
    // Sensitivity 0 gives 30 and 4 gives 90. writeStreamed uses the same formula; change both
    // together, or the two routes will treat the same page differently.
    const int tolerance = 15 * mBackground_processing_sensitivity + 30;
    const int bgRed = m_rgb.rgbRed, bgGreen = m_rgb.rgbGreen, bgBlue = m_rgb.rgbBlue;
    const bool fillWhite = mBackground_processing_setting == 0;
    const int count = std::min(width, bytes_line / 3);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = data + size_t(y) * size_t(bytes_line);
        BYTE* dst = FreeImage_GetScanLine(dib.get(), height - 1 - y);
        for (int x = 0; x < count; ++x) {
            int r = src[3 * x], g = src[3 * x + 1], b = src[3 * x + 2];
            // All three channels must be strictly nearer than the tolerance. With background 240,
            // 238, 230 and tolerance 30, the pixel 215, 212, 205 is replaced, while 215, 212, 200
            // is kept because its blue differs by exactly 30.
            if (replace && std::abs(bgRed - r) < tolerance && std::abs(bgGreen - g) < tolerance &&
                std::abs(bgBlue - b) < tolerance) {
                if (fillWhite) {
                    r = g = b = 255;
                } else {
                    r = bgRed;
                    g = bgGreen;
                    b = bgBlue;
                }
            }
            // The replaced colour passes through the table as well: white stays 255 with a gamma
            // of 1 or more, but comes out as 191 at 0.5. The FI_RGBA indexes give the platform's
            // channel order, while the scanner sends red first.
            dst[3 * x + FI_RGBA_RED] = BYTE(arrGamma_color[r]);
            dst[3 * x + FI_RGBA_GREEN] = BYTE(arrGamma_color[g]);
            dst[3 * x + FI_RGBA_BLUE] = BYTE(arrGamma_color[b]);
        }
    }
    return dib;
}

// Takes over a bitmap that must not be null. The page is turned before it is enlarged, while it
// has a quarter of the pixels, and the resolution is set last because each earlier step may put a
// new bitmap in place.
QString PageImageWriter::finishAndSave(FreeImageBitmap bitmap, FREE_IMAGE_FORMAT fif, int flags,
                                       const QString& filename, int angle, bool enlarge) const {
    if (angle != 0) {
        FreeImageBitmap rotated(FreeImage_Rotate(bitmap.get(), angle));
        if (!rotated)
            return QStringLiteral("not enough memory to rotate the page");
        bitmap = std::move(rotated);
    }
    if (enlarge) {
        bitmap = enlargedBitmap(bitmap.get());
        if (!bitmap)
            return QStringLiteral("not enough memory to enlarge the page to %1 dpi").arg(kEnlargedResolution);
    }
    // A 1-bit page saved as JPEG is converted here, as that format takes no 1-bit pixels; an 8-bit
    // grey page stays as it is.
    if (!FreeImage_FIFSupportsExportBPP(fif, int(FreeImage_GetBPP(bitmap.get())))) {
        FreeImageBitmap colour(FreeImage_ConvertTo24Bits(bitmap.get()));
        if (!colour)
            return QStringLiteral("not enough memory to convert the page to colour");
        bitmap = std::move(colour);
    }
    const unsigned dpm = dotsPerMetre(mResolution);
    FreeImage_SetDotsPerMeterX(bitmap.get(), dpm);
    FreeImage_SetDotsPerMeterY(bitmap.get(), dpm);
    return SafeImageFile::saveBitmap(std::move(bitmap), fif, flags, filename);
}

PageWriteResult PageImageWriter::writePage(Variant variant, Route route, const QString& filename,
                                           int bytes_line, int width, int height, int bpp,
                                           const unsigned char* data, int totalsize, PageFileOutput* opened) {
    const QString bad = checkPage(bytes_line, width, height, bpp, data, totalsize);
    if (!bad.isEmpty())
        return failed(bad);
    const QByteArray encodedName = QFile::encodeName(filename);
    // The format follows from the extension alone, so the name must end in one that FreeImage
    // knows and can write.
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(encodedName.constData());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif))
        return failed(QStringLiteral("no image format is known for the file name %1").arg(filename));

    const bool current = variant == Variant::Current;
    const int angle = current ? mRotate : 0;
    const bool enlarge = current && mResolution == kEnlargedResolution;
    // Bleed-through prevention raises the contrast by a fixed step for every page alike; the configured
    // value itself is left alone, so the last page of a batch looks like the first.
    const float gamma = m_Imprevention ? float(double(m_gamma) + 0.3) : m_gamma;
    // Rebuilt per page from the current settings. At gamma 1.0 with prevention the factor is 1.3:
    // input 200 is stretched to 203 and then becomes 75 * 1.3 + 128, cut to 225.
    arrGamma_color = ContrastTable::color(gamma);

    // Unturned line art at its scanned size needs no pixel work, so its bits go to the file
    // directly, for either variant and route.
    if (bpp == 1 && fif == FIF_BMP && angle == 0 && !enlarge) {
        const QString why = buildBmpFile(filename, bytes_line, width, height, bpp, data, totalsize, opened);
        if (!why.isEmpty())
            return failed(why);
        return {true, true, {}, opened != nullptr};
    }
    // Streaming has encoders for these three formats. Others, such as PNG, and enlarged pages need
    // the whole bitmap in memory.
    const bool streamable = fif == FIF_JPEG || fif == FIF_BMP || fif == FIF_TIFF;
    if (route == Route::Streamed && current && !enlarge && streamable)
        return writeStreamed(fif, filename, ScannedPage{data, bytes_line, width, height, bpp}, angle, opened);

    // The image library takes 8-bit samples only.
    std::vector<unsigned char> narrowed;
    if (bpp == 16 || bpp == 48) {
        try {
            narrowed = narrowedTo8Bits(bytes_line, height, data);
        } catch (const std::bad_alloc&) {
            return failed(
                QStringLiteral("not enough memory for a page of %1 x %2 pixels").arg(width).arg(height));
        }
        // These values describe one buffer and must change together: a 16-bit line of 4960 bytes
        // becomes an 8-bit line of 2480. `data` now points into `narrowed`, which therefore has to
        // outlive the call below. The new size fits an int, being at most half of the old total.
        bytes_line /= 2;
        bpp /= 2;
        data = narrowed.data();
        totalsize = int(narrowed.size());
    }
    return writeThroughBitmap(current, fif, filename, bytes_line, width, height, bpp, data, angle, enlarge);
}

// Expects 1, 8 or 24 bits, since writePage has already narrowed deeper pages. The save flags are
// chosen per format because FreeImage gives the same bits another meaning in each.
PageWriteResult PageImageWriter::writeThroughBitmap(bool current, FREE_IMAGE_FORMAT fif,
                                                    const QString& filename, int bytes_line, int width,
                                                    int height, int bpp, const unsigned char* data, int angle,
                                                    bool enlarge) {
    const bool tiffLike = fif == FIF_TIFF || fif == FIF_TARGA;
    FreeImageBitmap bitmap;
    int flags = 0;
    if (bpp == 1) {
        bitmap = lineArtBitmap(bytes_line, width, height, data);
        if (fif == FIF_JPEG)
            flags = mImageQuality;
        else if (tiffLike)
            flags = current ? TIFF_NONE : TIFF_CCITTFAX4;
    } else if (bpp == 8) {
        // The current variant changes grey levels only under bleed-through prevention; the older
        // one always does.
        bitmap = grayBitmap(bytes_line, width, height, data,
                            current ? (m_Imprevention ? &arrGamma_color : nullptr) : &arrGamma_gray);
        if (fif == FIF_JPEG)
            flags = mImageQuality;
        else if (!current && tiffLike)
            flags = TIFF_JPEG;
        else if (!current && fif == FIF_PNG)
            flags = 9;
    } else {
        // Must run before colorBitmap, which compares each pixel with m_rgb.
        if (current)
            GetBackgroundColor(data, bytes_line, width, height, &m_rgb, bpp);
        bitmap = colorBitmap(bytes_line, width, height, data);
        flags = (current && fif != FIF_JPEG) ? 0 : mImageQuality;
    }
    // finishAndSave uses the bitmap without testing it, so a failed allocation has to stop here.
    if (!bitmap)
        return failed(
            QStringLiteral("not enough memory for a page of %1 x %2 pixels").arg(width).arg(height));
    const QString why = finishAndSave(std::move(bitmap), fif, flags, filename, angle, enlarge);
    if (!why.isEmpty())
        return failed(why);
    return {true, true, {}};
}

// Takes 16-bit and 48-bit pages as they are, without the narrowed copy the bitmap path needs.
PageWriteResult PageImageWriter::writeStreamed(FREE_IMAGE_FORMAT fif, const QString& filename,
                                               const ScannedPage& page, int angle, PageFileOutput* opened) {
    const bool lineArt = page.bpp == 1;
    const bool grey = page.bpp == 8 || page.bpp == 16;
    // Line art becomes a colour JPEG (JPEG has no 1-bit pages) and stays bits otherwise.
    RowLayout layout = RowLayout::Rgb;
    if (grey)
        layout = RowLayout::Grey;
    else if (lineArt)
        layout = fif == FIF_JPEG ? RowLayout::Rgb : RowLayout::Bits;
    else if (fif == FIF_BMP)
        layout = RowLayout::Bgr;

    // The entries are already clamped to 0..255, so the cast loses nothing. `transform` keeps a
    // pointer to this local table, which must live until the last row is encoded.
    PixelTransform::Table table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = static_cast<unsigned char>(arrGamma_color[size_t(i)]);
    PixelTransform transform;
    // Turning by -90 degrees is a quarter turn clockwise.
    transform.quarterTurns = -angle / 90;
    // Grey pages without prevention, and line art, keep a transform with no table set here.
    if (grey && m_Imprevention)
        transform.table = &table;
    if (!grey && !lineArt) {
        // The background has to be sampled before its three channels are copied into the transform
        // below.
        GetBackgroundColor(page.data, page.bytesPerLine, page.width, page.height, &m_rgb, page.bpp);
        transform.table = &table;
        transform.replaceBackground = mBackground_processing != 0;
        transform.tolerance = 15 * mBackground_processing_sensitivity + 30;
        transform.background[0] = m_rgb.rgbRed;
        transform.background[1] = m_rgb.rgbGreen;
        transform.background[2] = m_rgb.rgbBlue;
        transform.fillWhite = mBackground_processing_setting == 0;
    }

    QString why;
    try {
        PageRowSource rows(page, transform, layout);
        PageFileOutput own(filename);
        PageFileOutput& out = opened ? *opened : own;
        if (!opened && !out.open())
            return failed(out.error());
        const unsigned dpm = dotsPerMetre(mResolution);
        // BMP rows go into the file bottom row first.
        rows.prepareAhead(fif == FIF_BMP, *m_helper);
        // The depth of the file, not of the scan: 16-bit grey is stored as 8 bits and 48-bit
        // colour as 24. JPEG ignores it and goes by the layout.
        const int bits = lineArt ? 1 : (grey ? 8 : 24);
        if (fif == FIF_JPEG)
            why = writeJpegFile(rows, layout == RowLayout::Rgb, jpegQualityOfFlag(mImageQuality), dpm, out);
        else if (fif == FIF_TIFF)
            why = writeTiffFile(rows, bits, dpm, out);
        else
            why = writeBmpFile(rows, bits, dpm, out);
        // A file the caller opened is the caller's to commit.
        if (why.isEmpty() && !opened && !out.commit())
            why = out.error();
    } catch (const std::bad_alloc&) {
        // Memory can run out while the rows are prepared or encoded; `own` is then destroyed
        // without a commit, so the target keeps its former content.
        why =
            QStringLiteral("not enough memory for a page of %1 x %2 pixels").arg(page.width).arg(page.height);
    }
    if (!why.isEmpty())
        return failed(why);
    // The last field tells the caller that the page went into its own file, which it still has to
    // commit.
    return {true, true, {}, opened != nullptr};
}
