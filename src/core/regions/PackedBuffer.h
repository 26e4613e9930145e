#pragma once

#include <opencv2/core.hpp>

#include <cstdlib>
#include <memory>

// Size of one packed pixel buffer: `lines` rows of `bytes_per_line` bytes (pixels_per_line pixels of the
// image's channel count each), first row first, no gap between rows.
struct PackedGeometry {
    int lines = 0;
    int pixels_per_line = 0;
    int bytes_per_line = 0;
};

// Packed buffers are allocated with malloc and released by their owner with free; this holder does it.
struct PackedBufferFree {
    void operator()(unsigned char* buffer) const { std::free(buffer); }
};
using PackedBufferPtr = std::unique_ptr<unsigned char, PackedBufferFree>;

// Copies the rectangle `rect` of an 8-bit image into a new packed buffer stored through `pdst`, and its
// size into `geometry` (when given). Returns 0, or -1 (leaving both untouched) for an empty image, an
// image that is not 8 bits per channel, an empty rectangle or one that does not lie inside the image, or
// when the buffer cannot be allocated.
int MatToByte(cv::Mat srcImg, unsigned char** pdst, cv::Rect rect, PackedGeometry* geometry = nullptr);

// Turns `image` upright about the region's centre (bilinear, black where no source pixel falls), cuts the
// region's upright rectangle out of it and packs it. `rect` receives the rectangle in the turned image's
// coordinates. Returns 0 or -1 like MatToByte.
int packUprightRegion(const cv::Mat& image, const cv::RotatedRect& region, unsigned char** pdst,
                      cv::Rect* rect, PackedGeometry* geometry = nullptr);
