// Split and merge as the main window wires them, offscreen, through the real page table and page list: the
// page files and the new page checked pixel by pixel, the table and the list in step (ids 1..n), the
// refusals, and failures that must leave every page as it was.
#include "EditWindowFixture.h"
#include "MessageBoxAnswerer.h"
#include "TinyFileSystem.h"

#include "common/SqliteDatabase.h"
#include "pages/PageStatusLine.h"

#include <QMap>
#include <QSignalSpy>
#include <QStatusBar>

#include <algorithm>
#include <memory>

using namespace EditFixtures;

// Drives the split and merge commands of a real window and then checks four things against each
// other: the files on disk, the rows of the page table, the list items and the window's state. A
// test adds pages through the helpers, which draw each one from a known pixel pattern, so that any
// part of a result can be traced back to its source coordinates. It then triggers a command, and
// for a split also sends the line position. Success tests compute the expected sizes and offsets
// from the input. Refusal and failure tests record the state first, have the message box answered,
// and compare afterwards. The window fixture is shared by the helpers and the tests, but is opened
// and closed around every run.
class TestSplitMerge : public QObject {
    Q_OBJECT

private:
    EditWindowFixture f;

    // Row r of the list shows page r+1 of the table, and the ids run 1..n.
    void verifyListMatchesTable() {
        // Reads the rows afresh from the table and builds the file names and labels that the list
        // should have. A failed check returns from this helper only; the calling test is marked as
        // failed but runs on.
        const QList<PageRow> rows = f.rows();
        QStringList files, expectedLabels;
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).id, i + 1);
            files << rows.at(i).filename;
            expectedLabels << QMyListWidget::pageLabel(i + 1);
        }
        QCOMPARE(f.tooltips(), files);
        QCOMPARE(f.labels(), expectedLabels);
    }
    // Rows are zero-based, so row 0 is page id 1. The old selection is dropped first, which leaves
    // exactly the given rows selected; an empty list therefore means that nothing is selected.
    void select(const QList<int>& rows) {
        f.list->clearSelection();
        for (int r : rows)
            f.list->item(r)->setSelected(true);
    }
    // Pages page-1.bmp ... of the given sizes (24-bit colour), the first opened; in a sub-folder of the
    // page folder when one is named.
    QStringList addPagesIn(const QString& subfolder, const QList<QSize>& sizes) {
        // With "disk" the first file becomes "disk/page-1.bmp"; with no sub-folder it is just
        // "page-1.bmp".
        const QString prefix = subfolder.isEmpty() ? QString() : subfolder + QLatin1Char('/');
        QStringList files;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString file = f.writePage(prefix + QStringLiteral("page-%1.bmp").arg(i + 1),
                                             colourBitmap(sizes[i].width(), sizes[i].height()).get());
            // The table must hand out ids 1, 2, 3 in the order of adding, since the tests derive
            // ids from list positions. The resolutions 200, 201, 202 differ so that a copied value
            // shows which page it came from. An empty list reports failure to the caller, because
            // the Qt check macros return without a value and so do not fit a function that returns
            // one.
            if (file.isEmpty() || f.addPage(file, i == 0, 200 + i) != i + 1)
                return {};
            files << file;
        }
        return files;
    }
    QStringList addPages(const QList<QSize>& sizes) { return addPagesIn(QString(), sizes); }
    // The folder, with a small file system of its own when `small` (see isMounted()).
    static std::unique_ptr<TinyFileSystem> makeDiskFolder(const QString& folder, bool small) {
        // The folder is created in both cases, as the pages are written into it either way. A null
        // result means that the ordinary disk is used, so callers test the pointer before they ask
        // whether it is mounted.
        QDir().mkpath(folder);
        return small ? std::make_unique<TinyFileSystem>(folder, 128) : nullptr;
    }
    // Arms the split command for the direction and draws the line at pos, as the page view reports it.
    void drawSplitLine(int direction, int pos) {
        // Direction 1 cuts into top and bottom and takes its position from y; direction 2 cuts
        // into left and right and takes it from x. The signal is emitted directly, in page pixels,
        // so the tests that use this do not depend on the view's scale or on mouse handling.
        QVERIFY(f.trigger(direction == 1 ? "action_split_tb" : "action_split_lr"));
        QCOMPARE(f.view->armedTool(), SPLITIMAGE);
        QCOMPARE(f.view->splitDirection(), direction);
        // The other coordinate is anywhere; it must not matter.
        emit f.view->selected_split_point(direction == 1 ? QPoint(-7, pos) : QPoint(pos, 99), direction);
        QVERIFY(f.settle());
    }

