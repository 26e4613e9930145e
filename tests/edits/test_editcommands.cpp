// The page edits as the main window wires them, offscreen, on real page files, the real page table and the
// real edit cache: the commands and their states through an edit, undo and redo sequence, the rotate and
// deskew directions of every sender, the selection edits the page view reports, Save in the page's own
// format, failures that must change nothing, and the adjustment dialog and deskew window as the window
// opens them and takes their results.
#include "EditWindowFixture.h"
#include "MessageBoxAnswerer.h"
#include "TinyFileSystem.h"

#include "view/AdvanceImageProcessing.h"
#include "view/MyScrollArea.h"
#include "view/imagemagick.h"

#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cmath>

using namespace EditFixtures;

namespace {

// Where each pixel of a page turned by quarter turns counter-clockwise comes from in a w x h page.
QPoint quarterTurnSource(int turns, int x, int y, int w, int h) {
    // The double modulo brings a negative count into 0..3, so -1 (a clockwise turn) picks case 3.
    // Example for a 6 x 5 page and one turn: the result is 5 x 6 and its pixel (0, 5) comes from
    // (6 - 1 - 5, 0) = (0, 0), so the top-left pixel lands in the bottom-left corner. w and h are
    // those of the page before the turn, also where the result has its sides swapped.
    switch (((turns % 4) + 4) % 4) {
    case 1:
        return {w - 1 - y, x};
    case 2:
        return {w - 1 - x, h - 1 - y};
    case 3:
        return {y, h - 1 - x};
    default:
        return {x, y};
    }
}

} // namespace

// Drives one main window through the fixture and checks what an edit leaves behind: the shown
// file, the undo and redo lists, the numbered files in the cache folder, the enabled commands and
// the pixels on disk. Edits end in a worker, so a test that triggers an action directly or emits a
// view signal has to call f.settle() before it looks at the result. Message boxes block, so their
// answers are queued in a MessageBoxAnswerer before the command that raises them.
class TestEditCommands : public QObject {
    Q_OBJECT

private:
    // Shared by the test slots of this object: init() opens it and cleanup() closes it around each
    // test row, so pages, lists and cache numbers start afresh.
    EditWindowFixture f;

    // The commands that follow the edit state, as one line: save, undo, redo, split and merge.
    QString states() const {
        // The four split and merge commands share one state. If they differ, the text returned
        // here equals no line built by the static overload, so the comparison fails and the
        // message shows why.
        const bool split = f.enabled("action_split_tb");
        if (split != f.enabled("action_split_lr") || split != f.enabled("action_merge_lr") ||
            split != f.enabled("action_merge_tb"))
            return QStringLiteral("split and merge disagree");
        // The bools are formatted as 0 or 1. The static overload below must keep the very same
        // pattern, because the tests compare the two strings.
        return QStringLiteral("save %1, undo %2, redo %3, split %4")
            .arg(f.enabled("save"))
            .arg(f.enabled("undo"))
            .arg(f.enabled("redo"))
            .arg(split);
    }
    // Builds the expected line for a comparison with states(). An opened page without edits is
    // (false, false, false, true): nothing to save, undo or redo, and splitting allowed.
    static QString states(bool save, bool undo, bool redo, bool split) {
        return QStringLiteral("save %1, undo %2, redo %3, split %4").arg(save).arg(undo).arg(redo).arg(split);
    }
    // One colour page of w x h, opened.
    QString openColourPage(int w = 6, int h = 5, const QString& name = QStringLiteral("page-1.bmp")) {
        // The default 6 x 5 page has sides of different length, so a quarter turn shows in the
        // size as well as in the pixels.
        const FreeImageBitmap page = colourBitmap(w, h);
        const QString file = f.writePage(name, page.get());
        // addPage must give 1, so this helper works only for the first page of a test. On failure
        // the caller gets an empty string, which it can check with isEmpty().
        if (file.isEmpty() || f.addPage(file, true) != 1)
            return {};
        return file;
    }
    // Opens a page with a dark bar, whose slope can be measured after a turn by a few degrees,
    // where pixels can no longer be compared one by one. Like openColourPage() it must add the
    // first page of the test and gives an empty string on failure.
    QString openBarPage(const QString& kind = QStringLiteral("24-bit")) {
        const QString file = f.writePage(QStringLiteral("bar.bmp"), barPage(kind).get());
        return f.addPage(file, true) == 1 ? file : QString();
    }
    // The dialog is looked up as a child of the window and found there even while hidden, so tests
    // have to ask isVisible() to learn whether it was opened. The same goes for the deskew window.
    AdvanceImageProcessing* adjustmentDialog() const {
        return f.window->findChild<AdvanceImageProcessing*>();
    }
    imagemagick* deskewWindow() const { return f.window->findChild<imagemagick*>(); }

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, and for a data-driven
    // one around each row. A failed init() skips the test itself.
    void init() { QVERIFY(f.open()); }
    void cleanup() {
        // cleanup() also runs after a failed check, which can leave the adjustment dialog open. It
        // is dismissed before the fixture closes the window that owns it.
        if (AdvanceImageProcessing* dialog = adjustmentDialog())
            dialog->reject();
        f.close();
    }

    // Qt Test runs these slots in the order of their declaration. A slot ending in _data is not a
    // test: it fills the table of rows for the slot of the same name, which then runs once per
    // row.
    void editUndoRedoFollowTheStateTable();
    void quarterTurnsOfTheRotateCommands();
    void deskewTurnsClockwiseForEverySender_data();
    void deskewTurnsClockwiseForEverySender();
    void lineArtDeskewStaysLineArtAndWipesWhite();
    void selectionEdits_data();
    void selectionEdits();
    void aDragOnThePageViewCropsWhatItMarked();
    void toolsNeedTheShownFile();
    void failedEditsRecordNothing_data();
    void failedEditsRecordNothing();
    void saveWritesThePageInItsOwnFormat_data();
    void saveWritesThePageInItsOwnFormat();
    void failedSaveKeepsThePageAndTheEdit();
    void saveOfAVanishedEditShowsThePageAgain();
    void adjustmentCommandsOpenTheDialogOnTheShownFile_data();
    void adjustmentCommandsOpenTheDialogOnTheShownFile();
    void adjustmentResultIsRecordedAsAnEdit();
    void adjustmentWithoutAnOpenPageIsNotRecorded();
    void redAndBlackProcessingOpensAChosenFile_data();
    void redAndBlackProcessingOpensAChosenFile();
    void deskewWindowOpensOnTheShownFileAtZero();
    void workRunsWhileTheWindowShowsItIsBusy();
    void theLastPageClickedIsTheOneShown();
    void aDroppedEditLeavesNoCacheFile_data();
    void aDroppedEditLeavesNoCacheFile();
    void closingLeavesNoCacheFile_data();
    void closingLeavesNoCacheFile();
    void closingWaitsForTheSaveThatRuns();
};

