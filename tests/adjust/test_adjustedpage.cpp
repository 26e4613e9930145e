// A page adjusted through the main window's own commands, offscreen: opened from the page list, adjusted in
// the adjustment dialog, saved over its page file and exported to PDF. The saved page keeps its resolution
// along each axis and its one grey channel, so its exported page is still A4.
#include "DorvaneMainwindowTestAccess.h"
#include "ExportTestFiles.h"
#include "JobWait.h"
#include "MainWindowFixture.h"
#include "MessageBoxAnswerer.h"
#include "PageFile.h"
#include "PageWorkWait.h"

#include "export/SelectFromatOutput.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageTable.h"
#include "view/AdvanceImageProcessing.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace ExportTestFiles;

namespace {

constexpr int WaitMs = 30000;

// The density fields of a JPEG file's JFIF header: unit, x, y; all -1 without one.
struct JfifDensity {
    int unit = -1;
    int x = -1;
    int y = -1;
};
JfifDensity jfifDensity(const PageFile& file) {
    const int at = int(file.bytes().indexOf(QByteArray("JFIF\0", 5)));
    if (at < 0 || at + 12 > file.bytes().size())
        return {};
    return {uchar(file.bytes().at(at + 7)), file.be16(at + 8), file.be16(at + 10)};
}

} // namespace

class TestAdjustedPage : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DorvaneMainwindow> m_window;
    DorvaneMainwindow::TestAccess inside() const { return DorvaneMainwindow::TestAccess(*m_window); }
    QAction* action(const char* name) const { return m_window->findChild<QAction*>(QLatin1String(name)); }

private Q_SLOTS:
    void init() {
        m_window = MainWindowFixture::makeWindow();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() {
        if (auto* list = m_window->findChild<QMyListWidget*>(QStringLiteral("listWidget")))
            list->waitForThumbnails(WaitMs);
        PageTable().clear();
        MainWindowFixture::dispose(m_window);
    }

    void adjustedGreyPageKeepsItsResolution_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("dpiX");
        QTest::addColumn<int>("dpiY");
        QTest::newRow("A4 at 300 dpi") << 2480 << 300 << 300;
        // Another resolution across than down: exchanged axes would give another page.
        QTest::newRow("A4 at 200 x 300 dpi") << 1654 << 200 << 300;
    }
    void adjustedGreyPageKeepsItsResolution() {
        QFETCH(int, width);
        QFETCH(int, dpiX);
        QFETCH(int, dpiY);
        const int height = 3508;
        const QString folder = MainWindowFixture::environment().home() + QStringLiteral("/scan-image");
        QVERIFY(QDir().mkpath(folder));
        const QString page = folder + QStringLiteral("/IMAGE-grey.jpg");
        QVERIFY(writeImage(page, FIF_JPEG, width, height, 8, dpiX, Palette::Grey));
        QVERIFY(setJfifDensity(page, 1, dpiX, dpiY));
        const qint64 written = QFileInfo(page).size();

        // Opened from the page list as the save thread hands a page over.
        PageTable().clear();
        PageRow row;
        row.path = folder;
        row.filename = page;
        row.type = QStringLiteral("jpg");
        row.resolution = dpiY;
        const int id = PageTable().append(row);
        QVERIFY(id > 0);
        m_window->add_listweight(id, page, true);
        // The page worker decodes the page; its commands work once it is shown.
        QVERIFY(waitForPageWork(*m_window, WaitMs));
        QCOMPARE(inside().openPageFile(), page);

        // Brightened in the dialog that the window's own command opens, and kept.
        action("brightness_set")->trigger();
        auto* dialog = m_window->findChild<AdvanceImageProcessing*>();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), WaitMs);
        dialog->findChild<QScrollBar*>(QStringLiteral("brightness_silder"))->setValue(20);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveImage")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(inside().shownFile() != page && !inside().shownFile().isEmpty(), WaitMs);

        // Saved over the page file.
        action("save")->trigger();
        QVERIFY(waitForPageWork(*m_window, WaitMs));
        QVERIFY(inside().shownFile() == page && QFileInfo(page).size() != written);
        const PageFile saved(page);
        QVERIFY(saved.loaded());
        QCOMPARE(saved.bpp(), 8);
        QCOMPARE(FreeImage_GetColorType(saved.bitmap()), FIC_MINISBLACK);
        QCOMPARE(QSize(saved.width(), saved.height()), QSize(width, height));
        const JfifDensity density = jfifDensity(saved);
        QCOMPARE(density.unit, 1);
        QCOMPARE(density.x, dpiX);
        QCOMPARE(density.y, dpiY);

        // Exported, the page is A4 and grey.
        auto* list = m_window->findChild<QMyListWidget*>(QStringLiteral("listWidget"));
        list->item(0)->setSelected(true);
        int jobsEnded = 0;
        connect(inside().exportThread(), &SelectFromatOutput::progress_convert_show, this,
                [&jobsEnded](bool show, int) {
                    if (!show)
                        ++jobsEnded;
                });
        QTemporaryDir out;
        MessageBoxAnswerer answerer;
        answerer.chooseFile(out.filePath(QStringLiteral("adjusted")), SelectFromatOutput::pdfFilter());
        inside().exportEntry()->trigger();
        QVERIFY(waitForJobEnd([&] { return jobsEnded > 0 && !inside().exportThread()->isJobRunning(); },
                              QStringLiteral("the export"), WaitMs));
        QString error;
        const QList<PdfPage> pages = readPdf(out.filePath(QStringLiteral("adjusted.pdf")), &error);
        QCOMPARE(pages.size(), 1);
        QVERIFY2(std::abs(pages[0].width - 595.3) < 0.5 && std::abs(pages[0].height - 841.9) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2 pt").arg(pages[0].width).arg(pages[0].height)));
        QCOMPARE(pages[0].colourSpace, QStringLiteral("/DeviceGray"));
        QVERIFY(answerer.seen().isEmpty());
    }
};

QTEST_MAIN(TestAdjustedPage)
#include "test_adjustedpage.moc"