private Q_SLOTS:
    // Qt Test calls these two around every test function and every data row, so each row starts
    // from a newly opened window and no pages carry over from the row before.
    void init() { QVERIFY(f.open()); }
    void cleanup() { f.close(); }

    void splitAtARowAndAColumn_data();
    void splitAtARowAndAColumn();
    void lineArtSplitAtAnUnalignedColumn();
    void aClickOnThePageViewSplitsThere();
    void splitRefusedAtTheEdges_data();
    void splitRefusedAtTheEdges();
    void splittingTwiceNumbersTheNewPages();
    void splitOfAPendingEditIsRefused();
    void failedSplitChangesNothing_data();
    void failedSplitChangesNothing();
    void mergeSideBySideAndOneAboveTheOther_data();
    void mergeSideBySideAndOneAboveTheOther();
    void mergeNeedsTwoDifferentPages_data();
    void mergeNeedsTwoDifferentPages();
    void failedMergeChangesNothing_data();
    void failedMergeChangesNothing();
};

// The position is the number of rows or columns that the first part keeps. The page under test is
// 7 x 5, so row 4 is the last cut that still leaves the second part one row.
void TestSplitMerge::splitAtARowAndAColumn_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("pos");
    QTest::newRow("top and bottom at row 2") << 1 << 2;
    QTest::newRow("top and bottom at the last row") << 1 << 4;
    QTest::newRow("left and right at column 1") << 2 << 1;
    QTest::newRow("left and right at column 5") << 2 << 5;
}

void TestSplitMerge::splitAtARowAndAColumn() {
    QFETCH(int, direction);
    QFETCH(int, pos);
    // The page to be split is the middle one, so there is a page before it that must stay put and
    // one after it that must move up. The three widths differ, which keeps the pages
    // distinguishable.
    const QStringList pages = addPages({QSize(6, 5), QSize(7, 5), QSize(8, 5)});
    QVERIFY(!pages.isEmpty());
    QVERIFY(f.openPage(1));
    const QString page = pages.at(1);
    QCOMPARE(f.inside().openPageFile(), page);
    // Taken before the split, to prove further down that the line really changed from the full 7 x
    // 5 size.
    const QString status = f.window->statusBar()->currentMessage();
    drawSplitLine(direction, pos);

    const QString added = f.folder() + "/page-2-001.bmp";
    const bool rows = direction == 1;
    const PageFile first(page), second(added);
    QVERIFY(first.loaded() && second.loaded());
    // At row 2 the parts are 7 x 2 and 7 x 3; at column 5 they are 5 x 5 and 2 x 5. The row or
    // column at the position itself belongs to the second part.
    QCOMPARE(QSize(first.width(), first.height()), rows ? QSize(7, pos) : QSize(pos, 5));
    QCOMPARE(QSize(second.width(), second.height()), rows ? QSize(7, 5 - pos) : QSize(7 - pos, 5));
    QCOMPARE(firstDifference(first.bitmap(), colourAt), QString());
    // The second part starts again at (0, 0), so the position is added back to find the source
    // pixel: after a cut at row 2, its pixel (3, 1) must equal pixel (3, 3) of the whole page.
    QCOMPARE(
        firstDifference(second.bitmap(),
                        [&](int x, int y) { return rows ? colourAt(x, pos + y) : colourAt(pos + x, y); }),
        QString());
    // The new page follows the open one; every later page moves up by one.
    QCOMPARE(f.tableFiles(), (QStringList{pages.at(0), page, added, pages.at(2)}));
    // Index 2 is the new page with id 3. Its resolution of 201 is the one given to page 2, so the
    // value must have been taken over from the page that was split.
    const PageRow row = f.rows().at(2);
    QCOMPARE(row.path, f.folder());
    QCOMPARE(row.type, QString("bmp"));
    QCOMPARE(row.resolution, 201);
    verifyListMatchesTable();
    // The open page stays open and shows its first part; the edit state stays, and the status line
    // gives the first part's size, as after Save.
    QCOMPARE(f.inside().openPageId(), 2);
    QCOMPARE(f.inside().shownFile(), page);
    QCOMPARE(f.view->image().size(), QSize(first.width(), first.height()));
    QVERIFY(status.contains("width：7，high：5，"));
    const QString updated =
        PageStatusLine::compose(page, first.width(), first.height(), "201", QFileInfo(page).size());
    QCOMPARE(f.window->statusBar()->currentMessage(), updated);
    QCOMPARE(f.inside().statusText(), updated);
    // The split has already been written to the page file, so nothing is left to save and the page
    // can be split again at once.
    QVERIFY(f.enabled("action_split_tb") && !f.enabled("save"));
    QVERIFY(f.list->waitForThumbnails(60000));
    // Thumbnails are 100 high and the width is cut to a whole number. A 7 x 2 part gives 350 x 100
    // and a 7 x 4 part gives 175 x 100. Multiplying before dividing matters: for a 1 x 5 part it
    // gives 20, while dividing first would give 0.
    const QSize thumbnail(100 * first.width() / first.height(), 100);
    QCOMPARE(f.list->item(1)->icon().availableSizes(), QList<QSize>{thumbnail});
    QVERIFY(!f.list->item(2)->icon().isNull());
}

