/*
 * Runs the region routines on small synthetic images and checks the return code, the reported
 * rectangle, the buffer geometry and the pixels. Qt Test calls the slot named with _data first and
 * then runs the matching slot once per row, with QFETCH reading the row's columns by name. The
 * sizes in the tables sit right at a limit, so moving a limit by one pixel makes a row fail.
 * Refusal tests fill the outputs with known values beforehand and expect them back. Buffers come
 * out through a raw pointer and must be given to a PackedBufferPtr or to unpack, which release
 * them.
 */
#include "RegionFixtures.h"

#include "regions/ImageConversion.h"
#include "regions/PackedBuffer.h"
#include "regions/RegionDetection.h"
#include "regions/RegionGeometry.h"

#include <QTest>

#include <opencv2/imgproc.hpp>

using namespace RegionFixtures;

// Table columns are stored as QVariant, which needs these types registered before the first
// addColumn or QFETCH that names them.
Q_DECLARE_METATYPE(cv::Rect)
Q_DECLARE_METATYPE(cv::Mat)
Q_DECLARE_METATYPE(cv::Size)

class TestRegionDetection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalisesToTheOlderAngleRange_data();
    void normalisesToTheOlderAngleRange();
    void minAreaRectOfAnUprightBlockIsMinusNinety();
    void uprightCropRuleAndEdges_data();
    void uprightCropRuleAndEdges();
    void cropKeepsTheMarkerTopLeft_data();
    void cropKeepsTheMarkerTopLeft();
    void largestRegionAreaLimit_data();
    void largestRegionAreaLimit();
    void equalRegionsKeepTheFirstContour();
    void noDarkPixelLeavesTheOutputs();
    void regionCutOffByTheRightEdgeEndsThere();
    void boundingRegionTakesTheLastQualifyingContour();
    void boundingRegionNeedsHalfTheImage_data();
    void boundingRegionNeedsHalfTheImage();
    void autoCutAreaLimit_data();
    void autoCutAreaLimit();
    void matToByteCopiesTheRectangle();
    void matToByteRefusesWhatDoesNotFit_data();
    void matToByteRefusesWhatDoesNotFit();
    void unfitInputGivesMinusOne();
    void grayByChannelMinimum();
};

// The expected range starts at -90, which belongs to it, and stops short of 0. A step of 90
// degrees swaps width and height: 9.9638 - 90 = -80.0362 takes one step, so the sides trade
// places, while 90 to -90 takes two and they end as they began.
void TestRegionDetection::normalisesToTheOlderAngleRange_data() {
    QTest::addColumn<float>("angle");
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("height");
    QTest::addColumn<float>("expectedAngle");
    QTest::addColumn<float>("expectedWidth");
    QTest::addColumn<float>("expectedHeight");
    // What OpenCV 4.6 reports for an upright block, and for blocks turned by +10 and -10 degrees.
    QTest::newRow("90, upright") << 90.0f << 150.0f << 300.0f << -90.0f << 150.0f << 300.0f;
    QTest::newRow("9.96") << 9.9638f << 301.5f << 151.2f << -80.0362f << 151.2f << 301.5f;
    QTest::newRow("80.04") << 80.0362f << 151.2f << 301.5f << -9.9638f << 301.5f << 151.2f;
    QTest::newRow("45") << 45.0f << 100.0f << 200.0f << -45.0f << 200.0f << 100.0f;
    QTest::newRow("0") << 0.0f << 100.0f << 200.0f << -90.0f << 200.0f << 100.0f;
    QTest::newRow("-30 stays") << -30.0f << 100.0f << 200.0f << -30.0f << 100.0f << 200.0f;
    QTest::newRow("-90 stays") << -90.0f << 100.0f << 200.0f << -90.0f << 100.0f << 200.0f;
    // The range is also entered from below: -100 + 90 = -10, one step, so the sides swap.
    QTest::newRow("-100") << -100.0f << 100.0f << 200.0f << -10.0f << 200.0f << 100.0f;
}

