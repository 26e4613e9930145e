// Runs sane-utils' scanimage, a real SANE front end, against the emulated dv_mfp backend.

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// exitCode stays -1 when the program did not start, and is also -1 after a crash, so neither case
// can match an exit code the tests expect.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end and reports every failure through the returned Run instead of
// asserting, so callers have to check exitCode or err. No shell is involved: "dv_mfp:usb 001:001"
// stays one argument in spite of its blank.
Run scanimage(const QStringList& arguments, const QString& workingFolder = {}) {
    QProcess process;
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // Sanitizer builds: scanimage needs the sanitizer runtime first to load the instrumented backend.
    const QString preload = qEnvironmentVariable("VKD_SCANIMAGE_PRELOAD");
    if (!preload.isEmpty()) {
        // setProcessEnvironment replaces the child's whole environment. Starting from a copy of
        // this process's own keeps PATH and any variables set by the tests; a fresh object would
        // pass on LD_PRELOAD alone.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", preload);
        process.setProcessEnvironment(environment);
    }
    process.start("scanimage", arguments);
    Run run;
    // On failure the Qt error text goes into err, which lets initTestCase print why the program is
    // missing.
    if (!process.waitForStarted(10000)) {
        run.err = "scanimage did not start: " + process.errorString();
        return run;
    }
    // Closing standard input gives the child an end of file, so it cannot hang waiting for input.
    process.closeWriteChannel();
    // QProcess collects both output streams while it waits, so a long listing cannot fill a pipe
    // and block the child. The text is read afterwards in one go.
    process.waitForFinished(120000);
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// valid only says that the file could be opened and read. It does not vouch for the header or for
// the amount of pixel data; compare pixels.size() with pnmDataSize() for that. maxValue keeps its
// 1 for P4, whose header has no such field.
struct Pnm {
    QByteArray magic;
    int width = 0;
    int height = 0;
    int maxValue = 1;
    QByteArray pixels;
    bool valid = false;
};

// Reads a binary PNM file (P4, P5 or P6) with its comment lines.
Pnm readPnm(const QString& path) {
    Pnm pnm;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return pnm;
    const QByteArray bytes = file.readAll();
    qsizetype pos = 0;
    // Returns the next header word and leaves pos on the blank behind it. At the end of the data
    // it returns an empty array, which toInt() turns into 0.
    auto token = [&]() {
        for (;;) {
            while (pos < bytes.size() && QChar(bytes[pos]).isSpace())
                ++pos;
            // A comment can be followed by blanks or by another comment, so the loop starts over
            // after each one.
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
                continue;
            }
            break;
        }
        const qsizetype start = pos;
        while (pos < bytes.size() && !QChar(bytes[pos]).isSpace())
            ++pos;
        return bytes.mid(start, pos - start);
    };
    // Each call advances pos, so the calls must keep the header's order: magic, width, height and,
    // except for P4, the maximum value.
    pnm.magic = token();
    pnm.width = token().toInt();
    pnm.height = token().toInt();
    if (pnm.magic != "P4")
        pnm.maxValue = token().toInt();
    // Exactly one byte is skipped, not a run of blanks, because the first pixel bytes may
    // themselves have the value of a blank or of '#'.
    ++pos; // the single blank after the header
    pnm.pixels = bytes.mid(pos);
    pnm.valid = true;
    return pnm;
}

// Number of pixel bytes the header promises. P4 packs eight pixels into a byte and pads each row
// to a whole byte: 827 x 1169 gives 104 * 1169 = 121576 bytes. P5 takes one byte per pixel and P6
// three, which holds for maximum values up to 255.
qsizetype pnmDataSize(const Pnm& pnm) {
    if (pnm.magic == "P4")
        return qsizetype((pnm.width + 7) / 8) * pnm.height;
    return qsizetype(pnm.width) * pnm.height * (pnm.magic == "P6" ? 3 : 1);
}

// Returns bare file names in page order. A plain name sort would put page10.pnm before page2.pnm,
// so the comparison uses the number between "page" and the first dot.
QStringList pageFiles(const QString& folder) {
    QStringList files = QDir(folder).entryList({"page*.pnm"}, QDir::Files);
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return a.mid(4).section('.', 0, 0).toInt() < b.mid(4).section('.', 0, 0).toInt();
    });
    return files;
}

