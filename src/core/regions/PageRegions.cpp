/*
 * Cuts one main region, or every large enough one, out of a raw page. Both routines take two
 * images from workingImages: the page itself, which supplies the pixels that are cut out, and a
 * darkest-channel grey, which is thresholded to find the regions. The page image shares the
 * caller's buffer, so that buffer must stay valid for the whole call.
 */
#include "PageRegions.h"

#include "ImageConversion.h"
#include "OpenCvGuard.h"
#include "RegionDetection.h"
#include "RegionGeometry.h"
#include "RegionLog.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace {

// The page buffer as an image (colour or grey) and the grey image the page routines look for regions in:
// the smallest channel of each pixel. False for a page that does not fit.
bool workingImages(const unsigned char* src, int width, int height, int byteline, int bpp, cv::Mat* page,
                   cv::Mat* grey) {
    // Line art is refused here even though pageBufferImage could expand it.
    if (bpp != 24 && bpp != 8)
        return false;
    *page = pageBufferImage(src, width, height, byteline, bpp);
    if (page->empty())
        return false;
    // For a grey page both outputs share the caller's bytes, so callers must put thresholded or
    // inverted results into another image.
    if (page->type() == CV_8UC1) {
        *grey = *page;
        return true;
    }
    cv::Mat minimum;
    if (togray(*page, minimum) != 0)
        return false;
    // All three channels are equal at this point, so the weighted conversion keeps the value and
    // merely drops to one channel.
    cv::cvtColor(minimum, *grey, cv::COLOR_BGR2GRAY);
    return true;
}

} // namespace

int autoCropDeskew(const unsigned char* src, unsigned char** pdst, int width, int height, int byteline,
                   int bpp, PackedGeometry* geometry) {
    if (!pdst)
        return -1;
    return withoutOpenCvExceptions(-1, [&] {
        cv::Mat page;
        cv::Mat grey;
        if (!workingImages(src, width, height, byteline, bpp, &page, &grey))
            return -1;
        cv::Mat binary;
        // Dark parts stay 0 here because FindROI_1 does its own inversion and FindROI_2 expects
        // the image as it is.
        cv::threshold(grey, binary, 128, 255, cv::THRESH_BINARY);
        cv::Rect rect;
        // A failed first attempt leaves pdst unset, so the second one cannot overwrite a buffer
        // that still needs freeing.
        if (FindROI_1(page, binary, pdst, rect, geometry) == 0)
            return 0;
        return FindROI_2(page, binary, pdst, rect, geometry) == 0 ? 0 : -1;
    });
}

int multiImageCrop(const unsigned char* src, std::vector<PackedRegion>* pdst, int width, int height,
                   int byteline, int bpp) {
    if (!pdst)
        return -1;
    return withoutOpenCvExceptions(-1, [&] {
        cv::Mat page;
        cv::Mat grey;
        if (!workingImages(src, width, height, byteline, bpp, &page, &grey))
            return -1;
        cv::Mat binary;
        // Inverting before the threshold moves the limit: grey 126 becomes 129 and counts as dark,
        // while 127 becomes 128 and does not. In autoCropDeskew 128 is still dark.
        cv::bitwise_not(grey, binary);
        cv::threshold(binary, binary, 128, 255, cv::THRESH_BINARY);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        qCDebug(regionsLog, "contours.size() %d", int(contours.size()));
        // Regions gather in a local list, so an error halfway frees the buffers cut so far and
        // leaves pdst as it was.
        std::vector<PackedRegion> regions;
        for (const std::vector<cv::Point>& contour : contours) {
            const cv::RotatedRect region = legacyMinAreaRect(contour);
            if (region.size.width * region.size.height < 1000.0f)
                continue;
            PackedRegion packed;
            unsigned char* buffer = nullptr;
            // One region that cannot be packed fails the whole page; no partial list is returned.
            if (packUprightRegion(page, region, &buffer, &packed.rect, &packed.geometry) != 0)
                return -1;
            // The holder takes the buffer before push_back, which may throw for lack of memory and
            // would otherwise leak it.
            packed.buffer.reset(buffer);
            regions.push_back(std::move(packed));
        }
        if (regions.empty()) {
            std::printf("\n 0 个区域");
            std::fflush(stdout);
            return -1;
        }
        *pdst = std::move(regions);
        return int(pdst->size());
    });
}
