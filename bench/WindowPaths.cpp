// bench_edits --window: the user paths of the main window on 1200-dpi A4 pages, colour and grey, each step
// timed as the window's thread sees it: the longest gap between the ticks of a 1 ms timer on that thread,
// from the user's action until its result is shown and the window has painted it (a few hundred
// milliseconds after). Every gap over 50 ms is listed with the step. Prints figures only.
#include "WindowPaths.h"

#include "BenchPages.h"
#include "BenchSupport.h"
#include "DorvaneMainwindowTestAccess.h"

#include "common/Globals.h"
#include "common/ImageTypes.h"
#include "export/SelectFromatOutput.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "mainwindow/ProgressDialog.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageRow.h"
#include "pages/PageTable.h"
#include "scanning/CScanThread.h"
#include "settings/SetParam.h"
#include "view/AdvanceImageProcessing.h"
#include "view/imagemagick.h"

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <sane/sane.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The comparison is strict: a gap of exactly 50 ms is not listed, one of 50.1 ms is. The header
// that run prints takes its figure from here too.
constexpr double LongGapMs = 50.0;
// Ten minutes for one step, counted from start(). It is checked between rounds of events, so it
// cannot cut short an action or handler that blocks.
constexpr int StepTimeoutMs = 600000;

// Goes through nanoseconds to keep the fraction: 1,500,000 ns gives 1.5, where elapsed() would
// give whole milliseconds.
double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The window's thread, watched through the ticks of a 1 ms timer: a tick that comes late means the thread
// was busy with something else for that long.
class GapWatch {
public:
    // The precise timer type matters because a coarse timer may shift its ticks, and that shift
    // would be counted as a gap. The lambda holds this, which is sound because the ticker is a
    // member and its connection ends with it.
    GapWatch() {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }

    // Call this before the action and before until(). Time zero is the action's start, so whatever
    // the action does before events run again shows up as a gap beginning at 0.
    void start() {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_long.clear();
        m_ticker.start();
    }

    // Runs the events until `done` holds and `settleMs` more have passed; false when it never held.
    bool until(const std::function<bool()>& done, int settleMs) {
        // Below zero means that the condition has not held yet. Once it holds, its time is kept
        // and done() is not asked again, so a condition that lapses while settling still counts as
        // met.
        double heldAt = -1;
        while (ms(m_clock) < StepTimeoutMs) {
            // This sleeps until an event arrives. The running 1 ms ticker supplies one, so done()
            // and the timeout are still looked at when the window itself has nothing to do.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (heldAt < 0 && done())
                heldAt = ms(m_clock);
            if (heldAt >= 0 && ms(m_clock) - heldAt >= settleMs)
                break;
        }
        // Closes the last stretch, from the latest tick to now; otherwise a long handler in the
        // final round could leave its time out of the figures.
        tick();
        m_ticker.stop();
        return heldAt >= 0;
    }

    double longest() const { return m_longest; }
    // The gaps over 50 ms: when each began (from the action) and how long it was.
    const QList<QPair<double, double>>& longGaps() const { return m_long; }
    // The clock runs on after until() returns, and the value includes the settling time, which
    // measure() takes off.
    double elapsed() const { return ms(m_clock); }

private:
    // With the last tick at 100 ms and this one at 180 ms, the gap is 80 ms: it may raise the
    // longest, is listed as {100, 80}, and 180 becomes the new mark. Ticks also arrive in a nested
    // event loop, so a modal dialog that is waiting does not count as a blocked thread.
    void tick() {
        const double now = ms(m_clock);
        const double gap = now - m_last;
        m_longest = std::max(m_longest, gap);
        if (gap > LongGapMs)
            m_long.append({m_last, gap});
        m_last = now;
    }

    QTimer m_ticker;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
    QList<QPair<double, double>> m_long;
};

// Both vectors get one entry per measurement of the step, in milliseconds and in the same order.
struct StepFigures {
    std::vector<double> longest;
    std::vector<double> total;
};

