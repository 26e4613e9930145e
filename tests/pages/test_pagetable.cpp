// The page-table operations on real SQLite files: renumbering, deletes with file removal, the split insert,
// reordering, emptying, and the faults that must never lose a row or a page file.
#include "PageTestData.h"
#include "TestEnvironment.h"
#include "common/FixedPaths.h"
#include "common/SqliteDatabase.h"
#include "pages/PageTable.h"
#include "pages/SplitInsert.h"

#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace PageTestData;

namespace {

// The data tables carry these values as int, and the tests cast them back before handing them to
// run().
enum class Operation { Delete, Reorder, Insert, SplitInsertCall, Clear };
// The first two faults come from the Authorizer on the connection that does the work.
// WriteLockHeld needs a second connection that sits in a write transaction.
enum class Fault { RefillDeniedAfterDrop, DeleteDenied, WriteLockHeld };

// Denies the refill of `scanimage` once it has been dropped, or every DELETE on it.
struct Authorizer {
    Fault fault;
    // Stays true once set, so an insert into `scanimage` before the drop passes and one after it
    // is refused. The faults test also reads it to prove how far the operation got.
    bool dropped = false;
    // SQLite calls this while it prepares a statement, so a denial makes the prepare fail before
    // the statement changes a row. `self` is the pointer that was given to sqlite3_set_authorizer.
    static int check(void* self, int action, const char* arg1, const char*, const char*, const char*) {
        auto* a = static_cast<Authorizer*>(self);
        // Some actions, SQLITE_SELECT among them, come with a null first argument. For a drop, an
        // insert or a delete it is the table's name, so work on `tmp` or on the schema table is
        // let through.
        const bool pageTable = arg1 && qstrcmp(arg1, "scanimage") == 0;
        if (action == SQLITE_DROP_TABLE && pageTable)
            a->dropped = true;
        if (a->fault == Fault::RefillDeniedAfterDrop && action == SQLITE_INSERT && pageTable && a->dropped)
            return SQLITE_DENY;
        if (a->fault == Fault::DeleteDenied && action == SQLITE_DELETE && pageTable)
            return SQLITE_DENY;
        return SQLITE_OK;
    }
};

// The tests spell these values out in their expected rows as "|jpg|200", so a change here has to
// be made there too. The id keeps its default; the table gives out the real one.
PageRow newRow(const QString& file) {
    PageRow row;
    row.path = QFileInfo(file).absolutePath();
    row.filename = file;
    row.type = "jpg";
    row.resolution = 200;
    return row;
}

// Runs one operation on a table of five pages; the authorizer, when given, is put on its connection.
bool run(Operation op, PageTable& table, const QString& newFile, Authorizer* authorizer) {
    // The ids and positions below assume pages 1 to 5. Apart from the split insert, the cases
    // ignore `authorizer`: PageTable opens its own connection, which the caller reaches through
    // setConnectionHook().
    switch (op) {
    case Operation::Delete:
        return table.deletePages({2, 4});
    case Operation::Reorder:
        return table.reorder({5, 4, 3, 2, 1});
    case Operation::Insert:
        return table.insertAt(3, newRow(newFile));
    case Operation::Clear:
        return table.clear();
    // splitInsert() works on a bare connection, so the table's busy timeout and hook do not reach
    // it. Both are set up here by hand, with the same 150 ms that the faults test gives the table.
    case Operation::SplitInsertCall: {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(table.file()).constData(), &db);
        sqlite3_busy_timeout(db, 150);
        if (authorizer)
            sqlite3_set_authorizer(db, &Authorizer::check, authorizer);
        // A named array keeps the UTF-8 bytes alive for as long as splitInsert() may read the
        // pointer.
        const QByteArray file = newFile.toUtf8();
        const int rc = splitInsert(db, 3, "/pages", file.constData(), "jpg", 200);
        sqlite3_close(db);
        // splitInsert() reports success as 0, while the PageTable methods return true; this brings
        // both to one meaning.
        return rc == 0;
    }
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The tests share one environment, so each one builds the table state that it needs.
class TestPageTable : public QObject {
    Q_OBJECT

private:
    TestEnvironment m_env;
    QString m_folder;
    // Page n's file is at index n - 1. The list keeps the order in which the pages were added and
    // is not touched by a delete or reorder, so it can tell which old page a renumbered row came
    // from.
    QStringList m_files;

    // Page n's row without its id, as addPages wrote it.
    QString pageRow(int n) const {
        // The folder and the file go in with one arg() call, so a percent sign followed by a digit
        // in the folder name is not filled in by the file name. freshTable() must have run, as
        // m_files is empty before it.
        return QString("%1|%2|jpg|%3").arg(m_folder, m_files.at(n - 1)).arg(resolutionOf(n));
    }
    // The rows a table should hold, in this order, with ids running 1..n.
    static QStringList numbered(const QStringList& rows) {
        // The size is read before the row is appended, so the first row gets 1: {"a", "b"} becomes
        // {"1|a", "2|b"}.
        QStringList out;
        for (const QString& row : rows)
            out << QString::number(out.size() + 1) + '|' + row;
        return out;
    }
    // Takes old page numbers in their expected new order. rowsOf({1, 3, 5}) gives ids 1, 2 and 3
    // with the contents of the old pages 1, 3 and 5.
    QStringList rowsOf(const QList<int>& pages) const {
        QStringList rows;
        for (int n : pages)
            rows << pageRow(n);
        return numbered(rows);
    }

    PageTable freshTable(int pages = 5) {
        PageTable table;
        // clear() finds the page files through the rows, so it must run before the table file is
        // removed. The removal then takes away a table that clear() could not empty, for instance
        // after a failed test.
        table.clear();
        QFile::remove(table.file());
        m_files = addPages(table, m_folder, pages);
        return table;
    }

private Q_SLOTS:
    // Runs before each test and again before each of its data rows. The non-ASCII folder name
    // takes the encoding of paths through every test that uses a page file.
    void init() { m_folder = m_env.home() + "/scan-image/页面"; }

    void appendsRunFromOneInIdOrder() {
        PageTable table = freshTable(3);
        // A table built without a path works on the fixed one.
        QCOMPARE(table.file(), FixedPaths::pageTableFile());
        QList<PageRow> rows;
        QVERIFY(table.readRows(rows));
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rows.at(i).id, i + 1);
            QCOMPARE(rows.at(i).filename, m_files.at(i));
            QCOMPARE(rows.at(i).resolution, resolutionOf(i + 1));
        }
        QCOMPARE(table.row(2)->filename, m_files.at(1));
        QVERIFY(!table.row(9));
    }

