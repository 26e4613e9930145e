// How a page is shown: its status-bar line and its thumbnail, decoded from real image files.
#include "TestEnvironment.h"
#include "mainwindow/QMyListWidget.h"
#include "pages/PageImageLoader.h"
#include "pages/PageStatusLine.h"
#include "pages/PageThumbnailLoader.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include <FreeImage.h>

namespace {

// Line art with either palette order: a loader that assumes one of them fails the other.
enum class Kind { Colour, Grey, LineArt, LineArtBlackFirst };

// A page of k x k blocks, each of one colour drawn at random (seeded): its thumbnail at 1/k must show every
// block in its place, so a flipped or swapped axis, a wrong row length, a wrong bit order in a byte or an
// ignored palette all show. `blocks` receives the expected thumbnail (one pixel per block).
QImage blockPage(QSize blockCount, int k, Kind kind, QImage* blocks) {
    QRandomGenerator random(quint32(blockCount.width() * 7919 + blockCount.height() * 31 + k));
    QImage expected(blockCount, QImage::Format_RGB32);
    for (int y = 0; y < blockCount.height(); ++y) {
        for (int x = 0; x < blockCount.width(); ++x) {
            const int grey = int(random.bounded(256));
            switch (kind) {
            case Kind::Colour:
                expected.setPixel(x, y, qRgb(int(random.bounded(256)), grey, int(random.bounded(256))));
                break;
            case Kind::Grey:
                expected.setPixel(x, y, qRgb(grey, grey, grey));
                break;
            case Kind::LineArt:
            case Kind::LineArtBlackFirst:
                expected.setPixel(x, y, grey < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
                break;
            }
        }
    }
    QImage page(blockCount * k, QImage::Format_RGB32);
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x)
            page.setPixel(x, y, expected.pixel(x / k, y / k));
    }
    if (blocks)
        *blocks = expected;
    return page;
}

// A page whose quadrants are red (top left), blue (top right), green (bottom left) and white; for lossy
// files, where single pixels cannot be compared.
QImage quadrantPage(QSize size) {
    QImage page(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const bool left = x < size.width() / 2;
            const bool top = y < size.height() / 2;
            page.setPixel(x, y,
                          top ? (left ? qRgb(255, 0, 0) : qRgb(0, 0, 255))
                              : (left ? qRgb(0, 255, 0) : qRgb(255, 255, 255)));
        }
    }
    return page;
}

bool near(QRgb c, QRgb wanted) {
    return qAbs(qRed(c) - qRed(wanted)) < 60 && qAbs(qGreen(c) - qGreen(wanted)) < 60 &&
           qAbs(qBlue(c) - qBlue(wanted)) < 60;
}

// The colour at the middle of each quadrant, as quadrantPage drew them.
bool showsQuadrants(const QImage& image) {
    const int w = image.width(), h = image.height();
    return near(image.pixel(w / 4, h / 4), qRgb(255, 0, 0)) &&
           near(image.pixel(w * 3 / 4, h / 4), qRgb(0, 0, 255)) &&
           near(image.pixel(w / 4, h * 3 / 4), qRgb(0, 255, 0)) &&
           near(image.pixel(w * 3 / 4, h * 3 / 4), qRgb(255, 255, 255));
}

// The first pixel where two images differ, or an empty text.
QString firstDifference(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size())
        return QString("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < e.height(); ++y) {
        for (int x = 0; x < e.width(); ++x) {
            if (a.pixel(x, y) != e.pixel(x, y))
                return QString("pixel %1,%2 is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16, QChar('0'))
                    .arg(e.pixel(x, y), 8, 16, QChar('0'));
        }
    }
    return {};
}

// Writes a page the way the page writers store that kind: JPEG and TIFF of colour, 8-bit grey with a grey
// palette, 1-bit line art (the page writers put white first in the palette, FreeImage's threshold puts
// black first). Qt has no TIFF writer here; the page writers use FreeImage for TIFF, and so does this
// fixture.
bool writePage(const QString& file, const QImage& page, const char* format, Kind kind) {
    if (qstrcmp(format, "TIFF") != 0) {
        if (kind == Kind::Colour)
            return page.save(file, format);
        if (kind == Kind::Grey) {
            QList<QRgb> greys;
            for (int i = 0; i < 256; ++i)
                greys << qRgb(i, i, i);
            return page.convertToFormat(QImage::Format_Indexed8, greys, Qt::ThresholdDither)
                .save(file, format);
        }
        QImage mono = page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        const bool blackFirst = kind == Kind::LineArtBlackFirst;
        if ((qGray(mono.color(0)) < 128) != blackFirst) {
            mono.invertPixels();
            mono.setColorTable(blackFirst ? QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                          : QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)});
        }
        return mono.save(file, format);
    }
    FIBITMAP* dib =
        FreeImage_ConvertFromRawBits(const_cast<uchar*>(page.constBits()), page.width(), page.height(),
                                     int(page.bytesPerLine()), 32, 0x00FF0000, 0x0000FF00, 0x000000FF, TRUE);
    if (dib && kind != Kind::Colour) {
        FIBITMAP* reduced =
            kind == Kind::Grey ? FreeImage_ConvertToGreyscale(dib) : FreeImage_Threshold(dib, 128);
        FreeImage_Unload(dib);
        dib = reduced;
    }
    const bool saved = dib && FreeImage_Save(FIF_TIFF, dib, QFile::encodeName(file).constData(), 0);
    if (dib)
        FreeImage_Unload(dib);
    return saved;
}

} // namespace

