// Page-edit figures through the real main window, offscreen: a rotate by 90 degrees, a deskew by 3 degrees
// and a crop of an A4 colour page at 600 and 1200 dpi, each from the page file as opened (the decode is
// part of the edit), next to ImageMagick's convert doing the same to the same page file. Each side runs
// --runs times, interleaved A B A B. For our side it also gives the window's longest blocked interval
// during the edit: the longest gap between ticks of a 1 ms timer on the window's thread, from the command
// to the result shown. Ends with one summary line per goal. Prints figures only.
#include "BenchPages.h"
#include "BenchSupport.h"
#include "DorvaneMainwindowTestAccess.h"
#include "WindowPaths.h"

#include "common/ImageTypes.h"
#include "imaging/PageImageWriter.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageRow.h"
#include "pages/PageTable.h"
#include "view/PictureBox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BenchSupport::median;

double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// ImageMagick's default policy refuses pages of this size (128 megapixels, 256 MiB): a policy of our own,
// found first through MAGICK_CONFIGURE_PATH, lets convert use what it needs.
void writeMagickPolicy(const QString& folder) {
    QDir().mkpath(folder);
    QFile policy(folder + "/policy.xml");
    if (policy.open(QIODevice::WriteOnly))
        policy.write("<policymap>\n"
                     "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                     "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                     "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
                     "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
                     "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
                     "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                     "</policymap>\n");
}

struct Edit {
    const char* name;
    const char* command; // the window's action, or "" for the crop the page view reports
    QStringList convertArguments;
};

struct Figures {
    std::vector<double> ours, convert, blocked, ratio;
};

// Waits, delivering events, until the window has taken every result of its page work; the longest gap
// between ticks of a 1 ms timer, from `started` on, goes to `blocked`.
bool waitForWindow(DorvaneMainwindow& window, QElapsedTimer& clock, double* blocked, int timeoutMs) {
    const DorvaneMainwindow::TestAccess inside(window);
    double last = ms(clock);
    double longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = ms(clock);
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    while (inside.pageWorkPending() && ms(clock) < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, ms(clock) - last);
    if (blocked)
        *blocked = longest;
    return !inside.pageWorkPending();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // The window's own world: a private HOME with the page table and the edit cache, an installation root.
    const QString home = dir.path() + "/home";
    const QString root = dir.path() + "/root";
    QDir().mkpath(home + "/scan-image");
    QDir().mkpath(root + "/opt/printer/vkdscan/main/vkdconfig");
    QDir().mkpath(root + "/opt/vkdScan/lib");
    qputenv("HOME", home.toUtf8());
    qputenv("VKDSCAN_ROOT", root.toUtf8());
    qputenv("LOGNAME", "bench");
    // Only the emulated scanner, for the scan paths of --window.
    const QString saneConfig = dir.path() + "/sane.d";
    QDir().mkpath(saneConfig);
    {
        QFile dll(saneConfig + "/dll.conf");
        if (dll.open(QIODevice::WriteOnly))
            dll.write("dv_mfp\n");
    }
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(saneConfig));
    QApplication app(argc, argv);
    if (app.arguments().value(1) == "--window")
        return WindowPaths::run(app.arguments().mid(2), home, dir.path(), saneConfig);

    int runs = 5;
    QList<int> resolutions = {600, 1200};
    QStringList only;
    QString convert = QFileInfo::exists("/usr/bin/convert") ? QStringLiteral("/usr/bin/convert")
                                                            : QStandardPaths::findExecutable("convert");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == "--dpi" && i + 1 < args.size()) {
            resolutions.clear();
            for (const QString& value : args[++i].split(','))
                resolutions << value.toInt();
        } else if (args[i] == "--edits" && i + 1 < args.size())
            only = args[++i].split(',');
        else if (args[i] == "--convert" && i + 1 < args.size())
            convert = args[++i];
        else {
            std::printf("usage: bench_edits [--runs N] [--dpi 600,1200] [--edits rotate,deskew,crop] "
                        "[--convert PATH]\n       bench_edits --window [--runs N] [--kinds colour,grey] "
                        "[--paths edits,scan]\n");
            return 2;
        }
    }
    if (convert.isEmpty()) {
        std::printf("ImageMagick's convert is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    const QString magick = dir.path() + "/magick";
    writeMagickPolicy(magick);

    const QList<Edit> edits = {
        {"rotate", "transfer_left", {"-rotate", "-90"}},
        {"deskew", "", {"-background", "white", "-rotate", "3"}},
        // A crop of the middle of the page: a quarter of it off each side.
        {"crop", "", {}},
    };
    std::printf("bench_edits: %d runs per side, interleaved; convert is %s\n", runs, qPrintable(convert));
    QList<std::pair<QString, double>> deskewRatios, blockedRatios;

    for (const int dpi : std::as_const(resolutions)) {
        const QString page = home + QStringLiteral("/scan-image/page-%1.jpg").arg(dpi);
        const QString other = home + "/scan-image/other.jpg";
        if (!BenchPages::writePage(page, dpi) ||
            (!QFileInfo::exists(other) && !BenchPages::writePage(other, 300))) {
            std::printf("the pages could not be written\n");
            return 1;
        }
        auto window = std::make_unique<DorvaneMainwindow>();
        window->show();
        const DorvaneMainwindow::TestAccess inside(*window);
        PageTable().clear();
        BenchPages::addToWindow(*window, home, page, dpi, true);
        BenchPages::addToWindow(*window, home, other, dpi, false);
        QElapsedTimer clock;
        clock.start();
        double openBlocked = 0;
        if (!waitForWindow(*window, clock, &openBlocked, 600000)) {
            std::printf("the page did not open\n");
            return 1;
        }
        const QSize size = inside.pageView()->image().size();
        std::printf("\n%d dpi: %d x %d, JPEG %.1f MB; opened in %.0f ms, window blocked at most %.0f ms\n",
                    dpi, size.width(), size.height(), QFileInfo(page).size() / 1e6, ms(clock), openBlocked);
        auto* list = window->findChild<QMyListWidget*>(QStringLiteral("listWidget"));
        auto openRow = [&](int row) {
            list->setCurrentItem(list->item(row));
            window->on_listWidget_itemClicked(list->item(row));
            QElapsedTimer again;
            again.start();
            return waitForWindow(*window, again, nullptr, 600000);
        };
        const QRect middle(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2);

        for (const Edit& edit : edits) {
            if (!only.isEmpty() && !only.contains(QLatin1String(edit.name)))
                continue;
            QStringList convertArgs = edit.convertArguments;
            if (QLatin1String(edit.name) == "crop")
                convertArgs = {"-crop",
                               QStringLiteral("%1x%2+%3+%4")
                                   .arg(middle.width())
                                   .arg(middle.height())
                                   .arg(middle.x())
                                   .arg(middle.y()),
                               "+repage"};
            Figures figures;
            for (int run = 0; run < runs; ++run) {
                // Ours: the page as opened, the command, the result shown.
                QElapsedTimer edited;
                edited.start();
                const QString name = QLatin1String(edit.name);
                if (*edit.command)
                    window->findChild<QAction*>(QLatin1String(edit.command))->trigger();
                else if (name == "deskew")
                    window->mImagemagick(3);
                else
                    window->getselectedRect(QRect(middle.topLeft(), middle.bottomRight() + QPoint(1, 1)),
                                            IMAGECUT);
                double blocked = 0;
                if (!waitForWindow(*window, edited, &blocked, 600000) || inside.shownFile() == page) {
                    std::printf("%s did not finish\n", edit.name);
                    return 1;
                }
                const double oursMs = ms(edited);
                // Another page and back drops the edit: the next run starts from the page file again.
                if (!openRow(1) || !openRow(0))
                    return 1;

                // convert, on the same page file, into a BMP as our edit cache holds it.
                QProcess process;
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert("MAGICK_CONFIGURE_PATH", magick);
                process.setProcessEnvironment(environment);
                QStringList arguments = {page};
                arguments << convertArgs << (dir.path() + "/convert-out.bmp");
                QElapsedTimer converted;
                converted.start();
                process.start(convert, arguments);
                if (!process.waitForFinished(600000) || process.exitCode() != 0) {
                    std::printf("convert failed: %s\n", process.readAllStandardError().constData());
                    return 1;
                }
                const double convertMs = ms(converted);
                QFile::remove(dir.path() + "/convert-out.bmp");

                figures.ours.push_back(oursMs);
                figures.convert.push_back(convertMs);
                figures.blocked.push_back(blocked);
                figures.ratio.push_back(oursMs / convertMs);
                std::printf("  %-6s run %d: ours %7.0f ms (window blocked %5.1f ms), convert %7.0f ms\n",
                            edit.name, run + 1, oursMs, blocked, convertMs);
                std::fflush(stdout);
            }
            const double oursMedian = median(figures.ours), convertMedian = median(figures.convert);
            const double blockedMedian = median(figures.blocked);
            std::printf(
                "%d dpi %-6s: ours %.0f ms [%.0f .. %.0f], convert %.0f ms [%.0f .. %.0f], ours / convert "
                "%.2f (pairs %.2f [%.2f .. %.2f]); window blocked %.1f ms [%.1f .. %.1f], %.3f of the "
                "edit\n",
                dpi, edit.name, oursMedian, *std::min_element(figures.ours.begin(), figures.ours.end()),
                *std::max_element(figures.ours.begin(), figures.ours.end()), convertMedian,
                *std::min_element(figures.convert.begin(), figures.convert.end()),
                *std::max_element(figures.convert.begin(), figures.convert.end()), oursMedian / convertMedian,
                median(figures.ratio), *std::min_element(figures.ratio.begin(), figures.ratio.end()),
                *std::max_element(figures.ratio.begin(), figures.ratio.end()), blockedMedian,
                *std::min_element(figures.blocked.begin(), figures.blocked.end()),
                *std::max_element(figures.blocked.begin(), figures.blocked.end()),
                blockedMedian / oursMedian);
            const QString label = QStringLiteral("%1 dpi %2").arg(dpi).arg(QLatin1String(edit.name));
            if (dpi == 1200 && QLatin1String(edit.name) == "deskew")
                deskewRatios.append({label, oursMedian / convertMedian});
            if (dpi == 1200)
                blockedRatios.append({label, blockedMedian / oursMedian});
        }
        window.reset();
        PageTable().clear();
    }

    std::printf("\n");
    for (const auto& [label, ratio] : std::as_const(deskewRatios))
        std::printf("deskew 1200 dpi / convert: %.2f\n", ratio);
    if (!blockedRatios.isEmpty()) {
        // The goal holds for every edit: the worst of them.
        const auto worst = std::max_element(blockedRatios.begin(), blockedRatios.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
        std::printf("window blocked / edit: %.3f (%s)\n", worst->second, qPrintable(worst->first));
    }
    return 0;
}
