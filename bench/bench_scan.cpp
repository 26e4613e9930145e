// Scanning throughput: real feeder batches through the real scan and save threads, against any SANE
// device, next to `scanimage --batch --format=jpeg` on the same device and settings. Prints figures only.
//
//   bench_scan [--emulator] [--device NAME] [--pages N] [--modes Color,Gray] [--resolution DPI]
//              [--source TEXT] [--scanimage PATH] [--no-area] [--keep DIR]
//
// --keep DIR: the pages are written into DIR/threads-<mode> and DIR/scanimage-<mode> and left there, so
// they can be looked at afterwards (otherwise everything goes into a temporary folder that is removed).
// --emulator: the emulated scanner with N sheets in its feeder and no delays (its library must be on
// LD_LIBRARY_PATH, e.g. LD_LIBRARY_PATH=build/emulator); device, source and SANE configuration are set up
// for it. Otherwise SANE_CONFIG_DIR and LD_LIBRARY_PATH choose the backends as for any SANE program, e.g.
// --device test:0 for SANE's own test backend. The device's own paper decides where a feeder batch ends;
// --pages also caps it. A source that is not a feeder gives one page per batch (the scan thread never asks a
// flatbed for a second page), so a flatbed-only device is measured one page at a time.
#include "BenchSupport.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"
#include "settings/DeviceOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    QByteArray device = "test:0";
    int pages = 20;
    QStringList modes{QStringLiteral("Color"), QStringLiteral("Gray")};
    int resolution = 300;
    QByteArray source;
    QString scanimage = QStringLiteral("scanimage");
    bool area = true;
    bool emulator = false;
    QString keep;
};

struct Figures {
    int pages = 0;
    double seconds = 0;
    double medianSaveMs = 0;
    long peakKiB = 0;
};

bool parse(const QStringList& args, Options& o) {
    for (int k = 1; k < args.size(); ++k) {
        const QString& a = args[k];
        const QString next = k + 1 < args.size() ? args[k + 1] : QString();
        if (a == "--device") {
            o.device = next.toUtf8();
            ++k;
        } else if (a == "--pages") {
            o.pages = next.toInt();
            ++k;
        } else if (a == "--modes" || a == "--mode") {
            o.modes = next.split(',', Qt::SkipEmptyParts);
            ++k;
        } else if (a == "--resolution") {
            o.resolution = next.toInt();
            ++k;
        } else if (a == "--source") {
            o.source = next.toUtf8();
            ++k;
        } else if (a == "--scanimage") {
            o.scanimage = next;
            ++k;
        } else if (a == "--emulator") {
            o.emulator = true;
        } else if (a == "--no-area") {
            o.area = false;
        } else if (a == "--keep") {
            if (next.isEmpty())
                return false;
            o.keep = QDir(next).absolutePath();
            ++k;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return false;
        }
    }
    return o.pages > 0 && o.resolution > 0 && !o.modes.isEmpty();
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
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Figures runThreads(const Options& o, const QString& mode, const QString& folder, CScanThread& scan,
                   CSaveImageThread& save) {
    Figures f;
    SANE_Handle handle = nullptr;
    if (sane_open(o.device.constData(), &handle) != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "cannot open %s\n", o.device.constData());
        return f;
    }
    configureDevice(handle, o, mode);
    device = handle;
    current_name = QString::fromUtf8(o.device);

    int background = 0, sensitivity = 0, fill = 0;
    save.SetImageConfig(false, 1.0f, 0, folder, 3, o.resolution, 0, false, background, sensitivity, fill);
    save.SetFilenameFormat(QStringLiteral("bench"), QStringLiteral("yyyyMMdd"), false, false, 6, false);
    scan.setDevice(handle);
    scan.setfiletype(0);
    scan.setColorDetection(false);
    // Same rule for the threads: a batch cut short would leave the emulator's feeder unrefilled.
    page_to_scan = o.emulator ? 0 : o.pages;

    // Save time of a page: from its hand-off to its report, both taken in the threads themselves.
    QMutex lock;
    Clock::time_point handed;
    std::vector<double> saveMs;
    const auto c1 = QObject::connect(
        &scan, &CScanThread::sign_scanNum, &scan,
        [&](int) {
            QMutexLocker l(&lock);
            handed = Clock::now();
        },
        Qt::DirectConnection);
    const auto c2 = QObject::connect(
        &save, &CSaveImageThread::scanAPage, &save,
        [&](int, const QString&, bool) {
            QMutexLocker l(&lock);
            saveMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - handed).count());
        },
        Qt::DirectConnection);
    const auto c3 = QObject::connect(
        &save, &CSaveImageThread::sign_saveFailed, &save,
        [](const QString& file, const QString& reason) {
            std::fprintf(stderr, "save failed: %s: %s\n", qPrintable(file), qPrintable(reason));
        },
        Qt::DirectConnection);

    QElapsedTimer timer;
    timer.start();
    if (!scan.requestBatch()) {
        std::fprintf(stderr, "the scan thread refused the batch\n");
    } else {
        while (scan.isBatchRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    f.seconds = timer.nsecsElapsed() / 1e9;
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    {
        QMutexLocker l(&lock);
        f.pages = int(saveMs.size());
        f.medianSaveMs = median(saveMs);
    }
    if (device)
        sane_close(device);
    device = nullptr;
    return f;
}

Figures runScanimage(const Options& o, const QString& mode, const QString& folder) {
    Figures f;
    QStringList args{QStringLiteral("-d"),
                     QString::fromUtf8(o.device),
                     QStringLiteral("--batch=%1/out%d.jpg").arg(folder),
                     QStringLiteral("--format=jpeg"),
                     QStringLiteral("--mode"),
                     mode,
                     QStringLiteral("--resolution"),
                     QString::number(o.resolution)};
    // The emulator's feeder ends the batch (and is refilled by that end); other devices stop at N pages.
    if (!o.emulator)
        args << QStringLiteral("--batch-count=%1").arg(o.pages);
    if (!o.source.isEmpty())
        args << QStringLiteral("--source") << QString::fromUtf8(o.source);
    if (o.area)
        args << QStringLiteral("-l") << "0" << QStringLiteral("-t") << "0" << QStringLiteral("-x") << "210"
             << QStringLiteral("-y") << "297";
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(folder + "/scanimage.log");
    QElapsedTimer timer;
    timer.start();
    process.start(o.scanimage, args);
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(o.scanimage));
        return f;
    }
    while (!process.waitForFinished(10))
        f.peakKiB = std::max(f.peakKiB, BenchSupport::peakOf(process.processId()));
    f.seconds = timer.nsecsElapsed() / 1e9;
    f.pages = int(QDir(folder).entryList({QStringLiteral("out*.jpg")}, QDir::Files).size());
    return f;
}

