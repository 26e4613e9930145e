// The PDF of a batch of file type "pdf", made by the real scan thread after real batches against the
// emulated scanner (loaded by the real libsane), with the pages the real save thread wrote.
#include "ExportSignalRecorder.h"
#include "ExportTestFiles.h"
#include "JobWait.h"
#include "ScanThreadPair.h"
#include "TestEnvironment.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"
#include "settings/DeviceOptions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace ExportTestFiles;

namespace {

const QByteArray DeviceName = "dv_mfp:usb 001:001";
// Grey pages of 60 x 80 mm at 100 dpi: 236 x 315 pixels.
constexpr int PageWidth = 236;
constexpr int PageLines = 315;
constexpr int PdfType = 3;
// A whole batch of a few small pages, ASan build included, on a loaded machine.
constexpr int JobTimeoutMs = 30000;

QString baseConfig() {
    return QStringLiteral("usb MFP-K410\ntcp MFP-K4xx 9102\ncalllog @CALLLOG@\n");
}

bool pushOptions(SANE_Handle handle) {
    const QList<QPair<const char*, QByteArray>> options{
        {"source", "ADF"}, {"mode", "Gray"}, {"resolution", "100"}, {"paper-size", "user_define"},
        {"tl-x", "0"},     {"tl-y", "0"},    {"br-x", "60"},        {"br-y", "80"}};
    for (const auto& option : options)
        if (!DeviceOptions::setOption(handle, option.first, option.second.constData()))
            return false;
    return true;
}

} // namespace

class TestBatchPdf : public QObject {
    Q_OBJECT
private:
    TestEnvironment m_env{baseConfig()};
    std::unique_ptr<ScanThreadPair> m_threads;
    // The pair's threads, for the tests' calls.
    CSaveImageThread* m_save = nullptr;
    CScanThread* m_scan = nullptr;
    std::unique_ptr<ExportSignalRecorder> m_recorder;
    // Set by a test, read in the worker threads while a batch runs (written only between batches).
    QString m_cancelAt;
    bool m_cancelWhenShown = false;
    int m_deletePage = 0;
    int m_damagePage = 0;

