// The page view offscreen: what it paints for each zoom mode, the zoom steps and their bounds, when it
// pre-smooths, and the selection tools driven by real mouse events, read back from signals and grabs.
#include "ViewTestSupport.h"
#include "view/MyScrollArea.h"
#include "view/PageViewGeometry.h"
#include "view/PictureBox.h"

#include <QBackingStore>
#include <QPalette>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <QTranslator>
#include <algorithm>

#include <memory>

using namespace ViewTestSupport;

// Needed because rectangleTools_data() has a column of this type, which the test table stores by
// its meta-type.
Q_DECLARE_METATYPE(IMAGE_OPTION)

namespace {

// How many pixels of the block have a value strictly between black and white, and how many are pure.
struct Tones {
    int grey = 0;
    int pure = 0;
};
// QRect's bottom() and right() are the last row and column inside the block, so both loops include
// them: a 20 x 20 block gives 400 pixels. Values from 1 to 40 and from 215 to 254 count as neither
// grey nor pure, so the two counts need not add up to the block.
Tones tonesOf(const QImage& image, QRect block) {
    Tones tones;
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x) {
            const int v = qGray(image.pixel(x, y));
            if (v > 40 && v < 215)
                ++tones.grey;
            if (v == 0 || v == 255)
                ++tones.pure;
        }
    return tones;
}

// The tolerance is inclusive and applies to each channel separately. It is for pixels of a scaled
// or darkened page; untouched colours are compared exactly.
bool near(QColor a, QColor b, int tolerance = 4) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The parent's colour shows through wherever the view paints nothing, which tells an empty view
// from one that has erased its background.
const QColor WindowColour(0, 160, 0);
// One step below pure white, so exact comparisons can tell the view's background from a white
// page.
const QColor ViewBackground(254, 254, 254);

} // namespace

class TestPictureBox : public QObject {
    Q_OBJECT

private:
    // The window stands for the scroll area's viewport: the view fits the page to its parent.
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child widget; this is just a pointer for the tests to use.
    PictureBox* m_view = nullptr;

