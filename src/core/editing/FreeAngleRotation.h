#pragma once

#include "imaging/FreeImageBitmap.h"

#include <QSize>

#include <FreeImage.h>

// Turning a page by any whole angle, the way pages have always been turned here: first by the quarter turns
// that bring the rest of the angle into -45 .. 45 degrees, then by that rest as three shears (horizontal,
// vertical, horizontal), each interpolating linearly between two neighbouring pixels. The result is enlarged
// to hold the whole turned page and the uncovered corners are white. The shears run through OpenCV's
// warpAffine, which spreads each of them over every core; so do the quarter turns.
namespace FreeAngleRotation {

// The quarter turns (0 to 3, counter-clockwise) and the rest in [-45, 45) that make up `degrees`.
struct Split {
    int quarterTurns = 0;
    int rest = 0;
};
Split split(int counterClockwiseDegrees);

// The size of a width x height page turned counter-clockwise by `degrees`.
QSize turnedSize(QSize page, int counterClockwiseDegrees);

// The bitmap (8-bit grey with a plain grey palette, 24 or 32 bits) turned counter-clockwise by `degrees`
// (on the screen, rows counted from the top), white where no page pixel lands (the fourth byte of a 32-bit
// page too). The resolution is not set. Null for another kind of bitmap or when memory runs out.
FreeImageBitmap turned(FIBITMAP* bitmap, int counterClockwiseDegrees);

// The bitmap turned counter-clockwise by `turns` quarter turns (on the screen), exactly, in any depth: 8, 24
// and 32 bits on every core, other depths by the image library. Null when memory runs out.
FreeImageBitmap quarterTurned(FIBITMAP* bitmap, int counterClockwiseTurns);

} // namespace FreeAngleRotation
