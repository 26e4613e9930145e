#pragma once

#include <QString>

#include <opencv2/core.hpp>

// The adjustment dialog's result as an edit-cache file that keeps what the page was: its resolution along
// each axis and, for a grey page, its one channel. (The dialog works on three channels whatever the file.)
namespace AdjustedImageFile {

// What of an image file its adjusted result keeps.
struct ImageLook {
    unsigned dotsPerMeterX = 0;
    unsigned dotsPerMeterY = 0;
    // Grey or line art: the result is written with one channel while it has no colour.
    bool grey = false;
};

// The look of an image file, from its header only; all zero when it cannot be read.
ImageLook readLook(const QString& file);

// Writes an 8-bit three-channel (blue-green-red) result as the BMP cache file `cacheFile`, with the look's
// resolution, in 8-bit grey when the look is grey and the three channels agree everywhere, else in 24-bit
// colour. An empty text on success, the reason otherwise; a failed write leaves no file.
QString writeCacheFile(const cv::Mat& result, const ImageLook& look, const QString& cacheFile);

} // namespace AdjustedImageFile
