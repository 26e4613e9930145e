// The save thread on its own: this test plays the scan side of the page hand-off (publish a page, post
// mutex_save, wait for mutex_scan) and checks page files, rows of a real page table and the user log.
#include "TestEnvironment.h"
#include "TinyFileSystem.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/SqliteDatabase.h"
#include "pages/PageTableSchema.h"
#include "scanning/CSaveImageThread.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include <semaphore.h>

namespace {

struct Row {
    int id;
    QString path;
    QString filename;
    QString type;
    int resolution;
};

QList<Row> tableRows() {
    QList<Row> rows;
    SqliteDatabase db(FixedPaths::pageTableFile(), false);
    SqliteStatement select(db, "SELECT id,path,filename,type,resolution FROM scanimage ORDER BY id;");
    while (select.step() == SQLITE_ROW)
        rows.append({select.columnInt(0), select.columnText(1), select.columnText(2), select.columnText(3),
                     select.columnInt(4)});
    return rows;
}

QList<QByteArray> logLines() {
    QFile file(FixedPaths::userLogFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A grey page whose pixel (x, y) is (x * 7 + y * 13) & 0xff.
QByteArray greyPage(int width, int height, int stride) {
    QByteArray bytes(stride * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes[y * stride + x] = char((x * 7 + y * 13) & 0xff);
    return bytes;
}

SANE_Parameters greyParams(int width, int height, int stride) {
    SANE_Parameters p{};
    p.format = SANE_FRAME_GRAY;
    p.last_frame = SANE_TRUE;
    p.bytes_per_line = stride;
    p.pixels_per_line = width;
    p.lines = height;
    p.depth = 8;
    return p;
}

} // namespace

class TestSaveThread : public QObject {
    Q_OBJECT
private:
    TestEnvironment m_env;
    std::unique_ptr<CSaveImageThread> m_thread;
    // The busy notices, taken in the save thread itself: the test looks at them while the page is still in
    // flight, so they are guarded by a lock the thread checker can see.
    std::mutex m_busyLock;
    QList<QPair<bool, QString>> m_busy;
    int busyCount() {
        std::lock_guard<std::mutex> lock(m_busyLock);
        return int(m_busy.size());
    }
    QPair<bool, QString> busyNotice(int k) {
        std::lock_guard<std::mutex> lock(m_busyLock);
        return m_busy.value(k);
    }
    QDateTime m_now = QDateTime(QDate(2024, 1, 31), QTime(15, 45, 2));

    // Publishes one page and waits until the save thread releases it (false: it never did).
    bool hand(const SANE_Parameters& p, QByteArray& bytes) {
        params = p;
        data = reinterpret_cast<unsigned char*>(bytes.data());
        totalsize = int(bytes.size());
        CSaveImageThread::publishPage();
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 20;
        const bool released = sem_timedwait(&mutex_scan, &until) == 0;
        data = nullptr;
        return released;
    }

    // Publishes one page together with a buffer of its own (a copy of `bytes`) and waits until the save
    // thread takes it; the page is the save thread's from then on, as the scan thread hands its pages over.
    bool handOwned(const SANE_Parameters& p, const QByteArray& bytes) {
        PageBuffer buffer(static_cast<unsigned char*>(std::malloc(size_t(bytes.size()))));
        if (!buffer)
            return false;
        std::memcpy(buffer.get(), bytes.constData(), size_t(bytes.size()));
        params = p;
        data = buffer.get();
        totalsize = int(bytes.size());
        CSaveImageThread::publishPage(std::move(buffer));
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 60;
        const bool taken = sem_timedwait(&mutex_scan, &until) == 0;
        data = nullptr;
        return taken;
    }

    // Publishes one page with a buffer of its own (a copy of `bytes`) without waiting for it to be taken.
    void publishOwned(const SANE_Parameters& p, const QByteArray& bytes) {
        PageBuffer buffer(static_cast<unsigned char*>(std::malloc(size_t(bytes.size()))));
        QVERIFY(buffer);
        std::memcpy(buffer.get(), bytes.constData(), size_t(bytes.size()));
        params = p;
        data = buffer.get();
        totalsize = int(bytes.size());
        CSaveImageThread::publishPage(std::move(buffer));
    }

    // Waits at most `seconds` for the save thread to release the scan side.
    static bool released(int seconds) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += seconds;
        return sem_timedwait(&mutex_scan, &until) == 0;
    }

    static bool writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Which of these files existed when the first busy notice came (seen in the save thread itself; both
    // guarded by m_busyLock).
    QStringList m_filesAtNotice;
    QList<bool> m_existedAtNotice;
    QList<bool> existedAtNotice() {
        std::lock_guard<std::mutex> lock(m_busyLock);
        return m_existedAtNotice;
    }

    void configure(const QString& folder, int fileType, int serial, bool cover,
                   const QString& prefix = "IMAGE") {
        int background = 0, sensitivity = 0, fill = 0;
        m_thread->SetImageConfig(false, 1.0f, fileType, folder, 3, 300, 0, false, background, sensitivity,
                                 fill);
        m_thread->SetFilenameFormat(prefix, "yyyyMMdd", false, false, serial, cover);
    }

    QString saveFolder(const QString& name) {
        const QString folder = m_env.home() + "/" + name;
        QDir().mkpath(folder);
        return folder;
    }

private Q_SLOTS:
    void initTestCase() {
        sem_init(&mutex_save, 0, 0);
        sem_init(&mutex_scan, 0, 0);
        m_thread = std::make_unique<CSaveImageThread>();
        m_thread->setClock([this] { return m_now; });
        connect(
            m_thread.get(), &CSaveImageThread::sign_pageTableBusy, m_thread.get(),
            [this](bool busy, const QString& message) {
                std::lock_guard<std::mutex> lock(m_busyLock);
                if (busy && m_existedAtNotice.isEmpty())
                    for (const QString& file : std::as_const(m_filesAtNotice))
                        m_existedAtNotice << QFile::exists(file);
                m_busy.append({busy, message});
            },
            Qt::DirectConnection);
        m_thread->start();
        QTRY_VERIFY(CSaveImageThread::acceptsPages());
    }

    void cleanupTestCase() {
        m_thread->stop();
        QVERIFY(m_thread->wait(10000));
        QVERIFY(!CSaveImageThread::acceptsPages());
        m_thread.reset();
        sem_destroy(&mutex_scan);
    }

    void init() {
        QDir().mkpath(FixedPaths::pageTableFolder());
        QFile::remove(FixedPaths::pageTableFile());
        QFile::remove(FixedPaths::userLogFile());
        firstImage = true;
        index_pdf_ofd = 0;
        cancel_scan = false;
        CSaveImageThread::beginBatch();
        std::lock_guard<std::mutex> lock(m_busyLock);
        m_busy.clear();
        m_filesAtNotice.clear();
        m_existedAtNotice.clear();
    }

    // One page end to end: the file holds the scanned pixels, the row is there, the log line and the
    // signals follow in that order, and only the first page of a batch is marked first.
    void savesRegistersLogsAndReports() {
        const QString folder = saveFolder("plain");
        configure(folder, 1 /* bmp */, 4, false);
        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QSignalSpy progress(m_thread.get(), &CSaveImageThread::sign_scanProgress);
        QSignalSpy failed(m_thread.get(), &CSaveImageThread::sign_saveFailed);

        const int width = 37, height = 11, stride = 40;
        QByteArray page = greyPage(width, height, stride);
        QVERIFY(hand(greyParams(width, height, stride), page));
        QVERIFY(hand(greyParams(width, height, stride), page));

        QCOMPARE(failed.count(), 0);
        QCOMPARE(pages.count(), 2);
        QCOMPARE(pages[0], (QList<QVariant>{1, folder + "/IMAGE-0001.bmp", true}));
        QCOMPARE(pages[1], (QList<QVariant>{2, folder + "/IMAGE-0002.bmp", false}));
        QCOMPARE(progress.count(), 2);
        QCOMPARE(progress[0], (QList<QVariant>{-1, 100}));

        const QList<Row> rows = tableRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].id, 1);
        QCOMPARE(rows[0].path, folder);
        QCOMPARE(rows[0].filename, folder + "/IMAGE-0001.bmp");
        QCOMPARE(rows[0].type, QString("bmp"));
        QCOMPARE(rows[0].resolution, 300);
        // The clash check asks the table for one name, through an index.
        {
            SqliteDatabase db(FixedPaths::pageTableFile(), false);
            SqliteStatement index(
                db, "SELECT sql FROM sqlite_master WHERE type='index' AND tbl_name='scanimage';");
            QCOMPARE(index.step(), SQLITE_ROW);
            QVERIFY2(index.columnText(0).contains("(filename)"), qPrintable(index.columnText(0)));
        }

        QImage image(folder + "/IMAGE-0001.bmp");
        QCOMPARE(image.size(), QSize(width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                QCOMPARE(qGray(image.pixel(x, y)), (x * 7 + y * 13) & 0xff);

        // The exact log bytes after the time stamp.
        const QList<QByteArray> lines = logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(QRegularExpression("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$")
                    .match(QString::fromLatin1(lines[0].left(19)))
                    .hasMatch());
        QCOMPARE(lines[0].mid(19), ("        用户名:tester    扫描件：" + folder.toUtf8() +
                                    "/IMAGE-0001.bmp      状态：已保存"));
    }

    // The names take the date and time from the thread's clock, once per page; random names are seeded
    // from it too, so two pages in the same second still get different names.
    void namesFollowTheClock() {
        const QString folder = saveFolder("clock");
        configure(folder, 1, 4, false);
        m_thread->SetFilenameFormat("IMAGE", "yyyy-MM-dd", true, true, 4, false);
        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QByteArray page = greyPage(8, 4, 8);
        QVERIFY(hand(greyParams(8, 4, 8), page));
        m_now = m_now.addSecs(3600 * 9 + 1);
        QVERIFY(hand(greyParams(8, 4, 8), page));
        m_thread->SetFilenameFormat("", "yyyyMMdd", false, false, 0, false);
        QVERIFY(hand(greyParams(8, 4, 8), page));
        QVERIFY(hand(greyParams(8, 4, 8), page));
        m_now = QDateTime(QDate(2024, 1, 31), QTime(15, 45, 2));
        QCOMPARE(pages.count(), 4);
        QCOMPARE(pages[0][1].toString(), folder + "/IMAGE-2024-01-31-154502-0001.bmp");
        QCOMPARE(pages[1][1].toString(), folder + "/IMAGE-2024-02-01-004503-0002.bmp");
        const QString third = pages[2][1].toString();
        const QString fourth = pages[3][1].toString();
        QVERIFY2(QRegularExpression("/-[0-9]{8}\\.bmp$").match(third).hasMatch(), qPrintable(third));
        QVERIFY(third != fourth);
        QCOMPARE(tableRows().size(), 4);
    }

    // The extension follows the batch's file type; pdf and ofd pages are JPEG files, two-layer ofd TIFF.
    void fileTypes_data() {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("jpg") << 0 << "jpg" << QByteArray("\xff\xd8\xff");
        QTest::newRow("tiff") << 2 << "tiff" << QByteArray("II*");
        QTest::newRow("pdf") << 3 << "jpg" << QByteArray("\xff\xd8\xff");
        QTest::newRow("ofd") << 4 << "jpg" << QByteArray("\xff\xd8\xff");
        QTest::newRow("two-layer ofd") << 5 << "tif" << QByteArray("II*");
        QTest::newRow("unknown index") << 9 << "jpg" << QByteArray("\xff\xd8\xff");
    }
    void fileTypes() {
        QFETCH(int, fileType);
        QFETCH(QString, extension);
        QFETCH(QByteArray, magic);
        const QString folder = saveFolder(QString("types%1").arg(fileType));
        configure(folder, fileType, 3, false);
        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QByteArray page = greyPage(16, 8, 16);
        QVERIFY(hand(greyParams(16, 8, 16), page));
        QCOMPARE(pages.count(), 1);
        const QString expected = folder + "/IMAGE-001." + extension;
        QCOMPARE(pages[0][1].toString(), expected);
        QFile file(expected);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(magic.size()), magic);
        QCOMPARE(tableRows().value(0).type, extension);
    }

    // A save folder full of quotes and semicolons is stored as it is: the values are bound, never spliced.
    void folderWithQuotesAndSemicolons() {
        const QString folder = saveFolder("it's; DROP TABLE scanimage; --\"x\"");
        configure(folder, 1, 2, false, "a'b;c");
        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QByteArray page = greyPage(8, 4, 8);
        QVERIFY(hand(greyParams(8, 4, 8), page));
        QVERIFY(hand(greyParams(8, 4, 8), page));
        QCOMPARE(pages.count(), 2);
        const QList<Row> rows = tableRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].path, folder);
        QCOMPARE(rows[1].filename, folder + "/a'b;c-02.bmp");
        QVERIFY(QFile::exists(rows[1].filename));
    }