// The %d is filled in by scanimage with the page number, and pageFiles() relies on the resulting
// names. Callers may append further options to the list.
QStringList batchArguments(const QString& folder, const QString& source, const QString& mode, int dpi) {
    return {"-d",           "dv_mfp:usb 001:001",
            "--format=pnm", "--batch=" + folder + "/page%d.pnm",
            "--source",     source,
            "--mode",       mode,
            "--resolution", QString::number(dpi)};
}
} // namespace

// Qt Test finds the private slots by name. A slot ending in _data supplies the rows for the slot
// it is named after, and init() and cleanup() run around each row, so rows do not depend on one
// another.
class TestDvMfpScanimage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listDevices_data();
    void listDevices();
    void listOptions();
    void feederBatchPages_data();
    void feederBatchPages();
    void pagesPerSource_data();
    void pagesPerSource();
    void paperSizeFromCommandLine();
    void faultStatusMessages_data();
    void faultStatusMessages();
    void callLogOfABatch();

private:
    // Created once in initTestCase() and shared by all tests; init() resets the log and the
    // configuration in it.
    std::unique_ptr<TestEnvironment> m_env;
};

void TestDvMfpScanimage::initTestCase() {
    // The environment has to exist before the first scanimage run. If the version check fails, Qt
    // Test runs none of the test functions.
    m_env = std::make_unique<TestEnvironment>();
    const Run version = scanimage({"--version"});
    QVERIFY2(version.exitCode == 0, qPrintable("scanimage (sane-utils) is needed: " + version.err));
}

// Tests append lines such as "adf_sheets 4" to the configuration or set an override, so each row
// starts again from the defaults with an empty log.
void TestDvMfpScanimage::init() {
    TestEnvironment::setBackendOverride({});
    m_env->clearCallLog();
    m_env->writeBackendConfig(TestEnvironment::defaultBackendConfig());
}

// Runs after a failed row too, so a fault set by faultStatusMessages() does not outlast its row.
void TestDvMfpScanimage::cleanup() {
    TestEnvironment::setBackendOverride({});
}

void TestDvMfpScanimage::listDevices_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("devices");

    // This configuration line is expected to yield no device at all, which leads to the "No
    // scanners were identified" branch of the test.
    QTest::newRow("none") << "tcp MFP-K4xx 9102\n" << QStringList();
    QTest::newRow("one") << TestEnvironment::defaultBackendConfig()
                         << QStringList{"device `dv_mfp:usb 001:001' is a VKD MFP-K410 flatbed scanner"};
    QTest::newRow("several") << "usb MFP-K410\nusb MFP-K420\n"
                             << QStringList{"device `dv_mfp:usb 001:001' is a VKD MFP-K410 flatbed scanner",
                                            "device `dv_mfp:usb 001:002' is a VKD MFP-K420 flatbed scanner"};
    QTest::newRow("network")
        << "tcp 192.168.1.20 9102\n"
        << QStringList{"device `dv_mfp:tcp 192.168.1.20:9102' is a VKD MFP-K410N multi-function peripheral"};
}

void TestDvMfpScanimage::listDevices() {
    QFETCH(QString, config);
    QFETCH(QStringList, devices);
    m_env->writeBackendConfig(config);
    const Run run = scanimage({"-L"});
    QCOMPARE(run.exitCode, 0);
    // Only lines starting with "device " are compared, so other text in the listing does not
    // matter, but the order of the devices does.
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^device "));
    QCOMPARE(lines, devices);
    if (devices.isEmpty())
        QVERIFY(run.out.contains("No scanners were identified"));
}

