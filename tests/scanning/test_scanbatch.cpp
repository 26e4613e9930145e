// Real batches through the real scan and save threads against the emulated scanner, loaded by the real
// libsane: pages saved, page-table rows, file names, log lines, the signals the progress dialog gets (in
// order) and the calls the device saw.
#include "JobWait.h"
#include "ScanSignalRecorder.h"
#include "ScanThreadPair.h"
#include "SmallPageOptions.h"
#include "TestEnvironment.h"
#include "TinyFileSystem.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/SqliteDatabase.h"
#include "imaging/ContrastTable.h"
#include "pages/PageTableSchema.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray DeviceName = "dv_mfp:usb 001:001";
const QString Model = QStringLiteral("MFP-K410");

constexpr int PageWidth = SmallPage::Width;
constexpr int PageLines = SmallPage::Lines;

QString baseConfig() {
    return QStringLiteral("usb MFP-K410\n"
                          "tcp MFP-K4xx 9102\n"
                          "calllog @CALLLOG@\n");
}

bool pushOptions(SANE_Handle handle, const QString& source, const QString& mode = QStringLiteral("Gray")) {
    return SmallPage::pushOptions(handle, source, mode);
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
    QString mode = QStringLiteral("Gray");
    int requests = 0;
public Q_SLOTS:
    void reopendevice(QByteArray name, QString) {
        ++requests;
        SANE_Handle handle = nullptr;
        const bool opened = sane_open(name.constData(), &handle) == SANE_STATUS_GOOD;
        if (opened)
            pushOptions(handle, source, mode);
        device = opened ? handle : nullptr;
        reopendev.store(opened, std::memory_order_release);
    }
};

class TestScanBatch : public QObject {
    Q_OBJECT
private:
    TestEnvironment m_env{baseConfig()};
    std::unique_ptr<ScanThreadPair> m_threads;
    // The pair's threads, for the tests' calls.
    CSaveImageThread* m_save = nullptr;
    CScanThread* m_scan = nullptr;
    std::unique_ptr<ScanSignalRecorder> m_recorder;
    ReopenAnswerer m_answerer;
    std::atomic<int> m_cancelAfterPage{0};
    // The cancel comes while the next page start is under way instead of at once.
    std::atomic<bool> m_cancelInNextStart{false};
    std::atomic<bool> m_cancellerFailed{false};
    std::thread m_canceller;

    bool waitIdle(int ms = 60000) {
        return waitForJobEnd([this] { return !m_scan->isBatchRunning(); }, QStringLiteral("the batch"), ms);
    }