void TestRegionDetection::normalisesToTheOlderAngleRange() {
    QFETCH(float, angle);
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(float, expectedAngle);
    QFETCH(float, expectedWidth);
    QFETCH(float, expectedHeight);
    const cv::RotatedRect rect = normaliseRotatedRect(cv::RotatedRect({50, 60}, {width, height}, angle));
    // The shifted angle is a float result and may differ from the literal in its last digits. The
    // sides are merely exchanged and the centre is passed through, so those are compared directly.
    QVERIFY2(qAbs(rect.angle - expectedAngle) < 1e-3f, qPrintable(QString::number(rect.angle)));
    QCOMPARE(rect.size.width, expectedWidth);
    QCOMPARE(rect.size.height, expectedHeight);
    QCOMPARE(rect.center.x, 50.0f);
    QCOMPARE(rect.center.y, 60.0f);
}

void TestRegionDetection::minAreaRectOfAnUprightBlockIsMinusNinety() {
    cv::Mat mask(200, 300, CV_8UC1, cv::Scalar(0));
    // Contour points are pixel positions, so 201 columns from 50 to 250 span 200 and 101 rows from
    // 40 to 140 span 100. The odd sizes give whole sides and a whole centre of (150, 90).
    mask(cv::Rect(50, 40, 201, 101)).setTo(255);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    QCOMPARE(int(contours.size()), 1);
    const cv::RotatedRect rect = legacyMinAreaRect(contours[0]);
    QCOMPARE(rect.angle, -90.0f);
    // At -90 the rectangle's width is the block's height.
    QCOMPARE(rect.size.width, 100.0f);
    QCOMPARE(rect.size.height, 200.0f);
    const UprightCrop crop = uprightCropOf(rect, mask.size());
    QCOMPARE(crop.rotation, 0.0);
    // The crop rule swaps the sides back to 200 x 100 and turns -90 into 0. From the centre (150,
    // 90) the corner is then 150 - 100 = 50 and 90 - 50 = 40.
    QCOMPARE(crop.rect, cv::Rect(50, 40, 200, 100));
}

void TestRegionDetection::uprightCropRuleAndEdges_data() {
    QTest::addColumn<float>("cx");
    QTest::addColumn<float>("cy");
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("height");
    QTest::addColumn<float>("angle");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<cv::Rect>("rect");
    // Image 600 x 600.
    QTest::newRow("-60 swaps, turns +30")
        << 300.f << 300.f << 100.f << 200.f << -60.f << 30.0 << cv::Rect(200, 250, 200, 100);
    // Swapping starts below -45, and -45 itself keeps its sides. The row before it has -60, which
    // becomes -60 + 90 = 30 with the sides exchanged.
    QTest::newRow("-45 keeps") << 300.f << 300.f << 100.f << 200.f << -45.f << -45.0
                               << cv::Rect(250, 200, 100, 200);
    QTest::newRow("-30 keeps") << 300.f << 300.f << 100.f << 200.f << -30.f << -30.0
                               << cv::Rect(250, 200, 100, 200);
    // Fractions are dropped, not rounded: 100.9 x 200.7 gives 100 x 200, where rounding would give
    // 101 x 201.
    QTest::newRow("sides truncated") << 300.6f << 300.6f << 100.9f << 200.7f << -10.f << -10.0
                                     << cv::Rect(250, 200, 100, 200);
    // The left side is 580 - 50 = 530, so 70 of the 100 columns remain before the edge at 600 and
    // the width shrinks to that.
    QTest::newRow("past the right edge")
        << 580.f << 300.f << 100.f << 200.f << -30.f << -30.0 << cv::Rect(530, 200, 70, 200);
    QTest::newRow("past the bottom edge")
        << 300.f << 590.f << 100.f << 200.f << -10.f << -10.0 << cv::Rect(250, 490, 100, 110);
    // At the left and top edges the rectangle is moved and not shortened. Here 20 - 50 = -30
    // becomes 0 and the width stays 100, unlike at the right and bottom edges, where the size is
    // cut.
    QTest::newRow("past the left edge")
        << 20.f << 300.f << 100.f << 200.f << -30.f << -30.0 << cv::Rect(0, 200, 100, 200);
    QTest::newRow("past the top edge")
        << 300.f << 30.f << 100.f << 200.f << -30.f << -30.0 << cv::Rect(250, 0, 100, 200);
}