    // One feeder batch of `sheets` pages into `folder`; the page table is kept unless `freshTable`.
    bool runBatch(int sheets, const QString& folder, bool freshTable = true, bool keepFolder = false) {
        if (device)
            sane_close(device);
        device = nullptr;
        m_env.writeBackendConfig(baseConfig() + QString("adf_sheets %1\n").arg(sheets));
        if (freshTable)
            QFile::remove(FixedPaths::pageTableFile());
        if (!keepFolder)
            QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder))
            return false;
        SANE_Handle handle = nullptr;
        if (sane_open(DeviceName.constData(), &handle) != SANE_STATUS_GOOD || !pushOptions(handle))
            return false;
        device = handle;
        adf = 1;
        int background = 0, sensitivity = 0, fill = 0;
        m_save->SetImageConfig(false, 1.0f, PdfType, folder, 3, 100, 0, false, background, sensitivity, fill);
        m_save->SetFilenameFormat("IMAGE", "yyyyMMdd", false, false, 4, true);
        m_scan->setDevice(device);
        m_scan->setfiletype(PdfType);
        m_scan->setColorDetection(false);
        m_recorder->clear();
        if (!m_scan->requestBatch())
            return false;
        return waitForJobEnd([this] { return !m_scan->isBatchRunning(); }, QStringLiteral("the batch"),
                             JobTimeoutMs);
    }

    static QStringList pdfFiles(const QString& folder) {
        return QDir(folder).entryList({"*.pdf", ".*"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // The per-page signals in the order they came: the position, the page's name, and "remain" once the
    // page is in the PDF.
    QStringList pageSignals() const {
        return m_recorder->sequence.filter(QRegularExpression("^(index\\(|name\\(|remain$)"));
    }

private Q_SLOTS:
    void initTestCase() {
        SANE_Int version = 0;
        QCOMPARE(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        current_model = QStringLiteral("MFP-K410");
        sem_init(&mutex_save, 0, 0);
        m_threads = std::make_unique<ScanThreadPair>();
        m_save = m_threads->save();
        m_scan = m_threads->scan();
        m_recorder = std::make_unique<ExportSignalRecorder>(m_scan);
        // Faults placed at exact points: a page deleted or damaged right after it was saved (in the save
        // thread), a cancel pressed while a page of the PDF is being added (in the scan thread).
        connect(
            m_save, &CSaveImageThread::scanAPage, m_save,
            [this](int id, const QString& file, bool) {
                if (id == m_deletePage)
                    QFile::remove(file);
                if (id == m_damagePage) {
                    QFile damaged(file);
                    if (damaged.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        damaged.write(QByteArray(4000, 'z'));
                }
            },
            Qt::DirectConnection);
        connect(
            m_scan, &CScanThread::progress_convert_imagename, m_scan,
            [this](const QString& name) {
                if (name == m_cancelAt)
                    m_scan->cancel_convert();
            },
            Qt::DirectConnection);
        // A cancel pressed the moment the progress dialog is told to show, before the PDF is begun.
        connect(
            m_scan, &CScanThread::progress_convert_show, m_scan,
            [this](bool show, int) {
                if (show && m_cancelWhenShown)
                    m_scan->cancel_convert();
            },
            Qt::DirectConnection);
        m_threads->start();
    }

    void cleanupTestCase() {
        QVERIFY(m_threads->stop());
        m_recorder.reset();
        m_threads.reset();
        if (device)
            sane_close(device);
        device = nullptr;
        sane_exit();
    }

    void init() {
        m_cancelWhenShown = false;
        m_cancelAt.clear();
        m_deletePage = 0;
        m_damagePage = 0;
    }

    // The first batch takes every page of the empty table, a second batch only its own pages: each PDF
    // is named by its time stamp, holds its pages in id order at their size, with the JPEG bytes as
    // they are, and the progress counts the pages of the batch.
    void eachBatchGetsItsPdf() {
        const QString first = m_env.home() + "/batch-one";
        QVERIFY(runBatch(3, first));
        QStringList pdfs = pdfFiles(first);
        QCOMPARE(pdfs.size(), 1);
        QVERIFY2(QRegularExpression("^[0-9]{8}-[0-9]{6}\\.pdf$").match(pdfs[0]).hasMatch(),
                 qPrintable(pdfs[0]));
        QVERIFY(m_recorder->sequence.contains("opt(正在合成 " + pdfs[0] + ")"));
        QCOMPARE(pageSignals(), (QStringList{"index(1)", "name(IMAGE-0001.jpg)", "remain", "index(2)",
                                             "name(IMAGE-0002.jpg)", "remain", "index(3)",
                                             "name(IMAGE-0003.jpg)", "remain"}));
        QCOMPARE(m_recorder->remaining.size(), 3);
        QCOMPARE(m_recorder->remaining[2], qint64(0));
        QVERIFY(m_recorder->remaining[0] >= 0 && m_recorder->remaining[0] % 2 == 0);
        QVERIFY(m_recorder->failures.isEmpty());
        QCOMPARE(m_recorder->sequence.first(), QString("show(true,3)"));
        QCOMPARE(m_recorder->sequence.last(), QString("show(false,0)"));

        const QString pdf = first + "/" + pdfs[0];
        const ToolRun check = runTool("qpdf", {"--check", pdf});
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
        const QList<PdfPage> pages = readPdf(pdf);
        QCOMPARE(pages.size(), 3);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(pages[k].filter, QString("/DCTDecode"));
            QCOMPARE(pages[k].raw,
                     fileBytes(QString("%1/IMAGE-%2.jpg").arg(first).arg(k + 1, 4, 10, QChar('0'))));
            QVERIFY(qAbs(pages[k].width - PageWidth * 72.0 / 100) < 0.001);
            QVERIFY(qAbs(pages[k].height - PageLines * 72.0 / 100) < 0.001);
        }

        const QString second = m_env.home() + "/batch-two";
        QVERIFY(runBatch(2, second, false));
        pdfs = pdfFiles(second);
        QCOMPARE(pdfs.size(), 1);
        QCOMPARE(pageSignals(), (QStringList{"index(1)", "name(IMAGE-0004.jpg)", "remain", "index(2)",
                                             "name(IMAGE-0005.jpg)", "remain"}));
        const QList<PdfPage> secondPages = readPdf(second + "/" + pdfs[0]);
        QCOMPARE(secondPages.size(), 2);
        QCOMPARE(secondPages[0].raw, fileBytes(second + "/IMAGE-0004.jpg"));
    }

    // A batch that ends within the same second as an earlier one never replaces that one's PDF: it takes
    // the next free numbered name beside it. A link holds a name as a file does, also one that leads
    // nowhere, and nothing is written through it. (For every second of the next two minutes a file stands
    // in for an earlier batch, and links hold its first two numbered names.)
    void pdfOfTheSameSecondIsKept() {
        const QString folder = m_env.home() + "/same-second";
        const QString elsewhere = m_env.home() + "/same-second-elsewhere";
        QDir(folder).removeRecursively();
        QDir(elsewhere).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(writeText(elsewhere + "/kept.pdf", "led to by a link"));
        const QDateTime now = QDateTime::currentDateTime();
        QStringList earlier;
        for (int s = 0; s < 120; ++s) {
            const QString stamp = now.addSecs(s).toString("yyyyMMdd-hhmmss");
            QVERIFY(writeText(folder + "/" + stamp + ".pdf", "earlier batch"));
            QVERIFY(QFile::link(elsewhere + "/" + stamp + "-001.pdf", folder + "/" + stamp + "-001.pdf"));
            QVERIFY(QFile::link(elsewhere + "/kept.pdf", folder + "/" + stamp + "-002.pdf"));
            earlier << stamp;
        }
        QVERIFY(runBatch(1, folder, false, true));
        QStringList pdfs = pdfFiles(folder);
        for (const QString& stamp : earlier) {
            QVERIFY2(pdfs.removeOne(stamp + ".pdf"), qPrintable(stamp));
            QCOMPARE(fileBytes(folder + "/" + stamp + ".pdf"), QByteArray("earlier batch"));
            for (const QString& link : {stamp + "-001.pdf", stamp + "-002.pdf"}) {
                QVERIFY2(pdfs.removeOne(link), qPrintable(link));
                QVERIFY(QFileInfo(folder + "/" + link).isSymLink());
            }
        }
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList{"kept.pdf"});
        QCOMPARE(fileBytes(elsewhere + "/kept.pdf"), QByteArray("led to by a link"));
        QCOMPARE(pdfs.size(), 1);
        QVERIFY2(QRegularExpression("^[0-9]{8}-[0-9]{6}-003\\.pdf$").match(pdfs[0]).hasMatch(),
                 qPrintable(pdfs[0]));
        QVERIFY(m_recorder->sequence.contains("opt(正在合成 " + pdfs[0] + ")"));
        QCOMPARE(readPdf(folder + "/" + pdfs[0]).size(), 1);
    }

    // A page file deleted since it was saved is left out; its position is still reported.
    void deletedPageIsLeftOut() {
        const QString folder = m_env.home() + "/deleted";
        m_deletePage = 2;
        QVERIFY(runBatch(3, folder));
        QCOMPARE(pageSignals(),
                 (QStringList{"index(1)", "name(IMAGE-0001.jpg)", "remain", "index(2)",
                              "name(IMAGE-0002.jpg)", "index(3)", "name(IMAGE-0003.jpg)", "remain"}));
        const QStringList pdfs = pdfFiles(folder);
        QCOMPARE(pdfs.size(), 1);
        const QList<PdfPage> pages = readPdf(folder + "/" + pdfs[0]);
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[1].raw, fileBytes(folder + "/IMAGE-0003.jpg"));
    }

    // A cancel during the second of five pages stops before the third and leaves no PDF; the next batch
    // gets its whole PDF.
    void cancelOnTheSecondOfFive() {
        const QString folder = m_env.home() + "/cancelled";
        m_cancelAt = "IMAGE-0002.jpg";
        QVERIFY(runBatch(5, folder));
        QCOMPARE(m_recorder->names(), (QStringList{"IMAGE-0001.jpg", "IMAGE-0002.jpg"}));
        QVERIFY(pdfFiles(folder).isEmpty());
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 5); // the page files stay
        QVERIFY(m_recorder->failures.isEmpty());

        m_cancelAt.clear();
        const QString next = m_env.home() + "/after-cancel";
        QVERIFY(runBatch(5, next));
        const QStringList pdfs = pdfFiles(next);
        QCOMPARE(pdfs.size(), 1);
        QCOMPARE(readPdf(next + "/" + pdfs[0]).size(), 5);
    }

    // A cancel pressed as soon as the dialog shows, before the first page is added, is not forgotten.
    void cancelAsSoonAsShownIsKept() {
        const QString folder = m_env.home() + "/cancelled-at-once";
        m_cancelWhenShown = true;
        QVERIFY(runBatch(3, folder));
        QVERIFY(pdfFiles(folder).isEmpty());
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3);
        QVERIFY(m_recorder->failures.isEmpty());
    }

    // A cancel pressed while no PDF was being made does not end the next one.
    void staleCancelIsForgotten() {
        const QString folder = m_env.home() + "/stale";
        m_scan->cancel_convert();
        QVERIFY(runBatch(2, folder));
        const QStringList pdfs = pdfFiles(folder);
        QCOMPARE(pdfs.size(), 1);
        QCOMPARE(readPdf(folder + "/" + pdfs[0]).size(), 2);
    }

    // A page that cannot be read ends the PDF with a message and leaves no PDF; the pages stay.
    void damagedPageEndsThePdf() {
        const QString folder = m_env.home() + "/damaged";
        m_damagePage = 2;
        QVERIFY(runBatch(3, folder));
        QVERIFY(pdfFiles(folder).isEmpty());
        QCOMPARE(m_recorder->failures.size(), 1);
        QVERIFY2(m_recorder->failures[0].contains(folder + "/IMAGE-0002.jpg"),
                 qPrintable(m_recorder->failures[0]));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestBatchPdf)
#include "test_batchpdf.moc"
