// The scan command of the main window against the emulated scanner: when it re-opens the device, what it
// pushes before the batch, and that it starts exactly one batch or none.
#include "DorvaneMainwindowTestAccess.h"
#include "JobWait.h"
#include "MessageBoxAnswerer.h"
#include "TestEnvironment.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/SqliteDatabase.h"
#include "imaging/PageImageWriter.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"
#include "scanning/scanDelay.h"
#include "settings/SetParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <memory>

#include <functional>
#include <vector>

namespace {

QString config(const QString& devices) {
    return devices + "calllog @CALLLOG@\nadf_sheets 2\n";
}

int pageRows() {
    SqliteDatabase db(FixedPaths::pageTableFile(), false);
    SqliteStatement count(db, "SELECT count(*) FROM scanimage;");
    return count.step() == SQLITE_ROW ? count.columnInt(0) : 0;
}

// The call log reduced to the calls that show how the command and the batch used the device, in order.
QStringList deviceCalls(const TestEnvironment& env) {
    QStringList calls;
    for (const QString& line : env.callLog()) {
        if (line.startsWith("set ")) {
            // A run of option settings is one step; a second run later is a step of its own.
            if (calls.isEmpty() || calls.last() != "set")
                calls << "set";
        } else if (line.startsWith("open") || line.startsWith("close") || line.startsWith("get_devices") ||
                   line.startsWith("start")) {
            calls << line;
        }
    }
    return calls;
}

// The highest page id in the table (0 for none): the next page gets this plus one.
int lastPageId() {
    SqliteDatabase db(FixedPaths::pageTableFile(), false);
    SqliteStatement last(db, "SELECT max(id) FROM scanimage;");
    return last.step() == SQLITE_ROW ? last.columnInt(0) : 0;
}

struct SavedPage {
    QString filename;
    QString type;
    int resolution = 0;
};

SavedPage pageRow(int id) {
    SqliteDatabase db(FixedPaths::pageTableFile(), false);
    SqliteStatement row(db, "SELECT filename,type,resolution FROM scanimage WHERE id=?;");
    row.bind(1, id);
    if (row.step() != SQLITE_ROW)
        return {};
    return {row.columnText(0), row.columnText(1), row.columnInt(2)};
}

// A file already in the save folder (the folder is made if needed).
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every value the settings dialog hands to the scan command, as the user sets them in the form.
struct FormValues {
    QString source = "Flatbed";
    int mode = 2;      // the entry's index: 0 black, 1 grey, 2 colour, 3 automatic colour detection
    int paperSize = 5; // ISO A6
    double area[4] = {0, 0, 0, 0}; // tl-x, tl-y, br-x, br-y in mm, for the custom area (paper size 0)
    QString resolution = "100";
    QString fileType = "jpg";
    int quality = 2;
    int rotate = 0;
    double gamma = 1.0;
    bool imprevention = false;
    int background = 0;
    int backgroundSensitivity = 0;
    int backgroundSetting = 0;
    QString folder;
    QString prefix;
    int dateFormat = 0;
    bool date = false;
    bool time = false;
    QString serialDigits; // empty: random names
    bool cover = false;
    bool delay = false;
    int delaySeconds = 1;
};

} // namespace

class TestScanCommand : public QObject {
    Q_OBJECT
private:
    TestEnvironment m_env{config("usb MFP-K410\n")};
    std::unique_ptr<DorvaneMainwindow> m_window;
    DorvaneMainwindow::TestAccess inside() const { return DorvaneMainwindow::TestAccess(*m_window); }
    std::unique_ptr<MessageBoxAnswerer> m_answerer;
    int m_rowsBefore = 0;
    QString m_initialFolder;
    int added() const { return pageRows() - m_rowsBefore; }

    void trigger() { QVERIFY(QMetaObject::invokeMethod(m_window.get(), "on_scan_action_triggered")); }

    bool waitIdle(int ms = 30000) {
        return waitForJobEnd([this] { return !inside().scanThread()->isBatchRunning(); },
                             QStringLiteral("the batch"), ms);
    }

    // Chooses a device the way the device list does.
    void choose(const QByteArray& name, const QString& model) {
        if (device)
            sane_close(device);
        device = nullptr;
        SANE_Handle handle = nullptr;
        QCOMPARE(sane_open(name.constData(), &handle), SANE_STATUS_GOOD);
        device = handle;
        current_name = QString::fromUtf8(name);
        current_model = model;
        m_window->getsetparam()->opendevice(name, model);
        m_window->curdeviceinfo(name, model);
    }