void TestEditCommands::editUndoRedoFollowTheStateTable() {
    const QString page = openColourPage();
    QVERIFY(!page.isEmpty());
    struct Step {
        const char* command; // an action of the window, or "" for the page as opened
        QString shown;
        QSize size;
        QString states;
    };
    // The two sizes tell a turned page from an upright one: each quarter turn swaps 6 x 5 and 5 x
    // 6.
    const QSize upright(6, 5), turned(5, 6);
    // Split and merge need an untouched page: they stay disabled after undoing back to the page
    // file, because a redo is still possible there. Cache numbers are not reused after an undo:
    // with cache_0 shown and cache_1 undone, the next edit becomes cache_2. The paths are put
    // together before the first step runs, so they are names only and the files need not exist
    // yet.
    const QList<Step> steps = {
        {"", page, upright, states(false, false, false, true)},
        {"transfer_left", f.cacheFile(0), turned, states(true, true, false, false)},
        {"transfer_right", f.cacheFile(1), upright, states(true, true, false, false)},
        {"undo", f.cacheFile(0), turned, states(true, true, true, false)},
        {"undo", page, upright, states(false, false, true, false)},
        // Disabled commands do nothing.
        {"undo", page, upright, states(false, false, true, false)},
        {"redo", f.cacheFile(0), turned, states(true, true, true, false)},
        {"redo", f.cacheFile(1), upright, states(true, true, false, false)},
        {"undo", f.cacheFile(0), turned, states(true, true, true, false)},
        // A new edit after an undo: there is nothing left to redo.
        {"transfer_left", f.cacheFile(2), QSize(6, 5), states(true, true, false, false)},
        {"redo", f.cacheFile(2), QSize(6, 5), states(true, true, false, false)},
    };
    for (int i = 0; i < steps.size(); ++i) {
        const Step& step = steps.at(i);
        // The first step has no command and checks the page as it was opened.
        if (*step.command)
            QVERIFY(f.trigger(step.command));
        // Names the step in the failure message, since the checks in the loop share the same
        // source lines.
        const QString where = QStringLiteral("step %1 (%2)").arg(i).arg(QLatin1String(step.command));
        QVERIFY2(f.inside().shownFile() == step.shown,
                 qPrintable(where + ": shows " + f.inside().shownFile()));
        QVERIFY2(f.view->image().size() == step.size, qPrintable(where));
        QVERIFY2(states() == step.states, qPrintable(where + ": " + states()));
    }
    // The undo list runs from the oldest file to the newest. The redo list holds the shown edit
    // itself, cache_2, while the redo command is disabled, so a list of one entry does not mean
    // that something can be redone.
    QCOMPARE(f.undoFiles(), (QStringList{page, f.cacheFile(0)}));
    QCOMPARE(f.redoFiles(), (QStringList{f.cacheFile(2)}));
    // The open page stays the page file while the shown file moves through the cache.
    QCOMPARE(f.inside().openPageFile(), page);
    // Undo never touches the page file.
    const PageFile original(page);
    // firstDifference() gives an empty string when the pixels match, and otherwise a text that
    // QCOMPARE prints.
    QCOMPARE(firstDifference(original.bitmap(), colourAt), QString());
}

void TestEditCommands::quarterTurnsOfTheRotateCommands() {
    const QString page = openColourPage();
    // Each turn works on the file shown at that moment, so the turns add up: 1, then 2, then back
    // to 1 quarter turn from the page.
    QVERIFY(f.trigger("transfer_left"));
    QVERIFY(f.trigger("transfer_left"));
    QVERIFY(f.trigger("transfer_right"));
    QCOMPARE(f.cacheFiles(), (QStringList{"cache_0.bmp", "cache_1.bmp", "cache_2.bmp"}));
    // Left is a quarter turn counter-clockwise: the top-left pixel goes to the bottom-left corner.
    const int turns[] = {1, 2, 1};
    // Counter-clockwise quarter turns of cache_0, cache_1 and cache_2, counted from the page file
    // and not from the edit before.
    for (int n = 0; n < 3; ++n) {
        const PageFile cache(f.cacheFile(n));
        QVERIFY(cache.loaded());
        QCOMPARE(cache.bpp(), 24);
        const QString difference = firstDifference(cache.bitmap(), [&](int x, int y) {
            // The size passed is that of the page, 6 x 5, for all three files, because the turns
            // are counted from the page. For cache_1, two turns, pixel (0, 0) comes from (5, 4).
            const QPoint from = quarterTurnSource(turns[n], x, y, 6, 5);
            return colourAt(from.x(), from.y());
        });
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("cache_%1: ").arg(n) + difference));
    }
}

void TestEditCommands::deskewTurnsClockwiseForEverySender_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("quarterTurns"); // counter-clockwise; -1 for a deskew
    QTest::addColumn<int>("clockwiseDegrees");
    // The angle is clockwise while the column counts counter-clockwise turns, so 90 clockwise is 3
    // turns and 270 is 1. These rows are compared pixel by pixel and leave the degrees at 0.
    QTest::newRow("line tool, 90") << "line" << 90 << 3 << 0;
    QTest::newRow("line tool, 180") << "line" << 180 << 2 << 0;
    QTest::newRow("line tool, 270") << "line" << 270 << 1 << 0;
    QTest::newRow("line tool, 0 records a copy") << "line" << 0 << 0 << 0;
    QTest::newRow("line tool, 3") << "line" << 3 << -1 << 3;
    // 357 clockwise is the same as 3 counter-clockwise, so the bar's right end must go up.
    QTest::newRow("line tool, 357") << "line" << 357 << -1 << -3;
    QTest::newRow("deskew window, 3") << "window" << 3 << -1 << 3;
    QTest::newRow("deskew window, -5") << "window" << -5 << -1 << -5;
    QTest::newRow("deskew window, 0 records a copy") << "window" << 0 << 0 << 0;
}

