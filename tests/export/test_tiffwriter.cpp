// The multi-page TIFF writer on its own: every pixel layout a page file may have comes back from the
// written file pixel for pixel (FreeImage reads it, tiffinfo checks it), with its resolution and the
// compression FreeImage uses for TIFF pages; BigTIFF files read back the same.
#include "ExportTestFiles.h"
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

} // namespace

class TestTiffWriter : public QObject {
    Q_OBJECT
private:
    // Both tests write here, and the folder goes away with the test object. The two rows of
    // layouts write the same source names again, and only their output names differ.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void layouts_data() {
        QTest::addColumn<bool>("bigTiff");
        QTest::newRow("classic") << false;
        QTest::newRow("BigTIFF") << true;
    }
    void layouts() {
        QFETCH(bool, bigTiff);
        struct Source {
            QString name;
            FREE_IMAGE_FORMAT fif;
            int bpp;
            Palette palette;
            int dpi;
            QString compression;
        };
        // A 1-bit page is expected as Group 4 only when its palette is black and white; the one
        // with two other colours is expected as LZW, like the deeper pages. The width of 33 leaves
        // the last byte of a row partly used: 33 bits are four bytes and one bit, and 33 pixels of
        // 4 bits are 16 and a half bytes.
        const QList<Source> sources{
            {"black-first.bmp", FIF_BMP, 1, Palette::BlackFirst, 200, "CCITT Group 4"},
            {"white-first.bmp", FIF_BMP, 1, Palette::WhiteFirst, 300, "CCITT Group 4"},
            {"two-colours.bmp", FIF_BMP, 1, Palette::Colour, 300, "LZW"},
            {"palette-4.bmp", FIF_BMP, 4, Palette::Colour, 150, "LZW"},
            {"grey.bmp", FIF_BMP, 8, Palette::Grey, 600, "LZW"},
            {"palette-8.bmp", FIF_BMP, 8, Palette::Colour, 96, "LZW"},
            {"colour.jpg", FIF_JPEG, 24, Palette::None, 300, "LZW"},
            {"colour.bmp", FIF_BMP, 24, Palette::None, 1200, "LZW"},
            {"alpha.tif", FIF_TIFF, 32, Palette::None, 72, "LZW"},
        };
        const QString output = m_dir.filePath(QString("layouts-%1.tiff").arg(bigTiff));
        MultiPageTiffWriter writer;
        QString error;
        QVERIFY(writer.open(output, bigTiff, &error));
        for (const Source& source : sources) {
            QVERIFY(writeImage(m_dir.filePath(source.name), source.fif, 33, 19, source.bpp, source.dpi,
                               source.palette));
            QCOMPARE(writer.appendPage(m_dir.filePath(source.name), &error),
                     MultiPageTiffWriter::Append::Added);
        }
        QCOMPARE(writer.pageCount(), int(sources.size()));
        // The file is read back only after the close, when the writer has finished with it.
        QVERIFY(writer.close(&error));

        // BigTIFF files say so in their header: version 43 instead of 42.
        QCOMPARE(int(quint8(fileBytes(output).at(2))), bigTiff ? 43 : 42);
        const ToolRun info = runTool("tiffinfo", {output});
        QVERIFY2(info.exitCode == 0, qPrintable(info.output));
        QCOMPARE(info.output.count("TIFF Directory"), int(sources.size()));
        // Splitting leaves whatever tiffinfo printed before the first directory as a part of its
        // own. The filter drops it, so that directories[k] belongs to sources[k].
        const QStringList directories =
            info.output.split("TIFF Directory at offset", Qt::SkipEmptyParts).filter("Image Width");
        const QList<TiffPage> pages = readTiff(output);
        QCOMPARE(pages.size(), int(sources.size()));
        // The flags open an existing file read-only with its cache in memory.
        FIMULTIBITMAP* multi =
            FreeImage_OpenMultiBitmap(FIF_TIFF, QFile::encodeName(output).constData(), FALSE, TRUE, TRUE, 0);
        QVERIFY(multi);
        for (int k = 0; k < sources.size(); ++k) {
            const Source& source = sources[k];
            QVERIFY2(directories[k].contains("Compression Scheme: " + source.compression),
                     qPrintable(source.name + ": " + directories[k]));
            QCOMPARE(pages[k].width, 33);
            // Half a dot per inch allows for rounding. BMP stores whole pixels per metre, so 96
            // dpi, or 3779.53 per metre, becomes 3780 and reads back as 96.012.
            QVERIFY2(qAbs(pages[k].dpiX - source.dpi) < 0.5, qPrintable(source.name));
            // The pixels are compared with those of the source file, not with the picture first
            // drawn, so what JPEG loses when colour.jpg is made does not count as a difference.
            for (int y = 0; y < 19; ++y)
                for (int x = 0; x < 33; ++x)
                    QVERIFY2(pagePixel(multi, k, x, y) == filePixel(m_dir.filePath(source.name), x, y),
                             qPrintable(QString("%1 pixel %2,%3").arg(source.name).arg(x).arg(y)));
        }
        FreeImage_CloseMultiBitmap(multi, 0);
    }

    // A page that cannot be read adds nothing and the file goes on; its pixel size is unknown.
    void unreadablePage() {
        // The name says JPEG, but the 3000 equal bytes hold no image, so this file exists and
        // still cannot be decoded. The missing file below covers the other way to fail.
        const QString damaged = m_dir.filePath("damaged.jpg");
        QVERIFY(writeText(damaged, QByteArray(3000, 'z')));
        const QString good = m_dir.filePath("good.jpg");
        QVERIFY(writeImage(good, FIF_JPEG, 40, 30, 24, 100));
        const QString output = m_dir.filePath("gap.tiff");
        MultiPageTiffWriter writer;
        QString error;
        QVERIFY(writer.open(output, false, &error));
        QCOMPARE(writer.appendPage(damaged, &error), MultiPageTiffWriter::Append::Unreadable);
        QVERIFY(!error.isEmpty());
        QCOMPARE(writer.appendPage(m_dir.filePath("missing.bmp"), &error),
                 MultiPageTiffWriter::Append::Unreadable);
        QCOMPARE(writer.appendPage(good, &error), MultiPageTiffWriter::Append::Added);
        QVERIFY(writer.close(&error));
        // Two failed pages and one good one leave a single directory, with no empty page in place
        // of the failures.
        QCOMPARE(readTiff(output).size(), 1);
        QCOMPARE(MultiPageTiffWriter::pixelBytes(damaged), qint64(-1));
        // The size is that of the uncompressed pixels, 40 x 30 x 3 = 3600 bytes, whatever the JPEG
        // takes on disk.
        QCOMPARE(MultiPageTiffWriter::pixelBytes(good), qint64(40 * 30 * 3));
    }
};

// The test needs no window, so it runs on a core application without a display.
QTEST_GUILESS_MAIN(TestTiffWriter)
#include "test_tiffwriter.moc"
