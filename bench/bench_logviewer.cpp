// How long the user-log viewer takes to open on logs that once made it crash or stall: 200 MB of junk, one
// line of 2 MB, 2 million ordinary lines, and for scale a log of 1000 lines. Each log is written to a
// temporary folder (or the folder given with --dir), then the viewer reads its tail and is shown and
// painted once, several times in turn; the median and range are printed, with the bytes read from the end
// of the log and how long reading and cutting them alone takes, and the process's peak memory.
// `--rounds N` (default 5).
// Prints figures only.
#include "common/UserLog.h"
#include "settings/ViewedLog.h"
#include "settings/showLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Writes the log in blocks of about a megabyte, each made by `block`.
bool writeLog(const QString& path, qint64 bytes, const std::function<QByteArray()>& block) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    qint64 written = 0;
    while (written < bytes) {
        const QByteArray part = block().left(int(std::min<qint64>(bytes - written, 1 << 20)));
        if (file.write(part) != part.size())
            return false;
        written += part.size();
    }
    return true;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int rounds = 5;
    QString dirArg;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--rounds") && i + 1 < argc)
            rounds = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (arg == QLatin1String("--dir") && i + 1 < argc)
            dirArg = QString::fromLocal8Bit(argv[++i]);
    }
    QTemporaryDir temporary(dirArg.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_logviewer-XXXXXX")
                                             : dirArg + QStringLiteral("/bench_logviewer-XXXXXX"));
    if (!temporary.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }

    QRandomGenerator random(42);
    const QByteArray entry =
        "2026-12-19 10:11:12        用户名:tester    扫描件：/home/tester/vkd-scan-image/"
        "IMAGE-20261219-0001.jpg      状态：已保存\n";
    struct Log {
        const char* name;
        qint64 bytes;
        std::function<QByteArray()> block;
    };
    const std::vector<Log> logs = {
        {"1000 lines", 1000 * entry.size(), [&] { return entry.repeated((1 << 20) / entry.size() + 1); }},
        {"200 MB of junk", 200LL << 20,
         [&] {
             QByteArray junk(1 << 20, Qt::Uninitialized);
             random.fillRange(reinterpret_cast<quint32*>(junk.data()), junk.size() / 4);
             return junk;
         }},
        {"one line of 2 MB", 2LL << 20, [] { return QByteArray(1 << 20, 'x'); }},
        {"2 million lines", 2000000LL * entry.size(),
         [&] { return entry.repeated((1 << 20) / entry.size() + 1); }},
    };

    std::printf("%-18s %8s %6s %27s %9s %8s\n", "log", "size MB", "items", "open ms median (range)",
                "read KiB", "tail ms");
    for (const Log& log : logs) {
        const QString path = temporary.filePath(QStringLiteral("USR_LOG.txt"));
        if (!writeLog(path, log.bytes, log.block)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::vector<double> times;
        int items = 0;
        for (int round = 0; round < rounds; ++round) {
            showLog viewer(nullptr);
            QElapsedTimer timer;
            timer.start();
            viewer.showUserLog(path);
            viewer.show();
            viewer.repaint();
            app.processEvents();
            times.push_back(ms(timer));
            items = viewer.findChild<QListWidget*>(QStringLiteral("listWidget"))->count();
        }
        std::sort(times.begin(), times.end());
        QElapsedTimer readTimer;
        readTimer.start();
        QList<QByteArray> lines;
        bool olderLeftOut = false;
        QString why;
        UserLog::readLines(path, &lines, &olderLeftOut, &why);
        const QStringList shown = ViewedLog::shownLines(lines, &olderLeftOut);
        const double readMs = ms(readTimer);
        qint64 readBytes = 0;
        for (const QByteArray& line : lines)
            readBytes += line.size() + 1;
        std::printf("%-18s %8.1f %6d %9.1f (%6.1f .. %6.1f) %9lld %8.1f\n", log.name,
                    double(log.bytes) / (1 << 20), items, times[times.size() / 2], times.front(),
                    times.back(), static_cast<long long>(readBytes / 1024), readMs);
        QFile::remove(path);
    }
    std::printf("peak memory of the process: %.1f MiB\n", double(peakKiB()) / 1024.0);
    return 0;
}
