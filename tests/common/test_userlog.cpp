/*
 * Checks the text of user log lines and how they reach the file. The formatting tests pass in a
 * fixed time and login, so the result does not depend on the machine. The append test writes to a
 * temporary folder and checks only line ends.
 */
#include "common/UserLog.h"

#include <QTemporaryDir>
#include <QtTest>

class TestUserLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineLayout_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("saved page")
            << "user1" << UserLog::savedPageEvent("/home/u/a.jpg")
            << QByteArray("2024-01-31 15:45:02        用户名:user1     扫描件：/home/u/a.jpg      "
                          "状态：已保存\n");
        // The login is padded to ten columns: tester takes 6 and 4 blanks follow. Twelve letters,
        // as in the next row, stay whole and the event follows without a gap.
        QTest::newRow("cache cleared")
            << "tester" << UserLog::cacheClearedEvent()
            << QByteArray("2024-01-31 15:45:02        用户名:tester    Cache cleared\n");
        QTest::newRow("long login not cut")
            << "abcdefghijkl"
            << "x" << QByteArray("2024-01-31 15:45:02        用户名:abcdefghijklx\n");
    }
    void lineLayout() {
        QFETCH(QString, login);
        QFETCH(QString, event);
        QFETCH(QByteArray, expected);
        const QDateTime when(QDate(2024, 1, 31), QTime(15, 45, 2));
        QCOMPARE(UserLog::formatLine(when, login, event), expected);
    }

    void longEventIsCutTo1023Bytes() {
        const QDateTime when(QDate(2024, 1, 31), QTime(15, 45, 2));
        const QByteArray line = UserLog::formatLine(when, "u", QString(2000, 'x'));
        // 19 bytes of time, at most 1023 bytes after it, and the newline. The blanks, label and
        // padded login take 8 + 10 + 10 = 28 of the 1023, so 995 of the 2000 letters remain.
        QCOMPARE(line.size(), 19 + 1023 + 1);
        QVERIFY(line.endsWith("x\n"));
    }

    void appendAddsOneLinePerCall() {
        QTemporaryDir dir;
        const QString path = dir.filePath("USR_LOG.txt");
        QVERIFY(UserLog::append("one", path));
        QVERIFY(UserLog::append("two", path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Two lines give three pieces, the last one empty after the final newline.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith("one"));
        QVERIFY(lines[1].endsWith("two"));
        QVERIFY(!UserLog::append("x", dir.filePath("missing/USR_LOG.txt")));
    }
};

QTEST_GUILESS_MAIN(TestUserLog)
#include "test_userlog.moc"
