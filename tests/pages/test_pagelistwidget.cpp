// The page list widget on its own: the press rules that form the drag set, the drag threshold, reordering
// through the drop logic with the table rewritten, and the drops it must refuse.
#include "PageTestData.h"
#include "TestEnvironment.h"
#include "common/SqliteDatabase.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageTable.h"

#include <QDrag>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace PageTestData;

namespace {

// Stands in for the window system's drag loop, which the offscreen platform does not run: records each drag
// start and, when told to, drops at a point of the list the way a real drop event would.
class DragList : public QMyListWidget {
public:
    // Counts the calls of execDrag, so a test can tell a started drag from a move that stayed
    // within the threshold. With dropAt unset, the drag ends as if the user had let go outside any
    // target.
    int dragStarts = 0;
    std::optional<QPoint> dropAt;
    QByteArray lastDragMime;

protected:
    Qt::DropAction execDrag(QDrag* drag) override {
        ++dragStarts;
        // The mime data belongs to the QDrag, so the bytes are copied here for checks that run
        // after the drag is over.
        lastDragMime = drag->mimeData()->data(PageDragMimeType);
        // MoveAction is returned only if the drop was really taken. A refused drop, or a drag
        // without a drop point, ends in IgnoreAction, the same action that
        // refusedAfterTheDropLeavesTheListAsItWas hands to finishDrag itself.
        if (dropAt && dropDraggedItems(*dropAt))
            return Qt::MoveAction;
        return Qt::IgnoreAction;
    }
};

void sendMove(QWidget* viewport, const QPoint& pos, Qt::MouseButtons held = Qt::LeftButton) {
    QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// Reads the number shown on each item, in row order. The labels follow the rows and the tooltips
// follow the pages, so the tests compare both: after a reorder the tooltips are permuted while the
// labels still run 1, 2, 3 and so on.
QList<int> labels(const QListWidget& list) {
    QList<int> numbers;
    for (int r = 0; r < list.count(); ++r)
        numbers << QMyListWidget::labelNumber(list.item(r));
    return numbers;
}

QStringList tooltips(const QListWidget& list) {
    QStringList files;
    for (int r = 0; r < list.count(); ++r)
        files << list.item(r)->toolTip();
    return files;
}

} // namespace

class TestPageListWidget : public QObject {
    Q_OBJECT

private:
    TestEnvironment m_env;
    QStringList m_files;
    DragList* m_list = nullptr;