    void missingTableFileReadsEmpty() {
        PageTable table(m_env.home() + "/nowhere/scanimage.db");
        // The list starts with one row in it, so the check for an empty list shows that readRows()
        // clears what the caller passed in.
        QList<PageRow> rows{PageRow{}};
        QVERIFY(table.readRows(rows));
        QVERIFY(rows.isEmpty());
        // Reading must not leave a table file behind.
        QVERIFY(!QFile::exists(table.file()));
        QVERIFY(!table.row(1));
    }

    void deletePages_data() {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<int>>("kept"); // old page numbers in their new id order
        QTest::newRow("pages 2 and 4 of five") << QList<int>{2, 4} << QList<int>{1, 3, 5};
        // The order in which the ids are given must not change the result.
        QTest::newRow("given last first") << QList<int>{4, 2} << QList<int>{1, 3, 5};
        QTest::newRow("first") << QList<int>{1} << QList<int>{2, 3, 4, 5};
        QTest::newRow("last") << QList<int>{5} << QList<int>{1, 2, 3, 4};
        QTest::newRow("all") << QList<int>{1, 2, 3, 4, 5} << QList<int>{};
        // An id that matches no row is no error: the call succeeds, removes nothing and keeps the
        // numbering.
        QTest::newRow("an id without a row") << QList<int>{9} << QList<int>{1, 2, 3, 4, 5};
    }
    void deletePages() {
        QFETCH(QList<int>, ids);
        QFETCH(QList<int>, kept);
        PageTable table = freshTable();
        QStringList removed;
        QVERIFY2(table.deletePages(ids, &removed), qPrintable(table.lastError()));

        QStringList expectedFiles;
        for (int page : kept)
            expectedFiles << m_files.at(page - 1);
        // Every column of every kept row, in the old order, under the new ids.
        QCOMPARE(rowTexts(table.file()), rowsOf(kept));
        // `kept` is in rising order in each data row, so the expected files stand in the same
        // order as m_files.
        QCOMPARE(existing(m_files), expectedFiles);
        // Deleting 2 and 4 keeps three rows and reports two files; the unknown id 9 keeps five and
        // reports none.
        QCOMPARE(removed.size(), 5 - kept.size());
        QVERIFY(!tableExists(table.file(), "tmp"));
        // The counter restarted with the rebuild: the next page continues the run 1..n.
        QCOMPARE(table.append(newRow(m_folder + "/next.jpg")), kept.size() + 1);
    }

