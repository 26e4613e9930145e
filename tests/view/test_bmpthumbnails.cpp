// Thumbnails of BMP pages, which are read straight from the file row by row: the variants the page writers
// and other programs write, and damaged files, which must never be read beyond their end.
#include "TestEnvironment.h"
#include "pages/PageImageLoader.h"
#include "pages/PageThumbnailLoader.h"

#include <QFile>
#include <QImage>
#include <QTest>

#include <functional>

namespace {

void put16(QByteArray& bytes, int at, quint16 value) {
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}
void put32(QByteArray& bytes, int at, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The quarters of the test page: red, green / blue, white.
QRgb quarterColour(int width, int height, int x, int y) {
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    return colours[(x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0)];
}

struct BmpLayout {
    int width = 0;
    int height = 0; // negative: rows stored top first
    int bpp = 24;
    QList<QRgb> palette;     // for 1 and 8 bits
    quint32 compression = 0; // 0 uncompressed
    int storedRows = -1;     // rows actually in the file; -1: all
};

// A BMP file with a BITMAPINFOHEADER; the pixel of (x, y) (y from the top) is `pixel(x, y)`, a palette index
// for 1 and 8 bits.
QByteArray bmpFile(const BmpLayout& layout, const std::function<quint32(int, int)>& pixel) {
    const int rows = qAbs(layout.height);
    const qint64 stride = (qint64(layout.width) * layout.bpp + 31) / 32 * 4;
    const int paletteBytes = 4 * int(layout.palette.size());
    const int offset = 54 + paletteBytes;
    const int stored = layout.storedRows < 0 ? rows : layout.storedRows;
    QByteArray bytes(offset + stride * stored, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, quint32(qMin<qint64>(offset + stride * rows, UINT_MAX)));
    put32(bytes, 10, quint32(offset));
    put32(bytes, 14, 40);
    put32(bytes, 18, quint32(layout.width));
    put32(bytes, 22, quint32(layout.height));
    put16(bytes, 26, 1);
    put16(bytes, 28, quint16(layout.bpp));
    put32(bytes, 30, layout.compression);
    put32(bytes, 46, quint32(layout.palette.size()));
    for (int i = 0; i < layout.palette.size(); ++i) {
        bytes[54 + 4 * i] = char(qBlue(layout.palette[i]));
        bytes[54 + 4 * i + 1] = char(qGreen(layout.palette[i]));
        bytes[54 + 4 * i + 2] = char(qRed(layout.palette[i]));
    }
    for (int r = 0; r < stored; ++r) {
        const int y = layout.height < 0 ? r : rows - 1 - r;
        char* line = bytes.data() + offset + r * stride;
        for (int x = 0; x < layout.width; ++x) {
            const quint32 value = pixel(x, y);
            switch (layout.bpp) {
            case 1:
                if (value)
                    line[x / 8] = char(line[x / 8] | (0x80 >> (x % 8)));
                break;
            case 8:
                line[x] = char(value);
                break;
            default:
                line[x * layout.bpp / 8] = char(qBlue(value));
                line[x * layout.bpp / 8 + 1] = char(qGreen(value));
                line[x * layout.bpp / 8 + 2] = char(qRed(value));
            }
        }
    }
    return bytes;
}

bool near(QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) < 30 && qAbs(qGreen(a) - qGreen(b)) < 30 && qAbs(qBlue(a) - qBlue(b)) < 30;
}

} // namespace

class TestBmpThumbnails : public QObject {
    Q_OBJECT

private:
    TestEnvironment m_env;

