#include "common/UserLog.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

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

    // The log lives in a folder every user may write to: whatever was planted in its place (a link to a
    // file of the user's, a link to nowhere, a second name of another file, a FIFO) is never appended to,
    // read or emptied, and is left exactly as it was. A FIFO never blocks.
    void plantedLogIsLeftAlone_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to a file") << "link"
                                        << "it is a link, and the log is never used through a link";
        QTest::newRow("link to nothing") << "dangling link"
                                         << "it is a link, and the log is never used through a link";
        QTest::newRow("second name of a file") << "hard link"
                                               << "it has a second name (a hard link to another file)";
        QTest::newRow("fifo") << "fifo"
                              << "it is not a regular file";
    }
    void plantedLogIsLeftAlone() {
        QFETCH(QString, planted);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString log = dir.filePath("USR_LOG.txt");
        const QString victim = dir.filePath("victim.txt");
        const QByteArray victimBytes = "a file of the user's own\n";
        QVERIFY(writeBytes(victim, victimBytes));
        const QByteArray logName = QFile::encodeName(log);
        if (planted == "link")
            QVERIFY(::symlink(QFile::encodeName(victim).constData(), logName.constData()) == 0);
        else if (planted == "dangling link")
            QVERIFY(::symlink(QFile::encodeName(dir.filePath("nowhere")).constData(), logName.constData()) ==
                    0);
        else if (planted == "hard link")
            QVERIFY(::link(QFile::encodeName(victim).constData(), logName.constData()) == 0);
        else
            QVERIFY(::mkfifo(logName.constData(), 0600) == 0);

        QString why;
        QVERIFY(!UserLog::append("saved page", log, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        QList<QByteArray> lines;
        bool olderLeftOut = true;
        QVERIFY(!UserLog::readLines(log, &lines, &olderLeftOut, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        QVERIFY(lines.isEmpty());
        QVERIFY(!olderLeftOut);
        QVERIFY(!UserLog::clear(log, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));

        QCOMPARE(bytesOf(victim), victimBytes);
        QVERIFY(!QFileInfo::exists(dir.filePath("nowhere")));
        struct stat status {};
        QCOMPARE(::lstat(logName.constData(), &status), 0);
        if (planted == "fifo")
            QVERIFY(S_ISFIFO(status.st_mode));
        else if (planted.endsWith("link") && planted != "hard link")
            QVERIFY(S_ISLNK(status.st_mode));
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            (QStringList{"USR_LOG.txt", "victim.txt"}));
    }

    // However large the log has grown, the viewer gets only the lines that begin in its last
    // MaxShownBytes, and is told that older lines were left out; appending and emptying work as ever.
    void oversizeLogIsReadFromItsEnd() {
        QTemporaryDir dir;
        const QString log = dir.filePath("USR_LOG.txt");
        // 4 GB of nothing (a sparse file), then a cut line and two whole lines.
        {
            const int fd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::ftruncate(fd, 4LL * 1024 * 1024 * 1024), 0);
            ::close(fd);
        }
        QFile file(log);
        QVERIFY(file.open(QIODevice::Append));
        file.write("end of an old line\nnext to last\nlast\n");
        file.close();
        QVERIFY(UserLog::append("appended", log));

        QList<QByteArray> lines;
        bool olderLeftOut = false;
        QString why;
        QVERIFY2(UserLog::readLines(log, &lines, &olderLeftOut, &why), qPrintable(why));
        QVERIFY(olderLeftOut);
        // The line the cut falls into (all zero bytes up to "end of an old line") is left out whole.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QByteArray("next to last"));
        QCOMPARE(lines.at(1), QByteArray("last"));
        QVERIFY(lines.at(2).endsWith("appended"));

        QVERIFY2(UserLog::clear(log, &why), qPrintable(why));
        QCOMPARE(bytesOf(log), QByteArray("\n"));
    }

    void shortLogIsReadWhole() {
        QTemporaryDir dir;
        const QString log = dir.filePath("USR_LOG.txt");
        QVERIFY(writeBytes(log, "A\nB\n\nC"));
        QList<QByteArray> lines;
        bool olderLeftOut = true;
        QString why;
        QVERIFY(UserLog::readLines(log, &lines, &olderLeftOut, &why));
        QVERIFY(!olderLeftOut);
        QCOMPARE(lines, (QList<QByteArray>{"A", "B", "", "C"}));
    }
};

QTEST_GUILESS_MAIN(TestUserLog)
#include "test_userlog.moc"
