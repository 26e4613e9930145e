// The main window's page-list slots against a real page table in a temporary HOME: labels and the id
// invariant after adds, deletes, split inserts, drag reorders and Empty; opening pages with their status
// line; the prompts; and a failed table change, after which the list is rebuilt from the table.
#include "DorvaneMainwindowTestAccess.h"
#include "MessageBoxAnswerer.h"
#include "PageTestData.h"
#include "PageWorkWait.h"
#include "TestEnvironment.h"
#include "common/Globals.h"
#include "common/SqliteDatabase.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageStatusLine.h"
#include "pages/PageTable.h"
#include "pages/SplitInsert.h"
#include "scanning/WaitingDialog.h"
#include "ui_DorvaneMainwindow.h"
#include "view/PictureBox.h"

#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

using namespace PageTestData;

// Drives one real DorvaneMainwindow, built once in initTestCase() and shared by the tests, while
// init() empties the table, the list and the open-page state before each of them. scan() writes
// page files, records their rows and hands them to add_listweight(); m_files keeps their paths as
// the reference for later comparisons. A test then calls a slot or sends a mouse event and checks
// the list, the table, the disk and the window's inner state against each other. Pages are opened
// by a worker, so settle() has to come between an action that opens a page and the checks on it.
class TestPageListSlots : public QObject {
    Q_OBJECT

private:
    TestEnvironment m_env;
    // Owned by the test without a parent: made in initTestCase(), deleted in cleanupTestCase().
    DorvaneMainwindow* m_window = nullptr;
    // Returns a fresh accessor by value. Several of its methods give references into the window,
    // so `inside().openPageId() = 0` changes the window itself. m_window must be set before the
    // call.
    DorvaneMainwindow::TestAccess inside() const { return DorvaneMainwindow::TestAccess(*m_window); }
    // Borrowed from the window's form, so it is not deleted here and is not valid once m_window is
    // gone.
    QMyListWidget* m_list = nullptr;
    // Path of page n at index n - 1, in the order scanned. Deletes and reorders in the window do
    // not touch it, so a page keeps its first number here even after its id has changed.
    QStringList m_files;

    QString folder() const { return m_env.home() + "/scan-image"; }