void TestDvMfpScanimage::listOptions() {
    const Run run = scanimage({"-d", "dv_mfp:usb 001:001", "-A"});
    QCOMPARE(run.exitCode, 0);
    // The value in square brackets is the current setting, here the default. The default area of
    // 210 x 297 mm agrees with the default paper size A4.
    const QStringList expected{
        "--mode Lineart|Gray|Color [Color]",
        "--resolution 100|150|200|300|600dpi [200]",
        "--source Auto|Flatbed|ADF|ADF Back|ADF Duplex [Auto]",
        "--paper-size user_define|business_card|Check|A4|A5|A6|Letter|B5|B6 [A4]",
        "-l 0..216mm [0]",
        "-t 0..356mm [0]",
        "-x 0..216mm [210]",
        "-y 0..356mm [297]",
        "--brightness -100..100 (in steps of 1) [0]",
        "--contrast -100..100 (in steps of 1) [0]",
        "--color-register[=(yes|no)] [no]",
    };
    // Indentation is stripped and whole lines are compared. Order and additional lines are left
    // open, but a changed range or default fails the test.
    QStringList lines;
    for (const QString& line : run.out.split('\n'))
        lines << line.trimmed();
    for (const QString& option : expected)
        QVERIFY2(lines.contains(option), qPrintable(option + "\n" + run.out));
}

// The sizes are A4 at the given resolution, rounded to the nearest pixel: at 150 dpi, 210 / 25.4 *
// 150 = 1240.2 gives 1240 and 297 / 25.4 * 150 = 1753.9 gives 1754.
void TestDvMfpScanimage::feederBatchPages_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("maxValue");

    QTest::newRow("colour 150") << "Color" << 150 << QByteArray("P6") << 1240 << 1754 << 255;
    QTest::newRow("grey 200") << "Gray" << 200 << QByteArray("P5") << 1654 << 2339 << 255;
    QTest::newRow("line art 300") << "Lineart" << 300 << QByteArray("P4") << 2480 << 3508 << 1;
    // 827 is not a multiple of 8, so this row also covers the padding at the end of each line art
    // row.
    QTest::newRow("line art 100") << "Lineart" << 100 << QByteArray("P4") << 827 << 1169 << 1;
}

void TestDvMfpScanimage::feederBatchPages() {
    QFETCH(QString, mode);
    QFETCH(int, dpi);
    QFETCH(QByteArray, magic);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, maxValue);
    m_env->writeBackendConfig(TestEnvironment::defaultBackendConfig() + "adf_sheets 4\n");
    QTemporaryDir folder;
    const Run run = scanimage(batchArguments(folder.path(), "ADF", mode, dpi));
    // The batch ends when the feeder reports no documents; after pages scanimage counts that a success.
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains("Batch terminated, 4 pages scanned"), qPrintable(run.err));

    const QStringList files = pageFiles(folder.path());
    QCOMPARE(files, (QStringList{"page1.pnm", "page2.pnm", "page3.pnm", "page4.pnm"}));
    QList<QByteArray> contents;
    for (const QString& name : files) {
        const Pnm pnm = readPnm(folder.path() + "/" + name);
        QVERIFY(pnm.valid);
        QCOMPARE(pnm.magic, magic);
        QCOMPARE(pnm.width, width);
        QCOMPARE(pnm.height, height);
        QCOMPARE(pnm.maxValue, maxValue);
        // This check, after those on width and height, also guarantees that pixels is not empty
        // before pixels[0] is read below.
        QCOMPARE(pnm.pixels.size(), pnmDataSize(pnm));
        // White paper in the corner: 255 in grey and colour, a clear bit in line art.
        QCOMPARE(uchar(pnm.pixels[0]), uchar(magic == "P4" ? 0 : 255));
        contents << pnm.pixels;
    }
    // Every sheet carries its own label.
    QVERIFY(contents[0] != contents[1] && contents[1] != contents[2] && contents[2] != contents[3]);
}

// Duplex yields two pages per sheet, the backs alone one. The flatbed yields a single page however
// many sheets are loaded, and Auto uses the feeder only when it holds paper.
void TestDvMfpScanimage::pagesPerSource_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("sheets");
    QTest::addColumn<int>("pages");

    QTest::newRow("flatbed") << "Flatbed" << 3 << 1;
    QTest::newRow("duplex") << "ADF Duplex" << 3 << 6;
    QTest::newRow("backs") << "ADF Back" << 2 << 2;
    QTest::newRow("auto with an empty feeder") << "Auto" << 0 << 1;
    QTest::newRow("auto with paper") << "Auto" << 2 << 2;
}

