/*
 * Encodes bitmaps into a memory buffer and passes the finished bytes to a staged file, whose
 * commit puts them in place. Each step reports through a text that is empty on success, and the
 * next step runs only on an empty one. The functions of the namespace stage and commit in one
 * call, while StagedImageFile leaves the commit to its owner.
 */
#include "SafeImageFile.h"

#include "FreeImageMemory.h"

namespace {

// The image in memory as the file format holds it; the bytes live as long as `memory`.
QString encode(FIBITMAP* bitmap, FREE_IMAGE_FORMAT fif, int flags, FreeImageMemory& memory, BYTE** bytes,
               DWORD* size) {
    if (!bitmap)
        return QStringLiteral("there is no image to write");
    if (!memory)
        return QStringLiteral("not enough memory to encode the image");
    if (!FreeImage_SaveToMemory(fif, bitmap, memory.get(), flags))
        return QStringLiteral("the image library could not encode the image as %1")
            .arg(QString::fromLatin1(FreeImage_GetFormatFromFIF(fif)));
    if (!FreeImage_AcquireMemory(memory.get(), bytes, size) || !*bytes)
        return QStringLiteral("the image library produced no data");
    return {};
}

} // namespace

StagedImageFile::StagedImageFile(const QString& target) : m_file(target) {}

QString StagedImageFile::writeBytes(const char* bytes, qint64 size) {
    if (m_written)
        return QStringLiteral("the file %1 was already written").arg(target());
    if (!m_file.open() || !m_file.write(bytes, size))
        return m_file.error();
    // Set only once both open and write succeeded, so after a failed write commit() refuses and
    // the target is not replaced.
    m_written = true;
    return {};
}

QString StagedImageFile::writeBitmap(FIBITMAP* bitmap, FREE_IMAGE_FORMAT fif, int flags) {
    // Owns the encoded bytes, so it has to outlive the writeBytes() call below.
    FreeImageMemory memory;
    BYTE* bytes = nullptr;
    DWORD size = 0;
    const QString why = encode(bitmap, fif, flags, memory, &bytes, &size);
    if (!why.isEmpty())
        return why;
    return writeBytes(reinterpret_cast<const char*>(bytes), qint64(size));
}

QString StagedImageFile::commit() {
    if (!m_written)
        return QStringLiteral("the file %1 was not written").arg(target());
    // Cleared before the attempt: a second commit() is refused, even when the first one failed.
    m_written = false;
    if (!m_file.commit())
        return m_file.error();
    return {};
}

namespace SafeImageFile {

QString writeBytes(const QString& filename, const char* bytes, qint64 size) {
    StagedImageFile file(filename);
    const QString why = file.writeBytes(bytes, size);
    return why.isEmpty() ? file.commit() : why;
}

QString saveBitmap(FreeImageBitmap bitmap, FREE_IMAGE_FORMAT fif, int flags, const QString& filename) {
    FreeImageMemory memory;
    BYTE* bytes = nullptr;
    DWORD size = 0;
    const QString why = encode(bitmap.get(), fif, flags, memory, &bytes, &size);
    if (!why.isEmpty())
        return why;
    // The encoded bytes belong to `memory`, not to the bitmap, so the pixels can go before the
    // disk is touched.
    bitmap.reset();
    return writeBytes(filename, reinterpret_cast<const char*>(bytes), qint64(size));
}

QString saveBitmap(FIBITMAP* bitmap, FREE_IMAGE_FORMAT fif, int flags, const QString& filename) {
    StagedImageFile file(filename);
    const QString why = file.writeBitmap(bitmap, fif, flags);
    return why.isEmpty() ? file.commit() : why;
}

} // namespace SafeImageFile
