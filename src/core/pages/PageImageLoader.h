#pragma once

#include "imaging/CheckedImageFile.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Reads a page file as an image: through Qt's readers, and through FreeImage (which writes the pages) for
// formats Qt cannot read here, such as some TIFF files, and for files Qt's reader gives up on. Every file
// passes CheckedImageFile first: only a regular file whose header reads and whose decoded size stays within
// its bounds is decoded at all.
//
// Pages at 600 and 1200 dpi are far larger than Qt's default allocation limit for one image (128 MB): a
// 1200-dpi colour page decodes to about 560 MB. The loader lets every page the program writes through and
// still refuses images beyond `MaxPageMegabytes`.
class PageImageLoader {
public:
    // Largest decoded page, in megabytes of 32-bit pixels (CheckedImageFile::MaxDecodedBytes).
    static constexpr int MaxPageMegabytes = int(CheckedImageFile::MaxDecodedBytes / (1024 * 1024));

    // The whole page; a null image when the file cannot be read. sourceDepth receives the bits per pixel
    // of the file (1 for a line-art page). `message` receives why a null image came back, or, for a page
    // that is shown though it is cut short, the notice that says so; empty otherwise.
    static QImage load(const QString& file, int* sourceDepth = nullptr, QString* message = nullptr);
    // The page decoded straight to `sizeFor(page size)` (fast scaling). JPEG is decoded at reduced size and
    // uncompressed BMP reads only the rows it needs, both far faster than a full decode. An invalid size asks
    // for the page's own size, an empty one gives a null image.
    static QImage loadScaled(const QString& file, const std::function<QSize(QSize)>& sizeFor,
                             int* sourceDepth = nullptr, QString* message = nullptr);

    // Raises Qt's allocation limit for images to MaxPageMegabytes, once per process. Call it from the GUI
    // thread before worker threads decode pages (the limit is one process-wide value).
    static void allowLargePages();
    // Whether a page of this size stays within the bounds of CheckedImageFile.
    static bool withinLimit(QSize size);
};
