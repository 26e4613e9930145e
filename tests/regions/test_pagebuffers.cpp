/*
 * Feeds synthetic pages with known regions to the buffer-level region routines and checks return
 * codes, cut sizes, pixel bytes, log text and written files. Pages are drawn as OpenCV images,
 * then pageBuffer or blockBuffer turns them into raw scanner bytes with an explicit line length,
 * and bytesOf passes them on. A cut comes back as a packed buffer that the test must take over, or
 * free through unpack, before later checks can return early. File tests share one temporary
 * folder, so what one leaves behind is visible to the next.
 */
#include "RegionFixtures.h"

#include "PageFile.h"

#include "regions/LengthDetection.h"
#include "regions/PageRegions.h"
#include "regions/PnmWriter.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/imgproc.hpp>

using namespace RegionFixtures;

// Qt Test fills the table from the slot ending in _data and then runs the test of the same name
// once per row. A failed QVERIFY or QCOMPARE returns at once from the function it stands in.
class TestPageBuffers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cropDeskewOfAColourPage_data();
    void cropDeskewOfAColourPage();
    void cropDeskewKeepsThePageOrderAndPadding();
    void cropDeskewOfAGreyPage();
    void cropDeskewOfAnUnfitPage_data();
    void cropDeskewOfAnUnfitPage();
    void multiCropCountsAndCutsEachRegion();
    void multiCropAreaLimitAndNoRegion();
    void lengthDetectionTolerance_data();
    void lengthDetectionTolerance();
    void lengthDetectionByDepth_data();
    void lengthDetectionByDepth();
    void lengthLogFollowsNoLink();
    void lengthDetectionOfAnUnfitPage();
    void pnmFiles_data();
    void pnmFiles();
    void pnmLineArtReadsBackPixelForPixel();
    void pnmOfAnUnwritablePath();

private:
    QTemporaryDir m_dir;
};

namespace {

// A file that cannot be opened reads as empty, so callers that need to tell a missing file from an
// empty one also check QFile::exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page drawn in blue-green-red, stored in red-green-blue order as the scanner delivers it, `byteline`
// bytes per line (at least three per pixel, the rest padding of value 77).
QByteArray pageBuffer(const cv::Mat& bgr, int byteline) {
    // Whatever the row copies do not reach keeps the value 77, so padding that slipped into a cut
    // would stand out among the block's colours.
    QByteArray bytes(byteline * bgr.rows, char(77));
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    // Source and target strides differ: with 400 pixels and a byteline of 1205, each copy takes
    // 1200 bytes and leaves 5 of padding. A byteline below three bytes per pixel would run the
    // last copy past the array.
    for (int y = 0; y < rgb.rows; ++y)
        memcpy(bytes.data() + y * byteline, rgb.ptr(y), size_t(rgb.cols) * 3);
    return bytes;
}

const unsigned char* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// A white page of depth 24, 8 or 1 with one black block of `blockWidth` x `blockHeight` pixels.
QByteArray blockBuffer(int depth, int width, int height, int blockWidth, int blockHeight, int* byteline) {
    // The block's corner is fixed at (30, 20), so the page must have room for it there; OpenCV
    // throws on a rectangle that leaves the image.
    cv::Mat grey(height, width, CV_8UC1, cv::Scalar(255));
    grey(cv::Rect(30, 20, blockWidth, blockHeight)).setTo(0);
    if (depth == 24) {
        cv::Mat colour;
        cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
        *byteline = width * 3;
        return pageBuffer(colour, *byteline);
    }
    if (depth == 8) {
        *byteline = width;
        return QByteArray(reinterpret_cast<const char*>(grey.data), width * height);
    }
    // Line art: (width / 8) + 1 bytes per line, 1 = black.
    *byteline = width / 8 + 1;
    QByteArray bytes(*byteline * height, 0);
    // The leftmost pixel of a byte is its highest bit: x = 30 goes to byte 3 as 0x80 >> 6 = 0x02.
    // At width 203 a line has 26 bytes, the last holding pixels 200 to 202.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (grey.at<uchar>(y, x) == 0)
                bytes[y * *byteline + x / 8] = char(uchar(bytes[y * *byteline + x / 8]) | (0x80 >> (x % 8)));
    return bytes;
}

// Pixel sizes of a block of blockBuffer's page whose measured height and width (the truncated sides of its
// minimum-area rectangle, which OpenCV computes in single precision) are `height` and `width`.
cv::Size blockMeasuring(cv::Size pageSize, int height, int width) {
    // A contour runs through pixel centres, so h pixels measure about h - 1, and rounding can push
    // the truncated side down once more; the search therefore goes a few pixels beyond the wanted
    // size. It needs room on the page: height 1101 tries blocks up to 1105, which end at row 1125
    // of 1180.
    for (int h = height; h <= height + 4; ++h)
        for (int w = width; w <= width + 4; ++w) {
            cv::Mat mask(pageSize, CV_8UC1, cv::Scalar(0));
            mask(cv::Rect(30, 20, w, h)).setTo(255);
            std::vector<std::vector<cv::Point>> contours;
            cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
            const cv::RotatedRect rect = cv::minAreaRect(contours[0]);
            const float a = rect.size.width;
            const float b = rect.size.height;
            // minAreaRect may report either side as its width, so the one closer to h - 1 is taken
            // as vertical. For a block 870 wide and 1101 high, a = 869 is 231 away and b = 1100 is
            // 0 away, which makes b the height.
            const bool firstIsVertical = qAbs(a - float(h - 1)) < qAbs(b - float(h - 1));
            if (int(firstIsVertical ? a : b) == height && int(firstIsVertical ? b : a) == width)
                return {w, h};
        }
    return {};
}

} // namespace