    // Looks the page up by its file and not by its row, so oldId keeps meaning the page's number
    // at the start of the test even after items have moved. Ids count from 1 and m_files from 0. A
    // page that is not in the list gives the point (0, 0), not a failure.
    QPoint centre(int oldId) const {
        for (int r = 0; r < m_list->count(); ++r) {
            if (m_list->item(r)->toolTip() == m_files.at(oldId - 1))
                return m_list->visualItemRect(m_list->item(r)).center();
        }
        return {};
    }
    // A point in the empty area, 30 pixels under the last item. It is measured from that item, so
    // the list must not be empty. Five items of 100 pixels leave enough room in the 700 pixel high
    // widget for the point to lie inside it.
    QPoint belowLastItem() const {
        const QRect last = m_list->visualItemRect(m_list->item(m_list->count() - 1));
        return {last.center().x(), last.bottom() + 30};
    }
    QStringList filesOf(const QList<int>& oldIds) const {
        QStringList files;
        for (int id : oldIds)
            files << m_files.at(id - 1);
        return files;
    }
    // Builds one item per file, labelled 00001, 00002 and so on, with the file path as its
    // tooltip. Besides the setup, aRebuildForgetsTheDragSet uses it to replace the items in the
    // middle of a drag.
    void fillList() {
        m_list->clear();
        for (int i = 0; i < m_files.size(); ++i) {
            auto* item = new QListWidgetItem(QString::asprintf("%05d", i + 1));
            item->setToolTip(m_files.at(i));
            item->setTextAlignment(Qt::AlignCenter);
            item->setSizeHint(QSize(100, 100));
            // ItemIsDropEnabled is left out. refusedReorderFollowsTheTable expects exactly these
            // three flags on the items the widget builds itself, so the two places must change
            // together.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
            m_list->addItem(item);
        }
    }

private Q_SLOTS:
    void init() {
        PageTable table;
        table.clear();
        m_files = addPages(table, m_env.home() + "/scan-image", 5);
        QCOMPARE(m_files.size(), 5);
        m_list = new DragList;
        // The form's configuration of the page list.
        m_list->setViewMode(QListView::IconMode);
        m_list->setMovement(QListView::Static);
        m_list->setResizeMode(QListView::Adjust);
        m_list->setSpacing(1);
        m_list->setIconSize(QSize(100, 70));
        m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_list->setDragEnabled(true);
        m_list->setAcceptDrops(true);
        m_list->resize(150, 700);
        // Well away from the screen's corner, so that a position taken from the screen instead of the list
        // is far off.
        m_list->move(300, 40);
        fillList();
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list));
    }
    void cleanup() {
        delete m_list;
        m_list = nullptr;
    }

    void pressFormsTheDragSet_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("pressed"); // 0: the empty area
        QTest::addColumn<QList<int>>("dragSet");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("nothing selected") << QList<int>{} << 3 << QList<int>{3} << true;
        QTest::newRow("one other selected") << QList<int>{2} << 4 << QList<int>{4} << true;
        // Selected as 4, 2, 3 but expected as 2, 3, 4: the drag set follows the order of the rows,
        // not the order of selection.
        QTest::newRow("several, pressed among them")
            << QList<int>{4, 2, 3} << 3 << QList<int>{2, 3, 4} << true;
        // The set still holds the selected pages 2 and 3, but pressing page 5 outside them forbids
        // the drag. With a single other page selected, as in the row for page 4, the pressed page
        // simply takes over.
        QTest::newRow("several, pressed outside") << QList<int>{2, 3} << 5 << QList<int>{2, 3} << false;
        QTest::newRow("the empty area") << QList<int>{2} << 0 << QList<int>{} << false;
    }
    void pressFormsTheDragSet() {
        QFETCH(QList<int>, selected);
        QFETCH(int, pressed);
        QFETCH(QList<int>, dragSet);
        QFETCH(bool, allowed);
        for (int id : selected)
            m_list->item(id - 1)->setSelected(true);
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {},
                          pressed ? centre(pressed) : belowLastItem());
        QList<int> set;
        for (const QListWidgetItem* item : m_list->dragItems())
            set << QMyListWidget::labelNumber(item);
        QCOMPARE(set, dragSet);
        // The empty area forms no set, so its "allowed" value is not compared.
        if (!dragSet.isEmpty())
            QCOMPARE(m_list->dragAllowed(), allowed);
        QTest::mouseRelease(m_list->viewport(), Qt::LeftButton, {},
                            pressed ? centre(pressed) : belowLastItem());
    }

    void dragThreshold_data() {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("held"); // the buttons down during the move
        QTest::addColumn<bool>("starts");
        QTest::newRow("50 across") << QPoint(50, 0) << int(Qt::LeftButton) << false;
        QTest::newRow("51 across") << QPoint(51, 0) << int(Qt::LeftButton) << true;
        QTest::newRow("50 down") << QPoint(0, 50) << int(Qt::LeftButton) << false;
        QTest::newRow("25 + 25") << QPoint(25, 25) << int(Qt::LeftButton) << false;
        QTest::newRow("26 + 25") << QPoint(26, -25) << int(Qt::LeftButton) << true;
        QTest::newRow("up and left") << QPoint(-30, -21) << int(Qt::LeftButton) << true;
        // The left button was let go where the list did not see it; only the right one is down now.
        QTest::newRow("51 across, only the right button down")
            << QPoint(51, 0) << int(Qt::RightButton) << false;
    }
    void dragThreshold() {
        QFETCH(QPoint, offset);
        QFETCH(int, held);
        QFETCH(bool, starts);
        if (held == Qt::LeftButton)
            QCOMPARE(QMyListWidget::beyondDragThreshold({100, 100}, QPoint(100, 100) + offset), starts);
        // And through the real mouse handling: a drag that ends without a drop changes nothing.
        QSignalSpy busy(m_list, &QMyListWidget::isbusiness);
        const QPoint start = centre(2);
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, start);
        sendMove(m_list->viewport(), start + offset, Qt::MouseButtons(held));
        QCOMPARE(m_list->dragStarts, starts ? 1 : 0);
        if (starts) {
            QVERIFY(!m_list->lastDragMime.isEmpty());
            QCOMPARE(busy.size(), 1);
            QCOMPARE(busy.first().first().toBool(), false);
            QVERIFY(m_list->dragItems().isEmpty());
        }
        QCOMPARE(tooltips(*m_list), m_files);
        QCOMPARE(filesInIdOrder(PageTable().file()), m_files);
    }

    void reorderByDrop_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("dropOn"); // 0: the empty area below the last item
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("pages 2 and 3 onto page 1") << QList<int>{2, 3} << 3 << 1 << QList<int>{2, 3, 1, 4, 5};
        QTest::newRow("page 5 onto page 1") << QList<int>{} << 5 << 1 << QList<int>{5, 1, 2, 3, 4};
        QTest::newRow("page 1 onto page 4") << QList<int>{1} << 1 << 4 << QList<int>{2, 3, 1, 4, 5};
        QTest::newRow("pages 1 and 2 below the last")
            << QList<int>{1, 2} << 1 << 0 << QList<int>{3, 4, 5, 1, 2};
        QTest::newRow("pages 4 and 2 onto page 3") << QList<int>{4, 2} << 4 << 3 << QList<int>{1, 2, 4, 3, 5};
        QTest::newRow("page 3 onto itself") << QList<int>{} << 3 << 3 << QList<int>{1, 2, 3, 4, 5};
    }
    void reorderByDrop() {
        QFETCH(QList<int>, selected);
        QFETCH(int, pressed);
        QFETCH(int, dropOn);
        QFETCH(QList<int>, order);
        for (int id : selected)
            m_list->item(id - 1)->setSelected(true);
        // What the list tells the window, in order; at the open, the page the window would read for the
        // row (row + 1 in the table) as the table holds it at that moment.
        QStringList told;
        QObject listening; // ends the connections with this test function
        connect(m_list, &QMyListWidget::isbusiness, &listening,
                [&told](bool busy) { told << (busy ? "busy" : "idle"); });
        connect(m_list, &QMyListWidget::setMyCurrentIndex, &listening, [&told, this](QListWidgetItem* item) {
            const int row = m_list->row(item);
            told << QString("open row %1: %2").arg(row).arg(filesInIdOrder(PageTable().file()).value(row));
        });
        m_list->dropAt = dropOn ? centre(dropOn) : belowLastItem();

        const QPoint start = centre(pressed);
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, start);
        sendMove(m_list->viewport(), start + QPoint(0, 60));
        QCOMPARE(m_list->dragStarts, 1);

        QCOMPARE(tooltips(*m_list), filesOf(order));
        QCOMPARE(labels(*m_list), (QList<int>{1, 2, 3, 4, 5}));
        bool idsFromOne = false;
        QCOMPARE(filesInIdOrder(PageTable().file(), &idsFromOne), filesOf(order));
        QVERIFY(idsFromOne);
        // Busy from the drop on; the pressed page is opened in its new place once the table holds the new
        // order; only then is the list free again.
        QCOMPARE(
            told,
            (QStringList{"busy",
                         QString("open row %1: %2").arg(order.indexOf(pressed)).arg(m_files.at(pressed - 1)),
                         "idle"}));
        QVERIFY(m_list->dragItems().isEmpty());
        QVERIFY(!m_list->dragAllowed());
    }

    void dropLogicCalledDirectly() {
        // The entry points alone, as the window system's drag would run them.
        m_list->item(1)->setSelected(true);
        // item() counts rows from 0 and centre() counts pages from 1, so these two rows are pages
        // 2 and 3, and the press below falls on one of them.
        m_list->item(2)->setSelected(true);
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, centre(3));
        QVERIFY(m_list->dropDraggedItems(centre(1)));
        QVERIFY(!m_list->dropDraggedItems(centre(1))); // one drop per drag
        // The drop only prepares the new order in the list. Finishing with MoveAction makes it
        // final, so the list and the table are compared after this call.
        m_list->finishDrag(Qt::MoveAction);
        QCOMPARE(tooltips(*m_list), filesOf({2, 3, 1, 4, 5}));
        QCOMPARE(filesInIdOrder(PageTable().file()), filesOf({2, 3, 1, 4, 5}));
    }

    void refusedAfterTheDropLeavesTheListAsItWas() {
        QSignalSpy busy(m_list, &QMyListWidget::isbusiness);
        QSignalSpy open(m_list, &QMyListWidget::setMyCurrentIndex);
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, centre(4));
        QVERIFY(m_list->dropDraggedItems(centre(1)));
        QCOMPARE(m_list->count(), 6);
        m_list->finishDrag(Qt::IgnoreAction);
        QCOMPARE(tooltips(*m_list), m_files);
        QCOMPARE(filesInIdOrder(PageTable().file()), m_files);
        // Nothing moved, so no page is opened again; the busy box goes.
        QCOMPARE(open.size(), 0);
        QCOMPARE(busy.size(), 2);
        QCOMPARE(busy.last().first().toBool(), false);
    }

    void unselectedPressAmongSeveralReordersNothing() {
        m_list->item(1)->setSelected(true);
        m_list->item(2)->setSelected(true);
        // With a drop point set, any drag that did start would reorder the pages, so the unchanged
        // order below does not come from a missing drop.
        m_list->dropAt = centre(1);
        const QPoint start = centre(5);
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, start);
        sendMove(m_list->viewport(), start - QPoint(0, 120));
        QTest::mouseRelease(m_list->viewport(), Qt::LeftButton, {}, start - QPoint(0, 120));
        QCOMPARE(m_list->dragStarts, 0);
        QCOMPARE(tooltips(*m_list), m_files);
        QCOMPARE(filesInIdOrder(PageTable().file()), m_files);
    }

    void foreignDropsAreRefused_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("files from another program") << "text/uri-list";
        QTest::newRow("item data of a list view") << "application/x-qabstractitemmodeldatalist";
        // The events below are built by hand with no QDrag behind them, so a matching format alone
        // must not be taken for the list's own drag.
        QTest::newRow("our format, but not our drag") << QString(QMyListWidget::PageDragMimeType);
    }
    void foreignDropsAreRefused() {
        QFETCH(QString, format);
        // A drag set exists (a press happened), so only the source and format checks stand in the way.
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, centre(2));
        QMimeData mime;
        mime.setData(format, "file:///tmp/x.jpg");
        QDragEnterEvent enter(centre(1), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(m_list->viewport(), &enter);
        QVERIFY(!enter.isAccepted());
        // The drop is sent although the enter event was refused, to show that the drop handler
        // makes its own check. A drop let through here would leave a sixth item, since the press
        // has formed a set.
        QDropEvent drop(QPointF(centre(1)), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(m_list->viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(tooltips(*m_list), m_files);
        QCOMPARE(m_list->count(), 5);
    }

    void aRebuildForgetsTheDragSet_data() {
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("list cleared and filled again") << true;
        QTest::newRow("one item deleted") << false;
    }
    void aRebuildForgetsTheDragSet() {
        QFETCH(bool, clearAll);
        m_list->item(1)->setSelected(true);
        m_list->item(3)->setSelected(true);
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, centre(2));
        QCOMPARE(m_list->dragItems().size(), 2);
        // Item 4 is page 5, which is not in the drag set of pages 2 and 4. Deleting it must still
        // empty the set, so removing an item cancels the drag whether or not it was being dragged.
        if (clearAll)
            fillList();
        else
            delete m_list->item(4);
        QVERIFY(m_list->dragItems().isEmpty());
        // A drop that still arrives for the old drag touches nothing (the sanitizer build sees any freed
        // item).
        QVERIFY(!m_list->dropDraggedItems(centre(1)));
        m_list->finishDrag(Qt::MoveAction);
        QCOMPARE(m_list->count(), clearAll ? 5 : 4);
    }

    void failedRewriteRestoresTheTableOrder() {
        // Another connection holds the write lock for longer than the busy timeout.
        SqliteDatabase locker(PageTable().file());
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, so the
        // rewrite after the drop cannot get it.
        QVERIFY(locker.exec("BEGIN IMMEDIATE;"));
        QSignalSpy open(m_list, &QMyListWidget::setMyCurrentIndex);
        m_list->dropAt = centre(1);
        const QPoint start = centre(4);
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, start);
        sendMove(m_list->viewport(), start + QPoint(0, 60));
        QCOMPARE(m_list->dragStarts, 1);
        locker.close();
        // Row r shows page r+1 of the unchanged table, so a click opens the page it shows.
        QCOMPARE(tooltips(*m_list), m_files);
        QCOMPARE(labels(*m_list), (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(filesInIdOrder(PageTable().file()), m_files);
        QCOMPARE(open.size(), 1);
        auto* opened = open.first().first().value<QListWidgetItem*>();
        // The pressed page 4 is opened even though the reorder failed, and it is back in its old
        // row 3.
        QCOMPARE(m_list->row(opened), 3);
    }

    void refusedReorderFollowsTheTable() {
        // The table has a page the list does not show (the list has drifted from it): the reorder is
        // refused, and the list shows the table again instead of its own old order.
        PageTable table;
        const QStringList extra = addPages(table, m_env.home() + "/scan-image", 1, "extra");
        QCOMPARE(extra.size(), 1);
        // The list would hand over an order of five pages for a table of six, which the table
        // refuses. The expected result is the table's own order, with the extra page at the end.
        const QStringList inTable = m_files + extra;
        QSignalSpy open(m_list, &QMyListWidget::setMyCurrentIndex);
        QSignalSpy busy(m_list, &QMyListWidget::isbusiness);
        m_list->dropAt = centre(1);
        const QPoint start = centre(4);
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, start);
        sendMove(m_list->viewport(), start + QPoint(0, 60));
        QCOMPARE(m_list->dragStarts, 1);
        QCOMPARE(filesInIdOrder(PageTable().file()), inTable);
        QCOMPARE(tooltips(*m_list), inTable);
        QCOMPARE(labels(*m_list), (QList<int>{1, 2, 3, 4, 5, 6}));
        // The pressed page opens again, in its place in the table.
        QCOMPARE(open.size(), 1);
        auto* opened = open.first().first().value<QListWidgetItem*>();
        QVERIFY(opened);
        QCOMPARE(m_list->row(opened), 3);
        QCOMPARE(opened->toolTip(), m_files.at(3));
        QCOMPARE(busy.size(), 2);
        QCOMPARE(busy.last().first().toBool(), false);
        // Every item is a page item again: selectable, draggable, and a click opens what it shows.
        for (int r = 0; r < m_list->count(); ++r)
            QCOMPARE(m_list->item(r)->flags(),
                     Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    }

    void rightButtonReleaseAsksForTheMenu_data() {
        QTest::addColumn<int>("onPage"); // 0: the empty area
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("asks");
        QTest::newRow("right on a page") << 2 << int(Qt::RightButton) << true;
        // The menu is asked for on the empty area too, so the receiver of the signal cannot count
        // on a page being under the point.
        QTest::newRow("right on the empty area") << 0 << int(Qt::RightButton) << true;
        QTest::newRow("left on a page") << 2 << int(Qt::LeftButton) << false;
    }
    void rightButtonReleaseAsksForTheMenu() {
        QFETCH(int, onPage);
        QFETCH(int, button);
        QFETCH(bool, asks);
        QSignalSpy menu(m_list, &QMyListWidget::myMouseReleaseEvent);
        const QPoint pos = onPage ? centre(onPage) : belowLastItem();
        QTest::mouseClick(m_list->viewport(), Qt::MouseButton(button), {}, pos);
        QCOMPARE(menu.size(), asks ? 1 : 0);
        // The signal carries the position in viewport coordinates, unchanged from the click.
        if (asks)
            QCOMPARE(menu.first().first().toPoint(), pos);
    }
};

QTEST_MAIN(TestPageListWidget)
#include "test_pagelistwidget.moc"
