#include "RowBands.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace {

// Fewer rows than this are not worth a thread of their own.
constexpr int MinimumBandRows = 64;

} // namespace

namespace RowBands {

bool run(int rows, const std::function<bool(int first, int end)>& work) {
    if (rows <= 0)
        return true;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int bands = std::clamp(rows / MinimumBandRows, 1, cores);
    std::atomic<bool> ok{true};
    auto band = [&](int index) {
        const int first = int((long long)rows * index / bands);
        const int end = int((long long)rows * (index + 1) / bands);
        try {
            if (!work(first, end))
                ok = false;
        } catch (...) {
            ok = false;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(bands - 1));
    for (int index = 1; index < bands; ++index) {
        try {
            threads.emplace_back(band, index);
        } catch (const std::exception&) {
            // No thread to be had: this one does the band.
            band(index);
        }
    }
    band(0);
    for (std::thread& thread : threads)
        thread.join();
    return ok;
}

} // namespace RowBands
