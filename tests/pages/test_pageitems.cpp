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
#include <QTest>

#include <FreeImage.h>

namespace {

// A page whose left half is red and right half blue.
bool writeTwoColourPage(const QString& file, QSize size, const char* format, bool lineArt = false) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width() / 2; ++x)
            line[x] = qRgb(255, 0, 0);
    }
    if (qstrcmp(format, "TIFF") != 0)
        return (lineArt ? image.convertToFormat(QImage::Format_Mono) : image).save(file, format);
    // Qt has no TIFF writer here; the page writers use FreeImage for TIFF, and so does this fixture.
    FIBITMAP* dib =
        FreeImage_ConvertFromRawBits(image.bits(), image.width(), image.height(), int(image.bytesPerLine()),
                                     32, 0x00FF0000, 0x0000FF00, 0x000000FF, TRUE);
    if (dib && lineArt) {
        FIBITMAP* mono = FreeImage_Threshold(dib, 128);
        FreeImage_Unload(dib);
        dib = mono;
    }
    const bool saved = dib && FreeImage_Save(FIF_TIFF, dib, QFile::encodeName(file).constData(), 0);
    if (dib)
        FreeImage_Unload(dib);
    return saved;
}

bool isReddish(QRgb c) {
    return qRed(c) > 180 && qBlue(c) < 80;
}
bool isBluish(QRgb c) {
    return qBlue(c) > 180 && qRed(c) < 80;
}

} // namespace

class TestPageItems : public QObject {
    Q_OBJECT

private:
    TestEnvironment m_env;

private Q_SLOTS:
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
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QSize>("thumbnail");
        QTest::newRow("300-dpi colour JPEG") << QByteArray("JPG") << QSize(2480, 3508) << QSize(70, 100);
        QTest::newRow("BMP") << QByteArray("BMP") << QSize(400, 200) << QSize(200, 100);
        QTest::newRow("TIFF") << QByteArray("TIFF") << QSize(300, 600) << QSize(50, 100);
    }
    void thumbnailFromFile() {
        QFETCH(QByteArray, format);
        QFETCH(QSize, page);
        QFETCH(QSize, thumbnail);
        const QString file = m_env.home() + "/页." + QString::fromLatin1(format).toLower();
        QVERIFY(writeTwoColourPage(file, page, format.constData()));
        const QImage image = PageThumbnailLoader::load(file);
        QCOMPARE(image.size(), thumbnail);
        const int y = image.height() / 2;
        QVERIFY(isReddish(image.pixel(image.width() / 4, y)));
        QVERIFY(isBluish(image.pixel(image.width() * 3 / 4, y)));
    }

    void wholePageWithItsDepth_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("lineArt");
        QTest::addColumn<int>("depth");
        QTest::newRow("colour JPEG") << QByteArray("JPG") << false << 32;
        QTest::newRow("line-art BMP") << QByteArray("BMP") << true << 1;
        QTest::newRow("colour TIFF") << QByteArray("TIFF") << false << 32;
        QTest::newRow("line-art TIFF") << QByteArray("TIFF") << true << 1;
    }
    void wholePageWithItsDepth() {
        QFETCH(QByteArray, format);
        QFETCH(bool, lineArt);
        QFETCH(int, depth);
        const QString file = m_env.home() + "/whole." + QString::fromLatin1(format).toLower();
        QVERIFY(writeTwoColourPage(file, QSize(120, 90), format.constData(), lineArt));
        int sourceDepth = 0;
        const QImage image = PageImageLoader::load(file, &sourceDepth);
        QCOMPARE(image.size(), QSize(120, 90));
        QCOMPARE(sourceDepth, depth);
        if (!lineArt) {
            QVERIFY(isReddish(image.pixel(10, 45)));
            QVERIFY(isBluish(image.pixel(110, 45)));
        }
    }

    void unreadableFilesGiveNoThumbnail_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("truncated JPEG header") << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10);
        QTest::newRow("text") << QByteArray("not an image");
    }
    void unreadableFilesGiveNoThumbnail() {
        QFETCH(QByteArray, content);
        const QString file = m_env.home() + "/broken.jpg";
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
        QVERIFY(writeTwoColourPage(good, QSize(1240, 1754), "JPG"));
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