void TestRegionDetection::uprightCropRuleAndEdges() {
    QFETCH(float, cx);
    QFETCH(float, cy);
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(float, angle);
    QFETCH(double, rotation);
    QFETCH(cv::Rect, rect);
    const UprightCrop crop = uprightCropOf(cv::RotatedRect({cx, cy}, {width, height}, angle), {600, 600});
    QVERIFY2(qAbs(crop.rotation - rotation) < 1e-9, qPrintable(QString::number(crop.rotation)));
    QCOMPARE(crop.rect, rect);
}

// The signs exercise both branches of the crop rule. In the range from -90 to 0, blocks turned by
// +10 and +30 have angles near -80 and -60, whose sides swap; -10 and -30 stay as they are and
// keep them.
void TestRegionDetection::cropKeepsTheMarkerTopLeft_data() {
    QTest::addColumn<double>("degrees");
    QTest::newRow("upright") << 0.0;
    QTest::newRow("+10") << 10.0;
    QTest::newRow("-10") << -10.0;
    QTest::newRow("+30") << 30.0;
    QTest::newRow("-30") << -30.0;
}

// Size alone cannot show a crop that came out upside down, so the marker drawn in the block's
// top-left corner has to be found there again.
void TestRegionDetection::cropKeepsTheMarkerTopLeft() {
    QFETCH(double, degrees);
    const cv::Mat page = blockPage({800, 700}, {300, 200}, {400, 350}, degrees);
    unsigned char* buffer = nullptr;
    cv::Rect rect;
    PackedGeometry geometry;
    QCOMPARE(FindROI_1(page, thresholded(page), &buffer, rect, &geometry), 0);
    QVERIFY(buffer);
    QCOMPARE(geometry.pixels_per_line, rect.width);
    QCOMPARE(geometry.lines, rect.height);
    // Rows are packed without padding, three bytes per pixel; unpack relies on this value as its
    // row step.
    QCOMPARE(geometry.bytes_per_line, rect.width * 3);
    const cv::Mat crop = unpack(buffer, geometry);
    // The block comes out upright and landscape, within a pixel or two of its size.
    QVERIFY2(qAbs(crop.cols - 300) <= 3 && qAbs(crop.rows - 200) <= 3,
             qPrintable(QStringLiteral("%1 x %2").arg(crop.cols).arg(crop.rows)));
    // The marker is 200 / 4 = 50 pixels wide and starts 8 pixels in, so its centre lies near 0.11
    // of the width and 0.16 of the height. In a crop turned by 180 degrees it would be near 0.89
    // and 0.84. A missing marker gives -1, which the lower bounds reject.
    const cv::Point2d marker = markerPosition(crop);
    QVERIFY2(marker.x > 0 && marker.x < 0.3 && marker.y > 0 && marker.y < 0.4,
             qPrintable(QStringLiteral("marker at %1, %2").arg(marker.x).arg(marker.y)));
    // The opposite corner is block, not marker or paper.
    const cv::Vec3b corner = crop.at<cv::Vec3b>(crop.rows - 10, crop.cols - 10);
    QVERIFY2(qAbs(int(corner[1]) - BlockGrey) <= 2, qPrintable(QString::number(corner[1])));
}

void TestRegionDetection::largestRegionAreaLimit_data() {
    QTest::addColumn<int>("blockWidth");
    QTest::addColumn<int>("blockHeight");
    QTest::addColumn<int>("result");
    // A block of w x h pixels has a minimum-area rectangle of (w - 1) x (h - 1).
    QTest::newRow("40 x 25 = 1000") << 41 << 26 << 0;
    // The limit of 1000 is inclusive and applies to the rectangle, not to the pixel count: this
    // block has 38 x 28 = 1064 pixels and is still refused.
    QTest::newRow("37 x 27 = 999") << 38 << 28 << -1;
}

void TestRegionDetection::largestRegionAreaLimit() {
    QFETCH(int, blockWidth);
    QFETCH(int, blockHeight);
    QFETCH(int, result);
    cv::Mat page(200, 200, CV_8UC3, cv::Scalar::all(255));
    page(cv::Rect(60, 70, blockWidth, blockHeight)).setTo(cv::Scalar::all(0));
    unsigned char* buffer = nullptr;
    cv::Rect rect(1, 2, 3, 4);
    // The geometry argument may be null when the caller has no use for it.
    QCOMPARE(FindROI_1(page, thresholded(page), &buffer, rect, nullptr), result);
    // QCOMPARE leaves the function on a mismatch, so the buffer gets its owner before the next
    // check. On the refused row the pointer is still null.
    PackedBufferPtr owner(buffer);
    if (result == 0) {
        // The reported size is that of the minimum-area rectangle, one less than the pixels on
        // each side: 41 x 26 gives 40 x 25.
        QCOMPARE(rect.width, blockWidth - 1);
        QCOMPARE(rect.height, blockHeight - 1);
    } else {
        QVERIFY(!buffer);
        QCOMPARE(rect, cv::Rect(1, 2, 3, 4));
    }
}

