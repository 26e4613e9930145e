#pragma once

#include <opencv2/core.hpp>

#include <new>

// Runs an OpenCV computation and turns what it throws (a failed check inside OpenCV, or no memory) into
// `fallback`, so that no exception leaves a region routine or reaches a Qt slot.
template <typename Result, typename Computation>
Result withoutOpenCvExceptions(Result fallback, Computation&& computation) {
    try {
        return computation();
    } catch (const cv::Exception&) {
        return fallback;
    } catch (const std::bad_alloc&) {
        return fallback;
    }
}
