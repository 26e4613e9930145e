/*
 * Checks how a scanned page gets its file name, without touching a disk or running a thread. Each
 * case passes a format, a fixed clock, a folder, an extension and an id to
 * PageFileNamer::choosePath, with a lookup that answers from sets in memory instead of the file
 * system and page table. Slots ending in _data fill the rows that the slot of the same name
 * fetches one by one. Numbered names, random names, folder spelling and extensions are covered in
 * turn, and no case leaves state behind for the next.
 */
#include "scanning/CSaveImageThread.h"
#include "scanning/PageFileNamer.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

using Format = PageFileNamer::Format;

// The serial argument is the least number of digits for the page id, not an id itself; zero or
// less asks for a random name instead. Setting cover allows overwriting.
Format format(const QString& prefix, bool date, const QString& dateFormat, bool time, int serial,
              bool cover) {
    Format f;
    f.prefix = prefix;
    f.date = date;
    f.dateFormat = dateFormat;
    f.time = time;
    f.serial = serial;
    f.cover = cover;
    return f;
}

// Both sets are captured by value, because callers pass temporaries. Lookup is by the whole path
// string, so a candidate spelled differently, say with a doubled separator, would count as free.
PageFileNamer::OccupancyTest occupancy(const QSet<QString>& existing, const QSet<QString>& listed) {
    return [existing, listed](const QString& path) {
        return PageFileNamer::Occupancy{existing.contains(path), listed.contains(path)};
    };
}

// Chosen so that mistakes show: hour 15 differs from its 12-hour form, day 31 cannot pass for a
// month, and second 2 must be padded to 02.
const QDateTime Clock(QDate(2024, 1, 31), QTime(15, 45, 2));

} // namespace

// Lets QTest store a Format in a data column and fetch it again. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(PageFileNamer::Format)

