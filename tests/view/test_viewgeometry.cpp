// The page view's arithmetic as tables: placement per zoom mode and rotation, zoom bounds, how mouse points
// become page pixels, the deskew angle and the hand tool's dead zone.
#include "common/ImageTypes.h"
#include "view/PageViewGeometry.h"

#include <QTest>

using namespace PageViewGeometry;

// Checks the pure functions of PageViewGeometry against worked numbers, without opening a window.
// Qt Test runs each private slot as a test, and where a slot has a twin ending in _data, that twin
// first fills a table and the slot then runs once per row. The slot fetches the inputs by column
// name, calls one or more functions and compares the results with the remaining columns. A column
// name or type must therefore match in both twins. The two enums are declared as metatypes because
// table cells are stored by metatype.
Q_DECLARE_METATYPE(PageViewGeometry::DeskewCaption)
Q_DECLARE_METATYPE(PageViewGeometry::HandToolMove)

class TestViewGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The columns up to rotation are the inputs of place(), and the rest are the expected fields
    // of its result. Most rows leave the view's own size invalid, since only the mode that centres
    // in the view shows an effect of it.
    void placement_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("drawPage");
        QTest::addColumn<bool>("resizeView");
        QTest::addColumn<QSize>("viewSize");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<double>("placedScale");
        const QSize none;
        // Fit to window: the largest scale that shows the whole page, centred, whatever the user scale.
        QTest::newRow("fit, wide window")
            << int(AUTO_ZOOM) << QSize(700, 200) << none << QSize(1000, 400) << 2.0 << 0 << true << true
            << QSize(700, 200) << QPoint(100, 0) << 0.5;
        // The height fits more loosely than the width, so the scale is 333 / 1000 = 0.333. The
        // page is then 333 high, and (500 - 333) / 2 = 83.5 is cut to 83.
        QTest::newRow("fit, offset truncated")
            << int(AUTO_ZOOM) << QSize(333, 500) << none << QSize(1000, 1000) << 0.0 << 0 << true << true
            << QSize(333, 500) << QPoint(0, 83) << 0.333;
        // Turned pages: the painter turns clockwise about the page's top-left corner, which lands on the
        // corner of the centred bounding box that the turn moves it to.
        QTest::newRow("fit, 90 degrees")
            << int(AUTO_ZOOM) << QSize(700, 200) << none << QSize(800, 400) << 0.0 << 90 << true << true
            << QSize(700, 200) << QPoint(400, 0) << 0.25;
        // At 0.5 the page covers 400 x 200, centred with its left edge at 150. A half turn moves
        // the top-left corner to the bottom right of that box: 150 + 400 = 550 and 200.
        QTest::newRow("fit, 180 degrees")
            << int(AUTO_ZOOM) << QSize(700, 200) << none << QSize(800, 400) << 0.0 << 180 << true << true
            << QSize(700, 200) << QPoint(550, 200) << 0.5;
        // Turned, the page is 400 x 800, so the height decides: 200 / 800 = 0.25. The box is 100 x
        // 200 with its left edge at 300, and the corner lands at its bottom left, (300, 200).
        QTest::newRow("fit, 270 degrees")
            << int(AUTO_ZOOM) << QSize(700, 200) << none << QSize(800, 400) << 0.0 << 270 << true << true
            << QSize(700, 200) << QPoint(300, 200) << 0.25;
        // An empty window gives scale 0, so nothing is drawn, yet the view is still resized to the
        // empty window.
        QTest::newRow("fit, no window yet") << int(AUTO_ZOOM) << QSize(0, 0) << none << QSize(800, 400) << 1.0
                                            << 0 << false << true << QSize(0, 0) << QPoint(0, 0) << 0.0;

        // The user scale: the view grows with the page and the page is centred where it is smaller.
        QTest::newRow("scaled, smaller both ways")
            << int(AUTO_SIZE) << QSize(400, 300) << none << QSize(100, 100) << 1.0 << 0 << true << true
            << QSize(400, 300) << QPoint(150, 100) << 1.0;
        // Each axis is decided separately: the view keeps the window's width of 400 and takes the
        // page's height of 1000. Only x is centred, (400 - 100) / 2 = 150.
        QTest::newRow("scaled, narrower but taller")
            << int(AUTO_SIZE) << QSize(400, 300) << none << QSize(100, 1000) << 1.0 << 0 << true << true
            << QSize(400, 1000) << QPoint(150, 0) << 1.0;
        QTest::newRow("scaled, wider but lower")
            << int(AUTO_SIZE) << QSize(400, 300) << none << QSize(1000, 100) << 1.0 << 0 << true << true
            << QSize(1000, 300) << QPoint(0, 100) << 1.0;
        QTest::newRow("scaled, larger both ways")
            << int(AUTO_SIZE) << QSize(400, 300) << none << QSize(1000, 1000) << 1.0 << 0 << true << true
            << QSize(1000, 1000) << QPoint(0, 0) << 1.0;
        // The drawn width is 55, so the margin (400 - 55) / 2 = 172.5 is cut to 172.
        QTest::newRow("scaled, fractional sizes truncated")
            << int(AUTO_SIZE) << QSize(400, 300) << none << QSize(100, 1000) << 0.55 << 0 << true << true
            << QSize(400, 550) << QPoint(172, 0) << 0.55;
        // Turned, the page is 1000 x 100 and sits centred with its top at 100. The painter's
        // origin is the top-right corner of that box, hence x = 1000.
        QTest::newRow("scaled, wider but lower, 90 degrees")
            << int(AUTO_SIZE) << QSize(400, 300) << none << QSize(100, 1000) << 1.0 << 90 << true << true
            << QSize(1000, 300) << QPoint(1000, 100) << 1.0;
        // The origin is the bottom-left corner of the turned box. With y = 100 and a height of
        // 100, the box covers y 0 to 100, where centring in 300 would have put the origin at 200.
        QTest::newRow("scaled, wider but lower, 270 degrees: at the top")
            << int(AUTO_SIZE) << QSize(400, 300) << none << QSize(100, 1000) << 1.0 << 270 << true << true
            << QSize(1000, 300) << QPoint(0, 100) << 1.0;
        QTest::newRow("scaled, larger both ways, 90 degrees")
            << int(AUTO_SIZE) << QSize(400, 300) << none << QSize(500, 1000) << 1.0 << 90 << true << true
            << QSize(1000, 500) << QPoint(1000, 0) << 1.0;
        QTest::newRow("fixed size paints like scaled")
            << int(FIXED_SIZE) << QSize(400, 300) << none << QSize(100, 100) << 1.0 << 0 << true << true
            << QSize(400, 300) << QPoint(150, 100) << 1.0;

        // Centred in the view's own size, never resized or turned.
        QTest::newRow("centred in the view")
            << int(FIX_SIZE_CENTRED) << QSize(10, 10) << QSize(500, 400) << QSize(100, 100) << 2.0 << 90
            << true << false << none << QPoint(150, 100) << 2.0;
        // For a mode outside the handled ones both flags are false, so the size and offset given
        // here are placeholders that the test does not compare. The scale of 0 is compared.
        QTest::newRow("another mode draws no page")
            << 7 << QSize(400, 300) << QSize(400, 300) << QSize(100, 100) << 1.0 << 0 << false << false
            << none << QPoint() << 0.0;
    }
    void placement() {
        QFETCH(int, mode);
        QFETCH(QSize, window);
        QFETCH(QSize, view);
        QFETCH(QSize, page);
        QFETCH(double, scale);
        QFETCH(int, rotation);
        const Placement placed = place(mode, window, view, page, scale, rotation);
        QTEST(placed.drawPage, "drawPage");
        QTEST(placed.resizeView, "resizeView");
        // The size and the offset are compared only when their flag is set, because they carry no
        // meaning otherwise. The scale below is checked for every row, including those that draw
        // nothing.
        if (placed.resizeView)
            QTEST(placed.viewSize, "viewSize");
        if (placed.drawPage)
            QTEST(placed.offset, "offset");
        QTEST(placed.scale, "placedScale");
    }

    void sizes() {
        // Both sides are rounded to the nearest pixel: 33.3 gives 33 and 16.65 gives 17.
        QCOMPARE(presmoothSize(QSize(100, 50), 0.333), QSize(33, 17));
        QCOMPARE(presmoothSize(QSize(4960, 7016), 0.1), QSize(496, 702));
        QCOMPARE(presmoothSize(QSize(1000, 1000), 0.0001), QSize(1, 1)); // never an empty copy
        QCOMPARE(scaledPageSize(QSize(101, 51), 0.5, 0), QSize(51, 26)); // rounded
        QCOMPARE(scaledPageSize(QSize(101, 51), 0.5, 180), QSize(51, 26));
        QCOMPARE(scaledPageSize(QSize(101, 51), 0.5, 270), QSize(25, 50)); // exchanged and truncated
        QCOMPARE(fitScale(QSize(700, 200), QSize(1000, 400), 0), 0.5);
        // A quarter turn exchanges the page's sides before fitting: 400 x 1000 into 700 x 200
        // gives the smaller of 1.75 and 0.2.
        QCOMPARE(fitScale(QSize(700, 200), QSize(1000, 400), 90), 0.2);
        // A default QSize is invalid, with sides of -1, and must give 0 rather than a negative
        // scale.
        QCOMPARE(fitScale(QSize(700, 200), QSize(), 0), 0.0);
    }

    // Each row lists the whole run of steps from its start, so the step after the last one must be
    // refused. From 0.05 another 0.1 down would fall below 0, and from 2.95 another 0.1 up would
    // pass 3.
    void zoomSteps_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("enlarge");
        QTest::addColumn<QList<double>>("steps");
        QTest::newRow("shrink from 0.35") << 0.35 << false << QList<double>{0.25, 0.15, 0.05};
        QTest::newRow("enlarge from 2.85") << 2.85 << true << QList<double>{2.95};
        // 0.4 - 4 * 0.1 is not exactly 0 in floating point; it must not count as a scale above 0.
        QTest::newRow("shrink from 0.4") << 0.4 << false << QList<double>{0.3, 0.2, 0.1};
        QTest::newRow("enlarge from 2.7") << 2.7 << true << QList<double>{2.8, 2.9};
    }
    // Each result is fed back unrounded as the next start, so floating-point error builds up
    // across the steps. That is why the comparison allows 1e-9 instead of asking for equality.
    void zoomSteps() {
        QFETCH(double, start);
        QFETCH(bool, enlarge);
        QFETCH(QList<double>, steps);
        double scale = start;
        for (double expected : steps) {
            const std::optional<double> next = enlarge ? enlargedScale(scale) : reducedScale(scale);
            QVERIFY(next.has_value());
            QVERIFY2(qAbs(*next - expected) < 1e-9, qPrintable(QString::number(*next, 'g', 17)));
            scale = *next;
        }
        QVERIFY(!(enlarge ? enlargedScale(scale) : reducedScale(scale)).has_value());
    }
    void enlargingNeverReachesThree() {
        double scale = 0.1;
        int steps = 0;
        while (const std::optional<double> next = enlargedScale(scale)) {
            scale = *next;
            QVERIFY(scale < LargestZoom - 1e-6);
            // Ends the loop with a failure if enlargedScale() never returns an empty value.
            QVERIFY(++steps < 100);
        }
        QVERIFY(qAbs(scale - 2.9) < 1e-9);
        // From 0.1 to 2.9 in steps of 0.1 makes 28 steps.
        QCOMPARE(steps, 28);
    }
    void stepPresmoothing() {
        QVERIFY(stepPresmooths(0.95));
        QVERIFY(stepPresmooths(0.05));
        QVERIFY(!stepPresmooths(1.0));
        QVERIFY(!stepPresmooths(0.5 + 5 * 0.1)); // 0.9999999999999999 is a step to 1.0
        QVERIFY(!stepPresmooths(1.1));
    }

    // A level maps to (level + 1) * 0.25, held between 0.01 and 100. Level 3 gives 1.0 and 398
    // gives 99.75, while -1 would give 0 and is raised to 0.01.
    void levels_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("scale");
        QTest::newRow("-10") << -10 << 0.01;
        QTest::newRow("-1") << -1 << 0.01;
        QTest::newRow("0") << 0 << 0.25;
        QTest::newRow("3") << 3 << 1.0;
        QTest::newRow("398") << 398 << 99.75;
        QTest::newRow("399") << 399 << 100.0;
        QTest::newRow("1000") << 1000 << 100.0;
    }
    void levels() {
        QFETCH(int, level);
        QTEST(levelScale(level), "scale");
    }

    // One coordinate passes through two stages: the view position divided by the scale gives the
    // stored value, and taking off the page's scaled offset gives the page pixel. The last two
    // columns differ only in when the fraction is dropped.
    void pagePixels_data() {
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("split");
        QTest::newRow("fitted, page centred at 100") << 150.0 << 0.5 << 100 << 300 << 100 << 100;
        // trunc(400 - 333.33) = 66, but 400 - trunc(333.33) = 67.
        QTest::newRow("split point truncates the offset first") << 120.0 << 0.3 << 100 << 400 << 66 << 67;
        // trunc(10 - 333.33) = -323: toward zero, not down.
        QTest::newRow("left of the page, toward zero") << 3.0 << 0.3 << 100 << 10 << -323 << -323;
        // -3 / 2 = -1.5 becomes -1, so negative values are also cut toward zero.
        QTest::newRow("negative position") << -3.0 << 2.0 << 0 << -1 << -1 << -1;
        // The fraction must survive until after the division: 150.9 / 0.5 = 301.8 gives 301,
        // whereas cutting the position to 150 first would give 300.
        QTest::newRow("fractional position") << 150.9 << 0.5 << 0 << 301 << 301 << 301;
        QTest::newRow("enlarged") << 299.0 << 2.5 << 10 << 119 << 115 << 115;
    }
    void pagePixels() {
        QFETCH(double, position);
        QFETCH(double, scale);
        QFETCH(int, offset);
        QFETCH(int, stored);
        // The same number is used for x and y, so one row proves that both axes follow the same
        // rule.
        const QPoint point = storedPoint(QPointF(position, position), scale);
        QCOMPARE(point, QPoint(stored, stored));
        QTEST(pagePixel(stored, offset, scale), "page");
        QTEST(splitPixel(stored, offset, scale), "split");
    }
    void noScaleNoPoint() {
        // A scale of 0 is what an undrawn page has, and it gives the origin instead of a division
        // by zero.
        QCOMPARE(storedPoint(QPointF(150, 20), 0.0), QPoint(0, 0));
        // A tiny scale saturates instead of overflowing.
        QCOMPARE(storedPoint(QPointF(150, -20), 1e-300), QPoint(INT_MAX, INT_MIN));
        QCOMPARE(pagePixel(5, 100, 1e-300), INT_MIN);
    }

    void selectionRectangle_data() {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPoint>("end");
        QTest::addColumn<QRect>("rect");
        // A QRect built from two points includes both corners, so this one is 401 wide although
        // right minus left is 400.
        const QRect dragged(QPoint(100, 40), QPoint(500, 240));
        QTest::newRow("down and right") << QPoint(300, 40) << QPoint(700, 240) << dragged;
        QTest::newRow("up and left") << QPoint(700, 240) << QPoint(300, 40) << dragged;
        QTest::newRow("down and left") << QPoint(700, 40) << QPoint(300, 240) << dragged;
        QTest::newRow("a click is one point")
            << QPoint(300, 40) << QPoint(300, 40) << QRect(QPoint(100, 40), QPoint(100, 40));
        // The selection is not clipped to the page: 100 - 200 = -100 and 3000 - 200 = 2800 are
        // kept as they are.
        QTest::newRow("beyond the page")
            << QPoint(100, -20) << QPoint(3000, 40) << QRect(QPoint(-100, -20), QPoint(2800, 40));
    }
    void selectionRectangle() {
        QFETCH(QPoint, start);
        QFETCH(QPoint, end);
        // Start and end are stored points, so the offset taken off is 100 / 0.5 = 200 in x and 0
        // in y. A start of 300 becomes 100.
        QFETCH(QRect, rect);
        // Fitted at 0.5 with the page's left edge at view x = 100.
        const QRect selection = selectionRect(start, end, QPoint(100, 0), 0.5);
        QCOMPARE(selection, rect);
        QCOMPARE(selection.right() - selection.left(), rect.right() - rect.left());
    }

    // View y grows downward, so a negative dy is an upward drag. The angle runs counter-clockwise
    // from the right, from 0 to 359. The caption gives the angle itself for upward drags and 360
    // minus the angle for downward ones.
    void deskew_data() {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("angle");
        QTest::addColumn<DeskewCaption>("caption");
        QTest::addColumn<int>("captionDegrees");
        QTest::newRow("straight up") << 0 << -50 << 90 << DeskewCaption::Clockwise << 90;
        QTest::newRow("straight down") << 0 << 50 << 270 << DeskewCaption::CounterClockwise << 90;
        QTest::newRow("straight left") << -50 << 0 << 180 << DeskewCaption::HalfTurn << 180;
        QTest::newRow("straight right") << 50 << 0 << 0 << DeskewCaption::None << 0;
        QTest::newRow("a click") << 0 << 0 << 0 << DeskewCaption::None << 0;
        QTest::newRow("up and right at 45") << 100 << -100 << 45 << DeskewCaption::Clockwise << 45;
        // With pi as 3.1415 every diagonal reads 45.0013: 180 - that is 134, 360 - that is 314.
        QTest::newRow("up and left at 135") << -100 << -100 << 134 << DeskewCaption::Clockwise << 134;
        QTest::newRow("down and left at 225") << -100 << 100 << 225 << DeskewCaption::CounterClockwise << 135;
        QTest::newRow("down and right at 315") << 100 << 100 << 314 << DeskewCaption::CounterClockwise << 46;
        QTest::newRow("up, 3 by 4") << 3 << -4 << 53 << DeskewCaption::Clockwise << 53;
        // The slope is about 0.06 degrees, so 359.94 is cut to 359 and the caption shows 360 - 359
        // = 1.
        QTest::newRow("a little down") << 1000 << 1 << 359 << DeskewCaption::CounterClockwise << 1;
        // The angle is cut to 0, yet the caption is still Clockwise: the direction follows the
        // sign of dy, not the whole-degree angle.
        QTest::newRow("a little up") << 1000 << -1 << 0 << DeskewCaption::Clockwise << 0;
    }
    void deskew() {
        QFETCH(int, dx);
        QFETCH(int, dy);
        const DeskewAngle reading = deskewAngle(dx, dy);
        QTEST(reading.angle, "angle");
        QTEST(reading.caption, "caption");
        QTEST(reading.captionDegrees, "captionDegrees");
    }
    void deskewEndInsideThePage() {
        // Fitted at 0.5 with the page (1000 x 400) at view (100, 0): stored x 200 .. 1200, y 0 .. 400.
        const QSize page(1000, 400);
        QCOMPARE(boundedDeskewEnd(QPoint(150, -20), QPoint(100, 0), 0.5, page), QPoint(200, 0));
        // The far limits are the offset plus the full page size, 200 + 1000 = 1200 and 400, so the
        // end may lie on the page's outer edge, one past its last pixel.
        QCOMPARE(boundedDeskewEnd(QPoint(5000, 500), QPoint(100, 0), 0.5, page), QPoint(1200, 400));
        QCOMPARE(boundedDeskewEnd(QPoint(600, 100), QPoint(100, 0), 0.5, page), QPoint(600, 100));
    }

    // The size is 16 divided by the scale, cut to a whole number and never below 1. At 0.3 that is
    // 53.3, giving 53.
    void captionSize_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("points");
        QTest::newRow("1") << 1.0 << 16;
        QTest::newRow("0.5") << 0.5 << 32;
        QTest::newRow("0.3") << 0.3 << 53;
        QTest::newRow("2.95") << 2.95 << 5;
        QTest::newRow("16") << 16.0 << 1;
        // 16 / 20.25 truncates to 0, which is no font size.
        QTest::newRow("20.25") << 20.25 << 1;
        QTest::newRow("100") << 100.0 << 1;
    }
    void captionSize() {
        QFETCH(double, scale);
        QTEST(captionPointSize(scale), "points");
    }

    void splitLine() {
        QCOMPARE(splitLinePosition(50, 0, 1.0, 100), 50);
        QCOMPARE(splitLinePosition(-5, 0, 1.0, 100), 0);
        // The line stays on an existing pixel, so the upper limit is the length minus one, 99,
        // unlike the deskew end, which may reach the full size.
        QCOMPARE(splitLinePosition(150, 0, 1.0, 100), 99);
        // The offset is scaled before it is taken off: 300 - 100 / 0.5 = 100.
        QCOMPARE(splitLinePosition(300, 100, 0.5, 400), 100);
    }

    // The drag starts at (100, 100) in every row. Until the zone has been left, a move pans only
    // when at least one axis is 10 or more pixels away.
    void handTool_data() {
        QTest::addColumn<bool>("begun");
        QTest::addColumn<bool>("leftDeadZone");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<HandToolMove>("move");
        QTest::newRow("first move begins the drag")
            << false << false << QPoint(150, 150) << HandToolMove::Begin;
        // The axes are tested separately: 9 and 9 is a distance of about 12.7, yet it stays inside
        // the zone.
        QTest::newRow("9 and 9") << true << false << QPoint(109, 91) << HandToolMove::PassOn;
        QTest::newRow("-9 and 9") << true << false << QPoint(91, 109) << HandToolMove::PassOn;
        QTest::newRow("10 right") << true << false << QPoint(110, 100) << HandToolMove::Pan;
        QTest::newRow("10 up") << true << false << QPoint(100, 90) << HandToolMove::Pan;
        QTest::newRow("10 left and 10 down") << true << false << QPoint(90, 110) << HandToolMove::Pan;
        QTest::newRow("after a pan, one pixel pans") << true << true << QPoint(101, 100) << HandToolMove::Pan;
    }
    void handTool() {
        QFETCH(bool, begun);
        QFETCH(bool, leftDeadZone);
        QFETCH(QPoint, position);
        QTEST(handToolMove(begun, leftDeadZone, QPoint(100, 100), position), "move");
    }
};

// This main creates no application object, which is enough because the tested functions take and
// return plain values. The moc file is included below because the Q_OBJECT class is defined in a
// source file.
QTEST_APPLESS_MAIN(TestViewGeometry)
#include "test_viewgeometry.moc"
