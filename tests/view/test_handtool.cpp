// The hand tool of the scroll area around the page view, driven by mouse events sent to the page view as the
// window system would: the dead zone, panning, what still reaches the page view, and the cursor.
#include "ViewTestSupport.h"
#include "view/MyScrollArea.h"
#include "view/PictureBox.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ViewTestSupport;

class TestHandTool : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MyScrollArea> m_area;
    PictureBox* m_view = nullptr;

    QPoint scrolled() const {
        return {m_area->horizontalScrollBar()->value(), m_area->verticalScrollBar()->value()};
    }
    // A move with the left button held, local and global positions the same distance from the press.
    void moveTo(QPoint local) {
        sendMouse(m_view, QEvent::MouseMove, local, Qt::NoButton, Qt::LeftButton, local + QPoint(1000, 1000));
    }
    void press(QPoint local) {
        sendMouse(m_view, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton,
                  local + QPoint(1000, 1000));
    }
    void release(QPoint local) {
        sendMouse(m_view, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton,
                  local + QPoint(1000, 1000));
    }

private Q_SLOTS:
    void init() {
        // As the main window builds it: the page view is the scroll area's widget.
        m_area = std::make_unique<MyScrollArea>();
        m_area->resize(300, 300);
        m_view = new PictureBox(m_area.get());
        m_area->setWidget(m_view);
        m_area->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
        QVERIFY(m_view->setImage(solidPage(QSize(2000, 2000), Qt::white)));
        m_view->setMode(AUTO_SIZE);
        m_view->setScale(3);
        QTRY_VERIFY(m_area->horizontalScrollBar()->maximum() > 1000);
        m_area->horizontalScrollBar()->setValue(500);
        m_area->verticalScrollBar()->setValue(500);
        m_area->setMouseMoveEnable(true);
    }
    void cleanup() {
        m_area.reset();
        m_view = nullptr;
    }

    void deadZone_data() {
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<QPoint>("scrolledTo");
        QTest::newRow("9 right, 9 down") << QPoint(9, 9) << QPoint(500, 500);
        QTest::newRow("9 left, 9 up") << QPoint(-9, -9) << QPoint(500, 500);
        QTest::newRow("10 right") << QPoint(10, 0) << QPoint(490, 500);
        QTest::newRow("10 up") << QPoint(0, -10) << QPoint(500, 510);
        QTest::newRow("10 left, 5 down") << QPoint(-10, 5) << QPoint(510, 495);
    }
    void deadZone() {
        QFETCH(QPoint, move);
        const QPoint start(100, 100);
        press(start);
        moveTo(start); // the drag begins where it is first seen moving
        moveTo(start + move);
        QTEST(scrolled(), "scrolledTo");
        release(start + move);
    }

    void panAndWhatReachesThePageView() {
        // A rectangle tool shows, on release, which moves the page view saw.
        QSignalSpy selected(m_view, &PictureBox::selected);
        m_view->setRipewhiteEnable(IMAGECUT);
        const QPoint start(100, 100);
        press(start);
        QCOMPARE(m_area->cursor().shape(), Qt::ClosedHandCursor);
        moveTo(start);
        moveTo(QPoint(105, 109)); // inside the dead zone: on to the page view
        QCOMPARE(scrolled(), QPoint(500, 500));
        moveTo(QPoint(110, 100)); // 10 from the anchor: the page follows by the whole distance
        QCOMPARE(scrolled(), QPoint(490, 500));
        moveTo(QPoint(111, 101)); // from now on every move pans, however small
        QCOMPARE(scrolled(), QPoint(489, 499));
        moveTo(QPoint(111, 101));
        QCOMPARE(scrolled(), QPoint(489, 499));
        release(QPoint(111, 101));
        QCOMPARE(m_area->cursor().shape(), Qt::OpenHandCursor);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toRect(), QRect(QPoint(100, 100), QPoint(105, 109)));

        // The next drag has its own dead zone.
        press(start);
        moveTo(start);
        moveTo(QPoint(103, 100));
        QCOMPARE(scrolled(), QPoint(489, 499));
        moveTo(QPoint(90, 100));
        QCOMPARE(scrolled(), QPoint(499, 499));
        release(QPoint(90, 100));

        // Moves without the left button never pan.
        sendMouse(m_view, QEvent::MouseMove, QPoint(150, 150), Qt::NoButton, Qt::NoButton,
                  QPoint(1150, 1150));
        sendMouse(m_view, QEvent::MouseMove, QPoint(190, 190), Qt::NoButton, Qt::RightButton,
                  QPoint(1190, 1190));
        QCOMPARE(scrolled(), QPoint(499, 499));
    }

    void offEverythingGoesOn() {
        m_area->setMouseMoveEnable(false);
        QVERIFY(!m_area->mouseMoveEnabled());
        QSignalSpy selected(m_view, &PictureBox::selected);
        m_view->setRipewhiteEnable(IMAGECUT);
        press(QPoint(100, 100));
        moveTo(QPoint(100, 100));
        moveTo(QPoint(150, 160));
        release(QPoint(150, 160));
        QCOMPARE(scrolled(), QPoint(500, 500));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toRect(), QRect(QPoint(100, 100), QPoint(150, 160)));
    }

    void theMoveThatBeginsADragIsConsumed() {
        QSignalSpy selected(m_view, &PictureBox::selected);
        m_view->setRipewhiteEnable(IMAGECUT);
        press(QPoint(100, 100));
        moveTo(QPoint(104, 104));
        release(QPoint(104, 104));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toRect(), QRect(QPoint(100, 100), QPoint(100, 100)));
        QCOMPARE(scrolled(), QPoint(500, 500));
    }

    void stillFollowsThePageView() {
        // The scroll area's own handling of its widget (scroll ranges after a resize) still runs.
        m_view->setMode(FIX_SIZE_CENTRED);
        m_view->resize(3000, 2500);
        QTRY_COMPARE(m_area->horizontalScrollBar()->maximum(), 3000 - m_area->viewport()->width());
        QTRY_COMPARE(m_area->verticalScrollBar()->maximum(), 2500 - m_area->viewport()->height());
        m_view->setautosize();
        QTRY_COMPARE(m_area->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(m_view->size(), m_area->viewport()->size());
    }
};

QTEST_MAIN(TestHandTool)
#include "test_handtool.moc"
