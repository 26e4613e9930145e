/*
 * Carries a page's resolution and greyness across an edit made in three-channel colour. readLook
 * takes both from the source file, and writeCacheFile applies them to the edited matrix, which it
 * copies into a FreeImage bitmap and hands to SafeImageFile for saving. Nothing is kept between
 * the two calls except the ImageLook the caller passes on.
 */
#include "AdjustedImageFile.h"

#include "imaging/FreeImageBitmap.h"
#include "imaging/SafeImageFile.h"

#include <QFile>

#include <FreeImage.h>

#include <cstring>

namespace AdjustedImageFile {

namespace {

// Steps three bytes per pixel, so the matrix must be CV_8UC3; writeCacheFile checks that first.
bool hasNoColour(const cv::Mat& result) {
    for (int y = 0; y < result.rows; ++y) {
        const uchar* pixel = result.ptr(y);
        for (int x = 0; x < result.cols; ++x, pixel += 3)
            if (pixel[0] != pixel[1] || pixel[1] != pixel[2])
                return false;
    }
    return true;
}

} // namespace

ImageLook readLook(const QString& file) {
    ImageLook look;
    const QByteArray name = QFile::encodeName(file);
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
    // The content decides the format; the file name is consulted only when the signature is not
    // recognised.
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(name.constData());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif))
        return look;
    const FreeImageBitmap header(FreeImage_Load(fif, name.constData(), FIF_LOAD_NOPIXELS));
    if (!header)
        return look;
    look.dotsPerMeterX = FreeImage_GetDotsPerMeterX(header.get());
    look.dotsPerMeterY = FreeImage_GetDotsPerMeterY(header.get());
    const FREE_IMAGE_COLOR_TYPE colour = FreeImage_GetColorType(header.get());
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(header.get());
    // One-bit line art counts as grey too, while an 8-bit image with a colour palette does not;
    // 16-bit grey has its own image type, hence the separate test.
    look.grey = (type == FIT_BITMAP && FreeImage_GetBPP(header.get()) <= 8 &&
                 (colour == FIC_MINISBLACK || colour == FIC_MINISWHITE)) ||
                type == FIT_UINT16;
    return look;
}

QString writeCacheFile(const cv::Mat& result, const ImageLook& look, const QString& cacheFile) {
    if (result.empty() || result.type() != CV_8UC3)
        return QStringLiteral("the adjusted image has no pixels the program can write");
    // A grey page that gained a tint, say one pixel of 10, 10, 12, is written in 24 bits so the
    // colour survives.
    const bool grey = look.grey && hasNoColour(result);
    FreeImageBitmap bitmap(FreeImage_Allocate(result.cols, result.rows, grey ? 8 : 24));
    if (!bitmap)
        return QStringLiteral("not enough memory for the adjusted image");
    if (grey) {
        RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
        // Entry i is grey level i, so a channel value can be stored directly as the pixel's index.
        for (int i = 0; i < 256; ++i) {
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
            palette[i].rgbReserved = 0;
        }
    }
    // FreeImage keeps its rows bottom up, in the same blue-green-red order as the matrix.
    for (int y = 0; y < result.rows; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap.get(), result.rows - 1 - y);
        const uchar* row = result.ptr(y);
        if (grey) {
            for (int x = 0; x < result.cols; ++x)
                line[x] = row[3 * x];
        } else {
            // Only the pixel bytes are copied, since scan lines are padded to four bytes: 5 pixels
            // fill 15 of 16.
            std::memcpy(line, row, size_t(result.cols) * 3);
        }
    }
    FreeImage_SetDotsPerMeterX(bitmap.get(), look.dotsPerMeterX);
    FreeImage_SetDotsPerMeterY(bitmap.get(), look.dotsPerMeterY);
    return SafeImageFile::saveBitmap(std::move(bitmap), FIF_BMP, BMP_DEFAULT, cacheFile);
}

} // namespace AdjustedImageFile