void TestSplitMerge::lineArtSplitAtAnUnalignedColumn() {
    // One-bit pixels are packed eight to a byte, so column 5 lies inside a byte and the second
    // part cannot be made by copying whole bytes; its bits have to be shifted. The width of 17
    // also leaves a single pixel in the third byte of each row.
    const QString page = f.writePage("lineart.bmp", lineArtBitmap(17, 3).get());
    QCOMPARE(f.addPage(page, true), 1);
    drawSplitLine(2, 5);
    const PageFile first(page), second(f.folder() + "/lineart-001.bmp");
    QCOMPARE(first.bpp(), 1);
    QCOMPARE(second.bpp(), 1);
    QCOMPARE(QSize(first.width(), first.height()), QSize(5, 3));
    QCOMPARE(QSize(second.width(), second.height()), QSize(12, 3));
    QCOMPARE(firstDifference(first.bitmap(), [](int x, int y) { return fixtureColour("1-bit", x, y); }),
             QString());
    QCOMPARE(firstDifference(second.bitmap(), [](int x, int y) { return fixtureColour("1-bit", 5 + x, y); }),
             QString());
    // The palette came along: entry 0 is still white.
    QCOMPARE(FreeImage_GetPalette(second.bitmap())[0].rgbRed, BYTE(255));
}

void TestSplitMerge::aClickOnThePageViewSplitsThere() {
    const QStringList pages = addPages({QSize(60, 40)});
    QSignalSpy reported(f.view, &PictureBox::selected_split_point);
    QVERIFY(f.trigger("action_split_lr"));
    // Converts a page position to view coordinates: scale, then add where the page begins in the
    // view. The half pixel aims at the middle of column 22 rather than at its border.
    const double s = f.view->scale();
    const QPoint at = f.view->pageOffset() + QPoint(int(22.5 * s), int(10.5 * s));
    QTest::mousePress(f.view, Qt::LeftButton, {}, at);
    QTest::mouseMove(f.view, at);
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, at);
    QVERIFY(f.settle());
    QCOMPARE(reported.count(), 1);
    // Rounding to whole view pixels may move the click to a neighbouring column, so one column
    // either way is accepted. The checks below use the reported column instead of 22, because the
    // files must match what the view reported.
    const int column = reported.at(0).at(0).toPoint().x();
    QVERIFY2(qAbs(column - 22) <= 1, qPrintable(QString::number(column)));
    const PageFile first(pages.at(0)), second(f.folder() + "/page-1-001.bmp");
    QCOMPARE(QSize(first.width(), first.height()), QSize(column, 40));
    QCOMPARE(QSize(second.width(), second.height()), QSize(60 - column, 40));
    QCOMPARE(firstDifference(second.bitmap(), [&](int x, int y) { return colourAt(column + x, y); }),
             QString());
    QCOMPARE(f.view->armedTool(), NONEOPT);
    QCOMPARE(f.tableFiles().size(), 2);
}

