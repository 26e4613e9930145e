#pragma once

#include "imaging/FreeImageBitmap.h"

#include <QString>

#include <FreeImage.h>

// The pixel work of split and merge, on FreeImage bitmaps. Positions are image pixels counted from the
// top-left pixel.
namespace SplitMerge {

// Split directions: a horizontal line gives an upper and a lower part, a vertical line a left and a right.
constexpr int SplitHorizontal = 1;
constexpr int SplitVertical = 2;
// Merge layouts.
constexpr int MergeSideBySide = 1;
constexpr int MergeOneAboveTheOther = 2;

// Whether a split of a width x height page at `pos` leaves both parts at least one row (horizontal) or one
// column (vertical); false for any other direction.
bool leavesTwoParts(int width, int height, int pos, int direction);
// The two parts of the page: rows 0..pos-1 and pos..height-1 (horizontal), or columns 0..pos-1 and
// pos..width-1 (vertical), each in the page's depth with its palette. False, with both parts null, when
// the split does not leave two parts or memory runs out.
bool split(FIBITMAP* page, int pos, int direction, FreeImageBitmap* first, FreeImageBitmap* second);

// The two pages joined as one 24-bit image: side by side (the first on the left; the shorter page centred
// vertically, with the odd white row above it) or one above the other (the first on top; the narrower page
// centred horizontally, with the odd white column right of it); the rest is white. Null, with the reason in
// `error`, for another layout, for a result beyond the bounds of CheckedImageFile (checked before anything
// is allocated) or when memory runs out.
FreeImageBitmap merged(FIBITMAP* first, FIBITMAP* second, int layout, QString* error = nullptr);

// The file of the new page that a split adds: the page file without its final extension, "-%03d" of k and
// the extension again, k = 1, 2, ... the first whose name nothing has taken yet (a link included). So
// /data/scan-0005.jpg gives /data/scan-0005-001.jpg, and the new page always lies beside the page. Empty
// when no number is free.
QString newPageFileName(const QString& pageFile);

} // namespace SplitMerge
