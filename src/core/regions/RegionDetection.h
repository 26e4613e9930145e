#pragma once

#include "PackedBuffer.h"

#include <opencv2/core.hpp>

// Finding the main region of an image and cutting it out. Each routine returns 0 when it found a region
// and -1 when there is none or its input is unfit (empty, wrong type, sizes that differ); on -1 the
// outputs are left untouched. None throws.

// The largest dark region: the contours of the zero pixels of the one-channel 8-bit `srcImg1` (same size
// as `srcImg`), chosen by minimum-area rectangle, at least 1000 pixels in area. `srcImg` is turned upright
// about the region's centre and the region cut out into a packed buffer (`pdst`, size in `geometry`);
// `rec` receives the cut rectangle in the turned image's coordinates.
int FindROI_1(cv::Mat srcImg, const cv::Mat& srcImg1, unsigned char** pdst, cv::Rect& rec,
              PackedGeometry* geometry = nullptr);

// The last contour of the non-zero pixels of the one-channel 8-bit `binImg` whose minimum-area rectangle is
// wider and higher than half the image and narrower than the image less 5 pixels. Its upright bounding
// rectangle of `srcImg`, limited to the image, is packed (never turned); `rec` becomes (0, 0, width,
// height) of the crop.
int FindROI_2(cv::Mat srcImg, const cv::Mat& binImg, unsigned char** pdst, cv::Rect& rec,
              PackedGeometry* geometry = nullptr);

// The largest bright region: `src` (made grey from red-green-blue when `type` is 16, an 8-bit three-channel
// image; otherwise `src` itself must be one 8-bit channel) thresholded at 80, its largest upright bounding
// rectangle above 999 pixels in area. On 0 `dst` is that rectangle of `src` (sharing its pixels); on -1 for
// no region it holds the thresholded image (for unfit input it is untouched). `type` must be `src`'s type.
int autoCut(const cv::Mat& src, cv::Mat& dst, int type);
