/*
 * Checks the file paths the program uses by changing the environment variables HOME, LOGNAME and
 * FixedPaths::RootVariable and comparing the resulting strings. The functions are expected to
 * follow such a change at once. The environment belongs to the process and outlasts a test, so a
 * test sets or clears the variables it depends on before it compares.
 */
#include "common/FixedPaths.h"

#include <QtTest>

class TestFixedPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsWithoutRoot() {
        // A root inherited from the caller's shell would shift the /opt and /etc paths below.
        qunsetenv(FixedPaths::RootVariable);
        qputenv("HOME", "/home/u");
        qputenv("LOGNAME", "user1");
        QCOMPARE(FixedPaths::configFolder(), QStringLiteral("/opt/printer/vkdscan/main/vkdconfig"));
        QCOMPARE(FixedPaths::userLogFile(),
                 QStringLiteral("/opt/printer/vkdscan/main/vkdconfig/USR_LOG.txt"));
        QCOMPARE(FixedPaths::helpManual(),
                 QStringLiteral("/opt/printer/vkdscan/main/vkdScan_for_linux_1_0.pdf"));
        // A different folder from the others: /opt/vkdScan, not /opt/printer/vkdscan, and with a
        // capital S that counts on a case-sensitive file system.
        QCOMPARE(FixedPaths::translationFile(), QStringLiteral("/opt/vkdScan/lib/en.qm"));
        QCOMPARE(FixedPaths::installedBackendConfig(), QStringLiteral("/etc/sane.d/dv_mfp.conf"));
        QCOMPARE(FixedPaths::backendConfigCopy(),
                 QStringLiteral("/opt/printer/vkdscan/main/vkdconfig/dv_mfp.conf"));
        QCOMPARE(FixedPaths::pageTableFile(), QStringLiteral("/home/u/scan-image/scanimage.db"));
        QCOMPARE(FixedPaths::initialSaveFolder(), QStringLiteral("/home/u/scan-image/"));
        QCOMPARE(FixedPaths::editCacheFolder(), QStringLiteral("/home/u/.dorvane_cache"));
        QCOMPARE(FixedPaths::settingsFile("M1"),
                 QStringLiteral("/opt/printer/vkdscan/main/vkdconfig/user1/M1.ini"));
    }

    void rootMovesOptAndEtcOnly() {
        // The trailing slash must not double: /tmp/r/ and /opt join as /tmp/r/opt. Paths under
        // HOME ignore the root.
        qputenv(FixedPaths::RootVariable, "/tmp/r/");
        qputenv("HOME", "/home/u");
        QCOMPARE(FixedPaths::configFolder(), QStringLiteral("/tmp/r/opt/printer/vkdscan/main/vkdconfig"));
        QCOMPARE(FixedPaths::saneConfigFolder(), QStringLiteral("/tmp/r/etc/sane.d"));
        QCOMPARE(FixedPaths::translationFile(), QStringLiteral("/tmp/r/opt/vkdScan/lib/en.qm"));
        QCOMPARE(FixedPaths::pageTableFile(), QStringLiteral("/home/u/scan-image/scanimage.db"));
        QCOMPARE(FixedPaths::debugLogFile(), QStringLiteral("/home/u/scan-image/Debug_log.txt"));
        qunsetenv(FixedPaths::RootVariable);
    }

    void modelCannotLeaveTheSettingsFolder_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "MFP-K410"
                               << "MFP-K410.ini";
        QTest::newRow("slash") << "../../etc/x"
                               << ".._.._etc_x.ini";
        // A name of two dots alone gets an underscore in front; with .ini added that reads
        // _...ini. An empty model gets the bare underscore.
        QTest::newRow("dots") << ".."
                              << "_...ini";
        QTest::newRow("empty") << ""
                               << "_.ini";
        QTest::newRow("backslash") << "a\\b"
                                   << "a_b.ini";
    }
    void modelCannotLeaveTheSettingsFolder() {
        QFETCH(QString, model);
        QFETCH(QString, file);
        qunsetenv(FixedPaths::RootVariable);
        qputenv("LOGNAME", "user1");
        const QString path = FixedPaths::settingsFile(model);
        QCOMPARE(path, "/opt/printer/vkdscan/main/vkdconfig/user1/" + file);
    }

    void loginFallsBackToTheAccountName() {
        qunsetenv("LOGNAME");
        // The account name differs between machines, so only a non-empty result can be checked.
        QVERIFY(!FixedPaths::loginName().isEmpty());
        qputenv("LOGNAME", "user1");
        QCOMPARE(FixedPaths::loginName(), QStringLiteral("user1"));
    }

    void unsetHomeIsDetected() {
        // HOME is put back because it is shared by the whole process.
        const QByteArray saved = qgetenv("HOME");
        qunsetenv("HOME");
        QVERIFY(!FixedPaths::homeIsSet());
        qputenv("HOME", saved);
        QVERIFY(FixedPaths::homeIsSet());
    }
};

QTEST_GUILESS_MAIN(TestFixedPaths)
#include "test_fixedpaths.moc"
