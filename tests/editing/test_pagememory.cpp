// Page work on a machine out of memory: each open, edit, Save, split and merge either succeeds or fails with
// a reason, the program goes on, and a page that failed is as it was on disk. Each case runs in a child
// process whose address space is held to what it uses already plus a little, so that allocations fail where
// they would on a full machine (in the middle of a decode, of an edit, of a file written).
#include "EditFixtures.h"
#include "TestEnvironment.h"

#include "editing/PageWork.h"
#include "editing/PageWorkMemory.h"
#include "imaging/SafeImageFile.h"
#include "pages/PageTable.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <opencv2/core.hpp>

#include <csignal>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace EditFixtures;

namespace {

using Kind = PageWorkRequest::Kind;
using Outcome = PageWorkResult::Outcome;

// The child's address space in bytes now.
qint64 addressSpaceInUse() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readLine().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

QByteArray contents(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("missing");
}

// One line per request: the outcome's number, a tab, the reason.
QByteArray describe(const PageWorkResult& result) {
    return QByteArray::number(int(result.outcome)) + '\t' + result.error.toUtf8().replace('\n', ' ') + '\n';
}

} // namespace

class TestPageMemory : public QObject {
    Q_OBJECT

private:
    TestEnvironment m_environment;

    QString folder() const { return m_environment.home() + "/scan-image"; }

    // Runs the requests in a child process allowed `headroomMegabytes` more than it uses; the child's lines
    // (see describe), or a failure naming what went wrong with the child.
    bool runStarved(const QList<PageWorkRequest>& requests, int headroomMegabytes, QList<QByteArray>* lines,
                    QString* why) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) {
            *why = QStringLiteral("no pipe");
            return false;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            *why = QStringLiteral("no child process");
            return false;
        }
        if (child == 0) {
            ::close(pipeEnds[0]);
            // A crash ends the child at once: the test library's handler would start a debugger for its
            // stack, which cannot run under the limit.
            for (int crash : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
                std::signal(crash, SIG_DFL);
            // Nor does it dump its core, which takes long and keeps the pipe open meanwhile.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // OpenCV's thread pool ends the process when it cannot start a thread (it throws inside its own
            // threads), which the limit makes likely: the child runs OpenCV on its own thread.
            cv::setNumThreads(0);
            PageWorkMemory memory;
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(addressSpaceInUse() + (qint64(headroomMegabytes) << 20));
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(2);
            for (const PageWorkRequest& request : requests) {
                const QByteArray line = describe(PageWork::run(request, memory));
                if (::write(pipeEnds[1], line.constData(), size_t(line.size())) != line.size())
                    ::_exit(3);
                memory.discardNow();
            }
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        QByteArray output;
        bool ended = false;
        // The child's end of the pipe closes when it ends, whichever way; a child that hangs is killed.
        for (;;) {
            pollfd readable{pipeEnds[0], POLLIN, 0};
            if (::poll(&readable, 1, 20000) <= 0)
                break;
            char chunk[4096];
            const ssize_t count = ::read(pipeEnds[0], chunk, sizeof chunk);
            if (count <= 0) {
                ended = true;
                break;
            }
            output.append(chunk, int(count));
        }
        ::close(pipeEnds[0]);
        if (!ended)
            ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        *lines = output.split('\n');
        lines->removeAll(QByteArray());
        if (!ended) {
            *why = QStringLiteral("the child hung after %1 requests").arg(lines->size());
            return false;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            *why = WIFSIGNALED(status) ? QStringLiteral("the child ended by signal %1 after %2 requests")
                                             .arg(WTERMSIG(status))
                                             .arg(lines->size())
                                       : QStringLiteral("the child exited with %1").arg(WEXITSTATUS(status));
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("a sanitizer's shadow memory does not fit under an address-space limit");
#endif
    }

    void everyStepFailsWithAReasonOrSucceeds_data() {
        QTest::addColumn<int>("headroom");
        // From too little for the decode to enough for the decode but not for the result.
        for (int megabytes : {4, 24, 48, 72, 96, 128})
            QTest::addRow("%d MB to spare", megabytes) << megabytes;
    }
    void everyStepFailsWithAReasonOrSucceeds() {
        QFETCH(int, headroom);
        QDir(folder()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
        // 3000 x 2400 colour: 21 MB as the file's pixels, 29 MB as the shown image.
        const QString page = folder() + "/page.bmp", other = folder() + "/other.bmp";
        QCOMPARE(SafeImageFile::saveBitmap(colourBitmap(3000, 2400), FIF_BMP, 0, page), QString());
        QCOMPARE(SafeImageFile::saveBitmap(colourBitmap(2400, 3000), FIF_BMP, 0, other), QString());
        const QByteArray pageBytes = contents(page), otherBytes = contents(other);
        // The split adds its second part to the page table after the page's row.
        QFile::remove(PageTable().file());
        PageRow row;
        row.path = folder();
        row.filename = page;
        row.type = "bmp";
        row.resolution = 300;
        QCOMPARE(PageTable().append(row), 1);

        QList<PageWorkRequest> requests;
        const auto add = [&](Kind kind, auto&& set) {
            PageWorkRequest request;
            request.kind = kind;
            request.file = page;
            set(request);
            requests << request;
        };
        add(Kind::Open, [](PageWorkRequest&) {});
        add(Kind::Rotate, [](PageWorkRequest& r) { r.angle = 90; });
        add(Kind::Rotate, [](PageWorkRequest& r) { r.angle = 3; });
        add(Kind::Crop, [](PageWorkRequest& r) { r.area = QRect(10, 10, 2000, 2000); });
        add(Kind::WipeWhite, [](PageWorkRequest& r) { r.area = QRect(10, 10, 200, 200); });
        add(Kind::Split, [](PageWorkRequest& r) {
            r.position = 1200;
            r.option = 1;
            r.pageId = 1;
        });
        add(Kind::Merge, [&](PageWorkRequest& r) {
            r.otherFile = other;
            r.option = 1;
        });

        QList<QByteArray> lines;
        QString why;
        QVERIFY2(runStarved(requests, headroom, &lines, &why), qPrintable(why));
        QCOMPARE(lines.size(), requests.size());
        bool pageRewritten = false;
        for (int i = 0; i < lines.size(); ++i) {
            const QList<QByteArray> parts = lines.at(i).split('\t');
            const int outcome = parts.value(0).toInt();
            const QByteArray reason = parts.value(1).trimmed();
            QVERIFY2(outcome == int(Outcome::Done) || (outcome == int(Outcome::Failed) && !reason.isEmpty()),
                     qPrintable(QStringLiteral("request %1: outcome %2, reason \"%3\"")
                                    .arg(i)
                                    .arg(outcome)
                                    .arg(QString::fromUtf8(reason))));
            const Kind kind = requests.at(i).kind;
            pageRewritten = pageRewritten ||
                            (outcome == int(Outcome::Done) && (kind == Kind::Split || kind == Kind::Merge));
        }
        // Only a split or merge that was done writes the page file; the edits write the edit cache.
        if (!pageRewritten)
            QVERIFY(contents(page) == pageBytes);
        if (!lines.last().startsWith(QByteArray::number(int(Outcome::Done))))
            QVERIFY(contents(other) == otherBytes);
        qInfo("%s", lines.join(" | ").constData());
    }
};

QTEST_GUILESS_MAIN(TestPageMemory)
#include "test_pagememory.moc"
