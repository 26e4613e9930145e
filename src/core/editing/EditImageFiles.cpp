#include "EditImageFiles.h"

#include "common/StagedFile.h"
#include "imaging/CheckedImageFile.h"
#include "imaging/FreeImageMemory.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemReason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The file header, information header and palette of an uncompressed BMP of the bitmap, whose rows
// FreeImage already keeps as the file does: bottom row first, each padded to 32 bits. Empty for a bitmap
// that needs more than that (colour masks, other pixel types).
QByteArray plainBmpHeader(FIBITMAP* bitmap) {
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    if (FreeImage_GetImageType(bitmap) != FIT_BITMAP ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
        return {};
    const unsigned colours = bpp <= 8 ? FreeImage_GetColorsUsed(bitmap) : 0;
    const qint64 pixelBytes = qint64(FreeImage_GetPitch(bitmap)) * FreeImage_GetHeight(bitmap);
    const qint64 offset = 14 + 40 + 4 * qint64(colours);
    if (offset + pixelBytes > 0xFFFFFFFFLL)
        return {};
    QByteArray header(int(offset), '\0');
    auto* out = reinterpret_cast<uchar*>(header.data());
    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian<quint32>(quint32(offset + pixelBytes), out + 2);
    qToLittleEndian<quint32>(quint32(offset), out + 10);
    qToLittleEndian<quint32>(40, out + 14);
    qToLittleEndian<qint32>(qint32(FreeImage_GetWidth(bitmap)), out + 18);
    qToLittleEndian<qint32>(qint32(FreeImage_GetHeight(bitmap)), out + 22);
    qToLittleEndian<quint16>(1, out + 26);
    qToLittleEndian<quint16>(quint16(bpp), out + 28);
    qToLittleEndian<quint32>(quint32(pixelBytes), out + 34);
    qToLittleEndian<quint32>(FreeImage_GetDotsPerMeterX(bitmap), out + 38);
    qToLittleEndian<quint32>(FreeImage_GetDotsPerMeterY(bitmap), out + 42);
    qToLittleEndian<quint32>(colours, out + 46);
    qToLittleEndian<quint32>(colours, out + 50);
    if (colours > 0)
        std::memcpy(out + 54, FreeImage_GetPalette(bitmap), 4 * size_t(colours));
    return header;
}

// Writes all of `size` bytes; the system's reason when that fails.
QString writeAll(int fd, const void* data, qint64 size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t count = ::write(fd, bytes, size_t(qMin<qint64>(size, qint64(1) << 30)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return systemReason(count < 0 ? errno : ENOSPC);
        bytes += count;
        size -= count;
    }
    return {};
}

} // namespace

namespace EditImageFiles {

FREE_IMAGE_FORMAT formatFromName(const QString& file) {
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(QFile::encodeName(file).constData());
    // Formats that the library can only read count as unknown too, so a page write is refused
    // before anything is staged.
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
    if (!bitmap)
        return QStringLiteral("there is no image to write");
    QByteArray header = plainBmpHeader(bitmap);
    // Anything but a plain bitmap goes through the library's own encoder, in memory first.
    FreeImageMemory encoded;
    BYTE* encodedBytes = nullptr;
    DWORD encodedSize = 0;
    if (header.isEmpty()) {
        if (!encoded || !FreeImage_SaveToMemory(FIF_BMP, bitmap, encoded.get(), BMP_DEFAULT) ||
            !FreeImage_AcquireMemory(encoded.get(), &encodedBytes, &encodedSize) || !encodedBytes)
            return QStringLiteral("the image library could not encode the image as BMP");
    }
    const QByteArray name = QFile::encodeName(cacheFile);
    // The name must be new: never over another file, never through a link. A cache file is scratch work
    // that Save copies into the page file, so it is not synced to the disk.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP || (code == EEXIST && StagedFile::isLink(cacheFile)))
            return StagedFile::linkRefusal(cacheFile);
        return QStringLiteral("%1 cannot be created: %2").arg(cacheFile, systemReason(code));
    }
    QString why;
    if (!header.isEmpty()) {
        why = writeAll(fd, header.constData(), header.size());
        if (why.isEmpty())
            why = writeAll(fd, FreeImage_GetBits(bitmap),
                           qint64(FreeImage_GetPitch(bitmap)) * FreeImage_GetHeight(bitmap));
    } else {
        why = writeAll(fd, encodedBytes, qint64(encodedSize));
    }
    if (::close(fd) != 0 && why.isEmpty() && errno != EINTR)
        why = systemReason(errno);
    if (!why.isEmpty()) {
        ::unlink(name.constData());
        return QStringLiteral("%1 cannot be written: %2").arg(cacheFile, why);
    }
    return {};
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

// A 1-bit, 32-bit or colour-palette page bound for JPEG becomes 24-bit. Null has two meanings, so
// the caller must pass an error text that starts empty and check it to tell "fits already" from a
// failed conversion.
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
    // Keeps the converted copy alive until writeBitmap has used it; the caller's bitmap is neither
    // changed nor freed.
    const FreeImageBitmap converted = convertedForFormat(bitmap, fif, &error);
    if (!converted && !error.isEmpty())
        return error;
    return file.writeBitmap(converted ? converted.get() : bitmap, fif, flags);
}

QString writePageFile(FIBITMAP* bitmap, const QString& target, int flags) {
    StagedImageFile file(target);
    const QString why = stagePageFile(bitmap, file, flags);
    // The commit runs only after staging succeeded; otherwise the reason is returned and the
    // target is not replaced.
    return why.isEmpty() ? file.commit() : why;
}

} // namespace EditImageFiles
