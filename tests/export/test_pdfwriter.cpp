// The PDF writer on its own: documents written to real files and read back with the qpdf library and the
// command-line checkers, page sizes from the files' resolutions, pixels compared with the source files,
// and the failures that must never leave a finished (or a damaged) file behind.
#include "ExportTestFiles.h"
#include "pdf/PdfDocumentWriter.h"
#include "pdf/PdfWriterError.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ExportTestFiles;

namespace {

// One image per page at its natural size, as the export does it.
int addPage(PdfDocumentWriter& writer, const QString& type, const QString& file) {
    // A file that cannot be loaded returns -1 before beginPage, so the failure leaves no half-made
    // page in the document and the caller can go on with the next file.
    const int image = writer.loadImage(type, file);
    if (image == -1)
        return -1;
    // The 10 by 10 is a placeholder: "adjustpage" in the next call gives the page the size of the
    // image. A 120 pixel wide image at 300 dpi ends up on a page 28.8 points wide, not 10.
    writer.beginPage(10, 10);
    writer.fitImage(image, 0, 0, QStringLiteral("adjustpage"));
    // The handle is closed here, so what the caller gets back serves as a success value above 0
    // and can no longer be placed.
    writer.closeImage(image);
    writer.endPage();
    return image;
}

} // namespace

