#include "FreeAngleRotation.h"

#include "editing/RowBands.h"

#include "regions/OpenCvGuard.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace {

// The three shears of a turn by `rest` degrees (-45 .. 45) of a width x height page, as the image library
// has always placed them: the sizes of the three steps and the offset of each shear, in the bitmap's own
// rows (the bottom row first), where the turn runs the other way round.
struct Shears {
    int width1 = 0, height1 = 0;
    int width2 = 0, height2 = 0;
    int width3 = 0, height3 = 0;
    double tangent = 0; // of half the angle
    double sine = 0;
    double firstOffset = 0;  // of row 0 in the first shear
    double secondOffset = 0; // of column 0 in the second
    double thirdOffset = 0;  // of row 0 in the third
};

Shears shearsFor(int width, int height, int rest) {
    const double radians = -double(rest) * M_PI / 180.0;
    const double s = std::sin(radians);
    const double c = std::cos(radians);
    const double t = std::tan(radians / 2);
    Shears shears;
    shears.tangent = t;
    shears.sine = s;
    shears.width1 = width + int(unsigned(double(height) * std::fabs(t) + 0.5));
    shears.height1 = height;
    shears.width2 = shears.width1;
    shears.height2 = int(unsigned(double(width) * std::fabs(s) + double(height) * c + 0.5)) + 1;
    shears.width3 = int(unsigned(double(height) * std::fabs(s) + double(width) * c + 0.5)) + 1;
    shears.height3 = shears.height2;
    // Each row or column moves by its offset; the pixel centre, half a pixel in, sets the first shear's.
    shears.firstOffset = t >= 0 ? 0.5 * t : (0.5 - shears.height1) * t;
    shears.secondOffset = s > 0 ? (width - 1.0) * s : -s * (double(width) - shears.width2);
    shears.thirdOffset = s >= 0 ? (width - 1.0) * s * -t : t * ((width - 1.0) * -s + (1.0 - shears.height3));
    return shears;
}

cv::Mat pixelsOf(FIBITMAP* bitmap, int type) {
    return cv::Mat(int(FreeImage_GetHeight(bitmap)), int(FreeImage_GetWidth(bitmap)), type,
                   FreeImage_GetBits(bitmap), size_t(FreeImage_GetPitch(bitmap)));
}

// One shear: every target pixel (x, y) takes the source at (x - a*y - b, y - c*x - d), interpolated linearly.
void shear(const cv::Mat& from, cv::Mat& to, cv::Size size, double a, double b, double c, double d,
           const cv::Scalar& white) {
    const cv::Mat inverse = (cv::Mat_<double>(2, 3) << 1.0, -a, -b, -c, 1.0, -d);
    cv::warpAffine(from, to, inverse, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   white);
}

} // namespace

