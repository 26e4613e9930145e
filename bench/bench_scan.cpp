// Scanning throughput: real feeder batches through the real scan and save threads, against any SANE
// device, next to `scanimage --batch --format=jpeg` on the same device and settings. Prints figures only.
//
//   bench_scan [--emulator | --test-backend] [--device NAME] [--pages N] [--modes Color,Gray]
//              [--resolution DPI] [--source TEXT] [--option NAME=VALUE]... [--runs N] [--timeout S]
//              [--scanimage PATH] [--no-area] [--keep DIR] [--only threads|scanimage] [--load N]
//
// Each side runs --runs times (default 5), interleaved A B A B (threads, scanimage, threads, ...), so a
// machine that gets busier or quieter during the call moves both alike; the median and the range of each
// side are printed, and the ratio of each pair. Each side is timed whole, set-up included, as scanimage's
// whole process is: sane_init, opening the device, setting the options, the batch, closing, sane_exit (and,
// for the threads, starting and stopping them). A batch that does not end within --timeout seconds is
// given up with a message. Next to the wall time each side's CPU time is printed (user and system time of
// the batch: for the threads the process's own time from sane_init to sane_exit, for scanimage its whole
// process), since on a machine without spare cores the CPU a batch needs decides its speed.
//
// --load N runs N busy processes (each spinning on one core) beside both sides for the whole call, so the
// threads and scanimage compete for the processors as they do on a loaded machine.
//
// The call ends with one line per goal and mode, each the ratio of the medians of the paired runs:
// "cpu threads / scanimage: R" and "pages/s threads / scanimage: R" (with the load, if any).
//
// --emulator: the emulated scanner with N sheets in its feeder and no delays (its library must be on
// LD_LIBRARY_PATH, e.g. LD_LIBRARY_PATH=build/emulator). --test-backend: SANE's own `test` backend alone,
// feeder source and its colour pattern (its feeder is empty after 10 sheets; it caps the area at
// 200 x 200 mm). Otherwise SANE_CONFIG_DIR and LD_LIBRARY_PATH choose the backends as for any SANE program.
// The device's own paper decides where a feeder batch ends; --pages also caps it. A source that is not a
// feeder gives one page per batch. --keep DIR: the last run's pages stay in DIR/threads-<mode> and
// DIR/scanimage-<mode>. --only threads (or scanimage) runs that side alone, for timing the whole process
// from outside (e.g. with /usr/bin/time) next to a plain scanimage command.
#include "BenchSupport.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"
#include "settings/DeviceOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    QByteArray device = "test:0";
    int pages = 20;
    QStringList modes{QStringLiteral("Color"), QStringLiteral("Gray")};
    int resolution = 300;
    QByteArray source;
    QList<QPair<QByteArray, QByteArray>> extra;
    QString scanimage = QStringLiteral("scanimage");
    bool area = true;
    bool emulator = false;
    bool testBackend = false;
    int runs = 5;
    int timeoutSeconds = 600;
    QString keep;
    bool runThreads = true;
    bool runScanimage = true;
    int load = 0;
};

struct Figures {
    bool ok = false;
    int pages = 0;
    double seconds = 0;
    // User and system time the batch took.
    double cpuSeconds = 0;
    long peakKiB = 0;
    long baseKiB = 0;
    double medianReadMs = 0;
    double medianIntervalMs = 0;
    QString pageSize;
    qint64 pageBytes = 0;
};

double rate(const Figures& f) {
    return f.seconds > 0 ? f.pages / f.seconds : 0;
}

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuOf(const rusage& usage) {
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuOf(usage);
}

// N processes that keep one core busy each until this one ends (they die with it, whatever way it ends).
std::vector<pid_t> startLoad(int count) {
    std::vector<pid_t> children;
    for (int k = 0; k < count; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0)
            children.push_back(pid);
    }
    return children;
}

