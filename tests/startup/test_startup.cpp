/*
 * Runs the start of the program against a SANE backend whose devices and faults come from a
 * configuration written by the test, and checks which window appears, which globals are set and
 * whether the page table file survives. A test that searches calls start(), which writes the
 * configuration, initialises SANE, builds the device list and waits for the search thread. That
 * wait delivers no events, so the results reach the list afterwards, while a QTRY macro or the
 * application's loop runs. The open device and its name and model are globals, reset around the
 * tests by init() and cleanup(). The last test instead starts the built program as a process of
 * its own.
 */
#include "DorvaneMainwindowTestAccess.h"
#include "MessageBoxAnswerer.h"
#include "TestEnvironment.h"

#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "scanning/SearchScannerThread.h"
#include "startup/Devicelist.h"
#include "startup/SearchWarring.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sane/sane.h>

#include <memory>

namespace {

// Built on the first call, which initTestCase() makes, so it does not exist before QTEST_MAIN has
// created the application. The one instance then serves all tests, and what one test writes into
// it is still there for the next.
TestEnvironment& environment() {
    static TestEnvironment environment;
    return environment;
}

// The names SANE gives the configured devices, read the way the search reads them.
QStringList saneNames() {
    // The array and its strings belong to SANE and last until the next sane_get_devices() or
    // sane_exit(), which is why the names are copied into QStrings.
    const SANE_Device** list = nullptr;
    QStringList names;
    if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list)
        return names;
    // The array carries no count: a null pointer marks its end.
    for (int i = 0; list[i]; ++i)
        names << QString::fromUtf8(list[i]->name);
    return names;
}

// Puts a file in place whose later presence or absence shows whether a device choice removed it;
// the content does not matter. A failing QVERIFY leaves this helper, not the test that called it.
void createPageTable() {
    QDir().mkpath(FixedPaths::pageTableFolder());
    QFile file(FixedPaths::pageTableFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old table");
}

// Searches by object name and not by label, so the tests that press a button do not depend on its
// wording; searchStatusBoxForm() checks the labels.
QPushButton* button(QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Runs the application's event loop as main does, does `action` inside it, and returns the loop's result:
// 0 when the program ended by itself (its last window closed), 99 when it was still running after 10 s.
int runUntilTheProgramEnds(std::function<void()> action) {
    // A local timer is destroyed when the function returns, so a run that ended early leaves no
    // exit(99) behind to hit a later loop.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    timeout.start(10000);
    // Queued instead of called directly, because a quit requested before exec() has started would
    // be lost and the run would end with 99.
    QTimer::singleShot(0, qApp, action);
    return QCoreApplication::exec();
}

} // namespace

// QTest runs the private slots in the order declared, with init() before and cleanup() after each
// test function, and for rowTexts() around each data row.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { environment(); }
    void init();
    void cleanup();

    void rowTexts_data();
    void rowTexts();
    void noScannerShowsTheNoScannerPage();
    void noScannerHelpExplainsAndEnds();
    void noScannerCloseEnds();
    void oneScannerOpensAtOnce();
    void oneScannerThatFailsToOpen();
    void oneScannerThatFailsToOpenEndsTheProgram();
    void severalScannersAreListed();
    void failedOpenKeepsTheList();
    void selectionWithoutADeviceDoesNothing();
    void searchStatusBoxForm();
    void programEndsWithoutHome();

private:
    // Builds the device list for the given backend configuration and waits for the search to finish.
    void start(const QString& config);

    // Null until start() builds it. The tests reach the search thread, the status box and the main
    // window through it.
    std::unique_ptr<Devicelist> list;
};

// Starts from no device and empty names, so a value found later was set by the running test and
// not left by the one before.
void TestStartup::init() {
    device = nullptr;
    current_model.clear();
    current_name.clear();
}

void TestStartup::cleanup() {
    // The order matters: the list and what it owns go while the handle is still open, and the
    // handle is closed while SANE is still initialised, since sane_exit() makes handles invalid.
    list.reset();
    if (device) {
        sane_close(device);
        device = nullptr;
    }
    sane_exit();
}

