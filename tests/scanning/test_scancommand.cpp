// The scan command of the main window against the emulated scanner: when it re-opens the device, what it
// pushes before the batch, and that it starts exactly one batch or none.
#include "MessageBoxAnswerer.h"
#include "TestEnvironment.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/SqliteDatabase.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "scanning/CScanThread.h"
#include "settings/SetParam.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

namespace {

QString config(const QString& devices) {
    return devices + "calllog @CALLLOG@\nadf_sheets 2\n";
}

int pageRows() {
    SqliteDatabase db(FixedPaths::pageTableFile(), false);
    SqliteStatement count(db, "SELECT count(*) FROM scanimage;");
    return count.step() == SQLITE_ROW ? count.columnInt(0) : 0;
}

// The call log reduced to the calls that show how the command and the batch used the device.
QStringList deviceCalls(const TestEnvironment& env) {
    QStringList calls;
    for (const QString& line : env.callLog()) {
        if (line.startsWith("set "))
            calls << "set";
        else if (line.startsWith("open") || line.startsWith("close") || line.startsWith("get_devices") ||
                 line.startsWith("start"))
            calls << line;
    }
    // Runs of option settings count as one step.
    calls.removeDuplicates();
    return calls;
}

} // namespace

class TestScanCommand : public QObject {
    Q_OBJECT
private:
    TestEnvironment m_env{config("usb MFP-K410\n")};
    DorvaneMainwindow* m_window = nullptr;
    MessageBoxAnswerer* m_answerer = nullptr;
    int m_rowsBefore = 0;
    int added() const { return pageRows() - m_rowsBefore; }

    void trigger() { QVERIFY(QMetaObject::invokeMethod(m_window, "on_scan_action_triggered")); }

    bool waitIdle(int ms = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (m_window->m_scanThread->isBatchRunning() && timer.elapsed() < ms)
            QTest::qWait(10);
        QTest::qWait(50);
        return !m_window->m_scanThread->isBatchRunning();
    }