void TestPageBuffers::init() {
    QVERIFY(m_dir.isValid());
}

void TestPageBuffers::cropDeskewOfAColourPage_data() {
    QTest::addColumn<double>("degrees");
    QTest::newRow("upright") << 0.0;
    QTest::newRow("+10") << 10.0;
    QTest::newRow("-10") << -10.0;
}

// Checks orientation as well as size. The marker is 55 pixels square and 8 in from the block's
// corner, so its centre lies near 35 / 320 = 0.11 and 35 / 220 = 0.16; an upside-down cut would
// put it near 0.89 and 0.84.
void TestPageBuffers::cropDeskewOfAColourPage() {
    QFETCH(double, degrees);
    const cv::Mat page = blockPage({700, 600}, {320, 220}, {350, 300}, degrees);
    const QByteArray buffer = pageBuffer(page, 700 * 3);
    unsigned char* cut = nullptr;
    PackedGeometry geometry;
    QCOMPARE(autoCropDeskew(bytesOf(buffer), &cut, 700, 600, 700 * 3, 24, &geometry), 0);
    const cv::Mat crop = unpack(cut, geometry);
    QVERIFY2(qAbs(crop.cols - 320) <= 3 && qAbs(crop.rows - 220) <= 3,
             qPrintable(QStringLiteral("%1 x %2").arg(crop.cols).arg(crop.rows)));
    QCOMPARE(geometry.bytes_per_line, geometry.pixels_per_line * 3);
    const cv::Point2d marker = markerPosition(crop);
    QVERIFY2(marker.x > 0 && marker.x < 0.3 && marker.y > 0 && marker.y < 0.4,
             qPrintable(QStringLiteral("marker at %1, %2").arg(marker.x).arg(marker.y)));
}

void TestPageBuffers::cropDeskewKeepsThePageOrderAndPadding() {
    // A coloured block on a page with padded lines: the cut has the page's own channel order and none
    // of the padding.
    cv::Mat page(300, 400, CV_8UC3, cv::Scalar::all(255));
    page(cv::Rect(100, 80, 150, 100)).setTo(cv::Scalar(30, 60, 90)); // blue 30, green 60, red 90
    const int byteline = 400 * 3 + 5;
    const QByteArray buffer = pageBuffer(page, byteline);
    unsigned char* cut = nullptr;
    PackedGeometry geometry;
    QCOMPARE(autoCropDeskew(bytesOf(buffer), &cut, 400, 300, byteline, 24, &geometry), 0);
    PackedBufferPtr owner(cut);
    // 150 x 100 pixels measure 149 x 99 between the outermost pixel centres. The line is then 447
    // bytes, not a multiple of four, so this also shows that lines are not rounded up.
    QCOMPARE(geometry.pixels_per_line, 149);
    QCOMPARE(geometry.lines, 99);
    QCOMPARE(geometry.bytes_per_line, 149 * 3);
    for (int r = 0; r < geometry.lines; ++r)
        for (int x = 0; x < geometry.pixels_per_line; ++x) {
            const unsigned char* pixel = cut + r * geometry.bytes_per_line + x * 3;
            QCOMPARE(int(pixel[0]), 90);
            QCOMPARE(int(pixel[1]), 60);
            QCOMPARE(int(pixel[2]), 30);
        }
}