    template <typename Widget> Widget* field(const char* name) {
        auto* widget = m_window->getsetparam()->findChild<Widget*>(QString::fromLatin1(name));
        if (!widget)
            qWarning("settings form: no %s", name);
        return widget;
    }

    // Fills the settings form; false (with a warning) when the form offers no such entry.
    bool fillForm(const FormValues& v) {
        auto choose = [this](const char* name, const QString& text) {
            auto* box = field<QComboBox>(name);
            const int index = box ? box->findText(text) : -1;
            if (index < 0) {
                qWarning("settings form: %s has no entry %s", name, qPrintable(text));
                return false;
            }
            box->setCurrentIndex(index);
            return true;
        };
        auto index = [this](const char* name, int i) {
            auto* box = field<QComboBox>(name);
            if (!box || i >= box->count()) {
                qWarning("settings form: %s has no entry %d", name, i);
                return false;
            }
            box->setCurrentIndex(i);
            return true;
        };
        // The device lists its three modes; the form's fourth entry, automatic colour detection, is added
        // the way a device that offers it would have it.
        if (v.mode == 3 && field<QComboBox>("mode")->count() == 3)
            field<QComboBox>("mode")->addItem("Color detection", QString("Color"));
        if (!choose("source", v.source) || !index("mode", v.mode) || !index("paper_size", v.paperSize))
            return false;
        if (v.paperSize == 0) {
            const char* corners[] = {"tl_x", "tl_y", "br_x", "br_y"};
            for (int i = 0; i < 4; ++i)
                field<QDoubleSpinBox>(corners[i])->setValue(v.area[i]);
        }
        if (!choose("resolution_gengel_slide", v.resolution + "*" + v.resolution) ||
            !choose("filetype", v.fileType) || !index("rotate", v.rotate) ||
            !index("background_processing", v.background) ||
            !index("background_processing_setting", v.backgroundSetting) ||
            !index("dateformat", v.dateFormat))
            return false;
        field<QSlider>("image_quality_set")->setValue(v.quality);
        field<QDoubleSpinBox>("gamma_value")->setValue(v.gamma);
        field<QCheckBox>("imprevention")->setChecked(v.imprevention);
        field<QScrollBar>("background_processing_sensitivity")->setValue(v.backgroundSensitivity);
        field<QLineEdit>("pwd_edit")->setText(v.folder);
        field<QLineEdit>("name_before")->setText(v.prefix);
        field<QCheckBox>("image_date")->setChecked(v.date);
        field<QCheckBox>("image_time")->setChecked(v.time);
        field<QCheckBox>("image_number")->setChecked(!v.serialDigits.isEmpty());
        if (!v.serialDigits.isEmpty() && !choose("image_num_length", v.serialDigits))
            return false;
        field<QCheckBox>("image_cover")->setChecked(v.cover);
        field<QCheckBox>("time_delay_b")->setChecked(v.delay);
        field<QSpinBox>("time_delay_value")->setValue(v.delaySeconds);
        // The form may have adjusted a value to what it allows: the test must know what it sends.
        bool same =
            field<QSlider>("image_quality_set")->value() == v.quality &&
            qFuzzyCompare(field<QDoubleSpinBox>("gamma_value")->value(), v.gamma) &&
            field<QScrollBar>("background_processing_sensitivity")->value() == v.backgroundSensitivity &&
            field<QSpinBox>("time_delay_value")->value() == v.delaySeconds &&
            field<QLineEdit>("name_before")->text() == v.prefix;
        if (!same)
            qWarning("settings form: a value was adjusted by the form");
        return same;
    }

    // The page the device delivers with the options the last batch pushed (the flatbed gives the same
    // sheet again), read straight from the open handle.
    QByteArray devicePage(SANE_Parameters* params) {
        QByteArray page;
        if (!device || sane_start(device) != SANE_STATUS_GOOD)
            return page;
        if (sane_get_parameters(device, params) == SANE_STATUS_GOOD) {
            std::vector<SANE_Byte> buffer(65536);
            SANE_Int length = 0;
            while (sane_read(device, buffer.data(), SANE_Int(buffer.size()), &length) == SANE_STATUS_GOOD)
                page.append(reinterpret_cast<const char*>(buffer.data()), length);
        }
        sane_cancel(device);
        return page;
    }