    QString writeFile(const QByteArray& bytes) {
        const QString file = m_env.home() + "/页.bmp";
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return {};
        return file;
    }

private Q_SLOTS:
    void variants_data() {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("topDown");
        QTest::addColumn<quint32>("compression");
        QTest::newRow("24 bits") << 24 << false << quint32(0);
        QTest::newRow("24 bits, top row first") << 24 << true << quint32(0);
        QTest::newRow("32 bits") << 32 << false << quint32(0);
        QTest::newRow("8 bits with a palette") << 8 << false << quint32(0);
        QTest::newRow("8 bits, top row first") << 8 << true << quint32(0);
        // Bit fields are left to the full decoder.
        QTest::newRow("32 bits with bit fields") << 32 << false << quint32(3);
    }
    void variants() {
        QFETCH(int, bpp);
        QFETCH(bool, topDown);
        QFETCH(quint32, compression);
        BmpLayout layout;
        layout.width = 401;
        layout.height = topDown ? -300 : 300;
        layout.bpp = bpp;
        layout.compression = compression;
        if (bpp == 8)
            layout.palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
        QByteArray bytes = bmpFile(layout, [&](int x, int y) -> quint32 {
            const QRgb colour = quarterColour(401, 300, x, y);
            if (bpp == 8)
                return quint32((x >= 200 ? 1 : 0) + (y >= 150 ? 2 : 0));
            // With the bit fields below red comes first in each pixel, not blue.
            return compression == 3 ? qRgb(qBlue(colour), qGreen(colour), qRed(colour)) : colour;
        });
        if (compression == 3) {
            // The masks follow the plain header: red 0x000000ff, green 0x0000ff00, blue 0x00ff0000.
            bytes.insert(54, QByteArray("\xff\x00\x00\x00\x00\xff\x00\x00\x00\x00\xff\x00", 12));
            put32(bytes, 10, 54 + 12);
        }
        const QString file = writeFile(bytes);
        QVERIFY(!file.isEmpty());
        const QImage thumbnail = PageThumbnailLoader::load(file);
        QCOMPARE(thumbnail.size(), QSize(133, 100));
        for (int q = 0; q < 4; ++q) {
            const int x = 133 / 4 + (q % 2) * 133 / 2;
            const int y = 25 + (q / 2) * 50;
            const QRgb expected = quarterColour(133, 100, x, y);
            QVERIFY2(near(thumbnail.pixel(x, y), expected),
                     qPrintable(QString("quarter %1: %2").arg(q).arg(thumbnail.pixel(x, y), 8, 16)));
        }
    }

    void lineArtPalette() {
        // The palette decides what a set bit shows: here 1 is black, as in the scanner's pages.
        BmpLayout layout;
        layout.width = 300;
        layout.height = 200;
        layout.bpp = 1;
        layout.palette = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
        const QString file =
            writeFile(bmpFile(layout, [](int x, int) -> quint32 { return x < 150 ? 1 : 0; }));
        const QImage thumbnail = PageThumbnailLoader::load(file);
        QCOMPARE(thumbnail.size(), QSize(150, 100));
        QCOMPARE(thumbnail.pixel(10, 50), qRgb(0, 0, 0));
        QCOMPARE(thumbnail.pixel(140, 50), qRgb(255, 255, 255));
        // Columns 149 and 151 share a byte: the leftmost pixel is its most significant bit.
        QCOMPARE(thumbnail.pixel(74, 50), qRgb(0, 0, 0));
        QCOMPARE(thumbnail.pixel(75, 50), qRgb(255, 255, 255));

        // Indexes beyond a short palette show black.
        layout.bpp = 8;
        layout.palette = {qRgb(255, 255, 255)};
        const QString indexed =
            writeFile(bmpFile(layout, [](int x, int) -> quint32 { return x < 150 ? 7 : 0; }));
        const QImage shown = PageThumbnailLoader::load(indexed);
        QCOMPARE(shown.size(), QSize(150, 100));
        QCOMPARE(shown.pixel(10, 50), qRgb(0, 0, 0));
        QCOMPARE(shown.pixel(140, 50), qRgb(255, 255, 255));
    }

    void damagedFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        BmpLayout truncated;
        truncated.width = 3000;
        truncated.height = 10000;
        truncated.storedRows = 2;
        QTest::newRow("far fewer rows than the header says")
            << bmpFile(truncated, [](int, int) -> quint32 { return qRgb(9, 9, 9); });
        BmpLayout hugeWidth;
        hugeWidth.width = 0x7fffffff;
        hugeWidth.height = 2;
        hugeWidth.storedRows = 0;
        QTest::newRow("absurd width") << bmpFile(hugeWidth, [](int, int) -> quint32 { return 0; });
        BmpLayout palette;
        palette.width = 10;
        palette.height = 10;
        palette.bpp = 8;
        palette.palette = QList<QRgb>(256, qRgb(1, 2, 3));
        QByteArray longPalette = bmpFile(palette, [](int, int) -> quint32 { return 0; });
        put32(longPalette, 46, 100000); // more palette entries than the file holds
        QTest::newRow("palette beyond the file") << longPalette;
        QTest::newRow("header only") << QByteArray("BM\x00\x00", 4);
    }
    void damagedFiles() {
        QFETCH(QByteArray, bytes);
        const QString file = writeFile(bytes);
        QVERIFY(!file.isEmpty());
        // Whatever the decoders make of it, nothing is read beyond the file and no page is invented.
        const QImage thumbnail = PageThumbnailLoader::load(file);
        QVERIFY(thumbnail.isNull() || thumbnail.height() == 100);
        const QImage page = PageImageLoader::load(file);
        QVERIFY(page.isNull() || PageImageLoader::withinLimit(page.size()));
    }
};

QTEST_MAIN(TestBmpThumbnails)
#include "test_bmpthumbnails.moc"