void TestRegionDetection::equalRegionsKeepTheFirstContour() {
    // Two dark blocks of equal size, told apart by colour.
    cv::Mat page(300, 500, CV_8UC3, cv::Scalar::all(255));
    // Both colours must fall below the threshold of 128. Blue 90 becomes a grey of about 10 and
    // red 90 one of about 27, so both blocks are dark in the binary image.
    page(cv::Rect(40, 100, 120, 80)).setTo(cv::Scalar(90, 0, 0));
    page(cv::Rect(300, 100, 120, 80)).setTo(cv::Scalar(0, 0, 90));
    const cv::Mat binary = thresholded(page);
    cv::Mat mask;
    // findContours follows non-zero pixels, and the blocks are 0 in the thresholded image.
    cv::bitwise_not(binary, mask);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    QCOMPARE(int(contours.size()), 2);
    // The order of the contours is up to OpenCV, so the expected colour is read at the first
    // contour instead of being assumed to belong to the left or right block.
    const cv::Vec3b firstColour = page.at<cv::Vec3b>(contours[0][0]);

    unsigned char* buffer = nullptr;
    cv::Rect rect;
    PackedGeometry geometry;
    QCOMPARE(FindROI_1(page, binary, &buffer, rect, &geometry), 0);
    const cv::Mat crop = unpack(buffer, geometry);
    // Were a tie to replace the region found earlier, the other block's colour would appear here.
    QCOMPARE(crop.at<cv::Vec3b>(crop.rows / 2, crop.cols / 2), firstColour);
}

void TestRegionDetection::noDarkPixelLeavesTheOutputs() {
    const cv::Mat page(100, 100, CV_8UC3, cv::Scalar::all(255));
    // The pointer starts at a local byte, so resetting it to null would show as well as replacing
    // it. It must not be given to a PackedBufferPtr.
    unsigned char sentinel = 7;
    unsigned char* buffer = &sentinel;
    cv::Rect rect(1, 2, 3, 4);
    PackedGeometry geometry{9, 9, 9};
    QCOMPARE(FindROI_1(page, thresholded(page), &buffer, rect, &geometry), -1);
    QCOMPARE(buffer, &sentinel);
    QCOMPARE(rect, cv::Rect(1, 2, 3, 4));
    QCOMPARE(geometry.lines, 9);
}

void TestRegionDetection::regionCutOffByTheRightEdgeEndsThere() {
    // A block turned by 20 degrees whose upright rectangle reaches past the right edge.
    const cv::Mat page = blockPage({500, 400}, {200, 120}, {430, 200}, 20.0);
    unsigned char* buffer = nullptr;
    cv::Rect rect;
    PackedGeometry geometry;
    QCOMPARE(FindROI_1(page, thresholded(page), &buffer, rect, &geometry), 0);
    PackedBufferPtr owner(buffer);
    QCOMPARE(rect.x + rect.width, page.cols);
    // The left side lies near 330, which leaves about 170 columns up to the page edge at 500. The
    // bound of 190 tells this from an uncut rectangle of nearly 200.
    QVERIFY(rect.width < 190);
    QCOMPARE(geometry.pixels_per_line, rect.width);
}