// `config` is either empty, for no scanner, or complete lines each ending in a newline, because
// the calllog line is appended straight after it.
void TestStartup::start(const QString& config) {
    environment().writeBackendConfig(config + QStringLiteral("calllog @CALLLOG@\n"));
    SANE_Int version = 0;
    sane_init(&version, nullptr);
    list = std::make_unique<Devicelist>(nullptr);
    // Waits for the thread alone. The signals it sent to objects of this thread are still queued
    // when this returns, so callers must let events run before they look at the windows.
    QVERIFY(list->searchThread()->wait(10000));
}

// A row is the model, two spaces and "[", the name from its eleventh character on, then " ] ".
// "dv_mfp:usb" is ten characters, so "dv_mfp:usb 001:001" leaves " 001:001"; the space after the
// bracket comes from the name itself.
void TestStartup::rowTexts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("row");
    QTest::newRow("usb") << "dv_mfp:usb 001:001"
                         << "MFP-K410"
                         << "MFP-K410  [ 001:001 ] ";
    QTest::newRow("network") << "dv_mfp:tcp 192.168.1.20:9102"
                             << "MFP-K410N"
                             << "MFP-K410N  [ 192.168.1.20:9102 ] ";
    // The boundary: with ten characters nothing is left of the name, and the one space between the
    // brackets is that of the closing part.
    QTest::newRow("exactly ten characters") << "0123456789"
                                            << "M"
                                            << "M  [ ] ";
    // A name shorter than the part cut off must give the same empty result, not an error.
    QTest::newRow("shorter than ten") << "short"
                                      << "M"
                                      << "M  [ ] ";
    // One character past the boundary: "X" follows the bracket directly, which shows that no space
    // is added before the rest of the name.
    QTest::newRow("eleven characters") << "0123456789X"
                                       << "M"
                                       << "M  [X ] ";
}

void TestStartup::rowTexts() {
    QFETCH(QString, name);
    QFETCH(QString, model);
    QFETCH(QString, row);
    QCOMPARE(Devicelist::rowText(name, model), row);
}