void TestEditCommands::deskewTurnsClockwiseForEverySender() {
    QFETCH(QString, sender);
    QFETCH(int, angle);
    QFETCH(int, quarterTurns);
    QFETCH(int, clockwiseDegrees);
    // Quarter turns and copies keep the pixel values, so they use the colour page. A turn by a few
    // degrees has to resample the picture, so there the slope of a bar is measured instead.
    const QString page = quarterTurns >= 0 ? openColourPage() : openBarPage();
    QVERIFY(!page.isEmpty());
    if (sender == "line") {
        // Emits the view's own signal, so the window receives the angle as it does from the line
        // tool, without a line being drawn.
        emit f.view->mimagemagick(angle);
        QVERIFY(f.settle());
    } else {
        // The other sender: the angle is set in the deskew window and arrives when its OK button
        // is clicked, which must also hide the window.
        QVERIFY(f.trigger("correct"));
        imagemagick* window = deskewWindow();
        QVERIFY(window->isVisible());
        window->setrotate(angle);
        QTest::mouseClick(window->findChild<QPushButton*>("sure"), Qt::LeftButton);
        QVERIFY(f.settle());
        QVERIFY(!window->isVisible());
    }
    // An angle of 0 is recorded too, so the copy in cache_0 is shown and the page file becomes the
    // undo step.
    QCOMPARE(f.inside().shownFile(), f.cacheFile(0));
    QCOMPARE(f.undoFiles(), QStringList{page});
    const PageFile cache(f.cacheFile(0));
    QVERIFY(cache.loaded());
    if (quarterTurns >= 0) {
        // An odd number of quarter turns swaps the sides: 1 or 3 turns give 5 x 6, 0 or 2 keep 6 x
        // 5.
        QCOMPARE(QSize(cache.width(), cache.height()), quarterTurns % 2 ? QSize(5, 6) : QSize(6, 5));
        const QString difference = firstDifference(cache.bitmap(), [&](int x, int y) {
            const QPoint from = quarterTurnSource(quarterTurns, x, y, 6, 5);
            return colourAt(from.x(), from.y());
        });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        return;
    }
    // The bar's right end goes down for a clockwise turn, by tan a for every column.
    const int w = cache.width();
    // The width keeps the measurement meaningful. At 81 columns the two measured ones are 56
    // apart, and 3 degrees give 56 * tan 3 = 2.9 rows. A picture that was not turned misses by
    // that much and one turned the wrong way by 5.9, both over the tolerance of 1.5.
    QVERIFY(w > 80 && cache.height() > 50);
    // Measured 12 columns in from either edge, at 12 and w - 13, which is where the distance w -
    // 25 below comes from.
    const double left = darkRow(cache.bitmap(), 12), right = darkRow(cache.bitmap(), w - 13);
    // Rows count downwards, so a clockwise turn gives a positive difference and -3 or -5 degrees a
    // negative one.
    const double expected = (w - 25) * std::tan(qDegreesToRadians(double(clockwiseDegrees)));
    QVERIFY2(qAbs((right - left) - expected) < 1.5,
             qPrintable(QString("rows %1 and %2").arg(left).arg(right)));
    // The corners uncovered by the turn must be filled with white, not black.
    QCOMPARE(cache.pixel(0, 0), White);
    QCOMPARE(cache.pixel(w - 1, cache.height() - 1), White);
}

void TestEditCommands::lineArtDeskewStaysLineArtAndWipesWhite() {
    const QString page = openBarPage("1-bit");
    QVERIFY(!page.isEmpty());
    emit f.view->mimagemagick(3);
    QVERIFY(f.settle());
    const PageFile turned(f.cacheFile(0));
    QCOMPARE(turned.bpp(), 1);
    // The page must still hold black here, otherwise the all-white check after the wipe would pass
    // without a wipe.
    QVERIFY(darkRow(turned.bitmap(), 40) > 0);
    // The turned page's palette has black first: the wipe must paint white all the same.
    QVERIFY(f.trigger("ripewight"));
    // The corner reported is (width, height), one past the last pixel. The far corner does not
    // count as part of the area, so this selection covers exactly the whole page.
    emit f.view->selected(QRect(QPoint(0, 0), QPoint(turned.width(), turned.height())), RIPEWHITE);
    QVERIFY(f.settle());
    const PageFile wiped(f.cacheFile(1));
    // The wipe has to keep the depth as well: line art must not come out as a grey or colour page.
    QCOMPARE(wiped.bpp(), 1);
    QCOMPARE(firstDifference(wiped.bitmap(), [](int, int) { return White; }), QString());
}

void TestEditCommands::selectionEdits_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("tool");
    QTest::addColumn<QRect>("selection"); // as the page view reports it: both corners inside
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QRect>("area"); // the cropped, wiped or kept area after clipping
    const QRect nothing;
    // The area runs from the first corner up to, but without, the second: (1, 1) to (4, 3) is 4 -
    // 1 = 3 wide and 3 - 1 = 2 high. QRect::width() of the same selection would say 4.
    QTest::newRow("crop") << "action_cut" << int(IMAGECUT) << QRect(QPoint(1, 1), QPoint(4, 3)) << true
                          << QRect(1, 1, 3, 2);
    // Clipped to the 6 x 5 page: columns 3 to 5 and rows 2 to 4 remain, which is 3 x 3.
    QTest::newRow("crop past the bottom-right corner")
        << "action_cut" << int(IMAGECUT) << QRect(QPoint(3, 2), QPoint(9, 9)) << true << QRect(3, 2, 3, 3);
    // Negative corners are cut to 0, so (-2, -3) to (2, 2) leaves 2 x 2. Clipping moves the corner
    // and must not shift the size: the area is not 4 x 5.
    QTest::newRow("crop from above the top-left corner")
        << "action_cut" << int(IMAGECUT) << QRect(QPoint(-2, -3), QPoint(2, 2)) << true << QRect(0, 0, 2, 2);
    QTest::newRow("crop outside the page")
        << "action_cut" << int(IMAGECUT) << QRect(QPoint(7, 1), QPoint(9, 3)) << false << nothing;
    // Both corners are the same point, so the area is empty. A crop then records nothing, while
    // the wipe of a click below does record an edit.
    QTest::newRow("crop of a click") << "action_cut" << int(IMAGECUT) << QRect(QPoint(2, 2), QPoint(2, 2))
                                     << false << nothing;
    QTest::newRow("wipe white") << "ripewight" << int(RIPEWHITE) << QRect(QPoint(1, 1), QPoint(4, 3)) << true
                                << QRect(1, 1, 3, 2);
    QTest::newRow("wipe of a click records a copy")
        << "ripewight" << int(RIPEWHITE) << QRect(QPoint(2, 2), QPoint(2, 2)) << true << nothing;
    // The limit case: the last row of the page is 4, so a selection starting at row 5 lies just
    // outside.
    QTest::newRow("wipe outside the page")
        << "ripewight" << int(RIPEWHITE) << QRect(QPoint(0, 5), QPoint(3, 8)) << false << nothing;
    // Border removal is the reverse of the wipe: the area is kept and the rest turns white.
    QTest::newRow("border removal") << "clearblackline" << int(REMOVEBL) << QRect(QPoint(1, 1), QPoint(4, 3))
                                    << true << QRect(1, 1, 3, 2);
    // An empty area keeps nothing, so the whole page is expected white. QRect(2, 2, 0, 0) contains
    // no pixel, which gives that result in the comparison.
    QTest::newRow("border removal of a click whitens the page")
        << "clearblackline" << int(REMOVEBL) << QRect(QPoint(2, 2), QPoint(2, 2)) << true
        << QRect(2, 2, 0, 0);
    // Here the expected area is the whole page: a selection that misses the page removes nothing,
    // yet an edit is recorded.
    QTest::newRow("border removal outside records the page unchanged")
        << "clearblackline" << int(REMOVEBL) << QRect(QPoint(7, 0), QPoint(9, 2)) << true
        << QRect(0, 0, 6, 5);
}