void TestRegionDetection::boundingRegionTakesTheLastQualifyingContour() {
    // A frame: its outer and inner outlines both qualify; the inner one comes later in the tree.
    cv::Mat binary(300, 400, CV_8UC1, cv::Scalar(0));
    // FindROI_2 outlines the bright pixels, whereas FindROI_1 above looks for the dark ones.
    binary(cv::Rect(20, 20, 360, 260)).setTo(255);
    binary(cv::Rect(40, 40, 320, 220)).setTo(0);
    cv::Mat page(300, 400, CV_8UC3);
    // With random content, a crop shifted by a single pixel no longer equals the expected part of
    // the page.
    cv::randu(page, cv::Scalar::all(0), cv::Scalar::all(256));
    unsigned char* buffer = nullptr;
    cv::Rect rect;
    PackedGeometry geometry;
    QCOMPARE(FindROI_2(page, binary, &buffer, rect, &geometry), 0);
    // The inner outline runs along the frame's inner pixels, at 39 .. 360.
    QCOMPARE(rect, cv::Rect(0, 0, 322, 222));
    // The rectangle from FindROI_2 starts at 0,0 and carries just the size, so the place of the
    // cut has to be proved through the pixels. A maximum difference of 0 means that the bytes
    // agree throughout.
    const cv::Mat crop = unpack(buffer, geometry);
    QCOMPARE(cv::norm(crop, page(cv::Rect(39, 39, 322, 222)), cv::NORM_INF), 0.0);
}

void TestRegionDetection::boundingRegionNeedsHalfTheImage_data() {
    QTest::addColumn<cv::Size>("imageSize");
    QTest::addColumn<cv::Rect>("region");
    QTest::addColumn<int>("result");
    // Image 400 x 300: half is 200 x 150; the width (at -90 degrees, the region's vertical side) must
    // exceed 200 and stay under cols - 5, the height (its horizontal side) exceed 150.
    const cv::Size landscape(400, 300);
    QTest::newRow("fits") << landscape << cv::Rect(50, 20, 300, 240) << 0;
    // The outline of 201 rows spans 200, which equals the limit and does not exceed it. One more
    // row, as in the next case, gives 201 and passes.
    QTest::newRow("vertical side 200, too low") << landscape << cv::Rect(50, 20, 300, 201) << -1;
    QTest::newRow("vertical side 201") << landscape << cv::Rect(50, 20, 300, 202) << 0;
    // 151 columns span 150, again equal to the limit, while the vertical side of 249 would have
    // passed.
    QTest::newRow("horizontal side 150, too narrow") << landscape << cv::Rect(50, 20, 151, 250) << -1;
    // A square image: its outline's sides of 99 are not under 100 - 5.
    QTest::newRow("whole square image") << cv::Size(100, 100) << cv::Rect(0, 0, 100, 100) << -1;
    // 95 pixels span 94, the largest whole side below 100 - 5, and well over the half of 50.
    QTest::newRow("square, 94 wide") << cv::Size(100, 100) << cv::Rect(2, 2, 95, 95) << 0;
}

void TestRegionDetection::boundingRegionNeedsHalfTheImage() {
    QFETCH(cv::Size, imageSize);
    QFETCH(cv::Rect, region);
    QFETCH(int, result);
    cv::Mat binary(imageSize, CV_8UC1, cv::Scalar(0));
    binary(region).setTo(255);
    const cv::Mat page(imageSize, CV_8UC3, cv::Scalar(1, 2, 3));
    unsigned char* buffer = nullptr;
    cv::Rect rect(5, 5, 5, 5);
    QCOMPARE(FindROI_2(page, binary, &buffer, rect, nullptr), result);
    PackedBufferPtr owner(buffer);
    // Here the size counts pixels: a region of 300 x 240 is reported as 300 x 240, where FindROI_1
    // would report one less on each side.
    if (result == 0)
        QCOMPARE(rect, cv::Rect(0, 0, region.width, region.height));
    else
        QCOMPARE(rect, cv::Rect(5, 5, 5, 5));
}

void TestRegionDetection::autoCutAreaLimit_data() {
    QTest::addColumn<int>("blockWidth");
    QTest::addColumn<int>("blockHeight");
    QTest::addColumn<int>("result");
    // autoCut measures the area in whole pixels, 37 x 27 = 999 against 40 x 25 = 1000, so the
    // block sizes in this table are not enlarged by one as they are for FindROI_1.
    QTest::newRow("999") << 37 << 27 << -1;
    QTest::newRow("1000") << 40 << 25 << 0;
}