void TestStartup::noScannerShowsTheNoScannerPage() {
    // The table has to exist first, or finding it untouched at the end would prove nothing.
    createPageTable();
    start(QString());
    SearchWarring* box = list->searchWarring();
    // The box changes when the queued search results are delivered, so these checks poll while
    // events run.
    QTRY_VERIFY(box->isVisible());
    QTRY_COMPARE(box->currentPage(), int(SearchWarring::TAB_NO_DEV));
    // Everything the search sends has been delivered once it has ended: the page stays.
    QVERIFY(list->searchThread()->wait(10000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(box->isVisible());
    QVERIFY(!list->isVisible());
    QVERIFY(!list->mainWindow());
    QVERIFY(!list->searchThread()->devOnline());
    // Nothing was chosen, so nothing was removed.
    QVERIFY(QFile::exists(FixedPaths::pageTableFile()));
    // Centred on the screen.
    QCOMPARE(box->pos(), Devicelist::centredPosition(box->size()));
}

void TestStartup::noScannerHelpExplainsAndEnds() {
    start(QString());
    SearchWarring* box = list->searchWarring();
    QTRY_COMPARE(box->currentPage(), int(SearchWarring::TAB_NO_DEV));
    // The box must be on screen before the loop starts: the run ends with 0 because the last
    // visible window closes.
    QTRY_VERIFY(box->isVisible());

    // The answer is queued before the click, since a message box run with exec() holds up the
    // click until somebody dismisses it.
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    QCOMPARE(runUntilTheProgramEnds([box] { QTest::mouseClick(button(box, "help"), Qt::LeftButton); }), 0);
    QCOMPARE(answerer.seen().size(), 1);
    const MessageBoxAnswerer::Seen& reasons = answerer.seen().first();
    QCOMPARE(reasons.title, QStringLiteral("No available scanner"));
    QCOMPARE(reasons.text, QStringLiteral("Possible reasons: \n"
                                          "1.The scanner is not connected or turned on\n"
                                          "2.The driver does not support the current device or installation "
                                          "has failed\n"
                                          "3.The driver lacks necessary dependency files\n"));
    QCOMPARE(reasons.icon, QMessageBox::Information);
    QCOMPARE(reasons.buttons, QStringList{"OK"});
    // The message stands on its own, without the status box as its parent.
    QVERIFY(!reasons.hasParent);
    QVERIFY(!box->isVisible());
}

// The same end as after the help text, but with no message on the way, so no answerer is needed.
void TestStartup::noScannerCloseEnds() {
    start(QString());
    SearchWarring* box = list->searchWarring();
    QTRY_COMPARE(box->currentPage(), int(SearchWarring::TAB_NO_DEV));
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(runUntilTheProgramEnds([box] { QTest::mouseClick(button(box, "error_sure"), Qt::LeftButton); }),
             0);
    QVERIFY(!box->isVisible());
}

void TestStartup::oneScannerOpensAtOnce() {
    createPageTable();
    start(QStringLiteral("usb MFP-K410\n"));
    // Nobody clicks here: a single device is opened as soon as the search result is delivered.
    QTRY_VERIFY(list->mainWindow());
    DorvaneMainwindow* window = list->mainWindow();
    QVERIFY(window->isVisible());
    QVERIFY(!list->isVisible());
    QVERIFY(!list->searchWarring()->isVisible());
    QVERIFY(device);
    QCOMPARE(current_model, QStringLiteral("MFP-K410"));
    // The full SANE name is kept, including the first ten characters that a row leaves out.
    QCOMPARE(current_name, QStringLiteral("dv_mfp:usb 001:001"));
    // The window holds its own copy of the identity, which has to agree with the globals checked
    // above.
    QCOMPARE(DorvaneMainwindow::TestAccess(*window).deviceName(), QStringLiteral("dv_mfp:usb 001:001"));
    QCOMPARE(DorvaneMainwindow::TestAccess(*window).deviceModel(), QStringLiteral("MFP-K410"));
    QCOMPARE(window->pos(), Devicelist::centredPosition(window->size()));
    // The row is added even though the list is never shown.
    QCOMPARE(list->deviceListWidget()->count(), 1);
    QVERIFY(!QFile::exists(FixedPaths::pageTableFile()));
}

void TestStartup::oneScannerThatFailsToOpen() {
    createPageTable();
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    start(QStringLiteral("usb MFP-K410\nopen_fault always\n"));
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("Prompt"));
    QCOMPARE(answerer.seen().first().text, QStringLiteral("Failed to open. Please try again."));
    QCOMPARE(answerer.seen().first().icon, QMessageBox::Critical);
    QVERIFY(!list->mainWindow());
    // The list was never shown, so no window remains.
    QVERIFY(!list->isVisible());
    QVERIFY(!device);
    // Removed before the open was tried.
    QVERIFY(!QFile::exists(FixedPaths::pageTableFile()));
}

// No events may run between start() and the loop. Had a QTRY check delivered the reports earlier,
// the message would have come and gone before exec(), no window would be left to close, and the
// run would end with 99.
void TestStartup::oneScannerThatFailsToOpenEndsTheProgram() {
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    start(QStringLiteral("usb MFP-K410\nopen_fault always\n"));
    // The search's reports are still queued: they arrive in the event loop, as in the program, and once
    // the message is dismissed no window is left, so the loop ends by itself.
    QCOMPARE(runUntilTheProgramEnds([] {}), 0);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().text, QStringLiteral("Failed to open. Please try again."));
    QVERIFY(!list->mainWindow());
    QVERIFY(!list->isVisible());
    QVERIFY(!device);
}

