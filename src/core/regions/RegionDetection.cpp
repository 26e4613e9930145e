/*
 * Locates a document on a page in three ways. FindROI_1 takes the largest dark region and packs it
 * turned upright, FindROI_2 looks for a contour spanning more than half the page and packs its
 * bounding box unturned, and autoCut returns the largest bright region as a view of the source.
 * The first two search a thresholded image but cut from the source, so both images must match in
 * size.
 */
#include "RegionDetection.h"

#include "OpenCvGuard.h"
#include "RegionGeometry.h"
#include "RegionLog.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr float MinimumRegionArea = 1000.0f;

// The source may have several channels, but the binary needs exactly one, as findContours
// requires.
bool fitPair(const cv::Mat& image, const cv::Mat& binary) {
    return !image.empty() && image.dims == 2 && image.depth() == CV_8U && !binary.empty() &&
           binary.type() == CV_8UC1 && binary.size() == image.size();
}

} // namespace

int FindROI_1(cv::Mat srcImg, const cv::Mat& srcImg1, unsigned char** pdst, cv::Rect& rec,
              PackedGeometry* geometry) {
    if (!pdst || !fitPair(srcImg, srcImg1))
        return -1;
    return withoutOpenCvExceptions(-1, [&] {
        cv::Mat mask;
        // The inversion goes into its own mask because autoCropDeskew hands the same binary to
        // FindROI_2 afterwards.
        cv::bitwise_not(srcImg1, mask);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        qCDebug(regionsLog, "contours.size() %d", int(contours.size()));
        cv::RotatedRect region;
        if (largestRotatedRegion(contours, &region) < 0)
            return -1;
        qCDebug(regionsLog) << "angle:" << region.angle << "centre" << region.center.x << region.center.y
                            << "size" << region.size.width << region.size.height;
        // This is the area of the rotated rectangle, not a count of dark pixels; 40 x 25 is just
        // enough.
        if (region.size.width * region.size.height < MinimumRegionArea)
            return -1;
        return packUprightRegion(srcImg, region, pdst, &rec, geometry);
    });
}

int FindROI_2(cv::Mat srcImg, const cv::Mat& binImg, unsigned char** pdst, cv::Rect& rec,
              PackedGeometry* geometry) {
    if (!pdst || !fitPair(srcImg, binImg))
        return -1;
    return withoutOpenCvExceptions(-1, [&] {
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        // Bright parts are the foreground here, as nothing is inverted. The tree mode also returns
        // the borders of holes, so a dark document inside a bright page can be found.
        cv::findContours(binImg, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
        qCDebug(regionsLog, "contours.size() %d", int(contours.size()));
        // The halves are cut to whole pixels: 2481 columns give a minimum of 1240, which a
        // candidate must exceed. The maximum of 2476 rules out the outline of the page itself, and
        // height has no such upper limit.
        const float minWidth = float(int(binImg.cols * 0.5));
        const float minHeight = float(int(binImg.rows * 0.5));
        const float maxWidth = float(binImg.cols - 5);
        bool found = false;
        cv::Rect bounds;
        // The loop does not stop at a match, so with several candidates the last in contour order
        // is used, whatever its size.
        for (const std::vector<cv::Point>& contour : contours) {
            const cv::RotatedRect candidate = legacyMinAreaRect(contour);
            if (candidate.size.width > minWidth && candidate.size.height > minHeight &&
                candidate.size.width < maxWidth) {
                bounds = candidate.boundingRect();
                found = true;
            }
        }
        if (!found)
            return -1;
        // The bounding box of a tilted rectangle can reach past the page edge, and MatToByte
        // refuses a rectangle that does.
        const cv::Rect crop = bounds & cv::Rect(0, 0, srcImg.cols, srcImg.rows);
        // A region's bounding rectangle always meets the image; an empty crop means unfit input.
        if (crop.width <= 0 || crop.height <= 0 || MatToByte(srcImg, pdst, crop, geometry) != 0)
            return -1;
        // rec describes the packed buffer here and so starts at 0, 0, whereas FindROI_1 gives a
        // position in the turned image.
        rec = cv::Rect(0, 0, crop.width, crop.height);
        return 0;
    });
}

int autoCut(const cv::Mat& src, cv::Mat& dst, int type) {
    if (src.empty() || src.dims != 2 || type != src.type() || (type != CV_8UC3 && type != CV_8UC1))
        return -1;
    return withoutOpenCvExceptions(-1, [&] {
        // The threshold below works in place, so a grey source is cloned to keep src unchanged.
        cv::Mat working;
        if (type == CV_8UC3)
            cv::cvtColor(src, working, cv::COLOR_RGB2GRAY);
        else
            working = src.clone();
        // Values above 80 become 200; findContours treats any non-zero value as foreground.
        cv::threshold(working, working, 80, 200, cv::THRESH_BINARY);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(working, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        qCDebug(regionsLog, "contours.size() %d", int(contours.size()));
        cv::Rect region;
        // The region needs at least 1000 pixels of upright rectangle. On this failure dst receives
        // the thresholded image, so callers must check the result before using dst as a crop.
        if (largestUprightRegion(contours, &region) < 0 || region.area() <= 999) {
            dst = working;
            return -1;
        }
        // This is a view and not a copy: writing to dst also changes src.
        dst = src(region);
        return 0;
    });
}