void TestRegionDetection::autoCutAreaLimit() {
    QFETCH(int, blockWidth);
    QFETCH(int, blockHeight);
    QFETCH(int, result);
    // Bright blocks on a dark page; the smaller one is always too small. The block is just bright enough
    // read as red-green-blue (grey 81, the threshold being 80), and dark the other way round (34).
    cv::Mat src(150, 200, CV_8UC3, cv::Scalar::all(20));
    src(cv::Rect(30, 40, blockWidth, blockHeight)).setTo(cv::Scalar(250, 10, 0));
    src(cv::Rect(150, 100, 20, 20)).setTo(cv::Scalar::all(250));
    cv::Mat dst;
    QCOMPARE(autoCut(src, dst, CV_8UC3), result);
    if (result == 0) {
        QCOMPARE(dst.cols, blockWidth);
        QCOMPARE(dst.rows, blockHeight);
        // A view of the source's own pixels.
        QCOMPARE(static_cast<const void*>(dst.data), static_cast<const void*>(src.ptr(40) + 30 * 3));
    } else {
        // The thresholded working image: 200 for bright, 0 for dark.
        QCOMPARE(dst.type(), CV_8UC1);
        // Finding no block large enough still overwrites dst, while input refused at the start
        // leaves it alone, as unfitInputGivesMinusOne checks. Row 45, column 35 lies inside the
        // block, which begins at row 40, column 30.
        QCOMPARE(int(dst.at<uchar>(45, 35)), 200);
        QCOMPARE(int(dst.at<uchar>(5, 5)), 0);
    }
}

void TestRegionDetection::matToByteCopiesTheRectangle() {
    // Each pixel stores its own column, row and their sum, so a wrong offset or row step shows in
    // the values. The sum would wrap in the far corner (199 + 99 = 298), but inside the rectangle
    // it ends at 109 + 69 = 178.
    cv::Mat image(100, 200, CV_8UC3);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(y), uchar(x + y));
    unsigned char* buffer = nullptr;
    PackedGeometry geometry;
    QCOMPARE(MatToByte(image, &buffer, cv::Rect(10, 20, 100, 50), &geometry), 0);
    PackedBufferPtr owner(buffer);
    QCOMPARE(geometry.lines, 50);
    QCOMPARE(geometry.pixels_per_line, 100);
    QCOMPARE(geometry.bytes_per_line, 300);
    for (int r = 0; r < 50; ++r)
        for (int x = 0; x < 100; ++x) {
            // The row step is the rectangle's 300 bytes, not the 600 of the source image.
            const unsigned char* pixel = buffer + r * 300 + x * 3;
            QCOMPARE(int(pixel[0]), 10 + x);
            QCOMPARE(int(pixel[1]), 20 + r);
            QCOMPARE(int(pixel[2]), 30 + x + r);
        }

    // One channel: one byte per pixel.
    cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(33));
    unsigned char* greyBuffer = nullptr;
    QCOMPARE(MatToByte(grey, &greyBuffer, cv::Rect(2, 3, 4, 5), &geometry), 0);
    PackedBufferPtr greyOwner(greyBuffer);
    QCOMPARE(geometry.bytes_per_line, 4);
    QCOMPARE(geometry.lines, 5);
}

void TestRegionDetection::matToByteRefusesWhatDoesNotFit_data() {
    QTest::addColumn<cv::Mat>("image");
    QTest::addColumn<cv::Rect>("rect");
    const cv::Mat image(100, 200, CV_8UC3, cv::Scalar::all(1));
    // One column too many: 150 + 51 = 201 against a width of 200. The next row does the same with
    // 90 + 11 = 101 lines against 100.
    QTest::newRow("past the right") << image << cv::Rect(150, 0, 51, 10);
    QTest::newRow("past the bottom") << image << cv::Rect(0, 90, 10, 11);
    QTest::newRow("negative origin") << image << cv::Rect(-1, 0, 10, 10);
    QTest::newRow("empty rectangle") << image << cv::Rect(5, 5, 0, 10);
    QTest::newRow("empty image") << cv::Mat() << cv::Rect(0, 0, 1, 1);
    // The rectangle fits this image, so the depth alone is the reason for the refusal.
    QTest::newRow("16 bits") << cv::Mat(10, 10, CV_16UC1, cv::Scalar(1)) << cv::Rect(0, 0, 5, 5);
}

