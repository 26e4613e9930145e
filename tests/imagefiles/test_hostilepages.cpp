// Damaged, hostile and huge page files through every reader of pages: the page view, the thumbnails (also
// on their worker thread), the edits, both export writers and the export thread in both formats, the
// adjustment dialog and the deskew window. Each fixture is written by the test; each reader must answer
// at once, with a message that names the trouble, and change nothing.
#include "ExportSignalRecorder.h"
#include "HostileFiles.h"
#include "TestEnvironment.h"
#include "editing/EditImageFiles.h"
#include "editing/PageEdits.h"
#include "editing/SplitMerge.h"
#include "export/ExportOutputFile.h"
#include "export/MultiPageTiffWriter.h"
#include "export/SelectFromatOutput.h"
#include "imaging/CheckedImageFile.h"
#include "pages/PageImageLoader.h"
#include "pages/PageThumbnailLoader.h"
#include "pdf/PdfDocumentWriter.h"
#include "regions/LengthDetection.h"
#include "regions/PageRegions.h"
#include "view/AdvanceImageProcessing.h"
#include "view/imagemagick.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

#include <sys/stat.h>

using namespace HostileFiles;

namespace {

// Far beyond what any correct reader takes for these files (they answer in milliseconds); only a reader
// that wrongly blocks on the FIFO ever meets it.
constexpr int FifoBoundMs = 10000;
constexpr int ExportBoundMs = 60000;

enum class Reader {
    PageView,
    Thumbnail,
    ThumbnailWorker,
    DeskewWindow,
    Edit,
    TiffWriter,
    PdfWriter,
    TiffExport,
    PdfExport,
    AdjustmentDialog,
};

// The readers that show a page; all the others copy its pixels into another file.
bool shows(Reader reader) {
    return reader == Reader::PageView || reader == Reader::Thumbnail || reader == Reader::ThumbnailWorker ||
           reader == Reader::DeskewWindow;
}

// The readers that have no message of their own to give: they only show or do not show.
bool silent(Reader reader) {
    return reader == Reader::ThumbnailWorker || reader == Reader::DeskewWindow;
}

const char* readerName(Reader reader) {
    switch (reader) {
    case Reader::PageView:
        return "page view";
    case Reader::Thumbnail:
        return "thumbnail";
    case Reader::ThumbnailWorker:
        return "thumbnail worker";
    case Reader::DeskewWindow:
        return "deskew window";
    case Reader::Edit:
        return "edit";
    case Reader::TiffWriter:
        return "tiff writer";
    case Reader::PdfWriter:
        return "pdf writer";
    case Reader::TiffExport:
        return "tiff export";
    case Reader::PdfExport:
        return "pdf export";
    case Reader::AdjustmentDialog:
        return "adjustment dialog";
    }
    return "";
}

struct Outcome {
    bool decoded = false;
    QString message;
    QSize size;
};

} // namespace

Q_DECLARE_METATYPE(Reader)