    // Chooses a device the way the device list does.
    void choose(const QByteArray& name, const QString& model) {
        SANE_Handle handle = nullptr;
        QCOMPARE(sane_open(name.constData(), &handle), SANE_STATUS_GOOD);
        device = handle;
        current_name = QString::fromUtf8(name);
        current_model = model;
        m_window->getsetparam()->opendevice(name, model);
        m_window->curdeviceinfo(name, model);
    }

private Q_SLOTS:
    void initTestCase() {
        SANE_Int version = 0;
        QCOMPARE(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        m_window = new DorvaneMainwindow;
        m_answerer = new MessageBoxAnswerer;
    }

    void cleanupTestCase() {
        delete m_answerer;
        delete m_window;
        if (device)
            sane_close(device);
        device = nullptr;
    }

    void init() {
        // The page table stays: the main window's page list holds its rows. Tests count what they add.
        m_answerer->clear();
        m_rowsBefore = pageRows();
    }

    // An open local device is not re-opened: the options are pushed and exactly one batch runs.
    void localDeviceIsUsedAsItIs() {
        m_env.writeBackendConfig(config("usb MFP-K410\n"));
        choose("dv_mfp:usb 001:001", "MFP-K410");
        const SANE_Handle before = device;
        m_env.clearCallLog();
        trigger();
        QVERIFY(waitIdle());
        QCOMPARE(device, before);
        const QStringList calls = deviceCalls(m_env);
        QVERIFY2(!calls.isEmpty() && calls.first() == "set", qPrintable(calls.join(" | ")));
        QVERIFY2(!calls.join(' ').contains("open") && !calls.join(' ').contains("get_devices"),
                 qPrintable(calls.join(" | ")));
        QVERIFY(calls.contains("start -> GOOD"));
        QVERIFY(added() >= 1);
    }

    // A network device is opened again before every batch, its options pushed, and then scanned.
    void networkDeviceIsReopenedBeforeEveryBatch() {
        m_env.writeBackendConfig(config("tcp 127.0.0.1 9102\n"));
        choose("dv_mfp:tcp 127.0.0.1:9102", "MFP-K410N");
        QVERIFY(device == nullptr); // the settings dialog closed it after reading its options
        for (int batch = 0; batch < 2; ++batch) {
            m_env.clearCallLog();
            trigger();
            QVERIFY(waitIdle());
            const QStringList calls = deviceCalls(m_env);
            const QStringList head = calls.mid(0, 3);
            const QStringList expected{"get_devices -> 1", "open tcp 127.0.0.1:9102 -> GOOD", "set"};
            const QStringList expectedAfterFirst{"close", "get_devices -> 1",
                                                 "open tcp 127.0.0.1:9102 -> GOOD"};
            QVERIFY2(head == (batch == 0 ? expected : expectedAfterFirst), qPrintable(calls.join(" | ")));
            QVERIFY(calls.contains("start -> GOOD"));
        }
        QVERIFY(added() >= 2);
    }

    // No device of the model: the message, no batch; once the scanner is back, the next command scans.
    void missingDeviceIsReportedAndRetried() {
        m_env.writeBackendConfig(config("usb MFP-K410\n"));
        choose("dv_mfp:usb 001:001", "MFP-K410");
        sane_close(device);
        device = nullptr;
        m_env.writeBackendConfig(config(""));
        m_env.clearCallLog();
        m_answerer->clickStandard(QMessageBox::Ok);
        trigger();
        QCOMPARE(m_answerer->seen().size(), 1);
        QCOMPARE(m_answerer->seen()[0].title, QString("Prompt"));
        QCOMPARE(m_answerer->seen()[0].text, QString("no devices available！！！"));
        QCOMPARE(m_answerer->seen()[0].icon, QMessageBox::Critical);
        QVERIFY(!m_answerer->seen()[0].hasParent);
        QVERIFY(!m_window->m_scanThread->isBatchRunning());
        QVERIFY(!deviceCalls(m_env).join(' ').contains("start"));
        QCOMPARE(added(), 0);

        m_env.writeBackendConfig(config("usb MFP-K410\n"));
        m_env.clearCallLog();
        trigger();
        QVERIFY(waitIdle());
        QVERIFY(deviceCalls(m_env).contains("start -> GOOD"));
        QVERIFY(added() >= 1);
    }

    // A command while a batch runs changes nothing: no options are pushed into the running batch and no
    // second batch follows.
    void commandDuringABatchIsRefused() {
        // Enough slow sheets that the batch outlasts the progress dialog's one-second pause on a busy
        // machine.
        m_env.writeBackendConfig(config("usb MFP-K410\n") + "adf_sheets 8\npage_delay 500\n");
        choose("dv_mfp:usb 001:001", "MFP-K410");
        m_env.clearCallLog();
        // The second command arrives while the first page is being saved; the progress dialog may be
        // running its own event loop by then, so it is sent from a slot rather than from here.
        bool sent = false;
        const auto connection =
            connect(m_window->m_scanThread, &CScanThread::sign_scanNum, this, [&](int page) {
                if (page == 1 && !sent) {
                    sent = true;
                    QVERIFY(m_window->m_scanThread->isBatchRunning());
                    trigger();
                }
            });
        trigger();
        QTRY_VERIFY_WITH_TIMEOUT(sent, 20000);
        QVERIFY(waitIdle());
        disconnect(connection);
        QTest::qWait(300);
        const QStringList log = m_env.callLog();
        const int firstStart = int(log.indexOf(QRegularExpression("^start.*")));
        QVERIFY(firstStart > 0);
        QVERIFY2(log.mid(firstStart).filter(QRegularExpression("^set ")).isEmpty(),
                 qPrintable(log.join(" | ")));
        // One batch, so one end of paper.
        QCOMPARE(log.filter(QRegularExpression("^start -> NO_DOCS")).size(), 1);
        QVERIFY(!m_window->m_scanThread->isBatchRunning());
    }
};

QTEST_MAIN(TestScanCommand)
#include "test_scancommand.moc"
