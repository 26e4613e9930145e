/*
 * Cuts rectangles out of 8-bit images into gapless malloc buffers, directly or after turning the
 * image upright. For the turned case the angle and rectangle come from uprightCropOf, the whole
 * image is rotated onto a canvas of its own size, and MatToByte copies the rectangle out. The
 * caller owns the buffer after a return of 0.
 */
#include "PackedBuffer.h"

#include "OpenCvGuard.h"
#include "RegionGeometry.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

int MatToByte(cv::Mat srcImg, unsigned char** pdst, cv::Rect rect, PackedGeometry* geometry) {
    // The intersection equals rect only when rect lies fully inside: x 90 with width 20 on a
    // 100-pixel-wide image shrinks to width 10 and is refused.
    if (!pdst || srcImg.empty() || srcImg.dims != 2 || srcImg.depth() != CV_8U || rect.width <= 0 ||
        rect.height <= 0 || (rect & cv::Rect(0, 0, srcImg.cols, srcImg.rows)) != rect)
        return -1;
    const size_t channels = size_t(srcImg.channels());
    const size_t bytesPerLine = size_t(rect.width) * channels;
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytesPerLine * size_t(rect.height)));
    if (!buffer)
        return -1;
    // Rows are copied singly because the source may have padding between them. The pixel offset is
    // scaled by the channel count, so x = 10 starts at byte 30 with three channels.
    for (int r = 0; r < rect.height; ++r)
        std::memcpy(buffer + bytesPerLine * size_t(r),
                    srcImg.ptr<unsigned char>(rect.y + r) + rect.x * channels, bytesPerLine);
    *pdst = buffer;
    if (geometry) {
        geometry->lines = rect.height;
        geometry->pixels_per_line = rect.width;
        geometry->bytes_per_line = int(bytesPerLine);
    }
    return 0;
}

int packUprightRegion(const cv::Mat& image, const cv::RotatedRect& region, unsigned char** pdst,
                      cv::Rect* rect, PackedGeometry* geometry) {
    if (image.empty() || image.depth() != CV_8U)
        return -1;
    const UprightCrop crop = uprightCropOf(region, image.size());
    if (crop.rect.width <= 0 || crop.rect.height <= 0)
        return -1;
    return withoutOpenCvExceptions(-1, [&] {
        // Scale 1.0 keeps the region's size in pixels, so the crop rectangle still fits it after
        // the turn.
        const cv::Mat turn = cv::getRotationMatrix2D(region.center, crop.rotation, 1.0);
        cv::Mat upright(image.size(), image.type(), cv::Scalar::all(0));
        cv::warpAffine(image, upright, turn, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
        if (MatToByte(upright, pdst, crop.rect, geometry) != 0)
            return -1;
        if (rect)
            *rect = crop.rect;
        return 0;
    });
}
