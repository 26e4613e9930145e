// Colour detection and the derived images, on pages built in memory: what the scan thread hands over
// through `data`, `params` and `totalsize`.
#include "common/Globals.h"
#include "scanning/CScanThread.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>

namespace {

// A colour page of w x h white pixels in a malloc'd buffer, as the scan thread owns it.
unsigned char* whitePage(int w, int h, int stride) {
    auto* page = static_cast<unsigned char*>(std::malloc(size_t(stride) * h));
    std::memset(page, 255, size_t(stride) * h);
    params = SANE_Parameters{};
    params.format = SANE_FRAME_RGB;
    params.last_frame = SANE_TRUE;
    params.bytes_per_line = stride;
    params.pixels_per_line = w;
    params.lines = h;
    params.depth = 8;
    totalsize = stride * h;
    return page;
}

void setPixel(unsigned char* page, int x, int y, int r, int g, int b) {
    unsigned char* p = page + y * params.bytes_per_line + 3 * x;
    p[0] = static_cast<unsigned char>(r);
    p[1] = static_cast<unsigned char>(g);
    p[2] = static_cast<unsigned char>(b);
}

bool black(const unsigned char* art, int stride, int x, int y) {
    return art[y * stride + x / 8] & (0x80 >> (x % 8));
}

} // namespace

class TestColorDetection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Whether a page stays in colour: it does from 0.2 % coloured pixels on (1000 pixels: 2 coloured).
    void colourOrLineArt_data() {
        QTest::addColumn<QList<QList<int>>>("pixels"); // x, r, g, b on row 0
        QTest::addColumn<bool>("staysColour");
        QTest::newRow("all white") << QList<QList<int>>{} << false;
        QTest::newRow("one coloured pixel is below 0.2 %") << QList<QList<int>>{{0, 100, 105, 111}} << false;
        QTest::newRow("two coloured pixels are 0.2 %")
            << QList<QList<int>>{{0, 100, 105, 111}, {1, 0, 200, 0}} << true;
        QTest::newRow("a spread of 10 is not colour")
            << QList<QList<int>>{{0, 100, 105, 110}, {1, 0, 5, 10}} << false;
    }
    void colourOrLineArt() {
        QFETCH(QList<QList<int>>, pixels);
        QFETCH(bool, staysColour);
        CScanThread thread;
        unsigned char* page = whitePage(100, 10, 300);
        for (const QList<int>& p : pixels)
            setPixel(page, p[0], 0, p[1], p[2], p[3]);
        thread.ColorDetection(page, 2);
        if (staysColour) {
            QCOMPARE(data, page);
            QCOMPARE(params.format, SANE_FRAME_RGB);
            QCOMPARE(totalsize, 3000);
        } else {
            QVERIFY(data != page); // the colour buffer was freed
            QCOMPARE(params.format, SANE_FRAME_GRAY);
            QCOMPARE(params.depth, 1);
            QCOMPARE(params.bytes_per_line, 13);
            QCOMPARE(totalsize, 130);
        }
        std::free(data);
        data = nullptr;
    }

    // The grey threshold of the line-art page: 196 stays white, just below turns black; lines are one byte
    // longer than needed when the width is a multiple of 8.
    void lineArtThreshold() {
        CScanThread thread;
        unsigned char* page = whitePage(2480, 2, 2480 * 3);
        setPixel(page, 0, 0, 196, 196, 196); // grey 196.0: white
        setPixel(page, 1, 0, 195, 196, 196); // grey 195.7: black
        // Each channel has its own weight: red and blue swapped would turn both of these over.
        setPixel(page, 2, 0, 0, 255, 255); // 0 + 150.45 + 28.05 = 178.5: black
        setPixel(page, 3, 0, 255, 255, 0); // 76.5 + 150.45 + 0 = 226.95: white
        setPixel(page, 2479, 1, 0, 0, 0);  // last pixel of the last line
        thread.ColorDetection(page, 2);
        QCOMPARE(params.bytes_per_line, 311);
        QCOMPARE(totalsize, 622);
        QVERIFY(!black(data, 311, 0, 0));
        QVERIFY(black(data, 311, 1, 0));
        QVERIFY(black(data, 311, 2, 0));
        QVERIFY(!black(data, 311, 3, 0));
        QVERIFY(black(data, 311, 2479, 1));
        QVERIFY(!black(data, 311, 2478, 1));
        QCOMPARE(data[310], static_cast<unsigned char>(0)); // the spare byte stays clear
        std::free(data);
        data = nullptr;
    }

    // Derived images: colour gives grey, grey gives line art (168 is the threshold), line art gives none.
    void derivedImages() {
        CScanThread thread;
        unsigned char* colour = whitePage(9, 1, 30);
        setPixel(colour, 0, 0, 100, 200, 50); // grey 30 + 118 + 5.5 = 153.5 -> 153
        QVERIFY(thread.get_MultiStream(colour));
        unsigned char* grey = data;
        QCOMPARE(params.format, SANE_FRAME_GRAY);
        QCOMPARE(params.depth, 8);
        QCOMPARE(params.bytes_per_line, 9);
        QCOMPARE(totalsize, 9);
        QCOMPARE(int(grey[0]), 153);
        QCOMPARE(int(grey[8]), 255);
        grey[1] = 168;
        grey[2] = 167;

        QVERIFY(thread.get_MultiStream(grey));
        unsigned char* art = data;
        QCOMPARE(params.depth, 1);
        QCOMPARE(params.bytes_per_line, 2);
        QCOMPARE(totalsize, 2);
        QVERIFY(black(art, 2, 0, 0));
        QVERIFY(!black(art, 2, 1, 0));
        QVERIFY(black(art, 2, 2, 0));
        QVERIFY(!black(art, 2, 8, 0));

        QVERIFY(!thread.get_MultiStream(art));
        QCOMPARE(data, art);
        std::free(colour);
        std::free(grey);
        std::free(art);
        data = nullptr;
    }
};

QTEST_GUILESS_MAIN(TestColorDetection)
#include "test_colordetection.moc"