void TestDvMfpScanimage::pagesPerSource() {
    QFETCH(QString, source);
    QFETCH(int, sheets);
    QFETCH(int, pages);
    m_env->writeBackendConfig(TestEnvironment::defaultBackendConfig() +
                              QString("adf_sheets %1\n").arg(sheets));
    QTemporaryDir folder;
    const Run run = scanimage(batchArguments(folder.path(), source, "Gray", 100));
    // The text stops at "page" so that it matches both the singular and the plural wording.
    QVERIFY2(run.err.contains(QString("Batch terminated, %1 page").arg(pages)), qPrintable(run.err));
    QCOMPARE(pageFiles(folder.path()).size(), pages);
}

void TestDvMfpScanimage::paperSizeFromCommandLine() {
    QTemporaryDir folder;
    QStringList arguments = batchArguments(folder.path(), "Flatbed", "Gray", 300);
    arguments << "--paper-size"
              << "A5";
    const Run run = scanimage(arguments);
    QVERIFY2(run.err.contains("Batch terminated, 1 page"), qPrintable(run.err));
    const Pnm pnm = readPnm(folder.path() + "/page1.pnm");
    // A5 is 148 x 210 mm: 148 / 25.4 * 300 = 1748.03 and 210 / 25.4 * 300 = 2480.3.
    QCOMPARE(pnm.width, 1748);
    QCOMPARE(pnm.height, 2480);

    // A custom area through scanimage's own geometry options (width and height from the top-left corner).
    QTemporaryDir custom;
    arguments = batchArguments(custom.path(), "Flatbed", "Color", 100);
    arguments << "-l"
              << "10"
              << "-t"
              << "20"
              << "-x"
              << "50.8"
              << "-y"
              << "25.4";
    const Run second = scanimage(arguments);
    QVERIFY2(second.err.contains("Batch terminated, 1 page"), qPrintable(second.err));
    const Pnm area = readPnm(custom.path() + "/page1.pnm");
    // 50.8 mm is two inches and 25.4 mm one, giving 200 x 100 pixels at 100 dpi. Had -x and -y
    // been taken as the far corner, the offsets of 10 and 20 mm would have shrunk the area.
    QCOMPARE(area.width, 200);
    QCOMPARE(area.height, 100);
}

// For faults in sane_start and sane_read the exit code is the SANE status number, such as 6 for a
// jam or 9 for an I/O error. The first number of a fault selects the page it hits, so "start_fault
// 2" leaves one complete page.
void TestDvMfpScanimage::faultStatusMessages_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("pages"); // complete pages written before the fault

    QTest::newRow("jam at start") << "start_fault 1 jammed" << 6
                                  << "scanimage: sane_start: Document feeder jammed" << 0;
    QTest::newRow("cover open") << "start_fault 2 cover_open" << 8
                                << "scanimage: sane_start: Scanner cover is open" << 1;
    QTest::newRow("i/o error") << "start_fault 1 io_error" << 9
                               << "scanimage: sane_start: Error during device I/O" << 0;
    QTest::newRow("busy") << "start_fault 1 device_busy" << 3 << "scanimage: sane_start: Device busy" << 0;
    // A status outside the SANE list must reach the exit code unchanged and be reported by number.
    QTest::newRow("paper length") << "start_fault 2 100" << 100
                                  << "scanimage: sane_start: Unknown SANE status code 100" << 1;
    // Running out of documents is an error only when no page came first; in feederBatchPages() the
    // same status ends a successful batch.
    QTest::newRow("empty feeder") << "adf_sheets 0" << 7
                                  << "scanimage: sane_start: Document feeder out of documents" << 0;
    QTest::newRow("out of memory while reading")
        << "read_fault 1 no_mem 1000" << 10 << "scanimage: sane_read: Out of memory" << 0;
    QTest::newRow("access denied while reading")
        << "read_fault 2 access_denied 50000" << 11
        << "scanimage: sane_read: Access to resource has been denied" << 1;
    // A failed open ends with exit code 1, not with the number of the SANE status named in the
    // message.
    QTest::newRow("failing open")
        << "open_fault always" << 1
        << "scanimage: open of device dv_mfp:usb 001:001 failed: Error during device I/O" << 0;
}

