#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Reads a page file as an image: through Qt's readers, and through FreeImage (which writes the pages) for
// formats Qt cannot read here, such as TIFF.
class PageImageLoader {
public:
    // The whole page; a null image when the file cannot be read. sourceDepth receives the bits per pixel
    // of the file (1 for a line-art page).
    static QImage load(const QString& file, int* sourceDepth = nullptr);
    // The page decoded straight to `size` (fast scaling; JPEG is decoded at reduced size, which is much
    // faster than a full decode). An empty size asks for the page's own size.
    static QImage loadScaled(const QString& file, const std::function<QSize(QSize)>& sizeFor,
                             int* sourceDepth = nullptr);
};
