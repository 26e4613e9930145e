// The real export thread: jobs handed over, signals in their order, PDF and TIFF files written and read
// back, cancels (timely and stale), pages that cannot be read, and targets that must not be lost.
#include "ExportSignalRecorder.h"
#include "ExportTestFiles.h"
#include "JobWait.h"
#include "TinyFileSystem.h"
#include "common/SystemError.h"
#include "common/TemporaryBeside.h"
#include "export/ExportOutputFile.h"
#include "export/SelectFromatOutput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <memory>

using namespace ExportTestFiles;

namespace {

constexpr int JobTimeoutMs = 30000;

} // namespace

class TestExportThread : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_pagesDir;
    std::unique_ptr<SelectFromatOutput> m_output;
    std::unique_ptr<ExportSignalRecorder> m_recorder;
    QString m_cancelAt;         // the page name whose report cancels the running export
    QString m_watchFolder;      // listed, in the export thread, when the first page is reported
    QStringList m_seenInFolder; // what that listing found
    int m_jobs = 0;

    // Page k (from 1) of the test's pages: width 101 + 10k, height 60 + 5k pixels, 100 dpi across and 150
    // down, so a size taken from the wrong axis shows.
    QString page(int k, const QString& type = "jpg") const {
        return m_pagesDir.filePath(QString("page-%1.%2").arg(k).arg(type));
    }
    static int widthOf(int k) { return 101 + 10 * k; }
    static int heightOf(int k) { return 60 + 5 * k; }
    static double pointsAcross(int pixels) { return pixels * 72.0 / 100; }
    static double pointsDown(int pixels) { return pixels * 72.0 / 150; }

    ExportPages pages(const QList<int>& numbers, const QString& type = "jpg") const {
        ExportPages result;
        for (int k : numbers)
            result << ExportPage{k, page(k, type)};
        return result;
    }

    // Runs one job and waits for its end.
    bool runJob(const QString& filename, const QString& filter, const ExportPages& job) {
        m_recorder->clear();
        m_output->setNameFilter(filter);
        m_output->setFilename(filename);
        m_output->setWidgetItem(job);
        m_output->requestExport();
        const bool ended =
            waitForJobEnd([this] { return m_recorder->ended > 0 && !m_output->isJobRunning(); },
                          QStringLiteral("the export to %1").arg(filename), JobTimeoutMs);
        ++m_jobs;
        return ended && m_recorder->ended == 1;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_pagesDir.isValid());
        for (int k = 1; k <= 5; ++k) {
            QVERIFY(writeImage(page(k), FIF_JPEG, widthOf(k), heightOf(k), 24, 100, Palette::None, 0, 150));
            QVERIFY(
                writeImage(page(k, "bmp"), FIF_BMP, widthOf(k), heightOf(k), 8, 100, Palette::Grey, 0, 150));
            QVERIFY(writeImage(page(k, "tif"), FIF_TIFF, widthOf(k), heightOf(k), 1, 100, Palette::WhiteFirst,
                               0, 150));
        }
        m_output = std::make_unique<SelectFromatOutput>();
        m_recorder = std::make_unique<ExportSignalRecorder>(m_output.get());
        connect(
            m_output.get(), &SelectFromatOutput::progress_convert_imagename, m_output.get(),
            [this](const QString& name) {
                if (name == m_cancelAt)
                    m_output->cancel_convert();
                if (!m_watchFolder.isEmpty() && m_seenInFolder.isEmpty())
                    m_seenInFolder = folderEntries(m_watchFolder);
            },
            Qt::DirectConnection);
        m_output->start();
    }

    void cleanupTestCase() {
        m_recorder.reset();
        m_output.reset(); // stops and joins the thread
    }

    void init() {
        m_cancelAt.clear();
        m_watchFolder.clear();
        m_seenInFolder.clear();
    }

    // A request made before the thread first waits is kept, not lost; stop ends the idle thread.
    // First of all: it starts a thread, which the thread checker refuses once a checker program has run.
    void requestBeforeTheThreadWaits() {
        QTemporaryDir out;
        SelectFromatOutput early;
        ExportSignalRecorder recorder(&early);
        early.setNameFilter(SelectFromatOutput::pdfFilter());
        early.setFilename(out.filePath("early"));
        early.setWidgetItem(pages({1}));
        early.requestExport();
        early.start();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.ended, 1, JobTimeoutMs);
        QCOMPARE(readPdf(out.filePath("early.pdf")).size(), 1);
        early.stop();
        QVERIFY(early.wait(JobTimeoutMs));
    }

    // Three pages: the signals in their order, the remaining times counting down to 0, and the file
    // read back.
    void threePages_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("pdf") << SelectFromatOutput::pdfFilter() << "pdf"
                             << QStringList{"show(true,3)",     "opt(准备中…)",     "opt(正在合成 three.pdf)",
                                            "index(0)",         "name(page-1.jpg)", "index(1)",
                                            "remain",           "index(1)",         "name(page-2.jpg)",
                                            "index(2)",         "remain",           "index(2)",
                                            "name(page-3.jpg)", "index(3)",         "remain",
                                            "show(false,0)"};
        QTest::newRow("tiff") << SelectFromatOutput::tiffFilter() << "tiff"
                              << QStringList{"show(true,3)", "opt(准备中…)",     "opt(正在合成 three.tiff)",
                                             "index(1)",     "name(page-1.jpg)", "remain",
                                             "index(2)",     "name(page-2.jpg)", "remain",
                                             "index(3)",     "name(page-3.jpg)", "remain",
                                             "show(false,0)"};
    }
    void threePages() {
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        QFETCH(QStringList, expected);
        QTemporaryDir out;
        const QString output = out.filePath("three." + extension);
        QVERIFY(runJob(out.filePath("three"), filter, pages({1, 2, 3})));
        QCOMPARE(m_recorder->sequence, expected);
        QCOMPARE(m_recorder->remaining.size(), 3);
        QCOMPARE(m_recorder->remaining[2], qint64(0));
        QVERIFY(m_recorder->remaining[0] >= 0 && m_recorder->remaining[0] % 2 == 0);
        QVERIFY(m_recorder->remaining[1] >= 0);
        QCOMPARE(folderEntries(out.path()), QStringList{"three." + extension});

        if (extension == "pdf") {
            const ToolRun check = runTool("qpdf", {"--check", output});
            QVERIFY2(check.exitCode == 0, qPrintable(check.output));
            const QList<PdfPage> read = readPdf(output);
            QCOMPARE(read.size(), 3);
            for (int k = 1; k <= 3; ++k) {
                QCOMPARE(read[k - 1].width, pointsAcross(widthOf(k)));
                QCOMPARE(read[k - 1].height, pointsDown(heightOf(k)));
                QCOMPARE(read[k - 1].raw, fileBytes(page(k)));
            }
            const QList<QStringList> rows = pdfImagesList(output);
            QCOMPARE(rows.size(), 3);
            for (const QStringList& row : rows)
                QCOMPARE(row[8], QString("jpeg"));
        } else {
            const ToolRun info = runTool("tiffinfo", {output});
            QVERIFY2(info.exitCode == 0, qPrintable(info.output));
            QCOMPARE(info.output.count("TIFF Directory"), 3);
            const QList<TiffPage> read = readTiff(output);
            QCOMPARE(read.size(), 3);
            for (int k = 1; k <= 3; ++k) {
                QCOMPARE(read[k - 1].width, widthOf(k));
                QCOMPARE(read[k - 1].height, heightOf(k));
                QVERIFY(qAbs(read[k - 1].dpiX - 100) < 0.5);
                QVERIFY(qAbs(read[k - 1].dpiY - 150) < 0.5);
            }
        }
    }

    // A JPEG, a BMP and a TIFF page in one file, each as its own format is read.
    void mixedFormats_data() {
        QTest::addColumn<QString>("filter");
        QTest::newRow("pdf") << SelectFromatOutput::pdfFilter();
        QTest::newRow("tiff") << SelectFromatOutput::tiffFilter();
    }
    void mixedFormats() {
        QFETCH(QString, filter);
        QTemporaryDir out;
        const ExportPages job{{1, page(1, "jpg")}, {2, page(2, "bmp")}, {3, page(3, "tif")}};
        QVERIFY(runJob(out.filePath("mixed"), filter, job));
        QVERIFY2(m_recorder->failures.isEmpty(), qPrintable(m_recorder->failures.join('\n')));
        if (filter == SelectFromatOutput::pdfFilter()) {
            const QList<PdfPage> read = readPdf(out.filePath("mixed.pdf"));
            QCOMPARE(read.size(), 3);
            QCOMPARE(read[0].filter, QString("/DCTDecode"));
            QCOMPARE(read[1].filter, QString("/FlateDecode"));
            QCOMPARE(read[1].bitsPerComponent, 8);
            QCOMPARE(read[2].filter, QString("/FlateDecode"));
            QCOMPARE(read[2].bitsPerComponent, 1);
            for (int k = 1; k <= 3; ++k) {
                QCOMPARE(read[k - 1].width, pointsAcross(widthOf(k)));
                QCOMPARE(read[k - 1].height, pointsDown(heightOf(k)));
            }
        } else {
            const QList<TiffPage> read = readTiff(out.filePath("mixed.tiff"));
            QCOMPARE(read.size(), 3);
            QCOMPARE(read[0].bpp, 24);
            QCOMPARE(read[1].bpp, 8);
            QCOMPARE(read[2].bpp, 1);
        }
    }

    // The pages go out in ascending id order, whatever order they were selected in; equal ids keep theirs.
    void pagesInIdOrder() {
        QTemporaryDir out;
        QVERIFY(runJob(out.filePath("order"), SelectFromatOutput::pdfFilter(),
                       ExportPages{{7, page(4)}, {3, page(2)}}));
        QCOMPARE(m_recorder->names(), (QStringList{"page-2.jpg", "page-4.jpg"}));
        const QList<PdfPage> read = readPdf(out.filePath("order.pdf"));
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[0].width, pointsAcross(widthOf(2)));
        QCOMPARE(read[1].width, pointsAcross(widthOf(4)));

        QVERIFY(runJob(out.filePath("ties"), SelectFromatOutput::tiffFilter(),
                       ExportPages{{2, page(1)}, {1, page(5)}, {2, page(3)}}));
        QCOMPARE(m_recorder->names(), (QStringList{"page-5.jpg", "page-1.jpg", "page-3.jpg"}));
    }

    // The format's extension is appended to whatever name was chosen.
    void extensionIsAppended_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        QTest::newRow("report.pdf") << "report.pdf" << SelectFromatOutput::pdfFilter() << "report.pdf.pdf";
        QTest::newRow("scan.tiff") << "scan.tiff" << SelectFromatOutput::tiffFilter() << "scan.tiff.tiff";
        QTest::newRow("scan.pdf as tiff")
            << "scan.pdf" << SelectFromatOutput::tiffFilter() << "scan.pdf.tiff";
    }
    void extensionIsAppended() {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QTemporaryDir out;
        QVERIFY(runJob(out.filePath(name), filter, pages({1})));
        QCOMPARE(folderEntries(out.path()), QStringList{written});
        QCOMPARE(SelectFromatOutput::outputPath(out.filePath(name), filter), out.filePath(written));
    }

    // A cancel during a page stops before the next one (during the second of five: before the third; during
    // the last: before the end). No output remains, an earlier file of the same name is kept, and the next
    // export writes all its pages.
    void cancelDuringAPage_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("pdf, second of five") << SelectFromatOutput::pdfFilter() << "pdf" << 2;
        QTest::newRow("tiff, second of five") << SelectFromatOutput::tiffFilter() << "tiff" << 2;
        QTest::newRow("pdf, last of five") << SelectFromatOutput::pdfFilter() << "pdf" << 5;
        QTest::newRow("tiff, last of five") << SelectFromatOutput::tiffFilter() << "tiff" << 5;
    }
    void cancelDuringAPage() {
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        QFETCH(int, cancelAt);
        QTemporaryDir out;
        const QString output = out.filePath("five." + extension);
        QVERIFY(writeText(output, "an earlier export"));
        m_cancelAt = QString("page-%1.jpg").arg(cancelAt);
        QVERIFY(runJob(out.filePath("five"), filter, pages({1, 2, 3, 4, 5})));
        QStringList reported;
        for (int k = 1; k <= cancelAt; ++k)
            reported << QString("page-%1.jpg").arg(k);
        QCOMPARE(m_recorder->names(), reported);
        QVERIFY(m_recorder->failures.isEmpty());
        QCOMPARE(m_recorder->sequence.last(), QString("show(false,0)"));
        QCOMPARE(fileBytes(output), QByteArray("an earlier export"));
        QCOMPARE(folderEntries(out.path()), QStringList{"five." + extension});

        m_cancelAt.clear();
        QVERIFY(runJob(out.filePath("five"), filter, pages({1, 2, 3, 4, 5})));
        QCOMPARE(m_recorder->names().size(), 5);
        if (extension == "pdf")
            QCOMPARE(readPdf(output).size(), 5);
        else
            QCOMPARE(readTiff(output).size(), 5);
        QCOMPARE(folderEntries(out.path()), QStringList{"five." + extension});
    }

    // A cancel pressed while no export ran is forgotten when the next export starts.
    void staleCancelIsForgotten() {
        QTemporaryDir out;
        m_output->cancel_convert();
        QVERIFY(runJob(out.filePath("stale"), SelectFromatOutput::pdfFilter(), pages({1, 2, 3})));
        QCOMPARE(m_recorder->names().size(), 3);
        QCOMPARE(readPdf(out.filePath("stale.pdf")).size(), 3);
    }

    // A PDF page that cannot be read ends the export with a message and no file (an earlier one is kept);
    // a TIFF export leaves the page out, writes the others and names the page it left out.
    void unreadablePage_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("fault"); // what page 2 is
        QTest::newRow("pdf, page missing") << SelectFromatOutput::pdfFilter() << "pdf"
                                           << "missing";
        QTest::newRow("pdf, page damaged") << SelectFromatOutput::pdfFilter() << "pdf"
                                           << "damaged";
        QTest::newRow("tiff, page missing") << SelectFromatOutput::tiffFilter() << "tiff"
                                            << "missing";
        QTest::newRow("tiff, page damaged") << SelectFromatOutput::tiffFilter() << "tiff"
                                            << "damaged";
    }
    void unreadablePage() {
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        QFETCH(QString, fault);
        QTemporaryDir out;
        const QString bad = out.filePath("bad-page.jpg");
        if (fault == "damaged")
            QVERIFY(writeText(bad, QByteArray(3000, 'z')));
        const QString output = out.filePath("faulty." + extension);
        QVERIFY(writeText(output, "an earlier export"));
        QVERIFY(runJob(out.filePath("faulty"), filter, ExportPages{{1, page(1)}, {2, bad}, {3, page(3)}}));
        QCOMPARE(m_recorder->failures.size(), 1);
        QVERIFY2(m_recorder->failures[0].contains(bad), qPrintable(m_recorder->failures[0]));
        QCOMPARE(m_recorder->sequence.mid(m_recorder->sequence.size() - 2),
                 (QStringList{"show(false,0)", "failed"}));
        if (extension == "pdf") {
            QVERIFY2(m_recorder->failures[0].contains("was not written"),
                     qPrintable(m_recorder->failures[0]));
            QCOMPARE(m_recorder->names(), (QStringList{"page-1.jpg", "bad-page.jpg"}));
            QCOMPARE(fileBytes(output), QByteArray("an earlier export"));
        } else {
            QVERIFY2(m_recorder->failures[0].contains("missing from"), qPrintable(m_recorder->failures[0]));
            QCOMPARE(m_recorder->names().size(), 3);
            const QList<TiffPage> read = readTiff(output);
            QCOMPARE(read.size(), 2);
            QCOMPARE(read[0].width, widthOf(1));
            QCOMPARE(read[1].width, widthOf(3));
        }
        QStringList expected{"faulty." + extension};
        if (fault == "damaged")
            expected.prepend("bad-page.jpg");
        QCOMPARE(folderEntries(out.path()), expected);
    }

    // A link at the chosen target is replaced by the export; what it led to is left alone.
    void linkAtTheTargetIsReplaced_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("extension");
        QTest::newRow("pdf") << SelectFromatOutput::pdfFilter() << "pdf";
        QTest::newRow("tiff") << SelectFromatOutput::tiffFilter() << "tiff";
    }
    void linkAtTheTargetIsReplaced() {
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        QTemporaryDir out;
        const QString output = out.filePath("linked." + extension);
        const QString elsewhere = out.filePath("elsewhere.txt");
        QVERIFY(writeText(elsewhere, "what the link leads to"));
        QVERIFY(QFile::link(elsewhere, output));
        QVERIFY(runJob(out.filePath("linked"), filter, pages({1, 2})));
        QVERIFY2(m_recorder->failures.isEmpty(), qPrintable(m_recorder->failures.join('\n')));
        QVERIFY(!QFileInfo(output).isSymLink());
        QCOMPARE(fileBytes(elsewhere), QByteArray("what the link leads to"));
        QCOMPARE(extension == "pdf" ? readPdf(output).size() : readTiff(output).size(), 2);
        QCOMPARE(folderEntries(out.path()), (QStringList{"elsewhere.txt", "linked." + extension}));
    }

    // The export removes the temporary files that killed exports left in its folder (its own temporary file,
    // seen while it runs, has their form), and nothing else.
    void leftoversAreRemoved_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("extension");
        QTest::newRow("pdf") << SelectFromatOutput::pdfFilter() << "pdf";
        QTest::newRow("tiff") << SelectFromatOutput::tiffFilter() << "tiff";
    }
    void leftoversAreRemoved() {
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        QTemporaryDir out;
        QVERIFY(writeText(out.filePath(".next.tiff.vkdscan-k1ll3d"), QByteArray(8700, 't')));
        QVERIFY(writeText(out.filePath(".next.pdf.vkdscan-0ld000"), QByteArray(7300, 'p')));
        QVERIFY(writeText(out.filePath(".next.tiff.k1ll3d"), "another program's"));
        m_watchFolder = out.path();
        QVERIFY(runJob(out.filePath("next"), filter, pages({1, 2})));
        QVERIFY2(m_recorder->failures.isEmpty(), qPrintable(m_recorder->failures.join('\n')));
        QCOMPARE(folderEntries(out.path()), (QStringList{".next.tiff.k1ll3d", "next." + extension}));
        QVERIFY(m_seenInFolder.removeOne(".next.tiff.k1ll3d"));
        QCOMPARE(m_seenInFolder.size(), 1);
        QVERIFY2(m_seenInFolder[0].startsWith(".next." + extension + ".") &&
                     TemporaryBeside::isTemporaryName(m_seenInFolder[0]),
                 qPrintable(m_seenInFolder.join(',')));
    }

    // A disk that fills up during the export: the message gives the system's reason, nothing of the export
    // stays, and an earlier file of the name is kept.
    void fullDisk_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("extension");
        QTest::newRow("pdf") << SelectFromatOutput::pdfFilter() << "pdf";
        QTest::newRow("tiff") << SelectFromatOutput::tiffFilter() << "tiff";
    }
    void fullDisk() {
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        QTemporaryDir out;
        TinyFileSystem disk(out.path(), 96);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString output = out.filePath("full." + extension);
        QVERIFY(writeText(output, "an earlier export"));
        ExportPages job;
        for (int k = 1; k <= 6; ++k) {
            job << ExportPage{k, m_pagesDir.filePath(QString("full-%1.jpg").arg(k))};
            QVERIFY(
                writeImage(job.last().path, FIF_JPEG, 301, 203, 24, 100, Palette::None, JPEG_QUALITYSUPERB));
        }
        QVERIFY(runJob(out.filePath("full"), filter, job));
        QCOMPARE(m_recorder->failures.size(), 1);
        QVERIFY2(m_recorder->failures[0].contains(systemErrorText(ENOSPC)),
                 qPrintable(m_recorder->failures[0]));
        QVERIFY2(m_recorder->failures[0].contains(output), qPrintable(m_recorder->failures[0]));
        QCOMPARE(folderEntries(out.path()), QStringList{"full." + extension});
        QCOMPARE(fileBytes(output), QByteArray("an earlier export"));
    }

    // No page selected: the progress opens and closes, and nothing is written.
    void noPages() {
        QTemporaryDir out;
        QVERIFY(runJob(out.filePath("none"), SelectFromatOutput::pdfFilter(), {}));
        QCOMPARE(m_recorder->sequence,
                 (QStringList{"show(true,0)", "opt(准备中…)", "opt(正在合成 none.pdf)", "show(false,0)"}));
        QVERIFY(folderEntries(out.path()).isEmpty());
    }

    // A folder that cannot be written to ends the job with a message.
    void unwritableTarget_data() {
        QTest::addColumn<QString>("filter");
        QTest::newRow("pdf") << SelectFromatOutput::pdfFilter();
        QTest::newRow("tiff") << SelectFromatOutput::tiffFilter();
    }
    void unwritableTarget() {
        QFETCH(QString, filter);
        QTemporaryDir out;
        QVERIFY(runJob(out.filePath("no-such-folder/out"), filter, pages({1})));
        QCOMPARE(m_recorder->failures.size(), 1);
        QVERIFY2(m_recorder->failures[0].contains("cannot be written"), qPrintable(m_recorder->failures[0]));
        QVERIFY(folderEntries(out.path()).isEmpty());
    }

    // The ofd filter only names its file; an unknown filter not even that.
    void formatsThatWriteNothing() {
        QTemporaryDir out;
        QVERIFY(runJob(out.filePath("doc"), SelectFromatOutput::ofdFilter(), pages({1})));
        QCOMPARE(m_recorder->sequence,
                 (QStringList{"show(true,1)", "opt(准备中…)", "opt(正在合成 doc.ofd)", "show(false,0)"}));
        QVERIFY(runJob(out.filePath("doc"), "png files", pages({1})));
        QCOMPARE(m_recorder->sequence, (QStringList{"show(true,1)", "opt(准备中…)", "show(false,0)"}));
        QVERIFY(folderEntries(out.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExportThread)
#include "test_exportthread.moc"
