#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Reads a page file as an image: through Qt's readers, and through FreeImage (which writes the pages) for
// formats Qt cannot read here, such as TIFF, and for files Qt's reader gives up on.
//
// Pages at 600 and 1200 dpi are far larger than Qt's default allocation limit for one image (128 MB): a
// 1200-dpi colour page decodes to about 560 MB. The loader lets every page the program writes through and
// still refuses images beyond `MaxPageMegabytes`.
class PageImageLoader {
public:
    // Largest decoded page, in megabytes of 32-bit pixels.
    static constexpr int MaxPageMegabytes = 1024;

    // The whole page; a null image when the file cannot be read. sourceDepth receives the bits per pixel
    // of the file (1 for a line-art page).
    static QImage load(const QString& file, int* sourceDepth = nullptr);
    // The page decoded straight to `sizeFor(page size)` (fast scaling). JPEG is decoded at reduced size and
    // uncompressed BMP reads only the rows it needs, both far faster than a full decode. An invalid size asks
    // for the page's own size, an empty one gives a null image.
    static QImage loadScaled(const QString& file, const std::function<QSize(QSize)>& sizeFor,
                             int* sourceDepth = nullptr);

    // Raises Qt's allocation limit for images to MaxPageMegabytes, once per process. Call it from the GUI
    // thread before worker threads decode pages (the limit is one process-wide value).
    static void allowLargePages();
    // Whether a page of this size stays within MaxPageMegabytes.
    static bool withinLimit(QSize size);
};