    // Pages arriving as the save thread delivers them: the row is recorded, then the window is told.
    bool scan(int count, const QString& stem = "IMAGE") {
        QDir().mkpath(folder());
        PageTable table;
        for (int i = 0; i < count; ++i) {
            // Numbering goes on across batches: after scan(3), scan(2) makes pages 4 and 5. The
            // check of the id below therefore holds only while the table has as many rows as
            // m_files has entries, and a test that empties the table must clear m_files before it
            // scans again.
            const int n = m_files.size() + 1;
            const QString file = QString("%1/%2-%3.jpg").arg(folder(), stem).arg(n, 4, 10, QChar('0'));
            if (!writePage(file, n))
                return false;
            PageRow row;
            row.path = folder();
            row.filename = file;
            row.type = "jpg";
            // The resolution depends on the page number (302 for page 2), so a status line built
            // from another page's row shows up.
            row.resolution = resolutionOf(n);
            const int id = table.append(row);
            if (id != n)
                return false;
            m_files << file;
            // The last argument is true for the first page of the batch alone; it asks the window
            // to open that page.
            m_window->add_listweight(id, file, i == 0);
        }
        // The batch's first page is opened: the page worker decodes it.
        return settle();
    }
    // Waits until the window has taken the page worker's results (the page opened, the cache emptied).
    bool settle() { return waitForPageWork(*m_window); }
    // Reads the numbers from the item texts, not from the rows, so a label left stale by a move or
    // delete is seen.
    QList<int> labels() const {
        QList<int> numbers;
        for (int r = 0; r < m_list->count(); ++r)
            numbers << QMyListWidget::labelNumber(m_list->item(r));
        return numbers;
    }
    // Each item's tool tip holds the path of its page, which makes this the list's order in terms
    // of files.
    QStringList tooltips() const {
        QStringList files;
        for (int r = 0; r < m_list->count(); ++r)
            files << m_list->item(r)->toolTip();
        return files;
    }
    // Row r shows page r+1 (label and tool tip agree with the table), and the ids run 1..n.
    void verifyListMatchesTable() {
        // Starts as false, so the check passes only if filesInIdOrder() reports the ids as
        // gapless. A QVERIFY or QCOMPARE that fails in here records the failure and leaves this
        // helper, but the calling test runs on.
        bool idsFromOne = false;
        const QStringList tableFiles = filesInIdOrder(PageTable().file(), &idsFromOne);
        QVERIFY(idsFromOne);
        QCOMPARE(tooltips(), tableFiles);
        QList<int> expected;
        for (int i = 1; i <= tableFiles.size(); ++i)
            expected << i;
        QCOMPARE(labels(), expected);
    }
    // Takes the first page numbers, counted from 1: {1, 3, 5} gives m_files entries 0, 2 and 4.
    // selectRows() counts rows from 0 instead.
    QStringList filesOf(const QList<int>& pages) const {
        QStringList files;
        for (int n : pages)
            files << m_files.at(n - 1);
        return files;
    }
    // In viewport coordinates, which is what mouse events sent to the viewport and
    // dropDraggedItems() take.
    QPoint centre(int row) const { return m_list->visualItemRect(m_list->item(row)).center(); }
    // Sets the selection without moving the current item. A test that needs both calls
    // setCurrentItem() first, because that call changes the selection as well.
    void selectRows(const QList<int>& rows) {
        m_list->clearSelection();
        for (int r : rows)
            m_list->item(r)->setSelected(true);
    }
    // A pending edit of the open page, as the edits leave it.
    void makePendingEdit() {
        // An edit is pending when the file shown is not the page's own file. Just the state is set
        // up: no edit-1.bmp is written here.
        inside().shownFile() = m_env.home() + "/.dorvane_cache/edit-1.bmp";
        // undolist is a global, not a member of the window, so init() has to clear it along with
        // the window's fields.
        undolist = {inside().openPageFile().toUtf8()};
        inside().form()->save->setEnabled(true);
        inside().form()->undo->setEnabled(true);
    }
    // The commands that work on any open page, and those that only work on a page that is not line art.
    QList<QAction*> anyPageCommands() const {
        const Ui::DorvaneMainwindow* f = inside().form();
        return {f->transfer_left,   f->transfer_right,  f->action_merge_lr, f->action_merge_tb,
                f->action_split_lr, f->action_split_tb, f->ripewight,       f->action_cut,
                f->correct,         f->clearblackline};
    }
    QList<QAction*> adjustCommands() const {
        const Ui::DorvaneMainwindow* f = inside().form();
        return {f->brightness_set, f->contrast_set, f->gamma, f->sharpen, f->hot_pixel};
    }
    // Names the commands whose state is not `enabled`.
    static QStringList notInState(const QList<QAction*>& commands, bool enabled) {
        // Returning names instead of a bool lets a failed comparison with the empty list print
        // which commands were wrong.
        QStringList names;
        for (const QAction* command : commands) {
            if (command->isEnabled() != enabled)
                names << command->objectName();
        }
        return names;
    }
    // Ids start at 1, so 0 stands for no open page. The item pointer is checked too, since the
    // item it referred to has been deleted with its row.
    void verifyNoOpenPage() {
        QCOMPARE(inside().openPageId(), 0);
        QVERIFY(inside().shownFile().isEmpty());
        QVERIFY(inside().openPageFile().isEmpty());
        QVERIFY(inside().openItem() == nullptr);
        QVERIFY(undolist.isEmpty());
        QVERIFY(redolist.isEmpty());
        QVERIFY(!inside().form()->save->isEnabled());
        QVERIFY(!inside().form()->undo->isEnabled());
        QVERIFY(!inside().form()->redo->isEnabled());
        QCOMPARE(notInState(anyPageCommands() + adjustCommands(), false), QStringList());
    }

private Q_SLOTS:
    void initTestCase() {
        m_window = new DorvaneMainwindow;
        m_list = inside().form()->listWidget;
        m_window->show();
        // Item positions and mouse events need a window that is laid out and on screen, so the
        // tests wait for it here once.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanupTestCase() {
        PageTable().clear();
        m_list->clear();
        delete m_window;
    }
    // Qt Test runs this before each data row too, so the rows of a data-driven test do not see
    // each other's pages.
    void init() {
        PageTable().clear();
        m_list->clear();
        inside().openPageId() = 0;
        inside().openPageFile().clear();
        inside().shownFile().clear();
        m_files.clear();
        undolist.clear();
        redolist.clear();
    }