void stopLoad(const std::vector<pid_t>& children) {
    for (pid_t pid : children)
        kill(pid, SIGKILL);
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long selfStatusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Starts the high-water mark of this process's memory again from its current size.
void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool parse(const QStringList& args, Options& o) {
    for (int k = 1; k < args.size(); ++k) {
        const QString& a = args[k];
        const QString next = k + 1 < args.size() ? args[k + 1] : QString();
        const auto takeNext = [&] { ++k; };
        if (a == "--device") {
            o.device = next.toUtf8();
            takeNext();
        } else if (a == "--pages") {
            o.pages = next.toInt();
            takeNext();
        } else if (a == "--modes" || a == "--mode") {
            o.modes = next.split(',', Qt::SkipEmptyParts);
            takeNext();
        } else if (a == "--resolution") {
            o.resolution = next.toInt();
            takeNext();
        } else if (a == "--source") {
            o.source = next.toUtf8();
            takeNext();
        } else if (a == "--option") {
            const int eq = next.indexOf('=');
            if (eq <= 0)
                return false;
            o.extra.append(qMakePair(next.left(eq).toUtf8(), next.mid(eq + 1).toUtf8()));
            takeNext();
        } else if (a == "--runs") {
            o.runs = next.toInt();
            takeNext();
        } else if (a == "--timeout") {
            o.timeoutSeconds = next.toInt();
            takeNext();
        } else if (a == "--scanimage") {
            o.scanimage = next;
            takeNext();
        } else if (a == "--emulator") {
            o.emulator = true;
        } else if (a == "--test-backend") {
            o.testBackend = true;
        } else if (a == "--no-area") {
            o.area = false;
        } else if (a == "--only") {
            o.runThreads = next == "threads";
            o.runScanimage = next == "scanimage";
            if (!o.runThreads && !o.runScanimage)
                return false;
            takeNext();
        } else if (a == "--load") {
            o.load = next.toInt();
            if (o.load < 0)
                return false;
            takeNext();
        } else if (a == "--keep") {
            if (next.isEmpty())
                return false;
            o.keep = QDir(next).absolutePath();
            takeNext();
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return false;
        }
    }
    return o.pages > 0 && o.resolution > 0 && !o.modes.isEmpty() && o.runs > 0 && o.timeoutSeconds > 0;
}

void setOption(SANE_Handle handle, const char* name, const QByteArray& value) {
    QString error;
    if (!DeviceOptions::setOption(handle, name, value.constData(), &error))
        std::fprintf(stderr, "note: option %s=%s not set: %s\n", name, value.constData(), qPrintable(error));
}

void configureDevice(SANE_Handle handle, const Options& o, const QString& mode) {
    if (!o.source.isEmpty())
        setOption(handle, "source", o.source);
    setOption(handle, "mode", mode.toUtf8());
    setOption(handle, "resolution", QByteArray::number(o.resolution));
    if (o.area) {
        // A4 portrait, in millimetres.
        setOption(handle, "tl-x", "0");
        setOption(handle, "tl-y", "0");
        setOption(handle, "br-x", "210");
        setOption(handle, "br-y", "297");
    }
    for (const auto& option : o.extra)
        setOption(handle, option.first.constData(), option.second);
}

QString describePage(const SANE_Parameters& p) {
    return QStringLiteral("%1 x %2 pixels at %3 bits")
        .arg(p.pixels_per_line)
        .arg(p.lines)
        .arg(p.depth * (p.format == SANE_FRAME_GRAY ? 1 : 3));
}

// What the threads report while a batch runs; the lambdas run in the scan and save threads.
struct BatchWatch {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    int pages = 0;
    int failures = 0;
    Clock::time_point readStart;
    std::vector<double> readMs;
    std::vector<Clock::time_point> reports;
    bool havePage = false;
    SANE_Parameters first{};
};

Figures runThreads(const Options& o, const QString& mode, const QString& folder) {
    Figures f;
    BatchWatch watch;
    resetPeakMemory();
    f.baseKiB = selfStatusKiB("VmRSS");
    const Clock::time_point start = Clock::now();
    const double cpuAtStart = ownCpuSeconds();

    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "sane_init failed\n");
        return f;
    }
    {
        CSaveImageThread save;
        CScanThread scan;
        QObject::connect(
            &scan, &CScanThread::sign_scanProgress, &scan,
            [&](int, int) {
                std::lock_guard<std::mutex> l(watch.lock);
                watch.readStart = Clock::now();
            },
            Qt::DirectConnection);
        QObject::connect(
            &scan, &CScanThread::sign_scanNum, &scan,
            [&](int) {
                std::lock_guard<std::mutex> l(watch.lock);
                watch.readMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - watch.readStart).count());
                // The page is still the scan thread's here: its size is read before it is handed over.
                if (!watch.havePage) {
                    watch.havePage = true;
                    watch.first = params;
                }
            },
            Qt::DirectConnection);
        QObject::connect(
            &save, &CSaveImageThread::scanAPage, &save,
            [&](int, const QString&, bool) {
                std::lock_guard<std::mutex> l(watch.lock);
                ++watch.pages;
                watch.reports.push_back(Clock::now());
            },
            Qt::DirectConnection);
        QObject::connect(
            &save, &CSaveImageThread::sign_saveFailed, &save,
            [&](const QString&, const QString& message) {
                std::fprintf(stderr, "save failed: %s\n", qPrintable(message));
                std::lock_guard<std::mutex> l(watch.lock);
                ++watch.failures;
            },
            Qt::DirectConnection);
        const auto end = [&] {
            std::lock_guard<std::mutex> l(watch.lock);
            watch.ended = true;
            watch.changed.notify_all();
        };
        QObject::connect(&scan, &CScanThread::sign_delayScan, &scan, end, Qt::DirectConnection);
        QObject::connect(
            &scan, &CScanThread::sign_invalid_path, &scan,
            [&] {
                std::fprintf(stderr, "the save folder %s cannot be used\n", qPrintable(folder));
                end();
            },
            Qt::DirectConnection);
        QObject::connect(
            &scan, &CScanThread::sign_pageTableUnusable, &scan,
            [&](const QString& message) {
                std::fprintf(stderr, "%s\n", qPrintable(message));
                end();
            },
            Qt::DirectConnection);
        save.start();
        scan.start();

        SANE_Handle handle = nullptr;
        if (sane_open(o.device.constData(), &handle) != SANE_STATUS_GOOD) {
            std::fprintf(stderr, "cannot open %s\n", o.device.constData());
        } else {
            configureDevice(handle, o, mode);
            device = handle;
            current_name = QString::fromUtf8(o.device);
            int background = 0, sensitivity = 0, fill = 0;
            save.SetImageConfig(false, 1.0f, 0, folder, 3, o.resolution, 0, false, background, sensitivity,
                                fill);
            save.SetFilenameFormat(QStringLiteral("bench"), QStringLiteral("yyyyMMdd"), false, false, 6,
                                   false);
            scan.setDevice(handle);
            scan.setfiletype(0);
            scan.setColorDetection(false);
            // The emulator's feeder ends its batches (and is refilled by that end); other devices stop at N.
            page_to_scan = o.emulator ? 0 : o.pages;

            if (!scan.requestBatch()) {
                std::fprintf(stderr, "the scan thread refused the batch\n");
            } else {
                std::unique_lock<std::mutex> l(watch.lock);
                const bool ended = watch.changed.wait_for(l, std::chrono::seconds(o.timeoutSeconds),
                                                          [&] { return watch.ended; });
                l.unlock();
                if (!ended) {
                    std::fprintf(stderr,
                                 "the batch did not end within %d s (is the backend blocked?); giving up\n",
                                 o.timeoutSeconds);
                    cancel_scan = true;
                    if (device)
                        sane_cancel(device);
                    std::fflush(stderr);
                    // A thread stuck inside the backend cannot be joined; leave at once.
                    std::_Exit(3);
                }
                // After its last signal the batch only tears its semaphore down.
                while (scan.isBatchRunning())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                f.ok = watch.failures == 0;
            }
            if (device)
                sane_close(device);
            device = nullptr;
        }
        scan.stop();
        save.stop();
        scan.wait();
        save.wait();
    }
    sane_exit();
    f.cpuSeconds = ownCpuSeconds() - cpuAtStart;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.peakKiB = selfStatusKiB("VmHWM");

    std::lock_guard<std::mutex> l(watch.lock);
    f.pages = watch.pages;
    f.ok = f.ok && f.pages > 0;
    f.medianReadMs = BenchSupport::median(watch.readMs);
    std::vector<double> intervals;
    for (size_t k = 1; k < watch.reports.size(); ++k)
        intervals.push_back(
            std::chrono::duration<double, std::milli>(watch.reports[k] - watch.reports[k - 1]).count());
    f.medianIntervalMs = BenchSupport::median(intervals);
    if (watch.havePage) {
        f.pageSize = describePage(watch.first);
        f.pageBytes = qint64(watch.first.bytes_per_line) * watch.first.lines;
    }
    return f;
}