class TestHostilePages : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> m_environment;
    QTemporaryDir m_dir;

    QString pagesFolder() const { return m_dir.filePath("pages"); }
    QString outputFolder() const { return m_dir.filePath("out"); }

    // Writes the fixture into an empty pages folder; its path, or empty when it could not be made.
    QString makeFixture(const QString& kind) {
        QDir(pagesFolder()).removeRecursively();
        QDir(outputFolder()).removeRecursively();
        QDir().mkpath(pagesFolder());
        QDir().mkpath(outputFolder());
        const QString folder = pagesFolder();
        if (kind == "fifo") {
            const QString file = folder + "/page.jpg";
            return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0 ? file : QString();
        }
        QString file;
        QByteArray bytes;
        if (kind == "huge run-length bmp") {
            file = folder + "/page.bmp";
            bytes = runLengthBmp(40000, 40000);
        } else if (kind == "bmp beyond the side limit") {
            file = folder + "/page.bmp";
            bytes = runLengthBmp(100000, 100000);
        } else if (kind == "one-row bmp") {
            file = folder + "/page.bmp";
            bytes = colourBmp(65500, 1);
        } else if (kind == "progressive jpeg with a huge header") {
            file = folder + "/page.jpg";
            bytes = progressiveJpegClaiming(20000, 20000);
        } else if (kind == "whole jpeg" || kind == "cut jpeg") {
            file = folder + "/page.jpg";
            bytes = jpeg(colourImage(64, 48), false);
            if (kind == "cut jpeg")
                bytes = bytes.left(bytes.size() / 2);
        } else if (kind == "whole tiff") {
            file = folder + "/page.tif";
            bytes = greyTiff(16, 12, 16 * 12);
        } else if (kind == "cut tiff strip") {
            file = folder + "/page.tif";
            bytes = greyTiff(16, 12, 16 * 12 / 2);
        }
        return !bytes.isEmpty() && write(file, bytes) ? file : QString();
    }

    static QString pdfType(const QString& file) {
        if (file.endsWith(".bmp"))
            return "bmp";
        if (file.endsWith(".tif"))
            return "tiff";
        return "jpeg";
    }

    // One export through the real export thread, to its end; every signal it sent is delivered.
    void exportThrough(const QString& filter, const QString& file, Outcome* outcome) {
        SelectFromatOutput output;
        ExportSignalRecorder recorder(&output);
        output.start();
        output.setNameFilter(filter);
        output.setFilename(outputFolder() + "/export");
        output.setWidgetItem({ExportPage{1, file}});
        output.requestExport();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.ended == 1, ExportBoundMs);
        output.stop();
        QVERIFY(output.wait(ExportBoundMs));
        QCoreApplication::sendPostedEvents();
        outcome->message = recorder.failures.join('\n');
        outcome->decoded =
            QFileInfo::exists(SelectFromatOutput::outputPath(outputFolder() + "/export", filter));
    }

    void read(Reader reader, const QString& file, Outcome* outcome) {
        switch (reader) {
        case Reader::PageView: {
            const QImage image = PageImageLoader::load(file, nullptr, &outcome->message);
            outcome->decoded = !image.isNull();
            outcome->size = image.size();
            break;
        }
        case Reader::Thumbnail: {
            const QImage image = PageImageLoader::loadScaled(file, &PageThumbnailLoader::thumbnailSize,
                                                             nullptr, &outcome->message);
            outcome->decoded = !image.isNull();
            outcome->size = image.size();
            break;
        }
        case Reader::ThumbnailWorker: {
            QImage thumbnail;
            bool reported = false;
            {
                PageThumbnailLoader loader;
                connect(
                    &loader, &PageThumbnailLoader::thumbnailReady, &loader,
                    [&](quint64, const QImage& image) {
                        thumbnail = image;
                        reported = true;
                    },
                    Qt::DirectConnection);
                loader.request(1, file);
                QVERIFY2(loader.waitForDone(FifoBoundMs * 2), "the thumbnail worker never reported");
                // Leaving the scope joins the workers: it must not hang either.
            }
            QVERIFY(reported);
            outcome->decoded = !thumbnail.isNull();
            outcome->size = thumbnail.size();
            break;
        }
        case Reader::DeskewWindow: {
            imagemagick window;
            window.setImage(QFile::encodeName(file).constData());
            QTRY_VERIFY2_WITH_TIMEOUT(!window.isBusy(), "the deskew window never showed the page",
                                      FifoBoundMs * 2);
            // A one-row page fits the preview as a line of no height: any side counts as shown.
            outcome->decoded = window.pictureSize().width() > 0 || window.pictureSize().height() > 0;
            break;
        }
        case Reader::Edit: {
            const FreeImageBitmap page = EditImageFiles::load(file, &outcome->message);
            outcome->decoded = bool(page);
            if (page)
                outcome->size =
                    QSize(int(FreeImage_GetWidth(page.get())), int(FreeImage_GetHeight(page.get())));
            break;
        }
        case Reader::TiffWriter: {
            // Written into an output that is never committed: its temporary file goes with it.
            ExportOutputFile output;
            QVERIFY(output.open(outputFolder() + "/pages.tiff"));
            MultiPageTiffWriter writer;
            QString why;
            QVERIFY(writer.open(&output, false, &why));
            const MultiPageTiffWriter::Append added = writer.appendPage(file, &outcome->message);
            QVERIFY(writer.close(&why));
            outcome->decoded = added == MultiPageTiffWriter::Append::Added;
            // The size estimate that picks BigTIFF reads the header only, and refuses what the page does.
            QCOMPARE(MultiPageTiffWriter::pixelBytes(file) >= 0, outcome->decoded);
            break;
        }
        case Reader::PdfWriter: {
            PdfDocumentWriter writer;
            QCOMPARE(writer.beginDocument(outputFolder() + "/pages.pdf"), 1);
            const int image = writer.loadImage(pdfType(file), file);
            outcome->decoded = image != -1;
            outcome->message = outcome->decoded ? QString() : writer.errorString();
            break; // the document is never ended: nothing is written
        }
        case Reader::TiffExport:
            exportThrough(SelectFromatOutput::tiffFilter(), file, outcome);
            QFile::remove(outputFolder() + "/export.tiff");
            break;
        case Reader::PdfExport:
            exportThrough(SelectFromatOutput::pdfFilter(), file, outcome);
            QFile::remove(outputFolder() + "/export.pdf");
            break;
        case Reader::AdjustmentDialog: {
            AdvanceImageProcessing dialog;
            dialog.setCurImage(file);
            QTRY_VERIFY2_WITH_TIMEOUT(!dialog.isBusy(), "the adjustment dialog never showed the file",
                                      FifoBoundMs * 2);
            outcome->decoded = !dialog.getCurImage().isNull();
            outcome->size = dialog.getCurImage().size();
            if (!outcome->decoded)
                outcome->message = dialog.findChild<QLabel*>("imageBox")->text();
            break;
        }
        }
    }

