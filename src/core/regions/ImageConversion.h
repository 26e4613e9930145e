#pragma once

#include <opencv2/core.hpp>

// Grey by channel minimum: every pixel of the 8-bit three-channel `mat_CV_8UC3` gets the smallest of its
// channel values in all three channels of `mat_dst` (made the same size and type). Returns 0, or -1 for
// any other image (`mat_dst` untouched).
int togray(cv::Mat mat_CV_8UC3, cv::Mat& mat_dst);

// A page buffer of `height` rows of `byteline` bytes as an image: 24 bits per pixel as three channels and
// 8 bits as one, both sharing the buffer's bytes (never written through); 1 bit per pixel (leftmost pixel
// in the most significant bit, a set bit black) as a new one-channel image of 0 (black) and 255. An empty
// image for a missing buffer, a size that is not positive, a line too short for its pixels or another depth.
cv::Mat pageBufferImage(const unsigned char* src, int width, int height, int byteline, int bpp);