void TestPageBuffers::cropDeskewOfAGreyPage() {
    cv::Mat page(200, 300, CV_8UC1, cv::Scalar(250));
    page(cv::Rect(50, 40, 121, 81)).setTo(20);
    unsigned char* cut = nullptr;
    PackedGeometry geometry;
    QCOMPARE(autoCropDeskew(page.data, &cut, 300, 200, 300, 8, &geometry), 0);
    const cv::Mat crop = unpack(cut, geometry, CV_8UC1);
    QCOMPARE(crop.size(), cv::Size(120, 80));
    QCOMPARE(geometry.bytes_per_line, 120);
    QCOMPARE(cv::countNonZero(crop != 20), 0);
}

// Each row but the last has one property that is refused. Line art needs 100 / 8 + 1 = 13 bytes
// per line and 16 bits 100 * 2 = 200, so those lines are long enough and the depth decides. The
// last row is a well-formed page with nothing dark on it.
void TestPageBuffers::cropDeskewOfAnUnfitPage_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("byteline");
    QTest::addColumn<int>("bpp");
    QTest::newRow("line too short") << 100 << 50 << 299 << 24;
    QTest::newRow("no width") << 0 << 50 << 300 << 24;
    QTest::newRow("no height") << 100 << 0 << 300 << 24;
    QTest::newRow("line art") << 100 << 50 << 13 << 1;
    QTest::newRow("16 bits") << 100 << 50 << 200 << 16;
    QTest::newRow("no region") << 100 << 50 << 300 << 24;
}

void TestPageBuffers::cropDeskewOfAnUnfitPage() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, byteline);
    QFETCH(int, bpp);
    const QByteArray white(300 * 50, char(255));
    unsigned char sentinel = 0;
    // A non-null start value shows that a refused call leaves the pointer alone instead of
    // clearing it; the geometry is preset for the same reason.
    unsigned char* cut = &sentinel;
    PackedGeometry geometry{1, 2, 3};
    QCOMPARE(autoCropDeskew(bytesOf(white), &cut, width, height, byteline, bpp, &geometry), -1);
    QCOMPARE(cut, &sentinel);
    QCOMPARE(geometry.lines, 1);
    QCOMPARE(autoCropDeskew(nullptr, &cut, 100, 50, 300, 24, &geometry), -1);
    std::vector<PackedRegion> regions;
    QCOMPARE(multiImageCrop(bytesOf(white), &regions, width, height, byteline, bpp), -1);
    QVERIFY(regions.empty());
}

void TestPageBuffers::multiCropCountsAndCutsEachRegion() {
    // A red block turned by +10 degrees and a blue one by -10, each with its marker.
    cv::Mat page = blockPage({900, 500}, {260, 180}, {220, 250}, 10.0, cv::Scalar(0, 60, 220));
    const cv::Mat second = blockPage({900, 500}, {260, 180}, {650, 250}, -10.0, cv::Scalar(220, 60, 0));
    // A 260 x 180 block turned by 10 degrees reaches about 144 pixels either side of its centre.
    // The first spans columns 76 to 364 and the second 506 to 794, so joining the pages at column
    // 450 cuts neither.
    second(cv::Rect(450, 0, 450, 500)).copyTo(page(cv::Rect(450, 0, 450, 500)));
    const QByteArray buffer = pageBuffer(page, 900 * 3);
    std::vector<PackedRegion> regions;
    QCOMPARE(multiImageCrop(bytesOf(buffer), &regions, 900, 500, 900 * 3, 24), 2);
    QCOMPARE(int(regions.size()), 2);
    // Counting the colours accepts the regions in either order, which the test leaves open.
    int red = 0;
    int blue = 0;
    for (const PackedRegion& region : regions) {
        QVERIFY(region.buffer);
        QCOMPARE(region.geometry.pixels_per_line, region.rect.width);
        QCOMPARE(region.geometry.lines, region.rect.height);
        const cv::Mat crop(region.geometry.lines, region.geometry.pixels_per_line, CV_8UC3,
                           region.buffer.get(), size_t(region.geometry.bytes_per_line));
        QVERIFY2(qAbs(crop.cols - 260) <= 3 && qAbs(crop.rows - 180) <= 3,
                 qPrintable(QStringLiteral("%1 x %2").arg(crop.cols).arg(crop.rows)));
        cv::Mat bgr;
        cv::cvtColor(crop, bgr, cv::COLOR_RGB2BGR);
        // In grey the red block is about 101 and the blue one about 60, both above the 40 below
        // which markerPosition counts a pixel, so only the marker is found.
        const cv::Point2d marker = markerPosition(bgr);
        QVERIFY2(marker.x > 0 && marker.x < 0.3 && marker.y > 0 && marker.y < 0.4,
                 qPrintable(QStringLiteral("marker at %1, %2").arg(marker.x).arg(marker.y)));
        // The page's red-green-blue order: red first.
        const cv::Vec3b middle = crop.at<cv::Vec3b>(crop.rows - 20, crop.cols - 20);
        if (middle[0] > 150 && middle[2] < 50)
            ++red;
        if (middle[2] > 150 && middle[0] < 50)
            ++blue;
    }
    QCOMPARE(red, 1);
    QCOMPARE(blue, 1);
}