void TestEditCommands::selectionEdits() {
    QFETCH(QString, command);
    QFETCH(int, tool);
    QFETCH(QRect, selection);
    QFETCH(bool, recorded);
    QFETCH(QRect, area);
    const QString page = openColourPage();
    // Checked beforehand, so the checks below can show that arming a tool unchecks it and also
    // turns off the scroll area's mouse moves.
    f.action("action_2")->setChecked(true);
    QVERIFY(f.trigger(command.toLatin1().constData()));
    QCOMPARE(int(f.view->armedTool()), tool);
    QVERIFY(!f.action("action_2")->isChecked());
    QVERIFY(!f.window->findChild<MyScrollArea*>()->mouseMoveEnabled());

    // Sends the selection as the view would report it, which allows corners outside the page that
    // a real drag may not reach.
    emit f.view->selected(selection, tool);
    QVERIFY(f.settle());
    if (!recorded) {
        // A refused selection must leave the window as after opening the page: the page file
        // shown, no cache file, and split and merge still enabled.
        QCOMPARE(f.inside().shownFile(), page);
        QVERIFY(f.cacheFiles().isEmpty());
        QCOMPARE(states(), states(false, false, false, true));
        return;
    }
    QCOMPARE(f.inside().shownFile(), f.cacheFile(0));
    QCOMPARE(states(), states(true, true, false, false));
    const PageFile result(f.cacheFile(0));
    QVERIFY(result.loaded());
    QCOMPARE(QSize(f.view->image().size()), QSize(result.width(), result.height()));
    QString difference;
    if (tool == IMAGECUT) {
        QCOMPARE(QSize(result.width(), result.height()), area.size());
        // A pixel of the crop lies at the area's corner plus its own position: (0, 0) of the first
        // row's crop comes from (1, 1) of the page.
        difference = firstDifference(result.bitmap(),
                                     [&](int x, int y) { return colourAt(area.x() + x, area.y() + y); });
    } else if (tool == RIPEWHITE) {
        // Inside the area white, outside the page's own colours. For the click the area contains
        // no pixel, so an exact copy is expected.
        difference = firstDifference(
            result.bitmap(), [&](int x, int y) { return area.contains(x, y) ? White : colourAt(x, y); });
    } else {
        difference = firstDifference(
            result.bitmap(), [&](int x, int y) { return area.contains(x, y) ? colourAt(x, y) : White; });
    }
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The page file stays as it was until Save.
    QCOMPARE(firstDifference(PageFile(page).bitmap(), colourAt), QString());
}

void TestEditCommands::aDragOnThePageViewCropsWhatItMarked() {
    const QString page = openColourPage(200, 150);
    QVERIFY(!page.isEmpty());
    QSignalSpy marked(f.view, &PictureBox::selected);
    QVERIFY(f.trigger("action_cut"));
    const double s = f.view->scale();
    const QPoint origin = f.view->pageOffset();
    // Turns a page pixel into a position on the view, rounding to the nearest view pixel. With a
    // scale of 0.5 and no offset, page column 120 becomes int(60.5) = 60.
    auto at = [&](QPoint pagePixel) {
        return origin + QPoint(int(pagePixel.x() * s + 0.5), int(pagePixel.y() * s + 0.5));
    };
    // The drag goes from the bottom-right to the top-left corner, so the view has to put the
    // corners in order before it reports them.
    QTest::mousePress(f.view, Qt::LeftButton, {}, at({120, 100}));
    QTest::mouseMove(f.view, at({60, 70}));
    QTest::mouseMove(f.view, at({20, 30}));
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, at({20, 30}));
    QVERIFY(f.settle());
    // One drag gives one selection, reported on release and not for the moves between.
    QCOMPARE(marked.count(), 1);
    const QRect rect = marked.at(0).at(0).toRect();
    // A scaled page allows no exact hit, because a view pixel can stand for more than one page
    // pixel. Two pixels of slack cover the rounding in both directions.
    QVERIFY2(qAbs(rect.left() - 20) <= 2 && qAbs(rect.bottom() - 100) <= 2,
             qPrintable(QString::number(rect.left())));
    const PageFile crop(f.cacheFile(0));
    QVERIFY(crop.loaded());
    // From here on the reported rectangle counts, not the intended one, so the crop can be
    // compared exactly. A report of (20, 30) to (120, 100) must give 100 x 70.
    QCOMPARE(QSize(crop.width(), crop.height()),
             QSize(rect.right() - rect.left(), rect.bottom() - rect.top()));
    const QString difference = firstDifference(
        crop.bitmap(), [&](int x, int y) { return colourAt(rect.left() + x, rect.top() + y); });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The tool is disarmed once its selection is used, so a further drag does not crop again.
    QCOMPARE(f.view->armedTool(), NONEOPT);
}

void TestEditCommands::toolsNeedTheShownFile() {
    const QString page = openColourPage();
    // The view still shows the picture it has read. The commands have to notice by themselves that
    // the file behind it is gone.
    QVERIFY(QFile::remove(page));
    MessageBoxAnswerer answerer;
    for (const char* command : {"ripewight", "clearblackline", "action_cut", "correct", "action_split_tb"}) {
        // Queued anew in every round, since each of the five commands raises its own message box
        // and would block without an answer.
        answerer.clickStandard(QMessageBox::Ok);
        QVERIFY(f.trigger(command));
        QCOMPARE(f.view->armedTool(), NONEOPT);
    }
    QCOMPARE(answerer.seen().size(), 5);
    QCOMPARE(answerer.seen().first().text, QStringLiteral("The shown file %1 no longer exists.").arg(page));
    // "correct" was among the commands, so the deskew window must have stayed hidden.
    QVERIFY(!deskewWindow()->isVisible());
}

void TestEditCommands::failedEditsRecordNothing_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reason");
    // The reason is a part of the message, chosen so that each row proves which obstacle was met
    // and not merely that some error came up.
    QTest::newRow("rotate left, the page file vanished") << "page vanished"
                                                         << "transfer_left"
                                                         << "does not exist";
    QTest::newRow("rotate right, the edit's file vanished") << "edit vanished"
                                                            << "transfer_right"
                                                            << "does not exist";
    QTest::newRow("deskew, the page file is damaged") << "page damaged"
                                                      << "deskew"
                                                      << "cannot be read";
    QTest::newRow("crop, the cache folder is a file") << "cache is a file"
                                                      << "crop"
                                                      << "is not a folder";
    QTest::newRow("wipe, the cache folder is a file") << "cache is a file"
                                                      << "wipe"
                                                      << "is not a folder";
    QTest::newRow("border, the page file vanished") << "page vanished"
                                                    << "border"
                                                    << "does not exist";
}

