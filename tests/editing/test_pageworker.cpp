// The page worker through its real thread, real page files, the real edit cache and page table: what each
// request gives back, in order, and the files it leaves; that an opening asked for later replaces one not
// yet started; and that the next step starts from what was just written instead of decoding it again.
#include "EditFixtures.h"
#include "JobWait.h"
#include "PageFile.h"
#include "TestEnvironment.h"

#include "common/SqliteDatabase.h"
#include "editing/PageEdits.h"
#include "editing/PageWorker.h"
#include "pages/PageTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace EditFixtures;

namespace {

using Kind = PageWorkRequest::Kind;
using Outcome = PageWorkResult::Outcome;

PageWorkRequest request(Kind kind, const QString& file, QRect area = {}) {
    PageWorkRequest r;
    r.kind = kind;
    r.file = file;
    r.area = area;
    return r;
}

// The image shows exactly the bitmap's colours.
QString firstImageDifference(const QImage& image, FIBITMAP* expected) {
    if (image.size() != QSize(width(expected), height(expected)))
        return QStringLiteral("the image is %1 x %2").arg(image.width()).arg(image.height());
    return firstDifference(expected, [&](int x, int y) { return QColor(image.pixel(x, y)); });
}

// Replaces a file's bytes with other bytes of the same length and gives it back its modification time:
// to the worker the file is the one it wrote, so only a decode would see the change.
bool replaceKeepingTime(const QString& file, const QByteArray& bytes) {
    struct stat before {};
    const QByteArray name = QFile::encodeName(file);
    if (::stat(name.constData(), &before) != 0 || before.st_size != bytes.size())
        return false;
    QFile out(file);
    if (!out.open(QIODevice::ReadWrite) || out.write(bytes) != bytes.size())
        return false;
    out.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

// Moves a file's modification time one second on.
bool moveTimeOn(const QString& file) {
    struct stat before {};
    const QByteArray name = QFile::encodeName(file);
    if (::stat(name.constData(), &before) != 0)
        return false;
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_sec += 1;
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

} // namespace

class TestPageWorker : public QObject {
    Q_OBJECT

private:
    TestEnvironment m_environment;
    std::unique_ptr<PageWorker> m_worker;
    QList<PageWorkResult> m_results;

    QString folder() const { return m_environment.home() + "/scan-image"; }
    QString cacheFolder() const { return m_environment.home() + "/.dorvane_cache"; }
    QString cacheFile(int n) const { return cacheFolder() + QStringLiteral("/cache_%1.bmp").arg(n); }
    QString writePage(const QString& name, FIBITMAP* bitmap) const {
        const QString file = folder() + '/' + name;
        const QByteArray encoded = QFile::encodeName(file);
        return FreeImage_Save(FreeImage_GetFIFFromFilename(encoded.constData()), bitmap, encoded.constData(),
                              0)
                   ? file
                   : QString();
    }
    // Waits for every result of the requests made so far.
    bool settle() {
        return waitForJobEnd([this] { return m_worker->isIdle(); }, QStringLiteral("the page work"), 30000);
    }
    // One request and its result.
    PageWorkResult run(const PageWorkRequest& r) {
        const int before = int(m_results.size());
        const quint64 ticket = m_worker->request(r);
        if (!settle() || m_results.size() != before + 1 || m_results.last().ticket != ticket)
            return {};
        return m_results.last();
    }

private Q_SLOTS:
    void init() {
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        QDir(cacheFolder()).removeRecursively();
        m_results.clear();
        m_worker = std::make_unique<PageWorker>();
        connect(m_worker.get(), &PageWorker::finished, this,
                [this](const PageWorkResult& result) { m_results.append(result); });
    }
    void cleanup() {
        QVERIFY(settle());
        m_worker.reset();
    }

    void openingsGiveThePageWithItsDepthAndSize();
    void aLaterOpeningReplacesOneNotStarted();
    void editsWriteTheCacheAndShowTheirResult_data();
    void editsWriteTheCacheAndShowTheirResult();
    void theNextStepStartsFromWhatWasJustWritten();
    void saveWritesThePageAndEmptiesTheCache();
    void aMergedPageIsShownFromMemoryOnce();
};

void TestPageWorker::openingsGiveThePageWithItsDepthAndSize() {
    const FreeImageBitmap colour = colourBitmap(9, 7);
    const FreeImageBitmap lineArt = lineArtBitmap(17, 3, false);
    const QString colourFile = writePage("colour.bmp", colour.get());
    const QString lineArtFile = writePage("lineart.bmp", lineArt.get());
    const QString damaged = folder() + "/damaged.bmp";
    QFile broken(damaged);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("BM not a picture");
    broken.close();
    const QString missing = folder() + "/missing.jpg";
    // Shown in turn, each as it is asked for: Show requests are never replaced.
    QList<quint64> tickets;
    for (const QString& file : {colourFile, lineArtFile, damaged, missing})
        tickets << m_worker->request(request(Kind::Show, file));
    QVERIFY(settle());
    QCOMPARE(m_results.size(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(m_results.at(i).ticket, tickets.at(i));
    const PageWorkResult& first = m_results.at(0);
    QVERIFY(first.done());
    QVERIFY(first.depth >= 24);
    QCOMPARE(first.size, QSize(9, 7));
    QCOMPARE(first.fileSize, QFileInfo(colourFile).size());
    QCOMPARE(firstImageDifference(first.image, colour.get()), QString());
    QCOMPARE(m_results.at(1).depth, 1);
    QCOMPARE(firstImageDifference(m_results.at(1).image, lineArt.get()), QString());
    // The loader's own words say why, and come with the result for the status line.
    for (int i : {2, 3}) {
        QCOMPARE(m_results.at(i).outcome, Outcome::Failed);
        QVERIFY(m_results.at(i).image.isNull());
        QVERIFY(!m_results.at(i).notice.isEmpty());
        QCOMPARE(m_results.at(i).error, m_results.at(i).notice);
    }
    QVERIFY2(m_results.at(3).notice.contains("does not exist"), qPrintable(m_results.at(3).notice));
}

void TestPageWorker::aLaterOpeningReplacesOneNotStarted() {
    QStringList pages;
    for (int i = 0; i < 3; ++i)
        pages << writePage(QStringLiteral("page-%1.bmp").arg(i + 1), colourBitmap(5 + i, 4).get());
    PageRow row;
    row.path = folder();
    row.filename = pages.at(0);
    row.type = "bmp";
    row.resolution = 300;
    QCOMPARE(PageTable().append(row), 1);
    // A split needs the page table; while the table is locked, the split cannot end, so the openings
    // asked for meanwhile all wait behind it.
    SqliteDatabase lock(PageTable().file());
    QVERIFY(lock.exec("BEGIN EXCLUSIVE;"));
    PageWorkRequest split = request(Kind::Split, pages.at(0));
    split.position = 2;
    split.option = 1;
    split.pageId = 1;
    const quint64 splitTicket = m_worker->request(split);
    for (const QString& page : pages)
        m_worker->request(request(Kind::Open, page));
    QVERIFY(lock.exec("COMMIT;"));
    lock.close();
    QVERIFY(settle());
    // The split, then only the last page asked for.
    QCOMPARE(m_results.size(), 2);
    QCOMPARE(m_results.at(0).ticket, splitTicket);
    QVERIFY2(m_results.at(0).done(), qPrintable(m_results.at(0).error));
    QCOMPARE(m_results.at(1).request.file, pages.at(2));
    QCOMPARE(m_results.at(1).size, QSize(7, 4));
}

void TestPageWorker::editsWriteTheCacheAndShowTheirResult_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("angle");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("changes");
    QTest::newRow("rotate left") << int(Kind::Rotate) << 90 << QRect() << true;
    QTest::newRow("deskew") << int(Kind::Rotate) << 3 << QRect() << true;
    QTest::newRow("crop") << int(Kind::Crop) << 0 << QRect(2, 1, 5, 3) << true;
    QTest::newRow("crop outside the page") << int(Kind::Crop) << 0 << QRect(40, 1, 5, 3) << false;
    QTest::newRow("wipe white") << int(Kind::WipeWhite) << 0 << QRect(2, 1, 5, 3) << true;
    QTest::newRow("wipe outside the page") << int(Kind::WipeWhite) << 0 << QRect(2, 40, 5, 3) << false;
    QTest::newRow("border removal") << int(Kind::ClearSide) << 0 << QRect(2, 1, 5, 3) << true;
}

void TestPageWorker::editsWriteTheCacheAndShowTheirResult() {
    QFETCH(int, kind);
    QFETCH(int, angle);
    QFETCH(QRect, area);
    QFETCH(bool, changes);
    const FreeImageBitmap original = colourBitmap(31, 17);
    FreeImage_SetDotsPerMeterX(original.get(), 11811);
    FreeImage_SetDotsPerMeterY(original.get(), 23622);
    const QString page = writePage("page.bmp", original.get());
    PageWorkRequest r = request(Kind(kind), page, area);
    r.angle = angle;
    const PageWorkResult result = run(r);
    QCOMPARE(result.request.kind, Kind(kind));
    if (!changes) {
        QCOMPARE(result.outcome, Outcome::Unchanged);
        QVERIFY(!QFileInfo::exists(cacheFile(0)));
        return;
    }
    QVERIFY2(result.done(), qPrintable(result.error));
    QCOMPARE(result.file, cacheFile(0));
    // The same edit done here on the page as the file holds it.
    const PageFile source(page);
    FreeImageBitmap expected;
    if (Kind(kind) == Kind::Rotate) {
        expected = PageEdits::rotated(source.bitmap(), angle);
    } else if (Kind(kind) == Kind::Crop) {
        expected = PageEdits::cropped(source.bitmap(), area.x(), area.y(), area.width(), area.height());
    } else {
        expected.reset(FreeImage_Clone(source.bitmap()));
        if (Kind(kind) == Kind::WipeWhite)
            PageEdits::wipe(expected.get(), area.x(), area.y(), area.width(), area.height(), 255, 255, 255);
        else
            remove_blackboard(expected.get(), area.x(), area.y(), area.width(), area.height(), true);
    }
    const PageFile cache(result.file);
    QVERIFY(cache.loaded());
    QCOMPARE(cache.bytes().mid(0, 2), QByteArray("BM"));
    QCOMPARE(firstDifference(cache.bitmap(), [&](int x, int y) { return pixel(expected.get(), x, y); }),
             QString());
    QCOMPARE(cache.dpmX(), FreeImage_GetDotsPerMeterX(expected.get()));
    QCOMPARE(firstImageDifference(result.image, expected.get()), QString());
    QCOMPARE(result.depth, 24);
    QCOMPARE(result.size, QSize(cache.width(), cache.height()));
    QCOMPARE(result.fileSize, QFileInfo(result.file).size());
}

void TestPageWorker::theNextStepStartsFromWhatWasJustWritten() {
    const FreeImageBitmap original = colourBitmap(7, 5);
    const QString page = writePage("page.bmp", original.get());
    PageWorkRequest turn = request(Kind::Rotate, page);
    turn.angle = 90;
    const PageWorkResult first = run(turn);
    QVERIFY(first.done());
    // The cache file says something else now, under the same size and time.
    const QByteArray written = PageFile(first.file).bytes();
    QByteArray other = written;
    for (int i = 54; i < other.size(); ++i)
        other[i] = char(0x40);
    QVERIFY(replaceKeepingTime(first.file, other));

    // The next turn starts from what was written, not from the file: turned twice, the page upside down.
    turn.file = first.file;
    const PageWorkResult second = run(turn);
    QVERIFY(second.done());
    QCOMPARE(second.file, cacheFile(1));
    QCOMPARE(
        firstDifference(PageFile(second.file).bitmap(), [](int x, int y) { return colourAt(6 - x, 4 - y); }),
        QString());
    // Save writes that too, and empties the cache.
    PageWorkRequest save = request(Kind::Save, second.file);
    save.pageFile = page;
    QVERIFY(run(save).done());
    QCOMPARE(firstDifference(PageFile(page).bitmap(), [](int x, int y) { return colourAt(6 - x, 4 - y); }),
             QString());
    QVERIFY(!QFileInfo::exists(cacheFolder()));

    // A file that did change (another time) is decoded: its own pixels turn.
    turn.file = page;
    const PageWorkResult third = run(turn);
    QVERIFY(third.done());
    QVERIFY(replaceKeepingTime(third.file, other));
    QVERIFY(moveTimeOn(third.file));
    turn.file = third.file;
    const PageWorkResult fourth = run(turn);
    QVERIFY(fourth.done());
    // The replaced pixels were all one colour: so is their turn.
    const PageFile turned(fourth.file);
    const QColor one = turned.pixel(0, 0);
    QCOMPARE(firstDifference(turned.bitmap(), [&](int, int) { return one; }), QString());
}

void TestPageWorker::saveWritesThePageAndEmptiesTheCache() {
    const QString page = writePage("page.png", colourBitmap(8, 6).get());
    PageWorkRequest crop = request(Kind::Crop, page, QRect(1, 1, 5, 4));
    const PageWorkResult edit = run(crop);
    QVERIFY(edit.done());
    PageWorkRequest save = request(Kind::Save, edit.file);
    save.pageFile = page;
    const PageWorkResult saved = run(save);
    QVERIFY2(saved.done(), qPrintable(saved.error));
    QCOMPARE(saved.file, page);
    QCOMPARE(saved.size, QSize(5, 4));
    QCOMPARE(saved.fileSize, QFileInfo(page).size());
    QCOMPARE(saved.thumbnail.size(), QSize(125, 100));
    QCOMPARE(QColor(saved.thumbnail.pixel(0, 0)), colourAt(1, 1));
    QCOMPARE(firstDifference(PageFile(page).bitmap(), [](int x, int y) { return colourAt(1 + x, 1 + y); }),
             QString());
    QVERIFY(!QFileInfo::exists(cacheFolder()));

    // Save of an edit whose file is gone: the page as it is, to be shown again.
    const PageWorkResult again = run(crop);
    QVERIFY(QFile::remove(again.file));
    save.file = again.file;
    const PageWorkResult gone = run(save);
    QCOMPARE(gone.outcome, Outcome::EditGone);
    QCOMPARE(gone.image.size(), QSize(5, 4));
    QVERIFY(!QFileInfo::exists(cacheFolder()));

    // The cache emptied on request, as when an edit is dropped.
    QVERIFY(run(crop).done());
    QVERIFY(QFileInfo::exists(cacheFile(0)));
    QVERIFY(run(request(Kind::ClearCache, QString())).done());
    QVERIFY(!QFileInfo::exists(cacheFolder()));
}

void TestPageWorker::aMergedPageIsShownFromMemoryOnce() {
    const QString first = writePage("page-1.bmp", colourBitmap(6, 5).get());
    const QString second = writePage("page-2.bmp", colourBitmap(4, 5).get());
    PageWorkRequest merge = request(Kind::Merge, first);
    merge.otherFile = second;
    merge.option = 1;
    const PageWorkResult merged = run(merge);
    QVERIFY2(merged.done(), qPrintable(merged.error));
    QCOMPARE(merged.size, QSize(10, 5));
    QCOMPARE(merged.thumbnail.size(), QSize(200, 100));
    const QByteArray written = PageFile(first).bytes();
    QByteArray other = written;
    for (int i = 54; i < other.size(); ++i)
        other[i] = char(0x80);
    QVERIFY(replaceKeepingTime(first, other));
    // The opening that follows shows what was merged, without decoding the file ...
    const PageWorkResult shown = run(request(Kind::Open, first));
    QCOMPARE(shown.size, QSize(10, 5));
    QCOMPARE(QColor(shown.image.pixel(7, 2)), colourAt(1, 2));
    QCOMPARE(shown.depth, 24);
    // ... and only that one: the next decodes the file.
    const PageWorkResult again = run(request(Kind::Open, first));
    QCOMPARE(QColor(again.image.pixel(7, 2)), QColor(0x80, 0x80, 0x80));
}

QTEST_MAIN(TestPageWorker)
#include "test_pageworker.moc"
