// The network connection set-up: rewriting the backend configuration and installing it with
// administrator rights. A stand-in pkexec at the re-rooted /usr/bin/pkexec records its arguments, exits
// with the code in PKEXEC_EXIT and, for 0, runs the command it was given; the real one is never called. A
// decoy pkexec first on PATH shows that the program is started by its absolute path.
#include "DorvaneMainwindowTestAccess.h"
#include "MessageBoxAnswerer.h"
#include "SettingsTestSupport.h"
#include "TestEnvironment.h"

#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "settings/BackendConfig.h"
#include "settings/SetParam.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>

using namespace settingstest;

namespace {

// A file that cannot be opened reads as a null string, which compares equal to an empty one.
// pkexecCalls relies on this: no log yet means no calls.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// qFatal ends the whole test program, because checks made on a fixture that was not written would
// mean nothing. The file is truncated and written in place, so a link at the path would be
// followed; tests that plant a link do so after the last write.
void writeText(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
}

// Restart is compared as the whole text of a box. Failed is the first line of a two-line text, and
// the reason follows after a line feed.
const QString Restart = "Please restart the scanning software";
const QString Failed = "The network connection could not be set up, the connection settings were not saved";

} // namespace

// Tests share the process, so they also share PATH, PKEXEC_EXIT, the SANE handle and the files
// below the test environment. init() brings these back to a known start, apart from PATH, which
// initTestCase() changes once for the whole run. A test that needs another configuration lays it
// down itself, mostly through dialogWith().
class TestNetworkSetup : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Holds the decoy, both logs and the files that planted links point to. It is deleted together
    // with the test object.
    QTemporaryDir bin;

    QString pkexecLog() const { return bin.path() + "/pkexec.log"; }
    QString decoyLog() const { return bin.path() + "/decoy.log"; }
    // One entry per call: the arguments, separated by tabs.
    QStringList pkexecCalls() const { return readText(pkexecLog()).split('\n', Qt::SkipEmptyParts); }

    // A dialog whose model group stores this connection, with this installed configuration and, when given,
    // this text in the program's copy (otherwise the same text as installed).
    std::unique_ptr<SetParam> dialogWith(const QString& installed, const QString& storedMode,
                                         const QString& storedAddress, const QString& copy = QString()) {
        // This first dialog is dropped at the end of the statement. The one returned is opened
        // after the group and both configuration files are in place, so it starts from them.
        openDialog();
        {
            // The block ends before the dialog is opened, because the destructor of QSettings
            // writes pending values to the file.
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("MFP-K410/connect_mode", storedMode);
            s.setValue("MFP-K410/IP", storedAddress);
        }
        env.writeBackendConfig(installed);
        // isNull() and not isEmpty(): an argument left out is null and takes the installed text,
        // while "" is not null and gives an empty copy.
        writeText(FixedPaths::backendConfigCopy(), copy.isNull() ? installed : copy);
        return openDialog();
    }
    static void choose(SetParam* dialog, bool network, const QString& address) {
        widget<QRadioButton>(dialog, network ? "IP_set" : "USB_set")->click();
        widget<QLineEdit>(dialog, "printerAddressLineEdit")->setText(address);
    }
    // Reads through a QSettings made for this one call. A missing key gives an empty string, so a
    // comparison with "" holds for an absent value as well as for an empty one.
    static QString stored(const char* key, const QString& model = UsbModel) {
        QSettings s(settingsPath(model), QSettings::IniFormat);
        return s.value(model + "/" + key).toString();
    }
    // A main window as a start on this device leaves it: the device opened, its settings read.
    static std::unique_ptr<DorvaneMainwindow> windowOn(const QByteArray& name, const QString& model) {
        // The previous handle is let go before the next device is opened, so that one handle at a
        // time is held in the shared global.
        closeDevice();
        SANE_Handle handle = nullptr;
        // An empty pointer reports the failure; callers check it with QVERIFY, which could not
        // return from a function with a result.
        if (sane_open(name.constData(), &handle) != SANE_STATUS_GOOD)
            return {};
        // The globals are set before the window is built, so whatever reads them from its
        // constructor onwards finds the device that was just opened.
        device = handle;
        current_name = QString::fromUtf8(name);
        current_model = model;
        auto window = std::make_unique<DorvaneMainwindow>(nullptr);
        window->getsetparam()->opendevice(name, model);
        window->curdeviceinfo(name, model);
        return window;
    }
    // The settings dialog as the Preference command opens it.
    static SetParam* preferences(DorvaneMainwindow& window) {
        // The pointer returned comes from the window, so callers use it only while that window
        // lives. Calling this again on the same window gives a new opening, which the tests use to
        // start from what the last OK left.
        DorvaneMainwindow::TestAccess(window).preferenceEntry()->trigger();
        return window.getsetparam();
    }
    static bool showsNetwork(SetParam* dialog, const QString& address) {
        return widget<QRadioButton>(dialog, "IP_set")->isChecked() &&
               widget<QLineEdit>(dialog, "printerAddressLineEdit")->text() == address;
    }
    // The field must be empty as well: an address left standing beside the USB choice counts as
    // wrong.
    static bool showsUsb(SetParam* dialog) {
        return widget<QRadioButton>(dialog, "USB_set")->isChecked() &&
               widget<QLineEdit>(dialog, "printerAddressLineEdit")->text().isEmpty();
    }
    // Answers no box itself. A caller that expects one queues the click first, because the box
    // comes up and is answered while mouseClick is still running.
    static void pressOk(SetParam* dialog) {
        QTest::mouseClick(widget<QPushButton>(dialog, "sure"), Qt::LeftButton);
    }
    // Presses OK and expects the set-up to fail before anything is installed; the message's reason.
    QString failedSaveReason(SetParam* dialog) {
        // This answerer covers the one press below, so callers do not keep one of their own around
        // the call.
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog, "sure"), Qt::LeftButton);
        // The check macros of Qt Test return without a value and cannot be used here. A mismatch
        // therefore comes back as a text that matches none of the expected reasons, and the caller
        // prints it. The box count is tested before at(0), so an empty list is not indexed.
        if (!pkexecCalls().isEmpty() || answerer.seen().size() != 1 ||
            !answerer.seen().at(0).text.startsWith(Failed + "\n"))
            return QStringLiteral("(not the failure expected: %1 boxes, %2 installs)")
                .arg(answerer.seen().size())
                .arg(pkexecCalls().size());
        // The one extra character skipped is the line feed, so Failed + "\ncannot read x" gives
        // "cannot read x".
        return answerer.seen().at(0).text.mid(Failed.size() + 1);
    }
    // A file created through QFile is not executable, and the script could not be started without
    // these bits. Together they are mode 0755, so a process under another user id can read and run
    // it too.
    static void writeScript(const QString& path, const QString& text) {
        writeText(path, text);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(bin.isValid());
        // writeText creates the file but not its folder, so the folder of the re-rooted program
        // has to exist first.
        QVERIFY(QDir().mkpath(QFileInfo(FixedPaths::pkexecProgram()).absolutePath()));
        // The call is logged before the exit code is looked at, so a refused attempt counts as a
        // call too. Each argument is followed by a tab and the call by a line feed, which
        // pkexecCalls() and split('\t') take apart again. An unset or empty PKEXEC_EXIT means 0.
        // With exec the command replaces the shell, so its own exit status is what the caller
        // sees.
        writeScript(FixedPaths::pkexecProgram(),
                    "#!/bin/sh\n"
                    "{ for a in \"$@\"; do printf '%s\\t' \"$a\"; done; printf '\\n'; } >> \"" +
                        pkexecLog() +
                        "\"\n"
                        "code=${PKEXEC_EXIT:-0}\n"
                        "[ \"$code\" = 0 ] || exit \"$code\"\n"
                        "exec \"$@\"\n");
        // The decoy leaves a trace and fails, so a start by bare name is noticed in cleanup() even
        // when the test itself would not see it.
        writeScript(bin.path() + "/pkexec", "#!/bin/sh\necho decoy >> \"" + decoyLog() + "\"\nexit 1\n");
        // Put in front of the old PATH, so that a lookup by name finds the decoy first while other
        // programs are still found.
        qputenv("PATH", bin.path().toUtf8() + ":" + qgetenv("PATH"));
        startSane();
        QVERIFY(openDevice());
    }
    void cleanupTestCase() { stopSane(); }
    // The files are removed before they are written because a test that failed early may have left
    // a link in their place; remove() takes away the link itself, and a plain write would go
    // through it. Dropping the log makes pkexecCalls() count from zero, and PKEXEC_EXIT is reset
    // because one test sets it to 126.
    void init() {
        removeSettings();
        QFile::remove(pkexecLog());
        QFile::remove(FixedPaths::installedBackendConfig());
        QFile::remove(FixedPaths::backendConfigCopy());
        env.writeBackendConfig(TestEnvironment::defaultBackendConfig());
        qputenv("PKEXEC_EXIT", "0");
        // A network device's settings close the handle: every test starts on the open USB scanner.
        QVERIFY(openDevice());
    }
    // The log is removed before the check: a failing QVERIFY returns at once, and a log left
    // behind would make the following tests fail as well.
    void cleanup() {
        const bool decoyRan = QFile::exists(decoyLog());
        QFile::remove(decoyLog());
        QVERIFY(!decoyRan);
    }

    // Whatever surrounds the host has to come through unchanged: other lines, comments,
    // indentation, the port and any text after it. The placeholder host stands for USB mode, so
    // going back to USB is the same rewrite with another host.
    void rewrite_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected"); // empty: nothing to rewrite
        QTest::newRow("usb placeholder") << "usb X\ntcp MFP-K4xx 9102\n"
                                         << "10.0.0.7"
                                         << "usb X\ntcp 10.0.0.7 9102\n";
        QTest::newRow("back to usb") << "tcp 10.0.0.7 9102 M\n"
                                     << "MFP-K4xx"
                                     << "tcp MFP-K4xx 9102 M\n";
        QTest::newRow("commented line first") << "# tcp 1.2.3.4 9102\n  tcp MFP-K4xx 9102\n"
                                              << "10.0.0.8"
                                              << "# tcp 1.2.3.4 9102\n  tcp 10.0.0.8 9102\n";
        QTest::newRow("only the first line") << "tcp 10.0.0.1 9102\ntcp 10.0.0.2 9102\n"
                                             << "10.0.0.9"
                                             << "tcp 10.0.0.9 9102\ntcp 10.0.0.2 9102\n";
        // The number on the next line must not be taken for the port: a match may not run across a
        // line end.
        QTest::newRow("no port on the line") << "tcp MFP-K4xx\n9102\n"
                                             << "10.0.0.7"
                                             << "";
        QTest::newRow("no tcp line") << "usb X\n# tcp 1.2.3.4 9102\n"
                                     << "10.0.0.7"
                                     << "";
    }
    void rewrite() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        // A text no row expects, so a failing rewrite that still touched its output would show.
        QString result = "untouched";
        QCOMPARE(BackendConfig::rewrite(text, host, &result), !expected.isEmpty());
        QCOMPARE(result, expected.isEmpty() ? QString("untouched") : expected);
    }

    void configuredHost() {
        QCOMPARE(BackendConfig::tcpHost("#tcp 1.1.1.1 9102\ntcp 10.0.0.7 9102\n"), QString("10.0.0.7"));
        // tcpHost hands back the placeholder like any other host, and a last line without a line
        // feed is read too. networkHost below turns the same placeholder into an empty result.
        QCOMPARE(BackendConfig::tcpHost("tcp MFP-K4xx 9102"), QString("MFP-K4xx"));
        QCOMPARE(BackendConfig::tcpHost("usb X\n"), QString());
        // The address the tab shows: none in USB mode, for a line without a host, or without a line.
        QCOMPARE(BackendConfig::networkHost("tcp 10.0.0.7 9102\n"), QString("10.0.0.7"));
        QCOMPARE(BackendConfig::networkHost("tcp MFP-K4xx 9102\n"), QString());
        // A lone port must not be mistaken for the host.
        QCOMPARE(BackendConfig::networkHost("tcp 9102\n"), QString());
        QCOMPARE(BackendConfig::networkHost("tcp\n"), QString());
        QCOMPARE(BackendConfig::networkHost("usb X\n"), QString());
    }

    void addressPattern_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("last 254") << "192.0.2.254" << true;
        QTest::newRow("last 255") << "192.0.2.255" << false;
        QTest::newRow("first three 255") << "255.255.255.1" << true;
        QTest::newRow("leading zeros") << "01.002.3.4" << true;
        QTest::newRow("three parts") << "192.0.2" << false;
        QTest::newRow("five parts") << "192.0.2.1.5" << false;
        QTest::newRow("256") << "256.1.1.1" << false;
        // A digit class that knows Unicode would accept these two rows; only ASCII digits may
        // pass, since the address goes into the configuration as typed.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٩٢.0.2.1") << false;
        QTest::newRow("fullwidth digits") << QString::fromUtf8("１.0.2.1") << false;
        // The check does not trim: a blank at the end makes the address invalid.
        QTest::newRow("trailing blank") << "10.0.0.7 " << false;
        QTest::newRow("empty") << "" << false;
    }
    void addressPattern() {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(BackendConfig::isValidAddress(address), valid);
    }

    // An install is due when the wanted connection differs from the installed configuration,
    // whatever the settings group says. The rows vary the installed text, the stored pair and the
    // choice separately, so that a comparison with the wrong one of them shows.
    void saveInstallsWhenTheConnectionChanges_data() {
        QTest::addColumn<QString>("before"); // the installed configuration
        QTest::addColumn<QString>("storedMode");
        QTest::addColumn<QString>("storedAddress");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("installed"); // empty: nothing installed
        QTest::addColumn<QString>("afterMode");
        QTest::addColumn<QString>("afterAddress");
        const QString usb = "usb MFP-K410\ntcp MFP-K4xx 9102\n";
        QTest::newRow("new address") << usb << ""
                                     << "" << true << "10.0.0.7"
                                     << "usb MFP-K410\ntcp 10.0.0.7 9102\n"
                                     << "1"
                                     << "10.0.0.7";
        QTest::newRow("same address again") << "tcp 10.0.0.7 9102\n"
                                            << "1"
                                            << "10.0.0.7" << true << "10.0.0.7"
                                            << ""
                                            << "1"
                                            << "10.0.0.7";
        QTest::newRow("configuration lags behind the group") << usb << "1"
                                                             << "10.0.0.7" << true << "10.0.0.7"
                                                             << "usb MFP-K410\ntcp 10.0.0.7 9102\n"
                                                             << "1"
                                                             << "10.0.0.7";
        // The address is still in the field when USB is chosen, yet the placeholder is installed
        // and an empty address is stored.
        QTest::newRow("back to usb") << "tcp 10.0.0.7 9102\n"
                                     << "1"
                                     << "10.0.0.7" << false << "10.0.0.7"
                                     << "tcp MFP-K4xx 9102\n"
                                     << "0"
                                     << "";
        QTest::newRow("usb stays usb") << usb << "0"
                                       << "" << false << ""
                                       << ""
                                       << "0"
                                       << "";
        QTest::newRow("commented tcp line first") << "# tcp 1.2.3.4 9102\nusb MFP-K410\ntcp MFP-K4xx 9102\n"
                                                  << "0"
                                                  << "" << true << "10.0.0.8"
                                                  << "# tcp 1.2.3.4 9102\nusb MFP-K410\ntcp 10.0.0.8 9102\n"
                                                  << "1"
                                                  << "10.0.0.8";
    }
    void saveInstallsWhenTheConnectionChanges() {
        QFETCH(QString, before);
        QFETCH(QString, storedMode);
        QFETCH(QString, storedAddress);
        QFETCH(bool, network);
        QFETCH(QString, address);
        QFETCH(QString, installed);
        QFETCH(QString, afterMode);
        QFETCH(QString, afterAddress);
        auto dialog = dialogWith(before, storedMode, storedAddress);
        choose(dialog.get(), network, address);
        MessageBoxAnswerer answerer;
        // Queued for all rows. Where nothing is to be installed the answer stays unused, and
        // seen() has to remain empty.
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);

        // Nothing to install also means nothing to rewrite: both files must keep the text they
        // started with.
        if (installed.isEmpty()) {
            QCOMPARE(pkexecCalls(), QStringList());
            QCOMPARE(answerer.seen().size(), 0);
            QCOMPARE(readText(FixedPaths::installedBackendConfig()), before);
            QCOMPARE(readText(FixedPaths::backendConfigCopy()), before);
        } else {
            QCOMPARE(pkexecCalls().size(), 1);
            const QStringList args = pkexecCalls().first().split('\t', Qt::SkipEmptyParts);
            // Checked before the arguments are indexed: QCOMPARE returns on a mismatch, so at(3)
            // and at(4) are not reached on a shorter list.
            QCOMPARE(args.size(), 5);
            QCOMPARE(args.mid(0, 3), QStringList({"/usr/bin/install", "-m", "0644"}));
            QCOMPARE(args.at(4), FixedPaths::installedBackendConfig());
            QVERIFY(!QFile::exists(args.at(3))); // the private temporary file is gone again
            QCOMPARE(readText(FixedPaths::installedBackendConfig()), installed);
            QCOMPARE(readText(FixedPaths::backendConfigCopy()), installed);
            // On Unix, Qt reports the rights of the current user in the User flags beside those of
            // the owner. They depend on who runs the test and are masked out, which leaves exactly
            // mode 0644.
            QCOMPARE(QFileInfo(FixedPaths::installedBackendConfig()).permissions() &
                         ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            QCOMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen().at(0).text, Restart);
            QCOMPARE(answerer.seen().at(0).title, QString("Prompt"));
            QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Information);
            QVERIFY(!answerer.seen().at(0).hasParent);
        }
        QCOMPARE(stored("connect_mode"), afterMode);
        QCOMPARE(stored("IP"), afterAddress);
        // The open dialog has to agree with what was stored: after "back to usb" the old address
        // is gone from the field too.
        QCOMPARE(widget<QLineEdit>(dialog.get(), "printerAddressLineEdit")->text(), afterAddress);

        // Once done, saving again asks for nothing.
        pkexecCalls();
        QFile::remove(pkexecLog());
        answerer.clear();
        // The first OK closed the dialog; showing it again makes the second press an opening of
        // its own, which starts from the result of the first save.
        dialog->show();
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        QCOMPARE(pkexecCalls(), QStringList());
        QCOMPARE(answerer.seen().size(), 0);
    }

    // Lines another user put into the shared copy never reach the installed configuration: only the one
    // span of the installed text is replaced.
    void plantedCopyIsNeverInstalled() {
        // The two texts differ on purpose: the comment and the adf_sheets line are only in the
        // installed one, the calllog line only in the copy. The result therefore tells which of
        // them was rewritten.
        const QString installed = "# scanner\nusb MFP-K410\ntcp MFP-K4xx 9102\nadf_sheets 5\n";
        const QString planted = "usb MFP-K410\ncalllog /etc/passwd\ntcp MFP-K4xx 9102\n";
        auto dialog = dialogWith(installed, "0", "", planted);
        choose(dialog.get(), true, "10.0.0.7");
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, Restart);
        const QString expected = "# scanner\nusb MFP-K410\ntcp 10.0.0.7 9102\nadf_sheets 5\n";
        QCOMPARE(readText(FixedPaths::installedBackendConfig()), expected);
        // The copy follows the installed text again.
        QCOMPARE(readText(FixedPaths::backendConfigCopy()), expected);
    }

    void refusedAuthorisationStoresNothingAndRetries() {
        const QString copy = "usb MFP-K410\ntcp MFP-K4xx 9102\n";
        auto dialog = dialogWith(copy, "0", "");
        // Read back from the file and not taken from the variable, so the later comparison is with
        // what was really installed before the press.
        const QString before = readText(FixedPaths::installedBackendConfig());
        choose(dialog.get(), true, "10.0.0.7");
        // The script reads the variable when it is started, so setting it here, after the dialog
        // was opened, is early enough.
        qputenv("PKEXEC_EXIT", "126");
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        // The attempt is in the log although nothing was installed, because the script records its
        // arguments before it exits.
        QCOMPARE(pkexecCalls().size(), 1);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, Failed + "\npkexec ended with status 126");
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Critical);
        QCOMPARE(readText(FixedPaths::installedBackendConfig()), before);
        // The copy must end up with its old text too, or it would name a connection that is not
        // installed.
        QCOMPARE(readText(FixedPaths::backendConfigCopy()), copy);
        QCOMPARE(stored("connect_mode"), QString("0"));
        QCOMPARE(stored("IP"), QString(""));
        // The rest of the settings were saved all the same.
        QCOMPARE(stored("paper_size"), QString("3"));

        // The next opening shows the connection still installed; choosing the network again installs it.
        qputenv("PKEXEC_EXIT", "0");
        dialog->show();
        QVERIFY(widget<QRadioButton>(dialog.get(), "USB_set")->isChecked());
        QCOMPARE(widget<QLineEdit>(dialog.get(), "printerAddressLineEdit")->text(), QString());
        choose(dialog.get(), true, "10.0.0.7");
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        // The log was not cleared in between, so the refused attempt and the retry add up to two.
        // In the same way seen() keeps the failure at index 0 and the restart message at index 1.
        QCOMPARE(pkexecCalls().size(), 2);
        QCOMPARE(answerer.seen().at(1).text, Restart);
        QCOMPARE(stored("connect_mode"), QString("1"));
        QCOMPARE(stored("IP"), QString("10.0.0.7"));
    }

    void configurationWithoutNetworkLineIsReported_data() {
        QTest::addColumn<QString>("installed"); // null: no installed configuration
        QTest::addColumn<QString>("reason");
        QTest::newRow("no tcp line") << "usb MFP-K410\n"
                                     << "has no network line to rewrite";
        QTest::newRow("no port after it") << "usb MFP-K410\ntcp MFP-K4xx\n"
                                          << "has no network line to rewrite";
        // Only the start of the reason is given, because the path follows it; the test looks for
        // the text anywhere in the message.
        QTest::newRow("missing") << QString() << "cannot read ";
    }
    void configurationWithoutNetworkLineIsReported() {
        QFETCH(QString, installed);
        QFETCH(QString, reason);
        const QString copy = "tcp MFP-K4xx 9102\n";
        // dialogWith() writes an installed file in any case, so the "missing" row gets an empty
        // one that is removed once the dialog is open. The save has to read the configuration
        // again at OK to notice.
        auto dialog = dialogWith(installed.isNull() ? QString("") : installed, "0", "", copy);
        if (installed.isNull())
            QFile::remove(FixedPaths::installedBackendConfig());
        choose(dialog.get(), true, "10.0.0.7");
        const QString why = failedSaveReason(dialog.get());
        QVERIFY2(why.contains(reason), qPrintable(why));
        QCOMPARE(stored("connect_mode"), QString("0"));
        // The copy does have a network line that could be rewritten. It must neither stand in for
        // the installed text nor be changed.
        QCOMPARE(readText(FixedPaths::backendConfigCopy()), copy);
    }

    void linkAtTheDestinationIsRefused() {
        const QString target = bin.path() + "/elsewhere.conf";
        // The target holds a proper network line, so the refusal can only come from the link and
        // not from a text that cannot be rewritten.
        writeText(target, "precious\ntcp MFP-K4xx 9102\n");
        const QString copy = "tcp MFP-K4xx 9102\n";
        auto dialog = dialogWith("", "0", "", copy);
        QFile::remove(FixedPaths::installedBackendConfig());
        QVERIFY(QFile::link(target, FixedPaths::installedBackendConfig()));
        choose(dialog.get(), true, "10.0.0.7");
        const QString why = failedSaveReason(dialog.get());
        QVERIFY2(why.endsWith("is a symbolic link"), qPrintable(why));
        // Neither side may change: the target keeps its text, and the link is still a link and was
        // not replaced by a regular file.
        QCOMPARE(readText(target), QString("precious\ntcp MFP-K4xx 9102\n"));
        QVERIFY(QFileInfo(FixedPaths::installedBackendConfig()).isSymLink());
        // The copy was put back when the install failed.
        QCOMPARE(readText(FixedPaths::backendConfigCopy()), copy);
        QFile::remove(FixedPaths::installedBackendConfig());
    }

    // A link planted in place of the shared copy does not redirect the write.
    void linkInPlaceOfTheCopyIsRefused() {
        const QString target = bin.path() + "/mine.txt";
        writeText(target, "mine\n");
        auto dialog = dialogWith("usb MFP-K410\ntcp MFP-K4xx 9102\n", "0", "");
        // The link is planted after dialogWith(), whose own write of the copy would otherwise go
        // through it into the target.
        QFile::remove(FixedPaths::backendConfigCopy());
        QVERIFY(QFile::link(target, FixedPaths::backendConfigCopy()));
        choose(dialog.get(), true, "10.0.0.7");
        // failedSaveReason() also makes sure that pkexec was not started, so a copy that cannot be
        // written stops the set-up before the install.
        const QString why = failedSaveReason(dialog.get());
        QVERIFY2(why.startsWith("cannot write " + FixedPaths::backendConfigCopy()), qPrintable(why));
        QCOMPARE(readText(target), QString("mine\n"));
        QCOMPARE(stored("connect_mode"), QString("0"));
        QFile::remove(FixedPaths::backendConfigCopy());
    }

    // As installed, the copy belongs to root in a shared, sticky folder: an ordinary user may write it but
    // not replace it. The set-up works for such a user, and the next save asks for nothing.
    void userWhoDoesNotOwnTheCopy() {
        if (!FilesAsAnotherUser::available())
            QSKIP(FilesAsAnotherUser::unavailableReason());
        auto dialog = dialogWith("usb MFP-K410\ntcp MFP-K4xx 9102\n", "0", "");
        const QString copy = FixedPaths::backendConfigCopy();
        const QByteArray copyName = QFile::encodeName(copy);
        // With the sticky bit, a file in a folder open to all can be renamed or deleted only by
        // its owner, the folder's owner or root. Mode 0666 on the copy still lets others write its
        // content, so writing in place is the way left to an ordinary user.
        QVERIFY(::chmod(QFile::encodeName(FixedPaths::configFolder()).constData(), 01777) == 0);
        QVERIFY(::chmod(copyName.constData(), 0666) == 0);
        // Only so that "nobody" may save the rest of the settings into the test user's file.
        QVERIFY(::chmod(QFile::encodeName(userSettingsFolder()).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(settingsPath()).constData(), 0666) == 0);
        FilesAsAnotherUser::openPathTo(copy);
        // Kept to compare inode and owner after the save: a copy replaced by a new file would have
        // another inode.
        struct stat before {};
        QVERIFY(::stat(copyName.constData(), &before) == 0);
        // If the copy belonged to the user the save runs as, the sticky bit would not hold that
        // user back and the test would show nothing.
        QVERIFY(before.st_uid != FilesAsAnotherUser::userId());

        choose(dialog.get(), true, "10.0.0.7");
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        {
            FilesAsAnotherUser nobody;
            // The folder really keeps this user from replacing the copy.
            QVERIFY(::rename(copyName.constData(), (copyName + ".moved").constData()) != 0);
            // EPERM is the refusal of the sticky bit; EACCES would mean that the path or the
            // folder is closed to this user, which is another situation. errno is read straight
            // after the call, before something else can change it.
            QCOMPARE(errno, EPERM);
            QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        }
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, Restart);
        QCOMPARE(pkexecCalls().size(), 1);
        const QString expected = "usb MFP-K410\ntcp 10.0.0.7 9102\n";
        QCOMPARE(readText(FixedPaths::installedBackendConfig()), expected);
        QCOMPARE(readText(copy), expected);
        struct stat after {};
        QVERIFY(::stat(copyName.constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino); // the same file, written in place
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(stored("connect_mode"), QString("1"));
        QCOMPARE(stored("IP"), QString("10.0.0.7"));

        answerer.clear();
        dialog->show();
        {
            FilesAsAnotherUser nobody;
            QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        }
        QCOMPARE(answerer.seen().size(), 0);
        // The log was kept since the first save, so a count that is still one means the second
        // save started nothing.
        QCOMPARE(pkexecCalls().size(), 1);
    }

    // The machine has one backend configuration, each model's settings a connection of their own. Through
    // real windows, one per start: the network scanner set up from the USB scanner's settings; after the
    // restart the network scanner's own settings, which never held a connection, where only the file type
    // changes and then USB is chosen; after the next restart the USB scanner's settings, which still
    // remember the network, where only the file type changes. The tab always shows what is installed, and
    // only a change of the connection in that opening installs anything.
    void connectionTabShowsTheInstalledConfiguration() {
        const QString usbMode = "usb MFP-K410\ntcp MFP-K4xx 9102\n";
        const QString networkMode = "usb MFP-K410\ntcp 192.168.1.20 9102\n";
        env.writeBackendConfig(usbMode);
        writeText(FixedPaths::backendConfigCopy(), usbMode);
        const QString installed = FixedPaths::installedBackendConfig();
        // One answerer and one log serve all three windows, so the counts run on: one install and
        // one box after the first window, two of each after the second, and still two at the end.
        MessageBoxAnswerer answerer;

        {
            auto window = windowOn(UsbDevice, UsbModel);
            QVERIFY(window);
            SetParam* settings = preferences(*window);
            QVERIFY(settings->isVisible());
            QVERIFY(showsUsb(settings));
            choose(settings, true, "192.168.1.20");
            answerer.clickStandard(QMessageBox::Ok);
            pressOk(settings);
            // No answer left over means that the box really came up and took the click.
            QCOMPARE(answerer.pending(), 0);
            QCOMPARE(pkexecCalls().size(), 1);
            QCOMPARE(readText(installed), networkMode);
            QCOMPARE(stored("connect_mode"), QString("1"));
            QCOMPARE(stored("IP"), QString("192.168.1.20"));
        }
        {
            auto window = windowOn("dv_mfp:tcp 192.168.1.20:9102", "MFP-K410N");
            QVERIFY(window);
            SetParam* settings = preferences(*window);
            QVERIFY(showsNetwork(settings, "192.168.1.20"));
            // An unrelated change gives OK something to save; the stored file type below proves
            // that the save took place although nothing was installed.
            widget<QComboBox>(settings, "filetype")->setCurrentIndex(1);
            pressOk(settings); // no box may come: one that does fails the test
            QCOMPARE(pkexecCalls().size(), 1);
            QCOMPARE(answerer.seen().size(), 1);
            QCOMPARE(readText(installed), networkMode);
            QCOMPARE(stored("filetype", "MFP-K410N"), QString("1"));
            // The save also writes the connection shown into this model's own group, which held
            // none before.
            QCOMPARE(stored("connect_mode", "MFP-K410N"), QString("1"));
            QCOMPARE(stored("IP", "MFP-K410N"), QString("192.168.1.20"));

            settings = preferences(*window);
            QVERIFY(showsNetwork(settings, "192.168.1.20"));
            // Only the choice is switched and the address stays in the field; the rewrite must put
            // the placeholder back all the same.
            widget<QRadioButton>(settings, "USB_set")->click();
            answerer.clickStandard(QMessageBox::Ok);
            pressOk(settings);
            QCOMPARE(answerer.pending(), 0);
            QCOMPARE(pkexecCalls().size(), 2);
            QCOMPARE(answerer.seen().at(1).text, Restart);
            QCOMPARE(readText(installed), usbMode);
        }
        {
            // The USB scanner's settings still remember the network.
            QCOMPARE(stored("connect_mode"), QString("1"));
            QCOMPARE(stored("IP"), QString("192.168.1.20"));
            auto window = windowOn(UsbDevice, UsbModel);
            QVERIFY(window);
            SetParam* settings = preferences(*window);
            // The group says network and the installed text says USB: the installed text wins.
            QVERIFY(showsUsb(settings));
            widget<QComboBox>(settings, "filetype")->setCurrentIndex(1);
            pressOk(settings); // no box may come: one that does fails the test
            QCOMPARE(pkexecCalls().size(), 2);
            QCOMPARE(answerer.seen().size(), 2);
            QCOMPARE(readText(installed), usbMode);
            QCOMPARE(stored("filetype"), QString("1"));
            // The plain OK has brought the outdated group in line with the installed
            // configuration.
            QCOMPARE(stored("connect_mode"), QString("0"));
            QCOMPARE(stored("IP"), QString(""));

            // Away and back again within one opening is no change either.
            settings = preferences(*window);
            // What counts is the connection at OK against the one at opening, not the clicks in
            // between; the address typed on the way is ignored.
            choose(settings, true, "10.0.0.7");
            widget<QRadioButton>(settings, "USB_set")->click();
            pressOk(settings); // no box may come: one that does fails the test
            QCOMPARE(pkexecCalls().size(), 2);
            QCOMPARE(answerer.seen().size(), 2);
            QCOMPARE(readText(installed), usbMode);
        }
    }

    // A host the backend is configured for but the address check would refuse is shown as it is, and an
    // OK that leaves it alone neither refuses it nor installs anything.
    void installedHostIsKeptByAnUnrelatedOk() {
        // The host is a name, not four numbers, so isValidAddress() would turn it down if OK
        // checked a connection nobody changed.
        auto dialog = dialogWith("usb MFP-K410\ntcp scanner.office 9102\n", "0", "");
        dialog->show();
        QVERIFY(showsNetwork(dialog.get(), "scanner.office"));
        pressOk(dialog.get()); // no box may come: one that does fails the test
        // The dialog has closed, so OK went through and did not stop at the address.
        QVERIFY(!dialog->isVisible());
        QCOMPARE(pkexecCalls(), QStringList());
        QCOMPARE(stored("IP"), QString("scanner.office"));
    }

    void addingATemplateInNetworkMode() {
        auto dialog = dialogWith("tcp MFP-K4xx 9102\n", "0", "");
        choose(dialog.get(), true, "10.0.0.7");
        MessageBoxAnswerer answerer;
        // Adding a template first asks for its name and then reports the install. Both come up
        // during the one click below, so the two answers are queued beforehand in that order.
        answerer.handleDialog([](QDialog* d) {
            d->findChild<QLineEdit*>("lineEdit")->setText("office");
            QTest::mouseClick(d->findChild<QPushButton*>("pushButton"), Qt::LeftButton);
        });
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_add"), Qt::LeftButton);
        QCOMPARE(pkexecCalls().size(), 1);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, Restart);
        QSettings s(settingsPath(), QSettings::IniFormat);
        // A template is a group of its own, under the name typed in, in the settings file of the
        // current model.
        QCOMPARE(s.value("office/IP").toString(), QString("10.0.0.7"));
        QCOMPARE(s.value("office/connect_mode").toString(), QString("1"));

        // An address that does not match is never installed, and the template does not claim network.
        answerer.handleDialog([](QDialog* d) {
            d->findChild<QLineEdit*>("lineEdit")->setText("broken");
            QTest::mouseClick(d->findChild<QPushButton*>("pushButton"), Qt::LeftButton);
        });
        // The last part is above 254, so the address is invalid although each number fits into a
        // byte.
        widget<QLineEdit>(dialog.get(), "printerAddressLineEdit")->setText("192.168.1.255");
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_add"), Qt::LeftButton);
        // The handler for the name dialog was used up, while the number of boxes seen stays at
        // one: the invalid address is passed over without a message.
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(pkexecCalls().size(), 1);
        QCOMPARE(answerer.seen().size(), 1);
        // This object has been open since before the second template was added; sync() makes it
        // pick up what was written to the file since then.
        s.sync();
        QCOMPARE(s.value("broken/connect_mode").toString(), QString("0"));
        QCOMPARE(s.value("broken/IP").toString(), QString(""));
        QCOMPARE(readText(FixedPaths::installedBackendConfig()), QString("tcp 10.0.0.7 9102\n"));
    }
};

// QTEST_MAIN creates the application object that the widgets need. The class with Q_OBJECT is
// defined in a .cpp file, so the moc output has to be included after it, or its meta-object code
// would be missing at link time.
QTEST_MAIN(TestNetworkSetup)
#include "test_networksetup.moc"