class TestPageNaming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The values streamed into a row must follow the order of these columns: the first list holds
    // files on disk, the second holds paths the page table lists.
    void serialNames_data() {
        QTest::addColumn<Format>("fmt");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("expected");

        // These two differ only in the overwrite flag, so rows using them on the same files show
        // what that flag changes.
        const Format plain = format("IMAGE", false, "", false, 4, false);
        const Format cover = format("IMAGE", false, "", false, 4, true);
        QTest::newRow("first page of an empty table")
            << plain << "/s"
            << "jpg" << 1 << QStringList() << QStringList() << "/s/IMAGE-0001.jpg";
        QTest::newRow("date and time")
            << format("IMAGE", true, "yyyyMMdd", true, 5, false) << "/s"
            << "jpg" << 5 << QStringList() << QStringList() << "/s/IMAGE-20240131-154502-00005.jpg";
        // An empty prefix also drops its dash; otherwise the name would start with "-2024".
        QTest::newRow("no prefix, dashed date")
            << format("", true, "yyyy-MM-dd", false, 4, false) << "/s"
            << "bmp" << 1 << QStringList() << QStringList() << "/s/2024-01-31-0001.bmp";
        QTest::newRow("month first date")
            << format("", true, "MM-dd-yyyy", false, 1, false) << "/s"
            << "jpg" << 3 << QStringList() << QStringList() << "/s/01-31-2024-3.jpg";
        QTest::newRow("time is 24-hour")
            << format("", false, "", true, 2, false) << "/s"
            << "jpg" << 7 << QStringList() << QStringList() << "/s/154502-07.jpg";
        // Three digits are a minimum: 12345 is written in full, since cutting it to 345 would make
        // it share a name with page 345.
        QTest::newRow("id wider than the digits")
            << format("P", false, "", false, 3, false) << "/s"
            << "tif" << 12345 << QStringList() << QStringList() << "/s/P-12345.tif";
        // A prefix is user text. If it were used as a printf format, %d and %s would be replaced
        // or read arguments that are not there.
        QTest::newRow("percent sign stands unchanged")
            << format("50%d%s", false, "", false, 2, false) << "/s"
            << "jpg" << 1 << QStringList() << QStringList() << "/s/50%d%s-01.jpg";
        // One separator between folder and name, however the folder was given.
        QTest::newRow("folder with final slash")
            << plain << "/s/"
            << "jpg" << 1 << QStringList() << QStringList() << "/s/IMAGE-0001.jpg";
        // The root already ends in the separator, so adding one blindly would give
        // "//IMAGE-0001.jpg".
        QTest::newRow("the root folder") << plain << "/"
                                         << "jpg" << 1 << QStringList() << QStringList() << "/IMAGE-0001.jpg";
        QTest::newRow("existing file gets -001")
            << plain << "/s"
            << "jpg" << 2 << QStringList{"/s/IMAGE-0002.jpg"} << QStringList() << "/s/IMAGE-0002-001.jpg";
        // With the plain name, -001 and -002 taken, the answer is -003. Extending the previous
        // candidate instead would give names like IMAGE-0002-001-001.
        QTest::newRow("suffixes are built from the plain name")
            << plain << "/s"
            << "jpg" << 2
            << QStringList{"/s/IMAGE-0002.jpg", "/s/IMAGE-0002-001.jpg", "/s/IMAGE-0002-002.jpg"}
            << QStringList() << "/s/IMAGE-0002-003.jpg";
        QTest::newRow("overwrite replaces an unlisted file")
            << cover << "/s"
            << "jpg" << 2 << QStringList{"/s/IMAGE-0002.jpg"} << QStringList() << "/s/IMAGE-0002.jpg";
        // Being listed outweighs the overwrite flag: replacing this file would leave an older row
        // pointing at the new page's image.
        QTest::newRow("overwrite never replaces a listed page")
            << cover << "/s"
            << "jpg" << 2 << QStringList{"/s/IMAGE-0002.jpg"} << QStringList{"/s/IMAGE-0002.jpg"}
            << "/s/IMAGE-0002-001.jpg";
        QTest::newRow("overwrite skips every listed suffix")
            << cover << "/s"
            << "jpg" << 2 << QStringList{"/s/IMAGE-0002.jpg", "/s/IMAGE-0002-001.jpg"}
            << QStringList{"/s/IMAGE-0002.jpg", "/s/IMAGE-0002-001.jpg"} << "/s/IMAGE-0002-002.jpg";
        // Nothing is on disk here, so only the listing blocks the name; reusing it would give two
        // rows the same file.
        QTest::newRow("a listed page whose file is gone is still not reused")
            << plain << "/s"
            << "jpg" << 2 << QStringList() << QStringList{"/s/IMAGE-0002.jpg"} << "/s/IMAGE-0002-001.jpg";
    }
    void serialNames() {
        QFETCH(Format, fmt);
        QFETCH(QString, folder);
        QFETCH(QString, extension);
        QFETCH(int, id);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, listed);
        QFETCH(QString, expected);
        const QString path =
            PageFileNamer::choosePath(fmt, Clock, folder, extension, id,
                                      occupancy(QSet<QString>(existing.begin(), existing.end()),
                                                QSet<QString>(listed.begin(), listed.end())));
        QCOMPARE(path, expected);
    }

    // Only the digits vary, so the rows hold patterns. They are anchored at both ends because
    // match() would otherwise accept a fitting part of a wrong path.
    void randomNames_data() {
        QTest::addColumn<Format>("fmt");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("prefix gives two dashes")
            << format("A", false, "", false, 0, false) << "^/s/A--[0-9]{8}\\.jpg$";
        // The dash before the random digits is added even when nothing precedes it. With a prefix,
        // the stem's own dash comes first, hence two.
        QTest::newRow("empty stem starts with a dash")
            << format("", false, "", false, 0, true) << "^/s/-[0-9]{8}\\.jpg$";
        QTest::newRow("negative digits mean random")
            << format("", true, "yyyyMMdd", true, -1, false) << "^/s/20240131-154502--[0-9]{8}\\.jpg$";
    }
    void randomNames() {
        QFETCH(Format, fmt);
        QFETCH(QString, pattern);
        // The id 99 must leave no trace in the name, and nothing is occupied, so the first
        // candidate is taken.
        const QString path = PageFileNamer::choosePath(fmt, Clock, "/s", "jpg", 99, occupancy({}, {}));
        QVERIFY2(QRegularExpression(pattern).match(path).hasMatch(), qPrintable(path));
    }

    // Two pages in the same second: the first candidate repeats, so the name comes from the next seed.
    void randomNameInTheSameSecondMovesOn() {
        const Format fmt = format("A", false, "", false, 0, false);
        const qint64 seconds = Clock.toSecsSinceEpoch();
        // The digits depend only on the seed and the second. The expected paths below can be
        // worked out beforehand only because of this.
        QCOMPARE(Rnd8(0, seconds), Rnd8(0, seconds));
        const QString first = "/s/A--" + Rnd8(0, seconds) + ".jpg";
        const QString second = "/s/A--" + Rnd8(1, seconds) + ".jpg";
        QVERIFY(first != second);
        QCOMPARE(PageFileNamer::choosePath(fmt, Clock, "/s", "jpg", 1, occupancy({}, {})), first);
        QCOMPARE(PageFileNamer::choosePath(fmt, Clock, "/s", "jpg", 1, occupancy({first}, {})), second);
        // Overwriting plays no part in random names, and a listed name is taken as well.
        Format cover = fmt;
        // For a numbered name this flag would let the unlisted existing file be replaced; here the
        // search still goes on to seed 1.
        cover.cover = true;
        QCOMPARE(PageFileNamer::choosePath(cover, Clock, "/s", "jpg", 1, occupancy({first}, {})), second);
        QCOMPARE(PageFileNamer::choosePath(fmt, Clock, "/s", "jpg", 1, occupancy({}, {first})), second);
    }

    // The save folder is used in one spelling: no final separator, no doubled ones; "/" stays itself.
    void normalisedFolder_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("used");
        QTest::newRow("as it is") << "/home/u/scans"
                                  << "/home/u/scans";
        QTest::newRow("final separator") << "/home/u/scan-image/"
                                         << "/home/u/scan-image";
        QTest::newRow("doubled separators") << "/home//u///scans//"
                                            << "/home/u/scans";
        QTest::newRow("the root folder") << "/"
                                         << "/";
        // Empty stays empty: turning it into "/" would make the root the save folder.
        QTest::newRow("nothing given") << ""
                                       << "";
    }
    void normalisedFolder() {
        QFETCH(QString, given);
        QFETCH(QString, used);
        QCOMPARE(CSaveImageThread::normalisedFolder(given), used);
    }

    // The type is the batch's chosen output, which can differ from the page files' extension. Note
    // "tiff" against "tif", and that an unknown type falls back to jpg.
    void extensions_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("extension");
        QTest::newRow("jpg") << "jpg"
                             << "jpg";
        QTest::newRow("bmp") << "bmp"
                             << "bmp";
        QTest::newRow("tiff") << "tiff"
                              << "tiff";
        QTest::newRow("pdf pages are jpeg") << "pdf"
                                            << "jpg";
        QTest::newRow("ofd pages are jpeg") << "ofd"
                                            << "jpg";
        QTest::newRow("two-layer ofd pages are tif") << QStringLiteral("双层ofd") << "tif";
        QTest::newRow("unknown") << "png"
                                 << "jpg";
    }
    void extensions() {
        QFETCH(QString, type);
        QFETCH(QString, extension);
        QCOMPARE(PageFileNamer::extensionFor(type), extension);
    }
};

QTEST_GUILESS_MAIN(TestPageNaming)
#include "test_pagenaming.moc"