    // The window gets its size before the view is created, because the view fits its page to the
    // parent. Waiting for exposure makes sure the window is really on screen before a test reads
    // pixels.
    void makeView(QSize window) {
        m_window = std::make_unique<QWidget>();
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, WindowColour);
        m_window->setPalette(palette);
        m_window->setAutoFillBackground(true);
        m_window->resize(window);
        m_view = new PictureBox(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    QImage grab() const { return m_window->grab().toImage(); }
    // Each call renders the window afresh, so it shows the state at that moment. Tests that read
    // several pixels of one state keep a single grab() instead.
    QColor pixel(QPoint at) const { return grab().pixelColor(at); }
    // The retrying comparison runs the event loop while it waits, which lets the resize reach the
    // view before the caller checks the new scale.
    void resizeWindow(QSize size) {
        m_window->resize(size);
        QTRY_COMPARE(m_window->size(), size);
    }

private Q_SLOTS:
    void cleanup() {
        // Deleting the window deletes the view with it, so the raw pointer is cleared straight
        // after.
        m_window.reset();
        m_view = nullptr;
    }

    void paintsNothingWithoutAPage() {
        makeView(QSize(400, 300));
        QCOMPARE(m_view->size(), QSize(0, 0));
        // Zoom commands need a page.
        m_view->zoomout();
        m_view->zoomin();
        m_view->setautosize();
        // A scale of 0.0 marks a view that has had no page yet; the three zoom calls above must
        // leave it so, and the mode too.
        QCOMPARE(m_view->scale(), 0.0);
        QCOMPARE(m_view->mode(), int(AUTO_ZOOM));
        QCOMPARE(m_view->presmoothingCount(), 0);

        m_view->setBackground(QBrush(QColor(255, 0, 255)));
        QVERIFY(m_view->setImage(halvesPage(QSize(100, 100))));
        QCOMPARE(m_view->size(), QSize(400, 300));
        // The page fits at min(400 / 100, 300 / 100) = 3, so it is 300 wide and starts at x 50.
        // The pixel at x 10 lies beside it and shows the brush.
        QCOMPARE(pixel(QPoint(10, 10)), QColor(255, 0, 255)); // the view is erased with its brush
        const double scale = m_view->scale();

        m_view->clearpaint();
        QVERIFY(m_view->image().isNull());
        QCOMPARE(pixel(QPoint(10, 10)), WindowColour); // nothing at all is painted
        QCOMPARE(pixel(QPoint(200, 150)), WindowColour);
        // Clearing drops the image but keeps scale, size and mode, and the zoom step below must
        // not change them while there is no page.
        QCOMPARE(m_view->scale(), scale);
        QCOMPARE(m_view->size(), QSize(400, 300));
        m_view->zoomout();
        QCOMPARE(m_view->scale(), scale);
        QCOMPARE(m_view->mode(), int(AUTO_ZOOM));

        // A null image is refused with false, and the view stays empty.
        QVERIFY(!m_view->setImage(QImage()));
        QVERIFY(m_view->image().isNull());
    }

    // Taking the page drops it as clearpaint() does, and hands over every image that held it: the page and
    // the reduced copies the view made of it, none of them still referenced by the view.
    void takingThePageHandsOverItsImages() {
        makeView(QSize(400, 300));
        const QImage page = halvesPage(QSize(2400, 1800));
        QVERIFY(m_view->setImage(page));
        m_view->repaint(); // fitted at 1:6, the view reduces from halved copies it makes now
        const double scale = m_view->scale();
        QList<QImage> held = m_view->takePage();
        QVERIFY(m_view->image().isNull());
        QCOMPARE(pixel(QPoint(200, 150)), WindowColour);
        QCOMPARE(m_view->scale(), scale);
        QVERIFY(held.size() >= 2);
        QVERIFY(std::any_of(held.begin(), held.end(),
                            [&](const QImage& image) { return image.cacheKey() == page.cacheKey(); }));
        QVERIFY(std::any_of(held.begin(), held.end(),
                            [](const QImage& image) { return image.size() == QSize(1200, 900); }));
        // The view shares none of them any more: each one here is the last holder but for the test's page.
        for (QImage& image : held)
            if (image.cacheKey() != page.cacheKey())
                QVERIFY(image.isDetached());
        // And a new page shows as after clearpaint().
        QVERIFY(m_view->setImage(page));
        QCOMPARE(m_view->scale(), scale);
    }

    void fitsAndCentresThePage() {
        makeView(QSize(700, 200));
        QVERIFY(m_view->setImage(halvesPage(QSize(1000, 400))));
        // The smaller ratio wins: min(700 / 1000, 200 / 400) = 0.5. The page becomes 500 x 200 and
        // is centred across, at (700 - 500) / 2 = 100.
        QCOMPARE(m_view->scale(), 0.5);
        QCOMPARE(m_view->pageOffset(), QPoint(100, 0));
        QCOMPARE(m_view->size(), QSize(700, 200));
        QCOMPARE(m_view->pageArea(), QRect(0, 0, 1000, 400));
        const QImage shown = grab();
        // The page covers x 100 to 599 and changes colour at x 350. The samples keep a pixel or
        // more away from these borders, where scaling may blend colours.
        QCOMPARE(shown.pixelColor(98, 100), ViewBackground);
        QVERIFY(near(shown.pixelColor(101, 100), Qt::red));
        QVERIFY(near(shown.pixelColor(340, 100), Qt::red));
        QVERIFY(near(shown.pixelColor(360, 100), Qt::blue));
        QVERIFY(near(shown.pixelColor(598, 199), Qt::blue));
        QCOMPARE(shown.pixelColor(601, 100), ViewBackground);

        // The window grows: the page is fitted again.
        resizeWindow(QSize(700, 300));
        QCOMPARE(m_view->size(), QSize(700, 300));
        // Now the width is the limit: min(0.7, 0.75) = 0.7 gives 700 x 280, which leaves 20 rows,
        // 10 of them above the page.
        QCOMPARE(m_view->scale(), 0.7);
        QCOMPARE(m_view->pageOffset(), QPoint(0, 10));
    }

    void turnsThePageClockwise() {
        makeView(QSize(700, 200));
        QVERIFY(m_view->setImage(halvesPage(QSize(1000, 400))));
        m_view->setRotate(90);
        QCOMPARE(m_view->getRotate(), 90);
        // Fitted with the sides exchanged: 80 x 200 at 0.2, its box at x 310; the left half (red) on top.
        QCOMPARE(m_view->scale(), 0.2);
        // The offset is where the page's own top-left corner lands. After a clockwise quarter turn
        // that is the top right of the box: 310 + 80 = 390.
        QCOMPARE(m_view->pageOffset(), QPoint(390, 0));
        const QImage shown = grab();
        QVERIFY(near(shown.pixelColor(350, 50), Qt::red));
        QVERIFY(near(shown.pixelColor(350, 150), Qt::blue));
        QCOMPARE(shown.pixelColor(300, 100), ViewBackground);
        QCOMPARE(shown.pixelColor(400, 100), ViewBackground);
        // A mode change or a new page turns it back.
        m_view->setMode(AUTO_ZOOM);
        QCOMPARE(m_view->getRotate(), 0);
        // Turned once more, so that the new page has a rotation to reset.
        m_view->setRotate(180);
        QVERIFY(m_view->setImage(halvesPage(QSize(1000, 400))));
        QCOMPARE(m_view->getRotate(), 0);
    }

    // A step changes the scale by 0.1. The rows pin the bounds from both sides: 0.05 and 2.95 are
    // reached, while -0.05 and 3.05 are refused. A step that succeeds leaves fit-to-window for
    // AUTO_SIZE; a refused one changes neither scale nor mode.
    void zoomSteps_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QString>("commands"); // + enlarges, - reduces, = fits
        QTest::addColumn<QList<double>>("scales");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("viewSize");
        // The fit scale is min(350 / 1000, 400 / 1000) = 0.35. The reduced page is smaller than
        // the window, so the view keeps the window's size.
        QTest::newRow("three reductions from 0.35, a fourth does nothing")
            << QSize(350, 400) << QSize(1000, 1000) << "----" << QList<double>{0.25, 0.15, 0.05, 0.05}
            << int(AUTO_SIZE) << QSize(350, 400);
        // At 2.95 the page measures 295 x 295, larger than the window, and the view grows with it.
        QTest::newRow("from 2.85 one enlargement, the next does nothing")
            << QSize(285, 285) << QSize(100, 100) << "++" << QList<double>{2.95, 2.95} << int(AUTO_SIZE)
            << QSize(295, 295);
        QTest::newRow("an enlargement out of bounds keeps fit-to-window")
            << QSize(295, 295) << QSize(100, 100) << "+" << QList<double>{2.95} << int(AUTO_ZOOM)
            << QSize(295, 295);
        QTest::newRow("a reduction out of bounds keeps fit-to-window")
            << QSize(50, 50) << QSize(1000, 1000) << "-" << QList<double>{0.05} << int(AUTO_ZOOM)
            << QSize(50, 50);
        QTest::newRow("enlarged past the window, then fitted again")
            << QSize(400, 300) << QSize(400, 300) << "++=" << QList<double>{1.1, 1.2, 1.0} << int(AUTO_ZOOM)
            << QSize(400, 300);
        // 400 x 300 at 1.2 is 480 x 360, and the view takes the size of the enlarged page.
        QTest::newRow("enlarged past the window")
            << QSize(400, 300) << QSize(400, 300) << "++" << QList<double>{1.1, 1.2} << int(AUTO_SIZE)
            << QSize(480, 360);
    }
    void zoomSteps() {
        QFETCH(QSize, window);
        QFETCH(QSize, page);
        QFETCH(QString, commands);
        QFETCH(QList<double>, scales);
        makeView(window);
        QVERIFY(m_view->setImage(halvesPage(page)));
        for (int i = 0; i < commands.size(); ++i) {
            // Mind the direction: zoomout() enlarges the page and zoomin() reduces it.
            if (commands.at(i) == '+')
                m_view->zoomout();
            else if (commands.at(i) == '-')
                m_view->zoomin();
            else
                m_view->setautosize();
            // Repeated steps of 0.1 gather rounding errors, so the scale is compared with a small
            // tolerance; the message prints 17 digits to make such a difference visible.
            QVERIFY2(qAbs(m_view->scale() - scales.at(i)) < 1e-9,
                     qPrintable(QString("step %1: %2").arg(i).arg(m_view->scale(), 0, 'g', 17)));
        }
        // Mode and view size are checked once, after the last command.
        QTEST(m_view->mode(), "mode");
        QTEST(m_view->size(), "viewSize");
    }