void TestEditCommands::failedEditsRecordNothing() {
    QFETCH(QString, trouble);
    QFETCH(QString, command);
    QFETCH(QString, reason);
    const QString page = openColourPage();
    // The page file is still there, but the edit that is shown is not. The next turn must fail on
    // the shown file and not fall back to the page.
    if (trouble == "edit vanished") {
        QVERIFY(f.trigger("transfer_left"));
        QVERIFY(QFile::remove(f.cacheFile(0)));
    } else if (trouble == "page vanished") {
        QVERIFY(QFile::remove(page));
    } else if (trouble == "page damaged") {
        // The file exists and begins like a BMP but holds no picture, so the failure comes from
        // reading it, not from looking for it.
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("BM not a picture");
    } else {
        // No edit has been made yet, so the cache folder does not exist and its name is free for a
        // plain file. That keeps the folder from being created.
        QFile file(f.cacheFolder());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Taken after the trouble was caused, so in the "edit vanished" row they include the first
    // edit. The failed command has to leave exactly this state.
    const QString shown = f.inside().shownFile();
    const QStringList undo = f.undoFiles(), redo = f.redoFiles();
    const QString before = states();
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    if (command == "deskew")
        emit f.view->mimagemagick(3);
    else if (command == "crop")
        emit f.view->selected(QRect(QPoint(1, 1), QPoint(3, 3)), IMAGECUT);
    else if (command == "wipe")
        emit f.view->selected(QRect(QPoint(1, 1), QPoint(3, 3)), RIPEWHITE);
    else if (command == "border")
        emit f.view->selected(QRect(QPoint(1, 1), QPoint(3, 3)), REMOVEBL);
    else
        f.action(command.toLatin1().constData())->trigger();
    // The branches above only start the work. A failure inside the worker is reported once its
    // result is taken here.
    QVERIFY(f.settle());
    // One failure gives one message, with the reason and the assurance that nothing was changed.
    // The checks after it hold the window to that.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("Prompt"));
    QVERIFY2(answerer.seen().first().text.contains(reason), qPrintable(answerer.seen().first().text));
    QVERIFY(answerer.seen().first().text.endsWith("Nothing was changed."));
    QCOMPARE(f.inside().shownFile(), shown);
    QCOMPARE(f.undoFiles(), undo);
    QCOMPARE(f.redoFiles(), redo);
    QCOMPARE(states(), before);
}

void TestEditCommands::saveWritesThePageInItsOwnFormat_data() {
    QTest::addColumn<QString>("extension");
    // The extension is the only difference between the rows: it decides the format of the page
    // file, in which Save has to write it back.
    QTest::newRow("JPEG") << "jpg";
    QTest::newRow("TIFF") << "tiff";
    QTest::newRow("PNG") << "png";
    QTest::newRow("BMP") << "bmp";
}

void TestEditCommands::saveWritesThePageInItsOwnFormat() {
    QFETCH(QString, extension);
    const QString page = openColourPage(64, 48, "page-1." + extension);
    QVERIFY(!page.isEmpty());
    const QString other = f.writePage("page-2.bmp", colourBitmap(64, 48).get());
    // The second page is added without being opened. It is there to show that Save leaves other
    // pages and their icons alone.
    QCOMPARE(f.addPage(other, false), 2);
    // (8, 4) to (40, 44) crops the 64 x 48 page to 32 x 40, and the turn to the right makes it 40
    // x 32, the size expected in the saved file.
    emit f.view->selected(QRect(QPoint(8, 4), QPoint(40, 44)), IMAGECUT);
    QVERIFY(f.settle());
    QVERIFY(f.trigger("transfer_right"));
    QCOMPARE(f.cacheFiles().size(), 2);
    // The keyboard moves the list's current item; Save still belongs to the open page.
    f.list->setCurrentItem(f.list->item(1));
    // The icon sizes are read only when the thumbnails are done. Otherwise the second page's own
    // icon could still arrive later and look like a change made by Save.
    QVERIFY(f.list->waitForThumbnails(60000));
    const QList<QSize> otherIcon = f.list->item(1)->icon().availableSizes();

    QVERIFY(f.trigger("save"));
    const PageFile saved(page);
    QVERIFY(saved.loaded());
    QCOMPARE(QSize(saved.width(), saved.height()), QSize(40, 32));
    if (extension == "jpg") {
        const QByteArray bytes = saved.bytes();
        QCOMPARE(bytes.mid(0, 2), QByteArray("\xFF\xD8"));
        // After the table marker come two length bytes and one byte naming the table, so its first
        // value is at offset 5. In the standard luminance table it is 16, and quality 75 halves it
        // to 8.
        QCOMPARE(uchar(bytes.at(bytes.indexOf(QByteArray("\xFF\xDB", 2)) + 5)), uchar(8)); // quality 75
    } else if (extension == "tiff") {
        QCOMPARE(saved.tiffTag(259), qint64(7)); // JPEG compression
    } else if (extension == "png") {
        // The zlib stream starts 4 bytes after the start of the chunk's name. The top two bits of
        // its second byte, at offset 5, give the compression level, where 3 is the maximum.
        QCOMPARE(uchar(saved.bytes().at(saved.bytes().indexOf("IDAT") + 5)) >> 6, 3); // the strongest
    }
    // Only these two formats give back the exact pixels. The JPEG page and the JPEG-compressed
    // TIFF are lossy, so their size and their compression are checked instead.
    if (extension == "png" || extension == "bmp") {
        // Cropped to columns 8..39 and rows 4..43, then a quarter turn right.
        const QString difference = firstDifference(saved.bitmap(), [](int x, int y) {
            // A turn to the right is three turns to the left. Pixel (0, 0) comes from (0, 39) of
            // the 32 x 40 crop, which is (8, 43) of the page.
            const QPoint from = quarterTurnSource(3, x, y, 32, 40);
            return colourAt(8 + from.x(), 4 + from.y());
        });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
    // A Save that worked ends the edits: the cache folder goes, the page file is shown again and
    // both lists are empty, so split and merge are allowed once more.
    QVERIFY(!QFileInfo::exists(f.cacheFolder()));
    QCOMPARE(f.inside().shownFile(), page);
    QVERIFY(f.undoFiles().isEmpty() && f.redoFiles().isEmpty());
    QCOMPARE(states(), states(false, false, false, true));
    QVERIFY(f.window->statusBar()->currentMessage().contains("width：40，high：32"));
    QVERIFY(f.list->waitForThumbnails(60000));
    // 125 x 100 has the proportions of the saved 40 x 32 page, not those of the 64 x 48 page
    // before, so the icon was made anew from the saved file.
    QCOMPARE(f.list->item(0)->icon().availableSizes(), (QList<QSize>{QSize(125, 100)}));
    QCOMPARE(f.list->item(1)->icon().availableSizes(), otherIcon);
}

void TestEditCommands::failedSaveKeepsThePageAndTheEdit() {
    const QString diskFolder = f.folder() + "/disk";
    QVERIFY(QDir().mkpath(diskFolder));
    TinyFileSystem disk(diskFolder, 128);
    // Where the small file system cannot be mounted the test is skipped with the reason, not
    // failed, since a full disk cannot be produced there.
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString page = openColourPage(40, 30, "disk/page-1.bmp");
    QVERIFY(!page.isEmpty());
    const QByteArray before = EditWindowFixture::bytesOf(page);
    QVERIFY(f.trigger("transfer_left"));
    // The disk is filled only after the page was written and edited, so it is Save, and not an
    // earlier step, that runs out of space.
    QVERIFY(EditWindowFixture::fillUp(diskFolder));
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    QVERIFY(f.trigger("save"));
    QCOMPARE(answerer.seen().size(), 1);
    const QString text = answerer.seen().first().text;
    QVERIFY2(text.startsWith("The edited page could not be saved to " + page), qPrintable(text));
    QVERIFY2(text.contains("No space left on device"), qPrintable(text));
    // Compared byte by byte: a Save that fails halfway must not have truncated or partly
    // overwritten the old page.
    QCOMPARE(EditWindowFixture::bytesOf(page), before);
    // Nothing but the page and the filler may be on the disk, so the failed attempt has to clear
    // away what it had begun to write.
    QCOMPARE(QDir(diskFolder).entryList(QDir::Files), (QStringList{"filler", "page-1.bmp"}));
    // The edit survives the failure in full, with its cache file, its undo step and the enabled
    // Save. That is what lets the user try again.
    QCOMPARE(f.inside().shownFile(), f.cacheFile(0));
    QCOMPARE(f.cacheFiles(), QStringList{"cache_0.bmp"});
    QCOMPARE(f.undoFiles(), QStringList{page});
    QCOMPARE(states(), states(true, true, false, false));

    // With room again, the same Save succeeds.
    QVERIFY(QFile::remove(diskFolder + "/filler"));
    QVERIFY(f.trigger("save"));
    // Still one message in total, so the second Save raised none. The saved page is 30 x 40, the
    // 40 x 30 page turned once.
    QCOMPARE(answerer.seen().size(), 1);
    const PageFile saved(page);
    QCOMPARE(QSize(saved.width(), saved.height()), QSize(30, 40));
    QVERIFY(!QFileInfo::exists(f.cacheFolder()));
    // Nothing may still read the small disk when it goes.
    QVERIFY(f.list->waitForThumbnails(60000));
}

void TestEditCommands::saveOfAVanishedEditShowsThePageAgain() {
    const QString page = openColourPage();
    QVERIFY(f.trigger("transfer_left"));
    QCOMPARE(f.view->image().size(), QSize(5, 6));
    // Only the edit's file is gone, the page file is intact. Save then has nothing to write.
    QVERIFY(QFile::remove(f.cacheFile(0)));
    MessageBoxAnswerer answerer;
    QVERIFY(f.trigger("save"));
    // No answer was queued, because no message is expected: the window drops the edit and returns
    // to the page, in the state of a page just opened.
    QVERIFY(answerer.seen().isEmpty());
    QCOMPARE(f.inside().shownFile(), page);
    QCOMPARE(f.view->image().size(), QSize(6, 5));
    QVERIFY(f.undoFiles().isEmpty() && f.redoFiles().isEmpty());
    QCOMPARE(states(), states(false, false, false, true));
    QCOMPARE(firstDifference(PageFile(page).bitmap(), colourAt), QString());
}

void TestEditCommands::adjustmentCommandsOpenTheDialogOnTheShownFile_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("tab");
    // Brightness and contrast share one tab, so two commands lead to the same index.
    QTest::newRow("brightness") << "brightness_set" << int(BANDC);
    QTest::newRow("contrast") << "contrast_set" << int(BANDC);
    QTest::newRow("gamma") << "gamma" << int(GAMMA);
    QTest::newRow("sharpen") << "sharpen" << int(SHARPENING);
    QTest::newRow("noise") << "hot_pixel" << int(HOTPIXEL);
}

void TestEditCommands::adjustmentCommandsOpenTheDialogOnTheShownFile() {
    QFETCH(QString, command);
    QFETCH(int, tab);
    openColourPage(60, 40);
    // A pending crop: the adjustment works on it, not on the page file.
    emit f.view->selected(QRect(QPoint(10, 10), QPoint(40, 30)), IMAGECUT);
    QVERIFY(f.settle());
    QVERIFY(f.trigger(command.toLatin1().constData()));
    AdvanceImageProcessing* dialog = adjustmentDialog();
    QVERIFY(dialog->isVisible());
    // 40 - 10 by 30 - 10 is the size of the crop. The page file itself would have given 60 x 40.
    QCOMPARE(dialog->getCurImage().size(), QSize(30, 20));
    QCOMPARE(dialog->getCurImage().pixelColor(0, 0), colourAt(10, 10));
    auto* tabs = dialog->findChild<QTabWidget*>("tabWidget");
    QCOMPARE(tabs->currentIndex(), tab);
    // The command's own tab is the only one enabled, so the user cannot switch to another
    // adjustment from here.
    for (int i = 0; i < tabs->count(); ++i)
        QCOMPARE(tabs->isTabEnabled(i), i == tab);
}

void TestEditCommands::adjustmentResultIsRecordedAsAnEdit() {
    const QString page = openColourPage(60, 40);
    QVERIFY(f.trigger("brightness_set"));
    AdvanceImageProcessing* dialog = adjustmentDialog();
    dialog->findChild<QScrollBar*>("brightness_silder")->setValue(40);
    const QImage adjusted = dialog->getCurImage();
    // Makes sure the slider changed the picture. Without this the comparisons below would also
    // pass if the untouched page were recorded.
    QVERIFY(adjusted.pixelColor(0, 0) != colourAt(0, 0));
    QTest::mouseClick(dialog->findChild<QPushButton*>("saveImage"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    // Checked without f.settle(): the dialog's result is recorded by the time the click returns.
    QCOMPARE(f.inside().shownFile(), f.cacheFile(0));
    QCOMPARE(f.undoFiles(), QStringList{page});
    QCOMPARE(states(), states(true, true, false, false));
    // QImage also compares the pixel format, so both pictures are brought to the same one before
    // they are compared.
    QCOMPARE(f.view->image().convertToFormat(QImage::Format_RGB32),
             adjusted.convertToFormat(QImage::Format_RGB32));
    // The file in the cache is checked as well as the view, since undo, redo and Save work with
    // the file.
    QCOMPARE(PageFile(f.cacheFile(0)).pixel(5, 5), adjusted.pixelColor(5, 5));
    // And it undoes like any edit.
    QVERIFY(f.trigger("undo"));
    QCOMPARE(f.inside().shownFile(), page);
    QCOMPARE(f.view->image().pixelColor(0, 0), colourAt(0, 0));
}

void TestEditCommands::adjustmentWithoutAnOpenPageIsNotRecorded() {
    QTemporaryDir dir;
    // Only a path: no file is written there, so the test rests on the message naming it and on the
    // window recording nothing.
    const QString file = dir.filePath("cache_7.bmp");
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    // Emits the dialog's result signal directly, as no page is open that the dialog could be
    // opened on.
    emit adjustmentDialog()->sign_advanceimage_processing(file);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().text,
             "No page is open, so the adjusted image was not applied to a page. It is kept in " + file +
                 " until the edit cache is emptied, at the latest when the program is closed.");
    QVERIFY(f.inside().shownFile().isEmpty());
    QVERIFY(f.undoFiles().isEmpty());
    QVERIFY(!f.enabled("save"));
}

void TestEditCommands::redAndBlackProcessingOpensAChosenFile_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("a file chosen") << true;
    QTest::newRow("cancelled") << false;
}

void TestEditCommands::redAndBlackProcessingOpensAChosenFile() {
    QFETCH(bool, accept);
    QTemporaryDir dir;
    const QString chosen = dir.filePath("outside.bmp");
    QVERIFY(FreeImage_Save(FIF_BMP, colourBitmap(30, 20).get(), QFile::encodeName(chosen).constData(), 0));
    MessageBoxAnswerer answerer;
    QString title, folder;
    QStringList filters;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    // Runs while the file dialog is open and notes its settings, which are compared after it has
    // closed. A failed QVERIFY in here leaves only this function, not the test.
    answerer.handleDialog([&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(files);
        title = files->windowTitle();
        folder = files->directory().absolutePath();
        filters = files->nameFilters();
        mode = files->fileMode();
        if (!accept)
            dialog->reject();
    });
    // Queued after the handler above, so the settings are read before a file is chosen. In the
    // cancelled row the handler itself has closed the dialog.
    if (accept)
        answerer.chooseFile(chosen);
    QVERIFY(f.trigger("action"));
    // No answer may be left over. One that is would mean that the file dialog did not come up as
    // expected.
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(title, QString("Select the file"));
    QCOMPARE(folder, QString("/tmp"));
    QCOMPARE(filters, (QStringList{"JPG(*.jpg *.jpeg *.bmp)", "TIFF(*.tif *.tiff)", "BMP(*.bmp)"}));
    QCOMPARE(mode, QFileDialog::ExistingFiles);
    AdvanceImageProcessing* dialog = adjustmentDialog();
    // Cancelling the file dialog must not open the adjustment dialog at all.
    QCOMPARE(dialog->isVisible(), accept);
    if (!accept)
        return;
    QCOMPARE(dialog->getCurImage().size(), QSize(30, 20));
    auto* tabs = dialog->findChild<QTabWidget*>("tabWidget");
    QCOMPARE(tabs->currentIndex(), int(BANDC));
    // Opened on a chosen file, the dialog offers three tabs, unlike the commands for the open
    // page, which enable just one.
    for (int i = 0; i < tabs->count(); ++i)
        QCOMPARE(tabs->isTabEnabled(i), i == BANDC || i == GAMMA || i == COLOR_CORRECT);
}

void TestEditCommands::deskewWindowOpensOnTheShownFileAtZero() {
    openColourPage(60, 40);
    emit f.view->selected(QRect(QPoint(0, 0), QPoint(50, 25)), IMAGECUT);
    QVERIFY(f.settle());
    // Used twice: first ended with OK, then with Cancel. The second round shows whether the 7
    // degrees of the first are still set.
    for (int use = 0; use < 2; ++use) {
        QVERIFY(f.trigger("correct"));
        imagemagick* window = deskewWindow();
        QVERIFY(window->isVisible());
        QCOMPARE(window->getrotate(), 0);
        // The shown edit (50 x 25), fitted into the preview square.
        if (use == 0)
            QCOMPARE(window->pictureSize(), QSize(400, 200));
        window->setrotate(7);
        QTest::mouseClick(window->findChild<QPushButton*>(use == 0 ? "sure" : "cancel"), Qt::LeftButton);
        QVERIFY(f.settle());
        QVERIFY(!window->isVisible());
    }
    // OK recorded one edit, Cancel none.
    QCOMPARE(f.cacheFiles(), (QStringList{"cache_0.bmp", "cache_1.bmp"}));
    QCOMPARE(f.inside().shownFile(), f.cacheFile(1));
}

void TestEditCommands::workRunsWhileTheWindowShowsItIsBusy() {
    // The pages differ in width, 6, 7 and so on, so the size in the view tells which one is shown.
    QVERIFY(f.addColourPages(2).size() == 2);
    const QString page = f.inside().openPageFile();
    auto* label = f.window->findChild<QLabel*>("pageWorkLabel");
    auto* bar = f.window->findChild<QProgressBar*>("pageWorkBar");
    QVERIFY(label && bar);
    QVERIFY(!label->isVisible() && !bar->isVisible());
    const QStringList raced = {"transfer_left",
                               "transfer_right",
                               "brightness_set",
                               "contrast_set",
                               "action_merge_lr",
                               "action_merge_tb",
                               "action_split_lr",
                               "action_split_tb",
                               "gamma",
                               "sharpen",
                               "hot_pixel",
                               "ripewight",
                               "action_cut",
                               "correct",
                               "clearblackline",
                               "save",
                               "undo",
                               "redo",
                               "action"};

    // Asked for, the turn runs in the worker; the window only takes its result from the event loop.
    f.action("transfer_left")->trigger();
    QVERIFY(label->isVisible() && bar->isVisible());
    QCOMPARE(label->text(), QString("Turning the page ..."));
    // Undo, redo and Save are locked as well: they would change the lists and files that the
    // running edit relies on.
    for (const QString& command : raced)
        QVERIFY2(!f.enabled(command.toLatin1().constData()), qPrintable(command + " is enabled"));
    // Deleting or dragging pages would change the table under the running work, so the list is
    // locked along with the commands.
    QVERIFY(!f.inside().deleteEntry()->isEnabled() && !f.inside().emptyEntry()->isEnabled());
    QVERIFY(!f.list->dragEnabled());
    // A second edit waits for nothing: it is refused, with a word why.
    emit f.view->selected(QRect(QPoint(1, 1), QPoint(3, 3)), IMAGECUT);
    QCOMPARE(f.window->statusBar()->currentMessage(),
             QString("Please wait until the work on the page has ended."));
    QVERIFY(f.settle());
    // One edit, recorded when its result came; the commands are back as the edit left them.
    QCOMPARE(f.cacheFiles(), QStringList{"cache_0.bmp"});
    QCOMPARE(f.inside().shownFile(), f.cacheFile(0));
    QCOMPARE(states(), states(true, true, false, false));
    QVERIFY(f.enabled("transfer_left") && f.enabled("ripewight") && !f.enabled("redo"));
    QVERIFY(!label->isVisible() && !bar->isVisible());
    QVERIFY(f.list->dragEnabled());

    // A page clicked while work runs opens once it has ended, and the edit is dropped then.
    f.action("transfer_right")->trigger();
    // The slot is called directly, so the current item is set first, as a real click would do.
    f.list->setCurrentItem(f.list->item(1));
    f.window->on_listWidget_itemClicked(f.list->item(1));
    // The click is only remembered: page 1 stays open until the worker has finished with it.
    QCOMPARE(f.inside().openPageId(), 1);
    QCOMPARE(f.window->statusBar()->currentMessage(),
             QString("The page opens when the work on the current page has ended."));
    QVERIFY(f.settle());
    QCOMPARE(f.inside().openPageId(), 2);
    QCOMPARE(f.inside().shownFile(), f.folder() + "/page-2.bmp");
    QCOMPARE(f.view->image().size(), QSize(7, 5));
    QVERIFY(f.undoFiles().isEmpty() && f.redoFiles().isEmpty());
    // Both are gone: the first turn, which was recorded, and the second, whose result arrived
    // after the other page was asked for.
    QVERIFY(f.cacheFiles().isEmpty());
    QCOMPARE(firstDifference(PageFile(page).bitmap(), colourAt), QString());
}

void TestEditCommands::theLastPageClickedIsTheOneShown() {
    QVERIFY(f.addColourPages(3).size() == 3);
    // Two clicks before the first page could arrive: the second one is shown, with its status line.
    for (int row : {1, 2}) {
        f.list->setCurrentItem(f.list->item(row));
        f.window->on_listWidget_itemClicked(f.list->item(row));
    }
    // While a page is loading the view is empty and the edit commands are disabled, so no edit can
    // hit the page shown before.
    QVERIFY(f.view->image().isNull());
    QVERIFY(!f.enabled("transfer_left"));
    QVERIFY(f.settle());
    QCOMPARE(f.inside().openPageId(), 3);
    QCOMPARE(f.view->image().size(), QSize(8, 5));
    // The status line must belong to the same page as the picture: page-3 with its width of 8, and
    // not the page clicked in between.
    QVERIFY2(f.window->statusBar()->currentMessage().startsWith("file：page-3.bmp，width：8，high：5，"),
             qPrintable(f.window->statusBar()->currentMessage()));
    QVERIFY(f.enabled("transfer_left"));
}

void TestEditCommands::aDroppedEditLeavesNoCacheFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("another page opened") << "click";
    QTest::newRow("another page opened after an undo") << "undo";
    QTest::newRow("the open page deleted") << "delete";
    QTest::newRow("the list emptied") << "empty";
}