    // Overwriting is allowed, but a file that the page table still lists is never replaced, also when the
    // table spells the folder with a doubled separator.
    void listedPageIsNeverOverwritten() {
        const QString folder = saveFolder("listed");
        configure(folder, 1, 4, true);
        {
            SqliteDatabase db(FixedPaths::pageTableFile());
            QVERIFY(db.exec(PageTableSchema::CreateTable));
            SqliteStatement insert(db,
                                   "INSERT INTO scanimage(path,filename,type,resolution) VALUES(?,?,?,?);");
            QVERIFY(insert.bind(1, folder + "/") && insert.bind(2, folder + "//IMAGE-0002.bmp") &&
                    insert.bind(3, QString("bmp")) && insert.bind(4, 300));
            QCOMPARE(insert.step(), SQLITE_DONE);
        }
        QFile listed(folder + "/IMAGE-0002.bmp");
        QVERIFY(listed.open(QIODevice::WriteOnly));
        listed.write("listed page");
        listed.close();
        QFile unlisted(folder + "/IMAGE-0003.bmp");
        QVERIFY(unlisted.open(QIODevice::WriteOnly));
        unlisted.write("stray file");
        unlisted.close();

        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QByteArray page = greyPage(8, 4, 8);
        // Next id is 2: the listed name is skipped.
        QVERIFY(hand(greyParams(8, 4, 8), page));
        // Next id is 3: the stray file is not listed, so overwriting replaces it.
        QVERIFY(hand(greyParams(8, 4, 8), page));
        QCOMPARE(pages.count(), 2);
        QCOMPARE(pages[0][1].toString(), folder + "/IMAGE-0002-001.bmp");
        QCOMPARE(pages[1][1].toString(), folder + "/IMAGE-0003.bmp");
        QVERIFY(listed.open(QIODevice::ReadOnly));
        QCOMPARE(listed.readAll(), QByteArray("listed page"));
        QImage replaced(folder + "/IMAGE-0003.bmp");
        QCOMPARE(replaced.size(), QSize(8, 4));
    }