    void deleteOfAPageWhoseFileIsGone() {
        PageTable table = freshTable();
        // The row must go even though there is no file left to remove; the old pages 4 and 5 move
        // up to ids 3 and 4.
        QVERIFY(QFile::remove(m_files.at(2)));
        QVERIFY(table.deletePages({3}));
        QCOMPARE(rowTexts(table.file()), rowsOf({1, 2, 4, 5}));
    }

    void deleteKeepsAFileThatAnotherPageStillNames() {
        PageTable table = freshTable(2);
        // A later page saved over the name of page 1 (overwrite on): both rows name one file.
        QCOMPARE(table.append(newRow(m_files.at(0))), 3);
        QStringList removed;
        QVERIFY(table.deletePages({1}, &removed));
        // Row 3 still names the file of page 1, so the delete takes the row, leaves the file and
        // reports nothing as removed.
        QVERIFY(removed.isEmpty());
        QVERIFY(QFile::exists(m_files.at(0)));
        // The old page 2 is now id 1 and the appended row id 2. Its resolution of 200 comes from
        // newRow(), not from resolutionOf().
        QCOMPARE(rowTexts(table.file()), numbered({pageRow(2), m_folder + '|' + m_files.at(0) + "|jpg|200"}));
    }

    // Delete and Empty remove only regular files that the program saved: a row that names anything else
    // (a path with "..", a file outside its save folder, a file that is no page, a link, a folder, a relative
    // path) loses its row, but that file stays, and keptFiles() says why. A page file beside it still goes.
    void onlySavedPageFilesAreRemoved_data() {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("reason");
        const struct {
            const char* trouble;
            const char* reason;
        } troubles[] = {
            {"dot dot", "is not a full path without . or .. in it"},
            {"outside the save folder", "does not lie in the page's save folder"},
            {"not a page file", "is not a page file"},
            {"link", "is a link"},
            {"folder", "is not a regular file"},
            {"relative path", "is not a full path without . or .. in it"},
        };
        // Two ways to remove times six kinds of trouble gives twelve data rows.
        for (bool clear : {false, true})
            for (const auto& t : troubles)
                QTest::addRow("%s, %s", clear ? "empty" : "delete", t.trouble)
                    << clear << t.trouble << t.reason;
    }
    void onlySavedPageFilesAreRemoved() {
        QFETCH(bool, clear);
        QFETCH(QString, trouble);
        QFETCH(QString, reason);
        // Page 1 is an ordinary page that must be removed. The row with the trouble is appended as
        // page 2.
        PageTable table = freshTable(1);
        const QString elsewhere = m_env.home() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        const QString victim = elsewhere + "/photo.jpg";
        QVERIFY(writePage(victim, 7));
        PageRow row = newRow(victim);
        // newRow() had set the path to the folder of the victim. With the save folder put in its
        // place, the row is already the "outside the save folder" case, which is why that case has
        // no branch below.
        row.path = m_folder;
        QString untouched = victim; // what must still be there afterwards
        if (trouble == "dot dot") {
            // m_folder lies two levels below the home folder, so the two ".." lead back there and
            // the name reaches the victim.
            row.filename = m_folder + "/../../elsewhere/photo.jpg";
        } else if (trouble == "not a page file") {
            // Path and file name agree here, so the folder rule is met and the refusal has to come
            // from the kind of file.
            untouched = elsewhere + "/.profile";
            QVERIFY(writePage(untouched, 8));
            row.path = elsewhere;
            row.filename = untouched;
        } else if (trouble == "link") {
            // The link has a page's name and lies in the save folder, but leads to the victim.
            // Both the link and its target must survive.
            row.filename = m_folder + "/link.jpg";
            // QFile::link() fails when the name is taken. The delete row and the empty row use the
            // same link name, so the second finds the link of the first; removing it leaves the
            // target alone.
            QFile::remove(row.filename); // left by the row before, as it must be
            QVERIFY(QFile::link(victim, row.filename));
        } else if (trouble == "folder") {
            untouched = m_folder + "/folder.jpg";
            QVERIFY(QDir().mkpath(untouched));
            row.filename = untouched;
        } else if (trouble == "relative path") {
            row.filename = "photo.jpg";
            row.path = ".";
        }
        QCOMPARE(table.append(row), 2);

        QStringList removed;
        QVERIFY2(clear ? table.clear(&removed) : table.deletePages({1, 2}, &removed),
                 qPrintable(table.lastError()));
        // m_files holds page 1 alone, so this also shows that the kept file is not reported as
        // removed.
        QCOMPARE(removed, m_files);
        QVERIFY(!QFileInfo::exists(m_files.at(0)));
        QCOMPARE(table.keptFiles().size(), 1);
        // The message must hold the file name exactly as the row had it, a space and the reason.
        QVERIFY2(table.keptFiles().at(0).contains(row.filename + " " + reason),
                 qPrintable(table.keptFiles().at(0)));
        QVERIFY(QFileInfo::exists(untouched));
        // QFileInfo::exists() follows links, so the check above speaks for the target. This one
        // looks at the link itself.
        if (trouble == "link")
            QVERIFY(QFileInfo(row.filename).isSymLink());
        // Keeping the file does not keep the row: both rows are gone.
        QVERIFY(filesInIdOrder(table.file()).isEmpty());
    }

