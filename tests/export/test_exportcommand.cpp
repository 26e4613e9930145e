// The page list's export command in a real main window (offscreen): the save dialog and its default
// name, the overwrite question for the file actually written, the hand-over to the real export thread,
// the progress dialog it drives, and the failure message once the progress has ended.
#include "DorvaneMainwindowTestAccess.h"
#include "ExportTestFiles.h"
#include "JobWait.h"
#include "MainWindowFixture.h"
#include "MessageBoxAnswerer.h"
#include "export/SelectFromatOutput.h"
#include "mainwindow/ProgressDialog.h"
#include "scanning/CScanThread.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace ExportTestFiles;

namespace {

constexpr int JobTimeoutMs = 30000;

// Notes, whenever a message box comes up, whether the progress dialog is still shown with it.
class BoxWatch : public QObject {
public:
    explicit BoxWatch(const ProgressDialog* progress) : m_progress(progress) {
        qApp->installEventFilter(this);
    }
    ~BoxWatch() override { qApp->removeEventFilter(this); }
    // A box came up, and never while the progress dialog was shown.
    bool sawBoxAlone() const { return m_sawBox && !m_progressShown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) {
            m_sawBox = true;
            m_progressShown = m_progressShown || m_progress->isVisible();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const ProgressDialog* m_progress;
    bool m_sawBox = false;
    bool m_progressShown = false;
};

} // namespace

class TestExportCommand : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<DorvaneMainwindow> window;
    DorvaneMainwindow::TestAccess inside() const { return DorvaneMainwindow::TestAccess(*window); }
    QTemporaryDir m_pages;
    QTemporaryDir m_out;

    QListWidget* list() const { return window->findChild<QListWidget*>("listWidget"); }
    QString label(const char* name) const {
        return inside().progressDialog()->findChild<QLabel*>(name)->text();
    }

    // Pages 1..n in the list; page k is 100 + 10k pixels wide at 100 dpi.
    void addPages(int n) {
        for (int k = 1; k <= n; ++k) {
            const QString file = m_pages.filePath(QString("page-%1.jpg").arg(k));
            QVERIFY(writeImage(file, FIF_JPEG, 100 + 10 * k, 80, 24, 100));
            window->add_listweight(k, file, false);
        }
        QCOMPARE(list()->count(), n);
    }
    void select(const QList<int>& ids) {
        list()->clearSelection();
        for (int id : ids)
            list()->item(id - 1)->setSelected(true);
    }
    // The export thread has ended its job (seen after the window's own slot has hidden the dialog).
    bool waitForTheJob() {
        const bool ended = waitForJobEnd(
            [this] {
                return m_jobsEnded > 0 && !inside().exportThread()->isJobRunning() &&
                       !inside().progressDialog()->isVisible();
            },
            QStringLiteral("the export"), JobTimeoutMs);
        return ended && m_jobsEnded == 1 && !inside().progressDialog()->isJobRunning();
    }
    int m_jobsEnded = 0;

private Q_SLOTS:
    void init() {
        window = MainWindowFixture::makeWindow();
        m_jobsEnded = 0;
        connect(inside().exportThread(), &SelectFromatOutput::progress_convert_show, this,
                [this](bool show, int) {
                    if (!show)
                        ++m_jobsEnded;
                });
    }
    void cleanup() { MainWindowFixture::dispose(window); }

    // The save dialog: its title, the two filters, and a default name of the command's date and time, a
    // dash and eight digits. Cancelling it starts nothing.
    void saveDialogAndDefaultName() {
        addPages(1);
        select({1});
        MessageBoxAnswerer answerer;
        QString title, name;
        QStringList filters;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        answerer.handleDialog([&](QDialog* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            QVERIFY(files);
            title = files->windowTitle();
            filters = files->nameFilters();
            mode = files->acceptMode();
            name = QFileInfo(files->selectedFiles().value(0)).fileName();
            files->reject();
        });
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        inside().exportEntry()->trigger();
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(title, QString("Save the image as"));
        QCOMPARE(filters, (QStringList{"pdf multi-page document", "tiff multi-page document"}));
        QCOMPARE(mode, QFileDialog::AcceptSave);
        const QRegularExpressionMatch match =
            QRegularExpression("^([0-9]{8}-[0-9]{6})-[0-9]{8}$").match(name);
        QVERIFY2(match.hasMatch(), qPrintable(name));
        const QDateTime stamp = QDateTime::fromString(match.captured(1), "yyyyMMdd-hhmmss");
        QVERIFY2(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after, qPrintable(name));
        // A request would have been handed over before the command returned.
        QVERIFY(!inside().exportThread()->isJobRunning());
        QCOMPARE(m_jobsEnded, 0);
    }

