#include "view/PageReduction.h"

#include "imaging/HelperThread.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The weights of one reduced pixel add up to 1 << WeightBits along a column and along a row. A column's sums
// (at most 255 << WeightBits) are kept in 16 bits for each byte of a pixel and rounded back to 8; a row's
// sums then fit the four 16-bit lanes of one 64-bit word, one lane for each byte of a pixel.
constexpr int WeightBits = 8;
constexpr std::uint64_t LaneHalves = 0x0080008000800080ull;

// The threads that reduce with the calling one; kept between calls, so a zoom step does not start threads.
std::vector<std::unique_ptr<HelperThread>>& helperThreads() {
    static std::vector<std::unique_ptr<HelperThread>> helpers = [] {
        std::vector<std::unique_ptr<HelperThread>> made;
        for (int i = 1; i < std::clamp(QThread::idealThreadCount(), 1, 16); ++i)
            made.push_back(std::make_unique<HelperThread>());
        return made;
    }();
    return helpers;
}

// Runs work(i) for i in [0, count) on the calling thread and the helper threads, and returns when all of
// it is done. The calling thread takes its share too, so the work ends even when no helper can start. A
// piece that runs out of memory is left undone (no exception leaves a helper thread).
template <typename Work> void onSeveralCores(int count, const Work& work) {
    std::atomic<int> next{0};
    const auto run = [&] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                work(i);
            } catch (const std::bad_alloc&) {
            }
        }
    };
    std::vector<HelperThread*> started;
    for (const std::unique_ptr<HelperThread>& helper : helperThreads()) {
        if (int(started.size()) + 1 >= count)
            break;
        if (helper->start(run))
            started.push_back(helper.get());
    }
    run();
    for (HelperThread* helper : started)
        helper->wait();
}

// Which pixels of a copy (and with what weights) make up each reduced pixel of [from, to) along one axis.
struct AxisTaps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> offset;
    std::vector<std::uint16_t> weights;
};

// Along an axis of `pageLength` page pixels, reduced to `reducedLength`, read from a copy halved `halvings`
// times that is `copyLength` long: reduced pixel i covers the page's [i * p, (i + 1) * p), p = pageLength /
// reducedLength, whatever the copy; each copy pixel counts by how much of it lies inside.
AxisTaps axisTaps(int pageLength, int reducedLength, int copyLength, int halvings, int from, int to,
                  int weightSum) {
    AxisTaps taps;
    const double step = double(pageLength) / reducedLength / double(1 << halvings);
    const int n = to - from;
    taps.first.resize(size_t(n));
    taps.count.resize(size_t(n));
    taps.offset.resize(size_t(n));
    taps.weights.reserve(size_t(n) * size_t(std::ceil(step) + 2));
    for (int i = 0; i < n; ++i) {
        const double a = (from + i) * step;
        const double b = std::min((from + i + 1) * step, double(copyLength));
        const int first = std::clamp(int(std::floor(a)), 0, copyLength - 1);
        const int last = std::clamp(int(std::ceil(b)) - 1, first, copyLength - 1);
        const double length = b - a;
        taps.first[size_t(i)] = first;
        taps.count[size_t(i)] = last - first + 1;
        taps.offset[size_t(i)] = int(taps.weights.size());
        int sum = 0;
        size_t largest = taps.weights.size();
        for (int c = first; c <= last; ++c) {
            const double overlap = std::min(b, c + 1.0) - std::max(a, double(c));
            const int weight = length > 0 ? int(std::lround(std::max(overlap, 0.0) / length * weightSum)) : 0;
            if (largest == taps.weights.size() || weight > taps.weights[largest])
                largest = taps.weights.size();
            taps.weights.push_back(std::uint16_t(weight));
            sum += weight;
        }
        // Rounding must neither brighten nor darken a flat area.
        taps.weights[largest] = std::uint16_t(taps.weights[largest] + weightSum - sum);
    }
    return taps;
}

// The copy `from` halved: each pixel the rounded mean of 2 x 2 (the last row and column repeated where a
// side is odd), each of the four bytes on its own.
QImage halved(const QImage& from) {
    const int w = from.width();
    const int h = from.height();
    QImage result((w + 1) / 2, (h + 1) / 2, from.format());
    if (result.isNull())
        return result;
    const int halfWidth = result.width();
    const int halfHeight = result.height();
    // Taken once: scanLine() of a non-const image may not be called from several threads.
    uchar* const bits = result.bits();
    const qsizetype bytesPerLine = result.bytesPerLine();
    const int rowsPerBand = 32;
    const int bands = (halfHeight + rowsPerBand - 1) / rowsPerBand;
    onSeveralCores(bands, [&](int band) {
        const int end = std::min(halfHeight, (band + 1) * rowsPerBand);
        for (int y = band * rowsPerBand; y < end; ++y) {
            const auto* top = reinterpret_cast<const std::uint32_t*>(from.constScanLine(2 * y));
            const auto* bottom =
                reinterpret_cast<const std::uint32_t*>(from.constScanLine(std::min(2 * y + 1, h - 1)));
            auto* out = reinterpret_cast<std::uint32_t*>(bits + y * bytesPerLine);
            for (int x = 0; x < halfWidth; ++x) {
                const int left = 2 * x;
                const int right = std::min(left + 1, w - 1);
                const std::uint32_t p[4] = {top[left], top[right], bottom[left], bottom[right]};
                // Two bytes at a time in 16-bit lanes: four bytes add up to at most 1020.
                std::uint32_t even = 0x00020002u;
                std::uint32_t odd = 0x00020002u;
                for (std::uint32_t pixel : p) {
                    even += pixel & 0x00ff00ffu;
                    odd += (pixel >> 8) & 0x00ff00ffu;
                }
                out[x] = ((even >> 2) & 0x00ff00ffu) | (((odd >> 2) & 0x00ff00ffu) << 8);
            }
        }
    });
    return result;
}

