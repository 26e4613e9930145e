// Page-list figures at 1000 pages: the table operations with their rebuild through the scratch table, the
// list rebuild that follows, adding 1000 thumbnails, and how long the GUI thread stalls while a batch of
// 300-dpi colour pages arrives one by one. Prints figures only.
#include "mainwindow/QMyListWidget.h"
#include "pages/PageTable.h"
#include "pages/PageThumbnailLoader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The ids used further down derive from this: the single delete takes id 500 and the stepped
// delete takes 10, 20, ... 1000. The label "delete 100 pages" is true only while this stays 1000.
constexpr int Pages = 1000;

double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The page table of `count` pages, all naming copies of one small page file, written in one transaction.
void writeTable(const QString& dbFile, const QString& folder, int count, const QString& pageFile) {
    // Starting from no file makes the ids begin at 1 again, because SQLite keeps the AUTOINCREMENT
    // counter inside the database. The operations address pages by ids 1 to `count`.
    QFile::remove(dbFile);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dbFile).constData(), &db);
    // BEGIN stays open until the COMMIT after the loop, so the inserts share one commit instead of
    // each paying for its own.
    sqlite3_exec(db,
                 "BEGIN; CREATE TABLE IF NOT EXISTS scanimage(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                 "path VARCHAR(1024),filename VARCHAR(1024),type VARCHAR(16), resolution INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO scanimage(path,filename,type,resolution) VALUES(?,?,'jpg',300);", -1,
                       &stmt, nullptr);
    const QByteArray path = folder.toUtf8();
    for (int i = 1; i <= count; ++i) {
        const QString file = QString("%1/page-%2.jpg").arg(folder).arg(i, 4, 10, QChar('0'));
        // The page files outlive the table: the first call makes the copies (page-0001.jpg
        // onwards), later calls find them and only rewrite the rows.
        if (!QFile::exists(file))
            QFile::copy(pageFile, file);
        const QByteArray name = file.toUtf8();
        sqlite3_bind_text(stmt, 1, path.constData(), -1, SQLITE_TRANSIENT);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on
        // `name`, which is gone after this iteration.
        sqlite3_bind_text(stmt, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        // A stepped statement has to be reset before new values can be bound to it for the next
        // row.
        sqlite3_reset(stmt);
    }
    // Must come before the close: sqlite3_close refuses with SQLITE_BUSY while a prepared
    // statement is left.
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// What the main window does after a table change: every item removed and added again from the table.
double rebuildList(QMyListWidget& list, PageTable& table) {
    // Covers reading the rows, emptying the list and requesting the thumbnails. Waiting for the
    // icons is left to the callers, who time it themselves.
    QElapsedTimer timer;
    timer.start();
    QList<PageRow> rows;
    table.readRows(rows);
    list.clear();
    for (const PageRow& row : rows) {
        auto* item = new QListWidgetItem(QString::asprintf("%05d", row.id));
        item->setToolTip(row.filename);
        item->setSizeHint(QSize(100, 100));
        // The list owns the item from here on, and the clear() of the next rebuild deletes it.
        list.addItem(item);
        list.requestThumbnail(item, row.filename);
    }
    return ms(timer);
}

// Runs `add` once per page, each as its own event (as queued page signals arrive), and reports the longest
// gap between ticks of a 5 ms timer: how long the window could not react.
struct Responsiveness {
    double totalMs = 0;
    double longestStallMs = 0;
};
// Two timers share the GUI thread's event loop: `feeder` hands in the pages and `ticker` notes
// when it gets its turn. While `add` runs no tick can be delivered, so a slow `add` shows up as a
// long gap.
Responsiveness measureArrivals(int count, const std::function<void(int)>& add) {
    QElapsedTimer clock;
    QTimer ticker;
    // Zero is the moment the clock starts, so the wait for the first tick counts as a gap too.
    qint64 lastTick = 0;
    double longest = 0;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Ticks at 5 ms and then at 85 ms give a gap of 80 ms. An idle loop still reports about 5
        // ms, the timer's own interval, not 0.
        longest = std::max(longest, double(now - lastTick) / 1e6);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    int next = 0;
    QTimer feeder;
    // A zero interval fires on each pass of the event loop, which lets other events in between two
    // pages.
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        // The feeder can fire again after the last page before it is stopped; the check keeps
        // `add` from getting an index past the end.
        if (next < count)
            add(next++);
    });
    feeder.start();
    // Ends once the last page is handed in, not when work that `add` started elsewhere is done.
    while (next < count)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    feeder.stop();
    Responsiveness result;
    result.totalMs = ms(clock);
    result.longestStallMs = longest;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, which picks its platform plugin while it is constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // Set before the page table is created, as writeTable deletes and rewrites the file that
    // table.file() names.
    qputenv("HOME", QFile::encodeName(dir.path()));
    QApplication app(argc, argv);

    const QString folder = dir.path() + "/scan-image";
    QDir().mkpath(folder);
    const QString smallPage = folder + "/small.jpg";
    {
        QImage image(620, 877, QImage::Format_RGB32);
        image.fill(QColor(200, 120, 40));
        image.save(smallPage, "JPG");
    }
    PageTable table;

    std::printf("page-list figures at %d pages\n", Pages);
    struct Operation {
        const char* name;
        std::function<bool()> run;
    };
    // The lambdas hold references to `table` and `folder`, so both must outlive this array.
    const Operation operations[] = {
        {"delete one page", [&] { return table.deletePages({Pages / 2}); }},
        {"delete 100 pages",
         [&] {
             QList<int> ids;
             for (int id = 10; id <= Pages; id += 10)
                 ids << id;
             return table.deletePages(ids);
         }},
        {"reorder one page",
         [&] {
             // The order becomes 1000, 1, 2, ... 999: the last page moves to the front and every
             // other page shifts by one place.
             QList<int> order{Pages};
             for (int id = 1; id < Pages; ++id)
                 order << id;
             return table.reorder(order);
         }},
        {"split insert in the middle",
         [&] {
             PageRow row;
             row.path = folder;
             row.filename = folder + "/split.jpg";
             row.type = "jpg";
             row.resolution = 300;
             return table.insertAt(Pages / 2, row);
         }},
    };
    QMyListWidget list;
    list.setViewMode(QListView::IconMode);
    list.setIconSize(QSize(100, 70));
    list.resize(150, 700);
    for (const Operation& op : operations) {
        // Each operation gets a full table with ids 1 to 1000 again, whatever the one before
        // deleted or moved. Writing it stays outside the timing.
        writeTable(table.file(), folder, Pages, smallPage);
        QElapsedTimer timer;
        timer.start();
        const bool ok = op.run();
        const double tableMs = ms(timer);
        const double listMs = rebuildList(list, table);
        // Restarted after the rebuild, so the thumbnail figure is only the time beyond it.
        timer.restart();
        list.waitForThumbnails(120000);
        std::printf("  %-28s table %8.2f ms%s, list rebuild %8.2f ms, its thumbnails %8.2f ms more\n",
                    op.name, tableMs, ok ? "" : " (FAILED)", listMs, ms(timer));
    }

    // 1000 thumbnails added at once (a list rebuild of a full table).
    writeTable(table.file(), folder, Pages, smallPage);
    {
        QElapsedTimer timer;
        timer.start();
        // Unlike in the loop above, the timer runs on through the wait, so the second figure
        // includes the rebuild.
        const double listMs = rebuildList(list, table);
        list.waitForThumbnails(120000);
        std::printf("  add %d thumbnails: GUI thread %.2f ms, all icons set after %.2f ms\n", Pages, listMs,
                    ms(timer));
    }

    // A batch of 100 pages of 300-dpi colour (A4, 2480 x 3508) arriving one by one.
    const int batch = 100;
    const QString bigPage = folder + "/a4-300dpi.jpg";
    {
        QImage image(2480, 3508, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            // Format_RGB32 keeps each pixel as one 32-bit QRgb, which is what makes this cast
            // valid.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 7) & 255, (y * 3) & 255, ((x + y) * 5) & 255);
        }
        image.save(bigPage, "JPG", 90);
    }
    QStringList bigFiles;
    for (int i = 0; i < batch; ++i) {
        const QString file = QString("%1/big-%2.jpg").arg(folder).arg(i);
        // Every page has a file of its own, so each arrival reads and decodes a separate file.
        QFile::copy(bigPage, file);
        bigFiles << file;
    }
    std::printf("batch of %d pages of 300-dpi colour (%lld bytes each) arriving one by one:\n", batch,
                QFileInfo(bigPage).size());
    {
        QMyListWidget blocking;
        const Responsiveness r = measureArrivals(batch, [&](int i) {
            // Decoding the whole page in the GUI thread, then scaling it down.
            QPixmap pixmap(bigFiles.at(i));
            // Passing the list as parent adds the item to it, so no addItem is needed.
            auto* item = new QListWidgetItem(QString::asprintf("%05d", i + 1), &blocking);
            // The size comes from the thumbnail loader's own rule, applied to the full page size.
            item->setIcon(QIcon(pixmap.scaled(PageThumbnailLoader::thumbnailSize(pixmap.size()))));
        });
        std::printf("  decoded in the GUI thread:   %9.2f ms in all, longest stall %8.2f ms\n", r.totalMs,
                    r.longestStallMs);
    }
    {
        QMyListWidget responsive;
        QElapsedTimer all;
        // Runs from the first request until the wait returns, while r.totalMs covers just the
        // handing in.
        all.start();
        const Responsiveness r = measureArrivals(batch, [&](int i) {
            auto* item = new QListWidgetItem(QString::asprintf("%05d", i + 1), &responsive);
            responsive.requestThumbnail(item, bigFiles.at(i));
        });
        responsive.waitForThumbnails(120000);
        std::printf("  decoded off the GUI thread:  %9.2f ms to add, longest stall %8.2f ms, all icons after "
                    "%.2f ms\n",
                    r.totalMs, r.longestStallMs, ms(all));
    }
    return 0;
}
