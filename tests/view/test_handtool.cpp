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
    // Mouse events as the window system sends them while the hand is at `screen`: the position in the page
    // view is where that screen point lies now, so it changes as the view moves under the hand.
    void mouseAt(QEvent::Type type, QPoint screen, Qt::MouseButton button, Qt::MouseButtons buttons) {
        sendMouse(m_view, type, m_view->mapFromGlobal(screen), button, buttons, screen);
    }
    // The hand at `local` of the page view as it lies when the drag starts.
    QPoint screenAt(QPoint local) const { return m_view->mapToGlobal(local); }
    void press(QPoint screen) { mouseAt(QEvent::MouseButtonPress, screen, Qt::LeftButton, Qt::LeftButton); }
    void moveTo(QPoint screen) { mouseAt(QEvent::MouseMove, screen, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint screen) { mouseAt(QEvent::MouseButtonRelease, screen, Qt::LeftButton, Qt::NoButton); }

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
        const QPoint start = screenAt(QPoint(100, 100));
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
        // The hand's screen positions; the page view moves under it as it pans.
        const QPoint start = screenAt(QPoint(100, 100));
        press(start);
        QCOMPARE(m_area->cursor().shape(), Qt::ClosedHandCursor);
        moveTo(start);
        moveTo(start + QPoint(5, 9)); // inside the dead zone: on to the page view
        QCOMPARE(scrolled(), QPoint(500, 500));
        moveTo(start + QPoint(10, 0)); // 10 from the anchor: the page follows by the whole distance
        QCOMPARE(scrolled(), QPoint(490, 500));
        // The page moved with the hand: the point under it is the one that was under it before.
        QCOMPARE(m_view->mapFromGlobal(start + QPoint(10, 0)), QPoint(100, 100));
        moveTo(start + QPoint(11, 1)); // from now on every move pans, however small
        QCOMPARE(scrolled(), QPoint(489, 499));
        moveTo(start + QPoint(11, 1));
        QCOMPARE(scrolled(), QPoint(489, 499));
        for (int step = 1; step <= 5; ++step)
            moveTo(start + QPoint(11 + 7 * step, 1 - 3 * step));
        QCOMPARE(scrolled(), QPoint(454, 514));
        QCOMPARE(m_view->mapFromGlobal(start + QPoint(46, -14)), QPoint(100, 100));
        release(start + QPoint(46, -14));
        QCOMPARE(m_area->cursor().shape(), Qt::OpenHandCursor);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toRect(), QRect(QPoint(100, 100), QPoint(105, 109)));

        // The next drag has its own dead zone.
        press(start);
        moveTo(start);
        moveTo(start + QPoint(3, 0));
        QCOMPARE(scrolled(), QPoint(454, 514));
        moveTo(start + QPoint(-10, 0));
        QCOMPARE(scrolled(), QPoint(464, 514));
        release(start + QPoint(-10, 0));

        // Moves without the left button never pan.
        sendMouse(m_view, QEvent::MouseMove, QPoint(150, 150), Qt::NoButton, Qt::NoButton,
                  QPoint(1150, 1150));
        sendMouse(m_view, QEvent::MouseMove, QPoint(190, 190), Qt::NoButton, Qt::RightButton,
                  QPoint(1190, 1190));
        QCOMPARE(scrolled(), QPoint(464, 514));
    }

    void offEverythingGoesOn() {
        m_area->setMouseMoveEnable(false);
        QVERIFY(!m_area->mouseMoveEnabled());
        QSignalSpy selected(m_view, &PictureBox::selected);
        m_view->setRipewhiteEnable(IMAGECUT);
        press(screenAt(QPoint(100, 100)));
        moveTo(screenAt(QPoint(100, 100)));
        moveTo(screenAt(QPoint(150, 160)));
        release(screenAt(QPoint(150, 160)));
        QCOMPARE(scrolled(), QPoint(500, 500));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toRect(), QRect(QPoint(100, 100), QPoint(150, 160)));
    }

    void theMoveThatBeginsADragIsConsumed() {
        QSignalSpy selected(m_view, &PictureBox::selected);
        m_view->setRipewhiteEnable(IMAGECUT);
        press(screenAt(QPoint(100, 100)));
        moveTo(screenAt(QPoint(104, 104)));
        release(screenAt(QPoint(104, 104)));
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
