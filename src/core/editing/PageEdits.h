#pragma once

#include "imaging/FreeImageBitmap.h"

#include <QString>

#include <FreeImage.h>

// The pixel work of the page edits, on FreeImage bitmaps. An area (x, y, w, h) means the w columns from x
// and the h rows from y, counted from the top-left pixel of the image (FreeImage itself numbers its rows
// from the bottom). The edits work on pages of 1, 8, 24 and 32 bits; palette pages are painted with the
// palette entry of the wanted colour, whatever the order of their palette.

// Clips the area to an image of image_width x image_height. 0 when nothing of it lies inside (the area is
// then left as it was), else 1; the clipped width or height may be 0.
int correct_slide(int image_width, int image_height, int* x, int* y, int* width, int* height);

// Paints every pixel outside the area white (`iswhite`) or black, in place: the rows above and below the
// area whole, and in the area's rows the columns left and right of it. Nothing changes when no part of the
// area lies inside the image.
void remove_blackboard(FIBITMAP* bitmap, int pos_x, int pos_y, int width, int height, bool iswhite);

namespace PageEdits {

// Grey level below which a deskewed line-art page turns black again.
constexpr int LineArtThreshold = 37;

// The palette entry whose colour lies nearest to (red, green, blue); -1 for a bitmap without palette.
int paletteIndex(FIBITMAP* bitmap, int red, int green, int blue);

// Turned by a multiple of 90 degrees counter-clockwise, exactly (width and height swap for 90 and 270),
// in any depth. Null for another angle or when memory runs out.
FreeImageBitmap quarterTurned(FIBITMAP* bitmap, int degrees);
// Turned clockwise by `degrees` about its centre, enlarged to hold the whole turned image, the uncovered
// corners white (see FreeAngleRotation). A line-art page is turned in grey and brought back to 1 bit with
// LineArtThreshold (black first in its palette); a palette page that is not plain grey comes back in 24-bit
// colour. The resolution stays, x and y exchanged when the page ends up on its side. Null when memory runs
// out.
FreeImageBitmap deskewed(FIBITMAP* bitmap, int degrees);
// Why a deskew by `degrees` is refused (the enlarged page would be beyond the bounds of CheckedImageFile),
// or an empty text; deskewed() gives a null bitmap for such a turn.
QString turnRefusal(FIBITMAP* bitmap, int degrees);
// The rotate edit: a multiple of 90 turns counter-clockwise exactly, any other angle clockwise as a deskew.
FreeImageBitmap rotated(FIBITMAP* bitmap, int degrees);

// The pixels of the area (clipped to the image) as a new image. Pages of 8, 24 and 32 bits keep their
// depth; a line-art page gives an 8-bit grey crop. Null when the clipped area is empty or memory runs out.
FreeImageBitmap cropped(FIBITMAP* bitmap, int x, int y, int width, int height);
// Sets every pixel of the area (clipped to the image) to the colour; on a 32-bit page the fourth byte stays.
// False, with nothing changed, when no part of the area lies inside the image.
bool wipe(FIBITMAP* bitmap, int x, int y, int width, int height, int red, int green, int blue);

// Whether the edits can paint on a bitmap of this depth as it is (1, 8, 24 or 32 bits).
bool paintableDepth(FIBITMAP* bitmap);

} // namespace PageEdits
