/*
 * Measures the largest dark region of a page and compares it with an expected size. The page is
 * reduced to black and white and inverted, its outer contours are traced, and the largest rotated
 * rectangle is read back as an upright height and width. A size outside the tolerance gives -1 and
 * a log line, while a page with nothing worth measuring gives 0.
 */
#include "LengthDetection.h"

#include "ImageConversion.h"
#include "OpenCvGuard.h"
#include "RegionGeometry.h"
#include "RegionLog.h"

#include <QByteArray>
#include <QFile>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        // A failed open leaves -1 here, which must not be passed to close.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, possibly after the number had been
    // reused.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Keeps the part of the source path after its last slash, or the whole path when it has none, so
// build directories stay out of the log.
const char* sourceFileName() {
    const char* slash = std::strrchr(__FILE__, '/');
    return slash ? slash + 1 : __FILE__;
}

void appendSizeError(const QString& logFile, int line, int foundWidth, int foundHeight) {
    if (logFile.isEmpty())
        return;
    // No link is followed and nothing but a regular file is written, so the log cannot be turned against
    // another file; O_NONBLOCK keeps a FIFO from blocking the open.
    FileDescriptor fd(::open(QFile::encodeName(logFile).constData(),
                             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat status {};
    // The type is checked on the open descriptor and not on the path, so the file examined is the
    // file written.
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    char text[512];
    const int length =
        std::snprintf(text, sizeof text, "%u.%06u%-9s%s:%d\terror area, w %d, h %d\n", unsigned(now.tv_sec),
                      unsigned(now.tv_usec), "[ERROR]", sourceFileName(), line, foundWidth, foundHeight);
    // snprintf returns the length the full text would need, which can exceed the buffer. The cap
    // of 511 keeps the write inside the text and leaves out its terminating null.
    if (length > 0)
        (void)!::write(fd.get(), text, size_t(std::min<int>(length, int(sizeof text) - 1)));
}

} // namespace

int autoLengthDetection(const unsigned char* src, int width, int height, int byteline, int bpp,
                        int length_detection, int width_detection, const QString& logFile) {
    // With other depths refused here, the last branch of the conversion below can only mean 1 bit
    // per pixel.
    if (bpp != 24 && bpp != 8 && bpp != 1)
        return -1;
    const cv::Mat page = pageBufferImage(src, width, height, byteline, bpp);
    if (page.empty())
        return -1;
    cv::RotatedRect region;
    const int found = withoutOpenCvExceptions(-1, [&] {
        cv::Mat binary;
        if (bpp == 24) {
            cv::Mat grey;
            cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
            // Only values above 128 turn white, so 128 itself still counts as dark.
            cv::threshold(grey, binary, 128, 255, cv::THRESH_BINARY);
        } else if (bpp == 8) {
            cv::threshold(page, binary, 128, 255, cv::THRESH_BINARY);
        } else {
            // This shares pixels with page, which for 1 bit is a freshly expanded image, so the
            // inversion in place below does not reach the caller's buffer.
            binary = page;
        }
        // findContours traces non-zero pixels, so the dark parts have to become the white ones.
        cv::bitwise_not(binary, binary);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        qCDebug(regionsLog, "contours.size() %d", int(contours.size()));
        // Keeps three outcomes apart: 1 for a region, 0 for none, and -1 from the guard when
        // OpenCV throws.
        return largestRotatedRegion(contours, &region) >= 0 ? 1 : 0;
    });
    if (found < 0)
        return -1;
    if (found == 0)
        return 0;
    // The region's height and width on the upright page.
    const bool steep = std::fabs(region.angle) > 45.0f;
    const int foundHeight = steep ? int(region.size.width) : int(region.size.height);
    const int foundWidth = steep ? int(region.size.height) : int(region.size.width);
    // The sides are already cut to whole pixels, so 40 x 25 = 1000 still passes unmeasured. The
    // 64-bit product cannot overflow.
    if (qint64(foundHeight) * foundWidth <= 1000)
        return 0;
    const float tolerance = 1.1f;
    const float expectedHeight = float(length_detection);
    const float expectedWidth = float(width_detection);
    // Each side is tested in both directions. For an expected 1000, a found 910 passes (1.1 x 910
    // = 1001), while 909 (999.9) and 1101 fail.
    if (expectedHeight > tolerance * float(foundHeight) || float(foundHeight) > tolerance * expectedHeight ||
        expectedWidth > tolerance * float(foundWidth) || float(foundWidth) > tolerance * expectedWidth) {
        appendSizeError(logFile, __LINE__, foundWidth, foundHeight);
        return -1;
    }
    return 0;
}
