// Page-view figures for a 1200-dpi A4 colour page (9920 x 14032) as the writers save it: opening and
// thumbnailing the JPEG and BMP files, showing the page fitted, every zoom step from fitted to the largest
// scale next to a bare smooth scale of the whole page to the same scale, and a repaint of the window while
// the page is panned at several scales. Prints figures only.
//
// A zoom step is timed as the user waits for it: the step and the repaint of what the window then shows.
// Each step is run --runs times (default 5), each run paired with a bare smooth scale of the whole page
// (QImage::scaled, smooth, to round(w s) x round(h s)), the two in turn; the step is reached again from the
// scale before it between runs. The ratio of each step is the median of its runs over the median of its bare
// scales. Bare scales whose result would exceed --bare-limit MiB (default 1024) are not run.
#include "BenchSupport.h"
#include "imaging/PageImageWriter.h"
#include "pages/PageImageLoader.h"
#include "pages/PageThumbnailLoader.h"
#include "view/MyScrollArea.h"
#include "view/PageViewGeometry.h"
#include "view/PictureBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Only what `work` does before it returns is counted; events it merely posts are not.
double timed(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return ms(timer);
}

// The scanner's 600-dpi page of four colour quarters; the writer doubles it at 1200 dpi.
bool writePage(const QString& file) {
    const int width = 4960;
    const int height = 7016;
    // 4960 x 7016 x 3 is 104,398,080 bytes, which still fits the int that SaveImageFile is given
    // below.
    QByteArray bytes(qsizetype(width) * 3 * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char* pixel = bytes.data() + (qsizetype(y) * width + x) * 3;
            // Red fills the left half and green the top half, over a diagonal blue ramp: pixel (0,
            // 0) is 255, 255, 0 and the bottom right quarter has blue alone.
            pixel[0] = char(x < width / 2 ? 255 : 0);
            pixel[1] = char(y < height / 2 ? 255 : 0);
            pixel[2] = char((x + y) % 256);
        }
    PageImageWriter writer;
    // Both calls of writePage use these same settings; only the file name tells JPEG from BMP.
    writer.SetImageConfig(1.0f, 3, 1200, 0, false, 0, 0, 0);
    return writer
        .SaveImageFile(file, width * 3, width, height, 24,
                       reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()))
        .ok;
}

int intOption(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = intOption(argc, argv, "--runs", 5);
    const double bareLimit = intOption(argc, argv, "--bare-limit", 1024) * 1024.0 * 1024.0;
    QTemporaryDir dir;
    const QString jpeg = dir.path() + "/page-1200.jpg";
    const QString bmp = dir.path() + "/page-1200.bmp";
    if (!writePage(jpeg) || !writePage(bmp)) {
        std::printf("the pages could not be written\n");
        return 1;
    }
    std::printf("1200-dpi A4 colour page, JPEG %.1f MB, BMP %.1f MB\n", QFileInfo(jpeg).size() / 1e6,
                QFileInfo(bmp).size() / 1e6);

    QImage page;
    for (const QString& file : {jpeg, bmp}) {
        const char* kind = file == jpeg ? "JPEG" : "BMP ";
        const double open = timed([&] { page = PageImageLoader::load(file); });
        QImage thumbnail;
        const double thumb = timed([&] { thumbnail = PageThumbnailLoader::load(file); });
        std::printf("%s: open %.0f ms (%d x %d), thumbnail %.1f ms (%d x %d)\n", kind, open, page.width(),
                    page.height(), thumb, thumbnail.width(), thumbnail.height());
    }
    // The view is handed the page as it draws it.
    page = page.convertToFormat(QImage::Format_RGB32);

    // As the main window holds it: the page view in the hand-tool scroll area.
    MyScrollArea area;
    area.resize(1000, 750);
    auto* view = new PictureBox(&area);
    area.setWidget(view);
    area.show();
    app.processEvents();
    // What the window shows, painted now.
    const auto repaint = [&] { area.viewport()->repaint(); };
    const double show = timed([&] {
        view->setImage(page);
        repaint();
    });
    std::printf("show fitted, with its repaint: %.0f ms (scale %.3f, window %d x %d)\n", show, view->scale(),
                area.viewport()->width(), area.viewport()->height());
    std::printf("repaint fitted: %.1f ms\n", timed(repaint));

    std::printf("\nzoom step (step + repaint) next to a bare smooth scale of the whole page, medians of %d "
                "paired runs, ms:\n",
                runs);
    std::printf("%8s %12s %12s %8s\n", "scale", "zoom step", "bare scale", "ratio");
    double worst = 0.0;
    double worstScale = 0.0;
    int compared = 0;
    for (int step = 0; step < 40; ++step) {
        const double before = view->scale();
        view->zoomout();
        repaint();
        const double scale = view->scale();
        if (scale == before)
            break;
        const QSize bareSize(qRound(page.width() * scale), qRound(page.height() * scale));
        const bool runBare = 4.0 * bareSize.width() * bareSize.height() <= bareLimit;
        std::vector<double> zooms;
        std::vector<double> bares;
        for (int run = 0; run < runs; ++run) {
            // Back to the scale before, then the step again.
            view->zoomin();
            repaint();
            zooms.push_back(timed([&] {
                view->zoomout();
                repaint();
            }));
            if (runBare)
                bares.push_back(timed([&] {
                    const QImage bare =
                        page.scaled(bareSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                    if (bare.isNull())
                        std::printf("(the bare scale ran out of memory)\n");
                }));
        }
        const double zoom = BenchSupport::median(zooms);
        if (runBare) {
            const double bare = BenchSupport::median(bares);
            const double ratio = zoom / bare;
            ++compared;
            if (ratio > worst) {
                worst = ratio;
                worstScale = scale;
            }
            std::printf("%8.3f %12.1f %12.1f %8.3f\n", scale, zoom, bare, ratio);
        } else {
            std::printf("%8.3f %12.1f %12s %8s  (bare result %.1f GiB: not run)\n", scale, zoom, "-", "-",
                        4.0 * bareSize.width() * bareSize.height() / (1024.0 * 1024.0 * 1024.0));
        }
    }

    // Panning: the window scrolled by 37 pixels, repainted, at several scales.
    std::printf("\npan step with its repaint (mean of 10), ms:\n");
    view->setautosize();
    repaint();
    for (int step = 0; step < 40; ++step) {
        const double before = view->scale();
        view->zoomout();
        repaint();
        if (view->scale() == before)
            break;
        if (step % 4 != 0 && view->scale() < 2.8)
            continue;
        area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum() / 3);
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 3);
        repaint();
        double pan = 0;
        for (int i = 0; i < 10; ++i)
            pan += timed([&] {
                area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->value() + 37);
                repaint();
            });
        std::printf("at %.2f: %.1f\n", view->scale(), pan / 10);
    }
    std::printf("back to fitted, with its repaint: %.0f ms\n", timed([&] {
                    view->setautosize();
                    repaint();
                }));
    std::printf("pre-smoothings in all: %d\n", view->presmoothingCount());
    if (compared == 0) {
        std::printf("no zoom step was compared\n");
        return 1;
    }
    std::printf("(worst at scale %.3f, %d steps compared)\n", worstScale, compared);
    std::printf("worst zoom step / bare scale: %.3f\n", worst);
    return 0;
}