// The area of the page reduced to `reduced`, read from `copy` (the page halved `halvings` times): for each
// reduced row, the copy rows it covers are added up, weighted, across the copy columns the area needs, then
// each reduced pixel adds up the columns it covers.
QImage reduceArea(const QImage& copy, int halvings, QSize page, QSize reduced, QRect area) {
    QImage result(area.size(), copy.format());
    if (result.isNull())
        return result;
    const AxisTaps columns = axisTaps(page.width(), reduced.width(), copy.width(), halvings, area.left(),
                                      area.right() + 1, 1 << WeightBits);
    const AxisTaps rows = axisTaps(page.height(), reduced.height(), copy.height(), halvings, area.top(),
                                   area.bottom() + 1, 1 << WeightBits);
    const int firstColumn = columns.first.front();
    const int lastColumn = columns.first.back() + columns.count.back() - 1;
    const size_t bytes = size_t(lastColumn - firstColumn + 1) * 4;
    std::vector<std::uint16_t> down(bytes);
    for (int j = 0; j < area.height(); ++j) {
        std::fill(down.begin(), down.end(), std::uint16_t(0));
        const std::uint16_t* rowWeight = rows.weights.data() + rows.offset[size_t(j)];
        for (int t = 0; t < rows.count[size_t(j)]; ++t) {
            const uchar* line = copy.constScanLine(rows.first[size_t(j)] + t) + 4 * firstColumn;
            const std::uint16_t weight = rowWeight[t];
            for (size_t k = 0; k < bytes; ++k)
                down[k] = std::uint16_t(down[k] + weight * line[k]);
        }
        for (size_t k = 0; k < bytes; ++k)
            down[k] = std::uint16_t((down[k] + (1 << (WeightBits - 1))) >> WeightBits);
        auto* out = reinterpret_cast<std::uint32_t*>(result.scanLine(j));
        for (int i = 0; i < area.width(); ++i) {
            const std::uint16_t* value = down.data() + 4 * size_t(columns.first[size_t(i)] - firstColumn);
            const std::uint16_t* weight = columns.weights.data() + columns.offset[size_t(i)];
            std::uint64_t sum = LaneHalves;
            for (int t = 0; t < columns.count[size_t(i)]; ++t, value += 4) {
                std::uint64_t lanes;
                std::memcpy(&lanes, value, sizeof lanes);
                sum += weight[t] * lanes;
            }
            sum = (sum >> WeightBits) & 0x00ff00ff00ff00ffull;
            sum = (sum | (sum >> 8)) & 0x0000ffff0000ffffull;
            out[i] = std::uint32_t(sum | (sum >> 16));
        }
    }
    return result;
}

} // namespace

void PageReduction::setPage(const QImage& page) {
    m_halved.clear();
    if (page.format() == QImage::Format_RGB32 || page.format() == QImage::Format_ARGB32_Premultiplied)
        m_page = page;
    else
        m_page = page.convertToFormat(page.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
}

void PageReduction::clear() {
    m_page = QImage();
    m_halved.clear();
}

std::vector<QImage> PageReduction::take() {
    std::vector<QImage> held = std::move(m_halved);
    m_halved.clear();
    held.push_back(std::move(m_page));
    m_page = QImage();
    return held;
}

int PageReduction::copyFor(QSize page, QSize size) {
    if (page.isEmpty() || size.isEmpty())
        return 0;
    // Page pixels per reduced pixel, along the axis that has fewer; a copy keeps at least two per reduced
    // pixel, so that its coarser grid moves no edge by more than a quarter of a reduced pixel.
    const double perPixel =
        std::min(double(page.width()) / size.width(), double(page.height()) / size.height());
    int halvings = 0;
    while (double(2 << halvings) * 2 <= perPixel)
        ++halvings;
    return halvings;
}

const QImage& PageReduction::halvedCopy(int k) {
    while (int(m_halved.size()) < k) {
        const QImage& above = m_halved.empty() ? m_page : m_halved.back();
        QImage next = halved(above);
        if (next.isNull())
            break;
        m_halved.push_back(std::move(next));
    }
    // Out of memory: the deepest copy there is.
    return m_halved.empty() ? m_page : m_halved[size_t(std::min(k, int(m_halved.size())) - 1)];
}

QList<QImage> PageReduction::reduced(QSize size, const QList<QRect>& areas) {
    QList<QImage> results(areas.size());
    if (m_page.isNull() || size.isEmpty())
        return results;
    size = size.boundedTo(m_page.size());
    int halvings = copyFor(m_page.size(), size);
    const QImage& copy = halvings > 0 ? halvedCopy(halvings) : m_page;
    halvings = std::min(halvings, int(m_halved.size()));
    const QRect whole(QPoint(0, 0), size);
    // Taken here: the list may not be detached from several threads.
    QImage* const out = results.data();
    onSeveralCores(int(areas.size()), [&](int i) {
        const QRect area = areas[i] & whole;
        if (!area.isEmpty())
            out[i] = reduceArea(copy, halvings, m_page.size(), size, area);
    });
    return results;
}