double rate(const Figures& f) {
    return f.seconds > 0 ? f.pages / f.seconds : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(app.arguments(), o)) {
        std::fprintf(stderr,
                     "usage: bench_scan [--emulator] [--device NAME] [--pages N] [--modes Color,Gray] "
                     "[--resolution DPI] [--source TEXT] [--scanimage PATH] [--no-area] [--keep DIR]\n");
        return 2;
    }

    // A private HOME and installation root: the bench's page table and user log never touch the user's.
    QTemporaryDir work;
    QDir(work.path()).mkpath("home");
    QDir(work.path()).mkpath("root/opt/printer/vkdscan/main/vkdconfig");
    qputenv("HOME", QFile::encodeName(work.path() + "/home"));
    qputenv(FixedPaths::RootVariable, QFile::encodeName(work.path() + "/root"));

    if (o.emulator) {
        // Only the emulated backend, at full speed, with the pages in its feeder for every batch.
        const QString config = work.path() + "/sane.d";
        QDir().mkpath(config);
        QFile dll(config + "/dll.conf");
        QFile backend(config + "/dv_mfp.conf");
        if (!dll.open(QIODevice::WriteOnly) || !backend.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the emulator configuration\n");
            return 1;
        }
        dll.write("dv_mfp\n");
        backend.write(
            QStringLiteral("usb MFP-K410\nadf_sheets %1\npage_delay 0\nread_rate 0\n").arg(o.pages).toUtf8());
        dll.close();
        backend.close();
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(config));
        if (o.device == "test:0")
            o.device = "dv_mfp:usb 001:001";
        if (o.source.isEmpty())
            o.source = "ADF";
        adf = o.source == "ADF" ? 1 : 0;
    }

    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "sane_init failed\n");
        return 1;
    }
    sem_init(&mutex_save, 0, 0);
    int exitCode = 0;
    {
        CSaveImageThread save;
        CScanThread scan;
        save.start();
        scan.start();

        std::printf("device %s, %d pages, %d dpi%s%s\n", o.device.constData(), o.pages, o.resolution,
                    o.source.isEmpty() ? "" : ", source ", o.source.constData());
        const QString output = o.keep.isEmpty() ? work.path() : o.keep;
        for (const QString& mode : o.modes) {
            const QString ours = output + "/threads-" + mode;
            const QString theirs = output + "/scanimage-" + mode;
            if (!QDir().mkpath(ours) || !QDir().mkpath(theirs)) {
                std::fprintf(stderr, "cannot make the output folders in %s\n", qPrintable(output));
                exitCode = 1;
                break;
            }
            const Figures t = runThreads(o, mode, ours, scan, save);
            const Figures s = runScanimage(o, mode, theirs);
            if (t.pages == 0)
                exitCode = 1;
            const double ratio = rate(s) > 0 ? rate(t) / rate(s) : 0;
            std::printf("%s: threads %d pages in %.2f s = %.2f pages/s, median save %.1f ms/page; "
                        "scanimage %d pages in %.2f s = %.2f pages/s, peak %ld KiB; ratio %.2f\n",
                        qPrintable(mode), t.pages, t.seconds, rate(t), t.medianSaveMs, s.pages, s.seconds,
                        rate(s), s.peakKiB, ratio);
            std::fflush(stdout);
        }
        scan.stop();
        save.stop();
        scan.wait(10000);
        save.wait(10000);
    }
    sane_exit();

    if (!o.keep.isEmpty())
        std::printf("pages kept in %s\n", qPrintable(o.keep));
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("peak memory of the threads' process: %ld KiB\n", self.ru_maxrss);
    return exitCode;
}