void TestEditCommands::aDroppedEditLeavesNoCacheFile() {
    QFETCH(QString, how);
    const QStringList pages = f.addColourPages(2);
    QVERIFY(pages.size() == 2);
    QVERIFY(f.trigger("transfer_left"));
    // Two edits, so that there is more than one cache file to clear. The turned page is 5 x 6, so
    // the selection lies inside it.
    emit f.view->selected(QRect(QPoint(1, 1), QPoint(4, 4)), IMAGECUT);
    QVERIFY(f.settle());
    QCOMPARE(f.cacheFiles(), (QStringList{"cache_0.bmp", "cache_1.bmp"}));
    // Now cache_1 can be reached only by a redo. It has to be removed as well when the page is
    // left.
    if (how == "undo")
        QVERIFY(f.trigger("undo"));
    if (how == "click" || how == "undo") {
        QVERIFY(f.openPage(1));
        QCOMPARE(f.inside().openPageFile(), pages.at(1));
    } else if (how == "delete") {
        // Deleting the open page's entry has to drop its edits too. Only the second page stays in
        // the table.
        f.window->DeleteImage(f.list->item(0));
        QVERIFY(f.settle());
        QCOMPARE(f.tableFiles(), QStringList{pages.at(1)});
    } else {
        QVERIFY(f.window->ClearList());
        QVERIFY(f.settle());
    }
    QVERIFY(f.undoFiles().isEmpty() && f.redoFiles().isEmpty());
    // Not just the files but the folder goes, which is also what lets the numbering begin at 0
    // again.
    QVERIFY(!QFileInfo::exists(f.cacheFolder()));
    // The next edit starts at 0 again.
    if (f.list->count() > 0) {
        QVERIFY(f.openPage(0));
        QVERIFY(f.trigger("transfer_right"));
        QCOMPARE(f.cacheFiles(), QStringList{"cache_0.bmp"});
    }
}

