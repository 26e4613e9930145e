// What the settings dialog does on its own: start states, the OK checks, Cancel, the couplings, the
// hand-over to the scan command, the log viewer and the preview, on the emulated USB scanner.
#include "MessageBoxAnswerer.h"
#include "SettingsTestSupport.h"
#include "TestEnvironment.h"

#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "settings/DeviceOptions.h"
#include "settings/PreView.h"
#include "settings/PreviewBox.h"
#include "settings/SetParam.h"
#include "settings/showLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

using namespace settingstest;

namespace {

// Holds the four area fields of the dialog in millimetres. Despite the corner-like names, the
// tests use brx and bry as the width and height of the area: a selection at 66.7 with a size of
// 13.3 is expected as {66.7, 66.7, 13.3, 13.3}, not with 80 as the far corner.
struct Area {
    double tlx, tly, brx, bry;
};

// Goes through the spin boxes, so a value is rounded and clamped by the widget as typed input
// would be, and the dialog's own handlers run after each of the four steps. Choose the paper size
// before calling this, because picking a fixed size writes these same fields.
void setArea(SetParam* d, const Area& a) {
    widget<QDoubleSpinBox>(d, "tl_x")->setValue(a.tlx);
    widget<QDoubleSpinBox>(d, "tl_y")->setValue(a.tly);
    widget<QDoubleSpinBox>(d, "br_x")->setValue(a.brx);
    widget<QDoubleSpinBox>(d, "br_y")->setValue(a.bry);
}

// Returns tl_x, tl_y, br_x, br_y in that order, as the spin boxes hold them after rounding. That
// is why the expected lists can name short decimals such as 66.7 for a computed 66.67.
QList<double> areaOf(SetParam* d) {
    return {widget<QDoubleSpinBox>(d, "tl_x")->value(), widget<QDoubleSpinBox>(d, "tl_y")->value(),
            widget<QDoubleSpinBox>(d, "br_x")->value(), widget<QDoubleSpinBox>(d, "br_y")->value()};
}

// Reads the group that OK writes for the default model; the group name is spelled out here and has
// to match UsbModel. A missing key gives an empty string, so comparing with a concrete value also
// shows that the key was written.
QString stored(const QString& key) {
    QSettings s(settingsPath(), QSettings::IniFormat);
    return s.value("MFP-K410/" + key).toString();
}

// Replaces the whole file. A failed open ends the test program through qFatal instead of failing
// one test, since nothing after it would have a meaningful input. The file is closed on return, so
// the text is on disk for the dialog to read.
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text);
}

// The user log with this text and these permissions, reachable for FilesAsAnotherUser.
QString writeLog(const QByteArray& text, QFile::Permissions permissions) {
    const QString path = FixedPaths::userLogFile();
    writeText(path, text);
    // The permissions come after the text: a log that is to be read-only could not be opened for
    // writing once they are set, at least not by an ordinary user.
    QFile::setPermissions(path, permissions);
    FilesAsAnotherUser::openPathTo(path);
    return path;
}

