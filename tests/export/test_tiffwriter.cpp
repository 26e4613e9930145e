// The multi-page TIFF writer on its own: every pixel layout a page file may have comes back from the
// written file pixel for pixel (FreeImage reads it, tiffinfo checks its tags), with both resolutions and
// the compression of its kind, written one page at a time or compressed ahead on worker threads; the pages
// stay in their order whichever is compressed first, and stopping leaves the pages not yet begun alone.
#include "ExportTestFiles.h"
#include "export/ExportOutputFile.h"
#include "export/MultiPageTiffWriter.h"
#include "imaging/FreeImageBitmap.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ExportTestFiles;

namespace {

// The colour of pixel (x, y) of page `index` of a multi-page TIFF file, y from the top.
QColor pagePixel(FIMULTIBITMAP* multi, int index, int x, int y) {
    // A page that cannot be locked gives an invalid QColor, which equals no valid colour, so the
    // comparison in layouts fails instead of reading through a null pointer.
    FIBITMAP* dib = FreeImage_LockPage(multi, index);
    if (!dib)
        return {};
    QColor colour;
    // FreeImage counts rows from the bottom. With 19 rows, y 0 is row 18 and y 18 is row 0.
    const unsigned row = FreeImage_GetHeight(dib) - 1 - unsigned(y);
    // Up to 8 bits a pixel is only an index, and the page's palette gives its colour.
    // FreeImage_GetPixelColor does not serve such bitmaps, so deeper pages take the other branch.
    if (FreeImage_GetBPP(dib) <= 8) {
        BYTE value = 0;
        FreeImage_GetPixelIndex(dib, unsigned(x), row, &value);
        const RGBQUAD entry = FreeImage_GetPalette(dib)[value];
        colour = QColor(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
    } else {
        RGBQUAD value{};
        FreeImage_GetPixelColor(dib, unsigned(x), row, &value);
        colour = QColor(value.rgbRed, value.rgbGreen, value.rgbBlue);
    }
    // FALSE says that the page was not changed. Every locked page has to be released before the
    // multi-page file is closed.
    FreeImage_UnlockPage(multi, dib, FALSE);
    return colour;
}

// tiffinfo's text for each directory of a file, in order.
QStringList directories(const QString& path) {
    const ToolRun info = runTool("tiffinfo", {path});
    if (info.exitCode != 0)
        return {};
    return info.output.split("TIFF Directory at offset", Qt::SkipEmptyParts).filter("Image Width");
}

} // namespace

class TestTiffWriter : public QObject {
    Q_OBJECT
private:
    // Both tests write here, and the folder goes away with the test object. The two rows of
    // layouts write the same source names again, and only their output names differ.
    QTemporaryDir m_dir;