void TestStartup::severalScannersAreListed() {
    createPageTable();
    start(QStringLiteral("usb MFP-K410\nusb MFP-K420\ntcp 192.168.1.20 9102\n"));
    QTRY_VERIFY(list->isVisible());
    QVERIFY(!list->mainWindow());
    QVERIFY(!list->searchWarring()->isVisible());

    // Asked from SANE instead of written out, because the configuration gives models and addresses
    // but not the names. They come in the order of the configured devices, which `models` below
    // follows.
    const QStringList names = saneNames();
    QCOMPARE(names.size(), 3);
    const QStringList models{"MFP-K410", "MFP-K420", "MFP-K410N"};
    QListWidget* rows = list->deviceListWidget();
    QCOMPARE(rows->count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rows->item(i)->text(), models[i] + "  [" + names[i].mid(10) + " ] ");
    // The table stays until a choice is made.
    QVERIFY(QFile::exists(FixedPaths::pageTableFile()));

    // OK without touching the list opens the first row.
    QTest::mouseClick(button(list.get(), "select"), Qt::LeftButton);
    QVERIFY(list->mainWindow());
    DorvaneMainwindow* window = list->mainWindow();
    QCOMPARE(DorvaneMainwindow::TestAccess(*window).deviceModel(), models[0]);
    QCOMPARE(DorvaneMainwindow::TestAccess(*window).deviceName(), names[0]);
    QVERIFY(!list->isVisible());
    QVERIFY(!QFile::exists(FixedPaths::pageTableFile()));

    // A later choice does nothing: never a second main window.
    SANE_Handle opened = device;
    // Another row than the opened one, so that a second opening would show in the handle and in
    // the model. The slot is called by name because the list, and its button with it, is hidden by
    // now.
    rows->setCurrentRow(2);
    QMetaObject::invokeMethod(list.get(), "on_select_clicked");
    QCOMPARE(list->mainWindow(), window);
    QCOMPARE(device, opened);
    QCOMPARE(DorvaneMainwindow::TestAccess(*window).deviceModel(), models[0]);
    // Counts the application's top-level widgets, hidden ones included, so a second window is
    // found even if mainWindow() still returns the first.
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows += qobject_cast<DorvaneMainwindow*>(widget) ? 1 : 0;
    QCOMPARE(windows, 1);
}

void TestStartup::failedOpenKeepsTheList() {
    createPageTable();
    // With "open_fault 1" the first opening fails and the next one succeeds.
    start(QStringLiteral("usb MFP-K410\nusb MFP-K420\nopen_fault 1\n"));
    QTRY_VERIFY(list->isVisible());
    QListWidget* rows = list->deviceListWidget();
    // Not the first row, which is what OK opens without a selection: the model at the end then
    // tells whether this choice was kept.
    rows->setCurrentRow(1);

    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    QTest::mouseClick(button(list.get(), "select"), Qt::LeftButton);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().text, QStringLiteral("Failed to open. Please try again."));
    QVERIFY(!answerer.seen().first().hasParent);
    QVERIFY(!list->mainWindow());
    QVERIFY(list->isVisible());
    // The table goes before the opening is tried, so it is gone although no device was opened.
    QVERIFY(!QFile::exists(FixedPaths::pageTableFile()));

    // The second try opens the chosen device and makes exactly one window.
    createPageTable();
    // The selection is not touched between the two clicks, so MFP-K420 below means that it
    // outlived the failure. The table was written anew to show that this try removes it too.
    QTest::mouseClick(button(list.get(), "select"), Qt::LeftButton);
    QVERIFY(list->mainWindow());
    QCOMPARE(DorvaneMainwindow::TestAccess(*list->mainWindow()).deviceModel(), QStringLiteral("MFP-K420"));
    QCOMPARE(current_model, QStringLiteral("MFP-K420"));
    QVERIFY(!list->isVisible());
    QVERIFY(!QFile::exists(FixedPaths::pageTableFile()));
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows += qobject_cast<DorvaneMainwindow*>(widget) ? 1 : 0;
    QCOMPARE(windows, 1);
}