    // What the page writers make of that page with exactly these settings.
    QByteArray expectedPageFile(const FormValues& v, const QString& extension) {
        SANE_Parameters params{};
        const QByteArray raw = devicePage(&params);
        if (raw.isEmpty())
            return {};
        PageImageWriter writer;
        writer.SetImageConfig(float(v.gamma), v.quality, v.resolution.toInt(), v.rotate, v.imprevention,
                              v.background, v.backgroundSensitivity, v.backgroundSetting);
        const QString file = m_env.home() + "/expected." + extension;
        QFile::remove(file);
        const int bpp = params.format == SANE_FRAME_GRAY ? params.depth : 24;
        const PageWriteResult written =
            writer.SaveImageFile(file, params.bytes_per_line, params.pixels_per_line, params.lines, bpp,
                                 reinterpret_cast<const unsigned char*>(raw.constData()), int(raw.size()));
        return written.ok ? fileBytes(file) : QByteArray();
    }

    // Answers the countdown dialog when it comes up (it runs modally after a batch): records what it
    // shows, then presses its Cancel button.
    struct CountdownSeen {
        bool shown = false;
        QString label;
        int maximum = -1;
    };
    std::function<void()> cancelCountdownWhenShown(CountdownSeen* seen) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, seen, poll] {
            scanDelay* countdown = m_window->findChild<scanDelay*>();
            if (!countdown || !countdown->isVisible())
                return;
            seen->shown = true;
            seen->label = countdown->findChild<QLabel*>("label_remain")->text();
            seen->maximum = countdown->findChild<QProgressBar*>("progressBar")->maximum();
            QTest::mouseClick(countdown->findChild<QPushButton*>("cancel"), Qt::LeftButton);
            poll->stop();
        });
        poll->start(20);
        return [poll] { poll->deleteLater(); };
    }

