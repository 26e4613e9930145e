#pragma once

#include "regions/PackedBuffer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

// Pages with known regions for the region routines, and read-back of what they cut.
namespace RegionFixtures {

constexpr uchar BlockGrey = 80;
constexpr uchar MarkerGrey = 0;
constexpr uchar PaperGrey = 255;

// A white colour page with a grey block of `blockSize` centred at `centre`, a black square marker in the
// block's top-left corner, the whole block turned by `degrees` about its centre (positive: clockwise on
// screen). `blockColour` replaces the block's grey (the marker stays black).
inline cv::Mat blockPage(cv::Size pageSize, cv::Size blockSize, cv::Point2f centre, double degrees,
                         cv::Scalar blockColour = cv::Scalar::all(BlockGrey)) {
    cv::Mat block(pageSize, CV_8UC3, cv::Scalar::all(PaperGrey));
    const cv::Rect upright(int(centre.x) - blockSize.width / 2, int(centre.y) - blockSize.height / 2,
                           blockSize.width, blockSize.height);
    const cv::Rect wholePage(0, 0, pageSize.width, pageSize.height);
    block(upright & wholePage).setTo(blockColour);
    const int marker = std::min(blockSize.width, blockSize.height) / 4;
    block(cv::Rect(upright.x + 8, upright.y + 8, marker, marker) & wholePage)
        .setTo(cv::Scalar::all(MarkerGrey));
    if (degrees == 0)
        return block;
    // OpenCV turns counter-clockwise for a positive angle.
    const cv::Mat turn = cv::getRotationMatrix2D(centre, -degrees, 1.0);
    cv::Mat page;
    cv::warpAffine(block, page, turn, pageSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar::all(PaperGrey));
    return page;
}

// A one-channel image thresholded at 128 (dark pixels 0), as a thresholded page is handed over.
inline cv::Mat thresholded(const cv::Mat& colour) {
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::Mat binary;
    cv::threshold(grey, binary, 128, 255, cv::THRESH_BINARY);
    return binary;
}

// A packed buffer of a three-channel image, as an image (a copy; the buffer is released).
inline cv::Mat unpack(unsigned char* buffer, const PackedGeometry& geometry, int type = CV_8UC3) {
    PackedBufferPtr owner(buffer);
    return cv::Mat(geometry.lines, geometry.pixels_per_line, type, buffer, size_t(geometry.bytes_per_line))
        .clone();
}

// The centre of the black marker in a cut region, as fractions of the region's width and height.
inline cv::Point2d markerPosition(const cv::Mat& crop) {
    cv::Mat grey;
    if (crop.channels() == 3)
        cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
    else
        grey = crop;
    const cv::Moments moments = cv::moments(grey < 40, true);
    if (moments.m00 == 0)
        return {-1, -1};
    return {moments.m10 / moments.m00 / crop.cols, moments.m01 / moments.m00 / crop.rows};
}

} // namespace RegionFixtures