// Collects the figures under the step's name, so repeated runs must use exactly the same text to
// be summed up together. The map sorts by name; the separate list keeps the order in which the
// steps were first measured.
class Paths {
public:
    Paths(const QStringList& kinds, int runs) : m_kinds(kinds), m_runs(runs) {}

    // Times one step: `action` as the user's command, then the events until `done` holds.
    bool measure(const QString& step, const std::function<void()>& action, const std::function<bool()>& done,
                 int settleMs = 300) {
        // The watch starts before the action so that work done directly inside the command is
        // timed as well as what follows through events.
        m_watch.start();
        action();
        const bool ok = m_watch.until(done, settleMs);
        if (!m_figures.contains(step))
            m_order.append(step);
        // The subscript creates the entry on first use, so the contains() test for the order list
        // has to come before it.
        m_figures[step].longest.push_back(m_watch.longest());
        // Leaves the time until the condition held: 1500 ms on the clock with 300 ms of settling
        // is recorded as 1200. The longest gap is not reduced and may lie in the settling time.
        m_figures[step].total.push_back(m_watch.elapsed() - settleMs);
        QString gaps;
        // A gap of 80 ms that began 100 ms after the action is written as "80@100".
        for (const auto& [at, length] : m_watch.longGaps())
            gaps += QStringLiteral(" %1@%2").arg(length, 0, 'f', 0).arg(at, 0, 'f', 0);
        std::printf("  %-44s longest gap %7.1f ms, done after %7.0f ms%s%s\n", qPrintable(step),
                    m_watch.longest(), m_watch.elapsed() - settleMs,
                    gaps.isEmpty() ? "" : ", gaps over 50 ms (length@start):", qPrintable(gaps));
        if (!ok)
            std::printf("  %s did not finish within %d s\n", qPrintable(step), StepTimeoutMs / 1000);
        std::fflush(stdout);
        return ok;
    }

    void summary() const {
        std::printf("\nstep: longest gap of the window's thread, median [range] over the runs, ms\n");
        double worst = 0;
        QString worstStep;
        for (const QString& step : m_order) {
            // On a const map the subscript returns a copy, which the reference keeps alive. A step
            // enters the order list only when figures are stored for it, so the minimum and
            // maximum below have an element to point at.
            const StepFigures& f = m_figures[step];
            const double median = BenchSupport::median(f.longest);
            std::printf("%-46s %8.1f [%.1f .. %.1f]   (done after %.0f ms)\n", qPrintable(step), median,
                        *std::min_element(f.longest.begin(), f.longest.end()),
                        *std::max_element(f.longest.begin(), f.longest.end()), BenchSupport::median(f.total));
            // The worst step is chosen by its median, not by its single worst run. On a tie the
            // step measured first stays; with no steps the line reports 0.0 and an empty name.
            if (median > worst) {
                worst = median;
                worstStep = step;
            }
        }
        std::printf("\nwindow's longest gap: %.1f ms (%s)\n", worst, qPrintable(worstStep));
    }

    const QStringList& kinds() const { return m_kinds; }
    int runs() const { return m_runs; }

private:
    QStringList m_kinds;
    int m_runs;
    GapWatch m_watch;
    QMap<QString, StepFigures> m_figures;
    QStringList m_order;
};

// Searches the whole tree below parent; both the object name and the type must match. A miss is
// printed by name and returned as null.
template <typename T> T* child(QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found)
        std::printf("no %s\n", name);
    return found;
}

// A computation of a dialog that may still be running (the dialogs say so through their "busy" property).
bool busy(const QObject* dialog) {
    // An object without the property gives an invalid variant, which reads as false, so it counts
    // as not busy.
    return dialog->property("busy").toBool();
}