    // Sets cancel_scan as soon as the device's configuration file is next opened. The emulated backend
    // reads it at the beginning of every sane_start, before that start's page_delay, so the cancel lands
    // inside the start however slowly this machine runs the threads.
    void cancelWhenTheNextStartBegins() {
        const QByteArray file = QFile::encodeName(m_env.saneConfigDir() + "/dv_mfp.conf");
        const int fd = inotify_init1(IN_CLOEXEC);
        if (fd < 0 || inotify_add_watch(fd, file.constData(), IN_OPEN) < 0) {
            if (fd >= 0)
                ::close(fd);
            m_cancellerFailed = true;
            return;
        }
        m_canceller = std::thread([this, fd] {
            pollfd event{fd, POLLIN, 0};
            if (::poll(&event, 1, 60000) != 1)
                m_cancellerFailed = true;
            ::close(fd);
            cancel_scan = true;
        });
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

    // A fresh device, page table and log for a batch; the threads configured for BMP pages named
    // IMAGE-0001 and on. Returns false when the device cannot be set up.
    bool prepareBatch(const QString& config, const QString& source, const QString& mode,
                      const QString& folder, int fileType = 1, bool cover = true) {
        if (device)
            sane_close(device);
        device = nullptr;
        m_env.writeBackendConfig(baseConfig() + config);
        QDir().mkpath(FixedPaths::pageTableFolder());
        QFile::remove(FixedPaths::pageTableFile());
        QFile::remove(FixedPaths::userLogFile());
        SANE_Handle handle = nullptr;
        if (sane_open(DeviceName.constData(), &handle) != SANE_STATUS_GOOD ||
            !pushOptions(handle, source, mode))
            return false;
        device = handle;
        adf = source == "ADF" ? 1 : 0;
        m_answerer.source = source;
        m_answerer.mode = mode;
        m_answerer.requests = 0;
        m_cancelAfterPage = 0;
        m_cancelInNextStart = false;
        int background = 0, sensitivity = 0, fill = 0;
        m_save->SetImageConfig(false, 1.0f, fileType, folder, 3, 100, 0, false, background, sensitivity,
                               fill);
        m_save->SetFilenameFormat("IMAGE", "yyyyMMdd", false, false, 4, cover);
        m_scan->setDevice(device);
        m_scan->setfiletype(fileType);
        m_scan->setColorDetection(false);
        m_scan->setMultiStream(false);
        m_env.clearCallLog();
        m_recorder->clear();
        return true;
    }

    // One page read straight from the emulated flatbed, bypassing the threads: what the device sends.
    QByteArray rawPage(const QString& config, const QString& mode, SANE_Parameters* frame) {
        m_env.writeBackendConfig(baseConfig() + config);
        SANE_Handle handle = nullptr;
        if (sane_open(DeviceName.constData(), &handle) != SANE_STATUS_GOOD)
            return {};
        QByteArray bytes;
        if (pushOptions(handle, "Flatbed", mode) && sane_start(handle) == SANE_STATUS_GOOD &&
            sane_get_parameters(handle, frame) == SANE_STATUS_GOOD) {
            QByteArray chunk(65536, '\0');
            SANE_Int len = 0;
            while (sane_read(handle, reinterpret_cast<SANE_Byte*>(chunk.data()), int(chunk.size()), &len) ==
                   SANE_STATUS_GOOD)
                bytes += chunk.left(len);
        }
        sane_cancel(handle);
        sane_close(handle);
        return bytes;
    }

    // The pages in flight as the save thread gets them, copied the moment they are handed over.
    struct Handed {
        SANE_Parameters params;
        int totalsize;
        QByteArray bytes;
    };
    QList<Handed> m_handed;
    QMetaObject::Connection captureHandOffs() {
        m_handed.clear();
        // In the scan thread, after the page is published: both threads only read it then.
        return connect(
            m_scan, &CScanThread::sign_scanNum, m_scan,
            [this](int) {
                m_handed.append({params, totalsize,
                                 QByteArray(reinterpret_cast<const char*>(data), data ? totalsize : 0)});
            },
            Qt::DirectConnection);
    }

    // What holds after any batch, whatever went wrong: every sheet side the device delivered data for is a
    // whole page file (listed in the page table, or named in one of `messages` as saved), named as not
    // saved, or counted as the sheet scanned but not saved; no message names a file that is not there,
    // except the one it says could not be saved, which is not there; and nothing was fed after the last
    // sheet was read. `notes` (busy notices) name saved files too, which may be listed since.
    void everySheetIsAccountedFor(const QString& folder, const QStringList& messages,
                                  const QStringList& notes = {}) {
        int sidesWithData = 0;
        for (const TestEnvironment::PageRead& read : m_env.pageReads())
            if (read.bytes > 0)
                ++sidesWithData;
        const QRegularExpression named(QRegularExpression::escape(folder) + "/[^ ,]+\\.bmp");
        QSet<QString> accounted;
        int notSaved = 0;
        for (const QString& message : messages) {
            auto it = named.globalMatch(message);
            while (it.hasNext()) {
                const QString file = it.next().captured(0);
                const bool unwritten = message.contains(file + " could not be saved");
                QVERIFY2(accounted.contains(file) == false, qPrintable(file + " is named twice"));
                accounted.insert(file);
                if (unwritten)
                    QVERIFY2(!QFileInfo(file).isFile(), qPrintable(file));
                else
                    QVERIFY2(QImage(file).size() == QSize(PageWidth, PageLines), qPrintable(file));
            }
            notSaved += message.count("the next sheet was scanned but not saved");
        }
        for (const QString& row : rowFiles()) {
            const QString file = folder + "/" + row.section(' ', 1);
            QVERIFY2(!accounted.contains(file), qPrintable(file + " is listed and named"));
            QCOMPARE(QImage(file).size(), QSize(PageWidth, PageLines));
            accounted.insert(file);
        }
        QCOMPARE(sidesWithData, int(accounted.size()) + notSaved);
        for (const QString& note : notes) {
            auto it = named.globalMatch(note);
            while (it.hasNext()) {
                const QString file = it.next().captured(0);
                QVERIFY2(QImage(file).size() == QSize(PageWidth, PageLines), qPrintable(file));
            }
        }
        // Every page file in the folder is one of them.
        for (const QString& file : QDir(folder).entryList(QDir::Files))
            QVERIFY2(accounted.contains(folder + "/" + file), qPrintable(file));
        const QStringList log = m_env.callLog();
        int lastRead = -1;
        for (int k = 0; k < log.size(); ++k)
            if (log[k].startsWith("read page"))
                lastRead = k;
        if (lastRead >= 0)
            QVERIFY2(log.mid(lastRead).filter(QRegularExpression("^start -> GOOD")).isEmpty(),
                     qPrintable(log.join(" | ")));
    }

    QString freshFolder(const QString& group) {
        const QString folder = QDir::cleanPath(m_env.home() + "/" + group + "/" +
                                               QString(QTest::currentDataTag()).replace(' ', '_'));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

private Q_SLOTS:
    void initTestCase() {
        SANE_Int version = 0;
        QCOMPARE(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        current_model = Model;
        sem_init(&mutex_save, 0, 0);
        m_threads = std::make_unique<ScanThreadPair>();
        m_save = m_threads->save();
        m_scan = m_threads->scan();
        m_recorder = std::make_unique<ScanSignalRecorder>(m_scan, m_save);
        connect(m_scan, &CScanThread::mopendevice, &m_answerer, &ReopenAnswerer::reopendevice);
        // Cancel requests placed at exact points of a batch, from the scan thread itself.
        connect(
            m_scan, &CScanThread::sign_scanNum, m_scan,
            [this](int page) {
                if (page != m_cancelAfterPage.load())
                    return;
                if (m_cancelInNextStart.load())
                    cancelWhenTheNextStartBegins();
                else
                    cancel_scan = true;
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

        // A source other than the feeder gives one page; the batch does not ask for a second.
        QTest::newRow("flatbed, one sheet") << ""
                                            << "Flatbed" << 0 << 1 << "" << begin + pagesOutline({1}) + endOk
                                            << rows(1, 1) << readPages(1, 1) + QStringList{"cancel"} << 0;
        QTest::newRow("flatbed that never reports no documents")
            << "flatbed_repeats\n"
            << "Flatbed" << 0 << 1 << "" << begin + pagesOutline({1}) + endOk << rows(1, 1)
            << readPages(1, 1) + QStringList{"cancel"} << 0;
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
            << "Flatbed" << 0 << 1 << ""
            << begin + QStringList{"sign_scanNotice()"} + pagesOutline({1}) + endOk << rows(1, 1)
            << readPages(1, 1) + QStringList{"cancel"} << 0;
        // The pages so far make their PDF, but the user is told that sheets may be left and the delayed
        // scan stops.
        QTest::newRow("feeder, communication error after page 3")
            << "adf_sheets 5\nstart_fault 4 IO_ERROR\n"
            << "ADF" << 1 << 3 << ""
            << begin + pagesOutline({1, 2, 3}) + QStringList{"sign_scanNotice()", "test_progress(false)"} +
                   QStringList{"progress_convert_show(true,3)", "progress_convert_opt(准备中…)",
                               "progress_convert_opt(正在合成 yyyyMMdd-hhmmss.pdf)",
                               "progress_convert_show(false,0)", "sign_delayScan(true)"}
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
            << "adf_sheets 3\npage_delay 3000\n"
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
        // The first page whose file cannot be made ends the batch before another sheet is fed: the second
        // sheet stays in the feeder, and the delayed scan is stopped.
        QTest::newRow("unwritable target")
            << "adf_sheets 2\n"
            << "ADF" << 1 << 1 << "unwritable"
            << begin + pagesOutline({1}) + QStringList{"test_progress(false)", "sign_delayScan(true)"}
            << QStringList() << readPages(1, 1) + QStringList{"cancel"} << 0;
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
        m_cancelInNextStart = false;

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
            m_cancelInNextStart = true;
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
        QVERIFY(!m_cancellerFailed.exchange(false));

        QVERIFY2(m_recorder->scanOutline() == outline,
                 differ(m_recorder->scanOutline(), outline).constData());
        QVERIFY2(rowFiles() == saved, differ(rowFiles(), saved).constData());
        QVERIFY2(deviceCalls() == calls, differ(deviceCalls(), calls).constData());
        QCOMPARE(m_answerer.requests, reopens);
        // A grey page is larger than one read: the first asks for the whole 64 KiB, none for more.
        if (!saved.isEmpty())
            QCOMPARE(largestRead(), 65536);
        QVERIFY(!cancel_scan);

        // Progress counters run with the page index; every page start announces its page.
        const QStringList progress = m_recorder->scanSignals.filter("sign_scanProgress(");
        for (const QString& p : progress)
            QVERIFY2(p.endsWith(",1)"), qPrintable(p));

        // Every saved page: its file with the page's size, one log line, one report, first only once.
        QList<QByteArray> log;
        for (const QByteArray& line : logLines())
            if (line.contains("扫描件："))
                log << line;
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
            reports.prepend("sign_saveFailed(IMAGE-0001.bmp)");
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
        m_cancelInNextStart = false;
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

    // Faults of saving, of the page table and of the device in a feeder batch. Each row has one story: the
    // scan thread's signals in order, the rows listed, the save thread's one message (exact, with @ for
    // the save folder), the notes on sheets, and the sheets the device fed. Every row is also checked for
    // what must hold whatever the fault: every sheet fed is a file with its row, or named in exactly one
    // message (as saved but unlisted, as not saved, or as the sheet scanned but not saved), no message
    // names a file that is not there (except the one it says could not be saved, which is not), and no
    // sheet is fed once the scan thread knows a page was lost.
    //
    // A page whose file cannot be made (a folder turned read-only) is known before the scan side is let go,
    // so no further sheet is fed; a page that fails while it is written (a full disk) or whose row is
    // refused was let go at once, so the sheet the scanner was reading then comes in too. A page this small
    // is written to its file only when the file is synced and put at its name, beside the writing of the
    // next page: so the full disk is met there, and the next sheet, which may be written by then, is
    // counted as scanned but not saved and leaves no file.
    void savingFaults_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("outline");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("message"); // the save thread's, or the scan thread's page-table message
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<int>("fed"); // sheets the device started with GOOD

        const QStringList begin{"test_progress(true)"};
        const QStringList endOk{"test_progress(false)", "sign_delayScan(false)"};
        const QStringList endLost{"test_progress(false)", "sign_delayScan(true)"};
        const QString table = FixedPaths::pageTableFile();
        auto pages = [](const QList<int>& numbers) {
            QStringList o;
            for (int n : numbers)
                o << QString("sign_scanNum(%1)").arg(n);
            return o;
        };

        QTest::newRow("save folder turns read-only")
            << "adf_sheets 5\n"
            << "readonly-folder" << begin + pages({1, 2}) + endLost << 1
            << "The page @/IMAGE-0002.bmp could not be saved: Read-only file system. Scanning was stopped; "
               "scan this sheet again."
            << QStringList() << 2;
        // Moved away (deleted, as far as the batch can tell) or replaced by a file once page 1 is saved;
        // the test puts it back afterwards, so page 1 is found where its row says.
        QTest::newRow("save folder moved away") << "adf_sheets 5\n"
                                                << "moved-folder" << begin + pages({1, 2}) + endLost << 1
                                                << "The page @/IMAGE-0002.bmp could not be saved: No such "
                                                   "file or directory. Scanning was stopped; "
                                                   "scan this sheet again."
                                                << QStringList() << 2;
        QTest::newRow("save folder replaced by a file")
            << "adf_sheets 5\n"
            << "replaced-folder" << begin + pages({1, 2}) + endLost << 1
            << "The page @/IMAGE-0002.bmp could not be saved: Not a directory. Scanning was stopped; scan "
               "this "
               "sheet again."
            << QStringList() << 2;
        QTest::newRow("disk full at the third page")
            << "adf_sheets 5\n"
            << "full-disk" << begin + pages({1, 2, 3, 4}) + endLost << 2
            << "The page @/IMAGE-0003.bmp could not be saved: No space left on device. Scanning was stopped; "
               "the next sheet was scanned but not saved; scan both sheets again."
            << QStringList() << 4;
        QTest::newRow("page table refuses the rows from the second page")
            << "adf_sheets 5\n"
            << "row-refused" << begin + pages({1, 2, 3}) + endLost << 1
            << "The pages @/IMAGE-0002.bmp and @/IMAGE-0003.bmp were saved, but they could not be added to "
               "the "
               "page list: no rows for this page. Scanning was stopped; the files stay in the save folder."
            << QStringList() << 3;
        QTest::newRow("page table that refuses rows at batch start")
            << "adf_sheets 3\n"
            << "table-refuses" << QStringList{"sign_pageTableUnusable()"} << 0
            << "The page list " + table +
                   " cannot be used: no rows for this page. Scanning was not started; no sheet was fed."
            << QStringList() << 0;
        QTest::newRow("page table read-only at batch start")
            << "adf_sheets 3\n"
            << "table-readonly" << QStringList{"sign_pageTableUnusable()"} << 0
            << "The page list " + table +
                   " cannot be used: attempt to write a readonly database. Scanning was not started; no "
                   "sheet "
                   "was fed."
            << QStringList() << 0;
        QTest::newRow("page table cannot be opened at batch start")
            << "adf_sheets 3\n"
            << "table-folder" << QStringList{"sign_pageTableUnusable()"} << 0
            << "unable to open database file" << QStringList() << 0;
        QTest::newRow("page table locked at batch start")
            << "adf_sheets 3\n"
            << "table-locked" << QStringList{"sign_pageTableUnusable()"} << 0 << "database is locked"
            << QStringList() << 0;
        // Page 2 waits for its row while sheet 3 is read; sheet 4 is fed only once both are listed.
        QTest::newRow("page table busy, then free")
            << "adf_sheets 5\n"
            << "busy-free" << begin + pages({1, 2, 3, 4, 5}) + endOk << 5 << "" << QStringList() << 5;
        // Ended while pages 2 and 3 wait: both stay in the folder unlisted.
        QTest::newRow("page table busy, batch ended")
            << "adf_sheets 5\n"
            << "busy-ended" << begin + pages({1, 2, 3}) + endLost << 1
            << "The pages @/IMAGE-0002.bmp and @/IMAGE-0003.bmp were saved, but they could not be added to "
               "the "
               "page list: the page list " +
                   table +
                   " stayed in use by another program. Scanning was stopped; the files stay in the save "
                   "folder."
            << QStringList() << 3;
        QTest::newRow("a page start without data")
            << "adf_sheets 3\nshort_page 2 0\n"
            << "" << begin + pages({1}) + QStringList{"sign_scanNotice()"} + pages({3}) + endOk << 2 << ""
            << QStringList{"the scanner delivered an empty page after page 1; nothing was saved for that "
                           "sheet."}
            << 3;
        QTest::newRow("flatbed page without data")
            << "short_page 1 0\n"
            << "flatbed" << begin + QStringList{"sign_scanNotice()"} + endOk << 0 << ""
            << QStringList{"the scanner delivered an empty page at the start of the batch; nothing was saved "
                           "for that sheet."}
            << 1;
        QTest::newRow("a page cut short")
            << "adf_sheets 3\nshort_page 2 20000\n"
            << "" << begin + pages({1}) + QStringList{"sign_scanNotice()"} + pages({2, 3}) + endOk << 3 << ""
            << QStringList{"page 2 was cut short at line 84 of 315; it is saved "
                           "with the rest of it white."}
            << 3;
        QTest::newRow("a read without bytes in the middle of a page")
            << "adf_sheets 3\nzero_read 3 30000\n"
            << "" << begin + pages({1, 2}) + QStringList{"sign_scanNotice()"} + pages({3}) + endOk << 3 << ""
            << QStringList{"page 3 was cut short at line 126 of 315; it is saved with the rest of it white."}
            << 3;
        // The batch ends as a normal one with the pages it has; the user is told, and the delayed scan
        // stops.
        QTest::newRow("the scanner stops answering at the third page start")
            << "adf_sheets 5\nunplug start 3\n"
            << "" << begin + pages({1, 2}) + QStringList{"sign_scanNotice()"} + endLost << 2 << ""
            << QStringList{"the scanner stopped responding after page 2; sheets may remain in the feeder. "
                           "Check "
                           "the scanner and scan them again."}
            << 2;
        QTest::newRow("pages of unknown length")
            << "adf_sheets 2\nunknown_length\n"
            << "" << begin + pages({1, 2}) + endOk << 2 << "" << QStringList() << 2;
    }

    void savingFaults() {
        QFETCH(QString, config);
        QFETCH(QString, fault);
        QFETCH(QStringList, outline);
        QFETCH(int, rows);
        QFETCH(QString, message);
        QFETCH(QStringList, notices);
        QFETCH(int, fed);

        const QString folder = freshFolder("faults");
        message.replace('@', folder);
        std::unique_ptr<TinyFileSystem> disk;
        if (fault == "readonly-folder" || fault == "full-disk") {
            // Two grey pages of this size (76678 bytes each as BMP) fit into 160 KiB, a third does not.
            disk = std::make_unique<TinyFileSystem>(folder, fault == "full-disk" ? 160 : 1024);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->whyNot()));
        }
        QVERIFY(prepareBatch(config, fault == "flatbed" ? "Flatbed" : "ADF", "Gray", folder));

        SqliteDatabase other;
        std::unique_ptr<TinyFileSystem> tableDisk;
        if (fault == "table-refuses") {
            QVERIFY(other.open(FixedPaths::pageTableFile()));
            QVERIFY(other.exec(PageTableSchema::CreateTable));
            QVERIFY(other.exec("CREATE TRIGGER refuse BEFORE INSERT ON scanimage BEGIN "
                               "SELECT RAISE(ABORT, 'no rows for this page'); END;"));
            other.close();
        }
        if (fault == "table-readonly") {
            // A table that can be read, on a file system that takes no writes.
            tableDisk = std::make_unique<TinyFileSystem>(FixedPaths::pageTableFolder(), 256);
            if (!tableDisk->isMounted())
                QSKIP(qPrintable(tableDisk->whyNot()));
            {
                SqliteDatabase db(FixedPaths::pageTableFile());
                QVERIFY(db.exec(PageTableSchema::CreateTable));
                QVERIFY(db.exec(
                    "INSERT INTO scanimage(path,filename,type,resolution) VALUES('x','x/1','bmp',1);"));
            }
            QVERIFY(tableDisk->makeReadOnly());
        }
        if (fault == "table-folder")
            QVERIFY(QDir().mkpath(FixedPaths::pageTableFile()));
        if (fault == "table-locked") {
            QVERIFY(other.open(FixedPaths::pageTableFile()));
            QVERIFY(other.exec(PageTableSchema::CreateTable));
            QVERIFY(other.exec("BEGIN EXCLUSIVE;"));
        }
        // Faults that begin with the second page. Those of the table are placed by the save thread the
        // moment page 1 is listed: page 2 may be written by then, but its row comes after page 1's. Those
        // of the folder must be in place before page 2's file is made, which may be before page 1 is
        // listed (the row of a page is added beside the writing of the next): they are placed by the scan
        // thread before it reads sheet 2, once page 1 is listed. Set once the table is held; the test
        // touches `other` only after seeing it.
        std::atomic<bool> tableHeld{false};
        std::mutex listedLock;
        std::condition_variable listedChanged;
        bool firstListed = false;
        std::atomic<bool> neverListed{false};
        const bool folderFault =
            fault == "readonly-folder" || fault == "moved-folder" || fault == "replaced-folder";
        QMetaObject::Connection atPage2;
        QMetaObject::Connection beforeSheet2;
        if (folderFault || fault == "row-refused" || fault.startsWith("busy")) {
            atPage2 = connect(
                m_save, &CSaveImageThread::scanAPage, m_save,
                [&](int id, const QString&, bool) {
                    if (id != 1)
                        return;
                    if (folderFault) {
                        std::lock_guard<std::mutex> lock(listedLock);
                        firstListed = true;
                        listedChanged.notify_all();
                    } else if (fault == "row-refused") {
                        SqliteDatabase(FixedPaths::pageTableFile())
                            .exec("CREATE TRIGGER refuse BEFORE INSERT ON scanimage BEGIN "
                                  "SELECT RAISE(ABORT, 'no rows for this page'); END;");
                    } else if (other.open(FixedPaths::pageTableFile())) {
                        tableHeld = other.exec("BEGIN EXCLUSIVE;");
                    }
                },
                Qt::DirectConnection);
        }
        if (folderFault) {
            beforeSheet2 = connect(
                m_scan, &CScanThread::sign_scanProgress, m_scan,
                [&](int page, int) {
                    if (page != 2)
                        return;
                    std::unique_lock<std::mutex> lock(listedLock);
                    if (!listedChanged.wait_for(lock, std::chrono::seconds(20), [&] { return firstListed; }))
                        neverListed = true;
                    if (fault == "readonly-folder") {
                        disk->makeReadOnly();
                    } else {
                        QDir().rename(folder, folder + "-moved");
                        if (fault == "replaced-folder")
                            QFile(folder).open(QIODevice::WriteOnly);
                    }
                },
                Qt::DirectConnection);
        }

        QVERIFY(m_scan->requestBatch());
        if (fault.startsWith("busy")) {
            QTRY_VERIFY_WITH_TIMEOUT(m_recorder->saveSignals.contains("sign_pageTableBusy(true)"), 60000);
            QVERIFY(tableHeld.load());
            // Page 2 waits for its row; sheet 3, on its way, has come in and been written: the notice names
            // both, and nothing more is fed.
            QCOMPARE(m_recorder->busyMessages.size(), 1);
            QVERIFY2(m_recorder->busyMessages[0].contains("The pages " + folder + "/IMAGE-0002.bmp and " +
                                                          folder + "/IMAGE-0003.bmp are saved"),
                     qPrintable(m_recorder->busyMessages[0]));
            QVERIFY(QFile::exists(folder + "/IMAGE-0003.bmp"));
            QCOMPARE(m_env.callLog().filter(QRegularExpression("^start")).size(), 3);
            if (fault == "busy-ended")
                cancel_scan = true;
            else
                QVERIFY(other.exec("ROLLBACK;"));
        }
        QVERIFY(waitIdle());
        disconnect(atPage2);
        disconnect(beforeSheet2);
        QVERIFY2(!neverListed.load(), "page 1 was never listed");
        if (fault == "busy-ended" || fault == "table-locked")
            QVERIFY(other.exec("ROLLBACK;"));
        other.close();
        tableDisk.reset();
        if (fault == "moved-folder" || fault == "replaced-folder") {
            QFile::remove(folder);
            QVERIFY(QDir().rename(folder + "-moved", folder));
        }
        if (fault == "table-folder")
            QDir(FixedPaths::pageTableFile()).removeRecursively();
        if (fault == "row-refused" || fault == "table-refuses")
            QVERIFY(SqliteDatabase(FixedPaths::pageTableFile()).exec("DROP TRIGGER refuse;"));

        QVERIFY2(m_recorder->scanOutline() == outline,
                 differ(m_recorder->scanOutline(), outline).constData());
        QCOMPARE(m_recorder->notices, notices);
        QCOMPARE(m_env.callLog().filter(QRegularExpression("^start -> GOOD")).size(), fed);
        const QStringList messages = m_recorder->saveMessages + m_recorder->scanMessages;
        if (message.isEmpty()) {
            QCOMPARE(messages, QStringList());
        } else {
            QCOMPARE(messages.size(), 1);
            if (fault.startsWith("table-"))
                QVERIFY2(messages[0].contains(message), qPrintable(messages[0]));
            else
                QCOMPARE(messages[0], message);
        }
        QCOMPARE(rowFiles().size(), rows);
        everySheetIsAccountedFor(folder, messages, m_recorder->busyMessages);
        QVERIFY(!cancel_scan);
    }

    // A page table held by another program mid-batch, and the program killed while its pages wait for
    // it: every sheet the device fed is a whole page file on disk. The batch runs in a process of its own
    // (scanbatch_child), whose own second connection takes the table once page 1 is listed; the test kills
    // it with SIGKILL the moment it says its save thread is waiting (its busy notice), not after a time.
    void killedWhileWaitingForTheTable() {
        const QString folder = freshFolder("killed");
        QVERIFY(prepareBatch("adf_sheets 5\n", "ADF", "Gray", folder));
        const QString child = QCoreApplication::applicationDirPath() + "/scanbatch_child";
        QVERIFY2(QFileInfo(child).isExecutable(), qPrintable(child));
        // A plain fork and exec, with the child's output on a pipe: the thread checker follows a fork, where
        // it loses track of a child that shares this process's memory until it execs (as QProcess's does).
        int output[2];
        QVERIFY(::pipe2(output, O_CLOEXEC) == 0);
        const QByteArray program = QFile::encodeName(child);
        const QByteArray argument = QFile::encodeName(folder);
        char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(argument.constData()),
                        nullptr};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        ::close(output[1]);
        QVERIFY(pid > 0);
        QStringList said;
        QByteArray pending;
        QElapsedTimer bound;
        bound.start();
        while (said.filter(QRegularExpression("^busy ")).isEmpty() && bound.elapsed() < 60000) {
            pollfd ready{output[0], POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(output[0], chunk, sizeof chunk);
            if (got <= 0)
                break; // the child is gone
            pending.append(chunk, int(got));
            for (int end = int(pending.indexOf('\n')); end >= 0; end = int(pending.indexOf('\n'))) {
                said << QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
            }
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(output[0]);
        QVERIFY2(!said.filter(QRegularExpression("^busy ")).isEmpty(),
                 qPrintable("the batch never said it was waiting for the page table; it said: " +
                            said.join(" | ")));
        QVERIFY2(said.contains("locked"), qPrintable(said.join(" | ")));
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // Sheet 2 met the held table; sheet 3 was on its way, came in and was written; nothing more was fed.
        QCOMPARE(m_env.callLog().filter(QRegularExpression("^start -> GOOD")).size(), 3);
        QCOMPARE(said.filter(QRegularExpression("^listed ")),
                 QStringList{"listed " + folder + "/IMAGE-0001.bmp"});
        QCOMPARE(rowFiles(), QStringList{"1 IMAGE-0001.bmp"});
        const QString busy = said.filter(QRegularExpression("^busy ")).first().mid(5);
        QVERIFY2(busy.contains("The pages " + folder + "/IMAGE-0002.bmp and " + folder +
                               "/IMAGE-0003.bmp are saved"),
                 qPrintable(busy));
        everySheetIsAccountedFor(folder, {busy});
        // Nothing half-written was left behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"IMAGE-0001.bmp", "IMAGE-0002.bmp", "IMAGE-0003.bmp"}));
    }

    // A page that ends early (the device ends it, or a read brings no bytes before its end) keeps what the
    // device sent and is white after it, the paper's colour, in grey, colour and line art: never black and
    // never the bytes its memory held before (here the heap is filled with a pattern the moment before the
    // page is read). The user is told which page and where, in the dialog and the user log.
    void pageThatEndsEarlyIsWhiteAfterItsData_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("mode");
        for (const char* mode : {"Gray", "Color", "Lineart"}) {
            QTest::addRow("device ends the page, %s", mode) << "short_page 1 %1\n" << mode;
            QTest::addRow("a read brings no bytes, %s", mode) << "zero_read 1 %1\n" << mode;
        }
    }
    void pageThatEndsEarlyIsWhiteAfterItsData() {
        QFETCH(QString, fault);
        QFETCH(QString, mode);
        // Some way into the page and not at the end of a line.
        SANE_Parameters full{};
        rawPage("", mode, &full);
        const int delivered = full.bytes_per_line * 37 + full.bytes_per_line / 2;
        const QString config = fault.arg(delivered);
        SANE_Parameters raw{};
        const QByteArray sent = rawPage("short_page 1 " + QString::number(delivered) + "\n", mode, &raw);
        QCOMPARE(sent.size(), delivered);
        const QString folder = freshFolder("short");
        QVERIFY(prepareBatch(config, "Flatbed", mode, folder));
        // Blocks of the page's size, filled and freed in the scan thread, each with a small one after it so
        // they cannot melt into the free end of the heap: the page's buffer is one of them.
        std::vector<void*> fences;
        const auto dirty = connect(
            m_scan, &CScanThread::sign_scanProgress, m_scan,
            [&](int, int) {
                const size_t size = size_t(raw.bytes_per_line) * size_t(raw.lines);
                std::vector<void*> blocks;
                for (int k = 0; k < 32; ++k) {
                    blocks.push_back(std::malloc(size));
                    fences.push_back(std::malloc(64));
                    if (blocks.back())
                        std::memset(blocks.back(), 0xAB, size);
                }
                for (void* block : blocks)
                    std::free(block);
            },
            Qt::DirectConnection);
        QVERIFY(m_scan->requestBatch());
        QVERIFY(waitIdle());
        disconnect(dirty);
        for (void* fence : fences)
            std::free(fence);
        QCOMPARE(rowFiles(), QStringList{"1 IMAGE-0001.bmp"});
        const QString notice =
            QString("page 1 was cut short at line 38 of %1; it is saved with the rest of it "
                    "white.")
                .arg(raw.lines);
        QCOMPARE(m_recorder->notices, QStringList{notice});
        QCOMPARE(m_recorder->scanOutline(),
                 (QStringList{"test_progress(true)", "sign_scanNotice()", "sign_scanNum(1)",
                              "test_progress(false)", "sign_delayScan(false)"}));
        const QList<QByteArray> log = logLines();
        QCOMPARE(log.size(), 2);
        QVERIFY2(log[0].endsWith(notice.toUtf8()), log[0].constData());
        QVERIFY(log[1].endsWith(("扫描件：" + folder + "/IMAGE-0001.bmp      状态：已保存").toUtf8()));

        const QImage saved(folder + "/IMAGE-0001.bmp");
        QCOMPARE(saved.size(), QSize(raw.pixels_per_line, raw.lines));
        const int channels = mode == "Color" ? 3 : 1;
        const ContrastTable::Table contrast = ContrastTable::color(1.0f);
        for (int y = 0; y < raw.lines; ++y)
            for (int x = 0; x < raw.pixels_per_line; ++x) {
                QRgb expected = qRgb(255, 255, 255);
                if (mode == "Lineart") {
                    const int k = y * raw.bytes_per_line + x / 8;
                    if (k < delivered && (uchar(sent[k]) & (0x80 >> (x % 8))))
                        expected = qRgb(0, 0, 0);
                } else {
                    // Colour samples pass through the contrast table (white stays white).
                    const int k = y * raw.bytes_per_line + channels * x;
                    const auto sample = [&](int c) {
                        const int v = k + c < delivered ? uchar(sent[k + c]) : 255;
                        return channels == 3 ? contrast[size_t(v)] : v;
                    };
                    expected = channels == 3 ? qRgb(sample(0), sample(1), sample(2))
                                             : qRgb(sample(0), sample(0), sample(0));
                }
                if (saved.pixel(x, y) != expected)
                    QFAIL(qPrintable(QString("pixel %1,%2 is %3, expected %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(saved.pixel(x, y), 0, 16)
                                         .arg(expected, 0, 16)));
            }
    }

    // Separate red, green and blue frames, a length the device does not know in advance, padded rows and
    // 16-bit samples all give the page that a plain one-frame 8-bit scan gives, byte for byte in the saved
    // file.
    void frameShapesGiveTheSamePage_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("startsPerPage");
        QTest::newRow("three-pass colour") << "three_pass\n"
                                           << "Color" << 3;
        QTest::newRow("unknown length") << "unknown_length\n"
                                        << "Color" << 1;
        QTest::newRow("three-pass of unknown length") << "three_pass\nunknown_length\n"
                                                      << "Color" << 3;
        QTest::newRow("padded rows") << "padded_rows 7\n"
                                     << "Color" << 1;
        QTest::newRow("16-bit colour") << "depth 16\n"
                                       << "Color" << 1;
        QTest::newRow("16-bit grey") << "depth 16\n"
                                     << "Gray" << 1;
        QTest::newRow("16-bit three-pass colour") << "depth 16\nthree_pass\n"
                                                  << "Color" << 3;
    }
    void frameShapesGiveTheSamePage() {
        QFETCH(QString, config);
        QFETCH(QString, mode);
        QFETCH(int, startsPerPage);
        const QString plainFolder = freshFolder("shapes-plain");
        QVERIFY(prepareBatch("", "Flatbed", mode, plainFolder));
        QVERIFY(m_scan->requestBatch());
        QVERIFY(waitIdle());
        QFile plain(plainFolder + "/IMAGE-0001.bmp");
        QVERIFY(plain.open(QIODevice::ReadOnly));

        const QString folder = freshFolder("shapes");
        QVERIFY(prepareBatch(config, "Flatbed", mode, folder));
        const auto capture = captureHandOffs();
        QVERIFY(m_scan->requestBatch());
        QVERIFY(waitIdle());
        disconnect(capture);
        QCOMPARE(m_recorder->scanOutline(), (QStringList{"test_progress(true)", "sign_scanNum(1)",
                                                         "test_progress(false)", "sign_delayScan(false)"}));
        QCOMPARE(m_env.callLog().filter(QRegularExpression("^start -> GOOD")).size(), startsPerPage);
        QCOMPARE(m_handed.size(), 1);
        const SANE_Parameters& page = m_handed[0].params;
        QCOMPARE(int(page.format), int(mode == "Gray" ? SANE_FRAME_GRAY : SANE_FRAME_RGB));
        QCOMPARE(page.depth, config.contains("depth 16") ? 16 : 8);
        QCOMPARE(page.lines, PageLines);
        QCOMPARE(page.pixels_per_line, PageWidth);
        QCOMPARE(m_handed[0].totalsize, page.lines * page.bytes_per_line);
        QFile file(folder + "/IMAGE-0001.bmp");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == plain.readAll());
    }

    // Colour detection in the real scan thread: a page with almost no colour is handed over as line art
    // whose `params` and `totalsize` describe exactly its bytes; pages with colour, grey pages and 16-bit
    // pages are handed over as they came. Line art is read from the colour page at its own row length.
    void colourDetection_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("lineArt");
        QTest::newRow("nearly colourless page") << "page_content colourless\n"
                                                << "Color" << true;
        QTest::newRow("blank page") << "page_content blank\n"
                                    << "Color" << true;
        QTest::newRow("nearly colourless page with padded rows") << "page_content colourless\npadded_rows 7\n"
                                                                 << "Color" << true;
        QTest::newRow("three-pass nearly colourless page") << "page_content colourless\nthree_pass\n"
                                                           << "Color" << true;
        QTest::newRow("printed page") << ""
                                      << "Color" << false;
        QTest::newRow("printed page with padded rows") << "padded_rows 5\n"
                                                       << "Color" << false;
        QTest::newRow("grey page") << "page_content colourless\n"
                                   << "Gray" << false;
        QTest::newRow("16-bit colour page") << "page_content colourless\ndepth 16\n"
                                            << "Color" << false;
    }
    void colourDetection() {
        QFETCH(QString, config);
        QFETCH(QString, mode);
        QFETCH(bool, lineArt);
        // The device's own page; a three-pass device sends the same pixels as one frame.
        SANE_Parameters raw{};
        QString reference = config;
        reference.remove("three_pass\n");
        const QByteArray colour = rawPage(reference, mode, &raw);
        QCOMPARE(colour.size(), raw.lines * raw.bytes_per_line);

        const QString folder = freshFolder("detection");
        QVERIFY(prepareBatch(config, "Flatbed", mode, folder));
        m_scan->setColorDetection(true);
        const auto capture = captureHandOffs();
        QVERIFY(m_scan->requestBatch());
        QVERIFY(waitIdle());
        disconnect(capture);
        m_scan->setColorDetection(false);
        // The page's buffer is gone after the hand-off, and so is the pointer to it.
        QVERIFY(data == nullptr);
        QCOMPARE(m_handed.size(), 1);
        const Handed& page = m_handed[0];
        QCOMPARE(page.totalsize, page.params.lines * page.params.bytes_per_line);
        QCOMPARE(page.params.lines, raw.lines);
        QCOMPARE(page.params.pixels_per_line, raw.pixels_per_line);
        QCOMPARE(rowFiles(), QStringList{"1 IMAGE-0001.bmp"});

        if (!lineArt) {
            QCOMPARE(int(page.params.format), int(raw.format));
            QCOMPARE(page.params.depth, raw.depth);
            QCOMPARE(page.params.bytes_per_line, raw.bytes_per_line);
            QVERIFY(page.bytes == colour);
            return;
        }
        QCOMPARE(int(page.params.format), int(SANE_FRAME_GRAY));
        QCOMPARE(page.params.depth, 1);
        const int width = raw.pixels_per_line;
        const int stride = width / 8 + 1;
        QCOMPARE(page.params.bytes_per_line, stride);
        QImage saved(folder + "/IMAGE-0001.bmp");
        QCOMPARE(saved.size(), QSize(width, raw.lines));
        int black = 0;
        for (int y = 0; y < raw.lines; ++y) {
            const auto* in =
                reinterpret_cast<const unsigned char*>(colour.constData()) + y * raw.bytes_per_line;
            const auto* bits = reinterpret_cast<const unsigned char*>(page.bytes.constData()) + y * stride;
            for (int x = 0; x < width; ++x) {
                const float grey =
                    float(in[3 * x]) * 0.3f + float(in[3 * x + 1]) * 0.59f + float(in[3 * x + 2]) * 0.11f;
                const bool set = bits[x / 8] & (0x80 >> (x % 8));
                if (set != (grey < 196.0f))
                    QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
                QCOMPARE(qGray(saved.pixel(x, y)) < 128, set);
                black += set;
            }
            // The spare bits at the end of each line stay clear.
            for (int x = width; x < stride * 8; ++x)
                QVERIFY(!(bits[x / 8] & (0x80 >> (x % 8))));
        }
        if (config.contains("blank"))
            QCOMPARE(black, 0);
        else
            QVERIFY(black > 0);
    }

    // With the extra images on, a colour page is followed by its grey and its line-art image, each
    // handed over as a page with the next number; the next sheet's number follows the derived ones.
    void derivedImagesTakePageNumbers() {
        SANE_Parameters raw{};
        const QByteArray colour = rawPage("", "Color", &raw);
        const QString folder = freshFolder("derived");
        QVERIFY(prepareBatch("adf_sheets 2\n", "ADF", "Color", folder));
        m_scan->setMultiStream(true);
        const auto capture = captureHandOffs();
        QVERIFY(m_scan->requestBatch());
        QVERIFY(waitIdle());
        disconnect(capture);
        m_scan->setMultiStream(false);

        QStringList outline{"test_progress(true)"};
        for (int n = 1; n <= 6; ++n)
            outline << QString("sign_scanNum(%1)").arg(n);
        outline << "test_progress(false)"
                << "sign_delayScan(false)";
        QCOMPARE(m_recorder->scanOutline(), outline);
        QCOMPARE(m_recorder->scanSignals.filter("sign_scanProgress("),
                 (QStringList{"sign_scanProgress(1,1)", "sign_scanProgress(4,1)"}));
        QCOMPARE(rowFiles().size(), 6);
        QCOMPARE(m_handed.size(), 6);

        const int width = raw.pixels_per_line;
        const int lines = raw.lines;
        QVERIFY(m_handed[0].bytes == colour);
        const Handed& grey = m_handed[1];
        const Handed& art = m_handed[2];
        QCOMPARE(int(grey.params.format), int(SANE_FRAME_GRAY));
        QCOMPARE(grey.params.depth, 8);
        QCOMPARE(grey.params.bytes_per_line, width);
        QCOMPARE(grey.totalsize, width * lines);
        QCOMPARE(art.params.depth, 1);
        QCOMPARE(art.params.bytes_per_line, width / 8 + 1);
        QCOMPARE(art.totalsize, (width / 8 + 1) * lines);
        for (int y = 0; y < lines; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto* in = reinterpret_cast<const unsigned char*>(colour.constData()) +
                                 y * raw.bytes_per_line + 3 * x;
                const float sum = float(in[0]) * 0.3f + float(in[1]) * 0.59f + float(in[2]) * 0.11f;
                const auto value = static_cast<unsigned char>(sum);
                if (static_cast<unsigned char>(grey.bytes[y * width + x]) != value)
                    QFAIL(qPrintable(QString("grey pixel %1,%2").arg(x).arg(y)));
                const bool set =
                    static_cast<unsigned char>(art.bytes[y * (width / 8 + 1) + x / 8]) & (0x80 >> (x % 8));
                if (set != (value < 168))
                    QFAIL(qPrintable(QString("line-art pixel %1,%2").arg(x).arg(y)));
            }
        }
        QCOMPARE(QImage(folder + "/IMAGE-0002.bmp").format(), QImage::Format_Indexed8);
        QCOMPARE(QImage(folder + "/IMAGE-0003.bmp").depth(), 1);
    }
};

QTEST_MAIN(TestScanBatch)
#include "test_scanbatch.moc"