void TestEditCommands::closingLeavesNoCacheFile_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("Keep, with an edit not saved") << "Keep";
    QTest::newRow("Delete, with an edit not saved") << "Delete";
    QTest::newRow("Yes, an adjusted image of no page left") << "Yes";
}

void TestEditCommands::closingLeavesNoCacheFile() {
    QFETCH(QString, answer);
    QString page;
    QByteArray before;
    if (answer == "Yes") {
        // What the adjustment dialog leaves when no page is open.
        QVERIFY(QDir().mkpath(f.cacheFolder()));
        QVERIFY(FreeImage_Save(FIF_BMP, colourBitmap(6, 5).get(),
                               QFile::encodeName(f.cacheFile(7)).constData(), 0));
    } else {
        page = openColourPage();
        before = EditWindowFixture::bytesOf(page);
        QVERIFY(f.trigger("transfer_left"));
        QCOMPARE(f.cacheFiles(), QStringList{"cache_0.bmp"});
    }
    MessageBoxAnswerer answerer;
    // The prompt for an unsaved edit has its own buttons, found by their text. The other one uses
    // a standard button.
    if (answer == "Yes")
        answerer.clickStandard(QMessageBox::Yes);
    else
        answerer.clickButton(answer);
    QVERIFY(f.window->close());
    // One question only, whichever case it is, and after it the cache folder is gone for all three
    // answers.
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(!QFileInfo::exists(f.cacheFolder()));
    // Keep refers to the page file as it is on disk: the unsaved turn is dropped and the bytes
    // stay the same.
    if (answer == "Keep")
        QCOMPARE(EditWindowFixture::bytesOf(page), before);
    // Delete removes the page file itself, not just the edit.
    if (answer == "Delete")
        QVERIFY(!QFileInfo::exists(page));
}

