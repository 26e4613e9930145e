#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Geometry shared by the region routines.
//
// The routines read minimum-area rectangles in the convention of older OpenCV releases: the angle lies in
// [-90, 0). OpenCV 4.5.1 and later report it in (0, 90]; every rectangle goes through
// normaliseRotatedRect (or legacyMinAreaRect) right after it is made, or upright pages would be cut upside
// down.

// The same rectangle with its angle in [-90, 0): each step of 90 degrees swaps width and height.
cv::RotatedRect normaliseRotatedRect(cv::RotatedRect rect);
// cv::minAreaRect of the points, normalised.
cv::RotatedRect legacyMinAreaRect(const std::vector<cv::Point>& points);

// The largest region by minimum-area rectangle (areas compared in single precision). Contours are taken in
// the order given; a later one replaces the candidate only when strictly larger, so ties keep the earlier.
// Returns the index of the chosen contour, or -1 when there is none; `rect` receives its rectangle.
int largestRotatedRegion(const std::vector<std::vector<cv::Point>>& contours, cv::RotatedRect* rect);
// The same choice by upright bounding rectangle (integer areas).
int largestUprightRegion(const std::vector<std::vector<cv::Point>>& contours, cv::Rect* rect);

// How a rotated region is turned upright and cut out.
struct UprightCrop {
    // Degrees to turn the image about the region's centre (positive: counter-clockwise on screen).
    double rotation = 0;
    // The rectangle of the turned image that holds the region, limited to the image.
    cv::Rect rect;
};
// For a rectangle steeper than 45 degrees the sides swap and the turn is a + 90; otherwise the turn is a.
UprightCrop uprightCropOf(const cv::RotatedRect& region, cv::Size imageSize);
