#pragma once

#include <FreeImage.h>

// Rows of a FreeImage bitmap read as Qt's 32-bit pixels (B, G, R, A in memory, as QImage::Format_RGB32),
// one row at a time, so that a whole page is never converted into a second bitmap first.
namespace FreeImageRows {

// Whether convertRowTo32 can read this bitmap: 1, 4, 8, 16, 24 or 32 bits per pixel, standard type.
bool convertibleTo32(FIBITMAP* bitmap);
// Image row `row` (0 = top; FreeImage keeps the bottom row first) as opaque 32-bit pixels into `target`,
// which holds the bitmap's width times four bytes.
void convertRowTo32(FIBITMAP* bitmap, int row, unsigned char* target);

} // namespace FreeImageRows
