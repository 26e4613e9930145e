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

class TestEditCommands : public QObject {
    Q_OBJECT

private:
    EditWindowFixture f;

    // The commands that follow the edit state, as one line: save, undo, redo, split and merge.
    QString states() const {
        const bool split = f.enabled("action_split_tb");
        if (split != f.enabled("action_split_lr") || split != f.enabled("action_merge_lr") ||
            split != f.enabled("action_merge_tb"))
            return QStringLiteral("split and merge disagree");
        return QStringLiteral("save %1, undo %2, redo %3, split %4")
            .arg(f.enabled("save"))
            .arg(f.enabled("undo"))
            .arg(f.enabled("redo"))
            .arg(split);
    }
    static QString states(bool save, bool undo, bool redo, bool split) {
        return QStringLiteral("save %1, undo %2, redo %3, split %4").arg(save).arg(undo).arg(redo).arg(split);
    }
    // One colour page of w x h, opened.
    QString openColourPage(int w = 6, int h = 5, const QString& name = QStringLiteral("page-1.bmp")) {
        const FreeImageBitmap page = colourBitmap(w, h);
        const QString file = f.writePage(name, page.get());
        if (file.isEmpty() || f.addPage(file, true) != 1)
            return {};
        return file;
    }
    QString openBarPage(const QString& kind = QStringLiteral("24-bit")) {
        const QString file = f.writePage(QStringLiteral("bar.bmp"), barPage(kind).get());
        return f.addPage(file, true) == 1 ? file : QString();
    }
    AdvanceImageProcessing* adjustmentDialog() const {
        return f.window->findChild<AdvanceImageProcessing*>();
    }
    imagemagick* deskewWindow() const { return f.window->findChild<imagemagick*>(); }

private Q_SLOTS:
    void init() { QVERIFY(f.open()); }
    void cleanup() {
        if (AdvanceImageProcessing* dialog = adjustmentDialog())
            dialog->reject();
        f.close();
    }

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
    const QSize upright(6, 5), turned(5, 6);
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
        if (*step.command)
            f.action(step.command)->trigger();
        const QString where = QStringLiteral("step %1 (%2)").arg(i).arg(QLatin1String(step.command));
        QVERIFY2(f.inside().shownFile() == step.shown,
                 qPrintable(where + ": shows " + f.inside().shownFile()));
        QVERIFY2(f.view->image().size() == step.size, qPrintable(where));
        QVERIFY2(states() == step.states, qPrintable(where + ": " + states()));
    }
    QCOMPARE(f.undoFiles(), (QStringList{page, f.cacheFile(0)}));
    QCOMPARE(f.redoFiles(), (QStringList{f.cacheFile(2)}));
    QCOMPARE(f.inside().openPageFile(), page);
    // Undo never touches the page file.
    const PageFile original(page);
    QCOMPARE(firstDifference(original.bitmap(), colourAt), QString());
}