    // The counter shows when the view makes a smoothed copy of the page, and the grey and pure
    // pixel counts show whether painting used it. The steps build on one another, so each expected
    // count includes the earlier ones.
    void presmoothsOncePerChangeOfScale() {
        makeView(QSize(100, 100));
        const QImage board = checkerboard(QSize(200, 200));
        const QRect block(30, 30, 20, 20);
        QVERIFY(m_view->setImage(board));
        // Fitted at 0.5: smoothed down, the squares blend into grey.
        QCOMPARE(m_view->presmoothingCount(), 1);
        QCOMPARE(m_view->presmoothedScale(), 0.5);
        // All 20 x 20 = 400 pixels of the block are blended.
        QCOMPARE(tonesOf(grab(), block).grey, 400);
        // Painting again does not smooth again.
        m_view->repaint();
        QCOMPARE(tonesOf(grab(), block).grey, 400);
        QCOMPARE(m_view->presmoothingCount(), 1);

        // Enlarging below 1.0 smooths for the new scale; from 1.0 on it does not, and the squares stay sharp.
        m_view->zoomout();
        QCOMPARE(m_view->presmoothingCount(), 2);
        QCOMPARE(m_view->presmoothedScale(), 0.6);
        // At 0.6 the squares no longer line up with the pixels, so some may stay near black or
        // white; over 300 grey ones of 400 are enough.
        QVERIFY(tonesOf(grab(), block).grey > 300);
        for (int i = 0; i < 4; ++i)
            m_view->zoomout(); // 0.7, 0.8, 0.9 smooth; 1.0 does not
        // Two so far plus three for 0.7, 0.8 and 0.9. The step to 1.0 adds none, and the smoothed
        // scale reads 0.0 from then on.
        QCOMPARE(m_view->presmoothingCount(), 5);
        QCOMPARE(m_view->presmoothedScale(), 0.0);
        QCOMPARE(tonesOf(grab(), block).pure, 400);
        m_view->zoomout();
        QVERIFY(qAbs(m_view->scale() - 1.1) < 1e-9);
        QCOMPARE(m_view->presmoothingCount(), 5);
        QCOMPARE(tonesOf(grab(), block).pure, 400);

        // A new page is smoothed at any scale, also above 1.0.
        QVERIFY(m_view->setImage(board));
        QCOMPARE(m_view->presmoothingCount(), 6);
        QVERIFY(qAbs(m_view->presmoothedScale() - 1.1) < 1e-9);
        QVERIFY(tonesOf(grab(), block).grey > 100);

        // Back to fit-to-window; resizing smooths again only when the fit scale changes.
        m_view->setautosize();
        QCOMPARE(m_view->presmoothingCount(), 7);
        resizeWindow(QSize(100, 150));
        // The fit is min(100 / 200, 150 / 200) = 0.5 as before, so the count stays at 7. At 150 x
        // 150 it becomes 0.75 and one more smoothing is due.
        QCOMPARE(m_view->scale(), 0.5);
        QCOMPARE(m_view->presmoothingCount(), 7);
        resizeWindow(QSize(150, 150));
        QCOMPARE(m_view->scale(), 0.75);
        QCOMPARE(m_view->presmoothingCount(), 8);
    }