// Every test makes its own writer and its own input files. A wrong result is sought in the
// finished PDF, read back by other tools, while misuse of the writer is expected as a
// PdfWriterError and an unusable file as a return of -1. The class is declared in a .cpp file, so
// its moc output has to be included at the end.
class TestPdfWriter : public QObject {
    Q_OBJECT
private:
    // One folder serves all tests and data rows and is removed with the object. File names
    // therefore carry the test's own prefix, and the row's tag where rows would otherwise
    // overwrite each other's files.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // QtTest runs this before the other slots and skips them if it fails, so they can use path()
    // without checking the folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A JPEG, a 1-bit BMP and a TIFF page in one document: the checkers find it clean, each page has the
    // size of its image at the image's resolution, the JPEG bytes are embedded as they are and the
    // losslessly stored pages give back every pixel.
    void mixedDocumentReadsBack() {
        const QString jpeg = path("mixed-1.jpg"), bmp = path("mixed-2.bmp"), tiff = path("mixed-3.tiff");
        // Sizes, depths and resolutions differ between the three files, and width differs from
        // height, so swapped pages or swapped axes show up in the checks below.
        QVERIFY(writeImage(jpeg, FIF_JPEG, 120, 90, 24, 300, Palette::None, JPEG_QUALITYGOOD));
        // 37 pixels of 1 bit fill 4 bytes and 5 bits. A BMP pads that row to 8 bytes, a PDF image
        // row to 5, so a writer that copied the rows unchanged would shift the picture from the
        // second row on.
        QVERIFY(writeImage(bmp, FIF_BMP, 37, 23, 1, 200, Palette::WhiteFirst));
        QVERIFY(writeImage(tiff, FIF_TIFF, 41, 29, 24, 150, Palette::None, TIFF_DEFLATE));
        const QString output = path("mixed.pdf");
        {
            // The block destroys the writer before the file is read.
            PdfDocumentWriter writer;
            QCOMPARE(writer.beginDocument(output), 1);
            QVERIFY(addPage(writer, "jpeg", jpeg) > 0);
            QVERIFY(addPage(writer, "bmp", bmp) > 0);
            QVERIFY(addPage(writer, "tiff", tiff) > 0);
            writer.endDocument();
        }

        const ToolRun check = runTool("qpdf", {"--check", output});
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
        // The exit code alone would not show that the check came to its normal end, so qpdf's
        // closing sentence is required too. The test depends on that wording.
        QVERIFY2(check.output.contains("No syntax or stream encoding errors found"),
                 qPrintable(check.output));

        QString error;
        const QList<PdfPage> pages = readPdf(output, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A failed QCOMPARE leaves the test function, which keeps the indexing below inside the
        // list.
        QCOMPARE(pages.size(), 3);
        // Points are pixels * 72 / dpi: 28.8 x 21.6 for the JPEG, 13.32 x 8.28 for the BMP and
        // 19.68 x 13.92 for the TIFF.
        const double expected[3][2] = {{120 * 72.0 / 300, 90 * 72.0 / 300},
                                       {37 * 72.0 / 200, 23 * 72.0 / 200},
                                       {41 * 72.0 / 150, 29 * 72.0 / 150}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pages[i].images, 1);
            // A tolerance is needed because sizes stand in a PDF as decimal text and may be
            // rounded there.
            QVERIFY2(qAbs(pages[i].width - expected[i][0]) < 0.001,
                     qPrintable(QString::number(pages[i].width)));
            QVERIFY2(qAbs(pages[i].height - expected[i][1]) < 0.001,
                     qPrintable(QString::number(pages[i].height)));
        }

        QCOMPARE(pages[0].filter, QString("/DCTDecode"));
        QCOMPARE(pages[0].colourSpace, QString("/DeviceRGB"));
        // raw is compared with the whole file, so decoding and compressing the JPEG again would
        // fail here even if the picture looked the same.
        QCOMPARE(pages[0].raw, fileBytes(jpeg));

        // Flate is lossless, which is what makes the exact pixel comparison below fair.
        QCOMPARE(pages[1].filter, QString("/FlateDecode"));
        QCOMPARE(pages[1].bitsPerComponent, 1);
        QCOMPARE(pages[2].filter, QString("/FlateDecode"));
        QCOMPARE(pages[2].bitsPerComponent, 8);
        // k is the index in pages, while the failure message counts from 1: k = 1 is reported as
        // page 2.
        for (int k : {1, 2}) {
            const QString source = k == 1 ? bmp : tiff;
            for (int y = 0; y < pages[k].imageHeight; ++y)
                for (int x = 0; x < pages[k].imageWidth; ++x)
                    QVERIFY2(pages[k].pixel(x, y) == filePixel(source, x, y),
                             qPrintable(QString("page %1 pixel %2,%3").arg(k + 1).arg(x).arg(y)));
        }

        // pdfimages sees the same: the JPEG page stays jpeg, the others are plain images, with the ppi.
        const QList<QStringList> rows = pdfImagesList(output);
        // The columns used are those of pdfimages -list, counted from 0: 7 is the bits per
        // component, 8 the encoding and 12 the horizontal ppi. Three rows for three images means
        // the heading lines are not among them.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0][8], QString("jpeg"));
        QCOMPARE(rows[1][8], QString("image"));
        QCOMPARE(rows[1][7], QString("1"));
        QCOMPARE(rows[2][8], QString("image"));
        QCOMPARE(rows[0][12], QString("300"));
        QCOMPARE(rows[1][12], QString("200"));
        QCOMPARE(rows[2][12], QString("150"));
    }