void TestStartup::selectionWithoutADeviceDoesNothing() {
    start(QString());
    QTRY_COMPARE(list->searchWarring()->currentPage(), int(SearchWarring::TAB_NO_DEV));
    // An empty list.
    QMetaObject::invokeMethod(list.get(), "on_select_clicked");
    QVERIFY(!list->mainWindow());
    // A row with no device behind it.
    list->deviceListWidget()->addItem(QStringLiteral("stray row"));
    // Put into the widget directly, past showdevicelist(), so the row can be selected but has no
    // device name or model to open.
    list->deviceListWidget()->setCurrentRow(0);
    QMetaObject::invokeMethod(list.get(), "on_select_clicked");
    QVERIFY(!list->mainWindow());
    QVERIFY(!device);
    // Lists of different lengths: only complete pairs become rows.
    list->showdevicelist({QStringLiteral("dv_mfp:usb 001:001"), QStringLiteral("dv_mfp:usb 001:002")},
                         {QStringLiteral("MFP-K410")});
    // Two names but one model make one pair. With the stray row that is 1 + 1 = 2, which also
    // shows that showdevicelist() adds to the rows already there.
    QCOMPARE(list->deviceListWidget()->count(), 2);
}

void TestStartup::searchStatusBoxForm() {
    start(QString());
    SearchWarring* box = list->searchWarring();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
    QCOMPARE(box->size(), QSize(216, 132));
    // Equal limits mean that the user cannot resize the box.
    QCOMPARE(box->minimumSize(), box->maximumSize());
    // Without a close button in the title bar, the box is left through its own two buttons.
    QVERIFY(!(box->windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(button(box, "error_sure")->text(), QStringLiteral("关闭"));
    QCOMPARE(button(box, "help")->text(), QStringLiteral("帮助"));
    QCOMPARE(list->windowTitle(), QStringLiteral("扫描仪选择"));
    QCOMPARE(list->size(), QSize(360, 230));
    QCOMPARE(button(list.get(), "select")->text(), QStringLiteral("确定"));
    QCOMPARE(button(list.get(), "cancel")->text(), QStringLiteral("关闭"));

    // The page switch.
    box->searchdev_or_error(true, false);
    QCOMPARE(box->currentPage(), int(SearchWarring::TAB_SEARCHING));
    QVERIFY(box->isVisible());
    // The second argument counts once the first is false: false keeps the box open on the page for
    // no device.
    box->searchdev_or_error(false, false);
    QCOMPARE(box->currentPage(), int(SearchWarring::TAB_NO_DEV));
    QVERIFY(box->isVisible());
    // With a device found the box has nothing more to say and hides.
    box->searchdev_or_error(false, true);
    QVERIFY(!box->isVisible());
}

void TestStartup::programEndsWithoutHome() {
    // The real program, started without HOME: it says why before it touches SANE, and waits on its
    // message box (which nobody answers here, so the test ends it).
    environment().writeBackendConfig(QStringLiteral("usb MFP-K410\ncalllog @CALLLOG@\n"));
    // Empties the log of earlier tests, so that an entry found at the end can come from this
    // program run alone.
    environment().clearCallLog();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("HOME"));
    // The child process needs no display this way.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(qEnvironmentVariable("VKD_BINARY_DIR") + QStringLiteral("/src/app/vkdscan"), {});
    QVERIFY(program.waitForStarted(5000));
    QByteArray errors;
    // Each read takes away what has arrived so far, so the pieces are collected: the sentence may
    // come split over several polls.
    QTRY_VERIFY_WITH_TIMEOUT((errors += program.readAllStandardError()).contains("HOME is not set"), 20000);
    // Gives the program time to exit after its message; still running then means that it is
    // waiting.
    QTest::qWait(300);
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    // The process has to be gone before its QProcess is destroyed and before the log is read.
    QVERIFY(program.waitForFinished(5000));
    QVERIFY2(environment().callLog().isEmpty(), qPrintable(environment().callLog().join('\n')));
}

// Creates the QApplication before the test object. The static environment is destroyed after
// main() returns, so it outlives both.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
