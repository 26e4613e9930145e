// Prints what exporting N A4 300-dpi colour pages costs through the real export thread, next to the
// programs that do the same job on the same pages: the PDF export of the JPEG pages next to img2pdf, and
// the TIFF export next to tiffcp. Each side runs --runs times, interleaved (A B A B), each run a child
// process of its own timed whole, so its peak memory is its own and load on the machine moves both sides
// alike. Figures only; nothing is asserted.
//
//   bench_export [--pages N] [--formats pdf,tiff] [--runs R] [--out DIR]
//
// The TIFF comparison: the pages are also stored as single-page TIFF files with the compression the export
// uses (LZW, horizontal differencing), and tiffcp -c lzw:2 joins those into one file (a BigTIFF file, -8,
// where the export writes one) while the export writes its file from the same files; the summary line at the
// end is the ratio of the medians of the pages per second of the two sides. The export syncs its file before
// it puts it in place; img2pdf and tiffcp do not. One more set of runs exports the JPEG pages to TIFF (what a
// user does). The page files are hard links to one file of each kind, so both sides read them from the cache.
// --out keeps the last written files in DIR for qpdf, pdfimages and tiffinfo.

#include "BenchSupport.h"
#include "export/MultiPageTiffWriter.h"
#include "export/SelectFromatOutput.h"
#include "imaging/FreeImageBitmap.h"
#include "imaging/PageImageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <FreeImage.h>
#include <tiffio.h>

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

QString pagePath(const QString& folder, int k, const char* suffix) {
    return QStringLiteral("%1/page-%2.%3")
        .arg(folder)
        .arg(k, 5, 10, QLatin1Char('0'))
        .arg(QLatin1String(suffix));
}

// The child: one export through the real export thread; 0 when the file was written whole.
int runExport(const QString& format, const QString& folder, int pages, const QString& suffix,
              const QString& output) {
    SelectFromatOutput thread;
    ExportPages job;
    for (int k = 1; k <= pages; ++k)
        job.append(ExportPage{k, pagePath(folder, k, suffix.toLatin1().constData())});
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

// The pixels of a page file as one single-page TIFF file, LZW with horizontal differencing, rows from the
// top in red-green-blue order: what tiffcp gets to join.
bool writeTiffPage(const QString& from, const QString& to) {
    FreeImageBitmap dib(FreeImage_Load(FIF_JPEG, QFile::encodeName(from).constData(), 0));
    if (!dib || FreeImage_GetBPP(dib.get()) != 24)
        return false;
    TIFF* t = TIFFOpen(QFile::encodeName(to).constData(), "w");
    if (!t)
        return false;
    const uint32_t width = FreeImage_GetWidth(dib.get());
    const uint32_t height = FreeImage_GetHeight(dib.get());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<unsigned char> row(size_t(width) * 3);
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y) {
        const BYTE* line = FreeImage_GetScanLine(dib.get(), height - 1 - y);
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = line[3 * x + FI_RGBA_RED];
            row[3 * x + 1] = line[3 * x + FI_RGBA_GREEN];
            row[3 * x + 2] = line[3 * x + FI_RGBA_BLUE];
        }
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMB = 0;
    qint64 bytes = 0;
};

// Starts a program, waits for it and follows its peak resident memory (read every 5 ms while it runs).
Run measure(const QStringList& command, const QString& output) {
    QFile::remove(output);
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

// The runs of one side: median and range of wall time and pages per second, the size and peak memory.
struct Side {
    const char* name;
    std::vector<Run> runs;

    bool ok() const {
        return !runs.empty() && std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.ok; });
    }
    std::vector<double> seconds() const {
        std::vector<double> values;
        for (const Run& run : runs)
            values.push_back(run.seconds);
        return values;
    }
    double medianSeconds() const { return BenchSupport::median(seconds()); }
};