// Answers the next file dialog as a user does: the name into its name field (with the filter chosen), then
// Return.
void answerFileDialog(const QString& name, const QString& filter) {
    // Has to be armed before the command that opens the dialog, since a modal dialog can hold that
    // command until it is closed. The timer polls from within the dialog's own event loop. The
    // lambda copies its strings because this function has returned by then.
    auto* answerer = new QTimer;
    answerer->setInterval(20);
    QObject::connect(answerer, &QTimer::timeout, [answerer, name, filter] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // This is the object name of the field in Qt's own file dialog; a native dialog has no
        // such child. Until a visible dialog with the field is active, each tick just tries again.
        auto* field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!field || !dialog->isVisible())
            return;
        // Stopped before the keys are sent, so that it cannot answer twice if events run while the
        // dialog closes. Deletion is deferred because this code is running from the timer's own
        // signal.
        answerer->stop();
        answerer->deleteLater();
        // The filter goes first, so that whatever a filter change does to the name field cannot
        // alter the name typed afterwards.
        dialog->selectNameFilter(filter);
        field->setFocus();
        field->setText(name);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers at once and takes no ownership, which is why the events can live on
        // the stack.
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
    });
    answerer->start();
}

// Pages already in the folder are reused. Returns false at the first step that fails, and later
// steps are not tried, because each relies on the state left by the one before.
bool editPaths(Paths& paths, const QString& home, const QString& work) {
    const QString colour = home + "/scan-image/colour-1200.jpg";
    const QString grey = home + "/scan-image/grey-1200.jpg";
    const QString other = home + "/scan-image/other-300.jpg";
    if (!QFileInfo::exists(colour) && !BenchPages::writePage(colour, 1200, 3))
        return false;
    if (!QFileInfo::exists(grey) && !BenchPages::writePage(grey, 1200, 1))
        return false;
    if (!QFileInfo::exists(other) && !BenchPages::writePage(other, 300, 3))
        return false;
    std::printf("pages: colour %.1f MB, grey %.1f MB (JPEG, 9920 x 14032)\n", QFileInfo(colour).size() / 1e6,
                QFileInfo(grey).size() / 1e6);

    PageTable().clear();
    auto window = std::make_unique<DorvaneMainwindow>();
    window->show();
    const DorvaneMainwindow::TestAccess inside(*window);
    auto* list = window->findChild<QMyListWidget*>(QStringLiteral("listWidget"));
    GapWatch settle;
    settle.start();
    // The order of adding fixes the rows used below: 0 is the small 300-dpi page, 1 colour, 2
    // grey. Only the small one is opened, so opening a large page remains to be measured.
    if (!BenchPages::addToWindow(*window, home, other, 300, true) ||
        !BenchPages::addToWindow(*window, home, colour, 1200, false) ||
        !BenchPages::addToWindow(*window, home, grey, 1200, false))
        return false;
    // Lets the setup's page work and thumbnails finish, so that they do not show up as gaps in the
    // first measured step.
    settle.until([&] { return !inside.pageWorkPending() && list->pendingThumbnails() == 0; }, 100);

    const auto idle = [&] { return !inside.pageWorkPending(); };
    // Changing the current item in code does not emit itemClicked, so the window's slot is called
    // directly, as a mouse click would.
    const auto clickRow = [&](int row) {
        list->setCurrentItem(list->item(row));
        window->on_listWidget_itemClicked(list->item(row));
    };
    // Another page and back: an edit left pending is dropped.
    const auto openQuietly = [&](int row) {
        clickRow(row);
        // A watch of its own keeps these changes of page out of the step figures.
        GapWatch quiet;
        quiet.start();
        return quiet.until(idle, 100);
    };
    AdvanceImageProcessing* adjust = inside.adjustmentDialog();
    imagemagick* deskew = inside.deskewWindow();

    for (int run = 0; run < paths.runs(); ++run) {
        std::printf("\nrun %d\n", run + 1);
        for (const QString& kind : paths.kinds()) {
            // A kind other than "grey" is measured on the colour page, under the name given.
            const int row = kind == "grey" ? 2 : 1;
            const QString page = kind == "grey" ? grey : colour;
            if (!openQuietly(0))
                return false;
            if (!paths.measure(
                    kind + ": open the page", [&] { clickRow(row); }, idle))
                return false;

            // The adjustment dialog, every slider released once, the binarisation, the deskew preview, Save.
            if (!paths.measure(
                    kind + ": adjustment dialog opens",
                    [&] { child<QAction>(window.get(), "brightness_set")->trigger(); },
                    [&] { return adjust->isVisible() && !busy(adjust); }))
                return false;
            // Sharpen and blur are the two directions of one slider, 3 and -3. No slider is put
            // back between the entries, so each release comes on top of the earlier settings until
            // the reset step.
            const struct {
                const char* step;
                const char* slider;
                int value;
            } releases[] = {{"brightness", "brightness_silder", 30}, {"contrast", "contrast_slider", 20},
                            {"gamma", "gamma_slider", 150},          {"sharpen", "sharpen_slider", 3},
                            {"blur", "sharpen_slider", -3},          {"noise", "hotpixel_slider", 3}};
            for (const auto& release : releases) {
                auto* slider = child<QAbstractSlider>(adjust, release.slider);
                if (!slider ||
                    !paths.measure(
                        kind + QStringLiteral(": adjust, %1 released").arg(QLatin1String(release.step)),
                        [&] {
                            // Press, move and release make the slider emit the signals of a real
                            // drag; setting the value alone would give no sliderReleased.
                            slider->setSliderDown(true);
                            slider->setValue(release.value);
                            slider->setSliderDown(false);
                        },
                        [&] { return !busy(adjust); }))
                    return false;
            }
            if (!paths.measure(
                    kind + ": adjust, reset", [&] { child<QPushButton>(adjust, "reset")->click(); },
                    [&] { return !busy(adjust); }))
                return false;
            // Binarise and the deskew preview are on the tab of the file-adjustment command.
            adjust->setTabEnable(COLOR_CORRECT);
            // The threshold is filled in before the measurement, so only the click and its
            // computation are timed.
            child<QLineEdit>(adjust, "thred")->setText(QStringLiteral("128"));
            if (!paths.measure(
                    kind + ": adjust, binarise", [&] { child<QPushButton>(adjust, "bw")->click(); },
                    [&] { return !busy(adjust); }))
                return false;
            if (!paths.measure(
                    kind + ": adjust, deskew preview",
                    [&] { child<QPushButton>(adjust, "jiupian")->click(); }, [&] { return !busy(adjust); }))
                return false;
            if (!paths.measure(
                    kind + ": adjust, Save (the result shown)",
                    [&] { child<QPushButton>(adjust, "saveImage")->click(); },
                    [&] { return !adjust->isVisible() && !busy(adjust) && idle(); }))
                return false;
            // Going by way of the small page drops the adjustment just saved, so the deskew steps
            // begin with the page file again.
            if (!openQuietly(0) || !openQuietly(row))
                return false;

            // The deskew window: opened, turned, OK (the page turned and shown).
            if (!paths.measure(
                    kind + ": deskew window opens",
                    [&] { child<QAction>(window.get(), "correct")->trigger(); },
                    [&] { return deskew->isVisible() && !busy(deskew); }))
                return false;
            // The condition holds after the first round of events, so the 300 ms of settling are
            // what catch the repaint. The figure to read here is the gap, not the done time.
            if (!paths.measure(
                    kind + ": deskew window, turned by 5 degrees",
                    [&] { child<QSpinBox>(deskew, "spinBox")->setValue(5); }, [] { return true; }))
                return false;
            if (!paths.measure(
                    kind + ": deskew window, OK (the page turned, shown)",
                    [&] { child<QPushButton>(deskew, "sure")->click(); },
                    [&] { return !deskew->isVisible() && idle(); }))
                return false;
            if (!openQuietly(0))
                return false;

            // Export: the page as a PDF, from the command to the progress dialog gone.
            list->clearSelection();
            // Selects the page without making it current or opening it, so the small page stays on
            // view during the export.
            list->item(row)->setSelected(true);
            const QString output = QStringLiteral("%1/export-%2-%3").arg(work, kind).arg(run);
            // The step is done once this file exists, so one left behind, for example by the same
            // kind given twice, would meet that part of the condition too early.
            QFile::remove(output + ".pdf");
            if (!paths.measure(
                    kind + ": export as PDF (the command's window side)",
                    [&] {
                        // The answerer is armed first, then the slot is called by name. On the
                        // same thread that is a direct call, which may not return until the dialog
                        // has been answered.
                        answerFileDialog(output, SelectFromatOutput::pdfFilter());
                        QMetaObject::invokeMethod(window.get(), "saveas_ofd_tiff");
                    },
                    [&] {
                        // The file can exist while it is still being written, so the job and the
                        // progress dialog must be finished too. The longer settling time of 1500
                        // ms catches late work after the export and is taken off the done time.
                        return QFileInfo::exists(output + ".pdf") && !inside.exportThread()->isJobRunning() &&
                               !inside.progressDialog()->isVisible();
                    },
                    1500))
                return false;
        }

        // Thumbnails: the two 1200-dpi pages added to the list again.
        const int before = list->count();
        // Starting from 3 rows, the first run waits for 5 and the second for 7. The pages are
        // added after the existing ones, so rows 1 and 2 stay valid for the next run.
        if (!paths.measure(
                "thumbnails of a colour and a grey page added",
                [&] {
                    BenchPages::addToWindow(*window, home, colour, 1200, false);
                    BenchPages::addToWindow(*window, home, grey, 1200, false);
                },
                [&] { return list->count() == before + 2 && list->pendingThumbnails() == 0; }))
            return false;
    }
    // The list belongs to the window and inside refers to it, so neither may be used from here on.
    window.reset();
    PageTable().clear();
    return true;
}

