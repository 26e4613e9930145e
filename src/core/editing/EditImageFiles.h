#pragma once

#include "imaging/FreeImageBitmap.h"
#include "imaging/SafeImageFile.h"

#include <QString>

#include <FreeImage.h>

// Reading and writing the image files that the page edits, split and merge work on. Every write goes through
// a temporary file beside the target (see SafeImageFile), so a failed write leaves the target as it was.
// Functions that can fail return an empty text on success and the reason otherwise.
namespace EditImageFiles {

// The format a file name stands for (by its extension); FIF_UNKNOWN when none or when it cannot be written.
FREE_IMAGE_FORMAT formatFromName(const QString& file);
// Loads an image file, its format taken from its content (a cache file is a BMP whatever its name says),
// after CheckedImageFile has let it through for copying: a regular file within the size bounds that is
// not cut short. Null, with the reason (naming the file) in `error`, otherwise.
FreeImageBitmap load(const QString& file, QString* error);

// Writes an edit result into the edit cache as a new BMP file (uncompressed, the bitmap's own depth, palette
// and resolution), straight from the bitmap's rows. The name must not exist yet (a link counts); a failed
// write leaves no file.
QString writeCacheFile(FIBITMAP* bitmap, const QString& cacheFile);

// The save options for writing an edited page back over its page file: JPEG of good quality (75), TIFF
// (and TARGA) with the JPEG compression flag, PNG with the strongest compression, the defaults otherwise.
int saveFlags(FREE_IMAGE_FORMAT fif);
// The bitmap in a depth that the format can store: JPEG takes 8-bit grey and 24-bit colour, the other
// formats whatever the library can export; anything else becomes 24-bit colour. Null when `bitmap` fits
// already (use it as it is) and, with the reason in `error`, when the conversion fails.
FreeImageBitmap convertedForFormat(FIBITMAP* bitmap, FREE_IMAGE_FORMAT fif, QString* error);
// Writes the bitmap as the file `target` in the format its name stands for, with these options, converting
// the depth first where the format needs it.
QString writePageFile(FIBITMAP* bitmap, const QString& target, int flags);
// The same into a staged file, whose target is replaced only by its commit.
QString stagePageFile(FIBITMAP* bitmap, StagedImageFile& file, int flags);

} // namespace EditImageFiles