void print(const Side& side, int pages) {
    if (!side.ok()) {
        std::printf("%-22s failed\n", side.name);
        return;
    }
    const std::vector<double> s = side.seconds();
    const auto [low, high] = std::minmax_element(s.begin(), s.end());
    double peak = 0;
    for (const Run& run : side.runs)
        peak = std::max(peak, run.peakMB);
    const double median = side.medianSeconds();
    std::printf("%-22s %8.2f (%.2f .. %.2f) %9.2f %14lld %9.1f\n", side.name, median, *low, *high,
                pages / median, static_cast<long long>(side.runs.back().bytes), peak);
}

void header() {
    std::printf("%-22s %26s %9s %14s %9s\n", "", "wall s median (range)", "pages/s", "size bytes", "peak MB");
}

// The ratio of each pair of runs, A's time over B's; median and range.
void printPairs(const char* what, const Side& a, const Side& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(a.runs.size(), b.runs.size()); ++i)
        ratios.push_back(a.runs[i].seconds / b.runs[i].seconds);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%s wall time: pairs %.2f (%.2f .. %.2f), ratio of medians %.2f\n", what,
                BenchSupport::median(ratios), *low, *high, a.medianSeconds() / b.medianSeconds());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 7 && args[1] == QLatin1String("--child"))
        return runExport(args[2], args[3], args[4].toInt(), args[5], args[6]);

    int pages = 200;
    int runs = 5;
    QStringList formats{QStringLiteral("pdf"), QStringLiteral("tiff")};
    QString keep;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--pages") && i + 1 < args.size())
            pages = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--formats") && i + 1 < args.size())
            formats = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            keep = args[++i];
        else {
            std::fprintf(stderr,
                         "usage: bench_export [--pages N] [--formats pdf,tiff] [--runs R] [--out DIR]\n");
            return 2;
        }
    }
    pages = std::max(1, pages);
    runs = std::max(1, runs);

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QString pagesDir = work.filePath(QStringLiteral("pages"));
    QDir().mkpath(pagesDir);
    const QString outDir = keep.isEmpty() ? work.filePath(QStringLiteral("out")) : keep;
    QDir().mkpath(outDir);

    // The page file as the save thread writes it, and the same pixels as a single-page TIFF file; every
    // other page is a hard link to these.
    PageImageWriter writer;
    writer.SetImageConfig(1.0f, 3, 300, 0, false, 0, 0, 0);
    const QByteArray pixels = BenchSupport::syntheticPage(3);
    const PageWriteResult first =
        writer.SaveImageFile(pagePath(pagesDir, 1, "jpg"), kWidth * 3, kWidth, kHeight, 24,
                             reinterpret_cast<const unsigned char*>(pixels.constData()), int(pixels.size()));
    if (!first.ok) {
        std::fprintf(stderr, "the page cannot be written: %s\n", qPrintable(first.error));
        return 1;
    }
    const bool tiff = formats.contains(QLatin1String("tiff"));
    if (tiff && !writeTiffPage(pagePath(pagesDir, 1, "jpg"), pagePath(pagesDir, 1, "tif"))) {
        std::fprintf(stderr, "the TIFF page cannot be written\n");
        return 1;
    }
    for (int k = 2; k <= pages; ++k)
        for (const char* suffix : {"jpg", "tif"})
            if (QFile::exists(pagePath(pagesDir, 1, suffix)))
                link(QFile::encodeName(pagePath(pagesDir, 1, suffix)).constData(),
                     QFile::encodeName(pagePath(pagesDir, k, suffix)).constData());

    std::printf("export of %d A4 pages at 300 dpi (%d x %d colour): JPEG pages of %lld bytes", pages, kWidth,
                kHeight, static_cast<long long>(QFileInfo(pagePath(pagesDir, 1, "jpg")).size()));
    if (tiff)
        std::printf(", TIFF pages (LZW, differencing) of %lld bytes",
                    static_cast<long long>(QFileInfo(pagePath(pagesDir, 1, "tif")).size()));
    std::printf("\n%d runs per side, interleaved; %d cores\n", runs, QThread::idealThreadCount());

    const QString self = QCoreApplication::applicationFilePath();
    auto exportCommand = [&](const char* format, const char* suffix, const QString& base) {
        return QStringList{self,     QStringLiteral("--child"), QLatin1String(format),
                           pagesDir, QString::number(pages),    QLatin1String(suffix),
                           base};
    };
    const QString base = outDir + QStringLiteral("/bench");

    if (formats.contains(QLatin1String("pdf"))) {
        QStringList img2pdf{QStringLiteral("img2pdf"), QStringLiteral("-o"),
                            outDir + QStringLiteral("/img2pdf.pdf")};
        for (int k = 1; k <= pages; ++k)
            img2pdf << pagePath(pagesDir, k, "jpg");
        Side ours{"export pdf", {}}, theirs{"img2pdf", {}};
        for (int r = 0; r < runs; ++r) {
            ours.runs.push_back(measure(exportCommand("pdf", "jpg", base), base + QStringLiteral(".pdf")));
            theirs.runs.push_back(measure(img2pdf, outDir + QStringLiteral("/img2pdf.pdf")));
        }
        std::printf("\nPDF of the JPEG pages\n");
        header();
        print(ours, pages);
        print(theirs, pages);
        if (ours.ok() && theirs.ok()) {
            printPairs("pdf / img2pdf", ours, theirs);
            const qint64 pageBytes = QFileInfo(pagePath(pagesDir, 1, "jpg")).size();
            const qint64 bytes = ours.runs.back().bytes;
            std::printf("pdf size over img2pdf's: %+.3f%%; over the JPEG bytes: %.1f bytes per page\n",
                        100.0 * double(bytes - theirs.runs.back().bytes) / double(theirs.runs.back().bytes),
                        double(bytes - pageBytes * pages) / pages);
        }
    }
    if (tiff) {
        const QString tiffcpOut = outDir + QStringLiteral("/tiffcp.tiff");
        QStringList tiffcp{QStringLiteral("tiffcp"), QStringLiteral("-c"), QStringLiteral("lzw:2")};
        // The same kind of file as the export's: BigTIFF where the export writes one (a classic file ends at
        // 4 GB, and tiffcp gives up there).
        const qint64 pixelBytes = qint64(kWidth) * kHeight * 3 * pages;
        if (pixelBytes > MultiPageTiffWriter::ClassicLimit)
            tiffcp << QStringLiteral("-8");
        for (int k = 1; k <= pages; ++k)
            tiffcp << pagePath(pagesDir, k, "tif");
        tiffcp << tiffcpOut;
        Side ours{"export tiff", {}},
            theirs{pixelBytes > MultiPageTiffWriter::ClassicLimit ? "tiffcp -c lzw:2 -8" : "tiffcp -c lzw:2",
                   {}},
            fromJpeg{"export tiff, JPEG pages", {}};
        for (int r = 0; r < runs; ++r) {
            ours.runs.push_back(measure(exportCommand("tiff", "tif", base), base + QStringLiteral(".tiff")));
            theirs.runs.push_back(measure(tiffcp, tiffcpOut));
        }
        for (int r = 0; r < runs; ++r)
            fromJpeg.runs.push_back(
                measure(exportCommand("tiff", "jpg", base), base + QStringLiteral(".tiff")));
        std::printf("\nTIFF of the same pages\n");
        header();
        print(ours, pages);
        print(theirs, pages);
        print(fromJpeg, pages);
        if (ours.ok() && theirs.ok()) {
            printPairs("tiff / tiffcp", ours, theirs);
            std::printf("tiff size over tiffcp's: %+.3f%%\n",
                        100.0 * double(ours.runs.back().bytes - theirs.runs.back().bytes) /
                            double(theirs.runs.back().bytes));
            std::printf("tiff / tiffcp pages per second: %.2f\n",
                        theirs.medianSeconds() / ours.medianSeconds());
        } else {
            std::printf("tiff / tiffcp pages per second: failed\n");
        }
    }
    return 0;
}