private Q_SLOTS:
    void initTestCase() {
        SANE_Int version = 0;
        QCOMPARE(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        m_window = std::make_unique<DorvaneMainwindow>();
        m_answerer = std::make_unique<MessageBoxAnswerer>();
        m_initialFolder = field<QLineEdit>("pwd_edit")->text();
    }

    void cleanupTestCase() {
        m_answerer.reset();
        m_window.reset();
        if (device)
            sane_close(device);
        device = nullptr;
        sane_exit();
    }

    void init() {
        // The page table stays: the main window's page list holds its rows. Tests count what they add.
        m_answerer->clear();
        m_rowsBefore = pageRows();
    }

    void cleanup() {
        QVERIFY2(m_answerer->pending() == 0,
                 qPrintable("answers whose box never came: " + m_answerer->pendingDescription()));
        // The form as the other tests expect it: the first source, colour, A4, no delayed scan.
        if (m_window->getsetparam()->findChild<QComboBox*>("mode")->count() > 3)
            m_window->getsetparam()->findChild<QComboBox*>("mode")->removeItem(3);
        FormValues defaults;
        defaults.source = field<QComboBox>("source")->itemText(0);
        defaults.paperSize = 3;
        defaults.resolution = "200";
        defaults.folder = m_initialFolder;
        QVERIFY(fillForm(defaults));
        inside().saveThread()->setClock({});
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
        // The options once, then the batch's page starts, without any open or device search.
        const QStringList calls = deviceCalls(m_env);
        const QStringList starts = calls.filter(QRegularExpression("^start"));
        QVERIFY2(calls == QStringList{"set"} + starts, qPrintable(calls.join(" | ")));
        QVERIFY2(!starts.isEmpty() && starts.first() == "start -> GOOD", qPrintable(calls.join(" | ")));
        QCOMPARE(added(), starts.count("start -> GOOD"));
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
        QVERIFY(!inside().scanThread()->isBatchRunning());
        QVERIFY(!deviceCalls(m_env).join(' ').contains("start"));
        QCOMPARE(added(), 0);

        m_env.writeBackendConfig(config("usb MFP-K410\n"));
        m_env.clearCallLog();
        trigger();
        QVERIFY(waitIdle());
        QVERIFY(deviceCalls(m_env).contains("start -> GOOD"));
        QVERIFY(added() >= 1);
    }

    // Every value the settings hand over reaches the part that uses it: a batch with distinct settings,
    // checked in the page file it writes (name, folder, type, pixels and header against what the page
    // writers make of the device's page with those settings), its page row and the countdown that follows.
    void everySettingReachesItsReceiver() {
        m_env.writeBackendConfig(config("usb MFP-K410\n"));
        choose("dv_mfp:usb 001:001", "MFP-K410");
        const QDateTime clock(QDate(2031, 2, 3), QTime(4, 5, 6));
        inside().saveThread()->setClock([clock] { return clock; });

        // A BMP batch: a clockwise quarter turn, bleed-through prevention, date without time, a serial
        // number that clashes with a file already there, and a delayed scan of seven seconds.
        FormValues bmp;
        bmp.fileType = "bmp";
        bmp.resolution = "100";
        bmp.rotate = 1;
        bmp.quality = 4;
        bmp.gamma = 1.7;
        bmp.imprevention = true;
        bmp.folder = m_env.home() + "/settings-bmp";
        bmp.prefix = "alpha";
        bmp.dateFormat = 1; // yyyy-MM-dd
        bmp.date = true;
        bmp.serialDigits = "4";
        bmp.delay = true;
        bmp.delaySeconds = 7;
        QVERIFY(fillForm(bmp));
        const int bmpId = lastPageId() + 1;
        const QString clash = bmp.folder + QString("/alpha-2031-02-03-%1.bmp").arg(bmpId, 4, 10, QChar('0'));
        QVERIFY(writeFile(clash, "kept"));
        CountdownSeen countdown;
        const auto stopWatching = cancelCountdownWhenShown(&countdown);
        trigger();
        QVERIFY(waitIdle());
        QTRY_VERIFY_WITH_TIMEOUT(countdown.shown, 20000);
        stopWatching();
        QCOMPARE(countdown.label, QString("7秒"));
        QCOMPARE(countdown.maximum, 70);
        QVERIFY(!m_window->findChild<scanDelay*>()->delayScanEnabled());

        QCOMPARE(lastPageId(), bmpId);
        const SavedPage bmpPage = pageRow(bmpId);
        QCOMPARE(bmpPage.filename, clash.chopped(4) + "-001.bmp");
        QCOMPARE(bmpPage.type, QString("bmp"));
        QCOMPARE(bmpPage.resolution, 100);
        QCOMPARE(fileBytes(clash), QByteArray("kept"));
        QCOMPARE(inside().scanThread()->fileType(), QString("bmp"));
        const QByteArray bmpExpected = expectedPageFile(bmp, "bmp");
        QVERIFY(!bmpExpected.isEmpty());
        QVERIFY2(fileBytes(bmpPage.filename) == bmpExpected, "the BMP page differs from its settings");

        // A JPEG batch: the other quarter turn, a low quality, time without date, overwriting allowed,
        // no delay.
        FormValues jpg;
        jpg.fileType = "jpg";
        jpg.resolution = "150";
        jpg.rotate = 3;
        jpg.quality = 1;
        jpg.gamma = 2.2;
        jpg.folder = m_env.home() + "/settings-jpg";
        jpg.prefix = "beta";
        jpg.time = true;
        jpg.serialDigits = "6";
        jpg.cover = true;
        QVERIFY(fillForm(jpg));
        const int jpgId = lastPageId() + 1;
        const QString overwritten = jpg.folder + QString("/beta-040506-%1.jpg").arg(jpgId, 6, 10, QChar('0'));
        QVERIFY(writeFile(overwritten, "replaced"));
        trigger();
        QVERIFY(waitIdle());
        QVERIFY(!m_window->findChild<scanDelay*>()->isVisible());
        QCOMPARE(lastPageId(), jpgId);
        const SavedPage jpgPage = pageRow(jpgId);
        QCOMPARE(jpgPage.filename, overwritten);
        QCOMPARE(jpgPage.type, QString("jpg"));
        QCOMPARE(jpgPage.resolution, 150);
        QCOMPARE(inside().scanThread()->fileType(), QString("jpg"));
        const QByteArray jpgExpected = expectedPageFile(jpg, "jpg");
        QVERIFY(!jpgExpected.isEmpty());
        QVERIFY2(fileBytes(jpgPage.filename) == jpgExpected, "the JPEG page differs from its settings");

        // Automatic colour detection: a colour scan of a corner without colour becomes line art. Random
        // names, no date, no time.
        FormValues detect;
        detect.mode = 3;
        detect.paperSize = 0;
        detect.area[2] = 60;
        detect.area[3] = 8;
        detect.fileType = "bmp";
        detect.resolution = "200";
        detect.folder = m_env.home() + "/settings-detect";
        detect.prefix = "gamma";
        QVERIFY(fillForm(detect));
        const int detectId = lastPageId() + 1;
        trigger();
        QVERIFY(waitIdle());
        QCOMPARE(lastPageId(), detectId);
        const SavedPage detected = pageRow(detectId);
        QVERIFY2(
            QRegularExpression("^" + QRegularExpression::escape(detect.folder) + "/gamma--[0-9]{8}\\.bmp$")
                .match(detected.filename)
                .hasMatch(),
            qPrintable(detected.filename));
        QCOMPARE(detected.resolution, 200);
        QImageReader reader(detected.filename);
        const QImage art = reader.read();
        QVERIFY2(!art.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(art.depth(), 1);
        QCOMPARE(art.size(), QSize(472, 63));
    }

    // The delayed scan end to end: each batch that ends normally is followed by the countdown, whose end
    // runs the scan command again; Cancel in the countdown ends the chain.
    void delayedScanChainsBatchesUntilCancelled() {
        m_env.writeBackendConfig(config("usb MFP-K410\n"));
        choose("dv_mfp:usb 001:001", "MFP-K410");
        FormValues chain;
        chain.folder = m_env.home() + "/chain";
        chain.prefix = "chain";
        chain.delay = true;
        chain.delaySeconds = 1;
        QVERIFY(fillForm(chain));
        m_env.clearCallLog();
        auto starts = [this] { return m_env.callLog().filter(QRegularExpression("^start -> GOOD")).size(); };

        // Two countdowns run out by themselves; the third is cancelled. The fires are counted as they
        // happen (the GUI thread may not come back to a timer between one countdown and the next).
        scanDelay* countdown = m_window->findChild<scanDelay*>();
        int fired = 0;
        const auto counter = connect(countdown, &scanDelay::start_delayScan, this, [&] { ++fired; });
        bool cancelled = false;
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&] {
            if (fired == 2 && countdown->isVisible() && !cancelled) {
                QTest::mouseClick(countdown->findChild<QPushButton*>("cancel"), Qt::LeftButton);
                cancelled = true;
            }
        });
        poll->start(10);
        trigger();
        QTRY_VERIFY_WITH_TIMEOUT(cancelled, 60000);
        poll->stop();
        delete poll;
        QVERIFY(waitIdle());
        QVERIFY(!countdown->isVisible());
        QVERIFY(!countdown->timer()->isActive());
        QVERIFY(!countdown->delayScanEnabled());
        // Three batches: the command's own and the two the countdowns started.
        QCOMPARE(starts(), 3);
        // Nothing is left that could start a fourth batch: the countdown's timer is stopped, no request is
        // pending and no queued signal waits.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!countdown->timer()->isActive());
        QVERIFY(!inside().scanThread()->isBatchRunning());
        QCOMPARE(starts(), 3);
        QCOMPARE(fired, 2);
        disconnect(counter);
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
            connect(inside().scanThread(), &CScanThread::sign_scanNum, this, [&](int page) {
                if (page == 1 && !sent) {
                    sent = true;
                    QVERIFY(inside().scanThread()->isBatchRunning());
                    trigger();
                }
            });
        trigger();
        QTRY_VERIFY_WITH_TIMEOUT(sent, 20000);
        QVERIFY(waitIdle());
        disconnect(connection);
        const QStringList log = m_env.callLog();
        const int firstStart = int(log.indexOf(QRegularExpression("^start.*")));
        QVERIFY(firstStart > 0);
        QVERIFY2(log.mid(firstStart).filter(QRegularExpression("^set ")).isEmpty(),
                 qPrintable(log.join(" | ")));
        // One batch, so one end of paper.
        QCOMPARE(log.filter(QRegularExpression("^start -> NO_DOCS")).size(), 1);
        QVERIFY(!inside().scanThread()->isBatchRunning());
    }
};

QTEST_MAIN(TestScanCommand)
#include "test_scancommand.moc"