void TestPageBuffers::multiCropAreaLimitAndNoRegion() {
    // Regions of 40 x 25 = 1000 are kept, 37 x 27 = 999 are not.
    cv::Mat page(200, 300, CV_8UC3, cv::Scalar::all(255));
    page(cv::Rect(20, 20, 41, 26)).setTo(cv::Scalar::all(0));
    page(cv::Rect(150, 100, 38, 28)).setTo(cv::Scalar::all(0));
    const QByteArray buffer = pageBuffer(page, 300 * 3);
    std::vector<PackedRegion> regions;
    QCOMPARE(multiImageCrop(bytesOf(buffer), &regions, 300, 200, 300 * 3, 24), 1);
    QCOMPARE(regions[0].geometry.pixels_per_line, 40);
    QCOMPARE(regions[0].geometry.lines, 25);

    cv::Mat small(200, 300, CV_8UC3, cv::Scalar::all(255));
    small(cv::Rect(150, 100, 38, 28)).setTo(cv::Scalar::all(0));
    const QByteArray none = pageBuffer(small, 300 * 3);
    std::vector<PackedRegion> nothing;
    // With only the 999 region on the page the call gives -1, not a count of 0.
    QCOMPARE(multiImageCrop(bytesOf(none), &nothing, 300, 200, 300 * 3, 24), -1);
    QVERIFY(nothing.empty());
}

void TestPageBuffers::lengthDetectionTolerance_data() {
    QTest::addColumn<int>("foundHeight");
    QTest::addColumn<int>("foundWidth");
    QTest::addColumn<int>("expectedHeight");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<int>("result");
    // A found side may differ from the expected one by a factor of 1.1 either way. (OpenCV's rounding
    // lets an upright block measure 869 or 881 wide here, never 880: the width rows expect 790.)
    QTest::newRow("1100 x 869 passes") << 1100 << 869 << 1000 << 790 << 0;
    QTest::newRow("1101 x 869 fails") << 1101 << 869 << 1000 << 790 << -1;
    QTest::newRow("1100 x 870 fails") << 1100 << 870 << 1000 << 790 << -1;
    // The lower limits come from dividing: 1000 / 1.1 = 909.09 lets 910 pass and stops 909, and
    // 790 / 1.1 = 718.18 lets 719 pass and stops 718. The other side stays within its limits, so
    // one comparison decides each row.
    QTest::newRow("910 high passes") << 910 << 800 << 1000 << 790 << 0;
    QTest::newRow("909 high fails") << 909 << 800 << 1000 << 790 << -1;
    QTest::newRow("719 wide passes") << 1000 << 719 << 1000 << 790 << 0;
    QTest::newRow("718 wide fails") << 1000 << 718 << 1000 << 790 << -1;
    // Neither side is near 1000 x 790, yet the result is 0: a region of 40 x 25 = 1000 is passed
    // over, and a page with nothing to measure counts as success.
    QTest::newRow("40 x 25, too small to measure") << 40 << 25 << 1000 << 790 << 0;
}