void TestRegionDetection::matToByteRefusesWhatDoesNotFit() {
    QFETCH(cv::Mat, image);
    QFETCH(cv::Rect, rect);
    unsigned char sentinel = 0;
    unsigned char* buffer = &sentinel;
    PackedGeometry geometry{1, 2, 3};
    // A rectangle that reaches outside is refused whole and not clipped to the image, and the
    // outputs keep their earlier values.
    QCOMPARE(MatToByte(image, &buffer, rect, &geometry), -1);
    QCOMPARE(buffer, &sentinel);
    QCOMPARE(geometry.bytes_per_line, 3);
}

void TestRegionDetection::unfitInputGivesMinusOne() {
    const cv::Mat page = blockPage({300, 300}, {150, 100}, {150, 150}, 0);
    const cv::Mat binary = thresholded(page);
    unsigned char* buffer = nullptr;
    cv::Rect rect;
    // Empty images, a colour "binary" image, sizes that differ.
    QCOMPARE(FindROI_1(cv::Mat(), binary, &buffer, rect), -1);
    QCOMPARE(FindROI_1(page, cv::Mat(), &buffer, rect), -1);
    QCOMPARE(FindROI_1(page, page, &buffer, rect), -1);
    QCOMPARE(FindROI_1(page, binary(cv::Rect(0, 0, 100, 100)), &buffer, rect), -1);
    // A missing place for the buffer counts as unfit input too.
    QCOMPARE(FindROI_1(page, binary, nullptr, rect), -1);
    QCOMPARE(FindROI_2(cv::Mat(), binary, &buffer, rect), -1);
    QCOMPARE(FindROI_2(page, page, &buffer, rect), -1);
    QCOMPARE(FindROI_2(page, binary(cv::Rect(0, 0, 100, 100)), &buffer, rect), -1);
    // This image matches the binary one in size, which leaves its float pixels as the reason to
    // refuse it.
    QCOMPARE(FindROI_1(cv::Mat(300, 300, CV_32FC1, cv::Scalar(1)), binary, &buffer, rect), -1);
    // The pointer was null from the start, so this check serves the refused calls above.
    QVERIFY(!buffer);
    cv::Mat dst(3, 3, CV_8UC1, cv::Scalar(9));
    QCOMPARE(autoCut(cv::Mat(), dst, CV_8UC3), -1);
    QCOMPARE(autoCut(page, dst, CV_8UC1), -1);   // type does not match
    QCOMPARE(autoCut(binary, dst, CV_8UC3), -1); // claims colour, is grey
    // The type argument agrees with the image here; 16-bit pixels are refused all the same.
    QCOMPARE(autoCut(cv::Mat(10, 10, CV_16UC1, cv::Scalar(0)), dst, CV_16UC1), -1);
    QCOMPARE(dst.rows, 3);
    QCOMPARE(int(dst.at<uchar>(1, 1)), 9);
    // A one-channel image of the right kind is cut as it is.
    cv::Mat grey(100, 100, CV_8UC1, cv::Scalar(0));
    // The block has 50 x 40 = 2000 pixels, above the area limit.
    grey(cv::Rect(10, 10, 50, 40)).setTo(255);
    QCOMPARE(autoCut(grey, dst, CV_8UC1), 0);
    QCOMPARE(dst.size(), cv::Size(50, 40));
}

void TestRegionDetection::grayByChannelMinimum() {
    cv::Mat image(2, 2, CV_8UC3, cv::Scalar(10, 200, 30));
    // The smallest channel is green here and blue in the other pixels, so taking one fixed channel
    // as the grey value would fail one of the checks below.
    image.at<cv::Vec3b>(1, 1) = cv::Vec3b(250, 240, 241);
    cv::Mat grey;
    QCOMPARE(togray(image, grey), 0);
    // The result keeps three channels, all holding the minimum, and is no one-channel image.
    QCOMPARE(grey.type(), CV_8UC3);
    QCOMPARE(grey.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 10, 10));
    QCOMPARE(grey.at<cv::Vec3b>(1, 1), cv::Vec3b(240, 240, 240));
    // The source is not changed.
    QCOMPARE(image.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 200, 30));

    cv::Mat untouched(1, 1, CV_8UC1, cv::Scalar(5));
    QCOMPARE(togray(cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)), untouched), -1);
    QCOMPARE(togray(cv::Mat(), untouched), -1);
    QCOMPARE(int(untouched.at<uchar>(0, 0)), 5);
}

// This main creates a QCoreApplication, so the tests need no display. The moc file has to be
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRegionDetection)
#include "test_regiondetection.moc"
