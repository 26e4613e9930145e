#include "EditImageFiles.h"

#include "imaging/CheckedImageFile.h"

#include <QFile>

namespace EditImageFiles {

FREE_IMAGE_FORMAT formatFromName(const QString& file) {
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(QFile::encodeName(file).constData());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif))
        return FIF_UNKNOWN;
    return fif;
}

FreeImageBitmap load(const QString& file, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return FreeImageBitmap();
    };
    if (file.isEmpty())
        return fail(QStringLiteral("no file is shown"));
    // The edits write what they read into another file: a page that is cut short is refused here.
    CheckedImageFile checked(file, CheckedImageFile::Use::Copy);
    if (!checked.ok())
        return fail(checked.error());
    FreeImageBitmap bitmap = checked.decode();
    if (!bitmap)
        return fail(checked.error());
    // What the decoder made is held to the bounds too, whatever the header said.
    const qint64 width = FreeImage_GetWidth(bitmap.get()), height = FreeImage_GetHeight(bitmap.get());
    if (!CheckedImageFile::withinBounds(width, height, int(FreeImage_GetBPP(bitmap.get()))))
        return fail(CheckedImageFile::beyondBounds(file, width, height,
                                                   CheckedImageFile::decodedBytes(width, height)));
    return bitmap;
}

QString writeCacheFile(FIBITMAP* bitmap, const QString& cacheFile) {
    return SafeImageFile::saveBitmap(bitmap, FIF_BMP, BMP_DEFAULT, cacheFile);
}

int saveFlags(FREE_IMAGE_FORMAT fif) {
    switch (fif) {
    case FIF_JPEG:
        return JPEG_QUALITYGOOD;
    case FIF_TIFF:
    case FIF_TARGA:
        return TIFF_JPEG;
    case FIF_PNG:
        return PNG_Z_BEST_COMPRESSION;
    default:
        return 0;
    }
}

FreeImageBitmap convertedForFormat(FIBITMAP* bitmap, FREE_IMAGE_FORMAT fif, QString* error) {
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    bool fits = false;
    if (fif == FIF_JPEG)
        // The library offers 32 bits for JPEG, but only for CMYK pages: an RGBA page fails.
        fits = bpp == 24 || (bpp == 8 && FreeImage_GetColorType(bitmap) == FIC_MINISBLACK);
    else
        fits = FreeImage_FIFSupportsExportBPP(fif, int(bpp));
    if (fits)
        return {};
    FreeImageBitmap colour(FreeImage_ConvertTo24Bits(bitmap));
    if (!colour && error)
        *error = QStringLiteral("not enough memory to convert the image to colour");
    return colour;
}

QString stagePageFile(FIBITMAP* bitmap, StagedImageFile& file, int flags) {
    const FREE_IMAGE_FORMAT fif = formatFromName(file.target());
    if (fif == FIF_UNKNOWN)
        return QStringLiteral("no image format is known for the file name %1").arg(file.target());
    QString error;
    const FreeImageBitmap converted = convertedForFormat(bitmap, fif, &error);
    if (!converted && !error.isEmpty())
        return error;
    return file.writeBitmap(converted ? converted.get() : bitmap, fif, flags);
}

QString writePageFile(FIBITMAP* bitmap, const QString& target, int flags) {
    StagedImageFile file(target);
    const QString why = stagePageFile(bitmap, file, flags);
    return why.isEmpty() ? file.commit() : why;
}

} // namespace EditImageFiles