namespace FreeAngleRotation {

Split split(int counterClockwiseDegrees) {
    int degrees = counterClockwiseDegrees % 360;
    if (degrees < 0)
        degrees += 360;
    // Quarter turns round to the nearest; an angle half-way (45, 135, ...) takes the next quarter turn.
    const int turns = ((degrees + 45) / 90) % 4;
    int rest = degrees - 90 * turns;
    if (rest >= 180)
        rest -= 360;
    return {turns, rest};
}

QSize turnedSize(QSize page, int counterClockwiseDegrees) {
    const Split parts = split(counterClockwiseDegrees);
    const QSize quarter = parts.quarterTurns % 2 ? page.transposed() : page;
    if (parts.rest == 0)
        return quarter;
    const Shears shears = shearsFor(quarter.width(), quarter.height(), parts.rest);
    return {shears.width3, shears.height3};
}

FreeImageBitmap turned(FIBITMAP* bitmap, int counterClockwiseDegrees) {
    if (!bitmap || FreeImage_GetImageType(bitmap) != FIT_BITMAP)
        return {};
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    int type = 0;
    cv::Scalar white;
    switch (bpp) {
    case 8:
        type = CV_8UC1;
        white = cv::Scalar(255);
        break;
    case 24:
        type = CV_8UC3;
        white = cv::Scalar(255, 255, 255);
        break;
    case 32:
        type = CV_8UC4;
        white = cv::Scalar(255, 255, 255, 255);
        break;
    default:
        return {};
    }
    const Split parts = split(counterClockwiseDegrees);
    FreeImageBitmap quarter =
        parts.quarterTurns == 0 ? FreeImageBitmap() : quarterTurned(bitmap, parts.quarterTurns);
    if (parts.quarterTurns != 0 && !quarter)
        return {};
    FIBITMAP* source = quarter ? quarter.get() : bitmap;
    if (parts.rest == 0)
        return quarter ? std::move(quarter) : FreeImageBitmap(FreeImage_Clone(bitmap));

    const Shears s = shearsFor(int(FreeImage_GetWidth(source)), int(FreeImage_GetHeight(source)), parts.rest);
    FreeImageBitmap result(FreeImage_Allocate(s.width3, s.height3, int(bpp)));
    if (!result)
        return {};
    if (bpp == 8)
        std::memcpy(FreeImage_GetPalette(result.get()), FreeImage_GetPalette(source), 256 * sizeof(RGBQUAD));
    const bool done = withoutOpenCvExceptions(false, [&] {
        // The first shear goes into the result's own memory, which it needs only after the second: one page
        // fewer to allocate, fault in and free.
        const size_t firstBytes = size_t(s.width1) * (bpp / 8) * size_t(s.height1);
        const size_t resultBytes = size_t(FreeImage_GetPitch(result.get())) * size_t(s.height3);
        cv::Mat first = firstBytes <= resultBytes
                            ? cv::Mat(s.height1, s.width1, type, FreeImage_GetBits(result.get()))
                            : cv::Mat();
        cv::Mat second;
        // In the bitmap's own rows the turn is clockwise: x' = x + t*y, then y' = y - s*x', then x'' again.
        shear(pixelsOf(source, type), first, cv::Size(s.width1, s.height1), s.tangent, s.firstOffset, 0.0,
              0.0, white);
        quarter.reset();
        shear(first, second, cv::Size(s.width2, s.height2), 0.0, 0.0, -s.sine, s.secondOffset, white);
        first.release();
        cv::Mat target = pixelsOf(result.get(), type);
        shear(second, target, cv::Size(s.width3, s.height3), s.tangent, s.thirdOffset, 0.0, 0.0, white);
        // warpAffine writes into the bitmap's own pixels only while the size and type agree.
        return target.data == FreeImage_GetBits(result.get());
    });
    if (!done)
        return {};
    return result;
}

FreeImageBitmap quarterTurned(FIBITMAP* bitmap, int counterClockwiseTurns) {
    if (!bitmap)
        return {};
    const int turns = ((counterClockwiseTurns % 4) + 4) % 4;
    if (turns == 0)
        return FreeImageBitmap(FreeImage_Clone(bitmap));
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    const int type = bpp == 8 ? CV_8UC1 : bpp == 24 ? CV_8UC3 : bpp == 32 ? CV_8UC4 : -1;
    // The library's own turn for the depths OpenCV has no type for (line art among them).
    if (type < 0 || FreeImage_GetImageType(bitmap) != FIT_BITMAP)
        return FreeImageBitmap(FreeImage_Rotate(bitmap, 90.0 * turns));
    const int width = int(FreeImage_GetWidth(bitmap));
    const int height = int(FreeImage_GetHeight(bitmap));
    const bool sideways = turns % 2 == 1;
    FreeImageBitmap result(
        FreeImage_Allocate(sideways ? height : width, sideways ? width : height, int(bpp)));
    if (!result)
        return {};
    if (bpp == 8)
        std::memcpy(FreeImage_GetPalette(result.get()), FreeImage_GetPalette(bitmap), 256 * sizeof(RGBQUAD));
    const cv::Mat source = pixelsOf(bitmap, type);
    cv::Mat target = pixelsOf(result.get(), type);
    // A counter-clockwise turn on the screen is clockwise in the bitmap's own rows, bottom row first. Each
    // band of target rows comes from a band of source columns (or rows, for a half turn), so the bands
    // turn on every core at once.
    const bool done = RowBands::run(target.rows, [&](int first, int end) {
        return withoutOpenCvExceptions(false, [&] {
            cv::Mat band = target.rowRange(first, end);
            if (turns == 1)
                cv::rotate(source.colRange(first, end), band, cv::ROTATE_90_CLOCKWISE);
            else if (turns == 3)
                cv::rotate(source.colRange(width - end, width - first), band, cv::ROTATE_90_COUNTERCLOCKWISE);
            else
                cv::rotate(source.rowRange(height - end, height - first), band, cv::ROTATE_180);
            return band.data == target.ptr(first);
        });
    });
    return done ? std::move(result) : FreeImageBitmap();
}

} // namespace FreeAngleRotation