    // Writes `files` as the pages of `output`: one at a time (workers 0) or compressed ahead.
    static bool writeFile(const QString& output, const QStringList& files, bool bigTiff, int workers,
                          QString* error) {
        ExportOutputFile file;
        MultiPageTiffWriter writer;
        if (!file.open(output) || !writer.open(&file, bigTiff, error))
            return false;
        if (workers > 0)
            writer.encodeAhead(files, workers);
        for (const QString& page : files) {
            const MultiPageTiffWriter::Append added =
                workers > 0 ? writer.appendNext(error) : writer.appendPage(page, error);
            if (added != MultiPageTiffWriter::Append::Added)
                return false;
        }
        return writer.pageCount() == files.size() && writer.close(error) && file.commit();
    }

private Q_SLOTS:
    void layouts_data() {
        QTest::addColumn<bool>("bigTiff");
        QTest::addColumn<int>("workers");
        QTest::newRow("classic, one page at a time") << false << 0;
        QTest::newRow("classic, three workers") << false << 3;
        QTest::newRow("BigTIFF, two workers") << true << 2;
    }
    void layouts() {
        QFETCH(bool, bigTiff);
        QFETCH(int, workers);
        struct Source {
            QString name;
            FREE_IMAGE_FORMAT fif;
            int bpp;
            Palette palette;
            int dpiX, dpiY;
            QString photometric;
            QString compression;
            bool predictor; // horizontal differencing
        };
        // The vertical resolution differs from the horizontal one wherever the format can say so.
        const QList<Source> sources{
            {"black-first.bmp", FIF_BMP, 1, Palette::BlackFirst, 200, 100, "min-is-black", "CCITT Group 4",
             false},
            {"white-first.bmp", FIF_BMP, 1, Palette::WhiteFirst, 300, 150, "min-is-white", "CCITT Group 4",
             false},
            {"two-colours.bmp", FIF_BMP, 1, Palette::Colour, 300, 600, "palette", "LZW", false},
            {"palette-4.bmp", FIF_BMP, 4, Palette::Colour, 150, 75, "palette", "LZW", false},
            {"grey.bmp", FIF_BMP, 8, Palette::Grey, 600, 300, "min-is-black", "LZW", true},
            {"grey-white-first.bmp", FIF_BMP, 8, Palette::WhiteFirst, 400, 200, "min-is-white", "LZW", true},
            {"palette-8.bmp", FIF_BMP, 8, Palette::Colour, 96, 192, "palette", "LZW", false},
            {"grey.jpg", FIF_JPEG, 8, Palette::Grey, 200, 100, "min-is-black", "LZW", true},
            {"colour.jpg", FIF_JPEG, 24, Palette::None, 300, 150, "RGB color", "LZW", true},
            {"colour.bmp", FIF_BMP, 24, Palette::None, 1200, 600, "RGB color", "LZW", true},
            {"alpha.tif", FIF_TIFF, 32, Palette::None, 72, 144, "RGB color", "LZW", true},
        };
        QStringList files;
        for (const Source& source : sources) {
            files << m_dir.filePath(source.name);
            QVERIFY(writeImage(files.last(), source.fif, 33, 19, source.bpp, source.dpiX, source.palette, 0,
                               source.dpiY));
        }
        const QString output = m_dir.filePath(QString("layouts-%1-%2.tiff").arg(bigTiff).arg(workers));
        QString error;
        QVERIFY2(writeFile(output, files, bigTiff, workers, &error), qPrintable(error));

        // BigTIFF files say so in their header: version 43 instead of 42.
        QCOMPARE(int(quint8(fileBytes(output).at(2))), bigTiff ? 43 : 42);
        const QStringList tags = directories(output);
        QCOMPARE(tags.size(), int(sources.size()));
        const QList<TiffPage> pages = readTiff(output);
        QCOMPARE(pages.size(), int(sources.size()));
        FIMULTIBITMAP* multi =
            FreeImage_OpenMultiBitmap(FIF_TIFF, QFile::encodeName(output).constData(), FALSE, TRUE, TRUE, 0);
        QVERIFY(multi);
        for (int k = 0; k < sources.size(); ++k) {
            const Source& source = sources[k];
            const QByteArray what = (source.name + ": " + tags[k]).toLocal8Bit();
            QVERIFY2(tags[k].contains("Compression Scheme: " + source.compression), what.constData());
            QVERIFY2(tags[k].contains("Photometric Interpretation: " + source.photometric), what.constData());
            QVERIFY2(tags[k].contains("Predictor: horizontal differencing") == source.predictor,
                     what.constData());
            QVERIFY2(
                tags[k].contains(QString("Resolution: %1, %2 pixels/inch").arg(source.dpiX).arg(source.dpiY)),
                what.constData());
            QCOMPARE(pages[k].width, 33);
            QCOMPARE(pages[k].height, 19);
            QCOMPARE(pages[k].bpp, source.bpp);
            for (int y = 0; y < 19; ++y)
                for (int x = 0; x < 33; ++x)
                    QVERIFY2(pagePixel(multi, k, x, y) == filePixel(files[k], x, y),
                             qPrintable(QString("%1 pixel %2,%3").arg(source.name).arg(x).arg(y)));
        }
        FreeImage_CloseMultiBitmap(multi, 0);
    }

    // A big first page and nineteen tiny ones behind it, compressed ahead on two workers: the tiny ones are
    // done long before the big one.
    QStringList bigThenTiny() {
        QStringList files{m_dir.filePath("order-big.bmp")};
        if (!QFile::exists(files[0]) && !writeImage(files[0], FIF_BMP, 1601, 1203, 24, 100))
            return {};
        for (int k = 1; k <= 19; ++k) {
            files << m_dir.filePath(QString("order-tiny-%1.bmp").arg(k));
            if (!QFile::exists(files.last()) && !writeImage(files.last(), FIF_BMP, 10 + k, 7, 24, 100))
                return {};
        }
        return files;
    }

