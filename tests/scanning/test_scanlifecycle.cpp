// The scan thread's waiting between batches: requests are never lost, never doubled, and a stop always
// ends the thread. These batches end during set-up or at their first page start, so no scanner is needed.
#include "JobWait.h"
#include "ScanSignalRecorder.h"
#include "TestEnvironment.h"
#include "TinyFileSystem.h"
#include "common/Globals.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>

class TestScanLifecycle : public QObject {
    Q_OBJECT
private:
    // Replaces the scanners: an empty dll.conf lists no backend at all.
    TestEnvironment m_env;
    std::unique_ptr<CSaveImageThread> m_save;

    static bool waitIdle(CScanThread& thread, int ms = 20000) {
        return waitForJobEnd([&thread] { return !thread.isBatchRunning(); }, QStringLiteral("the batch"), ms);
    }

private Q_SLOTS:
    void initTestCase() {
        QFile dll(m_env.saneConfigDir() + "/dll.conf");
        QVERIFY(dll.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dll.close();
        SANE_Int version = 0;
        QCOMPARE(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        sem_init(&mutex_save, 0, 0);
        m_save = std::make_unique<CSaveImageThread>();
        m_save->start();
    }
    void cleanupTestCase() {
        m_save->stop();
        QVERIFY(m_save->wait(10000));
        m_save.reset();
        sane_exit();
    }

    // A request made before the thread first waits is still served, exactly once; a second request while
    // one is pending is refused.
    void requestBeforeTheWaitIsNotLost() {
        CScanThread thread;
        ScanSignalRecorder recorder(&thread, m_save.get());
        m_file_path = m_env.home() + "/missing-parent/scans";
        QVERIFY(thread.requestBatch());
        QVERIFY(thread.isBatchRunning());
        QVERIFY(!thread.requestBatch());
        thread.start();
        QVERIFY(waitIdle(thread));
        QCOMPARE(recorder.scanSignals, QStringList{"sign_invalid_path()"});

        // The semaphore was torn down with the batch; the next request sets it up again and runs.
        recorder.clear();
        QVERIFY(thread.requestBatch());
        QVERIFY(waitIdle(thread));
        QCOMPARE(recorder.scanSignals, QStringList{"sign_invalid_path()"});
    }

    // Requests made the moment the previous batch ends are served one batch each: none lost, none doubled.
    void backToBackRequests() {
        CScanThread thread;
        ScanSignalRecorder recorder(&thread, m_save.get());
        m_file_path = m_env.home() + "/missing-parent/scans";
        thread.start();
        int accepted = 0;
        QElapsedTimer timer;
        timer.start();
        while (accepted < 50 && timer.elapsed() < 20000) {
            if (thread.requestBatch())
                ++accepted;
        }
        QCOMPARE(accepted, 50);
        QVERIFY(waitIdle(thread));
        QCOMPARE(recorder.scanSignals.size(), 50);
        QCOMPARE(recorder.scanSignals.count("sign_invalid_path()"), 50);
    }

    // A stop given before the thread ever waited ends it at once; requests after a stop are refused.
    void stopBeforeTheWaitEndsTheThread() {
        CScanThread thread;
        thread.stop();
        thread.start();
        QVERIFY(thread.wait(5000));
        QVERIFY(!thread.requestBatch());
    }

    // Save folders that cannot be used end the batch at set-up with the invalid-path signal alone, also one
    // that says it may be written but takes no file.
    void unusableSaveFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("parent missing") << "parent";
        QTest::newRow("a file in the way") << "file";
        QTest::newRow("writable, but no room for another file") << "full";
    }
    void unusableSaveFolder() {
        QFETCH(QString, kind);
        CScanThread thread;
        ScanSignalRecorder recorder(&thread, m_save.get());
        thread.start();
        std::unique_ptr<TinyFileSystem> disk;
        if (kind == "parent") {
            m_file_path = m_env.home() + "/no/such/parent";
        } else if (kind == "file") {
            m_file_path = m_env.home() + "/plain-file";
            QFile file(m_file_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            m_file_path = m_env.home() + "/full";
            QVERIFY(QDir().mkpath(m_file_path));
            // Room for its own folder and nothing else.
            disk = std::make_unique<TinyFileSystem>(m_file_path, 64, TinyFileSystem::Access::Writable, 1);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->whyNot()));
            QVERIFY(QFileInfo(m_file_path).isWritable());
        }
        QVERIFY(thread.requestBatch());
        QVERIFY(waitIdle(thread));
        QCOMPARE(recorder.scanSignals, QStringList{"sign_invalid_path()"});
        if (kind == "parent")
            QVERIFY(!QFileInfo::exists(m_env.home() + "/no"));
    }

    // A missing save folder whose parent exists is made; with no device and no scanner to re-open, the
    // batch ends with the communication-error message and the delayed scan is told the batch is over.
    void noDeviceAndNothingToReopen() {
        CScanThread thread;
        ScanSignalRecorder recorder(&thread, m_save.get());
        thread.start();
        m_file_path = m_env.home() + "/fresh";
        current_model = "MFP-K410";
        device = nullptr;
        thread.setDevice(nullptr);
        QVERIFY(thread.requestBatch());
        QVERIFY(waitIdle(thread));
        QVERIFY(QFileInfo(m_file_path).isDir());
        QCOMPARE(recorder.scanSignals, (QStringList{"test_progress(true)", "sane_status_io_error()",
                                                    "test_progress(false)", "sign_delayScan(false)"}));
    }

    // Half-written page files that a killed program left in the save folder go when the next batch passes
    // its start check; hidden files that are not ours, and our name on a folder or a link, stay.
    void leftoversOfAKilledWriterGoAtTheBatchStart() {
        CScanThread thread;
        ScanSignalRecorder recorder(&thread, m_save.get());
        thread.start();
        m_file_path = m_env.home() + "/leftovers";
        QVERIFY(QDir().mkpath(m_file_path + "/.folder.jpg.vkdscan-Folder"));
        const QDir folder(m_file_path);
        for (const QString& name :
             {QStringLiteral(".IMAGE-0001.jpg.vkdscan-K1ll3d"), QStringLiteral(".keep"),
              QStringLiteral(".IMAGE-0002.jpg.K1ll3d"), QStringLiteral("IMAGE-0003.jpg")}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("bytes") == 5);
        }
        QVERIFY(QFile::link(folder.filePath("IMAGE-0003.jpg"), folder.filePath(".link.jpg.vkdscan-Linked")));
        current_model = "MFP-K410";
        device = nullptr;
        thread.setDevice(nullptr);
        QVERIFY(thread.requestBatch());
        QVERIFY(waitIdle(thread));
        QCOMPARE(recorder.scanSignals.value(0), QStringLiteral("test_progress(true)"));
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name),
                 (QStringList{".IMAGE-0002.jpg.K1ll3d", ".folder.jpg.vkdscan-Folder", ".keep",
                              ".link.jpg.vkdscan-Linked", "IMAGE-0003.jpg"}));
    }
};

QTEST_MAIN(TestScanLifecycle)
#include "test_scanlifecycle.moc"