// The page is 6 x 5, so the usable positions are rows 1 to 4 and columns 1 to 5. Position 0 or the
// full size would leave one part empty, and 40 and -3 lie outside the page altogether.
void TestSplitMerge::splitRefusedAtTheEdges_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("pos");
    QTest::newRow("top edge") << 1 << 0;
    QTest::newRow("bottom edge") << 1 << 5;
    QTest::newRow("below the page") << 1 << 40;
    QTest::newRow("left edge") << 2 << 0;
    QTest::newRow("right edge") << 2 << 6;
    QTest::newRow("left of the page") << 2 << -3;
}

void TestSplitMerge::splitRefusedAtTheEdges() {
    QFETCH(int, direction);
    QFETCH(int, pos);
    const QStringList pages = addPages({QSize(6, 5), QSize(7, 5)});
    const QByteArray before = EditWindowFixture::bytesOf(pages.at(0));
    // Has to be in place before the line is drawn, as the message appears while the split command
    // is being handled.
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    drawSplitLine(direction, pos);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QString("Prompt"));
    QCOMPARE(answerer.seen().first().text, QString("Lines cannot be drawn to the edge of the image"));
    QCOMPARE(answerer.seen().first().icon, QMessageBox::Information);
    QCOMPARE(answerer.seen().first().buttons, QStringList{"OK"});
    QCOMPARE(EditWindowFixture::bytesOf(pages.at(0)), before);
    QCOMPARE(f.tableFiles(), pages);
    // Looks at the folder as well as the table: a refused split must not leave a page-1-001.bmp
    // behind.
    QCOMPARE(QDir(f.folder()).entryList({"*.bmp"}), (QStringList{"page-1.bmp", "page-2.bmp"}));
    verifyListMatchesTable();
}

void TestSplitMerge::splittingTwiceNumbersTheNewPages() {
    const QStringList pages = addPages({QSize(6, 5)});
    // Column 4 of the 6 x 5 page leaves 4 x 5 open and puts 2 x 5 in 001. Row 2 then cuts the open
    // 4 x 5 into 4 x 2 and 4 x 3, the latter in 002. The numbers follow the order of creation,
    // while the table follows the position on the page.
    drawSplitLine(2, 4);
    drawSplitLine(1, 2);
    const QString one = f.folder() + "/page-1-001.bmp", two = f.folder() + "/page-1-002.bmp";
    // The second split's new page comes right after the open page, before the first one's.
    QCOMPARE(f.tableFiles(), (QStringList{pages.at(0), two, one}));
    verifyListMatchesTable();
    QCOMPARE(QSize(PageFile(pages.at(0)).width(), PageFile(pages.at(0)).height()), QSize(4, 2));
    QCOMPARE(QSize(PageFile(two).width(), PageFile(two).height()), QSize(4, 3));
    QCOMPARE(QSize(PageFile(one).width(), PageFile(one).height()), QSize(2, 5));
}

void TestSplitMerge::splitOfAPendingEditIsRefused() {
    const QStringList pages = addPages({QSize(6, 5), QSize(7, 5)});
    const QByteArray before = EditWindowFixture::bytesOf(pages.at(0));
    // The split line is armed, then an edit comes first: the edit disarms it.
    QVERIFY(f.trigger("action_split_tb"));
    QVERIFY(f.trigger("transfer_left"));
    QCOMPARE(f.view->armedTool(), NONEOPT);
    QCOMPARE(f.view->splitDirection(), 0);
    QVERIFY(!f.enabled("action_split_tb") && !f.enabled("action_merge_lr"));
    // A line that still arrives is refused: the shown file is an edit-cache file.
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    // The signal is sent by hand because the split command is disabled by now, so drawSplitLine
    // would fail at its first check.
    emit f.view->selected_split_point(QPoint(2, 3), 1);
    QVERIFY(f.settle());
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(
        answerer.seen().first().text,
        QString("The page has an edit that is not saved. Save or undo the edit before you split the page."));
    // The refusal leaves the pending edit alone: its cache file is still the only one and still
    // the one shown, and the page file has not been touched.
    QCOMPARE(f.cacheFiles(), QStringList{"cache_0.bmp"});
    QCOMPARE(EditWindowFixture::bytesOf(pages.at(0)), before);
    QCOMPARE(f.tableFiles(), pages);
    QCOMPARE(f.inside().shownFile(), f.cacheFile(0));
}