    // The file holds the pages in the order they were given, whichever was compressed first; and while the
    // big page is awaited, no more than a few pages past it are begun (two being compressed, one waiting).
    void pagesKeepTheirOrder() {
        const QStringList files = bigThenTiny();
        QCOMPARE(files.size(), 20);
        const QString output = m_dir.filePath("order.tiff");
        ExportOutputFile file;
        QVERIFY(file.open(output));
        MultiPageTiffWriter writer;
        QString error;
        QVERIFY(writer.open(&file, false, &error));
        writer.encodeAhead(files, 2);
        QCOMPARE(writer.appendNext(&error), MultiPageTiffWriter::Append::Added);
        QVERIFY2(writer.pagesBegun() <= 4, qPrintable(QString::number(writer.pagesBegun())));
        for (int k = 1; k <= 19; ++k)
            QCOMPARE(writer.appendNext(&error), MultiPageTiffWriter::Append::Added);
        QVERIFY(writer.close(&error));
        QVERIFY(file.commit());
        const QList<TiffPage> pages = readTiff(output);
        QCOMPARE(pages.size(), 20);
        QCOMPARE(pages[0].width, 1601);
        for (int k = 1; k <= 19; ++k)
            QCOMPARE(pages[k].width, 10 + k);
    }

    // Stopped after the first page, the writer begins no further page and completes the file with that page.
    void stopLeavesTheRestAlone() {
        const QStringList files = bigThenTiny();
        QCOMPARE(files.size(), 20);
        ExportOutputFile file;
        QVERIFY(file.open(m_dir.filePath("stopped.tiff")));
        MultiPageTiffWriter writer;
        QString error;
        QVERIFY(writer.open(&file, false, &error));
        writer.encodeAhead(files, 2);
        QCOMPARE(writer.appendNext(&error), MultiPageTiffWriter::Append::Added);
        writer.stopEncoding();
        const int begun = writer.pagesBegun();
        QVERIFY2(begun <= 4, qPrintable(QString::number(begun)));
        QCOMPARE(writer.appendNext(&error), MultiPageTiffWriter::Append::WriteFailed);
        QCOMPARE(writer.pagesBegun(), begun);
        QVERIFY(writer.close(&error));
        QVERIFY(file.commit());
        QCOMPARE(readTiff(m_dir.filePath("stopped.tiff")).size(), 1);
    }

    // A page that cannot be read adds nothing and the file goes on; its pixel size is unknown.
    void unreadablePage_data() {
        QTest::addColumn<int>("workers");
        QTest::newRow("one page at a time") << 0;
        QTest::newRow("two workers") << 2;
    }
    void unreadablePage() {
        QFETCH(int, workers);
        const QString damaged = m_dir.filePath("damaged.jpg");
        QVERIFY(writeText(damaged, QByteArray(3000, 'z')));
        const QString good = m_dir.filePath("good.jpg");
        QVERIFY(writeImage(good, FIF_JPEG, 40, 30, 24, 100));
        const QStringList files{damaged, m_dir.filePath("missing.bmp"), good};
        ExportOutputFile file;
        QVERIFY(file.open(m_dir.filePath("gap.tiff")));
        MultiPageTiffWriter writer;
        QString error;
        QVERIFY(writer.open(&file, false, &error));
        if (workers > 0)
            writer.encodeAhead(files, workers);
        const QList<MultiPageTiffWriter::Append> expected{MultiPageTiffWriter::Append::Unreadable,
                                                          MultiPageTiffWriter::Append::Unreadable,
                                                          MultiPageTiffWriter::Append::Added};
        for (int k = 0; k < 3; ++k) {
            error.clear();
            QCOMPARE(workers > 0 ? writer.appendNext(&error) : writer.appendPage(files[k], &error),
                     expected[k]);
            QCOMPARE(error.isEmpty(), k == 2);
        }
        QVERIFY(writer.close(&error));
        QVERIFY(file.commit());
        QCOMPARE(readTiff(m_dir.filePath("gap.tiff")).size(), 1);
        QCOMPARE(MultiPageTiffWriter::pixelBytes(damaged), qint64(-1));
        QCOMPARE(MultiPageTiffWriter::pixelBytes(good), qint64(40 * 30 * 3));
    }
};

// The test needs no window, so it runs on a core application without a display.
QTEST_GUILESS_MAIN(TestTiffWriter)
#include "test_tiffwriter.moc"
