/*
 * Wraps or unpacks raw page rows into OpenCV matrices, and flattens colour matrices to their
 * darkest channel. The two functions share no state, and unfit input, an OpenCV exception or
 * failed allocation comes back as an empty image or -1.
 */
#include "ImageConversion.h"

#include "OpenCvGuard.h"
#include "imaging/CheckedImageFile.h"

#include <algorithm>
#include <cstdint>

int togray(cv::Mat mat_CV_8UC3, cv::Mat& mat_dst) {
    if (mat_CV_8UC3.empty() || mat_CV_8UC3.type() != CV_8UC3)
        return -1;
    return withoutOpenCvExceptions(-1, [&] {
        // Filled apart from `mat_dst` and assigned only once complete, so a throw leaves the
        // output untouched and source and destination may be the same matrix.
        cv::Mat grey(mat_CV_8UC3.size(), CV_8UC3);
        for (int y = 0; y < mat_CV_8UC3.rows; ++y) {
            const cv::Vec3b* in = mat_CV_8UC3.ptr<cv::Vec3b>(y);
            cv::Vec3b* out = grey.ptr<cv::Vec3b>(y);
            for (int x = 0; x < mat_CV_8UC3.cols; ++x) {
                const uchar m = std::min(in[x][0], std::min(in[x][1], in[x][2]));
                out[x] = cv::Vec3b(m, m, m);
            }
        }
        mat_dst = grey;
        return 0;
    });
}

cv::Mat pageBufferImage(const unsigned char* src, int width, int height, int byteline, int bpp) {
    // A page larger than any page may be is no page: its working copies would take gigabytes.
    if (!src || byteline <= 0 || !CheckedImageFile::withinBounds(width, height, bpp))
        return {};
    // The page stays read-only: the routines only read their working image or copy it.
    auto* bytes = const_cast<unsigned char*>(src);
    return withoutOpenCvExceptions(cv::Mat(), [&]() -> cv::Mat {
        switch (bpp) {
        case 24:
            if (int64_t(byteline) < int64_t(width) * 3)
                return {};
            // This matrix only borrows the bytes, as do plain copies of it; the caller must keep
            // the page buffer alive while they are in use.
            return cv::Mat(height, width, CV_8UC3, bytes, size_t(byteline));
        case 8:
            if (byteline < width)
                return {};
            return cv::Mat(height, width, CV_8UC1, bytes, size_t(byteline));
        case 1: {
            // Rounds up to whole bytes: 10 pixels need (10 + 7) / 8 = 2.
            if (int64_t(byteline) < (int64_t(width) + 7) / 8)
                return {};
            cv::Mat image(height, width, CV_8UC1);
            for (int y = 0; y < height; ++y) {
                const unsigned char* line = src + size_t(byteline) * size_t(y);
                uchar* out = image.ptr<uchar>(y);
                // Pixel 10 is read from byte 1, shifted right by 7 - 2 = 5.
                for (int x = 0; x < width; ++x)
                    out[x] = (line[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            }
            return image;
        }
        default:
            return {};
        }
    });
}