// The log's bytes, read after its owner may read and write it again.
QByteArray logBytes() {
    QFile::setPermissions(FixedPaths::userLogFile(), QFile::ReadOwner | QFile::WriteOwner);
    QFile file(FixedPaths::userLogFile());
    // The marker text makes a failed open differ from an empty log, so a comparison fails with a
    // readable reason instead of passing for a log that is expected to be empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

// Runs every test against one SANE session and the global `device`, which stays open from one test
// to the next. Each test builds its own dialog, while init() removes the files a former test may
// have left and cleanup() puts the emulated scanner back. A test that changes the scanner must
// therefore set m_scannerChanged, directly or through changeScanner().
class TestDialogBehaviour : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // True from the moment a test touches the backend's configuration or override until cleanup()
    // has reopened the device with the defaults.
    bool m_scannerChanged = false;

    // These backend lines after the default ones, and the device opened again with its new options.
    void changeScanner(const QString& lines) {
        // Set before the configuration is written, so cleanup() restores the scanner even if the
        // reopening below fails.
        m_scannerChanged = true;
        env.writeBackendConfig(TestEnvironment::defaultBackendConfig() + lines + "\n");
        QVERIFY(openDevice());
    }

private Q_SLOTS:
    void initTestCase() {
        // The session has to exist before a device can be opened, since SANE allows no other call
        // before sane_init.
        startSane();
        QVERIFY(openDevice());
    }
    void cleanupTestCase() { stopSane(); }
    void init() {
        // Without settings files the next dialog starts from factory values, which the tests rely
        // on: paper size entry 3, an area of 210 x 297, gamma 100 and the prefix "IMAGE".
        removeSettings();
        QFile::remove(FixedPaths::userLogFile());
        // The open device is reused between tests; it is opened here only when the global pointer
        // is null.
        if (!device)
            QVERIFY(openDevice());
    }
    // Tests that change the emulated scanner leave it as it was, also when they fail.
    void cleanup() {
        if (m_scannerChanged) {
            // The override and the configuration are both put back before the device is reopened,
            // so that the new handle gets the default options.
            TestEnvironment::setBackendOverride(QString());
            env.writeBackendConfig(TestEnvironment::defaultBackendConfig());
            QVERIFY(openDevice());
            // Reached only after a successful reopening. If QVERIFY fails above, the flag stays
            // set and the cleanup of the next test tries again.
            m_scannerChanged = false;
        }
    }

    void stateAfterConstruction() {
        // Builds the dialog directly instead of through openDialog(), so no device has filled it
        // yet. The mode and source lists are therefore empty, while lists that belong to the form,
        // such as the six resolutions and nine paper sizes, are already there.
        SetParam dialog;
        QCOMPARE(dialog.size(), QSize(610, 715));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QCOMPARE(widget<QTabWidget>(&dialog, "tabWidget")->currentIndex(), 0);
        QCOMPARE(widget<QTabWidget>(&dialog, "tabWidget")->count(), 5);
        QCOMPARE(widget<QComboBox>(&dialog, "mode")->count(), 0);
        QCOMPARE(widget<QComboBox>(&dialog, "source")->count(), 0);
        QCOMPARE(widget<QComboBox>(&dialog, "resolution_gengel_slide")->count(), 6);
        QCOMPARE(widget<QComboBox>(&dialog, "paper_size")->currentIndex(), 0);
        QCOMPARE(widget<QComboBox>(&dialog, "paper_size")->count(), 9);
        QCOMPARE(widget<QComboBox>(&dialog, "image_num_length")->currentText(), QString("4"));
        QVERIFY(widget<QWidget>(&dialog, "fixed_sizesetting")->isEnabled());
        QVERIFY(widget<QPushButton>(&dialog, "preview")->isHidden());
        QVERIFY(widget<QPushButton>(&dialog, "showlog")->isHidden());
        QVERIFY(widget<QWidget>(&dialog, "fixed_sizesetting_preview")->isHidden());
        QVERIFY(!widget<QWidget>(&dialog, "time_delay_widget")->isEnabled());
        QVERIFY(!widget<QWidget>(&dialog, "background_widget")->isEnabled());
        QVERIFY(!widget<QWidget>(&dialog, "tl_x")->isEnabled());
        QVERIFY(!widget<QWidget>(&dialog, "comboBox")->isEnabled());
        QVERIFY(!widget<QWidget>(&dialog, "widget_preview_box")->isEnabled());
        auto* address = widget<QLineEdit>(&dialog, "printerAddressLineEdit");
        QVERIFY(!address->isEnabled());
        QCOMPARE(address->placeholderText(), QString("Please enter scaner IP"));
        QVERIFY(widget<QRadioButton>(&dialog, "USB_set")->isChecked());
        QCOMPARE(widget<QLineEdit>(&dialog, "pwd_edit")->text(), env.home() + "/vkd-scan-image/");
        // Building the form ran none of the handlers: the resolution handler would have taken entry 0
        // ("100") for the device.
        QCOMPARE(dialog.getResolution(), QString());
        // Limits typing in the prefix field to 30 characters. This is separate from the check
        // behind OK, which accepts up to 100.
        QCOMPARE(widget<QLineEdit>(&dialog, "name_before")->maxLength(), 30);
        QCOMPARE(widget<QSpinBox>(&dialog, "time_delay_value")->value(), 10);
        QVERIFY(widget<QSpinBox>(&dialog, "time_delay_value")->isReadOnly());
        // The form's own couplings.
        widget<QCheckBox>(&dialog, "time_delay_b")->setChecked(true);
        QVERIFY(widget<QWidget>(&dialog, "time_delay_widget")->isEnabled());
        // The scroll bar is the input here and the read-only spin box only displays it: 17 set on
        // the bar must appear in the box.
        widget<QScrollBar>(&dialog, "time_delay_set")->setValue(17);
        QCOMPARE(widget<QSpinBox>(&dialog, "time_delay_value")->value(), 17);
        widget<QSpinBox>(&dialog, "brightness_val")->setValue(-40);
        QCOMPARE(widget<QSlider>(&dialog, "brightness")->value(), -40);
        // Unlike the brightness pair above, this spin box does not drive its scroll bar: 3 in the
        // box leaves the bar at 0. Code that needs the sensitivity should be tested by moving the
        // bar, as handOver() does.
        widget<QSpinBox>(&dialog, "background_processing_sensitivity_value")->setValue(3);
        QCOMPARE(widget<QScrollBar>(&dialog, "background_processing_sensitivity")->value(), 0);
    }

    // Each row describes one press of OK. The width and height columns go into br_x and br_y. When
    // the message is empty the press must be accepted, and the icon, parent, tab and reset columns
    // are then not looked at.
    void okChecks_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("parented");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("areaReset");
        // Kept as int because the icon column is an int; okChecks() converts the icon it saw in
        // the same way before comparing.
        const int info = QMessageBox::Information, critical = QMessageBox::Critical;
        const QString flatbed =
            "The maximum scanning range of the Flatbed is 216 * 297 (mm), please reset it";
        const QString zero = "The width/height of the paper cannot be 0 (mm), please reset it ";
        const QString badAddress = "Please enter a correct IP address";
        QTest::newRow("accepted") << "IMAGE"
                                  << "Flatbed" << 210.0 << 297.0 << false << ""
                                  << "" << 0 << false << 0 << false;
        QTest::newRow("empty prefix") << ""
                                      << "Auto" << 210.0 << 297.0 << false << ""
                                      << "" << 0 << false << 0 << false;
        // The tilde is found although a full stop stands before it. This message has no parent
        // window, leads to tab 3 where the prefix is edited, and leaves the scan area alone.
        QTest::newRow("prefix tilde before full stop")
            << "a.b~"
            << "Auto" << 210.0 << 297.0 << false << ""
            << "文件名字不能含有\"~\"" << info << false << 3 << false;
        QTest::newRow("parentheses allowed in a prefix") << "a(b)"
                                                         << "Auto" << 210.0 << 297.0 << false << ""
                                                         << "" << 0 << false << 0 << false;
        // 297.1 is just 0.1 mm above the flatbed's limit, while the "accepted" row shows that
        // 297.0 itself still passes. The refusal switches to tab 1 and resets the area.
        QTest::newRow("flatbed too high")
            << "IMAGE"
            << "Flatbed" << 210.0 << 297.1 << false << "" << flatbed << critical << true << 1 << true;
        // The same kind of excess height passes here, 356 against 297, because the limit belongs
        // to the chosen source and not to the area fields as such.
        QTest::newRow("feeder may be higher") << "IMAGE"
                                              << "Automatic Document Feeder" << 210.0 << 356.0 << false << ""
                                              << "" << 0 << false << 0 << false;
        // Breaks two rules at once, a width of 0 and a height above 297. Only the flatbed message
        // may appear, which fixes the order of the checks.
        QTest::newRow("flatbed test first")
            << "IMAGE"
            << "Flatbed" << 0.0 << 300.0 << false << "" << flatbed << critical << true << 1 << true;
        QTest::newRow("zero width") << "IMAGE"
                                    << "Auto" << 0.0 << 297.0 << false << "" << zero << critical << true << 1
                                    << true;
        // Both sides are 0, yet okChecks() expects exactly one message box, so the check must not
        // report width and height separately.
        QTest::newRow("both zero, one message")
            << "IMAGE"
            << "Auto" << 0.0 << 0.0 << false << "" << zero << critical << true << 1 << true;
        // The address has four numeric parts and is still refused because its last part is 255. An
        // address error stays on tab 0 and keeps the area as entered.
        QTest::newRow("address 255 refused")
            << "IMAGE"
            << "Auto" << 210.0 << 297.0 << true << "192.0.2.255" << badAddress << info << true << 0 << false;
        QTest::newRow("three parts refused")
            << "IMAGE"
            << "Auto" << 210.0 << 297.0 << true << "192.0.2" << badAddress << info << true << 0 << false;
        // The address text is only checked for a network connection, so leftover text in the
        // disabled field must not block OK on USB.
        QTest::newRow("usb ignores the address") << "IMAGE"
                                                 << "Auto" << 210.0 << 297.0 << false << "garbage"
                                                 << "" << 0 << false << 0 << false;
    }
    // Fills a fresh dialog from the row, presses OK once, and then follows one of two paths. An
    // accepted press closes the dialog and stores the values; a refused one shows a single
    // message, moves to the tab concerned and stores nothing.
    void okChecks() {
        QFETCH(QString, prefix);
        QFETCH(QString, source);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(bool, network);
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QFETCH(bool, parented);
        QFETCH(int, tab);
        QFETCH(bool, areaReset);
        auto dialog = openDialog();
        dialog->show();
        // Entry 0 is the custom size. It has to be chosen before the area is set, since the dialog
        // starts on a fixed size whose fields are locked.
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
        widget<QLineEdit>(dialog.get(), "name_before")->setText(prefix);
        widget<QComboBox>(dialog.get(), "source")->setCurrentText(source);
        // A combo box that is not editable ignores a text it does not contain. Without this
        // comparison a misspelt source would silently test the former one.
        QCOMPARE(widget<QComboBox>(dialog.get(), "source")->currentText(), source);
        // The offsets 5 and 6 are there to be recognised afterwards: a reset area has 0 and 0 in
        // their place, even in rows where the width and height would look the same.
        setArea(dialog.get(), {5, 6, width, height});
        widget<QRadioButton>(dialog.get(), network ? "IP_set" : "USB_set")->click();
        widget<QLineEdit>(dialog.get(), "printerAddressLineEdit")->setText(address);

        MessageBoxAnswerer answerer;
        // The answer has to be queued before the click, because a modal message box keeps the
        // click from returning until it is closed. Accepted rows queue nothing and check below
        // that no box was seen.
        if (!message.isEmpty())
            answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        if (message.isEmpty()) {
            QCOMPARE(answerer.seen().size(), 0);
            QVERIFY(!dialog->isVisible());
            QCOMPARE(stored("name_before"), prefix);
            // QString::number() writes 297.0 as "297" and 356.0 as "356", the same short form that
            // is expected in the settings file.
            QCOMPARE(stored("br_y"), QString::number(height));
            return;
        }
        // From here on the press was refused. The tab shown and the state of the area tell which
        // check caught it.
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, QString("Prompt"));
        QCOMPARE(answerer.seen().at(0).text, message);
        QCOMPARE(int(answerer.seen().at(0).icon), icon);
        QCOMPARE(answerer.seen().at(0).hasParent, parented);
        QVERIFY(dialog->isVisible());
        QCOMPARE(widget<QTabWidget>(dialog.get(), "tabWidget")->currentIndex(), tab);
        QCOMPARE(areaOf(dialog.get()),
                 areaReset ? QList<double>({0, 0, 210, 297}) : QList<double>({5, 6, width, height}));
        QCOMPARE(widget<QComboBox>(dialog.get(), "paper_size")->currentIndex(), 0);
        // The 297 compared here is already in the file before OK is pressed: init() removed the
        // settings, and opening the dialog wrote the factory values again.
        QCOMPARE(stored("br_y"), QString("297")); // nothing was stored
        dialog->hide();
    }

    // Calls the prefix check without a dialog or a device. The limit is inclusive, so 100
    // characters pass and 101 fail. The reason is written to the caller's buffer as UTF-8, where
    // each Chinese character takes three bytes, so the buffer must be larger than the visible
    // length suggests.
    void prefixCheckLimits() {
        char message[128] = {};
        QVERIFY(SetParam::fileNameFormatIsEnabled(QString(100, 'a'), message, 100));
        QVERIFY(!SetParam::fileNameFormatIsEnabled(QString(101, 'a'), message, 100));
        QCOMPARE(QString::fromUtf8(message), QString("文件命名长度不能超过100个字符"));
        QVERIFY(SetParam::fileNameFormatIsEnabled("名字 +-_=()", message, 100));
    }

    // OK is the default button: Return presses it from a field, and also after another button was used.
    void returnPressesOk() {
        // The test presses Return twice: first from a text field, then from a push button that
        // holds the focus. The second case matters because a button in a QDialog can become the
        // one that Return presses, simply by having the focus.
        auto dialog = openDialog();
        dialog->show();
        // Key events and focus depend on the window being active, so the test waits for that
        // before it sets the focus.
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        auto* prefix = widget<QLineEdit>(dialog.get(), "name_before");
        prefix->setFocus();
        QTest::keyClicks(prefix, "typed");
        QTest::keyClick(prefix, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        // The keys are appended to the factory prefix, as setting the focus from code does not
        // select the text. The stored value is therefore "IMAGEtyped".
        QCOMPARE(stored("name_before"), QString("IMAGE") + "typed");

        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        MessageBoxAnswerer answerer;
        // Escape closes the name dialog without adding a template. What remains from the click is
        // the focus on "template_add", which the second half of the test needs.
        answerer.handleDialog([](QDialog* names) { QTest::keyClick(names, Qt::Key_Escape); });
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_add"), Qt::LeftButton);
        QCOMPARE(answerer.pending(), 0);
        // Return now goes to OK, not to "add" again; a second name dialog would be answered here.
        bool secondNameDialog = false;
        // This handler is a trap and should stay unused. If Return pressed "add" again, it would
        // note that and close the extra dialog so that the test can go on to report it.
        answerer.handleDialog([&secondNameDialog](QDialog* names) {
            secondNameDialog = true;
            QTest::keyClick(names, Qt::Key_Escape);
        });
        // A new value is needed to tell the two saves apart: finding 25 in the file shows that the
        // second Return stored the settings again.
        widget<QSlider>(dialog.get(), "brightness")->setValue(25);
        // The offscreen platform has no window manager to give the activation back.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        // Makes sure the key really goes to the "add" button. With the focus elsewhere, the test
        // would pass without covering the case it is meant for.
        QCOMPARE(focused->objectName(), QString("template_add"));
        QTest::keyClick(focused, Qt::Key_Return);
        QVERIFY(!secondNameDialog);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(stored("brightness"), QString("25"));
        // Drops the unused trap, so that it cannot answer a later dialog.
        answerer.clear();
        QVERIFY(widget<QPushButton>(dialog.get(), "sure")->isDefault());
    }

    // Changes values of several kinds and cancels. The paper size goes from entry 4 back to 3, and
    // with it the area from 148 x 210 to 210 x 297. The scan delay is the exception: it applies to
    // the running program and survives Cancel.
    void cancelRevertsButKeepsTheDelay() {
        auto dialog = openDialog();
        dialog->show();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(4);
        widget<QSlider>(dialog.get(), "gamma_set")->setValue(57);
        widget<QLineEdit>(dialog.get(), "pwd_edit")->setText("/elsewhere");
        widget<QCheckBox>(dialog.get(), "time_delay_b")->setChecked(true);
        widget<QScrollBar>(dialog.get(), "time_delay_set")->setValue(3);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "cancel"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(widget<QComboBox>(dialog.get(), "paper_size")->currentIndex(), 3);
        QCOMPARE(areaOf(dialog.get()), QList<double>({0, 0, 210, 297}));
        QCOMPARE(widget<QSlider>(dialog.get(), "gamma_set")->value(), 100);
        QCOMPARE(widget<QLineEdit>(dialog.get(), "pwd_edit")->text(), env.home() + "/vkd-scan-image/");
        // Both start out different from the expected result, so the test fails if
        // getDelayScanSetting() leaves either of them untouched.
        bool delayed = false;
        int seconds = 0;
        dialog->getDelayScanSetting(delayed, seconds);
        QVERIFY(delayed);
        QCOMPARE(seconds, 3);
        // Cancel restores the widgets from the stored settings and must not write the discarded
        // gamma of 57 to the file.
        QCOMPARE(stored("gamma"), QString("100"));

        // The title-bar close reverts the same way.
        dialog->show();
        widget<QSlider>(dialog.get(), "contrast")->setValue(9);
        // close() takes the same path as the window's title bar button, which does not go through
        // the "cancel" button's click.
        dialog->close();
        QCOMPARE(widget<QSlider>(dialog.get(), "contrast")->value(), 0);
    }

    // Sets the widgets and reads them back through the two getters that the scan command uses. No
    // OK is pressed, so the getters answer from the widgets and not from the settings file.
    void handOver() {
        auto dialog = openDialog();
        widget<QLineEdit>(dialog.get(), "name_before")->setText("doc");
        widget<QComboBox>(dialog.get(), "dateformat")->setCurrentIndex(3);
        widget<QCheckBox>(dialog.get(), "image_time")->setChecked(true);
        widget<QComboBox>(dialog.get(), "image_num_length")->setCurrentIndex(5);
        widget<QCheckBox>(dialog.get(), "image_cover")->setChecked(true);
        QString nameb, dateformat;
        // The output variables start with values opposite to the expected ones. An argument that a
        // getter forgets to fill, or fills in the wrong position, is then more likely to show up.
        bool date = false, time = false, cover = false;
        int serial = -1;
        dialog->getNameFormat(nameb, dateformat, date, time, serial, cover);
        QCOMPARE(nameb, QString("doc"));
        QCOMPARE(dateformat, QString("MM-dd-yyyy"));
        QVERIFY(date);
        QVERIFY(time);
        // The getter hands over the number of digits, not the list index: index 5 gives 6.
        QCOMPARE(serial, 6);
        QVERIFY(cover);
        // Without the serial number the save thread names pages by random numbers.
        widget<QCheckBox>(dialog.get(), "image_number")->setChecked(false);
        dialog->getNameFormat(nameb, dateformat, date, time, serial, cover);
        QCOMPARE(serial, 0);

        // The list shows "1200*1200", but the scan command receives the number 1200 and
        // getResolution() gives the text "1200".
        widget<QComboBox>(dialog.get(), "resolution_gengel_slide")->setCurrentText("1200*1200");
        widget<QDoubleSpinBox>(dialog.get(), "gamma_value")->setValue(1.15);
        widget<QComboBox>(dialog.get(), "filetype")->setCurrentIndex(1);
        widget<QSlider>(dialog.get(), "image_quality_set")->setValue(1);
        widget<QComboBox>(dialog.get(), "rotate")->setCurrentIndex(3);
        widget<QCheckBox>(dialog.get(), "imprevention")->setChecked(true);
        widget<QComboBox>(dialog.get(), "background_processing")->setCurrentIndex(1);
        widget<QScrollBar>(dialog.get(), "background_processing_sensitivity")->setValue(2);
        widget<QComboBox>(dialog.get(), "background_processing_setting")->setCurrentIndex(1);
        // The address is handed over even though the connection is USB, as `connect` comes back
        // false below. A caller has to look at `connect` before it uses the address.
        widget<QLineEdit>(dialog.get(), "printerAddressLineEdit")->setText("10.0.0.7");
        bool colordetection = true, connect = true, rmgray = false, imprevention = false;
        float gamma = 0;
        int filetype = -1, quality = -1, resolution = -1, rotate = -1, bg = -1, bgs = -1, bgset = -1;
        QString path, address;
        dialog->getImageConfig(colordetection, gamma, connect, rmgray, filetype, path, address, quality,
                               resolution, rotate, imprevention, bg, bgs, bgset);
        QVERIFY(!colordetection);
        // The spin box holds a double and the getter returns a float, so the expected value is
        // written as a float too.
        QCOMPARE(gamma, 1.15f);
        QVERIFY(!connect);
        QVERIFY(rmgray);
        QCOMPARE(filetype, 1);
        QCOMPARE(path, env.home() + "/vkd-scan-image/");
        QCOMPARE(address, QString("10.0.0.7"));
        QCOMPARE(quality, 1);
        QCOMPARE(resolution, 1200);
        QCOMPARE(dialog->getResolution(), QString("1200"));
        QCOMPARE(rotate, 3);
        QVERIFY(imprevention);
        QCOMPARE(bg, 1);
        QCOMPARE(bgs, 2);
        QCOMPARE(bgset, 1);
        // Compares pointers: the getter returns the dialog's own combo box, so whoever changes it
        // through this pointer changes the dialog.
        QCOMPARE(dialog->getresolution(), widget<QComboBox>(dialog.get(), "resolution_gengel_slide"));
    }

    // Covers the widgets that follow each other inside the dialog. Most of these pairs react in
    // both directions or lock one another, so a change to one handler can easily disturb a value
    // set through the other.
    void couplings() {
        auto dialog = openDialog();
        auto* gammaSlider = widget<QSlider>(dialog.get(), "gamma_set");
        auto* gammaValue = widget<QDoubleSpinBox>(dialog.get(), "gamma_value");
        // In double arithmetic 1.15 * 100 is 114.99999999999999, so the conversion to a slider
        // position has to round. Cutting off the decimals would give 114, and the slider would
        // then pull the spin box back to 1.14.
        gammaValue->setValue(1.15);
        QCOMPARE(gammaSlider->value(), 115);
        QCOMPARE(gammaValue->value(), 1.15);
        gammaSlider->setValue(57);
        QCOMPARE(gammaValue->value(), 0.57);
        // Moves the slider through each position from 30 to 300. The slider sets the spin box, and
        // the spin box answers by setting the slider; any position that does not survive this
        // round trip would jump by one. 57 is such a candidate, as 0.57 * 100 is slightly below
        // 57.
        for (int v = 30; v <= 300; ++v) {
            gammaSlider->setValue(v);
            QCOMPARE(gammaSlider->value(), v);
        }

        auto* paper = widget<QComboBox>(dialog.get(), "paper_size");
        paper->setCurrentIndex(4);
        QVERIFY(!widget<QWidget>(dialog.get(), "fixed_sizesetting")->isEnabled());
        QCOMPARE(areaOf(dialog.get()), QList<double>({0, 0, 148, 210}));
        // Going back to the custom size only unlocks the fields. The numbers of the last fixed
        // size stay, so the user can start from them.
        paper->setCurrentIndex(0);
        QVERIFY(widget<QWidget>(dialog.get(), "fixed_sizesetting")->isEnabled());
        QCOMPARE(areaOf(dialog.get()), QList<double>({0, 0, 148, 210}));
        // The sizes of entries 1 to 8 in millimetres, with entry i at position i - 1. Entry 0 has
        // none because it is the custom size. The order must match the list in the form.
        const QList<QList<double>> sizes = {{54, 90},   {80, 170},  {210, 297}, {148, 210},
                                            {105, 148}, {215, 280}, {176, 250}, {125, 176}};
        for (int i = 1; i <= 8; ++i) {
            paper->setCurrentIndex(i);
            // mid(2) drops the two offsets and leaves the width and height to compare.
            QCOMPARE(areaOf(dialog.get()).mid(2), sizes.at(i - 1));
        }

        auto* tabs = widget<QTabWidget>(dialog.get(), "tabWidget");
        // The preview button is shown only while the tab it belongs to is open: visible on tab 2,
        // hidden again on tab 3.
        tabs->setCurrentIndex(2);
        QVERIFY(!widget<QPushButton>(dialog.get(), "preview")->isHidden());
        tabs->setCurrentIndex(3);
        QVERIFY(widget<QPushButton>(dialog.get(), "preview")->isHidden());

        widget<QComboBox>(dialog.get(), "background_processing")->setCurrentIndex(1);
        QVERIFY(widget<QWidget>(dialog.get(), "background_widget")->isEnabled());
        widget<QComboBox>(dialog.get(), "filetype")->setCurrentIndex(1);
        QVERIFY(!widget<QWidget>(dialog.get(), "widget_quality")->isEnabled());
        widget<QComboBox>(dialog.get(), "filetype")->setCurrentIndex(0);
        QVERIFY(widget<QWidget>(dialog.get(), "widget_quality")->isEnabled());

        auto* address = widget<QLineEdit>(dialog.get(), "printerAddressLineEdit");
        widget<QRadioButton>(dialog.get(), "IP_set")->click();
        QVERIFY(address->isEnabled());
        widget<QRadioButton>(dialog.get(), "USB_set")->click();
        QVERIFY(!address->isEnabled());

        // Loading a template shows the connection the backend is configured for, whatever the template
        // remembers; a network connection checks the button without enabling the address field.
        {
            // The braces matter: QSettings writes its changes to the file at the latest when it is
            // destroyed, so the group "net" is on disk before loadConfig() reads it.
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("net/connect_mode", "1");
            s.setValue("net/IP", "10.0.0.9");
        }
        dialog->loadConfig("net");
        QVERIFY(widget<QRadioButton>(dialog.get(), "USB_set")->isChecked());
        QCOMPARE(address->text(), QString());
        env.writeBackendConfig(
            TestEnvironment::defaultBackendConfig().replace("tcp MFP-K4xx", "tcp 10.0.0.7"));
        // The device is not reopened in between. The new address is found by reading the backend's
        // configuration again, so the same template now shows 10.0.0.7.
        dialog->loadConfig("net");
        QVERIFY(widget<QRadioButton>(dialog.get(), "IP_set")->isChecked());
        QCOMPARE(address->text(), QString("10.0.0.7"));
        QVERIFY(!address->isEnabled());
        env.writeBackendConfig(TestEnvironment::defaultBackendConfig());
    }

    // Stores a brightness of 70 and then presses the defaults button. The widgets go back to 0
    // while the file keeps 70, so a user who dislikes the defaults can still cancel.
    void restoreDefaultsLoadsTheFactoryGroup() {
        auto dialog = openDialog();
        widget<QSlider>(dialog.get(), "brightness")->setValue(70);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        QCOMPARE(stored("brightness"), QString("70"));
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "default_setting"), Qt::LeftButton);
        QCOMPARE(widget<QSlider>(dialog.get(), "brightness")->value(), 0);
        QCOMPARE(stored("brightness"), QString("70")); // only OK stores it
    }

    void folderChooser() {
        auto dialog = openDialog();
        auto* folder = widget<QLineEdit>(dialog.get(), "pwd_edit");
        const QString before = folder->text();
        const QString chosen = env.home() + "/chosen";
        QVERIFY(QDir().mkpath(chosen));
        MessageBoxAnswerer answerer;
        QString title;
        bool directoriesOnly = false, detailed = false, opens = false;
        // Runs while the chooser is open inside the click below. The findings are copied into
        // local variables and compared after the click, because the chooser cannot be relied on
        // once it is closed.
        answerer.handleDialog([&](QDialog* d) {
            auto* chooser = qobject_cast<QFileDialog*>(d);
            // Any other kind of dialog is closed at once, so that the click returns. The title
            // then stays empty and the comparison below fails.
            if (!chooser)
                return d->reject();
            title = chooser->windowTitle();
            directoriesOnly = chooser->fileMode() == QFileDialog::Directory &&
                              chooser->testOption(QFileDialog::ShowDirsOnly);
            detailed = chooser->viewMode() == QFileDialog::Detail;
            opens = chooser->acceptMode() == QFileDialog::AcceptOpen;
            // The chooser is moved to another folder before it is rejected. This shows that
            // looking around in it does not change the field; only accepting does.
            chooser->setDirectory(chosen);
            chooser->reject();
        });
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "m_selectpath"), Qt::LeftButton);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(title, QString("Browse folders"));
        QVERIFY(directoriesOnly);
        QVERIFY(detailed);
        QVERIFY(opens);
        QCOMPARE(folder->text(), before);
        // The tooltip repeats the path so that a long one can be read in full, and it has to
        // follow the field, both here and after a folder is accepted.
        QCOMPARE(folder->toolTip(), before);

        // Escape leaves it as well.
        answerer.handleDialog([&](QDialog* d) {
            qobject_cast<QFileDialog*>(d)->setDirectory(chosen);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "m_selectpath"), Qt::LeftButton);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(folder->text(), before);

        // Accepting takes the chosen folder, without a trailing "/".
        answerer.chooseFile(chosen);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "m_selectpath"), Qt::LeftButton);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(folder->text(), chosen);
        QCOMPARE(folder->toolTip(), chosen);
    }

    // Follows one log through three presses of the button: no file yet, three lines that are
    // cleared, and the cleared file. Changes to the log must show on the next opening, as the same
    // dialog is used throughout.
    void logViewer() {
        auto dialog = openDialog();
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        // The slot is called by name because the log button is hidden in the dialog and cannot be
        // clicked. A renamed slot would not fail to compile; it would show up as missing messages
        // here.
        QMetaObject::invokeMethod(dialog.get(), "on_showlog_clicked");
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, QString("No logs to view"));
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Critical);
        QVERIFY(!answerer.seen().at(0).hasParent);

        // The last line has no line break and still has to be listed.
        writeText(FixedPaths::userLogFile(), "A\nB\nC");
        QStringList shown;
        answerer.handleDialog([&shown](QDialog* viewer) {
            auto* list = viewer->findChild<QListWidget*>("listWidget");
            for (int i = 0; i < list->count(); ++i)
                shown << list->item(i)->text();
            QTest::mouseClick(viewer->findChild<QPushButton*>("clear"), Qt::LeftButton);
            QTest::mouseClick(viewer->findChild<QPushButton*>("close"), Qt::LeftButton);
        });
        QMetaObject::invokeMethod(dialog.get(), "on_showlog_clicked");
        // The newest line comes first, so the file's A, B, C is shown as C, B, A.
        QCOMPARE(shown, QStringList({"C", "B", "A"}));
        QFile file(FixedPaths::userLogFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Clearing leaves a single line break instead of an empty file. That is why the next
        // opening lists one empty entry and not the message about missing logs.
        QCOMPARE(file.readAll(), QByteArray("\n"));
        file.close();

        // Now one empty line; closing leaves the file as it is.
        shown.clear();
        answerer.handleDialog([&shown](QDialog* viewer) {
            auto* list = viewer->findChild<QListWidget*>("listWidget");
            for (int i = 0; i < list->count(); ++i)
                shown << list->item(i)->text();
            QTest::mouseClick(viewer->findChild<QPushButton*>("close"), Qt::LeftButton);
        });
        QMetaObject::invokeMethod(dialog.get(), "on_showlog_clicked");
        QCOMPARE(shown, QStringList({""}));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("\n"));
    }

    // The file is emptied only by "close" after "clear" in the same opening; "return" is "close".
    void logViewerEmptiesOnlyAfterClear_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QStringList>("steps"); // "open" starts another opening of the viewer
        QTest::addColumn<QByteArray>("after");
        const QByteArray log = "A\nB\nC\n";
        QTest::newRow("clear, close") << log << QStringList{"open", "clear", "close"} << QByteArray("\n");
        QTest::newRow("clear, escape") << log << QStringList{"open", "clear", "escape"} << log;
        QTest::newRow("clear, window close") << log << QStringList{"open", "clear", "window"} << log;
        QTest::newRow("return closes") << log << QStringList{"open", "return"} << log;
        QTest::newRow("clear, return") << log << QStringList{"open", "clear", "return"} << QByteArray("\n");
        // Without "clear" even an empty log is left alone; it must not gain the line break that
        // emptying writes.
        QTest::newRow("empty log, close") << QByteArray() << QStringList{"open", "close"} << QByteArray();
        // "Clear" is remembered only while the viewer is open. The first opening clears and
        // escapes, and the second one closes without clearing, so the log must still have its
        // three lines.
        QTest::newRow("clear in an earlier opening")
            << log << QStringList{"open", "clear", "escape", "open", "close"} << log;
    }
    void logViewerEmptiesOnlyAfterClear() {
        QFETCH(QByteArray, log);
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, after);
        writeText(FixedPaths::userLogFile(), log);
        auto dialog = openDialog();
        MessageBoxAnswerer answerer;
        // Splits the steps at each "open": {"open", "clear", "escape", "open", "close"} becomes
        // {{"clear", "escape"}, {"close"}}. A row has to begin with "open", since a step needs an
        // opening to be added to.
        QList<QStringList> openings;
        for (const QString& step : steps) {
            if (step == "open")
                openings.append(QStringList());
            else
                openings.last() << step;
        }
        for (const QStringList& opening : openings) {
            bool closed = false;
            answerer.handleDialog([&](QDialog* viewer) {
                for (const QString& step : opening) {
                    if (step == "clear")
                        QTest::mouseClick(viewer->findChild<QPushButton*>("clear"), Qt::LeftButton);
                    else if (step == "close")
                        QTest::mouseClick(viewer->findChild<QPushButton*>("close"), Qt::LeftButton);
                    else if (step == "escape")
                        QTest::keyClick(viewer, Qt::Key_Escape);
                    else if (step == "return")
                        QTest::keyClick(viewer, Qt::Key_Return);
                    else if (step == "window")
                        viewer->close();
                }
                // Noted before the fallback below, so that a viewer which ignored the last step is
                // reported. The fallback then closes it, as the call that opened it would
                // otherwise never return.
                closed = !viewer->isVisible();
                if (!closed)
                    viewer->reject();
            });
            QMetaObject::invokeMethod(dialog.get(), "on_showlog_clicked");
            QCOMPARE(answerer.pending(), 0);
            QVERIFY(closed);
        }
        QCOMPARE(answerer.seen().size(), 0);
        QFile file(FixedPaths::userLogFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), after);
    }

    // A log that cannot be read is reported and never overwritten, by the button or by the viewer itself.
    void unreadableLogIsKept() {
        // Write permission without read permission, for owner, group and others alike. Whichever
        // of these applies to the user running the test, reading is refused while overwriting
        // would still be possible, which is the dangerous combination for a log.
        const QString path = writeLog("A\nB\n", QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
        auto dialog = openDialog();
        auto* viewer = dialog->findChild<showLog*>();
        QVERIFY(viewer);
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        // The viewer must not open; if it does, this closes it again so the test can report it.
        bool viewerShown = false;
        // The timer also fires inside the event loop of a modal dialog. Should the viewer open,
        // the test gets control back through it instead of waiting forever.
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, viewer, [&viewerShown, viewer] {
            if (viewer->isVisible()) {
                viewerShown = true;
                viewer->reject();
            }
        });
        watcher.start(20);
        {
            // The block limits the change of user. logBytes() afterwards changes the file's
            // permissions, which takes the owner or root.
            FilesAsAnotherUser nobody;
            QMetaObject::invokeMethod(dialog.get(), "on_showlog_clicked");
            QCOMPARE(answerer.seen().size(), 1);
            QVERIFY(answerer.seen().at(0).text.startsWith("The log " + path + " cannot be read: "));
            QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Critical);
            QVERIFY(!viewerShown);
            watcher.stop();
            // Removes the first message from the record before the second half, in which the
            // viewer is used without the dialog's button and its check.
            answerer.clear();

            // The viewer alone: an empty list from an unreadable file, closed with "close".
            viewer->showUserLog(path);
            QVERIFY(!viewer->readError().isEmpty());
            viewer->show();
            QCOMPARE(viewer->findChild<QListWidget*>("listWidget")->count(), 0);
            // The list is empty because reading failed, not because of "clear". Closing must not
            // take the one for the other and empty the file.
            QTest::mouseClick(viewer->findChild<QPushButton*>("close"), Qt::LeftButton);
            QVERIFY(!viewer->isVisible());
        }
        QCOMPARE(logBytes(), QByteArray("A\nB\n"));
    }

    // A log that cannot be written: "clear" then "close" says so and keeps the viewer open.
    void unwritableLogIsReported() {
        // The reverse of the unreadable case: everybody may read the log and nobody may write it.
        // The viewer opens normally, and the failure only comes when "close" tries to empty the
        // file.
        const QString path = writeLog("A\nB\n", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        auto dialog = openDialog();
        auto* viewer = dialog->findChild<showLog*>();
        QVERIFY(viewer);
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        {
            FilesAsAnotherUser nobody;
            viewer->showUserLog(path);
            QCOMPARE(viewer->readError(), QString());
            viewer->show();
            auto* list = viewer->findChild<QListWidget*>("listWidget");
            // Two entries for "A\nB\n": the final line break ends the last line and does not add
            // an empty one.
            QCOMPARE(list->count(), 2);
            QCOMPARE(list->item(0)->text(), QString("B"));
            QTest::mouseClick(viewer->findChild<QPushButton*>("clear"), Qt::LeftButton);
            // This click fails to empty the file and opens the message answered by the queued OK.
            // It happens inside the block, while the restricted user is still in force.
            QTest::mouseClick(viewer->findChild<QPushButton*>("close"), Qt::LeftButton);
        }
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(answerer.seen().at(0).text.startsWith("The log " + path + " could not be emptied: "));
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Critical);
        QVERIFY(viewer->isVisible());
        // Escape leaves without another attempt to write, so the user can get out of the viewer
        // although the log cannot be emptied.
        QTest::keyClick(viewer, Qt::Key_Escape);
        QVERIFY(!viewer->isVisible());
        QCOMPARE(logBytes(), QByteArray("A\nB\n"));
    }

    void selectionBecomesMillimetres() {
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
        // The second argument is the scale in pixels per millimetre. 100 / 1.5 gives 66.7 for the
        // offsets and 20 / 1.5 gives 13.3 for the size. The size is stored as such in br_x and
        // br_y and is not added to the offset.
        dialog->getSelectedRect(QRect(100, 100, 20, 20), 1.5f);
        QCOMPARE(areaOf(dialog.get()), QList<double>({66.7, 66.7, 13.3, 13.3}));
        // The fields beside the preview repeat the same rounded numbers, so both places show one
        // selection.
        QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "offset_x")->value(), 66.7);
        QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "preview_height")->value(), 13.3);
    }

    // The messages are listed in the order they appear. A false areaReset only means that the area
    // is not compared in that row.
    void previewChecks_data() {
        QTest::addColumn<int>("paper");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("areaReset");
        QTest::newRow("not custom") << 3 << 210.0 << 297.0
                                    << QStringList{"Please set the scan area to 'custom'"} << false;
        QTest::newRow("too wide")
            << 0 << 210.1 << 297.0
            << QStringList{"The maximum range for Preview Scan is 210 * 297 (mm), please reset it"} << true;
        // A zero width produces two message boxes in a row, so previewChecks() queues one answer
        // for each.
        QTest::newRow("zero width")
            << 0 << 0.0 << 297.0
            << QStringList{"纸张宽/纸张高不能为0（mm），请重新设置",
                           " The width/height of the paper cannot be 0 (mm), please reset it "}
            << true;
    }
    void previewChecks() {
        QFETCH(int, paper);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QStringList, messages);
        QFETCH(bool, areaReset);
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(paper);
        setArea(dialog.get(), {3, 4, width, height});
        // Opening the dialog talks to the device as well. Clearing the record here leaves only the
        // calls that the preview makes.
        env.clearCallLog();
        MessageBoxAnswerer answerer;
        for (int i = 0; i < messages.size(); ++i)
            answerer.clickStandard(QMessageBox::Ok);
        QMetaObject::invokeMethod(dialog.get(), "on_preview_clicked");
        QCOMPARE(answerer.pending(), 0);
        QStringList texts;
        for (const auto& seen : answerer.seen())
            texts << seen.text;
        QCOMPARE(texts, messages);
        QCOMPARE(widget<QTabWidget>(dialog.get(), "tabWidget")->currentIndex(), 1);
        if (areaReset)
            QCOMPARE(areaOf(dialog.get()), QList<double>({0, 0, 210, 297}));
        // All these checks come before the first device call, so a refused preview leaves the
        // scanner's options as they were.
        QCOMPARE(env.callLog(), QStringList()); // no device call
    }

    void previewScansTheWholeBed() {
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
        env.clearCallLog();
        QMetaObject::invokeMethod(dialog.get(), "on_preview_clicked");
        // The positions in brackets are SANE fixed-point numbers with 16 fractional bits: 216 *
        // 65536 = 14155776 and 356 * 65536 = 23330816. The source comes first in the expected list
        // and is put back last, so the options in between are set for the glass.
        const QStringList log = env.callLog();
        // The glass, whatever source is chosen ("Auto" here), and the chosen source again afterwards.
        QCOMPARE(log.filter(QRegularExpression("^set ")),
                 QStringList({"set source=Flatbed", "set mode=Color", "set paper-size=user_define",
                              "set tl-x=0.000 (0)", "set br-x=216.000 (14155776)", "set tl-y=0.000 (0)",
                              "set br-y=356.000 (23330816)", "set resolution=200", "set source=Auto"}));
        QVERIFY(log.contains("start -> GOOD"));
        // The entry after this one is the source being set back, so the scan is ended before the
        // option changes.
        QCOMPARE(log.at(log.size() - 2), QString("cancel"));
        auto* box = widget<PreviewBox>(dialog.get(), "widget_preview_box");
        // 216 mm at 200 dpi is 1701 pixels; the box shows it 315 pixels wide.
        QCOMPARE(box->scale(), 315.0 / 1701);
        QCOMPARE(box->imageArea().width(), 315);
        QCOMPARE(widget<PreView>(dialog.get(), "widget_2")->standard(), 25);
    }

    // The box shows the pixels it was given, from its own copy: the preview's buffer is gone by then. Rows
    // padded beyond their pixels are read at their stride.
    void previewShowsTheScannedPixels_data() {
        QTest::addColumn<QString>("config");
        QTest::newRow("packed rows") << "";
        QTest::newRow("padded rows") << "padded_rows 5";
    }
    void previewShowsTheScannedPixels() {
        QFETCH(QString, config);
        // The row for packed rows adds no setting of its own; it runs the same path as the padded
        // one, so both are compared by identical code.
        changeScanner(config);
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
        QMetaObject::invokeMethod(dialog.get(), "on_preview_clicked");
        auto* box = widget<PreviewBox>(dialog.get(), "widget_preview_box");
        const QImage shown = box->image();
        // At 200 dpi, 216 mm are 1700.8 pixels and 356 mm are 2803.1, which gives 1701 x 2803.
        QCOMPARE(shown.size(), QSize(1701, 2803));

        // The emulated glass gives the same bytes for the same frame every time: scan it again here.
        for (const auto& option : {std::pair{"source", "Flatbed"},
                                   {"mode", "Color"},
                                   {"paper-size", "user_define"},
                                   {"tl-x", "0"},
                                   {"br-x", "216"},
                                   {"tl-y", "0"},
                                   {"br-y", "356"},
                                   {"resolution", "200"}})
            QVERIFY(DeviceOptions::setOption(device, option.first, option.second));
        // The parameters are asked for after the start, since SANE guarantees exact values only
        // for a scan that is running.
        QCOMPARE(sane_start(device), SANE_STATUS_GOOD);
        SANE_Parameters p{};
        QCOMPARE(sane_get_parameters(device, &p), SANE_STATUS_GOOD);
        // Sized by bytes_per_line and not by pixels * 3, so the padding at the end of each row has
        // its place too.
        QByteArray bytes(p.bytes_per_line * p.lines, '\0');
        qsizetype pos = 0;
        SANE_Int len = 0;
        // sane_read() may deliver less than was asked for, so the loop adds up what arrives. It
        // ends when the buffer is full or a status other than GOOD is returned; the comparison of
        // `pos` below catches a scan that stopped early.
        while (pos < bytes.size() && sane_read(device, reinterpret_cast<SANE_Byte*>(bytes.data()) + pos,
                                               SANE_Int(bytes.size() - pos), &len) == SANE_STATUS_GOOD)
            pos += len;
        sane_cancel(device);
        QCOMPARE(pos, bytes.size());
        const QImage expected = QImage(reinterpret_cast<const uchar*>(bytes.constData()), p.pixels_per_line,
                                       p.lines, p.bytes_per_line, QImage::Format_RGB888)
                                    .copy();
        QCOMPARE(shown.format(), QImage::Format_RGB888);
        // Compares row by row and only the pixel bytes, 1701 * 3 = 5103 for each row. The two
        // images may pad their rows differently, and those bytes carry no picture.
        for (int y = 0; y < expected.height(); ++y)
            QVERIFY2(std::memcmp(shown.constScanLine(y), expected.constScanLine(y),
                                 size_t(p.pixels_per_line) * 3) == 0,
                     qPrintable(QString("row %1 differs").arg(y)));

        // And it paints them: the painted box against the scan reduced to its size, within the smoothing.
        const QImage painted = box->grab().toImage().convertToFormat(QImage::Format_RGB888);
        const QRect area = box->imageArea().intersected(painted.rect());
        const QImage reduced =
            expected.scaled(box->imageArea().size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Adds up the differences of all three channels and divides by the number of channel
        // values. An exact match cannot be expected, as the box and this test may smooth
        // differently; a mean below 12 of 255 still rules out a wrong picture or swapped colours.
        double difference = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                const QRgb a = painted.pixel(x, y), b = reduced.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b));
            }
        QVERIFY2(
            difference / (3.0 * area.width() * area.height()) < 12,
            qPrintable(QString("mean difference %1").arg(difference / (3.0 * area.width() * area.height()))));
    }

    // The preview scans the glass when the device has one, so no sheet leaves the feeder.
    void previewUsesTheFlatbed_data() {
        QTest::addColumn<QString>("sources"); // the device's source list
        QTest::addColumn<QString>("chosen");  // the entry chosen in the dialog
        QTest::addColumn<QStringList>("sourceSets");
        // The dialog shows its own names for the sources while the device uses short ones:
        // "Automatic Document Feeder" is set as "ADF". The last column lists the sets in order,
        // the glass for the preview and then the chosen source.
        QTest::newRow("feeder chosen") << "Auto,Flatbed,ADF"
                                       << "Automatic Document Feeder" << QStringList{"Flatbed", "ADF"};
        QTest::newRow("duplex chosen") << "Flatbed,ADF,ADF Duplex"
                                       << "双面" << QStringList{"Flatbed", "ADF Duplex"};
        QTest::newRow("flatbed chosen") << "Auto,Flatbed,ADF"
                                        << "Flatbed" << QStringList{"Flatbed"};
        // Without a glass there is nothing to switch to, so the preview sets no source at all and
        // scans from the one in use.
        QTest::newRow("no flatbed") << "ADF,ADF Duplex"
                                    << "Automatic Document Feeder" << QStringList{};
    }
    void previewUsesTheFlatbed() {
        QFETCH(QString, sources);
        QFETCH(QString, chosen);
        QFETCH(QStringList, sourceSets);
        // One sheet is loaded, which makes a feeder preview detectable: it would use up the only
        // sheet.
        changeScanner("sources " + sources + "\nadf_sheets 1");
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
        widget<QComboBox>(dialog.get(), "source")->setCurrentText(chosen);
        QCOMPARE(widget<QComboBox>(dialog.get(), "source")->currentText(), chosen);
        env.clearCallLog();
        QMetaObject::invokeMethod(dialog.get(), "on_preview_clicked");
        const QStringList log = env.callLog();
        QCOMPARE(log.filter(QRegularExpression("^set source=")).replaceInStrings("set source=", ""),
                 sourceSets);
        const int start = log.indexOf("start -> GOOD");
        QVERIFY(start > 0);
        if (!sourceSets.isEmpty()) {
            QVERIFY(log.indexOf("set source=Flatbed") < start);
            // The chosen source may be set back only after the preview's scan has been cancelled.
            // With one entry there is nothing to restore, because the glass was chosen already.
            if (sourceSets.size() > 1)
                QVERIFY(log.lastIndexOf(QRegularExpression("set source=.*")) > log.indexOf("cancel", start));
            // The feeder's one sheet is still there for the batch that follows.
            dialog->setAllParam();
            if (chosen != "Flatbed") {
                // Starts a scan from the feeder with the options of the dialog. It can only be
                // GOOD if the preview left the sheet in place.
                QCOMPARE(sane_start(device), SANE_STATUS_GOOD);
                sane_cancel(device);
            }
        }
    }

    // A refused start shows the preview's message for its status, with sane_cancel for some of them.
    void previewStartStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("cancelled");
        // The last column tells whether the preview calls sane_cancel after the refused start. It
        // differs from status to status, so a new status needs a row with its own value.
        QTest::newRow("unsupported") << "UNSUPPORTED"
                                     << "Operation not supported" << false;
        QTest::newRow("cancelled") << "CANCELLED"
                                   << "Operation cancelled" << false;
        QTest::newRow("busy") << "DEVICE_BUSY"
                              << "The device is busy, please try again later" << true;
        QTest::newRow("invalid") << "INVAL"
                                 << "The data is invalid" << false;
        QTest::newRow("end of file") << "EOF"
                                     << "No available data" << true;
        QTest::newRow("jammed") << "JAMMED"
                                << "Automatic Document Feeder paper jam " << true;
        QTest::newRow("no documents") << "NO_DOCS"
                                      << "Automatic Document Feeder paperless" << true;
        QTest::newRow("cover open") << "COVER_OPEN"
                                    << "Cover is Open  " << true;
        QTest::newRow("i/o error") << "IO_ERROR"
                                   << "The device has been unplugged, please reinsert it" << false;
        QTest::newRow("no memory") << "NO_MEM"
                                   << "Memory Error" << true;
        QTest::newRow("access denied") << "ACCESS_DENIED"
                                       << "Accessing resources has never existed " << true;
        QTest::newRow("paper length") << "100"
                                      << "" << false;
    }
    void previewStartStatus() {
        QFETCH(QString, status);
        QFETCH(QString, message);
        QFETCH(bool, cancelled);
        // Set by hand because this test does not use changeScanner(). It makes cleanup() withdraw
        // the override, which would otherwise refuse starts in the following tests.
        m_scannerChanged = true;
        TestEnvironment::setBackendOverride("start_fault 1 " + status + " always");
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
        auto* box = widget<PreviewBox>(dialog.get(), "widget_preview_box");
        env.clearCallLog();
        MessageBoxAnswerer answerer;
        if (!message.isEmpty())
            if (!message.isEmpty())
                answerer.clickStandard(QMessageBox::Ok);
        QMetaObject::invokeMethod(dialog.get(), "on_preview_clicked");
        const QStringList log = env.callLog();
        const int start = log.indexOf(QRegularExpression("start -> .*"));
        QVERIFY(start >= 0);
        QCOMPARE(log.at(start), "start -> " + status);
        // Looks only at the calls from the failed start onwards, so a cancel made earlier does not
        // count.
        QCOMPARE(log.mid(start).contains("cancel"), cancelled);
        // A refused start has no frame, so the preview must return before it asks for the frame's
        // parameters.
        QVERIFY(!log.contains("get_parameters"));
        // The chosen source is set back in every case.
        QCOMPARE(log.last(), QString("set source=Auto"));
        if (message.isEmpty()) {
            QCOMPARE(answerer.seen().size(), 0);
        } else {
            QCOMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen().at(0).text, message);
            QCOMPARE(answerer.seen().at(0).title, QString("Prompt"));
            QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Critical);
        }
        // A scale of 0 is what a box has before it was given a picture.
        QCOMPARE(box->scale(), 0.0); // no preview shown
    }

    // A frame other than 8-bit colour is refused, and the earlier preview stays.
    void previewRefusesOtherFrames_data() {
        QTest::addColumn<QString>("config"); // backend lines that change the frame
        // Each row changes one property of the frame that the device delivers, while the start
        // itself succeeds. The refusal therefore has to come from looking at the parameters.
        QTest::newRow("grey") << "modes Gray";
        QTest::newRow("line art") << "modes Lineart";
        QTest::newRow("16-bit colour") << "depth 16";
        QTest::newRow("three-pass colour") << "three_pass";
        QTest::newRow("length unknown") << "unknown_length";
    }
    void previewRefusesOtherFrames() {
        QFETCH(QString, config);
        changeScanner(config);
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
        auto* box = widget<PreviewBox>(dialog.get(), "widget_preview_box");
        // A small red picture stands for the earlier preview. It is given to the box directly, so
        // no scan is needed and any replacement is easy to detect.
        QImage earlier(40, 60, QImage::Format_RGB888);
        earlier.fill(Qt::red);
        QVERIFY(box->setImage(earlier));
        env.clearCallLog();
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QMetaObject::invokeMethod(dialog.get(), "on_preview_clicked");
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, QString("The scanner's picture cannot be previewed: the preview "
                                                     "needs 8-bit colour of a known size"));
        QCOMPARE(box->image(), earlier);
        const QStringList log = env.callLog();
        QVERIFY(log.contains("start -> GOOD"));
        // The scan was started successfully and must be cancelled although its frame is not used;
        // otherwise the device would still be busy with it.
        QVERIFY(log.indexOf("cancel") > log.indexOf("start -> GOOD"));
        // The page is recorded because the scan started, but with 0 bytes: the frame is judged
        // before the first read.
        QCOMPARE(env.pageReads().size(), 1);
        QCOMPARE(env.pageReads().at(0).bytes, 0); // nothing was read
    }

    void previewFrameCheck_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("bytesPerLine");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("usable");
        QTest::newRow("8-bit colour") << int(SANE_FRAME_RGB) << 8 << 100 << 300 << 50 << true;
        // 100 pixels need 300 bytes. A line of 304 has four bytes of padding and is fine, whereas
        // the row with 299 is refused because its last pixel would be incomplete.
        QTest::newRow("padded lines") << int(SANE_FRAME_RGB) << 8 << 100 << 304 << 50 << true;
        QTest::newRow("16-bit colour") << int(SANE_FRAME_RGB) << 16 << 100 << 600 << 50 << false;
        // Keeps 300 bytes per line although grey needs only 100, so the format alone is the reason
        // for the refusal.
        QTest::newRow("grey") << int(SANE_FRAME_GRAY) << 8 << 100 << 300 << 50 << false;
        QTest::newRow("red frame of three") << int(SANE_FRAME_RED) << 8 << 100 << 300 << 50 << false;
        // SANE reports -1 lines when the length is not known in advance, and then no buffer can be
        // sized.
        QTest::newRow("length unknown") << int(SANE_FRAME_RGB) << 8 << 100 << 300 << -1 << false;
        QTest::newRow("lines too short") << int(SANE_FRAME_RGB) << 8 << 100 << 299 << 50 << false;
        QTest::newRow("no pixels") << int(SANE_FRAME_RGB) << 8 << 0 << 0 << 50 << false;
        // The fields agree with each other, but 300000 * 2000 comes to 600 million bytes, so the
        // total size has to be limited as well.
        QTest::newRow("too large") << int(SANE_FRAME_RGB) << 8 << 100000 << 300000 << 2000 << false;
    }
    void previewFrameCheck() {
        QFETCH(int, format);
        QFETCH(int, depth);
        QFETCH(int, pixels);
        QFETCH(int, bytesPerLine);
        QFETCH(int, lines);
        QFETCH(bool, usable);
        SANE_Parameters p{};
        p.format = SANE_Frame(format);
        // The same in all rows, so a single colour frame is refused for its format and not for
        // being one of several.
        p.last_frame = SANE_TRUE;
        p.depth = depth;
        p.pixels_per_line = pixels;
        p.bytes_per_line = bytesPerLine;
        p.lines = lines;
        QCOMPARE(SetParam::canPreview(p), usable);
    }

    void rgb24To32() {
        // Two rows of three pixels, packed.
        unsigned char packed[18];
        for (int i = 0; i < 18; ++i)
            packed[i] = static_cast<unsigned char>(10 + i);
        // The result belongs to the caller and is released with free(), not delete[]. The smart
        // pointer does this also when a comparison below returns early.
        std::unique_ptr<unsigned char, decltype(&std::free)> out(RGB24TO32(packed, 3, 2), &std::free);
        QVERIFY(out);
        // Each pixel turns from red, green, blue into blue, green, red and a 0 byte. The last one,
        // number 5, is read from offset 15 as 25, 26, 27 and written from offset 20 as 27, 26, 25,
        // 0. As a colour value that is 0x191a1b, which the image check below finds at column 2 of
        // row 1.
        for (int pixel = 0; pixel < 6; ++pixel) {
            const unsigned char* in = packed + 3 * pixel;
            const unsigned char* converted = out.get() + 4 * pixel;
            QCOMPARE(int(converted[0]), int(in[2]));
            QCOMPARE(int(converted[1]), int(in[1]));
            QCOMPARE(int(converted[2]), int(in[0]));
            QCOMPARE(int(converted[3]), 0);
        }
        // As 32-bit pixels on this little-endian machine: 0x00RRGGBB.
        QCOMPARE(QImage(out.get(), 3, 2, QImage::Format_RGB32).pixel(2, 1) & 0xffffff, QRgb(0x191a1b));
        // A width of 0, a negative height or a missing input gives a null pointer, so there is
        // nothing to release in these cases.
        QVERIFY(!RGB24TO32(packed, 0, 2));
        QVERIFY(!RGB24TO32(packed, 3, -1));
        QVERIFY(!RGB24TO32(nullptr, 3, 2));
    }

    void previewRefusesPressesInTheSameSecond() {
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
        MessageBoxAnswerer answerer;
        // Two presses land in one clock second nearly always; try again on the rare second boundary.
        bool refused = false;
        for (int attempt = 0; attempt < 5 && !refused; ++attempt) {
            answerer.clear();
            answerer.clickStandard(QMessageBox::Ok);
            QMetaObject::invokeMethod(dialog.get(), "on_preview_clicked");
            // Cleared between the two presses, so that the record holds only what the second one
            // did.
            env.clearCallLog();
            QMetaObject::invokeMethod(dialog.get(), "on_preview_clicked");
            // Only a refusal produces a message. If the clock moved on between the presses, both
            // scanned, no message was seen and the loop tries again with a fresh answer.
            refused = !answerer.seen().isEmpty();
        }
        QVERIFY(refused);
        QCOMPARE(answerer.seen().at(0).text, QString("Please do not click frequently"));
        QVERIFY(!env.callLog().contains("start -> GOOD"));
        // In the next second the preview scans again.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Waits for the clock to show a later second, not for a full second to pass. The limit of
        // 2000 ms is longer than the at most one second this takes.
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > now, 2000);
        answerer.clear();
        env.clearCallLog();
        QMetaObject::invokeMethod(dialog.get(), "on_preview_clicked");
        QCOMPARE(answerer.seen().size(), 0);
        QVERIFY(env.callLog().contains("start -> GOOD"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file below has to be
// included because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestDialogBehaviour)
#include "test_dialogbehaviour.moc"
