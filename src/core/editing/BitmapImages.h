#pragma once

#include <QImage>

#include <FreeImage.h>

// What the window shows of a bitmap the page work holds in memory, made without writing it to a file and
// reading it back.
namespace BitmapImages {

// The bitmap as a 32-bit image (QImage::Format_RGB32, rows from the top) through its palette where it has
// one, converted on every core. Null for a kind of bitmap the page view cannot show, or when memory runs out.
QImage displayImage(FIBITMAP* bitmap);

// The image in the 32-bit form the page view paints (RGB32, or premultiplied ARGB32 where it has alpha);
// unchanged when it is one already. Converting a 1200-dpi grey page takes tens of milliseconds, so it is done
// before the image reaches the window's thread.
QImage paintableImage(const QImage& image);

// The page list's thumbnail of an image: 100 pixels high, 100 * width / height wide (truncated, at least 1),
// each pixel the image's pixel under its centre. Null for a null image.
QImage thumbnail(const QImage& image);
// The same of a bitmap, converting only the rows the thumbnail needs.
QImage thumbnail(FIBITMAP* bitmap);

} // namespace BitmapImages
