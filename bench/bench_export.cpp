// Prints what exporting N A4 300-dpi JPEG pages costs through the real export thread, to PDF and to TIFF,
// next to img2pdf on the same pages in the same run: wall time, output size and peak memory of each, and
// the ratios. Each export runs in a child process of its own, so its peak memory is its own.
// Figures only; nothing is asserted.
//
//   bench_export [--pages N] [--formats pdf,tiff] [--out DIR]
//
// --out keeps the written files in DIR (bench.pdf, bench.tiff, img2pdf.pdf) for qpdf, pdfimages and tiffinfo.

#include "BenchSupport.h"
#include "export/SelectFromatOutput.h"
#include "imaging/PageImageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kWidth = BenchSupport::A4Width;
constexpr int kHeight = BenchSupport::A4Height;

QString pagePath(const QString& folder, int k) {
    return QStringLiteral("%1/page-%2.jpg").arg(folder).arg(k, 5, 10, QLatin1Char('0'));
}

// The child: one export through the real export thread; 0 when the file was written whole.
int runExport(const QString& format, const QString& folder, int pages, const QString& output) {
    SelectFromatOutput thread;
    ExportPages job;
    for (int k = 1; k <= pages; ++k)
        job.append(ExportPage{k, pagePath(folder, k)});
    QEventLoop loop;
    QString failure;
    QObject::connect(&thread, &SelectFromatOutput::progress_convert_failed, &loop,
                     [&failure](const QString& message) { failure = message; });
    QObject::connect(&thread, &SelectFromatOutput::progress_convert_show, &loop, [&loop](bool show, int) {
        if (!show)
            loop.quit();
    });
    thread.setNameFilter(format == QLatin1String("pdf") ? SelectFromatOutput::pdfFilter()
                                                        : SelectFromatOutput::tiffFilter());
    thread.setFilename(output);
    thread.setWidgetItem(job);
    thread.start();
    thread.requestExport();
    loop.exec();
    // A failure is sent right after the end.
    QCoreApplication::processEvents();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    return 0;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMB = 0;
    qint64 bytes = 0;
};

// Starts a program, waits for it and follows its peak resident memory (read every 5 ms while it runs).
Run measure(const QStringList& command, const QString& output) {
    std::vector<QByteArray> args;
    for (const QString& part : command)
        args.push_back(QFile::encodeName(part));
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    Run run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return run;
    }
    int status = 0;
    long peak = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return run;
        peak = std::max(peak, BenchSupport::peakOf(pid));
        usleep(5000);
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.peakMB = double(peak) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && QFileInfo::exists(output);
    run.bytes = QFileInfo(output).size();
    return run;
}

void print(const char* name, const Run& run) {
    if (!run.ok) {
        std::printf("%-14s failed\n", name);
        return;
    }
    std::printf("%-14s %10.2f %14lld %12.1f\n", name, run.seconds, static_cast<long long>(run.bytes),
                run.peakMB);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == QLatin1String("--child"))
        return runExport(args[2], args[3], args[4].toInt(), args[5]);

    int pages = 200;
    QStringList formats{QStringLiteral("pdf"), QStringLiteral("tiff")};
    QString keep;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--pages") && i + 1 < args.size())
            pages = args[++i].toInt();
        else if (args[i] == QLatin1String("--formats") && i + 1 < args.size())
            formats = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            keep = args[++i];
        else {
            std::fprintf(stderr, "usage: bench_export [--pages N] [--formats pdf,tiff] [--out DIR]\n");
            return 2;
        }
    }
    if (pages < 1)
        pages = 1;

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QString pagesDir = work.filePath(QStringLiteral("pages"));
    QDir().mkpath(pagesDir);
    const QString outDir = keep.isEmpty() ? work.filePath(QStringLiteral("out")) : keep;
    QDir().mkpath(outDir);

    // The page files as the save thread writes them, then copies of that page (the export reads each one).
    PageImageWriter writer;
    writer.SetImageConfig(1.0f, 3, 300, 0, false, 0, 0, 0);
    const QByteArray pixels = BenchSupport::syntheticPage(3);
    const PageWriteResult first =
        writer.SaveImageFile(pagePath(pagesDir, 1), kWidth * 3, kWidth, kHeight, 24,
                             reinterpret_cast<const unsigned char*>(pixels.constData()), int(pixels.size()));
    if (!first.ok) {
        std::fprintf(stderr, "the page cannot be written: %s\n", qPrintable(first.error));
        return 1;
    }
    for (int k = 2; k <= pages; ++k)
        QFile::copy(pagePath(pagesDir, 1), pagePath(pagesDir, k));
    const qint64 pageBytes = QFileInfo(pagePath(pagesDir, 1)).size();

    std::printf("export of %d A4 pages at 300 dpi (%d x %d colour JPEG, %lld bytes each)\n", pages, kWidth,
                kHeight, static_cast<long long>(pageBytes));
    std::printf("%-14s %10s %14s %12s\n", "", "wall s", "size bytes", "peak MB");

    const QString self = QCoreApplication::applicationFilePath();
    Run pdf, tiff, img2pdf;
    if (formats.contains(QLatin1String("pdf"))) {
        const QString base = outDir + QStringLiteral("/bench");
        QFile::remove(base + QStringLiteral(".pdf"));
        pdf = measure(
            {self, QStringLiteral("--child"), QStringLiteral("pdf"), pagesDir, QString::number(pages), base},
            base + QStringLiteral(".pdf"));
        print("export pdf", pdf);

        QStringList command{QStringLiteral("img2pdf"), QStringLiteral("-o"),
                            outDir + QStringLiteral("/img2pdf.pdf")};
        for (int k = 1; k <= pages; ++k)
            command << pagePath(pagesDir, k);
        QFile::remove(outDir + QStringLiteral("/img2pdf.pdf"));
        img2pdf = measure(command, outDir + QStringLiteral("/img2pdf.pdf"));
        print("img2pdf", img2pdf);
    }
    if (formats.contains(QLatin1String("tiff"))) {
        const QString base = outDir + QStringLiteral("/bench");
        QFile::remove(base + QStringLiteral(".tiff"));
        tiff = measure(
            {self, QStringLiteral("--child"), QStringLiteral("tiff"), pagesDir, QString::number(pages), base},
            base + QStringLiteral(".tiff"));
        print("export tiff", tiff);
    }
    if (pdf.ok && img2pdf.ok) {
        std::printf("pdf / img2pdf: wall time %.2fx, size %.4fx (%+.3f%%), peak memory %.2fx\n",
                    pdf.seconds / img2pdf.seconds, double(pdf.bytes) / double(img2pdf.bytes),
                    100.0 * (double(pdf.bytes) - double(img2pdf.bytes)) / double(img2pdf.bytes),
                    pdf.peakMB / img2pdf.peakMB);
        std::printf("pdf size over the JPEG bytes: %+lld bytes (%.1f per page)\n",
                    static_cast<long long>(pdf.bytes - pageBytes * pages),
                    double(pdf.bytes - pageBytes * pages) / pages);
    }
    if (tiff.ok)
        std::printf("tiff: %.2f s per page\n", tiff.seconds / pages);
    return 0;
}