    void showsTheSmoothReductionWhereverItIsScrolled() {
        // As the main window holds it: only what the window shows is painted, strip by strip as it scrolls.
        MyScrollArea area;
        area.resize(323, 247);
        auto* view = new PictureBox(&area);
        area.setWidget(view);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QImage page = scanLikePage(QSize(1501, 1203));
        QVERIFY(view->setImage(page));
        const auto shown = [&] {
            QCoreApplication::processEvents();
            QPaintDevice* device = area.backingStore()->paintDevice();
            return device->devType() == QInternal::Image ? *static_cast<QImage*>(device) : QImage();
        };
        // Each shown pixel of the page against today's smooth whole-page scale, the rest the background.
        const auto verifyShown = [&](const char* where) {
            const QImage screen = shown();
            QVERIFY(!screen.isNull());
            const double scale = view->scale();
            const QImage reference = page.scaled(PageViewGeometry::presmoothSize(page.size(), scale),
                                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const bool fromCopy = scale < 0.25;
            const QPoint viewport = area.viewport()->mapTo(&area, QPoint(0, 0));
            int largest = 0;
            double total = 0;
            int count = 0;
            for (int y = 0; y < area.viewport()->height(); ++y)
                for (int x = 0; x < area.viewport()->width(); ++x) {
                    const QPoint at = view->mapFrom(area.viewport(), QPoint(x, y)) - view->pageOffset();
                    const QColor seen = screen.pixelColor(viewport + QPoint(x, y));
                    if (!reference.rect().contains(at)) {
                        QVERIFY2(seen == ViewBackground,
                                 qPrintable(QString("%1: %2,%3 beside the page shows %4")
                                                .arg(where)
                                                .arg(x)
                                                .arg(y)
                                                .arg(seen.name())));
                        continue;
                    }
                    const QColor want = reference.pixelColor(at);
                    const int difference =
                        std::max({qAbs(seen.red() - want.red()), qAbs(seen.green() - want.green()),
                                  qAbs(seen.blue() - want.blue())});
                    largest = std::max(largest, difference);
                    total += difference;
                    ++count;
                }
            QVERIFY2(count > 0, where);
            // Today's scale rounds its weights more coarsely than an exact mean: a few levels on the
            // one-pixel checkerboard.
            QVERIFY2(largest <= (fromCopy ? 40 : 8) && total / count <= (fromCopy ? 3.0 : 2.5),
                     qPrintable(QString("%1, scale %2: largest difference %3, mean %4")
                                    .arg(where)
                                    .arg(scale)
                                    .arg(largest)
                                    .arg(total / count)));
        };
        QScrollBar* across = area.horizontalScrollBar();
        QScrollBar* down = area.verticalScrollBar();
        // Fitted (from a halved copy), then 0.30, 0.60 and 0.90.
        for (int steps : {0, 1, 3, 3}) {
            for (int i = 0; i < steps; ++i)
                view->zoomout();
            verifyShown("at the top left");
            if (QTest::currentTestFailed())
                return;
            if (steps == 0)
                continue;
            QTRY_VERIFY(across->maximum() > 100 && down->maximum() > 100);
            across->setValue(across->maximum() / 3);
            down->setValue(down->maximum() / 2);
            verifyShown("scrolled");
            for (int pan = 0; pan < 3 && !QTest::currentTestFailed(); ++pan) {
                across->setValue(across->value() + 37);
                down->setValue(down->value() - 23);
                verifyShown("panned");
            }
            across->setValue(across->maximum());
            down->setValue(down->maximum());
            verifyShown("at the bottom right");
            if (QTest::currentTestFailed())
                return;
            across->setValue(0);
            down->setValue(0);
        }
        // Another page at the same scale shows itself, not what was kept of the last one.
        page = halvesPage(page.size());
        QVERIFY(view->setImage(page));
        verifyShown("another page");
    }

    // At scale 1.0 each axis is handled on its own. The view takes the larger of window and page,
    // and the page is centred where it is smaller: (400 - 100) / 2 = 150 across, (300 - 100) / 2 =
    // 100 down.
    void placedAtTheUserScale_data() {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QSize>("viewSize");
        QTest::addColumn<QPoint>("offset");
        QTest::newRow("smaller both ways: centred") << QSize(100, 100) << QSize(400, 300) << QPoint(150, 100);
        QTest::newRow("narrower but taller: centred across, from the top")
            << QSize(100, 1000) << QSize(400, 1000) << QPoint(150, 0);
        QTest::newRow("wider but lower: from the left, centred down")
            << QSize(1000, 100) << QSize(1000, 300) << QPoint(0, 100);
        QTest::newRow("larger both ways: from the top-left corner")
            << QSize(1000, 1000) << QSize(1000, 1000) << QPoint(0, 0);
    }
    void placedAtTheUserScale() {
        QFETCH(QSize, page);
        QFETCH(QPoint, offset);
        makeView(QSize(400, 300));
        QVERIFY(m_view->setImage(solidPage(page, Qt::red)));
        m_view->setMode(AUTO_SIZE);
        // The argument is a step, not a factor: 3 gives 1.0 here, 1 gives 0.5 in modes() and 80
        // gives 20.25 in captionAtLargeZoom(), which is (step + 1) / 4.
        m_view->setScale(3);
        QCOMPARE(m_view->scale(), 1.0);
        QCOMPARE(m_view->mode(), int(AUTO_SIZE));
        QTEST(m_view->size(), "viewSize");
        QCOMPARE(m_view->pageOffset(), offset);
        // The view itself is grabbed, not the window, because the window would clip a view that is
        // larger than it.
        const QImage shown = m_view->grab().toImage();
        QCOMPARE(shown.pixelColor(offset), QColor(Qt::red));
        // With an offset of 0 there is no pixel before the page's edge to read, so the check is
        // left out for that axis.
        if (offset.x() > 0)
            QCOMPARE(shown.pixelColor(offset - QPoint(1, 0)), ViewBackground);
        if (offset.y() > 0)
            QCOMPARE(shown.pixelColor(offset - QPoint(0, 1)), ViewBackground);
    }

    void modes() {
        makeView(QSize(700, 200));
        QVERIFY(m_view->setImage(halvesPage(QSize(1000, 400))));
        // The turn is there to be undone: the scale falls to 0.2 with it, and the mode step below
        // restores 0 degrees.
        m_view->setRotate(90);
        m_view->setMode(5); // not a mode: kept, but the rest of the step runs
        QCOMPARE(m_view->mode(), int(AUTO_ZOOM));
        QCOMPARE(m_view->getRotate(), 0);

        // Centred in the view's own size, at the scale it had; the view keeps its size, unfixed.
        m_view->setMode(FIX_SIZE_CENTRED);
        QCOMPARE(m_view->mode(), int(FIX_SIZE_CENTRED));
        QCOMPARE(m_view->scale(), 0.5);
        QCOMPARE(m_view->size(), QSize(700, 200));
        // The default maximum shows that the view was not given a fixed size, so the resize below
        // can take effect.
        QCOMPARE(m_view->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(m_view->pageOffset(), QPoint(100, 0));
        m_view->resize(900, 300);
        // The page stays 500 x 200 and is centred again in the view's new size: (900 - 500) / 2 =
        // 200 and (300 - 200) / 2 = 50.
        QCOMPARE(m_view->pageOffset(), QPoint(200, 50));
        m_view->setScale(1); // 0.5 again: only repaints here
        QCOMPARE(m_view->size(), QSize(900, 300));

        // Fitted again, the view follows the window whether or not the main window said so.
        m_view->setautosize();
        resizeWindow(QSize(500, 250));
        QCOMPARE(m_view->size(), QSize(500, 250));
        // min(500 / 1000, 250 / 400) is 0.5 again; at 600 x 240 both ratios give 0.6.
        QCOMPARE(m_view->scale(), 0.5);
        m_view->setMaxwindows(true);
        resizeWindow(QSize(600, 240));
        QCOMPARE(m_view->size(), QSize(600, 240));
        QCOMPARE(m_view->scale(), 0.6);
    }

    void rectangleTools_data() {
        QTest::addColumn<IMAGE_OPTION>("tool");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QList<QPoint>>("path");
        QTest::addColumn<QRect>("rect");
        // Fitted at 0.5 with the page's left edge at view x 100: view x 150 is page x 100.
        const QRect dragged(QPoint(100, 40), QPoint(500, 240));
        QTest::newRow("crop, down and right")
            << IMAGECUT << QPoint(150, 20) << QList<QPoint>{{250, 70}, {350, 120}} << dragged;
        // Dragging backwards must report the same rectangle, with its corners put in order.
        QTest::newRow("crop, up and left")
            << IMAGECUT << QPoint(350, 120) << QList<QPoint>{{150, 20}} << dragged;
        // Both corners are the same point, which makes a rectangle of 1 x 1 and not an empty one.
        QTest::newRow("wipe, a click")
            << RIPEWHITE << QPoint(150, 20) << QList<QPoint>{} << QRect(QPoint(100, 40), QPoint(100, 40));
        // The rectangle is not held inside the page: view x 50 becomes page x -100, and 690
        // becomes 1180 on a page 1000 wide. Receivers of the signal must expect this.
        QTest::newRow("border, beyond the page") << REMOVEBL << QPoint(50, 10) << QList<QPoint>{{690, 199}}
                                                 << QRect(QPoint(-100, 20), QPoint(1180, 398));
        QTest::newRow("wipe, truncated") << RIPEWHITE << QPoint(151, 21) << QList<QPoint>{{152, 23}}
                                         << QRect(QPoint(102, 42), QPoint(104, 46));
    }
    void rectangleTools() {
        QFETCH(IMAGE_OPTION, tool);
        QFETCH(QPoint, press);
        QFETCH(QList<QPoint>, path);
        QFETCH(QRect, rect);
        makeView(QSize(700, 200));
        QVERIFY(m_view->setImage(halvesPage(QSize(1000, 400))));
        QSignalSpy selected(m_view, &PictureBox::selected);
        QSignalSpy split(m_view, &PictureBox::selected_split_point);
        QSignalSpy deskew(m_view, &PictureBox::mimagemagick);
        m_view->setRipewhiteEnable(tool);
        drag(m_view, press, path);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toRect(), rect);
        QCOMPARE(selected.at(0).at(1).toInt(), int(tool));
        // The other two tools have signals of their own, and a rectangle tool must not raise them.
        QCOMPARE(split.count() + deskew.count(), 0);
        QCOMPARE(m_view->armedTool(), NONEOPT);
        // Disarmed: another drag reports nothing.
        drag(m_view, press, path);
        QCOMPARE(selected.count(), 1);
    }

    // A tool stays armed until a mouse release ends it. A left release reports and disarms, a
    // right one disarms without a report.
    void oneShotArming() {
        makeView(QSize(700, 200));
        QVERIFY(m_view->setImage(halvesPage(QSize(1000, 400))));
        QSignalSpy selected(m_view, &PictureBox::selected);
        QSignalSpy split(m_view, &PictureBox::selected_split_point);

        // Arming survives a page change, a zoom step and a cleared view.
        m_view->setRipewhiteEnable(RIPEWHITE);
        QVERIFY(m_view->setImage(halvesPage(QSize(800, 400))));
        m_view->zoomout();
        m_view->clearpaint();
        QCOMPARE(m_view->armedTool(), RIPEWHITE);
        QVERIFY(m_view->setImage(halvesPage(QSize(1000, 400))));
        // The zoom step above left fit-to-window, and the drags below count on the fit scale 0.5.
        // This has to follow setImage(), since zoom commands do nothing without a page.
        m_view->setautosize();

        // A right click cancels a split without a report; its direction stays behind.
        m_view->setSplitImage(1);
        m_view->setRipewhiteEnable(SPLITIMAGE);
        drag(m_view, QPoint(200, 50), {QPoint(220, 80)}, Qt::RightButton);
        QCOMPARE(split.count(), 0);
        QCOMPARE(m_view->armedTool(), NONEOPT);
        // The leftover direction matters for the next step: the armed tool, not the direction,
        // must decide which signal is raised.
        QCOMPARE(m_view->splitDirection(), 1);

        // A rectangle tool armed next reports only its rectangle.
        m_view->setRipewhiteEnable(IMAGECUT);
        drag(m_view, QPoint(150, 20), {QPoint(160, 30)});
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(1).toInt(), int(IMAGECUT));
        QCOMPARE(split.count(), 0);

        // A right click also cancels a rectangle tool.
        m_view->setRipewhiteEnable(RIPEWHITE);
        drag(m_view, QPoint(150, 20), {QPoint(160, 30)}, Qt::RightButton);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(m_view->armedTool(), NONEOPT);
    }

