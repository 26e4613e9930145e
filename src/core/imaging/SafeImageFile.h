#pragma once

#include "FreeImageBitmap.h"
#include "common/StagedFile.h"

#include <QString>

#include <FreeImage.h>

// Writing image files so that a failure never leaves a truncated or half-written target: the whole file goes
// to a temporary file in the target's own folder, which is renamed over the target only when complete. On
// any failure the target stays as it was and the temporary file is removed. No write goes through a link
// (see StagedFile): a target that is a link is refused. Every function returns an empty text on success and
// the reason otherwise.
namespace SafeImageFile {

// Writes `size` bytes as the file.
QString writeBytes(const QString& filename, const char* bytes, qint64 size);
// Encodes the bitmap in memory, frees it, and only then writes the file, so a big page is held twice at
// most for the moment of encoding.
QString saveBitmap(FreeImageBitmap bitmap, FREE_IMAGE_FORMAT fif, int flags, const QString& filename);
// The same for a bitmap the caller keeps.
QString saveBitmap(FIBITMAP* bitmap, FREE_IMAGE_FORMAT fif, int flags, const QString& filename);

} // namespace SafeImageFile

// One file written in full beside its target and put in place later (or never): for changes of several
// files that must happen together, every file is staged first and the targets are replaced only when all of
// them were written. A staged file that is not committed is removed when the object goes.
class StagedImageFile {
public:
    explicit StagedImageFile(const QString& target);
    StagedImageFile(const StagedImageFile&) = delete;
    StagedImageFile& operator=(const StagedImageFile&) = delete;

    const QString& target() const { return m_file.target(); }

    QString writeBytes(const char* bytes, qint64 size);
    QString writeBitmap(FIBITMAP* bitmap, FREE_IMAGE_FORMAT fif, int flags);
    // Renames the staged file over the target.
    QString commit();

private:
    StagedFile m_file;
    bool m_written = false;
};