    // A link at the next page's name, whether it points nowhere or at a file of the user's, takes that
    // name, also with overwriting on: the page is saved beside it and nothing is written through the link.
    void linkAtTheNextNameIsNeverWrittenThrough() {
        const QString folder = saveFolder("links");
        configure(folder, 1, 4, true);
        const QString victim = m_env.home() + "/victim.txt";
        const QString nowhere = m_env.home() + "/nowhere.bmp";
        {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("the user's own file");
        }
        QVERIFY(QFile::link(nowhere, folder + "/IMAGE-0001.bmp"));
        QVERIFY(QFile::link(victim, folder + "/IMAGE-0002.bmp"));

        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QSignalSpy failed(m_thread.get(), &CSaveImageThread::sign_saveFailed);
        QByteArray page = greyPage(8, 4, 8);
        QVERIFY(hand(greyParams(8, 4, 8), page));
        QVERIFY(hand(greyParams(8, 4, 8), page));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(pages.count(), 2);
        QCOMPARE(pages[0][1].toString(), folder + "/IMAGE-0001-001.bmp");
        QCOMPARE(pages[1][1].toString(), folder + "/IMAGE-0002-001.bmp");
        QCOMPARE(QImage(folder + "/IMAGE-0002-001.bmp").size(), QSize(8, 4));
        QCOMPARE(QFileInfo(folder + "/IMAGE-0001.bmp").symLinkTarget(), nowhere);
        QCOMPARE(QFileInfo(folder + "/IMAGE-0002.bmp").symLinkTarget(), victim);
        QVERIFY(!QFileInfo::exists(nowhere));
        QFile file(victim);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's own file"));
    }