// Each entry gets its own configuration, SANE session and window. The device name must fit the
// configuration line beside it, and mode is an index into the form's mode box.
bool scanPaths(Paths& paths, const QString& home, const QString& saneConfig) {
    const struct {
        const char* step;
        const char* config;
        const char* device;
        int mode;
    } scans[] = {
        {"scan, USB, colour, 1 sheet", "usb MFP-K410\n", "dv_mfp:usb 001:001", 2},
        {"scan, USB, grey, 1 sheet", "usb MFP-K410\n", "dv_mfp:usb 001:001", 1},
        {"scan, network, colour, 1 sheet", "tcp 127.0.0.1 9102\n", "dv_mfp:tcp 127.0.0.1:9102", 2},
    };
    for (const auto& scan : scans) {
        // Opening for writing empties the file, so the previous entry's connection line does not
        // remain. It is closed before sane_init so that the backend finds the full text.
        QFile conf(saneConfig + "/dv_mfp.conf");
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // One sheet in the feeder matches the single new row that the scan step waits for, and
        // 1200 has to be in the list for the form's check below.
        conf.write(QByteArray(scan.config) +
                   "adf_sheets 1\nresolutions 100,150,200,300,600,1200\npage_delay 0\nread_rate 0\n");
        conf.close();
        SANE_Int version = 0;
        if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
            return false;
        PageTable().clear();
        auto window = std::make_unique<DorvaneMainwindow>();
        window->show();
        const DorvaneMainwindow::TestAccess inside(*window);
        SANE_Handle handle = nullptr;
        if (sane_open(scan.device, &handle) != SANE_STATUS_GOOD) {
            std::printf("the emulated scanner %s does not open (LD_LIBRARY_PATH must hold the emulator)\n",
                        scan.device);
            return false;
        }
        // These variables are declared outside this function and shared with the program, so they
        // are set before the settings form and the window are told of the device.
        device = handle;
        current_name = QString::fromUtf8(scan.device);
        current_model = QStringLiteral("MFP-K410");
        SetParam* settings = window->getsetparam();
        settings->opendevice(scan.device, current_model);
        window->curdeviceinfo(scan.device, current_model);
        auto* source = child<QComboBox>(settings, "source");
        auto* mode = child<QComboBox>(settings, "mode");
        auto* resolution = child<QComboBox>(settings, "resolution_gengel_slide");
        auto* folder = child<QLineEdit>(settings, "pwd_edit");
        // findText gives -1 when the entry is missing. Stopping here avoids timing a scan at some
        // other resolution under the 1200-dpi name.
        if (!source || !mode || !resolution || !folder || resolution->findText("1200*1200") < 0) {
            std::printf("the settings form offers no 1200 dpi\n");
            return false;
        }
        source->setCurrentIndex(source->findText("ADF"));
        mode->setCurrentIndex(scan.mode);
        // The index is looked up again after source and mode have been set, so it fits the list as
        // it stands then.
        resolution->setCurrentIndex(resolution->findText("1200*1200"));
        folder->setText(home + "/scan-image");
        auto* list = window->findChild<QMyListWidget*>(QStringLiteral("listWidget"));
        for (int run = 0; run < paths.runs(); ++run) {
            const int before = list->count();
            if (!paths.measure(
                    QStringLiteral("%1 at 1200 dpi").arg(QLatin1String(scan.step)),
                    [&] { QMetaObject::invokeMethod(window.get(), "on_scan_action_triggered"); },
                    [&] {
                        // The new row alone is not enough: the batch must have ended, the page
                        // work must be done and the thumbnail made, or the remainder would fall
                        // into the next run.
                        return list->count() == before + 1 && !inside.scanThread()->isBatchRunning() &&
                               !inside.pageWorkPending() && list->pendingThumbnails() == 0;
                    }))
                return false;
        }
        // The window goes first, so that nothing in it can still use the handle when it is closed.
        // The shared variable is tested rather than the local handle, so a handle already closed
        // and cleared elsewhere is not closed twice.
        window.reset();
        if (device)
            sane_close(device);
        device = nullptr;
        // Ends the session after its handle is closed; the next entry's sane_init then starts
        // afresh with the new configuration.
        sane_exit();
        PageTable().clear();
    }
    return true;
}

} // namespace