void TestEditCommands::closingWaitsForTheSaveThatRuns() {
    // An A4 page at 300 dpi: its Save takes longer than the close prompt.
    const QString page = openColourPage(2480, 3508);
    QVERIFY(!page.isEmpty());
    QVERIFY(f.trigger("transfer_left"));
    // Save is asked for, and the window closed before its result could arrive.
    f.action("save")->trigger();
    MessageBoxAnswerer answerer;
    answerer.clickButton("Keep");
    QVERIFY(f.window->close());
    const PageFile saved(page);
    // Read right after close() has returned, so the window must have waited for the writing to
    // end. The sides are those of the page turned once.
    QCOMPARE(QSize(saved.width(), saved.height()), QSize(3508, 2480));
    // One turn to the left: (x, y) comes from (2479 - y, x), so (0, 0) from (2479, 0) and (3507,
    // 2479) from (0, 3507). Three corners and an inner point are enough to show that the file was
    // written to its end.
    for (const QPoint at : {QPoint(0, 0), QPoint(3507, 0), QPoint(1000, 2000), QPoint(3507, 2479)})
        QCOMPARE(saved.pixel(at.x(), at.y()), colourAt(2479 - at.y(), at.x()));
    QVERIFY(!QFileInfo::exists(f.cacheFolder()));
    // Nothing half written is left beside the page.
    QCOMPARE(QDir(f.folder()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"page-1.bmp", "scanimage.db"}));
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included after it.
// Without that include the class's meta-object would be missing when linking.
QTEST_MAIN(TestEditCommands)
#include "test_editcommands.moc"
