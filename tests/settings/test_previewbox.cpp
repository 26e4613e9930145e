// The scan-area selection box: drawing, moving and stretching a selection with the mouse.
#include "settings/PreView.h"
#include "settings/PreviewBox.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

struct Drag {
    QPoint from;
    QPoint to;
};

// The event names no button as its cause and passes the held one in the buttons state, which is
// how a handler tells a drag from plain hovering.
void move(PreviewBox& box, QPoint to, Qt::MouseButton button) {
    QMouseEvent event(QEvent::MouseMove, QPointF(to), box.mapToGlobal(QPointF(to)), Qt::NoButton, button, {});
    QApplication::sendEvent(&box, &event);
}

// Press, one jump to the end point, release. repaint() paints at once instead of queueing an
// update, so checks that follow see the box after a finished paint.
void drag(PreviewBox& box, const Drag& d, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(&box, button, {}, d.from);
    move(box, d.to, button);
    QTest::mouseRelease(&box, button, {}, d.to);
    box.repaint();
}

} // namespace

// The drags column is stored and fetched through Qt's meta-type system, so its type is declared
// here, at global scope.
Q_DECLARE_METATYPE(QList<QPoint>)

class TestPreviewBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void setImageScalesTo315Pixels() {
        PreviewBox box(nullptr);
        QImage none;
        QVERIFY(!box.setImage(none));
        QImage image(1700, 2338, QImage::Format_RGB888);
        image.fill(Qt::white);
        QVERIFY(box.setImage(image));
        // The width sets the scale and the height follows: 2338 * 315 / 1700 is 433.2, giving an
        // area of 315 x 433.
        QCOMPARE(box.scale(), 315.0 / 1700);
        QCOMPARE(box.imageArea(), QRect(0, 0, 315, 433));
        QCOMPARE(box.state(), preinitArea);
    }

    // Each row: a first drag draws the selection, the next ones move or stretch it.
    void gestures_data() {
        QTest::addColumn<QList<QPoint>>("drags"); // pairs of from/to
        QTest::addColumn<QRect>("selection");
        // The corners are sorted, and the size is their plain difference: 100 - 50 = 50 wide and
        // 100 - 40 = 60 high. The last pixel covered is therefore (99, 99), not (100, 100).
        QTest::newRow("drawn backwards") << QList<QPoint>{{100, 100}, {50, 40}} << QRect(50, 40, 50, 60);
        QTest::newRow("zero width becomes 1") << QList<QPoint>{{10, 10}, {10, 30}} << QRect(10, 10, 1, 20);
        // The far corner is held at the image size: 315 - 300 = 15 wide and 433 - 400 = 33 high.
        QTest::newRow("drawn past the image")
            << QList<QPoint>{{300, 400}, {360, 470}} << QRect(300, 400, 15, 33);
        QTest::newRow("plain square") << QList<QPoint>{{100, 100}, {120, 120}} << QRect(100, 100, 20, 20);
        QTest::newRow("moved") << QList<QPoint>{{50, 40}, {100, 100}, {70, 70}, {90, 80}}
                               << QRect(70, 50, 50, 60);
        // The drag asks for 330 pixels to the right, but the size is kept, so the left edge stops
        // at 315 - 50 = 265.
        QTest::newRow("moved past the right edge")
            << QList<QPoint>{{50, 40}, {100, 100}, {70, 70}, {400, 70}} << QRect(265, 40, 50, 60);
        QTest::newRow("moved past the top")
            << QList<QPoint>{{50, 40}, {100, 100}, {70, 70}, {70, 0}} << QRect(50, 0, 50, 60);
        // The pointer shifts by only 5 pixels each way, which still counts as a click.
        QTest::newRow("click inside moves nothing")
            << QList<QPoint>{{50, 40}, {100, 100}, {70, 70}, {75, 65}} << QRect(50, 40, 50, 60);
        // The right edge lies at pixel 99, so the left one may go no further than 99 - 18 = 81,
        // although the pointer reaches 200.
        QTest::newRow("left edge stops 18 before the right")
            << QList<QPoint>{{50, 40}, {100, 100}, {50, 69}, {200, 69}}
            << QRect(QPoint(81, 40), QPoint(99, 99));
        QTest::newRow("bottom-right corner stretched")
            << QList<QPoint>{{50, 40}, {100, 100}, {99, 99}, {150, 130}}
            << QRect(QPoint(50, 40), QPoint(150, 130));
        // The image is 433 rows high, so its last row is 432.
        QTest::newRow("bottom edge stops at the image")
            << QList<QPoint>{{50, 40}, {100, 100}, {74, 99}, {74, 900}}
            << QRect(QPoint(50, 40), QPoint(99, 432));
        QTest::newRow("small stretch ignored")
            << QList<QPoint>{{50, 40}, {100, 100}, {99, 99}, {103, 102}} << QRect(50, 40, 50, 60);
    }
    void gestures() {
        QFETCH(QList<QPoint>, drags);
        QFETCH(QRect, selection);
        PreviewBox box(nullptr);
        // Larger than the 315 x 433 image, which leaves room to release the mouse outside the
        // image but still on the widget.
        box.resize(370, 480);
        QImage image(1700, 2338, QImage::Format_RGB888);
        image.fill(Qt::white);
        QVERIFY(box.setImage(image));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy spy(&box, &PreviewBox::selected);
        for (int i = 0; i + 1 < drags.size(); i += 2)
            drag(box, {drags.at(i), drags.at(i + 1)});
        QCOMPARE(box.state(), prefinishselectArea);
        QVERIFY(!spy.isEmpty());
        // Two drags may emit more than once, so only the last emission is compared.
        QCOMPARE(spy.last().at(0).toRect(), selection);
        QCOMPARE(spy.last().at(1).toFloat(), 1.5f);
        QCOMPARE(box.currentSelection(), selection);
    }

    void rightButtonDiscardsAndProgramMoves() {
        PreviewBox box(nullptr);
        box.resize(370, 480);
        QImage image(1700, 2338, QImage::Format_RGB888);
        image.fill(Qt::white);
        box.setImage(image);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        drag(box, {{50, 40}, {100, 100}});
        // Offset fields in millimetres move the selection, the size fields resize it.
        box.setMoveRect(10, 20);
        box.repaint();
        // At 1.5 pixels per millimetre, 10 and 20 become 15 and 30, and the size stays 50 x 60.
        // The size call below turns 20 x 10 into 30 x 15 and leaves the corner alone.
        QCOMPARE(box.currentSelection(), QRect(15, 30, 50, 60));
        box.setSelectedRect(20, 10);
        box.repaint();
        QCOMPARE(box.currentSelection(), QRect(15, 30, 30, 15));
        // A new rectangle needs the old one discarded first.
        drag(box, {{200, 200}, {250, 250}});
        QCOMPARE(box.currentSelection(), QRect(15, 30, 30, 15));
        // The click lands outside the selection and still discards it, returning the box to the
        // state in which a drag draws.
        QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(300, 300));
        QCOMPARE(box.state(), preinitArea);
        QCOMPARE(box.currentSelection(), QRect());
        drag(box, {{200, 200}, {250, 250}});
        QCOMPARE(box.currentSelection(), QRect(200, 200, 50, 50));
    }

    void nothingIsDrawnWithoutAnImage() {
        PreviewBox box(nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        drag(box, {{10, 10}, {50, 50}});
        QCOMPARE(box.state(), preinitArea);
    }

    // The ruler step shrinks as the height grows and stays a multiple of five, while the height
    // itself is kept as given.
    void rulerScale_data() {
        QTest::addColumn<float>("height");
        QTest::addColumn<int>("standard");
        QTest::newRow("297 mm") << 297.0f << 30;
        QTest::newRow("356 mm") << 356.0f << 25;
        QTest::newRow("multiple of 5 kept") << 400.0f << 20;
    }
    void rulerScale() {
        QFETCH(float, height);
        QFETCH(int, standard);
        PreView ruler(nullptr);
        ruler.setMaxHeight(height);
        QCOMPARE(ruler.standard(), standard);
        QCOMPARE(ruler.maxHeight(), height);
    }
};

QTEST_MAIN(TestPreviewBox)
#include "test_previewbox.moc"