Figures runScanimage(const Options& o, const QString& mode, const QString& folder) {
    Figures f;
    QStringList args{o.scanimage,
                     QStringLiteral("-d"),
                     QString::fromUtf8(o.device),
                     QStringLiteral("--batch=%1/out%d.jpg").arg(folder),
                     QStringLiteral("--format=jpeg"),
                     QStringLiteral("--mode"),
                     mode,
                     QStringLiteral("--resolution"),
                     QString::number(o.resolution)};
    if (!o.emulator)
        args << QStringLiteral("--batch-count=%1").arg(o.pages);
    if (!o.source.isEmpty())
        args << QStringLiteral("--source") << QString::fromUtf8(o.source);
    if (o.area)
        args << QStringLiteral("-l") << "0" << QStringLiteral("-t") << "0" << QStringLiteral("-x") << "210"
             << QStringLiteral("-y") << "297";
    for (const auto& option : o.extra)
        args << "--" + QString::fromUtf8(option.first) << QString::fromUtf8(option.second);

    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& arg : args)
        storage.push_back(arg.toLocal8Bit());
    for (QByteArray& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const QByteArray log = QFile::encodeName(folder + "/scanimage.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(o.scanimage));
        return f;
    }
    // waitpid blocks, so it waits in a thread of its own; this one waits for it with a time limit.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    rusage usage{};
    std::thread waiter([&] {
        int s = 0;
        rusage u{};
        wait4(pid, &s, 0, &u);
        std::lock_guard<std::mutex> l(lock);
        finished = true;
        status = s;
        usage = u;
        done.notify_all();
    });
    {
        // The child's rusage would also count this process's memory from before the exec (posix_spawn
        // shares it until then), so scanimage's own high-water mark is read from /proc while it runs.
        const Clock::time_point deadline = start + std::chrono::seconds(o.timeoutSeconds);
        std::unique_lock<std::mutex> l(lock);
        while (!finished) {
            f.peakKiB = std::max(f.peakKiB, BenchSupport::peakOf(pid));
            if (Clock::now() >= deadline) {
                std::fprintf(stderr, "scanimage did not end within %d s; stopped\n", o.timeoutSeconds);
                kill(pid, SIGKILL);
                done.wait(l, [&] { return finished; });
                break;
            }
            done.wait_for(l, std::chrono::milliseconds(10), [&] { return finished; });
        }
    }
    waiter.join();
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpuSeconds = cpuOf(usage);
    const QStringList files = QDir(folder).entryList({QStringLiteral("out*.jpg")}, QDir::Files, QDir::Name);
    f.pages = int(files.size());
    f.ok = WIFEXITED(status) && f.pages > 0;
    if (!files.isEmpty()) {
        const QSize size = QImageReader(folder + "/" + files.first()).size();
        f.pageSize = QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
    }
    return f;
}