void TestEditCommands::quarterTurnsOfTheRotateCommands() {
    const QString page = openColourPage();
    f.action("transfer_left")->trigger();
    f.action("transfer_left")->trigger();
    f.action("transfer_right")->trigger();
    QCOMPARE(f.cacheFiles(), (QStringList{"cache_0.bmp", "cache_1.bmp", "cache_2.bmp"}));
    // Left is a quarter turn counter-clockwise: the top-left pixel goes to the bottom-left corner.
    const int turns[] = {1, 2, 1};
    for (int n = 0; n < 3; ++n) {
        const PageFile cache(f.cacheFile(n));
        QVERIFY(cache.loaded());
        QCOMPARE(cache.bpp(), 24);
        const QString difference = firstDifference(cache.bitmap(), [&](int x, int y) {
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
    QTest::newRow("line tool, 90") << "line" << 90 << 3 << 0;
    QTest::newRow("line tool, 180") << "line" << 180 << 2 << 0;
    QTest::newRow("line tool, 270") << "line" << 270 << 1 << 0;
    QTest::newRow("line tool, 0 records a copy") << "line" << 0 << 0 << 0;
    QTest::newRow("line tool, 3") << "line" << 3 << -1 << 3;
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
    const QString page = quarterTurns >= 0 ? openColourPage() : openBarPage();
    QVERIFY(!page.isEmpty());
    if (sender == "line") {
        emit f.view->mimagemagick(angle);
    } else {
        f.action("correct")->trigger();
        imagemagick* window = deskewWindow();
        QVERIFY(window->isVisible());
        window->setrotate(angle);
        QTest::mouseClick(window->findChild<QPushButton*>("sure"), Qt::LeftButton);
        QVERIFY(!window->isVisible());
    }
    QCOMPARE(f.inside().shownFile(), f.cacheFile(0));
    QCOMPARE(f.undoFiles(), QStringList{page});
    const PageFile cache(f.cacheFile(0));
    QVERIFY(cache.loaded());
    if (quarterTurns >= 0) {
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
    QVERIFY(w > 80 && cache.height() > 50);
    const double left = darkRow(cache.bitmap(), 12), right = darkRow(cache.bitmap(), w - 13);
    const double expected = (w - 25) * std::tan(qDegreesToRadians(double(clockwiseDegrees)));
    QVERIFY2(qAbs((right - left) - expected) < 1.5,
             qPrintable(QString("rows %1 and %2").arg(left).arg(right)));
    QCOMPARE(cache.pixel(0, 0), White);
    QCOMPARE(cache.pixel(w - 1, cache.height() - 1), White);
}

void TestEditCommands::lineArtDeskewStaysLineArtAndWipesWhite() {
    const QString page = openBarPage("1-bit");
    QVERIFY(!page.isEmpty());
    emit f.view->mimagemagick(3);
    const PageFile turned(f.cacheFile(0));
    QCOMPARE(turned.bpp(), 1);
    QVERIFY(darkRow(turned.bitmap(), 40) > 0);
    // The turned page's palette has black first: the wipe must paint white all the same.
    f.action("ripewight")->trigger();
    emit f.view->selected(QRect(QPoint(0, 0), QPoint(turned.width(), turned.height())), RIPEWHITE);
    const PageFile wiped(f.cacheFile(1));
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
    QTest::newRow("crop") << "action_cut" << int(IMAGECUT) << QRect(QPoint(1, 1), QPoint(4, 3)) << true
                          << QRect(1, 1, 3, 2);
    QTest::newRow("crop past the bottom-right corner")
        << "action_cut" << int(IMAGECUT) << QRect(QPoint(3, 2), QPoint(9, 9)) << true << QRect(3, 2, 3, 3);
    QTest::newRow("crop from above the top-left corner")
        << "action_cut" << int(IMAGECUT) << QRect(QPoint(-2, -3), QPoint(2, 2)) << true << QRect(0, 0, 2, 2);
    QTest::newRow("crop outside the page")
        << "action_cut" << int(IMAGECUT) << QRect(QPoint(7, 1), QPoint(9, 3)) << false << nothing;
    QTest::newRow("crop of a click") << "action_cut" << int(IMAGECUT) << QRect(QPoint(2, 2), QPoint(2, 2))
                                     << false << nothing;
    QTest::newRow("wipe white") << "ripewight" << int(RIPEWHITE) << QRect(QPoint(1, 1), QPoint(4, 3)) << true
                                << QRect(1, 1, 3, 2);
    QTest::newRow("wipe of a click records a copy")
        << "ripewight" << int(RIPEWHITE) << QRect(QPoint(2, 2), QPoint(2, 2)) << true << nothing;
    QTest::newRow("wipe outside the page")
        << "ripewight" << int(RIPEWHITE) << QRect(QPoint(0, 5), QPoint(3, 8)) << false << nothing;
    QTest::newRow("border removal") << "clearblackline" << int(REMOVEBL) << QRect(QPoint(1, 1), QPoint(4, 3))
                                    << true << QRect(1, 1, 3, 2);
    QTest::newRow("border removal of a click whitens the page")
        << "clearblackline" << int(REMOVEBL) << QRect(QPoint(2, 2), QPoint(2, 2)) << true
        << QRect(2, 2, 0, 0);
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
    f.action("action_2")->setChecked(true);
    f.action(command.toLatin1().constData())->trigger();
    QCOMPARE(int(f.view->armedTool()), tool);
    QVERIFY(!f.action("action_2")->isChecked());
    QVERIFY(!f.window->findChild<MyScrollArea*>()->mouseMoveEnabled());

    emit f.view->selected(selection, tool);
    if (!recorded) {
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
        difference = firstDifference(result.bitmap(),
                                     [&](int x, int y) { return colourAt(area.x() + x, area.y() + y); });
    } else if (tool == RIPEWHITE) {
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
    f.action("action_cut")->trigger();
    const double s = f.view->scale();
    const QPoint origin = f.view->pageOffset();
    auto at = [&](QPoint pagePixel) {
        return origin + QPoint(int(pagePixel.x() * s + 0.5), int(pagePixel.y() * s + 0.5));
    };
    QTest::mousePress(f.view, Qt::LeftButton, {}, at({120, 100}));
    QTest::mouseMove(f.view, at({60, 70}));
    QTest::mouseMove(f.view, at({20, 30}));
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, at({20, 30}));
    QCOMPARE(marked.count(), 1);
    const QRect rect = marked.at(0).at(0).toRect();
    QVERIFY2(qAbs(rect.left() - 20) <= 2 && qAbs(rect.bottom() - 100) <= 2,
             qPrintable(QString::number(rect.left())));
    const PageFile crop(f.cacheFile(0));
    QVERIFY(crop.loaded());
    QCOMPARE(QSize(crop.width(), crop.height()),
             QSize(rect.right() - rect.left(), rect.bottom() - rect.top()));
    const QString difference = firstDifference(
        crop.bitmap(), [&](int x, int y) { return colourAt(rect.left() + x, rect.top() + y); });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(f.view->armedTool(), NONEOPT);
}

void TestEditCommands::toolsNeedTheShownFile() {
    const QString page = openColourPage();
    QVERIFY(QFile::remove(page));
    MessageBoxAnswerer answerer;
    for (const char* command : {"ripewight", "clearblackline", "action_cut", "correct", "action_split_tb"}) {
        answerer.clickStandard(QMessageBox::Ok);
        f.action(command)->trigger();
        QCOMPARE(f.view->armedTool(), NONEOPT);
    }
    QCOMPARE(answerer.seen().size(), 5);
    QCOMPARE(answerer.seen().first().text, QStringLiteral("The shown file %1 no longer exists.").arg(page));
    QVERIFY(!deskewWindow()->isVisible());
}

void TestEditCommands::failedEditsRecordNothing_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reason");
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
    if (trouble == "edit vanished") {
        f.action("transfer_left")->trigger();
        QVERIFY(QFile::remove(f.cacheFile(0)));
    } else if (trouble == "page vanished") {
        QVERIFY(QFile::remove(page));
    } else if (trouble == "page damaged") {
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("BM not a picture");
    } else {
        QFile file(f.cacheFolder());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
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
    QCOMPARE(f.addPage(other, false), 2);
    emit f.view->selected(QRect(QPoint(8, 4), QPoint(40, 44)), IMAGECUT);
    f.action("transfer_right")->trigger();
    QCOMPARE(f.cacheFiles().size(), 2);
    // The keyboard moves the list's current item; Save still belongs to the open page.
    f.list->setCurrentItem(f.list->item(1));
    QVERIFY(f.list->waitForThumbnails(60000));
    const QList<QSize> otherIcon = f.list->item(1)->icon().availableSizes();

    f.action("save")->trigger();
    const PageFile saved(page);
    QVERIFY(saved.loaded());
    QCOMPARE(QSize(saved.width(), saved.height()), QSize(40, 32));
    if (extension == "jpg") {
        const QByteArray bytes = saved.bytes();
        QCOMPARE(bytes.mid(0, 2), QByteArray("\xFF\xD8"));
        QCOMPARE(uchar(bytes.at(bytes.indexOf(QByteArray("\xFF\xDB", 2)) + 5)), uchar(8)); // quality 75
    } else if (extension == "tiff") {
        QCOMPARE(saved.tiffTag(259), qint64(7)); // JPEG compression
    } else if (extension == "png") {
        QCOMPARE(uchar(saved.bytes().at(saved.bytes().indexOf("IDAT") + 5)) >> 6, 3); // the strongest
    }
    if (extension == "png" || extension == "bmp") {
        // Cropped to columns 8..39 and rows 4..43, then a quarter turn right.
        const QString difference = firstDifference(saved.bitmap(), [](int x, int y) {
            const QPoint from = quarterTurnSource(3, x, y, 32, 40);
            return colourAt(8 + from.x(), 4 + from.y());
        });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
    QVERIFY(!QFileInfo::exists(f.cacheFolder()));
    QCOMPARE(f.inside().shownFile(), page);
    QVERIFY(f.undoFiles().isEmpty() && f.redoFiles().isEmpty());
    QCOMPARE(states(), states(false, false, false, true));
    QVERIFY(f.window->statusBar()->currentMessage().contains("width：40，high：32"));
    QVERIFY(f.list->waitForThumbnails(60000));
    QCOMPARE(f.list->item(0)->icon().availableSizes(), (QList<QSize>{QSize(125, 100)}));
    QCOMPARE(f.list->item(1)->icon().availableSizes(), otherIcon);
}

void TestEditCommands::failedSaveKeepsThePageAndTheEdit() {
    const QString diskFolder = f.folder() + "/disk";
    QVERIFY(QDir().mkpath(diskFolder));
    TinyFileSystem disk(diskFolder, 128);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString page = openColourPage(40, 30, "disk/page-1.bmp");
    QVERIFY(!page.isEmpty());
    const QByteArray before = EditWindowFixture::bytesOf(page);
    f.action("transfer_left")->trigger();
    QVERIFY(EditWindowFixture::fillUp(diskFolder));
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    f.action("save")->trigger();
    QCOMPARE(answerer.seen().size(), 1);
    const QString text = answerer.seen().first().text;
    QVERIFY2(text.startsWith("The edited page could not be saved to " + page), qPrintable(text));
    QVERIFY2(text.contains("No space left on device"), qPrintable(text));
    QCOMPARE(EditWindowFixture::bytesOf(page), before);
    QCOMPARE(QDir(diskFolder).entryList(QDir::Files), (QStringList{"filler", "page-1.bmp"}));
    QCOMPARE(f.inside().shownFile(), f.cacheFile(0));
    QCOMPARE(f.cacheFiles(), QStringList{"cache_0.bmp"});
    QCOMPARE(f.undoFiles(), QStringList{page});
    QCOMPARE(states(), states(true, true, false, false));

    // With room again, the same Save succeeds.
    QVERIFY(QFile::remove(diskFolder + "/filler"));
    f.action("save")->trigger();
    QCOMPARE(answerer.seen().size(), 1);
    const PageFile saved(page);
    QCOMPARE(QSize(saved.width(), saved.height()), QSize(30, 40));
    QVERIFY(!QFileInfo::exists(f.cacheFolder()));
    // Nothing may still read the small disk when it goes.
    QVERIFY(f.list->waitForThumbnails(60000));
}

void TestEditCommands::saveOfAVanishedEditShowsThePageAgain() {
    const QString page = openColourPage();
    f.action("transfer_left")->trigger();
    QCOMPARE(f.view->image().size(), QSize(5, 6));
    QVERIFY(QFile::remove(f.cacheFile(0)));
    MessageBoxAnswerer answerer;
    f.action("save")->trigger();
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
    f.action(command.toLatin1().constData())->trigger();
    AdvanceImageProcessing* dialog = adjustmentDialog();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->getCurImage().size(), QSize(30, 20));
    QCOMPARE(dialog->getCurImage().pixelColor(0, 0), colourAt(10, 10));
    auto* tabs = dialog->findChild<QTabWidget*>("tabWidget");
    QCOMPARE(tabs->currentIndex(), tab);
    for (int i = 0; i < tabs->count(); ++i)
        QCOMPARE(tabs->isTabEnabled(i), i == tab);
}

void TestEditCommands::adjustmentResultIsRecordedAsAnEdit() {
    const QString page = openColourPage(60, 40);
    f.action("brightness_set")->trigger();
    AdvanceImageProcessing* dialog = adjustmentDialog();
    dialog->findChild<QScrollBar*>("brightness_silder")->setValue(40);
    const QImage adjusted = dialog->getCurImage();
    QVERIFY(adjusted.pixelColor(0, 0) != colourAt(0, 0));
    QTest::mouseClick(dialog->findChild<QPushButton*>("saveImage"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(f.inside().shownFile(), f.cacheFile(0));
    QCOMPARE(f.undoFiles(), QStringList{page});
    QCOMPARE(states(), states(true, true, false, false));
    QCOMPARE(f.view->image().convertToFormat(QImage::Format_RGB32),
             adjusted.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(PageFile(f.cacheFile(0)).pixel(5, 5), adjusted.pixelColor(5, 5));
    // And it undoes like any edit.
    f.action("undo")->trigger();
    QCOMPARE(f.inside().shownFile(), page);
    QCOMPARE(f.view->image().pixelColor(0, 0), colourAt(0, 0));
}

void TestEditCommands::adjustmentWithoutAnOpenPageIsNotRecorded() {
    QTemporaryDir dir;
    const QString file = dir.filePath("cache_7.bmp");
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    emit adjustmentDialog()->sign_advanceimage_processing(file);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().text,
             "No page is open, so the adjusted image was not applied to a page. It is kept in " + file + ".");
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
    if (accept)
        answerer.chooseFile(chosen);
    f.action("action")->trigger();
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(title, QString("Select the file"));
    QCOMPARE(folder, QString("/tmp"));
    QCOMPARE(filters, (QStringList{"JPG(*.jpg *.jpeg *.bmp)", "TIFF(*.tif *.tiff)", "BMP(*.bmp)"}));
    QCOMPARE(mode, QFileDialog::ExistingFiles);
    AdvanceImageProcessing* dialog = adjustmentDialog();
    QCOMPARE(dialog->isVisible(), accept);
    if (!accept)
        return;
    QCOMPARE(dialog->getCurImage().size(), QSize(30, 20));
    auto* tabs = dialog->findChild<QTabWidget*>("tabWidget");
    QCOMPARE(tabs->currentIndex(), int(BANDC));
    for (int i = 0; i < tabs->count(); ++i)
        QCOMPARE(tabs->isTabEnabled(i), i == BANDC || i == GAMMA || i == COLOR_CORRECT);
}

void TestEditCommands::deskewWindowOpensOnTheShownFileAtZero() {
    openColourPage(60, 40);
    emit f.view->selected(QRect(QPoint(0, 0), QPoint(50, 25)), IMAGECUT);
    for (int use = 0; use < 2; ++use) {
        f.action("correct")->trigger();
        imagemagick* window = deskewWindow();
        QVERIFY(window->isVisible());
        QCOMPARE(window->getrotate(), 0);
        // The shown edit (50 x 25), fitted into the preview square.
        if (use == 0)
            QCOMPARE(window->pictureSize(), QSize(400, 200));
        window->setrotate(7);
        QTest::mouseClick(window->findChild<QPushButton*>(use == 0 ? "sure" : "cancel"), Qt::LeftButton);
        QVERIFY(!window->isVisible());
    }
    // OK recorded one edit, Cancel none.
    QCOMPARE(f.cacheFiles(), (QStringList{"cache_0.bmp", "cache_1.bmp"}));
    QCOMPARE(f.inside().shownFile(), f.cacheFile(1));
}

QTEST_MAIN(TestEditCommands)
#include "test_editcommands.moc"