    // Every pixel layout a page file may have comes back with its colours.
    void pixelLayouts_data() {
        // QtTest calls the _data slot first and then runs the slot of the same name once per row.
        // The enums travel as int, and the test casts them back.
        QTest::addColumn<int>("fif");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("palette");
        QTest::addColumn<QString>("space");
        QTest::addColumn<int>("bits");
        QTest::newRow("1-bit black first")
            << int(FIF_BMP) << 1 << int(Palette::BlackFirst) << "/DeviceGray" << 1;
        // In DeviceGray a sample of 0 is black, but here palette entry 0 is white. The writer has
        // to account for that, or the page comes back as a negative and the pixel comparison
        // fails.
        QTest::newRow("1-bit white first")
            << int(FIF_BMP) << 1 << int(Palette::WhiteFirst) << "/DeviceGray" << 1;
        // Two colours that are not greys cannot be expressed in DeviceGray, so the palette has to
        // go along as an Indexed space. The bits are then those of the index, not of a colour.
        QTest::newRow("1-bit two colours") << int(FIF_BMP) << 1 << int(Palette::Colour) << "/Indexed" << 1;
        QTest::newRow("4-bit palette") << int(FIF_BMP) << 4 << int(Palette::Colour) << "/Indexed" << 4;
        QTest::newRow("8-bit grey") << int(FIF_BMP) << 8 << int(Palette::Grey) << "/DeviceGray" << 8;
        // The samples are indices into a palette that runs from white, so they cannot be taken as
        // grey values unchanged.
        QTest::newRow("8-bit grey, white first")
            << int(FIF_BMP) << 8 << int(Palette::WhiteFirst) << "/DeviceGray" << 8;
        QTest::newRow("8-bit palette") << int(FIF_BMP) << 8 << int(Palette::Colour) << "/Indexed" << 8;
        QTest::newRow("24-bit") << int(FIF_BMP) << 24 << int(Palette::None) << "/DeviceRGB" << 8;
        // The bits are counted per component, so 24 and 32 bits both give 8. The fourth byte of a
        // 32-bit pixel must not turn into a fourth colour component.
        QTest::newRow("32-bit") << int(FIF_BMP) << 32 << int(Palette::None) << "/DeviceRGB" << 8;
        QTest::newRow("1-bit tiff") << int(FIF_TIFF) << 1 << int(Palette::WhiteFirst) << "/DeviceGray" << 1;
        QTest::newRow("8-bit tiff") << int(FIF_TIFF) << 8 << int(Palette::Grey) << "/DeviceGray" << 8;
    }
    void pixelLayouts() {
        QFETCH(int, fif);
        QFETCH(int, bpp);
        QFETCH(int, palette);
        QFETCH(QString, space);
        QFETCH(int, bits);
        const QString source =
            path(QString("layout-%1.%2").arg(QTest::currentDataTag()).arg(fif == FIF_BMP ? "bmp" : "tiff"));
        // A width of 29 leaves the last byte of a row partly used at the low depths: 29 bits take
        // 4 bytes with 3 bits over, and 29 four-bit pixels take 15 bytes with half a byte over.
        QVERIFY(writeImage(source, FREE_IMAGE_FORMAT(fif), 29, 17, bpp, 96, Palette(palette)));
        const QString output = path(QString("layout-%1.pdf").arg(QTest::currentDataTag()));
        {
            PdfDocumentWriter writer;
            QCOMPARE(writer.beginDocument(output), 1);
            QVERIFY(addPage(writer, fif == FIF_BMP ? "bmp" : "tiff", source) > 0);
            writer.endDocument();
        }
        const QList<PdfPage> pages = readPdf(output);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages[0].colourSpace, space);
        QCOMPARE(pages[0].bitsPerComponent, bits);
        // The image size is checked before the loops, so these read within the picture.
        QCOMPARE(pages[0].imageWidth, 29);
        QCOMPARE(pages[0].imageHeight, 17);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 29; ++x)
                QVERIFY2(pages[0].pixel(x, y) == filePixel(source, x, y),
                         qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
    }

    // The page measures the image at the file's own resolution, across and down each by its own; a file
    // that gives none counts as 72 dpi.
    void pageSizeFromResolution_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("dpiX"); // as written
        QTest::addColumn<int>("dpiY");
        QTest::addColumn<int>("jfifUnit"); // -1: leave the JPEG header as written
        QTest::addColumn<double>("expectedX");
        QTest::addColumn<double>("expectedY");
        QTest::newRow("jpeg 300 dpi") << "jpeg" << 300 << 300 << -1 << 300.0 << 300.0;
        QTest::newRow("jpeg 600 x 300 dpi") << "jpeg" << 600 << 300 << -1 << 600.0 << 300.0;
        QTest::newRow("jpeg 150 x 400 dpi") << "jpeg" << 150 << 400 << -1 << 150.0 << 400.0;
        // In a JFIF header unit 0 means that the density gives just the shape of a pixel, not a
        // resolution. The file is written with 300 dpi and then patched, and the 300 must not
        // survive.
        QTest::newRow("jpeg without a density") << "jpeg" << 300 << 300 << 0 << 72.0 << 72.0;
        // Unit 2 counts dots per centimetre: 118 * 2.54 is 299.72 dpi, which makes the page about
        // 595.756 points wide.
        QTest::newRow("jpeg in dots per centimetre") << "jpeg" << 118 << 59 << 2 << 118 * 2.54 << 59 * 2.54;
        QTest::newRow("bmp 200 x 100 dpi") << "bmp" << 200 << 100 << -1 << 200.0 << 100.0;
        QTest::newRow("bmp 1200 dpi") << "bmp" << 1200 << 1200 << -1 << 1200.0 << 1200.0;
        // With 72 dpi one pixel is one point, so this page measures 2480 x 35 points.
        QTest::newRow("bmp without a resolution") << "bmp" << 0 << 0 << -1 << 72.0 << 72.0;
        QTest::newRow("tiff 300 x 600 dpi") << "tiff" << 300 << 600 << -1 << 300.0 << 600.0;
    }
    void pageSizeFromResolution() {
        QFETCH(QString, type);
        QFETCH(int, dpiX);
        QFETCH(int, dpiY);
        QFETCH(int, jfifUnit);
        QFETCH(double, expectedX);
        QFETCH(double, expectedY);
        const FREE_IMAGE_FORMAT fif = type == "jpeg" ? FIF_JPEG : type == "bmp" ? FIF_BMP : FIF_TIFF;
        const QString source = path(QString("size-%1.%2").arg(QTest::currentDataTag(), type));
        // The large width makes small errors in the resolution visible. A BMP stores 200 dpi as
        // 7874 dots per metre, which is 199.9996 dpi when converted back plainly. The page would
        // then be 892.8018 points wide instead of 892.8, outside the tolerance of 0.001.
        QVERIFY(writeImage(source, fif, 2480, 35, 24, dpiX, Palette::None, 0, dpiY));
        // For unit 0 the density becomes 1:1, square pixels without a resolution. For the other
        // unit the row's own numbers are written again with their new meaning.
        if (jfifUnit >= 0)
            QVERIFY(setJfifDensity(source, jfifUnit, jfifUnit == 0 ? 1 : dpiX, jfifUnit == 0 ? 1 : dpiY));
        const QString output = path(QString("size-%1.pdf").arg(QTest::currentDataTag()));
        {
            PdfDocumentWriter writer;
            QCOMPARE(writer.beginDocument(output), 1);
            QVERIFY(addPage(writer, type, source) > 0);
            writer.endDocument();
        }
        const QList<PdfPage> pages = readPdf(output);
        QCOMPARE(pages.size(), 1);
        QVERIFY2(qAbs(pages[0].width - 2480 * 72.0 / expectedX) < 0.001,
                 qPrintable(QString::number(pages[0].width)));
        QVERIFY2(qAbs(pages[0].height - 35 * 72.0 / expectedY) < 0.001,
                 qPrintable(QString::number(pages[0].height)));
    }

    // JPEG pages of every depth are embedded as they are, in the colour space of their components.
    void jpegDepths_data() {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("palette");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("listed"); // pdfimages' colour column
        QTest::newRow("colour") << 24 << int(Palette::None) << "/DeviceRGB"
                                << "rgb";
        QTest::newRow("grey") << 8 << int(Palette::Grey) << "/DeviceGray"
                              << "gray";
    }
    void jpegDepths() {
        QFETCH(int, bpp);
        QFETCH(int, palette);
        QFETCH(QString, space);
        QFETCH(QString, listed);
        const QString source = path(QString("depth-%1.jpg").arg(QTest::currentDataTag()));
        QVERIFY(writeImage(source, FIF_JPEG, 45, 31, bpp, 150, Palette(palette)));
        const QString output = path(QString("depth-%1.pdf").arg(QTest::currentDataTag()));
        {
            PdfDocumentWriter writer;
            QCOMPARE(writer.beginDocument(output), 1);
            QVERIFY(addPage(writer, "jpeg", source) > 0);
            writer.endDocument();
        }
        const QList<PdfPage> pages = readPdf(output);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages[0].filter, QString("/DCTDecode"));
        QCOMPARE(pages[0].colourSpace, space);
        QCOMPARE(pages[0].bitsPerComponent, 8);
        // The pixels are not compared here: equal bytes already mean an equal picture, for grey as
        // well as for colour.
        QCOMPARE(pages[0].raw, fileBytes(source));
        const QList<QStringList> rows = pdfImagesList(output);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][5], listed);
        // pdfimages' component count: 24 bits are 3 components of 8, and 8 bits are 1.
        QCOMPARE(rows[0][6], QString(bpp == 24 ? "3" : "1"));
    }

    // A whole dpi stored as rounded dots per metre is that dpi again; other values stay as they are.
    void dotsPerMetre_data() {
        QTest::addColumn<unsigned>("dpm");
        QTest::addColumn<double>("dpi");
        // No resolution comes out as 0 here. The 72 dpi that stand in for it show up in the page
        // sizes, not in this conversion.
        QTest::newRow("none") << 0u << 0.0;
        // 72 / 0.0254 is 2834.65, stored as 2835. Converted back plainly that is 72.009, far
        // outside the 1e-9 allowed below, so the function has to return the whole dpi.
        QTest::newRow("72") << 2835u << 72.0;
        QTest::newRow("300") << 11811u << 300.0;
        QTest::newRow("600") << 23622u << 600.0;
        QTest::newRow("1200") << 47244u << 1200.0;
        // 300 dpi rounds to 11811 dots per metre, so 11813 did not come from it. The value stays
        // 300.0502 and must not be drawn to the nearest whole number.
        QTest::newRow("one dot per metre more than 300") << 11813u << 11813 * 0.0254;
        // The nearest whole dpi is 0, which would turn a given resolution into none.
        QTest::newRow("one metre-dot") << 1u << 0.0254;
    }
    void dotsPerMetre() {
        QFETCH(unsigned, dpm);
        QFETCH(double, dpi);
        QVERIFY2(qAbs(PdfDocumentWriter::dpiFromDotsPerMetre(dpm) - dpi) < 1e-9,
                 qPrintable(QString::number(PdfDocumentWriter::dpiFromDotsPerMetre(dpm), 'f', 6)));
    }

    // A page that cannot be read is a -1 with the reason; the document goes on and is complete.
    void unreadableImages_data() {
        // The reason is a fragment that errorString() must contain, so the rest of a message can
        // be reworded without touching these rows.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("file"); // made by the test
        QTest::addColumn<QString>("reason");
        // No branch of the test makes a file for "missing", so the path simply does not exist.
        QTest::newRow("missing jpeg") << "jpeg"
                                      << "missing"
                                      << "does not exist";
        QTest::newRow("missing bmp") << "bmp"
                                     << "missing"
                                     << "does not exist";
        QTest::newRow("garbage as jpeg") << "jpeg"
                                         << "garbage"
                                         << "JPEG";
        QTest::newRow("truncated jpeg") << "jpeg"
                                        << "truncated-jpeg"
                                        << "cut short";
        QTest::newRow("truncated bmp") << "bmp"
                                       << "truncated-bmp"
                                       << "cut short";
        QTest::newRow("truncated tiff") << "tiff"
                                        << "truncated-tiff"
                                        << "cannot be read";
        QTest::newRow("a bmp given as tiff") << "tiff"
                                             << "bmp"
                                             << "not a TIFF";
        QTest::newRow("a jpeg given as bmp") << "bmp"
                                             << "jpeg"
                                             << "not a BMP";
        // The file is a sound JPEG, which leaves the type word as the one thing that can be
        // refused.
        QTest::newRow("an unknown type") << "png"
                                         << "jpeg"
                                         << "not supported";
    }
    void unreadableImages() {
        QFETCH(QString, type);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
        // The name has no extension, so it gives no hint of the format beside the type word passed
        // to loadImage.
        const QString bad = path("bad-" + tag);
        if (file == "garbage") {
            QFile out(bad);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(5000, 'x'));
        } else if (file == "truncated-jpeg") {
            // A whole header, but the picture data ends midway.
            QVERIFY(writeImage(bad, FIF_JPEG, 200, 200, 24, 100));
            QVERIFY(QFile::resize(bad, QFileInfo(bad).size() / 2));
        } else if (file == "truncated-bmp") {
            QVERIFY(writeImage(bad, FIF_BMP, 200, 200, 24, 100));
            // The two headers of such a BMP take 54 bytes, so 60 bytes leave a readable header and
            // two pixels out of 40000.
            QVERIFY(QFile::resize(bad, 60));
        } else if (file == "truncated-tiff") {
            QVERIFY(writeImage(bad, FIF_TIFF, 200, 200, 24, 100));
            QVERIFY(QFile::resize(bad, 100));
        } else if (file == "bmp") {
            QVERIFY(writeImage(bad, FIF_BMP, 20, 20, 24, 100));
        } else if (file == "jpeg") {
            QVERIFY(writeImage(bad, FIF_JPEG, 20, 20, 24, 100));
        }
        const QString good = path("good.jpg");
        QVERIFY(writeImage(good, FIF_JPEG, 20, 20, 24, 100));
        const QString output = path("bad-" + tag + ".pdf");
        PdfDocumentWriter writer;
        QCOMPARE(writer.beginDocument(output), 1);
        // The load fails while the document is open but no page is begun, and it must neither
        // raise nor spoil the writer for the addPage that follows.
        QCOMPARE(writer.loadImage(type, bad), -1);
        QVERIFY2(writer.errorString().contains(reason), qPrintable(writer.errorString()));
        QVERIFY(addPage(writer, "jpeg", good) > 0);
        writer.endDocument();
        // Exactly one page: the failed load must not leave an empty one. The writer still exists
        // at this point, so endDocument itself has to complete the file, not the destructor.
        QCOMPARE(readPdf(output).size(), 1);
        QCOMPARE(runTool("qpdf", {"--check", output}).exitCode, 0);
    }

    // A document that is not ended never reaches its target: an existing file of that name stays as it
    // was and no temporary file is left beside it, whether it was abandoned or broken by a wrong call.
    void unfinishedDocumentLeavesTheTarget_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("abandoned after two pages") << "abandon";
        QTest::newRow("a page ended that was never begun") << "endPage";
        QTest::newRow("an image placed after it was closed") << "closed image";
        QTest::newRow("an unknown fit option") << "option";
        QTest::newRow("a document without pages") << "empty";
        QTest::newRow("ended with a page open") << "open page";
    }
    void unfinishedDocumentLeavesTheTarget() {
        QFETCH(QString, how);
        // A folder of its own lets the test list everything the writer leaves in it. The source
        // JPEG goes into the shared folder so that it does not appear in that list.
        QTemporaryDir folder;
        const QString target = folder.filePath("kept.pdf");
        {
            // The block closes the file, so its text is on disk before the writer starts.
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the earlier export");
        }
        const QString jpeg = path("unfinished.jpg");
        QVERIFY(writeImage(jpeg, FIF_JPEG, 30, 30, 24, 100));
        bool raised = false;
        {
            // The writer stands outside the try but inside the block. It outlives a caught
            // exception and is destroyed before the checks, so whatever it cleans up in its
            // destructor is done by then.
            PdfDocumentWriter writer;
            QCOMPARE(writer.beginDocument(target), 1);
            try {
                if (how == "abandon") {
                    addPage(writer, "jpeg", jpeg);
                    addPage(writer, "jpeg", jpeg);
                } else if (how == "endPage") {
                    writer.endPage();
                } else if (how == "closed image") {
                    const int image = writer.loadImage("jpeg", jpeg);
                    writer.closeImage(image);
                    writer.beginPage(10, 10);
                    // The page is open and the position valid, so the closed handle is the one
                    // thing wrong with this call.
                    writer.fitImage(image, 0, 0, "adjustpage");
                } else if (how == "option") {
                    const int image = writer.loadImage("jpeg", jpeg);
                    writer.beginPage(10, 10);
                    writer.fitImage(image, 0, 0, "boxsize {10 10}");
                } else if (how == "empty") {
                    writer.endDocument();
                } else if (how == "open page") {
                    writer.beginPage(10, 10);
                    // endDocument must not close the open page on its own; it has to raise and
                    // leave the target alone.
                    writer.endDocument();
                }
            } catch (const PdfWriterError&) {
                // Any other exception type would pass this handler and fail the test.
                raised = true;
            }
        }
        // Abandoning is no misuse: both pages are added without an exception, and the document is
        // dropped by the destructor alone.
        QCOMPARE(raised, how != "abandon");
        QCOMPARE(fileBytes(target), QByteArray("the earlier export"));
        // A temporary file left in the folder would appear here as a second entry.
        QCOMPARE(folderEntries(folder.path()), QStringList{"kept.pdf"});
    }

    // A finished document replaces an earlier file of its name and leaves nothing else behind.
    void finishedDocumentReplacesTheTarget() {
        QTemporaryDir folder;
        const QString target = folder.filePath("replaced.pdf");
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the earlier export");
        }
        const QString jpeg = path("replace.jpg");
        QVERIFY(writeImage(jpeg, FIF_JPEG, 30, 30, 24, 100));
        PdfDocumentWriter writer;
        QCOMPARE(writer.beginDocument(target), 1);
        QVERIFY(addPage(writer, "jpeg", jpeg) > 0);
        writer.endDocument();
        // The writer is still alive, so the new file has to take the old one's place in
        // endDocument. Reading one page also shows that the old text is gone, as that was no PDF.
        QCOMPARE(readPdf(target).size(), 1);
        QCOMPARE(folderEntries(folder.path()), QStringList{"replaced.pdf"});
    }

    // A target that cannot be created is a -1 at the start, and nothing is written.
    void documentThatCannotBegin() {
        PdfDocumentWriter writer;
        // The missing parent folder is what makes this fail. It is reported by return value and
        // errorString(), and the writer must not create the folder to get round it.
        QCOMPARE(writer.beginDocument(path("no-such-folder/out.pdf")), -1);
        QVERIFY(!writer.errorString().isEmpty());
        QVERIFY(!QFile::exists(path("no-such-folder")));
        bool raised = false;
        try {
            // Without an open document the call is misuse and raises, unlike an unreadable image
            // in an open document, which gives -1.
            writer.loadImage("jpeg", path("good.jpg"));
        } catch (const PdfWriterError&) {
            raised = true;
        }
        QVERIFY(raised);
    }

    // Several images on one page without "adjustpage": the page keeps its size, each image its place.
    void pageWithPlacedImages() {
        const QString jpeg = path("placed.jpg");
        // At 72 dpi a pixel is a point, so the image measures 72 x 36 and the numbers below need
        // no conversion.
        QVERIFY(writeImage(jpeg, FIF_JPEG, 72, 36, 24, 72));
        const QString output = path("placed.pdf");
        PdfDocumentWriter writer;
        QCOMPARE(writer.beginDocument(output), 1);
        const int image = writer.loadImage("jpeg", jpeg);
        QCOMPARE(writer.imageWidth(image), 72.0);
        QCOMPARE(writer.imageHeight(image), 36.0);
        writer.beginPage(200, 100);
        writer.fitImage(image, 0, 0, "");
        // One handle may be placed more than once as long as it is not closed. Here it is closed
        // after endPage, while addPage closes it before, so the writer has to accept both orders.
        writer.fitImage(image, 100, 50, "");
        writer.endPage();
        writer.closeImage(image);
        writer.endDocument();
        const QList<PdfPage> pages = readPdf(output);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages[0].width, 200.0);
        QCOMPARE(pages[0].height, 100.0);
        QCOMPARE(runTool("qpdf", {"--check", output}).exitCode, 0);
    }
};

// The guiless main sets up a QCoreApplication, so the tests run on a machine without a display.
QTEST_GUILESS_MAIN(TestPdfWriter)
#include "test_pdfwriter.moc"