    void releaseBeforeAnyPaint() {
        // No page was ever shown: the rectangle is still a defined one.
        PictureBox view;
        QSignalSpy selected(&view, &PictureBox::selected);
        view.setRipewhiteEnable(RIPEWHITE);
        // There was no press, and without a page the scale is 0.0, so the position (5, 5) cannot
        // be converted to the page. The reported corners are both (0, 0).
        sendMouse(&view, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toRect(), QRect(QPoint(0, 0), QPoint(0, 0)));
    }

    void splitLine_data() {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QPoint>("linePixel");
        // The line is drawn where the point is, held inside the page; the point is not held.
        QTest::newRow("horizontal") << 1 << QPoint(200, 150) << QPoint(200, 300) << QPoint(300, 150);
        QTest::newRow("vertical") << 2 << QPoint(200, 150) << QPoint(200, 300) << QPoint(200, 100);
        // The page ends at view y 199, so the line stays on that last row while the reported y is
        // 260 / 0.5 = 520.
        QTest::newRow("horizontal, below the page")
            << 1 << QPoint(200, 260) << QPoint(200, 520) << QPoint(300, 199);
        // View x 40 reports (40 - 100) / 0.5 = -120, while the line stays on the page's first
        // column, x 100.
        QTest::newRow("vertical, left of the page")
            << 2 << QPoint(40, 150) << QPoint(-120, 300) << QPoint(100, 100);
    }
    void splitLine() {
        QFETCH(int, direction);
        QFETCH(QPoint, to);
        QFETCH(QPoint, linePixel);
        makeView(QSize(700, 200));
        QVERIFY(m_view->setImage(solidPage(QSize(1000, 400), Qt::white)));
        QSignalSpy split(m_view, &PictureBox::selected_split_point);
        m_view->setSplitImage(direction);
        m_view->setRipewhiteEnable(SPLITIMAGE);
        // The press is away from the target, so the result shows that the split follows the mouse
        // and not the press.
        sendMouse(m_view, QEvent::MouseButtonPress, QPoint(150, 20), Qt::LeftButton, Qt::LeftButton);
        sendMouse(m_view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        // The line has to be read between the move and the release, because the release removes
        // it.
        const QColor line = pixel(linePixel);
        QVERIFY2(line.red() > 200 && line.green() < 120, qPrintable(line.name()));
        sendMouse(m_view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(split.count(), 1);
        QTEST(split.at(0).at(0).toPoint(), "point");
        QCOMPARE(split.at(0).at(1).toInt(), direction);
        // Reporting a split clears its direction, unlike cancelling it with a right click, which
        // leaves the direction set.
        QCOMPARE(m_view->splitDirection(), 0);
        QCOMPARE(m_view->armedTool(), NONEOPT);
        QCOMPARE(pixel(linePixel), QColor(Qt::white));
    }

    void deskewLine_data() {
        QTest::addColumn<QList<QPoint>>("path");
        QTest::addColumn<int>("angle");
        QTest::addColumn<QString>("caption");
        // From view (400, 100): stored (800, 200) at the fit scale 0.5.
        QTest::newRow("straight up") << QList<QPoint>{{400, 50}} << 90 << "顺时针旋转90度";
        QTest::newRow("straight down") << QList<QPoint>{{400, 150}} << 270 << "逆时针旋转90度";
        QTest::newRow("straight left") << QList<QPoint>{{300, 100}} << 180 << "旋转180度";
        QTest::newRow("straight right") << QList<QPoint>{{500, 100}} << 0 << "不旋转";
        QTest::newRow("up and left at 45 degrees") << QList<QPoint>{{350, 50}} << 134 << "顺时针旋转134度";
        // Above 180 the caption names the shorter way round, 360 - 314 = 46 counter-clockwise,
        // while the signal still carries 314.
        QTest::newRow("down and right") << QList<QPoint>{{420, 110}, {450, 150}} << 314 << "逆时针旋转46度";
        // The end is held inside the page: (1800, -200) becomes (1200, 0), 26 degrees rather than 21.
        QTest::newRow("beyond the page") << QList<QPoint>{{900, -100}} << 26 << "顺时针旋转26度";
        QTest::newRow("a click") << QList<QPoint>{} << 0 << "不旋转";
    }
    void deskewLine() {
        QFETCH(QList<QPoint>, path);
        QFETCH(int, angle);
        QFETCH(QString, caption);
        makeView(QSize(700, 200));
        QVERIFY(m_view->setImage(halvesPage(QSize(1000, 400))));
        QSignalSpy deskew(m_view, &PictureBox::mimagemagick);
        QSignalSpy selected(m_view, &PictureBox::selected);
        m_view->setRipewhiteEnable(IMAGEMAGICK);
        const QPoint start(400, 100);
        sendMouse(m_view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        for (const QPoint& point : path)
            sendMouse(m_view, QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton);
        // The caption belongs to the drag in progress, so it is read before the release.
        QCOMPARE(m_view->deskewCaption(), caption);
        // The line is drawn in red from the start point.
        const QColor line = pixel(start + QPoint(0, 0));
        QVERIFY2(line.red() > 150 && line.green() < 100, qPrintable(line.name()));
        // A click has no path, so it is released where it was pressed.
        sendMouse(m_view, QEvent::MouseButtonRelease, path.isEmpty() ? start : path.last(), Qt::LeftButton,
                  Qt::NoButton);
        QCOMPARE(deskew.count(), 1);
        QCOMPARE(deskew.at(0).at(0).toInt(), angle);
        QCOMPARE(selected.count(), 0);
        QCOMPARE(m_view->armedTool(), NONEOPT);
    }

    void englishCaptions() {
        QTranslator translator;
        // The compiled translation is looked up under the build directory named by this
        // environment variable; if it cannot be loaded, the failure message shows the path tried.
        const QString qm = qEnvironmentVariable("VKD_BINARY_DIR") + QStringLiteral("/translations/en.qm");
        QVERIFY2(translator.load(qm), qPrintable(qm));
        QCoreApplication::installTranslator(&translator);
        makeView(QSize(700, 200));
        QVERIFY(m_view->setImage(halvesPage(QSize(1000, 400))));
        const QList<QPair<QPoint, QString>> lines = {{{400, 50}, "Rotate 90° clockwise"},
                                                     {{400, 150}, "Rotate 90° counter-clockwise"},
                                                     {{300, 100}, "Rotate 180°"},
                                                     {{500, 100}, "No rotation"}};
        for (const auto& [to, caption] : lines) {
            // Each release disarms the tool, so it is armed again for every line.
            m_view->setRipewhiteEnable(IMAGEMAGICK);
            sendMouse(m_view, QEvent::MouseButtonPress, QPoint(400, 100), Qt::LeftButton, Qt::LeftButton);
            sendMouse(m_view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            QCOMPARE(m_view->deskewCaption(), caption);
            sendMouse(m_view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        }
        // A translator applies to the whole application. Left in place, it would change the
        // captions for tests that expect the source language.
        QCoreApplication::removeTranslator(&translator);
    }

    void captionAtLargeZoom() {
        // Far enlarged, the caption still gets a valid font size.
        makeView(QSize(400, 300));
        QVERIFY(m_view->setImage(halvesPage(QSize(40, 20))));
        m_view->setMode(AUTO_SIZE);
        m_view->setScale(80);
        QCOMPARE(m_view->scale(), 20.25);
        m_view->setRipewhiteEnable(IMAGEMAGICK);
        sendMouse(m_view, QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
        sendMouse(m_view, QEvent::MouseMove, QPoint(150, 50), Qt::NoButton, Qt::LeftButton);
        // The grab below paints the caption, so the trap for font size warnings must be set before
        // it. The text is also matched with a small p.
        QTest::failOnWarning(QRegularExpression("[Pp]oint size"));
        QVERIFY(!grab().isNull());
    }

    void darkensOutsideTheSelection() {
        makeView(QSize(700, 200));
        QVERIFY(m_view->setImage(solidPage(QSize(1000, 400), Qt::white)));
        // What a white page pixel becomes under the dark cover: 255 falls to 155 in each channel.
        const QColor darkened(155, 155, 155);
        QCOMPARE(pixel(QPoint(400, 100)), QColor(Qt::white));

        // Armed, before any press: the whole page is darkened (the selection is a point at most).
        m_view->setRipewhiteEnable(IMAGECUT);
        QImage shown = grab();
        QVERIFY2(near(shown.pixelColor(400, 100), darkened), qPrintable(shown.pixelColor(400, 100).name()));
        QVERIFY(near(shown.pixelColor(590, 190), darkened));
        QCOMPARE(shown.pixelColor(50, 100), ViewBackground); // beside the page nothing changes

        // Dragging: inside the selection the page shows as it is, a red cross-hair follows the mouse.
        sendMouse(m_view, QEvent::MouseButtonPress, QPoint(200, 50), Qt::LeftButton, Qt::LeftButton);
        sendMouse(m_view, QEvent::MouseMove, QPoint(400, 150), Qt::NoButton, Qt::LeftButton);
        shown = grab();
        QCOMPARE(shown.pixelColor(300, 100), QColor(Qt::white));
        QCOMPARE(shown.pixelColor(202, 52), QColor(Qt::white));
        QVERIFY(near(shown.pixelColor(450, 100), darkened));
        QVERIFY(near(shown.pixelColor(300, 170), darkened));
        QVERIFY(near(shown.pixelColor(150, 100), darkened));
        // This point is on the mouse's row but right of the selection, where the page is darkened,
        // so red is compared with green instead of with a fixed colour.
        const QColor crossHair = shown.pixelColor(550, 150);
        QVERIFY2(crossHair.red() > crossHair.green() + 50, qPrintable(crossHair.name()));

        // Released: reported and disarmed, the page is plain again.
        sendMouse(m_view, QEvent::MouseButtonRelease, QPoint(400, 150), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(pixel(QPoint(450, 100)), QColor(Qt::white));
    }
};

QTEST_MAIN(TestPictureBox)
#include "test_picturebox.moc"