void TestPageBuffers::lengthDetectionTolerance() {
    QFETCH(int, foundHeight);
    QFETCH(int, foundWidth);
    QFETCH(int, expectedHeight);
    QFETCH(int, expectedWidth);
    QFETCH(int, result);
    const QString log = m_dir.filePath(QStringLiteral("length.log"));
    // Rows share the folder, so a log left by an earlier failing row would be read as this row's.
    QFile::remove(log);
    int byteline = 0;
    const cv::Size block = blockMeasuring({960, 1180}, foundHeight, foundWidth);
    QVERIFY(!block.empty());
    const QByteArray page = blockBuffer(8, 960, 1180, block.width, block.height, &byteline);
    // The page size goes in as width, height, but the expected size as height, width.
    QCOMPARE(autoLengthDetection(bytesOf(page), 960, 1180, byteline, 8, expectedHeight, expectedWidth, log),
             result);
    const QByteArray written = readAll(log);
    if (result == 0) {
        QVERIFY(written.isEmpty());
        return;
    }
    const QRegularExpression line(
        QStringLiteral("^[0-9]+\\.[0-9]{6}\\[ERROR\\]  LengthDetection\\.cpp:[0-9]+\\t"
                       "error area, w %1, h %2\\n$")
            .arg(foundWidth)
            .arg(foundHeight));
    QVERIFY2(line.match(QString::fromLatin1(written)).hasMatch(), written.constData());
    // A second failure appends.
    QCOMPARE(autoLengthDetection(bytesOf(page), 960, 1180, byteline, 8, expectedHeight, expectedWidth, log),
             -1);
    QCOMPARE(readAll(log).count('\n'), 2);
}

void TestPageBuffers::lengthDetectionByDepth_data() {
    QTest::addColumn<int>("depth");
    QTest::newRow("24 bits") << 24;
    QTest::newRow("8 bits") << 8;
    QTest::newRow("line art") << 1;
}

void TestPageBuffers::lengthDetectionByDepth() {
    QFETCH(int, depth);
    int byteline = 0;
    // Width 203: the line-art lines end in a partly used byte.
    const QByteArray page = blockBuffer(depth, 203, 260, 151, 201, &byteline);
    const QString log = m_dir.filePath(QStringLiteral("depth.log"));
    // The 151 x 201 block measures 150 wide and 200 high. Expecting 130 wide is off by 150 / 130 =
    // 1.15 and expecting 230 high by 230 / 200 = 1.15, both over 1.1, so each side is tested
    // alone.
    QCOMPARE(autoLengthDetection(bytesOf(page), 203, 260, byteline, depth, 200, 150, log), 0);
    QCOMPARE(autoLengthDetection(bytesOf(page), 203, 260, byteline, depth, 200, 130, log), -1);
    QCOMPARE(autoLengthDetection(bytesOf(page), 203, 260, byteline, depth, 230, 150, log), -1);
}