void prepareFolder(const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread spread(const std::vector<double>& values) {
    Spread s;
    if (values.empty())
        return s;
    s.median = BenchSupport::median(values);
    s.low = *std::min_element(values.begin(), values.end());
    s.high = *std::max_element(values.begin(), values.end());
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(app.arguments(), o)) {
        std::fprintf(stderr,
                     "usage: bench_scan [--emulator | --test-backend] [--device NAME] [--pages N] "
                     "[--modes Color,Gray] [--resolution DPI] [--source TEXT] [--option NAME=VALUE]... "
                     "[--runs N] [--timeout S] [--scanimage PATH] [--no-area] [--keep DIR] "
                     "[--only threads|scanimage] [--load N]\n");
        return 2;
    }

    // A private HOME and installation root: the bench's page table and user log never touch the user's.
    QTemporaryDir work;
    QDir(work.path()).mkpath("home");
    QDir(work.path()).mkpath("root/opt/printer/vkdscan/main/vkdconfig");
    qputenv("HOME", QFile::encodeName(work.path() + "/home"));
    qputenv(FixedPaths::RootVariable, QFile::encodeName(work.path() + "/root"));

    if (o.emulator || o.testBackend) {
        // Only the one backend: the emulated one at full speed with the pages in its feeder for every
        // batch, or SANE's own test backend.
        const QString config = work.path() + "/sane.d";
        QDir().mkpath(config);
        QFile dll(config + "/dll.conf");
        if (!dll.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the SANE configuration\n");
            return 1;
        }
        dll.write(o.emulator ? "dv_mfp\n" : "test\n");
        dll.close();
        if (o.emulator) {
            QFile backend(config + "/dv_mfp.conf");
            if (!backend.open(QIODevice::WriteOnly)) {
                std::fprintf(stderr, "cannot write the emulator configuration\n");
                return 1;
            }
            backend.write(QStringLiteral("usb MFP-K410\nadf_sheets %1\npage_delay 0\nread_rate 0\n")
                              .arg(o.pages)
                              .toUtf8());
        }
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(config));
        if (o.device == "test:0" && o.emulator)
            o.device = "dv_mfp:usb 001:001";
        if (o.source.isEmpty())
            o.source = o.emulator ? "ADF" : "Automatic Document Feeder";
        if (o.testBackend && o.extra.isEmpty())
            o.extra.append(qMakePair(QByteArray("test-picture"), QByteArray("Color pattern")));
    }
    adf = (o.source == "ADF" || o.source == "Automatic Document Feeder") ? 1 : 0;
    sem_init(&mutex_save, 0, 0);

    std::printf("device %s, %d pages, %d dpi%s%s, %d runs each, interleaved (threads, scanimage, ...)\n",
                o.device.constData(), o.pages, o.resolution, o.source.isEmpty() ? "" : ", source ",
                o.source.constData(), o.runs);
    if (o.load > 0)
        std::printf("load: %d busy processes beside both sides (%u processors)\n", o.load,
                    std::thread::hardware_concurrency());
    std::fflush(stdout);
    const std::vector<pid_t> load = startLoad(o.load);
    struct SummaryLine {
        QString mode;
        double cpu = 0;
        double pages = 0;
    };
    std::vector<SummaryLine> summary;
    int exitCode = 0;
    const QString output = o.keep.isEmpty() ? work.path() : o.keep;
    // The threads' base before anything ran in this process.
    long firstBaseKiB = 0;
    for (const QString& mode : o.modes) {
        const QString ours = output + "/threads-" + mode;
        const QString theirs = output + "/scanimage-" + mode;
        std::vector<double> oursRate, theirsRate, ratios, oursPeak, theirsPeak, oursCpu, theirsCpu;
        Figures lastOurs, lastTheirs;
        for (int run = 0; run < o.runs; ++run) {
            Figures t, s;
            if (o.runThreads) {
                prepareFolder(ours);
                t = runThreads(o, mode, ours);
                if (firstBaseKiB == 0)
                    firstBaseKiB = t.baseKiB;
            }
            if (o.runScanimage) {
                prepareFolder(theirs);
                s = runScanimage(o, mode, theirs);
            }
            if ((o.runThreads && !t.ok) || (o.runScanimage && !s.ok) ||
                (o.runThreads && o.runScanimage && t.pages != s.pages)) {
                std::fprintf(stderr, "%s run %d: threads %d pages%s, scanimage %d pages%s\n",
                             qPrintable(mode), run + 1, t.pages, t.ok ? "" : " (failed)", s.pages,
                             s.ok ? "" : " (failed)");
                exitCode = 1;
            }
            std::printf(
                "  %s run %d: threads %d pages in %.2f s = %.2f pages/s, cpu %.2f s; scanimage %d pages in "
                "%.2f s = %.2f pages/s, cpu %.2f s\n",
                qPrintable(mode), run + 1, t.pages, t.seconds, rate(t), t.cpuSeconds, s.pages, s.seconds,
                rate(s), s.cpuSeconds);
            std::fflush(stdout);
            oursRate.push_back(rate(t));
            theirsRate.push_back(rate(s));
            oursCpu.push_back(t.cpuSeconds);
            theirsCpu.push_back(s.cpuSeconds);
            if (rate(s) > 0 && rate(t) > 0)
                ratios.push_back(rate(t) / rate(s));
            oursPeak.push_back(double(t.peakKiB - t.baseKiB));
            theirsPeak.push_back(double(s.peakKiB));
            lastOurs = t;
            lastTheirs = s;
        }
        const Spread a = spread(oursRate), b = spread(theirsRate), r = spread(ratios);
        const double pageMiB = double(lastOurs.pageBytes) / (1024.0 * 1024.0);
        const double extraMiB = BenchSupport::median(oursPeak) / 1024.0;
        std::printf("%s: page %s (%.1f MiB); scanimage's pages %s\n", qPrintable(mode),
                    qPrintable(lastOurs.pageSize), pageMiB, qPrintable(lastTheirs.pageSize));
        std::printf(
            "  threads:   median %.2f pages/s (range %.2f .. %.2f); per page: read %.1f ms, one saved "
            "every %.1f ms\n",
            a.median, a.low, a.high, lastOurs.medianReadMs, lastOurs.medianIntervalMs);
        if (o.runScanimage)
            std::printf("  scanimage: median %.2f pages/s (range %.2f .. %.2f)\n", b.median, b.low, b.high);
        if (!ratios.empty())
            std::printf("  ratio threads / scanimage: median %.2f (range %.2f .. %.2f)\n", r.median, r.low,
                        r.high);
        const Spread ca = spread(oursCpu), cb = spread(theirsCpu);
        if (o.runThreads)
            std::printf("  cpu per batch: threads median %.2f s (range %.2f .. %.2f)", ca.median, ca.low,
                        ca.high);
        if (o.runScanimage)
            std::printf("%s scanimage median %.2f s (range %.2f .. %.2f)",
                        o.runThreads ? ";" : "  cpu per batch:", cb.median, cb.low, cb.high);
        std::printf("\n");
        if (o.runThreads && o.runScanimage && cb.median > 0 && b.median > 0)
            summary.push_back({mode, ca.median / cb.median, a.median / b.median});
        if (o.runThreads)
            std::printf("  memory: threads' process base %.1f MiB, peak above it %.1f MiB = %.2f pages\n",
                        double(lastOurs.baseKiB) / 1024.0, extraMiB, pageMiB > 0 ? extraMiB / pageMiB : 0.0);
        if (o.runScanimage)
            std::printf("  memory: scanimage's peak %.1f MiB\n", BenchSupport::median(theirsPeak) / 1024.0);
        // Memory an earlier run left resident is counted in the base, and pages that fit into it do not
        // raise the peak: that figure then reads low.
        if (o.runThreads && firstBaseKiB > 0 && lastOurs.baseKiB - firstBaseKiB > lastOurs.pageBytes / 2048)
            std::printf(
                "  note: %.1f MiB from earlier runs stayed resident, so the peak above the base may read "
                "low; run one mode per call for its memory figure\n",
                double(lastOurs.baseKiB - firstBaseKiB) / 1024.0);
        std::fflush(stdout);
    }
    stopLoad(load);
    if (!o.keep.isEmpty())
        std::printf("pages kept in %s\n", qPrintable(o.keep));
    const QString loadNote = o.load > 0 ? QStringLiteral(" (load %1)").arg(o.load) : QString();
    for (const SummaryLine& line : summary) {
        std::printf("%s: cpu threads / scanimage: %.2f%s\n", qPrintable(line.mode), line.cpu,
                    qPrintable(loadNote));
        std::printf("%s: pages/s threads / scanimage: %.2f%s\n", qPrintable(line.mode), line.pages,
                    qPrintable(loadNote));
    }
    return exitCode;
}
