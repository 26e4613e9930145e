// The page view inside the main window: where it is placed, the zoom and hand-tool actions, and pages of
// 600 and 1200 dpi written by the program's own writers, opened from the page list: the status line and the
// view show the same page, and each page gets its thumbnail.
#include "LargePage.h"
#include "PageWorkWait.h"
#include "TestEnvironment.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageTable.h"
#include "view/MyScrollArea.h"
#include "view/PictureBox.h"

#include <QAction>
#include <QDir>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include <memory>

using LargePage::Kind;

class TestViewMainWindow : public QObject {
    Q_OBJECT

private:
    TestEnvironment m_env;
    std::unique_ptr<DorvaneMainwindow> m_window;
    PictureBox* m_view = nullptr;
    MyScrollArea* m_area = nullptr;
    QMyListWidget* m_list = nullptr;

    QString folder() const { return m_env.home() + "/scan-image"; }
    QAction* action(const char* name) const { return m_window->findChild<QAction*>(QLatin1String(name)); }

    // A page arriving as the save thread delivers it: the row is recorded, then the window is told.
    void addPage(const QString& file, int dpi, bool first) {
        PageRow row;
        row.path = folder();
        row.filename = file;
        row.type = QFileInfo(file).suffix();
        row.resolution = dpi;
        const int id = PageTable().append(row);
        QVERIFY(id > 0);
        m_window->add_listweight(id, file, first);
        // The first page of a batch is opened: the page worker decodes it.
        QVERIFY(waitForPageWork(*m_window, 120000));
    }
    QString smallPage(const QString& name, QSize size) {
        const QString file = folder() + "/" + name;
        QImage page(size, QImage::Format_RGB32);
        page.fill(QColor(0, 0, 200));
        return page.save(file, "JPG") ? file : QString();
    }
    // The shown page's quarters have the written page's colours.
    void verifyQuarters(Kind kind) {
        const QImage shown = m_view->grab().toImage();
        const QPoint origin = m_view->pageOffset();
        const QSize drawn = m_view->image().size() * m_view->scale();
        for (int q = 0; q < 4; ++q) {
            const QPoint at = origin + QPoint(drawn.width() / 4 + (q % 2) * drawn.width() / 2,
                                              drawn.height() / 4 + (q / 2) * drawn.height() / 2);
            const QColor seen = shown.pixelColor(at);
            const QColor expected = LargePage::quarterColour(kind, q);
            QVERIFY2(qAbs(seen.red() - expected.red()) < 40 && qAbs(seen.green() - expected.green()) < 40 &&
                         qAbs(seen.blue() - expected.blue()) < 40,
                     qPrintable(QString("quarter %1 at (%2,%3) shows %4")
                                    .arg(q)
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(seen.name())));
        }
    }

private Q_SLOTS:
    void init() {
        QDir().mkpath(folder());
        PageTable().clear();
        m_window = std::make_unique<DorvaneMainwindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_view = m_window->findChild<PictureBox*>();
        m_area = m_window->findChild<MyScrollArea*>();
        m_list = m_window->findChild<QMyListWidget*>(QStringLiteral("listWidget"));
        QVERIFY(m_view && m_area && m_list);
    }
    void cleanup() {
        m_list->waitForThumbnails(60000);
        PageTable().clear();
        m_list->clear();
        m_window.reset();
    }

    void viewSitsInTheScrollArea() {
        QCOMPARE(m_area->widget(), m_view);
        QCOMPARE(m_area->parentWidget(), m_window->centralWidget());
        // Resizing the window re-fits the shown page to the scroll area.
        const QString file = smallPage("page.jpg", QSize(800, 600));
        QVERIFY(!file.isEmpty());
        addPage(file, 300, true);
        QCOMPARE(m_view->image().size(), QSize(800, 600));
        QCOMPARE(m_view->size(), m_area->viewport()->size());
        m_window->resize(m_window->size() + QSize(120, 60));
        QTRY_COMPARE(m_view->size(), m_area->viewport()->size());
        const QSize window = m_area->viewport()->size();
        QCOMPARE(m_view->scale(), qMin(window.width() / 800.0, window.height() / 600.0));
    }