namespace WindowPaths {

// Returns 0 when the chosen paths ran, 1 when one could not be run, and 2 for arguments it does
// not know, including an option whose value is missing.
int run(const QStringList& arguments, const QString& home, const QString& work, const QString& saneConfig) {
    int runs = 3;
    QStringList kinds = {"colour", "grey"};
    QStringList only = {"edits", "scan"};
    for (int i = 0; i < arguments.size(); ++i) {
        // Text that is not a number converts to 0 and is raised to 1, so there is at least one
        // run.
        if (arguments[i] == "--runs" && i + 1 < arguments.size())
            runs = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == "--kinds" && i + 1 < arguments.size())
            kinds = arguments[++i].split(',');
        else if (arguments[i] == "--paths" && i + 1 < arguments.size())
            only = arguments[++i].split(',');
        else {
            std::printf(
                "usage: bench_edits --window [--runs N] [--kinds colour,grey] [--paths edits,scan]\n");
            return 2;
        }
    }
    Paths paths(kinds, runs);
    std::printf(
        "bench_edits --window: %d runs; the window's longest gap per step, steps over %.0f ms listed\n", runs,
        LongGapMs);
    // Names in --paths other than edits and scan select nothing. The edits come first, and if they
    // fail the scans are not tried.
    if (only.contains("edits") && !editPaths(paths, home, work)) {
        std::printf("the page paths could not be run\n");
        return 1;
    }
    if (only.contains("scan") && !scanPaths(paths, home, saneConfig)) {
        std::printf("the scan paths could not be run\n");
        return 1;
    }
    // Reached only when the chosen paths succeeded; after a failure, just the lines printed step
    // by step remain.
    paths.summary();
    return 0;
}

} // namespace WindowPaths
