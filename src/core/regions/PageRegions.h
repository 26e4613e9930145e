#pragma once

#include "PackedBuffer.h"

#include <opencv2/core.hpp>

#include <vector>

// Region routines on a whole page buffer: `height` rows of `byteline` bytes, `width` pixels of `bpp` bits
// (24: three 8-bit channels, kept in the page's own order; 8: grey). The page is never changed, and the
// page description of the scan thread is never written: the size of every packed buffer is returned.

// The page's main region, turned upright and cut out (FindROI_1 on the page and its grey-by-minimum image
// thresholded at 128, FindROI_2 when that finds nothing). Returns 0 with the buffer in `pdst` and its size in
// `geometry`, or -1 (outputs untouched) for no region or an unfit page.
int autoCropDeskew(const unsigned char* src, unsigned char** pdst, int width, int height, int byteline,
                   int bpp, PackedGeometry* geometry = nullptr);

// One region of several cut from a page.
struct PackedRegion {
    PackedBufferPtr buffer;
    PackedGeometry geometry;
    // The cut rectangle in the coordinates of the page turned upright for this region.
    cv::Rect rect;
};

// Every dark region of the page (grey by minimum darker than 127) whose minimum-area rectangle covers at
// least 1000 pixels, in contour order, each turned upright and cut out. Returns how many regions it found
// (at least 1) with their buffers in `pdst`, or -1 (pdst untouched) for none or an unfit page.
int multiImageCrop(const unsigned char* src, std::vector<PackedRegion>* pdst, int width, int height,
                   int byteline, int bpp);