    void zoomActions() {
        const QString file = smallPage("page.jpg", QSize(2000, 1500));
        QVERIFY(!file.isEmpty());
        addPage(file, 300, true);
        const double fit = m_view->scale();
        QVERIFY(fit > 0.0 && fit < 1.0);
        // "放大" enlarges, "缩小" reduces, "自适应" fits to the window again.
        action("zoomout")->trigger();
        QCOMPARE(m_view->mode(), int(AUTO_SIZE));
        QVERIFY(qAbs(m_view->scale() - (fit + 0.1)) < 1e-9);
        action("zoomout")->trigger();
        action("zoomin")->trigger();
        QVERIFY(qAbs(m_view->scale() - (fit + 0.1)) < 1e-9);
        action("autosize")->trigger();
        QCOMPARE(m_view->mode(), int(AUTO_ZOOM));
        QCOMPARE(m_view->scale(), fit);
        // Another page keeps the zoom state: enlarged, the next page is shown at the same scale.
        action("zoomout")->trigger();
        const QString second = smallPage("second.jpg", QSize(1000, 700));
        addPage(second, 300, false);
        m_list->setCurrentItem(m_list->item(1));
        m_window->on_listWidget_itemClicked(m_list->item(1));
        QVERIFY(waitForPageWork(*m_window, 120000));
        QCOMPARE(m_view->image().size(), QSize(1000, 700));
        QCOMPARE(m_view->mode(), int(AUTO_SIZE));
        QVERIFY(qAbs(m_view->scale() - (fit + 0.1)) < 1e-9);
    }

    void handToolAction() {
        QAction* hand = action("action_2");
        QVERIFY(hand->isCheckable());
        m_view->setRipewhiteEnable(IMAGECUT);
        hand->setChecked(true);
        QVERIFY(m_area->mouseMoveEnabled());
        QCOMPARE(m_area->cursor().shape(), Qt::OpenHandCursor);
        QCOMPARE(m_view->armedTool(), NONEOPT);
        m_view->setRipewhiteEnable(RIPEWHITE);
        hand->setChecked(false);
        QVERIFY(!m_area->mouseMoveEnabled());
        QCOMPARE(m_area->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(m_view->armedTool(), NONEOPT);
    }

    void largePagesOpenAndShow() {
        const QString at600 = folder() + "/IMAGE-600.jpg";
        const QString at1200 = folder() + "/IMAGE-1200.jpg";
        QString error = LargePage::write(at600, Kind::Colour, 600);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = LargePage::write(at1200, Kind::Colour, 1200);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        addPage(at600, 600, true);
        addPage(at1200, 1200, false);

        // The first page of the batch is opened: the status line and the view show it.
        QVERIFY2(m_window->statusBar()->currentMessage().startsWith(
                     "file：IMAGE-600.jpg，width：4960，high：7016，"
                     "resolution：600，"),
                 qPrintable(m_window->statusBar()->currentMessage()));
        QCOMPARE(m_view->image().size(), LargePage::A4At600);
        verifyQuarters(Kind::Colour);

        // Opening the 1200-dpi page from the list.
        m_list->setCurrentItem(m_list->item(1));
        m_window->on_listWidget_itemClicked(m_list->item(1));
        QVERIFY(waitForPageWork(*m_window, 120000));
        QVERIFY2(m_window->statusBar()->currentMessage().startsWith(
                     "file：IMAGE-1200.jpg，width：9920，high：14032，resolution：1200，"),
                 qPrintable(m_window->statusBar()->currentMessage()));
        QCOMPARE(m_view->image().size(), LargePage::A4At1200);
        verifyQuarters(Kind::Colour);
        QVERIFY(action("transfer_left")->isEnabled());

        // Zooming smooths once per step; panning and repainting never do.
        const int smoothed = m_view->presmoothingCount();
        action("zoomout")->trigger();
        QCOMPARE(m_view->presmoothingCount(), smoothed + 1);
        m_area->verticalScrollBar()->setValue(m_area->verticalScrollBar()->maximum() / 2);
        m_view->repaint();
        QCOMPARE(m_view->presmoothingCount(), smoothed + 1);

        // Both pages get their thumbnails.
        QVERIFY(m_list->waitForThumbnails(60000));
        for (int row = 0; row < 2; ++row)
            QCOMPARE(m_list->item(row)->icon().availableSizes(), (QList<QSize>{QSize(70, 100)}));
    }
};

QTEST_MAIN(TestViewMainWindow)
#include "test_viewmainwindow.moc"