void TestDvMfpScanimage::faultStatusMessages() {
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, pages);
    // Semicolons separate the override's entries. The fault comes last, so in the "empty feeder"
    // row its "adf_sheets 0" prevails over the 3 sheets.
    TestEnvironment::setBackendOverride("adf_sheets 3;" + fault);
    QTemporaryDir folder;
    const Run run = scanimage(batchArguments(folder.path(), "ADF", "Gray", 100));
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.split('\n').contains(message), qPrintable(run.err));
    // scanimage keeps a page that ended in a read error; count only whole pages.
    int complete = 0;
    for (const QString& name : pageFiles(folder.path())) {
        const Pnm pnm = readPnm(folder.path() + "/" + name);
        // A page cut short still has a full header, so its pixel data is smaller than
        // pnmDataSize() and it is not counted.
        if (pnm.valid && pnm.pixels.size() == pnmDataSize(pnm))
            ++complete;
    }
    QCOMPARE(complete, pages);
}

void TestDvMfpScanimage::callLogOfABatch() {
    m_env->writeBackendConfig(TestEnvironment::defaultBackendConfig() + "adf_sheets 2\n");
    QTemporaryDir folder;
    const Run run = scanimage(batchArguments(folder.path(), "ADF", "Color", 150));
    QCOMPARE(run.exitCode, 0);

    const QStringList log = m_env->callLog();
    // Option calls are checked by presence only, not by order or number. The bracketed br-x value
    // is the SANE fixed-point form with 16 fraction bits: 210 * 65536 = 13762560.
    const QStringList sets = log.filter(QRegularExpression("^set "));
    for (const char* line : {"set source=ADF", "set mode=Color", "set resolution=150"})
        QVERIFY2(sets.contains(QString(line)), qPrintable(log.join('\n')));
    // scanimage restates the frame in millimetres.
    QVERIFY(sets.contains("set br-x=210.000 (13762560)"));

    // What remains without the option and configuration lines is the sequence of backend calls,
    // which is compared entry by entry.
    QStringList calls;
    for (const QString& line : log) {
        if (!line.startsWith("set ") && !line.startsWith("config:"))
            calls << line;
    }
    // Three bytes per pixel of an A4 colour page at 150 dpi: 6524880 bytes.
    const QString pageBytes = QString::number(3 * 1240 * 1754);
    const QRegularExpression summary("^read page ([12]): [0-9]+ calls, " + pageBytes +
                                     " bytes, max request ([0-9]+), last status EOF$");
    // Two opening calls, three entries for each of two pages and four closing calls make 12.
    // Checking the size first keeps the indexes below within the list.
    QCOMPARE(calls.size(), 12);
    QCOMPARE(calls.mid(0, 2), (QStringList{"init", "open usb 001:001 -> GOOD"}));
    QCOMPARE(calls.mid(2, 2), (QStringList{"start -> GOOD", "get_parameters"}));
    QVERIFY2(summary.match(calls[4]).hasMatch(), qPrintable(calls[4]));
    QCOMPARE(calls.mid(5, 2), (QStringList{"start -> GOOD", "get_parameters"}));
    QVERIFY2(summary.match(calls[7]).hasMatch(), qPrintable(calls[7]));
    // The third start finds the feeder empty and ends the batch; cancel, close and exit must then
    // follow in this order.
    QCOMPARE(calls.mid(8), (QStringList{"start -> NO_DOCS", "cancel", "close", "exit"}));
    // No single read may ask for more than 64 KiB, and each page must have seen at least one
    // request above zero.
    for (const TestEnvironment::PageRead& read : m_env->pageReads())
        QVERIFY(read.maxRequest > 0 && read.maxRequest <= 65536);
}

// Uses a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestDvMfpScanimage)
#include "test_dvmfp_scanimage.moc"
