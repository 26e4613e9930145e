#pragma once

#include "common/FixedPaths.h"

#include <QString>

// Checks the size of the page region against the expected one. The page buffer is `height` rows of
// `byteline` bytes of `bpp` bits per pixel (24: three channels, 8: grey, 1: line art with the leftmost
// pixel in the most significant bit and a set bit black). The largest dark region's height and width are
// compared with `length_detection` and `width_detection` (pixels): the check fails when either differs by
// more than a factor of 1.1 either way. A region of at most 1000 pixels in area (or none) passes, since
// there is nothing to measure. Returns 0 when the check passes and -1 when it fails or the page is unfit.
//
// Each failed size check appends one line to `logFile` (no log when empty). The file is opened without
// following a link and only when it is a regular file; when it cannot be opened the line is dropped.
int autoLengthDetection(const unsigned char* src, int width, int height, int byteline, int bpp,
                        int length_detection, int width_detection,
                        const QString& logFile = FixedPaths::debugLogFile());