void TestSplitMerge::failedSplitChangesNothing_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the disk is full") << "full disk"
                                      << "No space left on device";
    QTest::newRow("the page table refuses the row") << "table"
                                                    << "the page table cannot be changed";
    QTest::newRow("the open page's row is gone") << "row"
                                                 << "its row in the page table cannot be read";
}

void TestSplitMerge::failedSplitChangesNothing() {
    QFETCH(QString, trouble);
    QFETCH(QString, reason);
    const QString diskFolder = f.folder() + "/disk";
    // Held until the end of the test, so the small file system is still there when the folder is
    // checked. Where it cannot be mounted, the row is skipped and not counted as a failure.
    const std::unique_ptr<TinyFileSystem> disk = makeDiskFolder(diskFolder, trouble == "full disk");
    if (disk && !disk->isMounted())
        QSKIP(qPrintable(disk->whyNot()));
    const QStringList pages = addPagesIn("disk", {QSize(6, 5), QSize(6, 5), QSize(6, 5)});
    QVERIFY(f.openPage(1));
    const QByteArray before = EditWindowFixture::bytesOf(pages.at(1));
    // The trouble is caused only after the pages have been written, added and opened, since that
    // preparation needs free space and a working table itself.
    if (trouble == "full disk") {
        QVERIFY(EditWindowFixture::fillUp(diskFolder));
    } else {
        SqliteDatabase db(PageTable().file());
        // A view where the insert wants its scratch table: the insert fails, reading still works.
        QVERIFY(db.exec(trouble == "table" ? "CREATE VIEW tmp AS SELECT 1;"
                                           : "DELETE FROM scanimage WHERE id=2;"));
    }
    // Read after the trouble was caused, because the "row" case has already deleted one of the
    // three entries. The list has not been reloaded since, which is why its tooltips are compared
    // with all three pages instead.
    const QStringList filesBefore = f.tableFiles();
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    drawSplitLine(1, 2);
    QCOMPARE(answerer.seen().size(), 1);
    const QString text = answerer.seen().first().text;
    QVERIFY2(text.startsWith("The page could not be split: ") && text.contains(reason) &&
                 text.endsWith("The page is unchanged."),
             qPrintable(text));
    QCOMPARE(EditWindowFixture::bytesOf(pages.at(1)), before);
    QCOMPARE(f.tableFiles(), filesBefore);
    QCOMPARE(f.tooltips(), pages);
    // Leaves out the file that takes up the free space. What remains must be the three pages
    // alone, with no half-written second part.
    QStringList left = QDir(diskFolder).entryList(QDir::Files);
    left.removeAll("filler");
    QCOMPARE(left, (QStringList{"page-1.bmp", "page-2.bmp", "page-3.bmp"}));
    QVERIFY(f.list->waitForThumbnails(60000));
}