    // Pages selected as 3 then 1, exported as "report.pdf": the file is report.pdf.pdf, the pages are in id
    // order, and the progress dialog shows the whole job before it goes.
    void exportOfSelectedPages() {
        addPages(3);
        select({3, 1});
        const QString typed = m_out.filePath("report.pdf");
        MessageBoxAnswerer answerer;
        answerer.chooseFile(typed, SelectFromatOutput::pdfFilter());
        inside().exportEntry()->trigger();
        QVERIFY(waitForTheJob());
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(!QFile::exists(typed));
        const QList<PdfPage> pages = readPdf(typed + ".pdf");
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[0].width, 110 * 72.0 / 100);
        QCOMPARE(pages[1].width, 130 * 72.0 / 100);
        QCOMPARE(label("titleName"), QString("正在合成 report.pdf.pdf"));
        QCOMPARE(label("progressLabel"), QString("2/2"));
        QCOMPARE(label("remain_index"), QString("0"));
        QCOMPARE(label("filename"), QString("page-3.jpg"));
        QCOMPARE(label("remain_time"), QString("正在计算..."));
    }

    // The overwrite question is asked for the file that will be written, not for the name as typed.
    void overwriteQuestion_data() {
        QTest::addColumn<QString>("existing"); // relative to the output folder
        QTest::addColumn<QString>("answer");   // "" when no question is expected
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("dangling"); // the existing name is a link that leads nowhere
        QTest::newRow("typed name exists, no question") << "report.pdf"
                                                        << "" << true << false;
        QTest::newRow("written file exists, No") << "report.pdf.pdf"
                                                 << "No" << false << false;
        QTest::newRow("written file exists, Yes") << "report.pdf.pdf"
                                                  << "Yes" << true << false;
        QTest::newRow("written name is a dangling link, No") << "report.pdf.pdf"
                                                             << "No" << false << true;
    }
    void overwriteQuestion() {
        QFETCH(QString, existing);
        QFETCH(QString, answer);
        QFETCH(bool, replaced);
        QFETCH(bool, dangling);
        QTemporaryDir out;
        if (dangling)
            QVERIFY(QFile::link(out.filePath("nowhere"), out.filePath(existing)));
        else
            QVERIFY(writeText(out.filePath(existing), "an earlier file"));
        addPages(1);
        select({1});
        MessageBoxAnswerer answerer;
        answerer.chooseFile(out.filePath("report.pdf"), SelectFromatOutput::pdfFilter());
        if (!answer.isEmpty())
            answerer.clickStandard(answer == "Yes" ? QMessageBox::Yes : QMessageBox::No);
        inside().exportEntry()->trigger();
        if (replaced) {
            QVERIFY(waitForTheJob());
            QString error;
            const int count = readPdf(out.filePath("report.pdf.pdf"), &error).size();
            QVERIFY2(count == 1, qPrintable(error + " | " + folderEntries(out.path()).join(",")));
        } else {
            QVERIFY(!inside().exportThread()->isJobRunning());
            QCOMPARE(m_jobsEnded, 0);
            if (dangling)
                QCOMPARE(QFileInfo(out.filePath(existing)).symLinkTarget(), out.filePath("nowhere"));
            else
                QCOMPARE(fileBytes(out.filePath(existing)), QByteArray("an earlier file"));
        }
        if (existing == "report.pdf")
            QCOMPARE(fileBytes(out.filePath(existing)), QByteArray("an earlier file"));
        QCOMPARE(answerer.seen().size(), answer.isEmpty() ? 0 : 1);
        if (!answer.isEmpty()) {
            QCOMPARE(answerer.seen()[0].title, QString("Prompt"));
            QVERIFY(answerer.seen()[0].text.contains(out.filePath("report.pdf.pdf")));
            QCOMPARE(answerer.seen()[0].defaultButton, QString("&No").remove('&'));
        }
    }

    // A page that cannot be read: the message comes once the progress dialog is gone.
    void failureIsToldAfterTheProgress() {
        addPages(2);
        QVERIFY(QFile::remove(m_pages.filePath("page-2.jpg")));
        select({1, 2});
        const BoxWatch watch(inside().progressDialog());
        MessageBoxAnswerer answerer;
        answerer.chooseFile(m_out.filePath("gap"), SelectFromatOutput::tiffFilter());
        answerer.clickStandard(QMessageBox::Ok);
        inside().exportEntry()->trigger();
        QVERIFY(waitForTheJob());
        QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, JobTimeoutMs);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QString("Prompt"));
        QCOMPARE(answerer.seen()[0].icon, QMessageBox::Warning);
        QVERIFY2(answerer.seen()[0].text.contains(m_pages.filePath("page-2.jpg")),
                 qPrintable(answerer.seen()[0].text));
        QVERIFY(watch.sawBoxAlone());
        QCOMPARE(readTiff(m_out.filePath("gap.tiff")).size(), 1);
    }

    // A failure the batch PDF reports while its progress is still shown waits for the progress to end;
    // the remaining time reaches the dialog whole, past 32 bits.
    void batchPdfSignalsThroughTheWindow() {
        CScanThread* scan = inside().scanThread();
        const BoxWatch watch(inside().progressDialog());
        QString shownTime;
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QTimer::singleShot(0, scan, [&] {
            QTimer::singleShot(50, scan, [&] {
                emit scan->progress_convert_opt("正在合成 20240131-154502.pdf");
                emit scan->progress_convert_index(1);
                emit scan->progress_convert_remaintime(5000000000LL);
                emit scan->progress_convert_failed("The PDF of the batch was not written.");
            });
            QTimer::singleShot(300, scan, [&] {
                shownTime = label("remain_time");
                emit scan->progress_convert_show(false, 0);
            });
            emit scan->progress_convert_show(true, 2);
        });
        QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, JobTimeoutMs);
        QCOMPARE(shownTime, QString("   1 小时   23 分钟   20 秒"));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].text, QString("The PDF of the batch was not written."));
        QVERIFY(watch.sawBoxAlone());
        QCOMPARE(label("progressLabel"), QString("1/2"));
    }
};

QTEST_MAIN(TestExportCommand)
#include "test_exportcommand.moc"