    void batchOfThreeOpensTheFirst() {
        QVERIFY(scan(3));
        QCOMPARE(labels(), (QList<int>{1, 2, 3}));
        QCOMPARE(m_list->item(0)->text(), QString("00001"));
        QCOMPARE(tooltips(), m_files);
        QCOMPARE(m_list->item(1)->sizeHint(), QSize(100, 100));
        // The flags are compared whole: Qt's default for a list item also includes
        // Qt::ItemIsDropEnabled, which page items must not have.
        QCOMPARE(m_list->item(1)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
        QCOMPARE(inside().openPageId(), 1);
        QCOMPARE(inside().shownFile(), m_files.at(0));
        QCOMPARE(inside().openPageFile(), m_files.at(0));
        QCOMPARE(inside().resolutionText(), QString::number(resolutionOf(1)));
        QCOMPARE(inside().openItem(), m_list->item(0));
        QVERIFY(inside().form()->transfer_left->isEnabled());
        QVERIFY(inside().form()->brightness_set->isEnabled());
        // Icons arrive after the items do, so the icon may be read only once this wait has
        // succeeded.
        QVERIFY(m_list->waitForThumbnails(10000));
        // A 40 by 30 page scaled to a height of 100 is 100 * 40 / 30 = 133 wide.
        QCOMPARE(m_list->item(2)->icon().availableSizes(), (QList<QSize>{QSize(133, 100)}));

        // The next batch's first page becomes the open page and the only selected one.
        QVERIFY(scan(2));
        // Three pages were there already, so the second batch gets ids 4 and 5 and opens 4, which
        // sits in row 3.
        QCOMPARE(inside().openPageId(), 4);
        QCOMPARE(m_list->selectedItems(), (QList<QListWidgetItem*>{m_list->item(3)}));
        QVERIFY(m_list->item(0)->flags() & Qt::ItemIsSelectable);
        verifyListMatchesTable();
    }

    void statusLineOfTheOpenPage_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sizeText");
        // Units are decimal: 2,500,000 / 1,000,000 = 2.5 MB.
        QTest::newRow("2,500,000 bytes") << qint64(2500000) << "2.5 MB（2500000byte）";
        // The unit follows from the byte count before rounding: 999,999 is under a million, so it
        // stays in KB, and 999.999 with one decimal reads 1000.0.
        QTest::newRow("999,999 bytes") << qint64(999999) << "1000.0 KB（999999byte）";
    }
    void statusLineOfTheOpenPage() {
        QFETCH(qint64, size);
        QFETCH(QString, sizeText);
        QVERIFY(scan(2));
        // Bytes after the end of the JPEG data do not disturb the decoder; they set the file size exactly.
        QFile file(m_files.at(1));
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray(int(size - file.size()), '\0'));
        // Closing flushes the padding, so the window finds the full size on disk when it opens the
        // page.
        file.close();
        // A real click makes the item current before the slot runs. Calling the slot directly
        // skips that step, so the test does it by hand.
        m_list->setCurrentItem(m_list->item(1));
        m_window->on_listWidget_itemClicked(m_list->item(1));
        QVERIFY(settle());
        const QString expected =
            "file：IMAGE-0002.jpg，width：40，high：30，resolution：302，size：" + sizeText;
        QCOMPARE(inside().statusText(), expected);
        QCOMPARE(m_window->statusBar()->currentMessage(), expected);
    }

    // A page file cut short is shown as far as it goes, and the status line says that part of it is missing.
    void cutPageIsShownAndNamedAsSuch() {
        QVERIFY(scan(2));
        // Cut halfway through the picture data, after the whole header.
        QFile file(m_files.at(1));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        // FF DA is the JPEG marker that starts the scan, where the compressed picture data follows
        // the headers.
        const int scan = int(bytes.indexOf("\xff\xda"));
        // indexOf() gives -1 when the marker is absent, which would put the cut below in the wrong
        // place.
        QVERIFY(scan > 0);
        // Keeps the headers and half of what follows: with the marker at 600 in a file of 1000
        // bytes, the cut falls at 800.
        QVERIFY(QFile::resize(m_files.at(1), (scan + bytes.size()) / 2));
        m_list->setCurrentItem(m_list->item(1));
        m_window->on_listWidget_itemClicked(m_list->item(1));
        QVERIFY(settle());
        QCOMPARE(inside().openPageId(), 2);
        // The header is whole, so the picture keeps its full dimensions although part of its data
        // is gone.
        QCOMPARE(inside().pageView()->image().size(), QSize(40, 30));
        const QString status = inside().statusText();
        QVERIFY2(status.startsWith("file：IMAGE-0002.jpg，width：40，high：30"), qPrintable(status));
        QVERIFY2(status.endsWith(m_files.at(1) + " is cut short: part of the page is missing from the file"),
                 qPrintable(status));
    }

    void clickingTheOpenPageKeepsAPendingEdit() {
        QVERIFY(scan(3));
        makePendingEdit();
        const QString pending = inside().shownFile();
        // Emptied first, so that the status line found after the click must have been put there by
        // the click.
        m_window->statusBar()->clearMessage();
        m_window->on_listWidget_itemClicked(m_list->item(0));
        QVERIFY(settle());
        // Reading page 1 again would have put its own file here in place of the edit.
        QCOMPARE(inside().shownFile(), pending);
        QCOMPARE(undolist.size(), 1);
        QVERIFY(inside().form()->save->isEnabled());
        QCOMPARE(m_window->statusBar()->currentMessage(), inside().statusText());

        // Another page drops the edit.
        m_list->setCurrentItem(m_list->item(2));
        m_window->on_listWidget_itemClicked(m_list->item(2));
        QVERIFY(settle());
        QCOMPARE(inside().openPageId(), 3);
        QCOMPARE(inside().shownFile(), m_files.at(2));
        QVERIFY(undolist.isEmpty());
        QVERIFY(!inside().form()->save->isEnabled());
        QVERIFY(!inside().form()->undo->isEnabled());
    }

    void openingPagesOfEveryKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("adjustable");
        // The columns are: can the file be decoded, and are the adjust commands offered. Line art
        // opens normally but gets no adjust commands; the damaged file gets neither group.
        QTest::newRow("colour JPEG") << "colour" << true << true;
        QTest::newRow("grey BMP") << "grey" << true << true;
        QTest::newRow("line-art BMP") << "lineart" << true << false;
        QTest::newRow("damaged file") << "damaged" << false << false;
    }
    void openingPagesOfEveryKind() {
        QFETCH(QString, kind);
        QFETCH(bool, readable);
        QFETCH(bool, adjustable);
        QVERIFY(scan(2));
        const QString page = folder() + "/page-" + kind + ".bmp";
        if (kind == "colour") {
            QVERIFY(writePage(page, 7));
        } else if (kind == "grey") {
            // With a palette in which entry i is grey level i, the fill with index 200 gives a
            // page of grey 200.
            QList<QRgb> greys;
            for (int i = 0; i < 256; ++i)
                greys << qRgb(i, i, i);
            QImage image(64, 48, QImage::Format_Indexed8);
            image.setColorTable(greys);
            image.fill(200);
            QVERIFY(image.save(page, "BMP"));
        } else if (kind == "lineart") {
            // One bit per pixel is what makes this page line art.
            QImage image(64, 48, QImage::Format_Mono);
            image.fill(1);
            QVERIFY(image.save(page, "BMP"));
        } else {
            QFile broken(page);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            // Begins with the BMP signature but has no valid header after it, so decoding has to
            // fail.
            broken.write("BM broken");
        }
        PageRow row;
        row.path = folder();
        row.filename = page;
        row.type = "bmp";
        row.resolution = 200;
        // scan(2) used ids 1 and 2, so this row must get 3. The page is added without scan() and
        // is not in m_files.
        QCOMPARE(PageTable().append(row), 3);
        m_window->add_listweight(3, page, true);
        QVERIFY(settle());
        // A page that cannot be read still becomes the open page; what differs is the commands and
        // the message.
        QCOMPARE(inside().openPageId(), 3);
        QCOMPARE(inside().openPageFile(), page);
        QCOMPARE(notInState(anyPageCommands(), readable), QStringList());
        QCOMPARE(notInState(adjustCommands(), adjustable), QStringList());
        if (!readable)
            QVERIFY(m_window->statusBar()->currentMessage().contains("cannot be read"));
        else
            QVERIFY(
                m_window->statusBar()->currentMessage().startsWith("file：page-" + kind + ".bmp，width："));
    }

    void deletePagesTwoAndFourOfFive() {
        QVERIFY(scan(5));
        // Page 1 is open with an edit pending; it is opened afresh after the delete, which drops the edit.
        makePendingEdit();
        // The current row is page 2 while page 1 is open, so the delete must tell the two apart.
        // selectRows() follows because setCurrentItem() alters the selection.
        m_list->setCurrentItem(m_list->item(1));
        selectRows({1, 3});
        MessageBoxAnswerer answerer;
        // The answer is set before deleteImage(), because that call does not return until its
        // message box has been answered.
        answerer.clickStandard(QMessageBox::Yes);
        m_window->deleteImage();
        QVERIFY(settle());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QString("Prompt of delete"));
        QCOMPARE(answerer.seen().first().text, QString("Do you want to delete the selected image?"));
        QCOMPARE(answerer.seen().first().defaultButton, QString("Yes"));

        QCOMPARE(tooltips(), filesOf({1, 3, 5}));
        // Pages 1, 3 and 5 now have the ids 1, 2 and 3, and the labels must have followed.
        verifyListMatchesTable();
        QCOMPARE(existing(m_files), filesOf({1, 3, 5}));
        QCOMPARE(inside().openPageId(), 1);
        QCOMPARE(inside().shownFile(), m_files.at(0));
        QVERIFY(undolist.isEmpty());
        QVERIFY(!inside().form()->save->isEnabled());
        // A click on row 1 opens the old page 3, which now has id 2.
        m_list->setCurrentItem(m_list->item(1));
        m_window->on_listWidget_itemClicked(m_list->item(1));
        QVERIFY(settle());
        QCOMPARE(inside().openPageFile(), m_files.at(2));
    }

    void deletePromptsAndRefusal_data() {
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("nothing selected") << false << "Please select the image you want to delete";
        QTest::newRow("answered No") << true << "Do you want to delete the selected image?";
    }
    void deletePromptsAndRefusal() {
        QFETCH(bool, select);
        QFETCH(QString, expectedText);
        QVERIFY(scan(3));
        m_list->clearSelection();
        if (select)
            selectRows({2});
        MessageBoxAnswerer answerer;
        // With nothing selected the box is a plain notice with OK; with page 3 selected it is the
        // question, answered No. Neither case may change the list or the files.
        answerer.clickStandard(select ? QMessageBox::No : QMessageBox::Ok);
        m_window->deleteImage();
        QVERIFY(settle());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().text, expectedText);
        QCOMPARE(answerer.seen().first().title, QString(select ? "Prompt of delete" : "Prompt"));
        QCOMPARE(tooltips(), m_files);
        QCOMPARE(existing(m_files), m_files);
    }

    void deletingEveryPageResetsTheOpenPage() {
        QVERIFY(scan(3));
        makePendingEdit();
        m_list->setCurrentItem(m_list->item(0));
        selectRows({0, 1, 2});
        // DeleteImage() with a null item deletes the selected pages and asks nothing. The prompt
        // belongs to deleteImage(), which differs only in its first letter.
        m_window->DeleteImage(nullptr);
        QVERIFY(settle());
        QCOMPARE(m_list->count(), 0);
        QVERIFY(existing(m_files).isEmpty());
        verifyNoOpenPage();
    }

    void deleteOfOneItemOpensThePageBeforeIt() {
        // The way merge deletes the later of its two pages.
        QVERIFY(scan(4));
        m_list->setCurrentItem(m_list->item(2));
        m_window->on_listWidget_itemClicked(m_list->item(2));
        QVERIFY(settle());
        makePendingEdit();
        // Given an item, DeleteImage() removes that page, whatever else is selected.
        m_window->DeleteImage(m_list->item(2));
        QVERIFY(settle());
        // The edit of the deleted page is gone with it: Save cannot write over a page that no longer exists.
        QVERIFY(undolist.isEmpty());
        QVERIFY(!inside().form()->save->isEnabled());
        QCOMPARE(inside().shownFile(), m_files.at(1));
        QCOMPARE(tooltips(), filesOf({1, 2, 4}));
        verifyListMatchesTable();
        // Page 3 was open and is gone, so page 2 in the row before it opens. Page 4 has moved up
        // to id 3.
        QCOMPARE(inside().openPageId(), 2);
        QCOMPARE(inside().openPageFile(), m_files.at(1));
    }

    void emptyRemovesEverythingAndRestartsAtOne() {
        QVERIFY(scan(4));
        makePendingEdit();
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Yes);
        m_window->clearImageList();
        QVERIFY(settle());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QString("Prompt of empty"));
        QCOMPARE(answerer.seen().first().text, QString("Clear the list?"));
        QCOMPARE(answerer.seen().first().defaultButton, QString("Yes"));
        QCOMPARE(m_list->count(), 0);
        QVERIFY(existing(m_files).isEmpty());
        // Empty removes the table's file itself, not just its rows.
        QVERIFY(!QFile::exists(PageTable().file()));
        verifyNoOpenPage();

        // Empty on an empty list only says so.
        answerer.clickStandard(QMessageBox::Ok);
        m_window->clearImageList();
        QVERIFY(settle());
        // The answerer keeps counting over both calls, so the second notice is the last of two
        // entries.
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().last().text, QString("List is empty"));

        // The table starts again at id 1. With the four old paths left in m_files, scan() would
        // expect id 5 and return false.
        m_files.clear();
        QVERIFY(scan(1));
        QCOMPARE(labels(), (QList<int>{1}));
        QCOMPARE(inside().openPageId(), 1);
    }

    void splitInsert_data() {
        QTest::addColumn<int>("afterRow"); // the new page goes right after this row's page (-1: first)
        QTest::newRow("at the start") << -1;
        QTest::newRow("in the middle") << 1;
        QTest::newRow("at the end") << 3;
    }
    void splitInsert() {
        QFETCH(int, afterRow);
        QVERIFY(scan(4));
        const QString added = folder() + "/split.jpg";
        QVERIFY(writePage(added, 9));
        // What split does: the row goes in at the id after the open page, then the list item follows.
        const int insertId = afterRow + 2;
        {
            // The block closes this connection before the window is told about the page, so the
            // row is already in the table by then.
            SqliteDatabase db(PageTable().file());
            // The leading :: is needed: inside this class the plain name means the test method.
            // The function returns 0 when the row went in and 1 when it did not.
            QCOMPARE(::splitInsert(db.handle(), insertId, folder().toUtf8().constData(),
                                   added.toUtf8().constData(), "jpg", 300),
                     0);
        }
        // While this flag is set, add_listweight() takes its first argument as the id of the page
        // to insert after. For afterRow 1 the new id is 3, the argument is 2 and the item lands in
        // row 2; for afterRow -1 the argument is 0 and the item comes first.
        inside().splitting() = true;
        m_window->add_listweight(insertId - 1, added, false);
        inside().splitting() = false;
        QStringList expected = m_files;
        expected.insert(insertId - 1, added);
        QCOMPARE(tooltips(), expected);
        verifyListMatchesTable();
    }

    void pagesThatDoNotFitRebuildTheList_data() {
        QTest::addColumn<bool>("split");
        QTest::newRow("a split whose row was not recorded") << true;
        QTest::newRow("a scanned page while the list has drifted") << false;
    }
    void pagesThatDoNotFitRebuildTheList() {
        QFETCH(bool, split);
        QVERIFY(scan(4));
        if (split) {
            const QString added = folder() + "/split.jpg";
            QVERIFY(writePage(added, 9));
            {
                // The split insert fails (another writer holds the table) ...
                SqliteDatabase locker(PageTable().file());
                // Takes SQLite's write lock at once, so another connection can still read but
                // cannot write until this one lets go.
                QVERIFY(locker.exec("BEGIN IMMEDIATE;"));
                SqliteDatabase db(PageTable().file());
                // Gives up after 100 ms, so the expected failure comes quickly.
                sqlite3_busy_timeout(db.handle(), 100);
                QCOMPARE(::splitInsert(db.handle(), 2, folder().toUtf8().constData(),
                                       added.toUtf8().constData(), "jpg", 300),
                         1);
            }
            // ... and its item arrives all the same.
            inside().splitting() = true;
            m_window->add_listweight(1, added, false);
            inside().splitting() = false;
            // The split page's file exists but has no row, so the rebuilt list must not show it.
            QCOMPARE(tooltips(), m_files);
        } else {
            // Deleting a QListWidgetItem takes it out of its list, which leaves three items
            // against four rows. The next scanned page, id 5, then no longer fits.
            delete m_list->item(1);
            QVERIFY(scan(1));
            QCOMPARE(tooltips(), m_files);
        }
        verifyListMatchesTable();
        // The split leaves page 1 open, while the scanned page is the first of its batch and opens
        // as 5.
        QCOMPARE(inside().openPageId(), split ? 1 : 5);
        // A rebuild replaces the items, so the window's pointer must lead to the new item and not
        // to a deleted one.
        QCOMPARE(inside().openItem(), m_list->item(inside().openPageId() - 1));
    }

    void reorderByDragOpensTheMovedPage_data() {
        QTest::addColumn<int>("pressedRow");
        QTest::newRow("pressed on page 3, now id 2") << 2;
        // The open page 1 is now id 2 and the pressed page takes id 1: the same id, but another page.
        QTest::newRow("pressed on page 2, now id 1 like the open page") << 1;
    }
    void reorderByDragOpensTheMovedPage() {
        QFETCH(int, pressedRow);
        QVERIFY(scan(5));
        selectRows({1, 2});
        // The press settles which pages are dragged: the pressed page is part of the selection, so
        // pages 2 and 3 move together.
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, centre(pressedRow));
        // Dropping on page 1 puts both in front of it. The drop and finishDrag() are called
        // directly, in the order a drag would run them.
        QVERIFY(m_list->dropDraggedItems(centre(0)));
        m_list->finishDrag(Qt::MoveAction);
        QVERIFY(settle());
        QCOMPARE(tooltips(), filesOf({2, 3, 1, 4, 5}));
        verifyListMatchesTable();
        // The pressed page is the open page under its new id.
        QCOMPARE(inside().openPageId(), pressedRow);
        // pressedRow serves as two numbers. Pages 2 and 3 each move up one row, so a page from row
        // 2 ends with id 2, while index 2 in m_files still names old page 3.
        QCOMPARE(inside().openPageFile(), m_files.at(pressedRow));
        QCOMPARE(inside().shownFile(), m_files.at(pressedRow));
        QCOMPARE(m_list->currentItem(), m_list->item(pressedRow - 1));
        // The box shown while the reorder runs must be gone when it is done.
        QVERIFY(!inside().waitingDialog()->isVisible());
    }

    void failedChangesRebuildTheListFromTheTable_data() {
        QTest::addColumn<bool>("clear");
        QTest::newRow("delete") << false;
        QTest::newRow("empty") << true;
    }
    void failedChangesRebuildTheListFromTheTable() {
        QFETCH(bool, clear);
        QVERIFY(scan(5));
        // The list has drifted from the table (an item lost); the failed change must not leave it so.
        delete m_list->item(4);
        SqliteDatabase locker(PageTable().file());
        // Holds the write lock until locker.close(), after settle(), so the change meets it for
        // its whole run and fails.
        QVERIFY(locker.exec("BEGIN IMMEDIATE;"));
        if (clear) {
            m_window->ClearList();
            QVERIFY(settle());
        } else {
            selectRows({1});
            m_window->DeleteImage(nullptr);
            QVERIFY(settle());
        }
        locker.close();
        // No page file may be deleted when the table still lists it.
        QCOMPARE(existing(m_files), m_files);
        // All five pages are back, including the one whose item was removed above.
        QCOMPARE(tooltips(), m_files);
        verifyListMatchesTable();
        QVERIFY(m_window->statusBar()->currentMessage().startsWith("The pages could not be deleted"));
        // The open page is still page 1, and the item it points at is alive.
        QCOMPARE(inside().openPageId(), 1);
        QCOMPARE(inside().openItem(), m_list->item(0));
    }

    void contextMenuEntries_data() {
        QTest::addColumn<bool>("onItem");
        QTest::addColumn<bool>("pageOpen");
        QTest::addColumn<bool>("enabled");
        // A click on a page is enough to enable the entries, even with no page open. On the empty
        // area it depends on the open page.
        QTest::newRow("on a page") << true << false << true;
        QTest::newRow("empty area, a page open") << false << true << true;
        QTest::newRow("empty area, no page open") << false << false << false;
    }
    void contextMenuEntries() {
        QFETCH(bool, onItem);
        QFETCH(bool, pageOpen);
        QFETCH(bool, enabled);
        QVERIFY(scan(2));
        // Just the open page is reset; both items stay in the list, so the entries cannot be
        // following the item count.
        if (!pageOpen)
            inside().openPageId() = 0;
        const QRect last = m_list->visualItemRect(m_list->item(1));
        // 40 pixels below the last item no item is hit, which makes this the empty area.
        const QPoint pos = onItem ? centre(0) : QPoint(last.center().x(), last.bottom() + 40);
        // The pointer is where the click is; the menu opens there, on the screen.
        const QPoint onScreen = m_list->viewport()->mapToGlobal(pos);
        // The click event carries its own position and does not move the pointer, so the pointer
        // is placed separately.
        QCursor::setPos(onScreen);
        QTest::mouseClick(m_list->viewport(), Qt::RightButton, {}, pos);
        QVERIFY(inside().pageMenu()->isVisible());
        QCOMPARE(inside().pageMenu()->pos(), onScreen);
        QCOMPARE(inside().deleteEntry()->isEnabled(), enabled);
        QCOMPARE(inside().emptyEntry()->isEnabled(), enabled);
        QCOMPARE(inside().exportEntry()->isEnabled(), enabled);
        // An open popup would take the mouse input of the next data row.
        inside().pageMenu()->hide();
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so its moc output must be included below for
// the program to link.
QTEST_MAIN(TestPageListSlots)
#include "test_pagelistslots.moc"
