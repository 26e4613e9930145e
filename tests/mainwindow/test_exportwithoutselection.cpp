// The page list's Export with no page selected, in a real main window (offscreen): the user is told so
// before any save dialog, which would have led nowhere; with a page selected the save dialog comes as
// before.
#include "DorvaneMainwindowTestAccess.h"
#include "MainWindowFixture.h"
#include "MessageBoxAnswerer.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
const QString NoSelection =
    "No page is selected. Select the pages to export in the page list, then choose Export again.";
}

class TestExportWithoutSelection : public QObject {
    Q_OBJECT
    std::unique_ptr<DorvaneMainwindow> window;
    DorvaneMainwindow::TestAccess inside() const { return DorvaneMainwindow::TestAccess(*window); }
    QTemporaryDir m_pages;

    QListWidget* list() const { return window->findChild<QListWidget*>("listWidget"); }

private Q_SLOTS:
    void init() { window = MainWindowFixture::makeWindow(); }
    void cleanup() { MainWindowFixture::dispose(window); }

    void toldBeforeTheSaveDialog_data() {
        QTest::addColumn<int>("pages");
        QTest::newRow("empty page list") << 0;
        QTest::newRow("pages, none selected") << 3;
    }
    void toldBeforeTheSaveDialog() {
        QFETCH(int, pages);
        for (int k = 1; k <= pages; ++k) {
            const QString file = m_pages.filePath(QString("page-%1.jpg").arg(k));
            QImage page(40, 30, QImage::Format_RGB32);
            page.fill(Qt::white);
            QVERIFY(page.save(file));
            window->add_listweight(k, file, false);
        }
        QCOMPARE(list()->count(), pages);
        list()->clearSelection();

        // A save dialog is recorded and cancelled: it must not come (an export is handed over only from an
        // accepted one), and must not hang the test if it does.
        QStringList saveDialogs;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible()) {
                saveDialogs << dialog->windowTitle();
                dialog->reject();
            }
        });
        watcher.start(20);
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        inside().exportEntry()->trigger();
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, QString("Prompt"));
        QCOMPARE(answerer.seen().at(0).text, NoSelection);
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Information);
        QVERIFY(answerer.seen().at(0).hasParent);
        QCOMPARE(saveDialogs, QStringList());

        if (pages > 0) {
            // With a page selected, the save dialog comes (cancelled here) and no box before it.
            list()->item(1)->setSelected(true);
            inside().exportEntry()->trigger();
            QCOMPARE(saveDialogs, QStringList({"Save the image as"}));
            QCOMPARE(answerer.seen().size(), 1);
        }
    }
};

QTEST_MAIN(TestExportWithoutSelection)
#include "test_exportwithoutselection.moc"
