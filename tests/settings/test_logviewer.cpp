// The user-log viewer: of the lines read from the end of the log, the latest, each cut to a readable length,
// newest first; only a regular file, never through a link, is read or emptied.
#include "MessageBoxAnswerer.h"
#include "SettingsTestSupport.h"
#include "TestEnvironment.h"

#include "common/FixedPaths.h"
#include "common/UserLog.h"
#include "settings/SetParam.h"
#include "settings/ViewedLog.h"
#include "settings/showLog.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace settingstest;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList items(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

const QString OlderNote = "(Older lines of the log are not shown.)";
const QString Ellipsis = QString(QChar(0x2026));

} // namespace

class TestLogViewer : public QObject {
    Q_OBJECT
    TestEnvironment env;
    QTemporaryDir scratch;

    // Opens the viewer the way the settings dialog's log command does; `shown` tells whether it opened.
    // Message boxes are left to `answerer`; the viewer, should it open, is closed again at once.
    void viewThroughTheDialog(bool* shown) {
        auto dialog = openDialog();
        auto* viewer = dialog->findChild<showLog*>();
        QVERIFY(viewer);
        *shown = false;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, viewer, [shown, viewer] {
            if (viewer->isVisible()) {
                *shown = true;
                viewer->reject();
            }
        });
        watcher.start(20);
        QMetaObject::invokeMethod(dialog.get(), "on_showlog_clicked");
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        startSane();
        QVERIFY(openDevice());
    }
    void cleanupTestCase() { stopSane(); }
    void init() { QFile::remove(FixedPaths::userLogFile()); }

    // The lines shown, with small bounds: the latest of them, each cut to a readable length.
    void shownLines_data() {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("olderLeftOut");
        using Lines = QList<QByteArray>;
        QTest::newRow("all of them") << Lines{"A", "B", "C"} << 3 << 50 << QStringList{"A", "B", "C"}
                                     << false;
        QTest::newRow("the latest") << Lines{"L1", "L2", "L3", "L4"} << 2 << 50 << QStringList{"L3", "L4"}
                                    << true;
        QTest::newRow("an empty line") << Lines{""} << 10 << 50 << QStringList{""} << false;
        QTest::newRow("none") << Lines{} << 10 << 50 << QStringList{} << false;
        QTest::newRow("carriage return") << Lines{"A\r", "B"} << 10 << 50 << QStringList{"A", "B"} << false;
        QTest::newRow("long line cut")
            << Lines{"abcdefghijkl", "ok"} << 10 << 5 << QStringList{"abcde" + Ellipsis, "ok"} << false;
        QTest::newRow("exactly the length") << Lines{"abcde"} << 10 << 5 << QStringList{"abcde"} << false;
        QTest::newRow("cut between multi-byte characters")
            << Lines{"äöüäöü"} << 10 << 4 << QStringList{"äöüä" + Ellipsis} << false;
        // Three UTF-16 units would split the second face.
        QTest::newRow("never inside a surrogate pair")
            << Lines{"😀😀😀"} << 10 << 3 << QStringList{"😀" + Ellipsis} << false;
        QTest::newRow("invalid UTF-8") << Lines{"\xff\xfe"
                                                "A"}
                                       << 10 << 50 << QStringList{QString(2, QChar(0xfffd)) + "A"} << false;
        // Far longer than anything shown: only its start is decoded.
        QTest::newRow("a megabyte in one line")
            << Lines{QByteArray(1 << 20, 'q')} << 10 << 8 << QStringList{QString(8, 'q') + Ellipsis} << false;
    }
    void shownLines() {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(int, maxLines);
        QFETCH(int, maxLength);
        QFETCH(QStringList, shown);
        QFETCH(bool, olderLeftOut);
        bool leftOut = false;
        QCOMPARE(ViewedLog::shownLines(lines, &leftOut, maxLines, maxLength), shown);
        QCOMPARE(leftOut, olderLeftOut);
    }

    // Oversize logs made here, through the viewer: junk, one huge line, many lines, 256 MB of nothing.
    // The viewer lists at most the bounded tail, newest first, and reads no more than the last bytes.
    void oversizeLogs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("newest"); // how the top item ends; empty: not checked
        QTest::newRow("junk") << "junk"
                              << "";
        QTest::newRow("one 2 MB line") << "line" << QString(ViewedLog::MaxLineLength, 'q') + Ellipsis;
        QTest::newRow("many lines") << "lines"
                                    << "entry 19999";
        QTest::newRow("256 sparse MB, then entries") << "sparse"
                                                     << "the newest entry";
    }
    void oversizeLogs() {
        QFETCH(QString, kind);
        QFETCH(QString, newest);
        const QString path = FixedPaths::userLogFile();
        if (kind == "junk") {
            // More than the viewer reads from the end of a log.
            QByteArray junk(12 * 1024 * 1024, Qt::Uninitialized);
            QRandomGenerator random(7);
            random.fillRange(reinterpret_cast<quint32*>(junk.data()), junk.size() / 4);
            writeBytes(path, junk);
        } else if (kind == "line") {
            writeBytes(path, QByteArray(2 * 1024 * 1024, 'q'));
        } else if (kind == "lines") {
            QByteArray lines;
            for (int i = 0; i < 20000; ++i)
                lines += "2031-02-03 04:05:06        用户名:tester    扫描件：/home/tester/page.jpg entry " +
                         QByteArray::number(i) + "\n";
            writeBytes(path, lines);
        } else {
            writeBytes(path, QByteArray());
            QVERIFY(::truncate(QFile::encodeName(path).constData(), 256LL << 20) == 0);
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("\nan older entry\nthe newest entry\n");
        }
        showLog viewer(nullptr);
        viewer.showUserLog(path);
        QCOMPARE(viewer.readError(), QString());
        const QStringList listed = items(viewer.findChild<QListWidget*>("listWidget"));
        QVERIFY2(listed.size() <= ViewedLog::MaxLines + 1, qPrintable(QString::number(listed.size())));
        // The one line of 2 MB is read whole and shown cut; of all the others older lines are left out.
        QCOMPARE(listed.last() == OlderNote, kind != "line");
        for (const QString& item : listed)
            QVERIFY2(item.size() <= ViewedLog::MaxLineLength + 1, qPrintable(QString::number(item.size())));
        if (!newest.isEmpty())
            QVERIFY2(listed.first().endsWith(newest), qPrintable(listed.first()));
        if (kind == "lines") {
            // Exactly the latest entries, newest first.
            QCOMPARE(listed.size(), ViewedLog::MaxLines + 1);
            QVERIFY(listed.at(ViewedLog::MaxLines - 1).endsWith("entry 15000"));
        }
        if (kind == "sparse")
            QCOMPARE(listed, (QStringList{"the newest entry", "an older entry", OlderNote}));
    }

    // Only a regular file is read: a link (even to a real log), a FIFO or a folder in its place is reported
    // and the viewer does not open. A FIFO without a writer does not make it wait.
    void onlyARegularFileIsRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QString notRegular = "it is not a regular file, so it is not used as the log";
        QTest::newRow("link to a log") << "link"
                                       << "it is a link, and the log is never used through a link";
        QTest::newRow("fifo") << "fifo" << notRegular;
        QTest::newRow("folder") << "folder" << notRegular;
    }
    void onlyARegularFileIsRead() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString path = FixedPaths::userLogFile();
        const QString target = scratch.filePath("elsewhere.log");
        writeBytes(target, "secret\n");
        if (kind == "link")
            QVERIFY(QFile::link(target, path));
        else if (kind == "fifo")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else
            QVERIFY(QDir().mkdir(path));
        if (kind == "fifo") {
            // Read on a thread of its own first: a read that waits for a writer is given one and fails.
            QList<QByteArray> lines;
            bool olderLeftOut = false;
            QString why;
            std::unique_ptr<QThread> reader(
                QThread::create([&] { UserLog::readLines(path, &lines, &olderLeftOut, &why); }));
            reader->start();
            if (!reader->wait(QDeadlineTimer(10000))) {
                const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                reader->wait();
                if (writer >= 0)
                    ::close(writer);
                QFAIL("reading the log waited for a writer on the FIFO");
            }
            QCOMPARE(why, reason);
        }
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        bool shown = false;
        viewThroughTheDialog(&shown);
        QVERIFY(!shown);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).text, QString("The log %1 cannot be read: %2").arg(path, reason));
        if (kind == "folder")
            QVERIFY(QDir().rmdir(path));
        else
            QVERIFY(QFile::remove(path));
        QCOMPARE(readBytes(target), QByteArray("secret\n"));
    }

    // A link put in place of the log after it was read is not emptied through: the viewer says so and
    // stays open, and the file the link points to keeps its text.
    void emptyingNeverFollowsALink() {
        const QString path = FixedPaths::userLogFile();
        writeBytes(path, "A\nB\n");
        const QString target = scratch.filePath("precious.txt");
        writeBytes(target, "precious\n");
        showLog viewer(nullptr);
        viewer.showUserLog(path);
        viewer.show();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(target, path));
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(viewer.findChild<QPushButton*>("clear"), Qt::LeftButton);
        QTest::mouseClick(viewer.findChild<QPushButton*>("close"), Qt::LeftButton);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(
            answerer.seen().at(0).text,
            QString("The log %1 could not be emptied: it is a link, and the log is never used through a link")
                .arg(path));
        QVERIFY(viewer.isVisible());
        QCOMPARE(readBytes(target), QByteArray("precious\n"));
        viewer.reject();
        QFile::remove(path);

        // A log that is one again is emptied to a single line feed.
        writeBytes(path, "A\nB\n");
        viewer.showUserLog(path);
        viewer.show();
        QTest::mouseClick(viewer.findChild<QPushButton*>("clear"), Qt::LeftButton);
        QTest::mouseClick(viewer.findChild<QPushButton*>("close"), Qt::LeftButton);
        QVERIFY(!viewer.isVisible());
        QCOMPARE(readBytes(path), QByteArray("\n"));
    }
};

QTEST_MAIN(TestLogViewer)
#include "test_logviewer.moc"
