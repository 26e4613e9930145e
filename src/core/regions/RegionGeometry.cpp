/*
 * Picks the largest contour by rectangle area and works out the turn and cut that set it upright.
 * Rotated rectangles are normalised as they are made, because uprightCropOf decides from the angle
 * alone which side becomes the width. The functions share no state, and without contours the
 * output rectangle stays untouched.
 */
#include "RegionGeometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

cv::RotatedRect normaliseRotatedRect(cv::RotatedRect rect) {
    // An infinite angle stays infinite after each step, so the loops would never end.
    if (!std::isfinite(rect.angle))
        return rect;
    // An angle of 90 with sides 200 x 100 passes through 0 (100 x 200) and ends at -90 (200 x
    // 100).
    while (rect.angle >= 0.0f) {
        rect.angle -= 90.0f;
        std::swap(rect.size.width, rect.size.height);
    }
    while (rect.angle < -90.0f) {
        rect.angle += 90.0f;
        std::swap(rect.size.width, rect.size.height);
    }
    return rect;
}

cv::RotatedRect legacyMinAreaRect(const std::vector<cv::Point>& points) {
    return normaliseRotatedRect(cv::minAreaRect(points));
}

int largestRotatedRegion(const std::vector<std::vector<cv::Point>>& contours, cv::RotatedRect* rect) {
    int chosen = -1;
    float chosenArea = 0.0f;
    cv::RotatedRect chosenRect;
    for (size_t i = 0; i < contours.size(); ++i) {
        const cv::RotatedRect candidate = legacyMinAreaRect(contours[i]);
        const float area = candidate.size.width * candidate.size.height;
        // The first contour is taken even with area 0, so a non-empty list yields an index.
        if (chosen < 0 || area > chosenArea) {
            chosen = int(i);
            chosenArea = area;
            chosenRect = candidate;
        }
    }
    if (chosen >= 0 && rect)
        *rect = chosenRect;
    return chosen;
}

int largestUprightRegion(const std::vector<std::vector<cv::Point>>& contours, cv::Rect* rect) {
    int chosen = -1;
    cv::Rect chosenRect;
    for (size_t i = 0; i < contours.size(); ++i) {
        const cv::Rect candidate = cv::boundingRect(contours[i]);
        if (chosen < 0 || candidate.area() > chosenRect.area()) {
            chosen = int(i);
            chosenRect = candidate;
        }
    }
    if (chosen >= 0 && rect)
        *rect = chosenRect;
    return chosen;
}

UprightCrop uprightCropOf(const cv::RotatedRect& region, cv::Size imageSize) {
    UprightCrop crop;
    int width = 0;
    int height = 0;
    // At -80 a 300 x 200 region is cut as 200 x 300 after a turn of 10.
    if (std::fabs(region.angle) > 45.0f) {
        width = int(region.size.height);
        height = int(region.size.width);
        crop.rotation = double(region.angle) + 90.0;
    } else {
        width = int(region.size.width);
        height = int(region.size.height);
        crop.rotation = double(region.angle);
    }
    const int x = std::max(0, int(region.center.x - float(width / 2)));
    const int y = std::max(0, int(region.center.y - float(height / 2)));
    crop.rect = cv::Rect(x, y, std::min(width, imageSize.width - x), std::min(height, imageSize.height - y));
    return crop;
}
