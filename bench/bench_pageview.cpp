// Page-view figures for a 1200-dpi A4 colour page (9920 x 14032) as the writers save it: opening and
// thumbnailing the JPEG and BMP files, showing the page fitted, each zoom step, and a repaint of the window
// while the page is panned at several scales. Prints figures only.
#include "imaging/PageImageWriter.h"
#include "pages/PageImageLoader.h"
#include "pages/PageThumbnailLoader.h"
#include "view/MyScrollArea.h"
#include "view/PictureBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    // `page` is overwritten on each pass, so the view further down shows the image loaded from the
    // BMP file, the last in the list.
    for (const QString& file : {jpeg, bmp}) {
        const char* kind = file == jpeg ? "JPEG" : "BMP ";
        const double open = timed([&] { page = PageImageLoader::load(file); });
        QImage thumbnail;
        const double thumb = timed([&] { thumbnail = PageThumbnailLoader::load(file); });
        std::printf("%s: open %.0f ms (%d x %d), thumbnail %.1f ms (%d x %d)\n", kind, open, page.width(),
                    page.height(), thumb, thumbnail.width(), thumbnail.height());
    }

    // As the main window holds it: the page view in the hand-tool scroll area.
    MyScrollArea area;
    area.resize(1000, 750);
    auto* view = new PictureBox(&area);
    // The scroll area takes ownership of the view and deletes it, so there is no delete here.
    area.setWidget(view);
    area.show();
    // Delivers the pending show and layout events first, so they are not charged to the timing of
    // setImage.
    app.processEvents();
    const auto repaint = [&] {
        return timed([&] {
            // repaint() paints before it returns, whereas update() would only schedule it and
            // leave the timer nothing to measure.
            view->repaint();
            area.viewport()->repaint();
        });
    };
    const double show = timed([&] { view->setImage(page); });
    std::printf("show fitted: %.0f ms (scale %.3f)\n", show, view->scale());
    std::printf("repaint fitted: %.1f ms\n", repaint());
    for (int step = 0; step < 28; ++step) {
        const double before = view->scale();
        const double zoom = timed([&] { view->zoomout(); });
        // A step that leaves the scale exactly as it was has reached the limit; 28 merely bounds
        // the loop.
        if (view->scale() == before)
            break;
        if (step % 4 == 0 || view->scale() > 2.8) {
            // A third of the way in leaves room for the ten moves of 37: with a maximum of 3000
            // they run from 1000 to 1370. Near the end the scroll bar clamps the value.
            area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum() / 3);
            area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 3);
            // Clears what the zoom and the jump queued up, so that the first pan step does not pay
            // for it.
            app.processEvents();
            double pan = 0;
            for (int i = 0; i < 10; ++i) {
                area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->value() + 37);
                pan += repaint();
            }
            std::printf("zoom to %.2f: %.0f ms; one pan step with repaint: %.1f ms\n", view->scale(), zoom,
                        pan / 10);
        }
    }
    std::printf("back to fitted: %.0f ms\n", timed([&] { view->setautosize(); }));
    std::printf("pre-smoothings in all: %d\n", view->presmoothingCount());
    return 0;
}