void TestPageBuffers::lengthLogFollowsNoLink() {
    int byteline = 0;
    const QByteArray page = blockBuffer(8, 300, 300, 201, 201, &byteline);
    const QString target = m_dir.filePath(QStringLiteral("precious.txt"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
    }
    const QString link = m_dir.filePath(QStringLiteral("linked.log"));
    QVERIFY(QFile::link(target, link));
    // The block measures 200 against an expected 100, so the call has to fail and has something to
    // log. The result stays -1 in all four calls, whether or not the log can be written.
    QCOMPARE(autoLengthDetection(bytesOf(page), 300, 300, byteline, 8, 100, 100, link), -1);
    QCOMPARE(readAll(target), QByteArray("keep me\n"));
    // A folder in the log's place is not written either; no log at all is fine too.
    QCOMPARE(autoLengthDetection(bytesOf(page), 300, 300, byteline, 8, 100, 100, m_dir.path()), -1);
    QCOMPARE(autoLengthDetection(bytesOf(page), 300, 300, byteline, 8, 100, 100, QString()), -1);
    QCOMPARE(autoLengthDetection(bytesOf(page), 300, 300, byteline, 8, 100, 100,
                                 m_dir.filePath(QStringLiteral("missing/folder.log"))),
             -1);
}

// Unfit input gives -1 as a wrong length does, but without a log line; the final check covers all
// the calls together.
void TestPageBuffers::lengthDetectionOfAnUnfitPage() {
    const QByteArray white(300 * 100, char(255));
    const QString log = m_dir.filePath(QStringLiteral("unfit.log"));
    // An empty page has nothing to measure.
    QCOMPARE(autoLengthDetection(bytesOf(white), 100, 100, 300, 24, 1000, 800, log), 0);
    QCOMPARE(autoLengthDetection(bytesOf(white), 100, 100, 299, 24, 1000, 800, log), -1);
    QCOMPARE(autoLengthDetection(bytesOf(white), 100, 100, 300, 16, 1000, 800, log), -1);
    QCOMPARE(autoLengthDetection(nullptr, 100, 100, 300, 24, 1000, 800, log), -1);
    QCOMPARE(autoLengthDetection(bytesOf(white), -1, 100, 300, 24, 1000, 800, log), -1);
    QVERIFY(!QFile::exists(log));
}

// The explicit lengths leave out the terminating zero of each literal. P4 stores 1 as black, the
// same as line art in memory, so bits are carried over without inversion, and at width 16 only the
// surplus third byte, 0xEE or 0xDD, is dropped.
void TestPageBuffers::pnmFiles_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("file");
    // Line art of width 16 has 3 bytes per line in memory and 2 per PNM row.
    QTest::newRow("P4 width 16") << 16 << 2 << 1 << QByteArray("\xF0\x0F\xEE\x81\x7E\xDD", 6)
                                 << QByteArray("P4\n16 2\n\xF0\x0F\x81\x7E", 12);
    // Width 10: 2 bytes either way.
    QTest::newRow("P4 width 10") << 10 << 2 << 1 << QByteArray("\xC0\x40\x3F\xC0", 4)
                                 << QByteArray("P4\n10 2\n\xC0\x40\x3F\xC0", 12);
    // Only complete lines within the data are written.
    QTest::newRow("P4 one line of two")
        << 16 << 2 << 1 << QByteArray("\xF0\x0F\xEE\x81", 4) << QByteArray("P4\n16 2\n\xF0\x0F", 10);
    QTest::newRow("P5") << 3 << 1 << 8 << QByteArray("\x01\x02\x03", 3)
                        << QByteArray("P5\n3 1\n255\n\x01\x02\x03", 14);
    QTest::newRow("P6") << 1 << 2 << 24 << QByteArray("\x01\x02\x03\x04\x05\x06", 6)
                        << QByteArray("P6\n1 2\n255\n\x01\x02\x03\x04\x05\x06", 17);
    QTest::newRow("no data: header only") << 3 << 1 << 8 << QByteArray() << QByteArray("P5\n3 1\n255\n");
    QTest::newRow("16 bits: empty file")
        << 3 << 1 << 16 << QByteArray("\x01\x02\x03\x04\x05\x06", 6) << QByteArray("");
}

void TestPageBuffers::pnmFiles() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bpp);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, file);
    const QString path = m_dir.filePath(QStringLiteral("page.pnm"));
    {
        QFile old(path);
        // The old text is longer than any expected file, so a writer that did not truncate would
        // leave a tail and fail the comparison.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer file that must be replaced entirely");
    }
    SaveImageFileAsPnm(path, width, height, bpp, bytesOf(data), int(data.size()));
    QVERIFY(QFile::exists(path));
    QCOMPARE(readAll(path), file);
}

void TestPageBuffers::pnmLineArtReadsBackPixelForPixel() {
    // A 20 x 3 line-art page (3 bytes per line in memory): a diagonal of black pixels.
    const int width = 20;
    const int height = 3;
    const int line = width / 8 + 1;
    QByteArray data(line * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = y; x < width; x += 3)
            data[y * line + x / 8] = char(uchar(data[y * line + x / 8]) | (0x80 >> (x % 8)));
    // The padding bits after the last pixel do not matter.
    data[line - 1] = char(uchar(data[line - 1]) | 0x0F);
    const QString path = m_dir.filePath(QStringLiteral("lineart.pbm"));
    SaveImageFileAsPnm(path, width, height, 1, bytesOf(data), int(data.size()));
    const PageFile page(path);
    QVERIFY(page.loaded());
    QCOMPARE(page.width(), width);
    QCOMPARE(page.height(), height);
    // Row y is black at x = y, y + 3, y + 6 and so on; row 1, for example, at 1, 4, up to 19.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            QCOMPARE(page.grey(x, y), (x - y) % 3 == 0 && x >= y ? 0 : 255);
}

// The writer returns no status, so the absence of the file is all that can be checked.
void TestPageBuffers::pnmOfAnUnwritablePath() {
    const QString path = m_dir.filePath(QStringLiteral("missing/page.pnm"));
    const QByteArray data(3, char(1));
    SaveImageFileAsPnm(path, 3, 1, 8, bytesOf(data), 3);
    QVERIFY(!QFile::exists(path));
}

// Builds a main around QCoreApplication, without a GUI. The moc output is included below it
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestPageBuffers)
#include "test_pagebuffers.moc"