// The page sizes run 6 x 10, 7 x 9, 8 x 8, 9 x 7, 10 x 6, 11 x 5. Pages 2 and 5 side by side give
// 17 x 9; the heights differ by 3, so one white row goes below page 5 and two above it, which puts
// it at (7, 2). Pages 1 and 4 stacked give 9 x 17, with page 1 one column in. The last column is
// the id of the page open afterwards, one less than the removed page's.
void TestSplitMerge::mergeSideBySideAndOneAboveTheOther_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("selectedRows");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("firstAt");
    QTest::addColumn<QPoint>("secondAt");
    QTest::addColumn<int>("openPage");
    // Six pages: page n is (5 + n) x (11 - n). Side by side the shorter page has floor(d/2) white rows
    // below it and the rest above it; one above the other the narrower has floor(d/2) white columns left
    // of it and the rest right of it.
    QTest::newRow("pages 2 and 5 side by side")
        << "action_merge_lr" << QList<int>{1, 4} << QSize(17, 9) << QPoint(0, 0) << QPoint(7, 2) << 4;
    QTest::newRow("pages 5 and 2 selected the other way round")
        << "action_merge_lr" << QList<int>{4, 1} << QSize(17, 9) << QPoint(0, 0) << QPoint(7, 2) << 4;
    QTest::newRow("neighbours one above the other")
        << "action_merge_tb" << QList<int>{2, 3} << QSize(9, 15) << QPoint(0, 0) << QPoint(0, 8) << 3;
    QTest::newRow("pages 1 and 4 one above the other")
        << "action_merge_tb" << QList<int>{0, 3} << QSize(9, 17) << QPoint(1, 0) << QPoint(0, 10) << 3;
}

void TestSplitMerge::mergeSideBySideAndOneAboveTheOther() {
    QFETCH(QString, command);
    QFETCH(QList<int>, selectedRows);
    QFETCH(QSize, size);
    QFETCH(QPoint, firstAt);
    QFETCH(QPoint, secondAt);
    QFETCH(int, openPage);
    QList<QSize> sizes;
    for (int n = 1; n <= 6; ++n)
        sizes << QSize(5 + n, 11 - n);
    const QStringList pages = addPages(sizes);
    QVERIFY(f.list->waitForThumbnails(60000));
    select(selectedRows);
    // The page that comes first in the list takes the merged image and goes left or on top,
    // whichever was selected first. That is why the rows {1, 4} and {4, 1} expect the same result.
    const int kept = std::min(selectedRows[0], selectedRows[1]),
              removed = std::max(selectedRows[0], selectedRows[1]);
    QVERIFY(f.trigger(command.toLatin1().constData()));

    const PageFile merged(pages.at(kept));
    QVERIFY(merged.loaded());
    QCOMPARE(merged.bpp(), 24);
    QCOMPARE(QSize(merged.width(), merged.height()), size);
    const QRect first(firstAt, sizes.at(kept)), second(secondAt, sizes.at(removed));
    // Each pixel must come from the first page, from the second page, or be white filling, so a
    // page placed one pixel off is found as well as a wrong size.
    const QString difference = firstDifference(merged.bitmap(), [&](int x, int y) {
        if (first.contains(x, y))
            return colourAt(x - firstAt.x(), y - firstAt.y());
        if (second.contains(x, y))
            return colourAt(x - secondAt.x(), y - secondAt.y());
        return White;
    });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The later page is gone, the pages are renumbered, and the page before the removed one is open.
    QVERIFY(!QFileInfo::exists(pages.at(removed)));
    QStringList remaining = pages;
    remaining.removeAt(removed);
    QCOMPARE(f.tableFiles(), remaining);
    verifyListMatchesTable();
    QCOMPARE(f.inside().openPageId(), openPage);
    // Ids start at 1 and the list at 0. For the neighbours, pages 3 and 4, the open page is the
    // merged one itself; in the other rows it is a page that took no part in the merge.
    QCOMPARE(f.inside().openPageFile(), remaining.at(openPage - 1));
    QVERIFY(f.list->waitForThumbnails(60000));
    QCOMPARE(f.list->item(kept)->icon().availableSizes(),
             QList<QSize>{QSize(100 * size.width() / size.height(), 100)});
}

void TestSplitMerge::mergeNeedsTwoDifferentPages_data() {
    QTest::addColumn<QList<int>>("selectedRows");
    QTest::addColumn<QString>("text");
    const QString two = "Please select two images to be combined";
    QTest::newRow("one page") << QList<int>{1} << two;
    QTest::newRow("three pages") << QList<int>{0, 1, 2} << two;
    QTest::newRow("none") << QList<int>{} << two;
    // Rows 0 and 3 hold the same path, while rows 1 and 4 hold different paths that lead to one
    // file. The second pair shows that comparing the names is not enough; merging it would read
    // one file twice and then remove a page that shares its content with the other.
    QTest::newRow("two rows of one file") << QList<int>{0, 3}
                                          << "The two selected pages are the same file. Please select two "
                                             "different images to be combined.";
    QTest::newRow("a link to the other file")
        << QList<int>{1, 4}
        << "The two selected pages are the same file. Please select two different images to "
           "be combined.";
}

