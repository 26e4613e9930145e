#pragma once

#include <QImage>

#include <FreeImage.h>

// What the window shows of a bitmap the page work holds in memory, made without writing it to a file and
// reading it back.
namespace BitmapImages {

// The bitmap as a 32-bit image (QImage::Format_RGB32, rows from the top) through its palette where it has
// one, converted on every core. Null for a kind of bitmap the page view cannot show, or when memory runs out.
QImage displayImage(FIBITMAP* bitmap);

// The page list's thumbnail of an image: 100 pixels high, 100 * width / height wide (truncated, at least 1),
// each pixel the image's pixel under its centre. Null for a null image.
QImage thumbnail(const QImage& image);
// The same of a bitmap, converting only the rows the thumbnail needs.
QImage thumbnail(FIBITMAP* bitmap);

} // namespace BitmapImages