private Q_SLOTS:
    void initTestCase() {
        m_environment = std::make_unique<TestEnvironment>();
        QVERIFY(m_dir.isValid());
        PageImageLoader::allowLargePages();
    }

    void everyReaderRefusesOrNamesTheTrouble_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<Reader>("reader");
        // What a reader that copies the page must answer ("" for a page it decodes), and what a reader
        // that shows it must answer ("" for a page shown without a notice); a missing text means refused.
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("copyMessage");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("showMessage");
        struct Case {
            const char* fixture;
            bool copied;
            const char* copyMessage;
            bool shown;
            const char* showMessage;
        };
        const Case cases[] = {
            {"huge run-length bmp", false, "40000 x 40000 pixels", false, "40000 x 40000 pixels"},
            {"bmp beyond the side limit", false, "100000 x 100000 pixels", false, "100000 x 100000 pixels"},
            {"progressive jpeg with a huge header", false, "20000 x 20000 pixels", false,
             "20000 x 20000 pixels"},
            {"fifo", false, "is a named pipe (FIFO)", false, "is a named pipe (FIFO)"},
            {"cut jpeg", false, "is cut short", true, "is cut short"},
            {"cut tiff strip", false, "is cut short", true, "is cut short"},
            {"one-row bmp", true, "", true, ""},
            {"whole jpeg", true, "", true, ""},
            {"whole tiff", true, "", true, ""},
        };
        const Reader readers[] = {Reader::PageView,        Reader::Thumbnail,  Reader::ThumbnailWorker,
                                  Reader::DeskewWindow,    Reader::Edit,       Reader::TiffWriter,
                                  Reader::PdfWriter,       Reader::TiffExport, Reader::PdfExport,
                                  Reader::AdjustmentDialog};
        for (const Case& c : cases)
            for (Reader reader : readers)
                QTest::addRow("%s, %s", c.fixture, readerName(reader))
                    << QString(c.fixture) << reader << c.copied << QString(c.copyMessage) << c.shown
                    << QString(c.showMessage);
    }
    void everyReaderRefusesOrNamesTheTrouble() {
        QFETCH(QString, fixture);
        QFETCH(Reader, reader);
        QFETCH(bool, copied);
        QFETCH(QString, copyMessage);
        QFETCH(bool, shown);
        QFETCH(QString, showMessage);
        const QString file = makeFixture(fixture);
        QVERIFY2(!file.isEmpty(), "the fixture could not be made");
        const QMap<QString, QByteArray> before = snapshot(pagesFolder());

        Outcome outcome;
        {
            FifoWatchdog watchdog(file, FifoBoundMs);
            read(reader, file, &outcome);
            QVERIFY2(!watchdog.finish(), "the reader blocked on the FIFO until the test released it");
        }
        if (QTest::currentTestFailed())
            return;

        const bool expectDecoded = shows(reader) ? shown : copied;
        const QString expectMessage = shows(reader) ? showMessage : copyMessage;
        QVERIFY2(outcome.decoded == expectDecoded, qPrintable(outcome.message));
        if (!silent(reader)) {
            if (expectMessage.isEmpty()) {
                QVERIFY2(outcome.message.isEmpty(), qPrintable(outcome.message));
            } else {
                QVERIFY2(outcome.message.contains(expectMessage), qPrintable(outcome.message));
                // The message says which file.
                QVERIFY2(outcome.message.contains(file), qPrintable(outcome.message));
            }
        }
        if (fixture == "one-row bmp" && (reader == Reader::PageView || reader == Reader::Edit))
            QCOMPARE(outcome.size, QSize(65500, 1));
        // The one-row page's thumbnail is held to its bound, not 6,550,000 x 100 pixels.
        if (fixture == "one-row bmp" && (reader == Reader::Thumbnail || reader == Reader::ThumbnailWorker))
            QCOMPARE(outcome.size, QSize(PageThumbnailLoader::MaxThumbnailWidth, 100));

        // Nothing changed beside the page, and no reader left anything in the output folder.
        QCOMPARE(snapshot(pagesFolder()), before);
        QCOMPARE(snapshot(outputFolder()), (QMap<QString, QByteArray>()));
    }

    // What the page view shows of a page cut short: the part the file holds, pixel by pixel.
    void cutPageShowsWhatTheFileHolds() {
        const QString file = makeFixture("cut tiff strip");
        QString message;
        const QImage image = PageImageLoader::load(file, nullptr, &message);
        QCOMPARE(image.size(), QSize(16, 12));
        QVERIFY2(message.contains("is cut short"), qPrintable(message));
        for (int i = 0; i < 16 * 12 / 2; ++i)
            QCOMPARE(qGray(image.pixel(i % 16, i / 16)), (i * 5) & 0xff);
    }

    // The bound, computed in 64 bits, fits the largest page a supported scanner makes.
    void boundsFitTheLargestPage_data() {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("within");
        // 1200 dpi, 216 x 356 mm, 24 bits, held as 32-bit pixels.
        QTest::newRow("largest page") << qint64(10205) << qint64(16819) << 24 << qint64(686551580) << true;
        QTest::newRow("exactly 1 GiB") << qint64(16384) << qint64(16384) << 32 << (qint64(1) << 30) << true;
        QTest::newRow("one row more") << qint64(16384) << qint64(16385) << 32 << qint64(1073807360) << false;
        QTest::newRow("20000 x 20000") << qint64(20000) << qint64(20000) << 24 << qint64(1600000000) << false;
        QTest::newRow("one-row page") << qint64(65500) << qint64(1) << 24 << qint64(262000) << true;
        QTest::newRow("longest side") << qint64(65535) << qint64(1) << 8 << qint64(262140) << true;
        QTest::newRow("one pixel past the side")
            << qint64(65536) << qint64(1) << 8 << qint64(262144) << false;
        // 6 bytes a pixel: 10000 x 10000 x 6 = 600,000,000.
        QTest::newRow("48-bit colour") << qint64(10000) << qint64(10000) << 48 << qint64(600000000) << true;
        // 2^31 x 2^31 x 8 bytes = 2^65 would not fit 64 bits: it counts as the largest size there is.
        QTest::newRow("sides of 2^31")
            << (qint64(1) << 31) << (qint64(1) << 31) << 64 << std::numeric_limits<qint64>::max() << false;
        QTest::newRow("no pixels") << qint64(0) << qint64(5) << 24 << qint64(0) << false;
    }
    void boundsFitTheLargestPage() {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(int, bits);
        QFETCH(qint64, bytes);
        QFETCH(bool, within);
        QCOMPARE(CheckedImageFile::decodedBytes(width, height, bits), bytes);
        QCOMPARE(CheckedImageFile::withinBounds(width, height, bits), within);
    }

    // A progressive JPEG keeps every coefficient until its last scan: that counts, not just the image.
    void progressiveJpegCountsItsCoefficients() {
        QDir().mkpath(pagesFolder());
        const QString file = pagesFolder() + "/progressive.jpg";
        QVERIFY(write(file, progressiveJpegClaiming(8000, 8000)));
        const CheckedImageFile checked(file, CheckedImageFile::Use::Show);
        // 8000 x 8000 x 4 = 256,000,000 bytes alone would pass; with the coefficients it is more.
        QVERIFY(checked.header().decoderBytes > 0);
        QCOMPARE(checked.decodedBytes(), qint64(8000) * 8000 * 4 + checked.header().decoderBytes);
        QVERIFY(checked.ok());
        QVERIFY(write(file, progressiveJpegClaiming(13000, 13000)));
        // 13000 x 13000 x 4 = 676,000,000 bytes of image alone would pass; with the coefficients (about
        // 507 MB for colour sampled 4:2:0) it does not.
        const CheckedImageFile larger(file, CheckedImageFile::Use::Show);
        QVERIFY(CheckedImageFile::decodedBytes(13000, 13000, 24) <= CheckedImageFile::MaxDecodedBytes);
        QVERIFY2(!larger.ok() && larger.error().contains("13000 x 13000 pixels"), qPrintable(larger.error()));
    }

    // A merge or a deskew whose result would pass the bounds is refused before anything is allocated.
    void derivedPagesAreHeldToTheBounds() {
        const FreeImageBitmap first(FreeImage_Allocate(30000, 10000, 1));
        const FreeImageBitmap second(FreeImage_Allocate(30000, 10000, 1));
        QVERIFY(first && second);
        QString error;
        QVERIFY(!SplitMerge::merged(first.get(), second.get(), SplitMerge::MergeOneAboveTheOther, &error));
        QVERIFY2(error.contains("the combined page is 30000 x 20000 pixels"), qPrintable(error));
        QVERIFY(!SplitMerge::merged(first.get(), second.get(), SplitMerge::MergeSideBySide, &error));
        QVERIFY2(error.contains("60000 x 10000 pixels"), qPrintable(error));
        const FreeImageBitmap small(FreeImage_Allocate(30, 20, 24));
        QVERIFY(SplitMerge::merged(small.get(), small.get(), SplitMerge::MergeSideBySide, &error));

        const FreeImageBitmap strip(FreeImage_Allocate(65535, 4096, 1));
        QVERIFY(strip);
        // Turned by 30 degrees it would be 65535 cos 30 + 4096 sin 30 = 58802.6 (rounded up) by
        // 65535 sin 30 + 4096 cos 30 = 36314.8 pixels.
        const QString refusal = PageEdits::turnRefusal(strip.get(), 30);
        QVERIFY2(refusal.contains("the turned page is 58803 x 36315 pixels"), qPrintable(refusal));
        QVERIFY(!PageEdits::deskewed(strip.get(), 30));
        // Quarter turns keep the pixel count; a small turn of a small page is nothing to refuse.
        QCOMPARE(PageEdits::turnRefusal(strip.get(), 90), QString());
        QCOMPARE(PageEdits::turnRefusal(small.get(), 3), QString());
    }

    // The region routines take a page buffer with its size; a size beyond any page is refused before a
    // single byte is read (the buffer here is far smaller than such a page).
    void regionRoutinesRefuseAPageBeyondTheBounds() {
        std::vector<unsigned char> page(size_t(64) * 64 * 3, 255);
        unsigned char* packed = nullptr;
        QCOMPARE(autoCropDeskew(page.data(), &packed, 100000, 100000, 300000, 24), -1);
        QVERIFY(!packed);
        std::vector<PackedRegion> regions;
        QCOMPARE(multiImageCrop(page.data(), &regions, 40000, 40000, 120000, 24), -1);
        QVERIFY(regions.empty());
        QCOMPARE(autoLengthDetection(page.data(), 40000, 40000, 120000, 24, 100, 100, QString()), -1);
    }
};

QTEST_MAIN(TestHostilePages)
#include "test_hostilepages.moc"