class TestPageItems : public QObject {
    Q_OBJECT

private:
    TestEnvironment m_env;

private Q_SLOTS:
    // Pins the point at which the unit changes. MB starts above 1,000,000 bytes, so exactly
    // 1,000,000 still reads 1000.0 KB. Units are decimal with one decimal place: 999,999 / 1000 is
    // 999.999 and rounds to 1000.0, and 1234 gives 1.2.
    void statusLine_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sizeText");
        QTest::newRow("2,500,000 bytes") << qint64(2500000) << "2.5 MB（2500000byte）";
        QTest::newRow("999,999 bytes") << qint64(999999) << "1000.0 KB（999999byte）";
        QTest::newRow("exactly 1,000,000") << qint64(1000000) << "1000.0 KB（1000000byte）";
        QTest::newRow("1,000,001") << qint64(1000001) << "1.0 MB（1000001byte）";
        QTest::newRow("1,234 bytes") << qint64(1234) << "1.2 KB（1234byte）";
        QTest::newRow("empty file") << qint64(0) << "0.0 KB（0byte）";
    }
    void statusLine() {
        QFETCH(qint64, size);
        QFETCH(QString, sizeText);
        // The path need not exist, because the dimensions and the size are passed in; only its
        // last part may appear in the line.
        QCOMPARE(PageStatusLine::compose("/home/u/扫描/IMAGE-0001.jpg", 2480, 3508, "300", size),
                 "file：IMAGE-0001.jpg，width：2480，high：3508，resolution：300，size：" + sizeText);
    }

    void thumbnailSize_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("thumbnail");
        QTest::newRow("A4 portrait at 300 dpi") << QSize(2480, 3508) << QSize(70, 100);
        QTest::newRow("A4 landscape") << QSize(3508, 2480) << QSize(141, 100);
        QTest::newRow("square") << QSize(640, 640) << QSize(100, 100);
        QTest::newRow("a thin strip keeps one pixel") << QSize(3, 1000) << QSize(1, 100);
        // Held to 1000 pixels wide: the list shows no thumbnail wider than 100 pixels anyway.
        QTest::newRow("ten times as wide as high") << QSize(1000, 100) << QSize(1000, 100);
        QTest::newRow("a little wider") << QSize(2002, 200) << QSize(1000, 100);
        QTest::newRow("a one-row page") << QSize(65500, 1) << QSize(1000, 100);
        QTest::newRow("no image") << QSize() << QSize();
    }
    void thumbnailSize() {
        QFETCH(QSize, image);
        QFETCH(QSize, thumbnail);
        QCOMPARE(PageThumbnailLoader::thumbnailSize(image), thumbnail);
    }

    void thumbnailFromFile_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("blocks"); // the thumbnail: one pixel per block of the page
        QTest::addColumn<int>("blockSide");
        // An odd page width, so that no row ends on a byte or word boundary.
        QTest::newRow("colour BMP") << QByteArray("BMP") << int(Kind::Colour) << QSize(67, 100) << 3;
        QTest::newRow("grey BMP") << QByteArray("BMP") << int(Kind::Grey) << QSize(67, 100) << 3;
        QTest::newRow("line-art BMP") << QByteArray("BMP") << int(Kind::LineArt) << QSize(67, 100) << 3;
        QTest::newRow("line-art BMP, black first")
            << QByteArray("BMP") << int(Kind::LineArtBlackFirst) << QSize(67, 100) << 3;
        QTest::newRow("landscape colour BMP")
            << QByteArray("BMP") << int(Kind::Colour) << QSize(141, 100) << 2;
        QTest::newRow("colour TIFF") << QByteArray("TIFF") << int(Kind::Colour) << QSize(50, 100) << 6;
        QTest::newRow("grey TIFF") << QByteArray("TIFF") << int(Kind::Grey) << QSize(67, 100) << 3;
        QTest::newRow("line-art TIFF") << QByteArray("TIFF") << int(Kind::LineArt) << QSize(67, 100) << 3;
    }
    void thumbnailFromFile() {
        QFETCH(QByteArray, format);
        QFETCH(int, kind);
        QFETCH(QSize, blocks);
        QFETCH(int, blockSide);
        const QString file = m_env.home() + "/页." + QString::fromLatin1(format).toLower();
        QImage expected;
        const QImage page = blockPage(blocks, blockSide, Kind(kind), &expected);
        QVERIFY(writePage(file, page, format.constData(), Kind(kind)));
        const QImage image = PageThumbnailLoader::load(file);
        const QString difference = firstDifference(image, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void thumbnailOfALargeJpeg() {
        // A 300-dpi A4 page, decoded at reduced size by the JPEG decoder.
        const QString file = m_env.home() + "/页.jpg";
        QVERIFY(quadrantPage(QSize(2480, 3508)).save(file, "JPG"));
        const QImage image = PageThumbnailLoader::load(file);
        QCOMPARE(image.size(), QSize(70, 100));
        QVERIFY(showsQuadrants(image));
    }

    void wholePageWithItsDepth_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("depth");
        QTest::newRow("colour BMP") << QByteArray("BMP") << int(Kind::Colour) << 32;
        QTest::newRow("grey BMP") << QByteArray("BMP") << int(Kind::Grey) << 8;
        QTest::newRow("line-art BMP") << QByteArray("BMP") << int(Kind::LineArt) << 1;
        QTest::newRow("line-art BMP, black first") << QByteArray("BMP") << int(Kind::LineArtBlackFirst) << 1;
        QTest::newRow("colour TIFF") << QByteArray("TIFF") << int(Kind::Colour) << 32;
        QTest::newRow("grey TIFF") << QByteArray("TIFF") << int(Kind::Grey) << 8;
        QTest::newRow("line-art TIFF") << QByteArray("TIFF") << int(Kind::LineArt) << 1;
    }
    void wholePageWithItsDepth() {
        QFETCH(QByteArray, format);
        QFETCH(int, kind);
        QFETCH(int, depth);
        const QString file = m_env.home() + "/whole." + QString::fromLatin1(format).toLower();
        // Every pixel drawn at random, on a page of odd width and height.
        const QImage page = blockPage(QSize(121, 91), 1, Kind(kind), nullptr);
        QVERIFY(writePage(file, page, format.constData(), Kind(kind)));
        int sourceDepth = 0;
        const QImage image = PageImageLoader::load(file, &sourceDepth);
        QCOMPARE(sourceDepth, depth);
        const QString difference = firstDifference(image, page);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void wholeColourJpeg() {
        const QString file = m_env.home() + "/whole.jpg";
        QVERIFY(quadrantPage(QSize(121, 91)).save(file, "JPG"));
        int sourceDepth = 0;
        const QImage image = PageImageLoader::load(file, &sourceDepth);
        QCOMPARE(image.size(), QSize(121, 91));
        QCOMPARE(sourceDepth, 32);
        QVERIFY(showsQuadrants(image));
    }

    void unreadableFilesGiveNoThumbnail_data() {
        QTest::addColumn<QByteArray>("content");
        // Empty content stands for a file that is not there at all.
        QTest::newRow("missing") << QByteArray();
        // The length is given because the fifth byte is zero; without it the array would end after
        // four bytes.
        QTest::newRow("truncated JPEG header") << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10);
        QTest::newRow("text") << QByteArray("not an image");
    }
    void unreadableFilesGiveNoThumbnail() {
        QFETCH(QByteArray, content);
        const QString file = m_env.home() + "/broken.jpg";
        // The rows share one file name, so anything written there before has to go, or the missing
        // case could find a file.
        QFile::remove(file);
        if (!content.isEmpty()) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        QVERIFY(PageThumbnailLoader::load(file).isNull());
    }

    void listSetsIconsWhenDecoded() {
        const QString good = m_env.home() + "/good.jpg";
        const QString bad = m_env.home() + "/bad.jpg";
        QVERIFY(quadrantPage(QSize(1240, 1754)).save(good, "JPG"));
        QFile out(bad);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("broken");
        out.close();

        QMyListWidget list;
        list.setIconSize(QSize(100, 70));
        auto* first = new QListWidgetItem("00001", &list);
        auto* second = new QListWidgetItem("00002", &list);
        list.requestThumbnail(first, good);
        list.requestThumbnail(second, bad);
        // A page dropped while its thumbnail is on the way is no problem.
        auto* gone = new QListWidgetItem("00003", &list);
        list.requestThumbnail(gone, good);
        delete gone;
        QVERIFY(list.waitForThumbnails(10000));
        QCOMPARE(list.pendingThumbnails(), 0);
        QVERIFY(!first->icon().isNull());
        QCOMPARE(first->icon().availableSizes(), (QList<QSize>{QSize(70, 100)}));
        QVERIFY(second->icon().isNull());
        QCOMPARE(list.count(), 2);
    }
};

QTEST_MAIN(TestPageItems)
#include "test_pageitems.moc"