void TestSplitMerge::mergeNeedsTwoDifferentPages() {
    QFETCH(QList<int>, selectedRows);
    QFETCH(QString, text);
    QStringList pages = addPages({QSize(6, 5), QSize(7, 5), QSize(8, 5)});
    // Page 4 names page 1's file again; page 5 is a link to page 2's.
    QCOMPARE(f.addPage(pages.at(0), false), 4);
    const QString link = f.folder() + "/link.bmp";
    QVERIFY(QFile::link(pages.at(1), link));
    QCOMPARE(f.addPage(link, false), 5);
    pages << pages.at(0) << link;
    // Keyed by path, so the file that appears twice in the list is simply recorded twice under one
    // key.
    QMap<QString, QByteArray> before;
    for (const QString& page : pages)
        before[page] = EditWindowFixture::bytesOf(page);
    select(selectedRows);
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    QVERIFY(f.trigger("action_merge_tb"));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QString("Prompt"));
    QCOMPARE(answerer.seen().first().text, text);
    QCOMPARE(answerer.seen().first().icon, QMessageBox::Information);
    QCOMPARE(f.tableFiles(), pages);
    for (const QString& page : pages)
        QCOMPARE(EditWindowFixture::bytesOf(page), before[page]);
}

// The merge takes pages 1 and 3, so the damaged file is the second source and the vanished one is
// the first, which is also the file that would receive the result.
void TestSplitMerge::failedMergeChangesNothing_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the second page is damaged") << "damaged"
                                                << "cannot be read";
    QTest::newRow("the first page vanished") << "vanished"
                                             << "does not exist";
    QTest::newRow("the disk is full") << "full disk"
                                      << "No space left on device";
}

void TestSplitMerge::failedMergeChangesNothing() {
    QFETCH(QString, trouble);
    QFETCH(QString, reason);
    const QString diskFolder = f.folder() + "/disk";
    const std::unique_ptr<TinyFileSystem> disk = makeDiskFolder(diskFolder, trouble == "full disk");
    if (disk && !disk->isMounted())
        QSKIP(qPrintable(disk->whyNot()));
    const QStringList pages = addPagesIn("disk", {QSize(6, 5), QSize(7, 5), QSize(8, 5)});
    if (trouble == "damaged") {
        QFile file(pages.at(2));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Keeps the two letters that a BMP file starts with but has no usable header after them,
        // so the file still looks like a bitmap and fails only when it is read.
        file.write("BM broken");
    } else if (trouble == "vanished") {
        QVERIFY(QFile::remove(pages.at(0)));
    } else {
        QVERIFY(EditWindowFixture::fillUp(diskFolder));
    }
    // Recorded after the trouble was caused, so the comparison at the end is with the files as the
    // merge found them, including the damaged one.
    QMap<QString, QByteArray> before;
    for (const QString& page : pages)
        before[page] = EditWindowFixture::bytesOf(page);
    QVERIFY(f.list->waitForThumbnails(60000));
    select({0, 2});
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    QVERIFY(f.trigger("action_merge_lr"));
    QCOMPARE(answerer.seen().size(), 1);
    const QString text = answerer.seen().first().text;
    QVERIFY2(text.startsWith("The images could not be combined: ") && text.contains(reason) &&
                 text.endsWith("Both pages are unchanged."),
             qPrintable(text));
    QCOMPARE(f.tableFiles(), pages);
    // Unlike the failed splits, none of these cases touches the table, so the list and the table
    // must still agree in full, ids included.
    verifyListMatchesTable();
    for (const QString& page : pages)
        QCOMPARE(EditWindowFixture::bytesOf(page), before[page]);
}

// The test class is declared in this source file and not in a header, so the code that moc
// generates for it is included below; without it the class's meta-object would be undefined at
// link time.
QTEST_MAIN(TestSplitMerge)
#include "test_splitmerge.moc"
