// Real batches through the real scan and save threads against the emulated scanner, loaded by the real
// libsane: pages saved, page-table rows, file names, log lines, the signals the progress dialog gets (in
// order) and the calls the device saw.
#include "ScanSignalRecorder.h"
#include "TestEnvironment.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/SqliteDatabase.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"
#include "settings/DeviceOptions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

const QByteArray DeviceName = "dv_mfp:usb 001:001";
const QString Model = QStringLiteral("MFP-K410");

// Small grey pages (60 x 80 mm at 100 dpi: 236 x 315 pixels, 74340 bytes), so a page takes two reads.
constexpr int PageWidth = 236;
constexpr int PageLines = 315;

QString baseConfig() {
    return QStringLiteral("usb MFP-K410\n"
                          "tcp MFP-K4xx 9102\n"
                          "calllog @CALLLOG@\n");
}

bool pushOptions(SANE_Handle handle, const QString& source) {
    const QList<QPair<const char*, QByteArray>> options{{"source", source.toUtf8()},
                                                        {"mode", "Gray"},
                                                        {"resolution", "100"},
                                                        {"paper-size", "user_define"},
                                                        {"tl-x", "0"},
                                                        {"tl-y", "0"},
                                                        {"br-x", "60"},
                                                        {"br-y", "80"}};
    for (const auto& option : options)
        if (!DeviceOptions::setOption(handle, option.first, option.second.constData()))
            return false;
    return true;
}

QStringList rowFiles() {
    QStringList files;
    SqliteDatabase db(FixedPaths::pageTableFile(), false);
    SqliteStatement select(db, "SELECT id, filename FROM scanimage ORDER BY id;");
    while (select.step() == SQLITE_ROW)
        files << QString::number(select.columnInt(0)) + " " + select.columnText(1).section('/', -1);
    return files;
}

