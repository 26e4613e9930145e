#include "MultiPageTiffWriter.h"

#include "imaging/CheckedImageFile.h"
#include "imaging/FreeImageBitmap.h"
#include "pdf/PdfDocumentWriter.h"

#include <QFile>

#include <FreeImage.h>
#include <tiffio.h>

#include <vector>

MultiPageTiffWriter::~MultiPageTiffWriter() {
    if (m_tiff)
        TIFFClose(m_tiff);
}

bool MultiPageTiffWriter::open(const QString& path, bool bigTiff, QString* error) {
    if (m_tiff)
        TIFFClose(m_tiff);
    m_pages = 0;
    m_tiff = TIFFOpen(QFile::encodeName(path).constData(), bigTiff ? "w8" : "w");
    if (!m_tiff) {
        *error = QStringLiteral("the file cannot be created");
        return false;
    }
    return true;
}

qint64 MultiPageTiffWriter::pixelBytes(const QString& file) {
    // From the header alone: the library's own header load still starts decoding some formats.
    const CheckedImageFile checked(file, CheckedImageFile::Use::Copy);
    if (!checked.ok())
        return -1;
    return checked.header().width * checked.header().height * checked.header().bitsPerPixel / 8;
}

MultiPageTiffWriter::Append MultiPageTiffWriter::appendPage(const QString& file, QString* error) {
    if (!m_tiff) {
        *error = QStringLiteral("no file is open");
        return Append::WriteFailed;
    }
    // Only a page that may be decoded whole is (a FIFO, a size beyond the bounds or a page cut short is
    // named as such), in the format its content says.
    CheckedImageFile checked(file, CheckedImageFile::Use::Copy);
    if (!checked.ok()) {
        *error = checked.error();
        return Append::Unreadable;
    }
    FreeImageBitmap dib = checked.decode();
    if (dib && FreeImage_GetImageType(dib.get()) != FIT_BITMAP)
        dib = FreeImageBitmap(FreeImage_ConvertToStandardType(dib.get(), TRUE));
    if (dib && FreeImage_GetBPP(dib.get()) == 16)
        dib = FreeImageBitmap(FreeImage_ConvertTo24Bits(dib.get()));
    if (!dib) {
        *error = QStringLiteral("the image library cannot read it");
        return Append::Unreadable;
    }
    const int width = int(FreeImage_GetWidth(dib.get()));
    const int height = int(FreeImage_GetHeight(dib.get()));
    const int bpp = int(FreeImage_GetBPP(dib.get()));
    if (width <= 0 || height <= 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)) {
        *error = QStringLiteral("images of %1 bits per pixel cannot be stored").arg(bpp);
        return Append::Unreadable;
    }

    // From here on the page is being written: any failure leaves the file unusable.
    TIFF* t = m_tiff;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(m_pages), uint16_t(0));
    int samples = 1;
    if (bpp >= 24) {
        samples = bpp / 8;
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        if (samples == 4) {
            const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
        }
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    } else {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bpp));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        const FREE_IMAGE_COLOR_TYPE colours = FreeImage_GetColorType(dib.get());
        if (colours == FIC_MINISBLACK || colours == FIC_MINISWHITE) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                         colours == FIC_MINISBLACK ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
            TIFFSetField(t, TIFFTAG_COMPRESSION, bpp == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
        } else {
            const size_t entries = size_t(1) << bpp;
            const RGBQUAD* palette = FreeImage_GetPalette(dib.get());
            std::vector<uint16_t> red(entries), green(entries), blue(entries);
            for (size_t i = 0; i < entries; ++i) {
                red[i] = uint16_t(palette[i].rgbRed * 257);
                green[i] = uint16_t(palette[i].rgbGreen * 257);
                blue[i] = uint16_t(palette[i].rgbBlue * 257);
            }
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        }
    }
    const double dpiX = PdfDocumentWriter::dpiFromDotsPerMetre(FreeImage_GetDotsPerMeterX(dib.get()));
    const double dpiY = PdfDocumentWriter::dpiFromDotsPerMetre(FreeImage_GetDotsPerMeterY(dib.get()));
    if (dpiX > 0 && dpiY > 0) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(dpiX));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(dpiY));
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));

    const int rowBytes = bpp >= 24 ? width * samples : (width * bpp + 7) / 8;
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
    // FreeImage keeps the bottom row first and its colour bytes in blue-green-red order.
    for (int y = 0; y < height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(dib.get(), unsigned(height - 1 - y));
        if (bpp >= 24) {
            for (int x = 0; x < width; ++x) {
                unsigned char* out = row.data() + size_t(x) * size_t(samples);
                const BYTE* in = line + size_t(x) * size_t(samples);
                out[0] = in[FI_RGBA_RED];
                out[1] = in[FI_RGBA_GREEN];
                out[2] = in[FI_RGBA_BLUE];
                if (samples == 4)
                    out[3] = in[FI_RGBA_ALPHA];
            }
        } else {
            std::copy(line, line + rowBytes, row.begin());
        }
        if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) {
            *error = QStringLiteral("writing the page failed (is the disk full?)");
            return Append::WriteFailed;
        }
    }
    if (!TIFFWriteDirectory(t)) {
        *error = QStringLiteral("writing the page failed (is the disk full?)");
        return Append::WriteFailed;
    }
    ++m_pages;
    return Append::Added;
}

bool MultiPageTiffWriter::close(QString* error) {
    if (!m_tiff)
        return true;
    // Flush errors show at close; the directories are all written already.
    const int flushed = TIFFFlush(m_tiff);
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    if (!flushed) {
        *error = QStringLiteral("the file could not be written whole (is the disk full?)");
        return false;
    }
    return true;
}