    // The id reported is the one the table assigned, even where the table's counter has run ahead of its
    // highest row (the last row was deleted without a rebuild).
    void reportedIdIsTheAssignedOne() {
        const QString folder = saveFolder("assigned");
        configure(folder, 1, 4, false);
        {
            SqliteDatabase db(FixedPaths::pageTableFile());
            QVERIFY(db.exec(PageTableSchema::CreateTable));
            QVERIFY(
                db.exec("INSERT INTO scanimage(path,filename,type,resolution) VALUES('a','a/1','bmp',300);"
                        "INSERT INTO scanimage(path,filename,type,resolution) VALUES('a','a/2','bmp',300);"
                        "DELETE FROM scanimage WHERE id=2;"));
        }
        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QByteArray page = greyPage(8, 4, 8);
        QVERIFY(hand(greyParams(8, 4, 8), page));
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages[0][0].toInt(), 3);
        QCOMPARE(pages[0][1].toString(), folder + "/IMAGE-0002.bmp");
        QCOMPARE(tableRows().last().id, 3);
    }

    // A page that cannot be written is named once, when its batch ends, with the file and the reason; it
    // leaves no file, row or log line, marks the batch failed and still releases the scan side. A page
    // whose file cannot even be made (or whose data is incomplete) is known before the release, and the
    // release tells the scan side to feed no further sheet; one that fails while it is written (a full disk)
    // was released at once, so the scanner was already reading the next sheet: that sheet is not written
    // after it, and the same message says it was scanned but not saved, naming no file for it.
    void unwrittenPageIsNamedOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("nextSheet");
        QTest::addColumn<bool>("knownAtRelease");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unwritable target") << "target" << false << true << "";
        QTest::newRow("incomplete page")
            << "short" << false << true << "the scanner delivered an incomplete page";
        QTest::newRow("unwritable target, scan side goes on all the same") << "target" << true << true << "";
        QTest::newRow("full disk, next sheet read meanwhile")
            << "full" << true << false << "No space left on device";
    }
    void unwrittenPageIsNamedOnce() {
        QFETCH(QString, kind);
        QFETCH(bool, nextSheet);
        QFETCH(bool, knownAtRelease);
        QFETCH(QString, reason);
        const QString folder = saveFolder("fail-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        std::unique_ptr<TinyFileSystem> disk;
        if (kind == "full") {
            disk = std::make_unique<TinyFileSystem>(folder, 16);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->whyNot()));
        }
        configure(folder, 1, 4, true);
        const QString file = folder + "/IMAGE-0001.bmp";
        if (kind == "target")
            QVERIFY(QDir().mkpath(file)); // a folder where the file should go
        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QSignalSpy failed(m_thread.get(), &CSaveImageThread::sign_saveFailed);
        // 24 KiB of pixels: more than the small disk holds.
        const SANE_Parameters shape = greyParams(192, 128, 192);
        QByteArray page = greyPage(192, 128, 192);
        if (kind == "short")
            page.chop(1);
        QVERIFY(handOwned(shape, page));
        QCOMPARE(CSaveImageThread::failedWhenReleased(), knownAtRelease);
        if (nextSheet) {
            QVERIFY(handOwned(shape, greyPage(192, 128, 192)));
            QVERIFY(CSaveImageThread::failedWhenReleased());
        }
        CSaveImageThread::endBatch();
        QVERIFY(CSaveImageThread::batchFailed());
        // Each page released the scan side once.
        QCOMPARE(sem_trywait(&mutex_scan), -1);
        QCOMPARE(pages.count(), 0);
        QVERIFY(tableRows().isEmpty());
        QVERIFY(logLines().isEmpty());
        // Nothing was written for either sheet, not even under another name, and no other name is given.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toString(), file);
        const QString message = failed[0][1].toString();
        const QString end = nextSheet
                                ? "Scanning was stopped; the next sheet was scanned but not saved; scan "
                                  "both sheets again."
                                : "Scanning was stopped; scan this sheet again.";
        QVERIFY2(message.startsWith("The page " + file + " could not be saved: " + reason) &&
                     message.endsWith(". " + end) && message.count(folder) == message.count(file),
                 qPrintable(message));

        // The thread goes on: the next batch is saved normally.
        disk.reset();
        if (kind == "target")
            QDir(file).removeRecursively();
        CSaveImageThread::beginBatch();
        QVERIFY(hand(greyParams(8, 4, 8), page = greyPage(8, 4, 8)));
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages[0][1].toString(), file);
        QVERIFY(!CSaveImageThread::batchFailed());
        QVERIFY(!CSaveImageThread::failedWhenReleased());
        CSaveImageThread::endBatch();
        QCOMPARE(failed.count(), 1);
    }

    // A page whose file is written but whose row the table refuses is named, when its batch ends, with the
    // table's reason; the file stays (and is logged), the batch is marked failed, and no later page of the
    // run takes that name, even with overwriting on. The sheet that was being read meanwhile is written
    // too, not offered to the table, and named in the same message.
    void unlistedPageIsReportedAndNeverReplaced_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("nextSheet");
        QTest::addColumn<QString>("reason");
        QTest::newRow("table is a folder") << "folder" << false << "unable to open database file";
        QTest::newRow("row refused") << "trigger" << false << "no rows for this page";
        QTest::newRow("row refused, next sheet read meanwhile")
            << "trigger" << true << "no rows for this page";
        QTest::newRow("table folder read-only")
            << "readonly" << false << "attempt to write a readonly database";
        QTest::newRow("no room for the journal") << "full" << false << "database or disk is full";
    }
    void unlistedPageIsReportedAndNeverReplaced() {
        QFETCH(QString, kind);
        QFETCH(bool, nextSheet);
        QFETCH(QString, reason);
        const QString folder = saveFolder("unlisted-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        configure(folder, 1, 4, true);
        std::unique_ptr<TinyFileSystem> tableDisk;
        if (kind == "folder") {
            QDir().mkpath(FixedPaths::pageTableFolder());
            QVERIFY(QDir().mkpath(FixedPaths::pageTableFile()));
        } else if (kind == "trigger") {
            SqliteDatabase db(FixedPaths::pageTableFile());
            QVERIFY(db.exec(PageTableSchema::CreateTable));
            QVERIFY(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON scanimage BEGIN "
                            "SELECT RAISE(ABORT, 'no rows for this page'); END;"));
        } else {
            QDir().mkpath(FixedPaths::pageTableFolder());
            tableDisk = std::make_unique<TinyFileSystem>(FixedPaths::pageTableFolder(), 64);
            if (!tableDisk->isMounted())
                QSKIP(qPrintable(tableDisk->whyNot()));
            {
                SqliteDatabase db(FixedPaths::pageTableFile());
                QVERIFY(db.exec(PageTableSchema::CreateTable));
                QVERIFY(db.exec("CREATE INDEX IF NOT EXISTS scanimage_filename ON scanimage(filename);"));
            }
            if (kind == "readonly") {
                QVERIFY(tableDisk->makeReadOnly());
            } else {
                // Every free block taken, so the journal of the insert has no room.
                QFile filler(FixedPaths::pageTableFolder() + "/filler");
                QVERIFY(filler.open(QIODevice::WriteOnly));
                const QByteArray block(4096, 'x');
                while (filler.write(block) == block.size() && filler.flush()) {
                }
                filler.close();
            }
        }

        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QSignalSpy failed(m_thread.get(), &CSaveImageThread::sign_saveFailed);
        const QByteArray page = greyPage(8, 4, 8);
        QByteArray next = page;
        next.fill(char(90));
        const QString file = folder + "/IMAGE-0001.bmp";
        const QString second = folder + "/IMAGE-0002.bmp";
        QVERIFY(handOwned(greyParams(8, 4, 8), page));
        if (nextSheet)
            QVERIFY(handOwned(greyParams(8, 4, 8), next));
        CSaveImageThread::endBatch();
        QVERIFY(CSaveImageThread::batchFailed());
        QCOMPARE(pages.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toString(), file);
        const QString message = failed[0][1].toString();
        const QString expected =
            nextSheet ? "The pages " + file + " and " + second +
                            " were saved, but they could not be added to the page list: " + reason +
                            ". Scanning was stopped; the files stay in the save folder."
                      : "The page " + file + " was saved, but it could not be added to the page list: ";
        QVERIFY2(nextSheet
                     ? message == expected
                     : message.startsWith(expected) && message.contains(reason) &&
                           message.endsWith(". Scanning was stopped; the file stays in the save folder."),
                 qPrintable(message));
        QImage saved(file);
        QCOMPARE(saved.size(), QSize(8, 4));
        QCOMPARE(qGray(saved.pixel(3, 2)), (3 * 7 + 2 * 13) & 0xff);
        QCOMPARE(logLines().size(), nextSheet ? 2 : 1);
        QVERIFY(logLines()[0].endsWith(("扫描件：" + file + "      状态：已保存").toUtf8()));
        if (nextSheet) {
            QCOMPARE(qGray(QImage(second).pixel(3, 2)), 90);
            QVERIFY(logLines()[1].endsWith(("扫描件：" + second + "      状态：已保存").toUtf8()));
        }

        // The table works again: the next batch's first page gets the same id, and so meets the unlisted
        // file.
        tableDisk.reset();
        if (kind == "folder")
            QDir(FixedPaths::pageTableFile()).removeRecursively();
        if (kind == "trigger") {
            SqliteDatabase db(FixedPaths::pageTableFile());
            QVERIFY(db.exec("DROP TRIGGER refuse;"));
        }
        CSaveImageThread::beginBatch();
        QByteArray other = greyPage(8, 4, 8);
        other.fill(char(200));
        QVERIFY(hand(greyParams(8, 4, 8), other));
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages[0][1].toString(), folder + "/IMAGE-0001-001.bmp");
        QCOMPARE(qGray(QImage(file).pixel(3, 2)), (3 * 7 + 2 * 13) & 0xff);
        QCOMPARE(tableRows().size(), 1);
        CSaveImageThread::endBatch();
        QCOMPARE(failed.count(), 1);
    }

    // A table held by another connection for longer than the busy time. The page's file is written the
    // moment it is taken, and the scan side, released at once, brings the sheet it was reading: that page
    // is taken and written too, while the first row waits, and the scan side is then held, so no further
    // sheet is fed. The user is told once both files are there; the rows go in, in order, the moment the
    // table is free, and only then is the scan side released. With a write lock the table can still be
    // read (the ids come from it); with an exclusive lock nothing can be read, and the pages take the ids
    // after the last one before the batch.
    void busyTableDelaysTheRowsNotTheFiles_data() {
        QTest::addColumn<QString>("lock");
        QTest::newRow("write lock") << "BEGIN IMMEDIATE;";
        QTest::newRow("exclusive lock") << "BEGIN EXCLUSIVE;";
    }
    void busyTableDelaysTheRowsNotTheFiles() {
        QFETCH(QString, lock);
        const QString folder = saveFolder("busy-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        configure(folder, 1, 4, false);
        SqliteDatabase other(FixedPaths::pageTableFile());
        QVERIFY(other.exec(PageTableSchema::CreateTable));
        QVERIFY(
            other.exec("INSERT INTO scanimage(path,filename,type,resolution) VALUES('x','x/1','bmp',1);"));
        index_pdf_ofd = 1;
        QVERIFY(other.exec(lock.toUtf8().constData()));
        QVERIFY(
            other.exec("INSERT INTO scanimage(path,filename,type,resolution) VALUES('x','x/2','bmp',1);"));

        const QString first = folder + "/IMAGE-0002.bmp";
        const QString second = folder + "/IMAGE-0003.bmp";
        {
            std::lock_guard<std::mutex> guard(m_busyLock);
            m_filesAtNotice = {first, second};
        }
        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QSignalSpy failed(m_thread.get(), &CSaveImageThread::sign_saveFailed);
        QVERIFY(handOwned(greyParams(8, 4, 8), greyPage(8, 4, 8)));
        QByteArray next = greyPage(8, 4, 8);
        next.fill(char(90));
        publishOwned(greyParams(8, 4, 8), next);
        QTRY_COMPARE_WITH_TIMEOUT(busyCount(), 1, 60000);
        QCOMPARE(busyNotice(0).first, true);
        QCOMPARE(
            busyNotice(0).second,
            "The page list " + FixedPaths::pageTableFile() + " is in use by another program. The pages " +
                first + " and " + second +
                " are saved and will be added to the list as soon as the page list is free; no further "
                "sheet is fed until then. Cancel stops scanning and leaves the pages in the save folder.");
        QCOMPARE(existedAtNotice(), (QList<bool>{true, true}));
        QCOMPARE(qGray(QImage(second).pixel(3, 2)), 90);
        // The second page is held: the scan side is not released before the rows are in.
        QCOMPARE(sem_trywait(&mutex_scan), -1);
        QCOMPARE(pages.count(), 0);
        QVERIFY(logLines().isEmpty());

        QVERIFY(other.exec("ROLLBACK;"));
        QVERIFY(released(60));
        CSaveImageThread::endBatch();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(pages.count(), 2);
        QCOMPARE(pages[0], (QList<QVariant>{2, first, true}));
        QCOMPARE(pages[1], (QList<QVariant>{3, second, false}));
        QCOMPARE(busyCount(), 2);
        QCOMPARE(busyNotice(1), (QPair<bool, QString>{false, QString()}));
        const QList<Row> rows = tableRows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].filename, first);
        QCOMPARE(rows[2].filename, second);
        QVERIFY(!CSaveImageThread::batchFailed());
        QCOMPARE(logLines().size(), 2);
    }

    // The user ends the batch while pages wait for a busy table: the scan side is released, the pages are
    // named in one message as saved but unlisted, and their names are not given again.
    void busyTableAndTheBatchEnded() {
        const QString folder = saveFolder("busy-ended");
        configure(folder, 1, 4, true);
        SqliteDatabase other(FixedPaths::pageTableFile());
        QVERIFY(other.exec(PageTableSchema::CreateTable));
        QVERIFY(other.exec("BEGIN EXCLUSIVE;"));

        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QSignalSpy failed(m_thread.get(), &CSaveImageThread::sign_saveFailed);
        QVERIFY(handOwned(greyParams(8, 4, 8), greyPage(8, 4, 8)));
        publishOwned(greyParams(8, 4, 8), greyPage(8, 4, 8));
        QTRY_COMPARE_WITH_TIMEOUT(busyCount(), 1, 60000);
        cancel_scan = true;
        QVERIFY(released(60));
        CSaveImageThread::endBatch();
        cancel_scan = false;
        QVERIFY(other.exec("ROLLBACK;"));

        const QString file = folder + "/IMAGE-0001.bmp";
        const QString second = folder + "/IMAGE-0002.bmp";
        QCOMPARE(pages.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toString(), file);
        QCOMPARE(failed[0][1].toString(),
                 "The pages " + file + " and " + second +
                     " were saved, but they could not be added to the page list: the page list " +
                     FixedPaths::pageTableFile() +
                     " stayed in use by another program. Scanning was stopped; the files stay in the save "
                     "folder.");
        QCOMPARE(busyCount(), 2);
        QVERIFY(CSaveImageThread::batchFailed());
        QVERIFY(QFile::exists(file));
        QVERIFY(QFile::exists(second));

        CSaveImageThread::beginBatch();
        QByteArray page = greyPage(8, 4, 8);
        QVERIFY(hand(greyParams(8, 4, 8), page));
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages[0][1].toString(), folder + "/IMAGE-0001-001.bmp");
        CSaveImageThread::endBatch();
    }

    // A page handed over with its buffer is the save thread's from the moment it is taken: the scan side is
    // released at once, while the page is still being saved (here it waits for a busy table), and the
    // save thread frees the buffer. The scan side then ends its batch; endBatch returns only once the page
    // is listed.
    void pageWithItsBufferIsReleasedWhenTaken() {
        const QString folder = saveFolder("owned");
        configure(folder, 1, 4, false);
        SqliteDatabase other(FixedPaths::pageTableFile());
        QVERIFY(other.exec(PageTableSchema::CreateTable));
        QVERIFY(other.exec("BEGIN EXCLUSIVE;"));

        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        const int width = 37, height = 11;
        const QByteArray pixels = greyPage(width, height, width);
        QVERIFY(handOwned(greyParams(width, height, width), pixels));
        // Taken, not saved: the table is still held.
        QCOMPARE(pages.count(), 0);
        std::atomic<bool> ended{false};
        std::thread scanSide([&ended] {
            CSaveImageThread::endBatch();
            ended = true;
        });
        QTRY_COMPARE_WITH_TIMEOUT(busyCount(), 1, 60000);
        QCOMPARE(pages.count(), 0);
        QVERIFY(!ended.load());

        QVERIFY(other.exec("ROLLBACK;"));
        QTRY_VERIFY_WITH_TIMEOUT(ended.load(), 20000);
        scanSide.join();
        QCOMPARE(pages.count(), 1);
        QCOMPARE(tableRows().size(), 1);
        QImage image(folder + "/IMAGE-0001.bmp");
        QCOMPARE(image.size(), QSize(width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                QCOMPARE(qGray(image.pixel(x, y)), (x * 7 + y * 13) & 0xff);
        // Released once, when taken: nothing more is posted.
        QCOMPARE(sem_trywait(&mutex_scan), -1);
    }

    // A table held for a moment, as the page list does while it writes: the page is named and written
    // without waiting for it (with nothing readable, a file already there is not replaced, even with
    // overwriting on), held until the lock is gone, then listed; nothing fails.
    void momentaryLockDelaysThePage() {
        const QString folder = saveFolder("locked");
        configure(folder, 1, 4, true);
        QVERIFY(writeFile(folder + "/IMAGE-0001.bmp", "not a listed page"));
        SqliteDatabase other(FixedPaths::pageTableFile());
        QVERIFY(other.exec(PageTableSchema::CreateTable));
        QVERIFY(other.exec("BEGIN EXCLUSIVE;"));

        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QSignalSpy failed(m_thread.get(), &CSaveImageThread::sign_saveFailed);
        QByteArray page = greyPage(8, 4, 8);
        params = greyParams(8, 4, 8);
        data = reinterpret_cast<unsigned char*>(page.data());
        totalsize = int(page.size());
        CSaveImageThread::publishPage();
        const QString file = folder + "/IMAGE-0001-001.bmp";
        QTRY_VERIFY_WITH_TIMEOUT(QImage(file).size() == QSize(8, 4), 20000);
        QCOMPARE(sem_trywait(&mutex_scan), -1);
        QCOMPARE(pages.count(), 0);
        QVERIFY(other.exec("ROLLBACK;"));
        QVERIFY(released(20));
        data = nullptr;
        CSaveImageThread::endBatch();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages[0][1].toString(), file);
        QCOMPARE(tableRows().size(), 1);
        QFile kept(folder + "/IMAGE-0001.bmp");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("not a listed page"));
    }

    // A save folder given with a final separator (or a doubled one) is used in one spelling: rows, names,
    // reports and the log carry no "//".
    void folderIsNormalisedOnce() {
        const QString folder = saveFolder("slashed");
        configure(folder + "//", 1, 4, false);
        QCOMPARE(m_file_path, folder);
        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QByteArray page = greyPage(8, 4, 8);
        QVERIFY(hand(greyParams(8, 4, 8), page));
        const QString file = folder + "/IMAGE-0001.bmp";
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages[0][1].toString(), file);
        const QList<Row> rows = tableRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].path, folder);
        QCOMPARE(rows[0].filename, file);
        QCOMPARE(logLines().size(), 1);
        QVERIFY(logLines()[0].endsWith(("扫描件：" + file + "      状态：已保存").toUtf8()));
        QVERIFY(!logLines()[0].contains("//"));
    }

    // A user log that cannot be written does not stop saving.
    void unwritableLogSkipsTheLine() {
        const QString folder = saveFolder("nolog");
        configure(folder, 1, 4, false);
        QVERIFY(QDir().mkpath(FixedPaths::userLogFile()));
        QSignalSpy pages(m_thread.get(), &CSaveImageThread::scanAPage);
        QByteArray page = greyPage(8, 4, 8);
        QVERIFY(hand(greyParams(8, 4, 8), page));
        QCOMPARE(pages.count(), 1);
        QCOMPARE(tableRows().size(), 1);
        QDir(FixedPaths::userLogFile()).removeRecursively();
    }

    // Without LOGNAME the account name goes into the log line.
    void unsetLognameWritesTheAccountName() {
        const QString folder = saveFolder("nologname");
        configure(folder, 1, 4, false);
        const QByteArray saved = qgetenv("LOGNAME");
        qunsetenv("LOGNAME");
        QByteArray page = greyPage(8, 4, 8);
        const bool released = hand(greyParams(8, 4, 8), page);
        const QString account = FixedPaths::loginName();
        qputenv("LOGNAME", saved);
        QVERIFY(released);
        QVERIFY(!account.isEmpty());
        const QList<QByteArray> lines = logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].mid(19).startsWith("        用户名:" + account.toUtf8().leftJustified(10, ' ') +
                                             "扫描件："),
                 lines[0].constData());
    }
};

QTEST_GUILESS_MAIN(TestSaveThread)
#include "test_savethread.moc"