QList<QByteArray> logLines() {
    QFile file(FixedPaths::userLogFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// Both lists in full when they differ, so a failing row shows the whole story.
QByteArray differ(const QStringList& actual, const QStringList& expected) {
    return ("\n   actual:   " + actual.join(" | ") + "\n   expected: " + expected.join(" | ")).toUtf8();
}

} // namespace

// Answers the scan thread's re-open requests the way the settings dialog does: open the device into
// `device`, push the options, then publish the answer.
class ReopenAnswerer : public QObject {
    Q_OBJECT
public:
    QString source;
    int requests = 0;
public Q_SLOTS:
    void reopendevice(QByteArray name, QString) {
        ++requests;
        SANE_Handle handle = nullptr;
        const bool opened = sane_open(name.constData(), &handle) == SANE_STATUS_GOOD;
        if (opened)
            pushOptions(handle, source);
        device = opened ? handle : nullptr;
        reopendev.store(opened, std::memory_order_release);
    }
};

class TestScanBatch : public QObject {
    Q_OBJECT
private:
    TestEnvironment m_env{baseConfig()};
    CSaveImageThread* m_save = nullptr;
    CScanThread* m_scan = nullptr;
    ScanSignalRecorder* m_recorder = nullptr;
    ReopenAnswerer m_answerer;
    std::atomic<int> m_cancelAfterPage{0};
    std::atomic<int> m_cancelDelayMs{0};
    std::thread m_canceller;

    bool waitIdle(int ms = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (m_scan->isBatchRunning() && timer.elapsed() < ms)
            QTest::qWait(5);
        QTest::qWait(20);
        return !m_scan->isBatchRunning();
    }

    // The device calls that tell the story of a batch.
    QStringList deviceCalls() const {
        static const QRegularExpression keep("^(open|close|start|cancel|read page|get_devices)");
        static const QRegularExpression readSummary("^read page (\\d+): .*last status (\\S+)$");
        QStringList calls;
        for (const QString& line : m_env.callLog()) {
            if (!keep.match(line).hasMatch())
                continue;
            const auto m = readSummary.match(line);
            calls << (m.hasMatch() ? "read page " + m.captured(1) + " " + m.captured(2) : line);
        }
        return calls;
    }

    // Largest single read request the device saw.
    int largestRead() const {
        static const QRegularExpression request("max request (\\d+)");
        int largest = 0;
        for (const QString& line : m_env.callLog()) {
            const auto m = request.match(line);
            if (m.hasMatch())
                largest = std::max(largest, m.captured(1).toInt());
        }
        return largest;
    }

private Q_SLOTS:
    void initTestCase() {
        SANE_Int version = 0;
        QCOMPARE(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        current_model = Model;
        sem_init(&mutex_save, 0, 0);
        m_save = new CSaveImageThread;
        m_scan = new CScanThread;
        m_recorder = new ScanSignalRecorder(m_scan, m_save);
        connect(m_scan, &CScanThread::mopendevice, &m_answerer, &ReopenAnswerer::reopendevice);
        // Cancel requests placed at exact points of a batch, from the scan thread itself.
        connect(
            m_scan, &CScanThread::sign_scanNum, m_scan,
            [this](int page) {
                if (page != m_cancelAfterPage.load())
                    return;
                const int delay = m_cancelDelayMs.load();
                if (delay == 0) {
                    cancel_scan = true;
                    return;
                }
                m_canceller = std::thread([delay] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    cancel_scan = true;
                });
            },
            Qt::DirectConnection);
        m_save->start();
        m_scan->start();
    }

    void cleanupTestCase() {
        m_scan->stop();
        m_save->stop();
        QVERIFY(m_scan->wait(10000));
        QVERIFY(m_save->wait(10000));
        delete m_recorder;
        delete m_scan;
        delete m_save;
        if (device)
            sane_close(device);
        device = nullptr;
        sane_exit();
    }

    void batches_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("feeder");      // the adf global: 1 for the single-sided feeder
        QTest::addColumn<int>("fileType");    // 1 bmp, 3 pdf
        QTest::addColumn<QString>("special"); // cancel-before/-after, missing-parent, unwritable, open-fault
        QTest::addColumn<QStringList>("outline");
        QTest::addColumn<QStringList>("saved"); // page-table rows "id file"
        QTest::addColumn<QStringList>("calls"); // device calls after the first open
        QTest::addColumn<int>("reopens");

        const QString bmp = "IMAGE-%1.bmp";
        auto rows = [&](int from, int to) {
            QStringList r;
            for (int k = from; k <= to; ++k)
                r << QString("%1 ").arg(k) + bmp.arg(k, 4, 10, QChar('0'));
            return r;
        };
        auto pagesOutline = [](const QList<int>& numbers) {
            QStringList o;
            for (int n : numbers)
                o << QString("sign_scanNum(%1)").arg(n);
            return o;
        };
        const QStringList begin{"test_progress(true)"};
        const QStringList endOk{"test_progress(false)", "sign_delayScan(false)"};
        auto readPages = [](int from, int to) {
            QStringList c;
            for (int k = from; k <= to; ++k)
                c << "start -> GOOD" << QString("read page %1 EOF").arg(k);
            return c;
        };

        QTest::newRow("flatbed, one sheet")
            << ""
            << "Flatbed" << 0 << 1 << "" << begin + pagesOutline({1}) + endOk << rows(1, 1)
            << readPages(1, 1) + QStringList{"start -> NO_DOCS", "cancel"} << 0;
        QTest::newRow("empty feeder")
            << "adf_sheets 0\n"
            << "ADF" << 1 << 3 << "" << begin + QStringList{"sane_status_no_docs()"} + endOk << QStringList()
            << QStringList{"start -> NO_DOCS", "cancel"} << 0;
        QTest::newRow("feeder of five")
            << "adf_sheets 5\n"
            << "ADF" << 1 << 1 << "" << begin + pagesOutline({1, 2, 3, 4, 5}) + endOk << rows(1, 5)
            << readPages(1, 5) + QStringList{"start -> NO_DOCS", "cancel"} << 0;
        QTest::newRow("duplex") << "adf_sheets 2\n"
                                << "ADF Duplex" << 0 << 1 << "" << begin + pagesOutline({1, 2, 3, 4}) + endOk
                                << rows(1, 4) << readPages(1, 4) + QStringList{"start -> NO_DOCS", "cancel"}
                                << 0;
        // Four re-opens, each answered, and the fifth failing start gives up with the message.
        const QString reopen = "mopendevice(dv_mfp:usb 001:001,MFP-K410)";
        const QStringList giveUp =
            begin + QStringList{reopen, reopen, reopen, reopen, "sane_status_io_error()"} + endOk;
        QStringList giveUpCalls;
        for (int k = 0; k < 4; ++k)
            giveUpCalls << "start -> IO_ERROR"
                        << "cancel"
                        << "close"
                        << "get_devices -> 1"
                        << "open usb 001:001 -> GOOD";
        giveUpCalls << "start -> IO_ERROR"
                    << "cancel"
                    << "close";
        QTest::newRow("feeder, communication error before the first page")
            << "adf_sheets 5\nstart_fault 1 IO_ERROR always\n"
            << "ADF" << 1 << 1 << "" << giveUp << QStringList() << giveUpCalls << 4;
        QTest::newRow("flatbed, communication error at every start")
            << "start_fault 1 IO_ERROR always\n"
            << "Flatbed" << 0 << 1 << "" << giveUp << QStringList() << giveUpCalls << 4;
        QTest::newRow("feeder, re-open refused by the device")
            << "adf_sheets 5\nstart_fault 1 IO_ERROR always\n"
            << "ADF" << 1 << 1 << "open-fault"
            << begin + QStringList{reopen, "sane_status_io_error()"} + endOk << QStringList()
            << QStringList{"start -> IO_ERROR", "cancel", "close", "get_devices -> 1",
                           "open usb 001:001 -> IO_ERROR"}
            << 1;
        QTest::newRow("page that ends early is saved whole")
            << "short_page 1 20000\n"
            << "Flatbed" << 0 << 1 << "" << begin + pagesOutline({1}) + endOk << rows(1, 1)
            << readPages(1, 1) + QStringList{"start -> NO_DOCS", "cancel"} << 0;
        QTest::newRow("feeder, communication error after page 3")
            << "adf_sheets 5\nstart_fault 4 IO_ERROR\n"
            << "ADF" << 1 << 3 << ""
            << begin + pagesOutline({1, 2, 3}) + QStringList{"test_progress(false)"} +
                   QStringList{"progress_convert_show(true,3)", "progress_convert_opt(准备中…)",
                               "progress_convert_opt(正在合成 yyyyMMdd-hhmmss.pdf)",
                               "progress_convert_show(false,0)", "sign_delayScan(false)"}
            << QStringList{"1 IMAGE-0001.jpg", "2 IMAGE-0002.jpg", "3 IMAGE-0003.jpg"}
            << readPages(1, 3) + QStringList{"start -> IO_ERROR", "cancel"} << 0;
        QTest::newRow("duplex, communication error after page 3")
            << "adf_sheets 3\nstart_fault 4 IO_ERROR\n"
            << "ADF Duplex" << 0 << 1 << ""
            << begin + pagesOutline({1, 2, 3}) + QStringList{"mopendevice(dv_mfp:usb 001:001,MFP-K410)"} +
                   pagesOutline({1, 2}) + endOk
            << rows(1, 5)
            << readPages(1, 3) +
                   QStringList{"start -> IO_ERROR", "cancel", "close", "get_devices -> 1",
                               "open usb 001:001 -> GOOD"} +
                   readPages(4, 5) + QStringList{"start -> NO_DOCS", "cancel"}
            << 1;
        QTest::newRow("duplex, link lost after the last sheet")
            << "adf_sheets 2\nstart_fault 5 IO_ERROR\n"
            << "ADF Duplex" << 0 << 3 << ""
            << begin + pagesOutline({1, 2, 3, 4}) + QStringList{"mopendevice(dv_mfp:usb 001:001,MFP-K410)"} +
                   QStringList{
                       "test_progress(false)",           "progress_convert_show(true,4)",
                       "progress_convert_opt(准备中…)",  "progress_convert_opt(正在合成 yyyyMMdd-hhmmss.pdf)",
                       "progress_convert_show(false,0)", "sign_delayScan(false)"}
            << QStringList{"1 IMAGE-0001.jpg", "2 IMAGE-0002.jpg", "3 IMAGE-0003.jpg", "4 IMAGE-0004.jpg"}
            << readPages(1, 4) +
                   QStringList{"start -> IO_ERROR",        "cancel",           "close", "get_devices -> 1",
                               "open usb 001:001 -> GOOD", "start -> NO_DOCS", "cancel"}
            << 1;
        QTest::newRow("read error in page 2")
            << "adf_sheets 3\nread_fault 2 JAMMED 1000\n"
            << "ADF" << 1 << 3 << ""
            << begin + pagesOutline({1}) +
                   QStringList{"test_progress(false)", "sane_status_jammed()", "sign_delayScan(false)"}
            << QStringList{"1 IMAGE-0001.jpg"}
            << readPages(1, 1) + QStringList{"start -> GOOD", "read page 2 JAMMED", "cancel"} << 0;
        QTest::newRow("communication error in a read closes the device")
            << "read_fault 1 IO_ERROR 1000\n"
            << "Flatbed" << 0 << 1 << ""
            << begin + QStringList{"test_progress(false)", "sane_status_io_error()", "sign_delayScan(false)"}
            << QStringList() << QStringList{"start -> GOOD", "read page 1 IO_ERROR", "cancel", "close"} << 0;

        const QList<QPair<QString, QString>> statuses{{"UNSUPPORTED", "sane_status_unsupported()"},
                                                      {"CANCELLED", "sane_status_cancelled()"},
                                                      {"DEVICE_BUSY", "sane_status_device_busy()"},
                                                      {"INVAL", "sane_status_inval()"},
                                                      {"EOF", "sane_status_eof()"},
                                                      {"JAMMED", "sane_status_jammed()"},
                                                      {"COVER_OPEN", "sane_status_cover_open()"},
                                                      {"NO_MEM", "sane_status_no_mem()"},
                                                      {"ACCESS_DENIED", "sane_status_access_denied()"},
                                                      {"42", "sane_status_unknowen_error(42)"}};
        for (const auto& status : statuses) {
            QTest::addRow("status %s at a page start", qPrintable(status.first))
                << QString("start_fault 1 %1\n").arg(status.first) << "Flatbed" << 0 << 3 << ""
                << begin + QStringList{status.second} + endOk << QStringList()
                << QStringList{"start -> " + status.first, "cancel"} << 0;
        }
        QTest::newRow("paper-length error is not cancelled")
            << "start_fault 1 100\n"
            << "Flatbed" << 0 << 3 << "" << begin + QStringList{"sane_status_length_detection()"} + endOk
            << QStringList() << QStringList{"start -> 100"} << 0;

        QTest::newRow("cancel before a page start")
            << "adf_sheets 3\n"
            << "ADF" << 1 << 3 << "cancel-before"
            << begin + pagesOutline({1}) + QStringList{"test_progress(false)"}
            << QStringList{"1 IMAGE-0001.jpg"} << readPages(1, 1) + QStringList{"cancel"} << 0;
        QTest::newRow("cancel right after a page start")
            << "adf_sheets 3\npage_delay 1500\n"
            << "ADF" << 1 << 3 << "cancel-after"
            << begin + pagesOutline({1}) +
                   QStringList{
                       "test_progress(false)",           "progress_convert_show(true,1)",
                       "progress_convert_opt(准备中…)",  "progress_convert_opt(正在合成 yyyyMMdd-hhmmss.pdf)",
                       "progress_convert_show(false,0)", "sign_delayScan(true)"}
            << QStringList{"1 IMAGE-0001.jpg"}
            << readPages(1, 1) + QStringList{"start -> GOOD", "read page 2 CANCELLED", "cancel"} << 0;
        QTest::newRow("save folder whose parent is missing")
            << ""
            << "Flatbed" << 0 << 1 << "missing-parent" << QStringList{"sign_invalid_path()"} << QStringList()
            << QStringList() << 0;
        QTest::newRow("unwritable target")
            << "adf_sheets 2\n"
            << "ADF" << 1 << 1 << "unwritable" << begin + pagesOutline({1, 2}) + endOk << QStringList()
            << readPages(1, 2) + QStringList{"start -> NO_DOCS", "cancel"} << 0;
    }

    void batches() {
        QFETCH(QString, config);
        QFETCH(QString, source);
        QFETCH(int, feeder);
        QFETCH(int, fileType);
        QFETCH(QString, special);
        QFETCH(QStringList, outline);
        QFETCH(QStringList, saved);
        QFETCH(QStringList, calls);
        QFETCH(int, reopens);

        // A fresh device, page table, log and folder for every batch.
        if (device)
            sane_close(device);
        device = nullptr;
        m_env.writeBackendConfig(baseConfig() + config);
        QFile::remove(FixedPaths::pageTableFile());
        QFile::remove(FixedPaths::userLogFile());
        const QString folder = m_env.home() + "/scans/" + QString(QTest::currentDataTag()).replace(' ', '_');
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        SANE_Handle handle = nullptr;
        QCOMPARE(sane_open(DeviceName.constData(), &handle), SANE_STATUS_GOOD);
        QVERIFY(pushOptions(handle, source));
        device = handle;
        adf = feeder;
        m_answerer.source = source;
        m_answerer.requests = 0;
        m_cancelAfterPage = 0;
        m_cancelDelayMs = 0;

        QString saveFolder = folder;
        if (special == "missing-parent")
            saveFolder = folder + "/no-such-parent/scans";
        if (special == "unwritable")
            QVERIFY(QDir().mkpath(folder + "/IMAGE-0001.bmp")); // a folder where the page file should go
        // Opens fail from now on (the device was opened above, before the fault was configured).
        if (special == "open-fault")
            m_env.writeBackendConfig(baseConfig() + config + "open_fault always\n");
        if (special == "cancel-before")
            m_cancelAfterPage = 1;
        if (special == "cancel-after") {
            m_cancelAfterPage = 1;
            m_cancelDelayMs = 500;
        }

        int background = 0, sensitivity = 0, fill = 0;
        m_save->SetImageConfig(false, 1.0f, fileType, saveFolder, 3, 100, 0, false, background, sensitivity,
                               fill);
        m_save->SetFilenameFormat("IMAGE", "yyyyMMdd", false, false, 4, true);
        m_scan->setDevice(device);
        m_scan->setfiletype(fileType);
        m_scan->setColorDetection(false);
        m_env.clearCallLog();
        m_recorder->clear();

        QVERIFY(m_scan->requestBatch());
        QVERIFY(waitIdle());
        if (m_canceller.joinable())
            m_canceller.join();

        QVERIFY2(m_recorder->scanOutline() == outline,
                 differ(m_recorder->scanOutline(), outline).constData());
        QVERIFY2(rowFiles() == saved, differ(rowFiles(), saved).constData());
        QVERIFY2(deviceCalls() == calls, differ(deviceCalls(), calls).constData());
        QCOMPARE(m_answerer.requests, reopens);
        QVERIFY(largestRead() <= 65536);
        QVERIFY(!cancel_scan);

        // Progress counters run with the page index; every page start announces its page.
        const QStringList progress = m_recorder->scanSignals.filter("sign_scanProgress(");
        for (const QString& p : progress)
            QVERIFY2(p.endsWith(",1)"), qPrintable(p));

        // Every saved page: its file with the page's size, one log line, one report, first only once.
        const QList<QByteArray> log = logLines();
        QCOMPARE(log.size(), saved.size());
        QStringList reports;
        for (int k = 0; k < saved.size(); ++k) {
            const QString file = saved[k].section(' ', 1);
            const QString path = saveFolder + "/" + file;
            reports << QString("scanAPage(%1,%2,%3)").arg(k + 1).arg(file).arg(k == 0 ? "true" : "false");
            QVERIFY2(log[k].endsWith(("扫描件：" + path + "      状态：已保存").toUtf8()),
                     log[k].constData());
            QImage image(path);
            QCOMPARE(image.size(), QSize(PageWidth, PageLines));
        }
        if (special == "unwritable")
            reports = QStringList{"sign_saveFailed(IMAGE-0001.bmp)", "sign_saveFailed(IMAGE-0001.bmp)"};
        QCOMPARE(m_recorder->saveSignals, reports);
    }

    // A batch after a cancelled one runs in full: both cancel flags were cleared.
    void batchAfterACancelRunsInFull() {
        if (device)
            sane_close(device);
        device = nullptr;
        m_env.writeBackendConfig(baseConfig() + "adf_sheets 3\n");
        QFile::remove(FixedPaths::pageTableFile());
        const QString folder = m_env.home() + "/after-cancel";
        QVERIFY(QDir().mkpath(folder));
        SANE_Handle handle = nullptr;
        QCOMPARE(sane_open(DeviceName.constData(), &handle), SANE_STATUS_GOOD);
        QVERIFY(pushOptions(handle, "ADF"));
        device = handle;
        adf = 1;
        int background = 0, sensitivity = 0, fill = 0;
        m_save->SetImageConfig(false, 1.0f, 1, folder, 3, 100, 0, false, background, sensitivity, fill);
        m_save->SetFilenameFormat("IMAGE", "yyyyMMdd", false, false, 4, false);
        m_scan->setDevice(device);
        m_scan->setfiletype(1);

        m_cancelAfterPage = 1;
        m_cancelDelayMs = 0;
        m_recorder->clear();
        QVERIFY(m_scan->requestBatch());
        QVERIFY(waitIdle());
        QCOMPARE(rowFiles().size(), 1);
        QVERIFY(m_recorder->scanOutline().filter("sign_delayScan").isEmpty());

        // The cancelled batch left two sheets in the feeder; the next batch takes both.
        m_cancelAfterPage = 0;
        m_recorder->clear();
        QVERIFY(m_scan->requestBatch());
        QVERIFY(waitIdle());
        QCOMPARE(rowFiles(), (QStringList{"1 IMAGE-0001.bmp", "2 IMAGE-0002.bmp", "3 IMAGE-0003.bmp"}));
        QCOMPARE(m_recorder->scanOutline(),
                 (QStringList{"test_progress(true)", "sign_scanNum(1)", "sign_scanNum(2)",
                              "test_progress(false)", "sign_delayScan(false)"}));
    }

    // While a batch runs, a scan request is refused and changes nothing; afterwards one is accepted.
    void requestWhileRunningIsRefused() {
        if (device)
            sane_close(device);
        device = nullptr;
        m_env.writeBackendConfig(baseConfig() + "adf_sheets 2\npage_delay 300\n");
        QFile::remove(FixedPaths::pageTableFile());
        const QString folder = m_env.home() + "/refused";
        QVERIFY(QDir().mkpath(folder));
        SANE_Handle handle = nullptr;
        QCOMPARE(sane_open(DeviceName.constData(), &handle), SANE_STATUS_GOOD);
        QVERIFY(pushOptions(handle, "ADF"));
        device = handle;
        adf = 1;
        int background = 0, sensitivity = 0, fill = 0;
        m_save->SetImageConfig(false, 1.0f, 1, folder, 3, 100, 0, false, background, sensitivity, fill);
        m_save->SetFilenameFormat("IMAGE", "yyyyMMdd", false, false, 4, false);
        m_scan->setDevice(device);
        m_scan->setfiletype(1);
        m_recorder->clear();
        QVERIFY(m_scan->requestBatch());
        QTRY_VERIFY(m_recorder->scanSignals.contains("test_progress(true)"));
        QVERIFY(m_scan->isBatchRunning());
        QVERIFY(!m_scan->requestBatch());
        QVERIFY(waitIdle());
        QCOMPARE(m_recorder->scanOutline().filter("test_progress(true)").size(), 1);
        QCOMPARE(rowFiles().size(), 2);
    }
};

QTEST_MAIN(TestScanBatch)
#include "test_scanbatch.moc"
