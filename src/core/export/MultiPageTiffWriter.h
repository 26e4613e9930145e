#pragma once

#include <QString>

struct tiff;

// Writes a multi-page TIFF file page after page with libtiff: each page is decoded (FreeImage), written
// and released before the next, so neither memory nor any cache grows with the page count, and no page
// is encoded twice. Pages are stored losslessly as FreeImage stores TIFF pages by default: CCITT G4 for
// black-and-white pages, LZW for all others. Files that may pass 4 GB are written as BigTIFF.
class MultiPageTiffWriter {
public:
    enum class Append { Added, Unreadable, WriteFailed };

    MultiPageTiffWriter() = default;
    ~MultiPageTiffWriter();
    MultiPageTiffWriter(const MultiPageTiffWriter&) = delete;
    MultiPageTiffWriter& operator=(const MultiPageTiffWriter&) = delete;

    // Creates `path` (replacing it); `bigTiff` chooses 64-bit offsets.
    bool open(const QString& path, bool bigTiff, QString* error);
    // Adds the image file as the next page, read in the format its name says. Unreadable: nothing was
    // written and the file goes on; WriteFailed: the file is unusable.
    Append appendPage(const QString& file, QString* error);
    // Completes the file: false when it could not be written whole.
    bool close(QString* error);
    int pageCount() const { return m_pages; }

    // The uncompressed size of an image file's pixels, from its header; -1 when it cannot be read.
    static qint64 pixelBytes(const QString& file);
    // Above this many uncompressed bytes in all, a file is written as BigTIFF (LZW may expand data that
    // does not compress, and a classic TIFF file ends at 4 GB).
    static constexpr qint64 ClassicLimit = 2500LL * 1000 * 1000;

private:
    tiff* m_tiff = nullptr;
    int m_pages = 0;
};
