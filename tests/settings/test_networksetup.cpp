// The network connection set-up: rewriting the backend configuration and installing it with
// administrator rights. A stand-in pkexec first on PATH records its arguments, exits with the code in
// PKEXEC_EXIT and, for 0, runs the command it was given; the real one is never called.
#include "MessageBoxAnswerer.h"
#include "SettingsTestSupport.h"
#include "TestEnvironment.h"

#include "common/FixedPaths.h"
#include "settings/BackendConfig.h"
#include "settings/SetParam.h"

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

using namespace settingstest;

namespace {

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeText(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
}

const QString Restart = "Please restart the scanning software";
const QString Failed = "The network connection could not be set up, the connection settings were not saved";

} // namespace

class TestNetworkSetup : public QObject {
    Q_OBJECT
    TestEnvironment env;
    QTemporaryDir bin;

    QString pkexecLog() const { return bin.path() + "/pkexec.log"; }
    // One entry per call: the arguments, separated by tabs.
    QStringList pkexecCalls() const { return readText(pkexecLog()).split('\n', Qt::SkipEmptyParts); }

    // A dialog whose model group stores this connection, with the copy of the configuration given.
    std::unique_ptr<SetParam> dialogWith(const QString& copy, const QString& storedMode,
                                         const QString& storedAddress) {
        openDialog();
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("MFP-K410/connect_mode", storedMode);
            s.setValue("MFP-K410/IP", storedAddress);
        }
        writeText(FixedPaths::backendConfigCopy(), copy);
        return openDialog();
    }
    static void choose(SetParam* dialog, bool network, const QString& address) {
        widget<QRadioButton>(dialog, network ? "IP_set" : "USB_set")->click();
        widget<QLineEdit>(dialog, "printerAddressLineEdit")->setText(address);
    }
    static QString stored(const char* key) {
        QSettings s(settingsPath(), QSettings::IniFormat);
        return s.value(QString("MFP-K410/") + key).toString();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(bin.isValid());
        writeText(bin.path() + "/pkexec",
                  "#!/bin/sh\n"
                  "{ for a in \"$@\"; do printf '%s\\t' \"$a\"; done; printf '\\n'; } >> \"" +
                      pkexecLog() +
                      "\"\n"
                      "code=${PKEXEC_EXIT:-0}\n"
                      "[ \"$code\" = 0 ] || exit \"$code\"\n"
                      "exec \"$@\"\n");
        QFile::setPermissions(bin.path() + "/pkexec", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", bin.path().toUtf8() + ":" + qgetenv("PATH"));
        startSane();
        QVERIFY(openDevice());
    }
    void cleanupTestCase() { stopSane(); }
    void init() {
        removeSettings();
        QFile::remove(pkexecLog());
        QFile::remove(FixedPaths::installedBackendConfig());
        env.writeBackendConfig(TestEnvironment::defaultBackendConfig());
        qputenv("PKEXEC_EXIT", "0");
    }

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
        QString result = "untouched";
        QCOMPARE(BackendConfig::rewrite(text, host, &result), !expected.isEmpty());
        QCOMPARE(result, expected.isEmpty() ? QString("untouched") : expected);
    }

    void configuredHost() {
        QCOMPARE(BackendConfig::tcpHost("#tcp 1.1.1.1 9102\ntcp 10.0.0.7 9102\n"), QString("10.0.0.7"));
        QCOMPARE(BackendConfig::tcpHost("tcp MFP-K4xx 9102"), QString("MFP-K4xx"));
        QCOMPARE(BackendConfig::tcpHost("usb X\n"), QString());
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
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٩٢.0.2.1") << false;
        QTest::newRow("fullwidth digits") << QString::fromUtf8("１.0.2.1") << false;
        QTest::newRow("trailing blank") << "10.0.0.7 " << false;
        QTest::newRow("empty") << "" << false;
    }
    void addressPattern() {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(BackendConfig::isValidAddress(address), valid);
    }

    void saveInstallsWhenTheConnectionChanges_data() {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("storedMode");
        QTest::addColumn<QString>("storedAddress");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("installed"); // empty: nothing installed
        QTest::addColumn<QString>("afterMode");
        QTest::addColumn<QString>("afterAddress");
        const QString usbCopy = "usb MFP-K410\ntcp MFP-K4xx 9102\n";
        QTest::newRow("new address") << usbCopy << ""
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
        QTest::newRow("configuration lags behind the group") << usbCopy << "1"
                                                             << "10.0.0.7" << true << "10.0.0.7"
                                                             << "usb MFP-K410\ntcp 10.0.0.7 9102\n"
                                                             << "1"
                                                             << "10.0.0.7";
        QTest::newRow("back to usb") << "tcp 10.0.0.7 9102\n"
                                     << "1"
                                     << "10.0.0.7" << false << "10.0.0.7"
                                     << "tcp MFP-K4xx 9102\n"
                                     << "0"
                                     << "";
        QTest::newRow("usb stays usb") << usbCopy << "0"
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
        QFETCH(QString, copy);
        QFETCH(QString, storedMode);
        QFETCH(QString, storedAddress);
        QFETCH(bool, network);
        QFETCH(QString, address);
        QFETCH(QString, installed);
        QFETCH(QString, afterMode);
        QFETCH(QString, afterAddress);
        const QString before = readText(FixedPaths::installedBackendConfig());
        auto dialog = dialogWith(copy, storedMode, storedAddress);
        choose(dialog.get(), network, address);
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);

        if (installed.isEmpty()) {
            QCOMPARE(pkexecCalls(), QStringList());
            QCOMPARE(answerer.seen().size(), 0);
            QCOMPARE(readText(FixedPaths::installedBackendConfig()), before);
            QCOMPARE(readText(FixedPaths::backendConfigCopy()), copy);
        } else {
            QCOMPARE(pkexecCalls().size(), 1);
            const QStringList args = pkexecCalls().first().split('\t', Qt::SkipEmptyParts);
            QCOMPARE(args.size(), 5);
            QCOMPARE(args.mid(0, 3), QStringList({"/usr/bin/install", "-m", "0644"}));
            QCOMPARE(args.at(4), FixedPaths::installedBackendConfig());
            QVERIFY(!QFile::exists(args.at(3))); // the private temporary file is gone again
            QCOMPARE(readText(FixedPaths::installedBackendConfig()), installed);
            QCOMPARE(readText(FixedPaths::backendConfigCopy()), installed);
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
        QCOMPARE(widget<QLineEdit>(dialog.get(), "printerAddressLineEdit")->text(), afterAddress);
    }

    void refusedAuthorisationStoresNothingAndRetries() {
        const QString before = readText(FixedPaths::installedBackendConfig());
        const QString copy = "usb MFP-K410\ntcp MFP-K4xx 9102\n";
        auto dialog = dialogWith(copy, "0", "");
        choose(dialog.get(), true, "10.0.0.7");
        qputenv("PKEXEC_EXIT", "126");
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        QCOMPARE(pkexecCalls().size(), 1);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, Failed);
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Critical);
        QCOMPARE(readText(FixedPaths::installedBackendConfig()), before);
        QCOMPARE(readText(FixedPaths::backendConfigCopy()), copy);
        QCOMPARE(stored("connect_mode"), QString("0"));
        QCOMPARE(stored("IP"), QString(""));
        // The rest of the settings were saved all the same.
        QCOMPARE(stored("paper_size"), QString("3"));

        // The next save tries again.
        qputenv("PKEXEC_EXIT", "0");
        dialog->show();
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        QCOMPARE(pkexecCalls().size(), 2);
        QCOMPARE(answerer.seen().at(1).text, Restart);
        QCOMPARE(stored("connect_mode"), QString("1"));
        QCOMPARE(stored("IP"), QString("10.0.0.7"));
    }

    void copyWithoutNetworkLineIsReported() {
        auto dialog = dialogWith("usb MFP-K410\n", "0", "");
        choose(dialog.get(), true, "10.0.0.7");
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        QCOMPARE(pkexecCalls(), QStringList());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, Failed);
        QCOMPARE(stored("connect_mode"), QString("0"));
    }

    void linkAtTheDestinationIsRefused() {
        const QString target = bin.path() + "/elsewhere.conf";
        writeText(target, "precious\n");
        QFile::remove(FixedPaths::installedBackendConfig());
        QVERIFY(QFile::link(target, FixedPaths::installedBackendConfig()));
        auto dialog = dialogWith("tcp MFP-K4xx 9102\n", "0", "");
        choose(dialog.get(), true, "10.0.0.7");
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        QCOMPARE(pkexecCalls(), QStringList());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, Failed);
        QCOMPARE(readText(target), QString("precious\n"));
        QVERIFY(QFileInfo(FixedPaths::installedBackendConfig()).isSymLink());
        QFile::remove(FixedPaths::installedBackendConfig());
    }

    void addingATemplateInNetworkMode() {
        auto dialog = dialogWith("tcp MFP-K4xx 9102\n", "0", "");
        choose(dialog.get(), true, "10.0.0.7");
        MessageBoxAnswerer answerer;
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
        QCOMPARE(s.value("office/IP").toString(), QString("10.0.0.7"));
        QCOMPARE(s.value("office/connect_mode").toString(), QString("1"));

        // An address that does not match is never installed, and the template does not claim network.
        answerer.handleDialog([](QDialog* d) {
            d->findChild<QLineEdit*>("lineEdit")->setText("broken");
            QTest::mouseClick(d->findChild<QPushButton*>("pushButton"), Qt::LeftButton);
        });
        widget<QLineEdit>(dialog.get(), "printerAddressLineEdit")->setText("192.168.1.255");
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_add"), Qt::LeftButton);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(pkexecCalls().size(), 1);
        QCOMPARE(answerer.seen().size(), 1);
        s.sync();
        QCOMPARE(s.value("broken/connect_mode").toString(), QString("0"));
        QCOMPARE(s.value("broken/IP").toString(), QString(""));
        QCOMPARE(readText(FixedPaths::installedBackendConfig()), QString("tcp 10.0.0.7 9102\n"));
    }
};

QTEST_MAIN(TestNetworkSetup)
#include "test_networksetup.moc"