    void insert_data() {
        QTest::addColumn<int>("insert");
        QTest::addColumn<bool>("throughSplitInsert");
        // The id asked for, less one, as ids start at 1 and list indexes at 0.
        QTest::addColumn<int>("newRowAt"); // index of the new row in id order
        QTest::newRow("at the start") << 1 << false << 0;
        // Inserting at 3 gives the new row id 3 and moves the old pages 3, 4 and 5 to ids 4, 5 and
        // 6.
        QTest::newRow("in the middle") << 3 << false << 2;
        // Six is one past the last of five pages, so the new row goes behind them and no page
        // moves.
        QTest::newRow("at the end") << 6 << false << 5;
        QTest::newRow("split insert at the start") << 1 << true << 0;
        QTest::newRow("split insert in the middle") << 3 << true << 2;
        QTest::newRow("split insert at the end") << 6 << true << 5;
    }
    void insert() {
        QFETCH(int, insert);
        QFETCH(bool, throughSplitInsert);
        QFETCH(int, newRowAt);
        PageTable table = freshTable();
        const QString added = m_folder + "/added.jpg";
        if (throughSplitInsert) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(table.file()).constData(), &db), SQLITE_OK);
            QCOMPARE(splitInsert(db, insert, "/pages/", added.toUtf8().constData(), "jpg", 200), 0);
            sqlite3_close(db);
        } else {
            QVERIFY2(table.insertAt(insert, newRow(added)), qPrintable(table.lastError()));
        }
        QStringList expected;
        for (int n = 1; n <= m_files.size(); ++n)
            expected << pageRow(n);
        // insertAt() stores the path that newRow() took from the file name. splitInsert() stores
        // the path it is given, with its trailing slash.
        expected.insert(newRowAt,
                        (throughSplitInsert ? QString("/pages/") : m_folder) + '|' + added + "|jpg|200");
        QCOMPARE(rowTexts(table.file()), numbered(expected));
        QVERIFY(!tableExists(table.file(), "tmp"));
    }

    void splitInsertWithoutAConnectionFails() {
        // A null connection gives the error result 1 instead of a crash.
        QCOMPARE(splitInsert(nullptr, 1, "/a", "/a/b.jpg", "jpg", 300), 1);
    }

    void reorder_data() {
        QTest::addColumn<QList<int>>("order");
        // An order is accepted when it names each existing id exactly once; the refused rows break
        // this by a missing, a repeated, an unknown or an extra id.
        QTest::addColumn<bool>("accepted");
        // The list holds old ids in their new order, so old page 2 becomes id 1, 3 becomes 2 and 1
        // becomes 3.
        QTest::newRow("dragged 2 and 3 before 1") << QList<int>{2, 3, 1, 4, 5} << true;
        QTest::newRow("reversed") << QList<int>{5, 4, 3, 2, 1} << true;
        QTest::newRow("unchanged") << QList<int>{1, 2, 3, 4, 5} << true;
        QTest::newRow("a page missing") << QList<int>{2, 3, 1, 4} << false;
        QTest::newRow("a page twice") << QList<int>{2, 2, 1, 4, 5} << false;
        QTest::newRow("an unknown id") << QList<int>{2, 3, 1, 4, 9} << false;
        QTest::newRow("an extra id") << QList<int>{2, 3, 1, 4, 5, 6} << false;
    }
    void reorder() {
        QFETCH(QList<int>, order);
        QFETCH(bool, accepted);
        PageTable table = freshTable();
        QCOMPARE(table.reorder(order), accepted);
        // A refused order must leave the table as it was, so the rows are then expected in the
        // order 1 to 5.
        QCOMPARE(rowTexts(table.file()), rowsOf(accepted ? order : QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(existing(m_files), m_files);
    }

    void clearRemovesFilesAndTableAndRestartsAtOne() {
        PageTable table = freshTable();
        QStringList removed;
        QVERIFY(table.clear(&removed));
        QCOMPARE(removed, m_files);
        QVERIFY(existing(m_files).isEmpty());
        // Emptying takes away the table file itself, and the append below has to create it again.
        QVERIFY(!QFile::exists(table.file()));
        QCOMPARE(table.append(newRow(m_folder + "/again.jpg")), 1);
        // No file was written for again.jpg, so this clear also covers a row whose page file does
        // not exist.
        QVERIFY(table.clear());
        QVERIFY(table.clear()); // nothing left to clear is no failure
    }

    void staleScratchTableNeverLeaks_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("staleTable");
        // These rows have the columns of a page, so an operation that reused the old `tmp` would
        // carry them into the page table without an SQL error.
        const QString rows =
            "CREATE TABLE tmp(path,filename,type,resolution);"
            "INSERT INTO tmp VALUES('/x','/x/stale-1.jpg','jpg',1),('/x','/x/stale-2.jpg','jpg',1);";
        // With other columns, reusing the old `tmp` would fail instead of bringing in wrong rows.
        const QString otherColumns =
            "CREATE TABLE tmp(a INTEGER, b TEXT); INSERT INTO tmp VALUES(1,'stale');";
        QTest::newRow("delete, stale rows") << int(Operation::Delete) << rows;
        QTest::newRow("reorder, stale rows") << int(Operation::Reorder) << rows;
        QTest::newRow("insert, stale rows") << int(Operation::Insert) << rows;
        QTest::newRow("split insert, stale rows") << int(Operation::SplitInsertCall) << rows;
        QTest::newRow("reorder, other columns") << int(Operation::Reorder) << otherColumns;
        QTest::newRow("insert, other columns") << int(Operation::Insert) << otherColumns;
    }
    void staleScratchTableNeverLeaks() {
        QFETCH(int, operation);
        QFETCH(QString, staleTable);
        PageTable table = freshTable();
        {
            // The block closes this connection before the operation opens its own.
            SqliteDatabase db(table.file());
            QVERIFY(db.exec(staleTable.toUtf8().constData()));
        }
        const QString added = m_folder + "/added.jpg";
        QVERIFY2(run(Operation(operation), table, added, nullptr), qPrintable(table.lastError()));
        const QStringList files = filesInIdOrder(table.file());
        // From five pages, deleting two leaves 3, reordering keeps 5, and either insert makes 6.
        QCOMPARE(files.size(), operation == int(Operation::Delete)    ? 3
                               : operation == int(Operation::Reorder) ? 5
                                                                      : 6);
        for (const QString& file : files)
            QVERIFY2(!file.contains("stale"), qPrintable(file));
        QVERIFY(!tableExists(table.file(), "tmp"));
    }

    // Each fault must leave every row and every page file as it was; once the fault is gone the same
    // operation goes through.
    void faultsLoseNothing_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("fault");
        const struct {
            const char* name;
            Operation op;
            Fault fault;
        } cases[] = {
            {"delete, refill fails after the drop", Operation::Delete, Fault::RefillDeniedAfterDrop},
            {"reorder, refill fails after the drop", Operation::Reorder, Fault::RefillDeniedAfterDrop},
            {"insert, refill fails after the drop", Operation::Insert, Fault::RefillDeniedAfterDrop},
            {"split insert, refill fails after the drop", Operation::SplitInsertCall,
             Fault::RefillDeniedAfterDrop},
            {"delete, row delete refused", Operation::Delete, Fault::DeleteDenied},
            {"empty, row delete refused", Operation::Clear, Fault::DeleteDenied},
            {"delete, write lock held", Operation::Delete, Fault::WriteLockHeld},
            {"reorder, write lock held", Operation::Reorder, Fault::WriteLockHeld},
            {"insert, write lock held", Operation::Insert, Fault::WriteLockHeld},
            {"split insert, write lock held", Operation::SplitInsertCall, Fault::WriteLockHeld},
            {"empty, write lock held", Operation::Clear, Fault::WriteLockHeld},
        };
        for (const auto& c : cases)
            QTest::newRow(c.name) << int(c.op) << int(c.fault);
    }
    void faultsLoseNothing() {
        QFETCH(int, operation);
        QFETCH(int, fault);
        const auto op = Operation(operation);
        PageTable table = freshTable();
        // The lock is held by this same thread and is not released until after the call, so
        // waiting cannot help; the short timeout just lets the operation fail soon.
        table.setBusyTimeout(150);
        const auto before = snapshot(table.file());
        const QString added = m_folder + "/added.jpg";

        Authorizer authorizer{Fault(fault)};
        // Declared outside the branch so that the lock lasts through the operation and the checks
        // after it.
        SqliteDatabase locker;
        if (Fault(fault) == Fault::WriteLockHeld) {
            QVERIFY(locker.open(table.file()));
            // BEGIN IMMEDIATE takes the write lock at once, without changing a row, so the
            // snapshot stays comparable.
            QVERIFY(locker.exec("BEGIN IMMEDIATE;"));
        } else {
            // The hook holds a reference to the local authorizer and is taken off again before the
            // retry.
            table.setConnectionHook(
                [&authorizer](sqlite3* db) { sqlite3_set_authorizer(db, &Authorizer::check, &authorizer); });
        }
        QVERIFY(!run(op, table, added, Fault(fault) == Fault::WriteLockHeld ? nullptr : &authorizer));
        // The split insert does not go through the table, so it leaves no text in lastError().
        if (op != Operation::SplitInsertCall)
            QVERIFY(!table.lastError().isEmpty());

        // Read while the fault still stands (a reader is not blocked by the other writer's lock).
        QCOMPARE(snapshot(table.file()), before);
        QCOMPARE(existing(m_files), m_files);
        QVERIFY(QFile::exists(table.file()));
        // The scratch table has to be undone together with the rest of the operation.
        QVERIFY(!tableExists(table.file(), "tmp"));
        if (Fault(fault) == Fault::RefillDeniedAfterDrop)
            QVERIFY(authorizer.dropped); // the failure really came after the drop

        // Closing a connection with an open transaction rolls it back, which frees the write lock.
        locker.close();
        table.setConnectionHook({});
        QVERIFY2(run(op, table, added, nullptr), qPrintable(table.lastError()));
        // The retry must really change the table, or a call that did nothing would pass as
        // success.
        QVERIFY(snapshot(table.file()) != before);
    }

    void waitsForAShortLockInsteadOfFailing() {
        PageTable table = freshTable();
        // Another connection renames page 5 inside its write transaction and commits shortly after the
        // reorder has opened its connection. A reorder that waited for the lock works on the committed rows.
        std::atomic<bool> locked{false};
        // Set by the hook in the main thread and read by the holder, which starts its countdown to
        // the commit when it sees it.
        std::atomic<bool> reorderOpened{false};
        std::atomic<bool> committed{false};
        // A plain bool is enough: the hook writes it during reorder(), in the same thread that
        // checks it later.
        bool openedUnderTheLock = false;
        table.setConnectionHook([&](sqlite3*) {
            openedUnderTheLock = locked && !committed;
            reorderOpened = true;
        });
        // This name tells the two outcomes apart. A reorder that worked on rows read before the
        // commit would put the old name of page 5 first.
        const QString renamed = m_folder + "/renamed.jpg";
        std::thread holder([&] {
            SqliteDatabase db(table.file());
            db.exec("BEGIN IMMEDIATE;");
            {
                // The inner block ends the statement before the commit, and the new name stays
                // invisible to other connections until then.
                SqliteStatement rename(db, "UPDATE scanimage SET filename=? WHERE id=5;");
                rename.bind(1, renamed);
                rename.step();
            }
            // Set after the update, so the main thread does not start the reorder before the lock
            // is held and the row is changed.
            locked = true;
            // The limit lets the thread finish when the reorder does not open a connection, so the
            // test fails instead of hanging.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!reorderOpened && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The reorder meets the lock within this time; it is far shorter than the busy timeout.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            db.exec("COMMIT;");
            committed = true;
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!locked && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        // Without the lock the reorder is skipped, since its result would say nothing about
        // waiting.
        const bool ok = locked && table.reorder({5, 4, 3, 2, 1});
        // Releases the holder from its loop even when the reorder was skipped, so the join does
        // not have to sit out the time limit.
        reorderOpened = true;
        // Joined before the first check: a failing QVERIFY returns from the function, and
        // destroying a thread that is still joinable ends the program.
        holder.join();
        QVERIFY2(locked, "the other connection never took the lock");
        // Guards against a pass by luck: if the connection had been opened after the commit, the
        // reorder would have had no lock to wait for.
        QVERIFY(openedUnderTheLock);
        QVERIFY2(ok, qPrintable(table.lastError()));
        // Held back until the commit: the renamed page leads.
        QCOMPARE(filesInIdOrder(table.file()),
                 (QStringList{renamed, m_files[3], m_files[2], m_files[1], m_files[0]}));
    }
};

// Supplies a main() with a QCoreApplication, so the tests need no display. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPageTable)
#include "test_pagetable.moc"
