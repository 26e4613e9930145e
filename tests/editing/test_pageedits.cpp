// The pixel work of the page edits, split and merge, on small bitmaps built in memory (24-bit with a colour
// of its own in every pixel, 1-bit 17 x 3 with either palette order, 8-bit grey, 32-bit with alpha) and
// checked pixel by pixel; and the files they are written to, read back.
#include "EditFixtures.h"
#include "PageFile.h"
#include "TinyFileSystem.h"

#include "editing/BitmapImages.h"
#include "editing/EditImageFiles.h"
#include "editing/FreeAngleRotation.h"
#include "editing/PageEdits.h"
#include "editing/SplitMerge.h"
#include "imaging/SafeImageFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QMap>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <unistd.h>

using namespace EditFixtures;

namespace {

// The first quantisation value of a JPEG file (the luminance DC step, 8 at quality 75).
int jpegFirstQuantiser(const QByteArray& bytes) {
    // After the two marker bytes come two bytes of length and one with precision and table number,
    // so the first table value is at offset 5. The cast to uchar keeps values above 127 positive.
    const int marker = bytes.indexOf(QByteArray("\xFF\xDB", 2));
    return marker < 0 ? -1 : uchar(bytes.at(marker + 5));
}

// The compression level that the zlib header of a PNG file's first image data records (3 for the
// strongest compression, 2 for the default).
int pngCompressionLevel(const QByteArray& bytes) {
    // The chunk's data starts after the four letters of its type. Its second byte, at offset 5,
    // holds the level in the top two bits: 0xDA >> 6 is 3, 0x9C >> 6 is 2.
    const int chunk = bytes.indexOf("IDAT");
    return chunk < 0 ? -1 : uchar(bytes.at(chunk + 5)) >> 6;
}

// The fixtures of EditFixtures in any size. The pixels follow the same formulas, so fixtureColour
// gives the expected colour for them too. A kind that is not named here becomes a 24-bit page.
FreeImageBitmap sized(const QString& kind, int w, int h) {
    if (kind == QLatin1String("8-bit"))
        return greyBitmap(w, h);
    if (kind == QLatin1String("1-bit"))
        return lineArtBitmap(w, h, true);
    if (kind == QLatin1String("1-bit, black first"))
        return lineArtBitmap(w, h, false);
    return colourBitmap(w, h, kind == QLatin1String("32-bit") ? 32 : 24);
}

// Every byte of every pixel (the fourth of a 32-bit page included) from a fixed sequence: the hardest
// page for an interpolation to match.
FreeImageBitmap noiseBitmap(int w, int h, int bpp) {
    FreeImageBitmap dib(FreeImage_Allocate(w, h, bpp));
    // With a plain grey palette the stored byte is also the grey level, so byte differences can be
    // read as differences in brightness.
    if (bpp == 8) {
        RGBQUAD* palette = FreeImage_GetPalette(dib.get());
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    }
    // A fixed start and arithmetic that wraps at 32 bits give the same noise in every run, so a
    // failure can be repeated.
    quint32 seed = 12345;
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib.get(), unsigned(y));
        for (int i = 0; i < w * bpp / 8; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a sequence repeat after a few steps, so the byte is taken from
            // bits 16 to 23.
            line[i] = BYTE(seed >> 16);
        }
    }
    return dib;
}

// Pages of every depth the edits can hand to the edit cache and the page view, each pixel its own value.
FreeImageBitmap anyDepth(const QString& kind, int w, int h) {
    if (kind == QLatin1String("8-bit, colour palette")) {
        FreeImageBitmap dib = greyBitmap(w, h);
        // Only the palette is exchanged; the indices stay those of the grey page. Index 10 now
        // shows (10, 245, 70), so code that took the index for a grey level would be caught.
        RGBQUAD* palette = FreeImage_GetPalette(dib.get());
        for (int i = 0; i < 256; ++i) {
            palette[i].rgbRed = BYTE(i);
            palette[i].rgbGreen = BYTE(255 - i);
            palette[i].rgbBlue = BYTE((i * 7) % 256);
        }
        return dib;
    }
    if (kind == QLatin1String("4-bit")) {
        FreeImageBitmap dib(FreeImage_Allocate(w, h, 4));
        RGBQUAD* palette = FreeImage_GetPalette(dib.get());
        for (int i = 0; i < 16; ++i) {
            palette[i].rgbRed = BYTE(16 * i);
            palette[i].rgbGreen = BYTE(255 - 16 * i);
            palette[i].rgbBlue = BYTE(i % 2 ? 200 : 40);
        }
        for (int y = 0; y < h; ++y) {
            BYTE* line = FreeImage_GetScanLine(dib.get(), unsigned(h - 1 - y));
            for (int x = 0; x < w; ++x) {
                // Two pixels share a byte, the even column in the high half. Pixel (3, 1) has
                // index 6, goes into the low half of byte 1 and shows (96, 159, 40). The masks
                // keep the neighbour's half as it is.
                const int index = (x + 3 * y) % 16;
                line[x / 2] =
                    BYTE(x % 2 ? (line[x / 2] & 0xF0) | index : (line[x / 2] & 0x0F) | (index << 4));
            }
        }
        return dib;
    }
    if (kind == QLatin1String("16-bit")) {
        // Five or six bits per channel cannot hold colourAt exactly, so tests on this page compare
        // with the library's conversion and not with the formula.
        const FreeImageBitmap colour = colourBitmap(w, h);
        return FreeImageBitmap(FreeImage_ConvertTo16Bits565(colour.get()));
    }
    return sized(kind, w, h);
}

// The colour of every pixel through the library's own conversion to 24 bits: the reference for a page
// of any depth.
QColor referenceColour(FIBITMAP* dib, int x, int y) {
    // The whole bitmap is converted for a single pixel. That does for pages of a few thousand
    // pixels; a test on a large page should convert once and read from the result.
    const FreeImageBitmap colour(FreeImage_ConvertTo24Bits(dib));
    return pixel(colour.get(), x, y);
}

// Another x than y resolution (300 x 600 dpi), to see which one ends up where.
void setUnequalResolution(FIBITMAP* dib) {
    // Dots per metre are dots per inch divided by 0.0254: 300 gives 11811 and 600 gives 23622,
    // rounded.
    FreeImage_SetDotsPerMeterX(dib, 11811);
    FreeImage_SetDotsPerMeterY(dib, 23622);
}

// The page turned clockwise by `degrees` as the edits did it before with the image library's own turn:
// grey, colour and 32-bit pages as they are, a line-art page in colour and back to 1 bit at the edits'
// threshold (`greyBefore` receives it before the threshold).
FreeImageBitmap libraryTurn(FIBITMAP* page, int degrees, FreeImageBitmap* greyBefore = nullptr) {
    // The corners that the turn uncovers get this colour. The fourth value makes them opaque on a
    // 32-bit page.
    RGBQUAD white{};
    white.rgbRed = white.rgbGreen = white.rgbBlue = white.rgbReserved = 255;
    // The library counts angles counter-clockwise, hence the minus sign for a clockwise turn.
    if (FreeImage_GetBPP(page) != 1)
        return FreeImageBitmap(FreeImage_Rotate(page, -double(degrees), &white));
    // In 24 bits the turn can mix black and white into greys, and the threshold then decides which
    // of them become black.
    const FreeImageBitmap colour(FreeImage_ConvertTo24Bits(page));
    FreeImageBitmap turned(FreeImage_Rotate(colour.get(), -double(degrees), &white));
    FreeImageBitmap lineArt(FreeImage_Threshold(turned.get(), BYTE(PageEdits::LineArtThreshold)));
    // The move has to wait until the threshold has read the turned page, because it leaves
    // `turned` empty.
    if (greyBefore)
        *greyBefore = std::move(turned);
    return lineArt;
}

// The largest difference of any byte of two bitmaps of one size and depth, and how many differ at all.
int largestByteDifference(FIBITMAP* a, FIBITMAP* b, int* differing = nullptr) {
    int largest = 0, count = 0;
    // Only the bytes of pixels count, not the padding at the end of a row: 997 pixels of 24 bits
    // take 2991 bytes of a 2992-byte row.
    const int bytes = int(FreeImage_GetWidth(a)) * int(FreeImage_GetBPP(a)) / 8;
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y) {
        const BYTE* p = FreeImage_GetScanLine(a, y);
        const BYTE* q = FreeImage_GetScanLine(b, y);
        for (int i = 0; i < bytes; ++i) {
            const int d = std::abs(int(p[i]) - int(q[i]));
            largest = std::max(largest, d);
            count += d != 0;
        }
    }
    if (differing)
        *differing = count;
    return largest;
}

} // namespace

// The class has no fields. Tests make their own pages and, where they write files, their own
// temporary folder, so they do not depend on the order they run in.
class TestPageEdits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clipping_data();
    void clipping();
    void cropKeepsTheAreaPixels_data();
    void cropKeepsTheAreaPixels();
    void cropOfNothing_data();
    void cropOfNothing();
    void wipe_data();
    void wipe();
    void borderRemoval_data();
    void borderRemoval();
    void quarterTurns_data();
    void quarterTurns();
    void deskew_data();
    void deskew();
    void wipeAfterALineArtDeskewIsWhite();
    void deskewMatchesTheLibrarysTurn_data();
    void deskewMatchesTheLibrarysTurn();
    void lineArtDeskewThreshold();
    void quarterTurnsSwapTheResolution();
    void quarterTurnsOfALargePageAreTheLibrarys();
    void split_data();
    void split();
    void splitRefusedAtTheEdges_data();
    void splitRefusedAtTheEdges();
    void mergePadding_data();
    void mergePadding();
    void newPageFileNames_data();
    void newPageFileNames();
    void saveOptionsPerFormat_data();
    void saveOptionsPerFormat();
    void depthsAFormatCannotHold_data();
    void depthsAFormatCannotHold();
    void cacheFileIsABmpOfTheResult();
    void cacheFileOfEveryDepth_data();
    void cacheFileOfEveryDepth();
    void cacheFileIsNeverWrittenOverAnother_data();
    void cacheFileIsNeverWrittenOverAnother();
    void failedCacheWriteLeavesNoFile();
    void displayImageOfEveryDepth_data();
    void displayImageOfEveryDepth();
    void thumbnailsFromMemory();
    void failedWriteLeavesTheTargetIntact();
    void stagedFileReplacesTheTargetOnlyOnCommit();
};

void TestPageEdits::clipping_data() {
    QTest::addColumn<QRect>("area"); // x, y, w, h as passed in
    QTest::addColumn<int>("inside");
    QTest::addColumn<QRect>("clipped");
    // The image is 10 x 8.
    QTest::newRow("inside") << QRect(2, 3, 4, 2) << 1 << QRect(2, 3, 4, 2);
    // Columns -3 to 1 are asked for and 0 and 1 are on the page, so x becomes 0 and the width 2:
    // the start moves in and the width shrinks by as much.
    QTest::newRow("starts left of the page") << QRect(-3, 1, 5, 2) << 1 << QRect(0, 1, 2, 2);
    QTest::newRow("starts above the page") << QRect(1, -2, 3, 4) << 1 << QRect(1, 0, 3, 2);
    QTest::newRow("past the bottom-right corner") << QRect(7, 6, 10, 10) << 1 << QRect(7, 6, 3, 2);
    QTest::newRow("covers the page") << QRect(-1, -1, 12, 10) << 1 << QRect(0, 0, 10, 8);
    // An area without width still counts as inside when its corner is on the page. What that means
    // is up to the edit: a crop gives nothing, a wipe changes nothing, border removal paints the
    // whole page.
    QTest::newRow("width 0") << QRect(3, 3, 0, 0) << 1 << QRect(3, 3, 0, 0);
    // The last column is 9, so a start at 10 has no pixel on the page. An area that is refused
    // comes back with its four values unchanged.
    QTest::newRow("starts at the right edge") << QRect(10, 0, 3, 3) << 0 << QRect(10, 0, 3, 3);
    QTest::newRow("starts at the bottom edge") << QRect(0, 8, 3, 3) << 0 << QRect(0, 8, 3, 3);
    // Columns -5 to -1: the area ends just before column 0 and so misses the page.
    QTest::newRow("ends at the left edge") << QRect(-5, 0, 5, 3) << 0 << QRect(-5, 0, 5, 3);
    QTest::newRow("ends at the top edge") << QRect(0, -4, 2, 4) << 0 << QRect(0, -4, 2, 4);
    QTest::newRow("far outside") << QRect(-2000000000, 0, 5, 5) << 0 << QRect(-2000000000, 0, 5, 5);
}

void TestPageEdits::clipping() {
    QFETCH(QRect, area);
    QFETCH(int, inside);
    QFETCH(QRect, clipped);
    // The function changes its arguments through pointers, so it gets copies and the result is put
    // together from them.
    int x = area.x(), y = area.y(), w = area.width(), h = area.height();
    QCOMPARE(correct_slide(10, 8, &x, &y, &w, &h), inside);
    QCOMPARE(QRect(x, y, w, h), clipped);
}

void TestPageEdits::cropKeepsTheAreaPixels_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected"); // where the crop's pixels come from
    QTest::addColumn<int>("depth");
    QTest::newRow("24-bit") << "24-bit" << QRect(1, 1, 3, 2) << QRect(1, 1, 3, 2) << 24;
    // The page is 6 x 5, so from (3, 2) only three columns and three rows are left of the ten
    // asked for.
    QTest::newRow("24-bit past the corner") << "24-bit" << QRect(3, 2, 10, 10) << QRect(3, 2, 3, 3) << 24;
    QTest::newRow("24-bit from outside") << "24-bit" << QRect(-2, -1, 4, 3) << QRect(0, 0, 2, 2) << 24;
    QTest::newRow("32-bit") << "32-bit" << QRect(2, 0, 2, 5) << QRect(2, 0, 2, 5) << 32;
    QTest::newRow("8-bit") << "8-bit" << QRect(1, 1, 5, 3) << QRect(1, 1, 5, 3) << 8;
    // A 1-bit page comes out of a crop with 8 bits, unlike a split, which keeps the depth. The
    // colours must stay the same for either palette order.
    QTest::newRow("1-bit becomes grey") << "1-bit" << QRect(3, 0, 9, 3) << QRect(3, 0, 9, 3) << 8;
    QTest::newRow("1-bit, black first")
        << "1-bit, black first" << QRect(5, 1, 12, 2) << QRect(5, 1, 12, 2) << 8;
}

void TestPageEdits::cropKeepsTheAreaPixels() {
    QFETCH(QString, kind);
    QFETCH(QRect, area);
    QFETCH(QRect, expected);
    QFETCH(int, depth);
    const FreeImageBitmap page = fixture(kind);
    const FreeImageBitmap crop =
        PageEdits::cropped(page.get(), area.x(), area.y(), area.width(), area.height());
    QVERIFY(crop);
    QCOMPARE(QSize(width(crop.get()), height(crop.get())), expected.size());
    QCOMPARE(bpp(crop.get()), depth);
    // Pixel (x, y) of the crop is looked up at the clipped corner plus (x, y), so a crop that is
    // off by one row or column fails at its first pixel.
    const QString difference = firstDifference(
        crop.get(), [&](int x, int y) { return fixtureColour(kind, expected.x() + x, expected.y() + y); });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The colour check does not look at the fourth byte. In the 2 x 5 crop, pixel (1, 4) is the
    // last one; it comes from (3, 4) of the page and must still hold 134.
    if (depth == 32)
        QCOMPARE(alpha(crop.get(), 1, 4), alphaAt(expected.x() + 1, expected.y() + 4));
}

// Some of these areas miss the page and some have no width; in both cases the crop must give an
// empty bitmap.
void TestPageEdits::cropOfNothing_data() {
    QTest::addColumn<QRect>("area");
    QTest::newRow("right of the page") << QRect(6, 0, 3, 3);
    QTest::newRow("above the page") << QRect(0, -3, 3, 3);
    // clipping() shows that such an area counts as inside, so the crop has to refuse the missing
    // width itself.
    QTest::newRow("a click without a drag") << QRect(2, 2, 0, 0);
    QTest::newRow("one row of no columns") << QRect(2, 2, 0, 1);
}

void TestPageEdits::cropOfNothing() {
    QFETCH(QRect, area);
    const FreeImageBitmap page = fixture("24-bit");
    QVERIFY(!PageEdits::cropped(page.get(), area.x(), area.y(), area.width(), area.height()));
}

// `inside` is the value the wipe returns and `painted` what may turn white. The two differ for
// width 0, where the call succeeds and no pixel changes.
void TestPageEdits::wipe_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<QRect>("painted");
    QTest::newRow("24-bit") << "24-bit" << QRect(1, 1, 3, 2) << true << QRect(1, 1, 3, 2);
    QTest::newRow("32-bit") << "32-bit" << QRect(0, 2, 6, 2) << true << QRect(0, 2, 6, 2);
    QTest::newRow("8-bit") << "8-bit" << QRect(2, 1, 3, 2) << true << QRect(2, 1, 3, 2);
    QTest::newRow("1-bit") << "1-bit" << QRect(4, 0, 7, 2) << true << QRect(4, 0, 7, 2);
    QTest::newRow("1-bit, black first")
        << "1-bit, black first" << QRect(4, 0, 7, 2) << true << QRect(4, 0, 7, 2);
    QTest::newRow("past the corner") << "24-bit" << QRect(4, 3, 10, 10) << true << QRect(4, 3, 2, 2);
    QTest::newRow("width 0 changes nothing") << "24-bit" << QRect(2, 2, 0, 0) << true << QRect();
    QTest::newRow("outside changes nothing") << "8-bit" << QRect(7, 0, 2, 2) << false << QRect();
}

void TestPageEdits::wipe() {
    QFETCH(QString, kind);
    QFETCH(QRect, area);
    QFETCH(bool, inside);
    QFETCH(QRect, painted);
    const FreeImageBitmap page = fixture(kind);
    // The wipe works on the page itself, so the same bitmap is checked afterwards: white within
    // `painted`, the fixture's own colour elsewhere.
    QCOMPARE(PageEdits::wipe(page.get(), area.x(), area.y(), area.width(), area.height(), 255, 255, 255),
             inside);
    const QString difference = firstDifference(
        page.get(), [&](int x, int y) { return painted.contains(x, y) ? White : fixtureColour(kind, x, y); });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // (3, 2) lies in the wiped rows, so its colour is now white, but its fourth byte must still be
    // 132. Border removal differs here: it sets that byte to 255.
    if (kind == "32-bit")
        QCOMPARE(alpha(page.get(), 3, 2), alphaAt(3, 2));
}

void TestPageEdits::borderRemoval_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("white");
    QTest::addColumn<QRect>("kept"); // empty: every pixel painted; null: nothing painted
    QTest::addColumn<bool>("changed");
    QTest::newRow("24-bit") << "24-bit" << QRect(1, 1, 3, 2) << true << QRect(1, 1, 3, 2) << true;
    QTest::newRow("32-bit") << "32-bit" << QRect(2, 0, 3, 4) << true << QRect(2, 0, 3, 4) << true;
    QTest::newRow("8-bit") << "8-bit" << QRect(1, 1, 4, 2) << true << QRect(1, 1, 4, 2) << true;
    QTest::newRow("1-bit") << "1-bit" << QRect(3, 1, 9, 1) << true << QRect(3, 1, 9, 1) << true;
    QTest::newRow("1-bit, black first")
        << "1-bit, black first" << QRect(3, 1, 9, 1) << true << QRect(3, 1, 9, 1) << true;
    QTest::newRow("past the corner") << "24-bit" << QRect(2, 2, 10, 10) << true << QRect(2, 2, 4, 3) << true;
    // Nothing is kept, so the page turns white as a whole. That is the opposite of a wipe with
    // width 0.
    QTest::newRow("width 0 whitens the page")
        << "1-bit" << QRect(10, 1, 0, 0) << true << QRect(10, 1, 0, 0) << true;
    QTest::newRow("outside changes nothing") << "24-bit" << QRect(6, 0, 2, 2) << true << QRect() << false;
    QTest::newRow("black, 24-bit") << "24-bit" << QRect(1, 1, 3, 2) << false << QRect(1, 1, 3, 2) << true;
    QTest::newRow("black, 1-bit") << "1-bit" << QRect(3, 0, 9, 2) << false << QRect(3, 0, 9, 2) << true;
}

void TestPageEdits::borderRemoval() {
    QFETCH(QString, kind);
    QFETCH(QRect, area);
    QFETCH(bool, white);
    QFETCH(QRect, kept);
    QFETCH(bool, changed);
    const FreeImageBitmap page = fixture(kind);
    // There is no return value, so the pixels alone tell whether the call did something.
    remove_blackboard(page.get(), area.x(), area.y(), area.width(), area.height(), white);
    const QColor paint = white ? White : Black;
    // An empty rectangle contains no pixel, so for width 0 the paint is expected everywhere;
    // `changed` is what tells that case from an area off the page.
    const QString difference = firstDifference(page.get(), [&](int x, int y) {
        return !changed || kept.contains(x, y) ? fixtureColour(kind, x, y) : paint;
    });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    if (kind == "32-bit") {
        // (0, 0) is in the painted border and (2, 0) is the corner of the kept area, which still
        // holds its 120.
        QCOMPARE(alpha(page.get(), 0, 0), 255);
        QCOMPARE(alpha(page.get(), 2, 0), alphaAt(2, 0));
    }
}

// The angle is brought into one full turn first: -90 is the same as 270, three quarter turns to
// the left, and 450 the same as 90.
void TestPageEdits::quarterTurns_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("degrees");
    QTest::addColumn<int>("turn"); // counter-clockwise quarter turns
    for (const QString kind : {"24-bit", "1-bit", "8-bit", "32-bit"}) {
        QTest::addRow("%s, 90 (left)", qPrintable(kind)) << kind << 90 << 1;
        QTest::addRow("%s, 270 (right)", qPrintable(kind)) << kind << 270 << 3;
    }
    QTest::newRow("180") << "24-bit" << 180 << 2;
    QTest::newRow("-90") << "24-bit" << -90 << 3;
    QTest::newRow("450") << "1-bit" << 450 << 1;
    // An angle of 0 still gives a bitmap, with the page's own pixels and size.
    QTest::newRow("0 copies") << "24-bit" << 0 << 0;
}

// Multiples of 90 turn counter-clockwise here, while deskew() expects other angles to turn
// clockwise. A change to PageEdits::rotated must keep both directions.
void TestPageEdits::quarterTurns() {
    QFETCH(QString, kind);
    QFETCH(int, degrees);
    QFETCH(int, turn);
    const FreeImageBitmap page = fixture(kind);
    const int w = width(page.get()), h = height(page.get());
    const FreeImageBitmap turned = PageEdits::rotated(page.get(), degrees);
    QVERIFY(turned);
    QCOMPARE(bpp(turned.get()), bpp(page.get()));
    // An odd number of quarter turns swaps width and height: the 6 x 5 page becomes 5 x 6.
    QCOMPARE(QSize(width(turned.get()), height(turned.get())), turn % 2 ? QSize(h, w) : QSize(w, h));
    // Where each pixel of the turned page came from.
    const QString difference = firstDifference(turned.get(), [&](int x, int y) {
        // For one turn to the left, the new top-left pixel comes from (w - 1, 0), the old
        // top-right corner. For three turns it comes from (0, h - 1), the old bottom-left corner.
        switch (turn) {
        case 1:
            return fixtureColour(kind, w - 1 - y, x);
        case 2:
            return fixtureColour(kind, w - 1 - x, h - 1 - y);
        case 3:
            return fixtureColour(kind, y, h - 1 - x);
        default:
            return fixtureColour(kind, x, y);
        }
    });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestPageEdits::deskew_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("degrees");
    for (const QString kind : {"24-bit", "32-bit", "8-bit", "1-bit"})
        QTest::addRow("%s, 3 degrees", qPrintable(kind)) << kind << 3;
    QTest::newRow("24-bit, -3 degrees") << "24-bit" << -3;
    QTest::newRow("1-bit, -7 degrees") << "1-bit" << -7;
}

void TestPageEdits::deskew() {
    QFETCH(QString, kind);
    QFETCH(int, degrees);
    const FreeImageBitmap page = barPage(kind);
    // The bar covers rows 24 and 25, so its mean row is 24.5. This makes sure of the starting
    // point before the turned bar is measured.
    QCOMPARE(darkRow(page.get(), 10), 24.5);
    const FreeImageBitmap turned = PageEdits::rotated(page.get(), degrees);
    QVERIFY(turned);
    QCOMPARE(bpp(turned.get()), bpp(page.get()));
    const int w = width(turned.get()), h = height(turned.get());
    // Enlarged to hold the turned page: about 80 cos a + 50 sin a by 80 sin a + 50 cos a.
    const double a = qDegreesToRadians(double(qAbs(degrees)));
    // At 3 degrees the expected size is about 82.5 x 54.1. Two pixels of play leave room for the
    // way the turn rounds.
    QVERIFY2(qAbs(w - (80 * std::cos(a) + 50 * std::sin(a))) < 2.0, qPrintable(QString::number(w)));
    QVERIFY2(qAbs(h - (80 * std::sin(a) + 50 * std::cos(a))) < 2.0, qPrintable(QString::number(h)));
    // The turned page does not reach the corners of the larger bitmap, so they show the fill
    // colour, which has to be white for every depth.
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        QVERIFY2(pixel(turned.get(), corner.x(), corner.y()) == White,
                 qPrintable(QString("corner (%1,%2) is %3")
                                .arg(corner.x())
                                .arg(corner.y())
                                .arg(describe(pixel(turned.get(), corner.x(), corner.y())))));
    // Clockwise on the screen: the bar's right end goes down, by tan a for every column.
    const double left = darkRow(turned.get(), 12), right = darkRow(turned.get(), w - 13);
    // darkRow gives -1 for a column without dark pixels; without this check a lost bar would be
    // measured as if it were at row -1.
    QVERIFY(left >= 0 && right >= 0);
    // The two columns are w - 25 apart. With a width of 82 and 3 degrees that makes 57 * tan 3°,
    // about 3 rows. Rows count downwards, so a negative angle gives a negative value.
    const double expectedRise = (w - 25) * std::tan(qDegreesToRadians(double(degrees)));
    QVERIFY2(qAbs((right - left) - expectedRise) < 1.5,
             qPrintable(QString("bar at rows %1 and %2").arg(left).arg(right)));
}

void TestPageEdits::wipeAfterALineArtDeskewIsWhite() {
    // The threshold's palette has black first; the wipe must still paint white.
    const FreeImageBitmap turned = PageEdits::rotated(barPage("1-bit").get(), 3);
    QVERIFY(turned);
    // There must be black pixels before the wipe, or the check for white at the end would prove
    // nothing.
    QVERIFY(darkRow(turned.get(), 40) > 0);
    QVERIFY(PageEdits::wipe(turned.get(), 0, 0, width(turned.get()), height(turned.get()), 255, 255, 255));
    const QString difference = firstDifference(turned.get(), [](int, int) { return White; });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestPageEdits::deskewMatchesTheLibrarysTurn_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("degrees"); // clockwise
    // Every depth the deskew takes, on odd sizes.
    for (const QString kind : {"24-bit", "32-bit", "8-bit", "1-bit", "1-bit, black first"}) {
        // The expected result is the library's own turn of the same page, so these rows hold no
        // pixel values. Both palette orders of line art are included.
        QTest::addRow("%s, 81 x 51, 3", qPrintable(kind)) << kind << QSize(81, 51) << 3;
        QTest::addRow("%s, 17 x 3, -7", qPrintable(kind)) << kind << QSize(17, 3) << -7;
    }
    // Every angle the deskew line and window give, on noise: the rest after the quarter turns on both
    // sides of zero, the half-way angles that take the next quarter turn, and the window's ends.
    for (const int degrees :
         {1, -1, 30, -30, 44, 45, 46, -45, 100, 135, 136, 180 + 7, 225, 269, 314, 315, 359})
        QTest::addRow("noise, 41 x 23, %d", degrees) << "noise 24-bit" << QSize(41, 23) << degrees;
    QTest::newRow("noise 32-bit, 6 x 5, 3") << "noise 32-bit" << QSize(6, 5) << 3;
    QTest::newRow("noise 8-bit, 39 x 40, -20") << "noise 8-bit" << QSize(39, 40) << -20;
    QTest::newRow("noise 8-bit, 1 x 1, 10") << "noise 8-bit" << QSize(1, 1) << 10;
}

void TestPageEdits::deskewMatchesTheLibrarysTurn() {
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(int, degrees);
    const FreeImageBitmap page = kind.startsWith("noise")
                                     ? noiseBitmap(size.width(), size.height(), kind.mid(6, 2).toInt())
                                     : sized(kind, size.width(), size.height());
    setUnequalResolution(page.get());
    // Filled for line-art pages only; for the other depths it stays empty and is not read.
    FreeImageBitmap referenceGrey;
    const FreeImageBitmap reference = libraryTurn(page.get(), degrees, &referenceGrey);
    const FreeImageBitmap turned = PageEdits::rotated(page.get(), degrees);
    QVERIFY(turned && reference);
    // The size the library's turn has, which FreeAngleRotation knows without turning anything.
    QCOMPARE(QSize(width(turned.get()), height(turned.get())),
             QSize(width(reference.get()), height(reference.get())));
    // FreeAngleRotation counts counter-clockwise like the library, so the clockwise angle is
    // negated.
    QCOMPARE(FreeAngleRotation::turnedSize(size, -degrees), QSize(width(turned.get()), height(turned.get())));
    QCOMPARE(bpp(turned.get()), bpp(page.get()));
    // A page turned by more than 45 degrees lies on its side: its x resolution is the page's y. (Half-way,
    // at 45 degrees, it goes the way the library's quarter turns go: counter-clockwise 45 is on its side.)
    const bool onItsSide = ((((-degrees) % 360) + 360 + 45) / 90) % 2 == 1;
    // The sum counts quarter turns, rounded to the nearest, and 360 is added because % keeps a
    // minus sign. For 3 it is (-3 + 405) / 90 = 4, even, so the resolutions stay; for 100 it is
    // 305 / 90 = 3, odd, so they change places.
    QCOMPARE(FreeImage_GetDotsPerMeterX(turned.get()), onItsSide ? 23622u : 11811u);
    QCOMPARE(FreeImage_GetDotsPerMeterY(turned.get()), onItsSide ? 11811u : 23622u);
    const int w = width(turned.get()), h = height(turned.get());
    if (bpp(page.get()) != 1) {
        // The same pixels within rounding: the shears weigh neighbours in steps of 1/32 of a pixel, the
        // library finer, so a byte may differ by at most 255 / 32 = 8.
        int differing = 0;
        const int largest = largestByteDifference(turned.get(), reference.get(), &differing);
        QVERIFY2(largest <= 8, qPrintable(QStringLiteral("a byte differs by %1").arg(largest)));
        // Grey and colour pages are done here; what follows reads the grey page that only line art
        // has.
        return;
    }
    // Line art: the same black and white wherever the library's grey is clear of the threshold by more
    // than that rounding.
    int compared = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The reference is the grey before the threshold. Where it is within 8 of the limit,
            // rounding alone may tip the pixel to the other colour, so such pixels are left out.
            const int grey = pixel(referenceGrey.get(), x, y).red();
            if (std::abs(grey - PageEdits::LineArtThreshold) <= 8)
                continue;
            ++compared;
            QVERIFY2(pixel(turned.get(), x, y) == pixel(reference.get(), x, y),
                     qPrintable(QStringLiteral("pixel (%1,%2), grey %3").arg(x).arg(y).arg(grey)));
        }
    // More than half of the pixels must really have been compared; otherwise a page full of middle
    // greys would pass unchecked.
    QVERIFY(compared > w * h / 2);
}

void TestPageEdits::lineArtDeskewThreshold() {
    // Turned line art has greys between black and white; they become black below 37 and white from 37
    // up, whatever the edits' constant says. The page's own grey, turned, says which grey each pixel had.
    const FreeImageBitmap page = lineArtBitmap(61, 47, true);
    // The same turn on a grey copy shows the level each pixel had before it became black or white,
    // so the limit can be checked at its exact place.
    const FreeImageBitmap grey(FreeImage_ConvertToGreyscale(page.get()));
    // Clockwise by 5 degrees is counter-clockwise by -5.
    const FreeImageBitmap turnedGrey = FreeAngleRotation::turned(grey.get(), -5);
    const FreeImageBitmap turned = PageEdits::rotated(page.get(), 5);
    QVERIFY(turned && turnedGrey);
    QCOMPARE(bpp(turned.get()), 1);
    QCOMPARE(QSize(width(turned.get()), height(turned.get())),
             QSize(width(turnedGrey.get()), height(turnedGrey.get())));
    // Counts how often each level occurs, so the checks after the loop can tell whether the page
    // tested the limit at all.
    QMap<int, int> seen; // grey level -> pixels
    for (int y = 0; y < height(turned.get()); ++y)
        for (int x = 0; x < width(turned.get()); ++x) {
            const int level = pixel(turnedGrey.get(), x, y).red();
            ++seen[level];
            // The number is written out so that a changed constant fails here. Level 36 must be
            // black and 37 white.
            const QColor expected = level < 37 ? Black : White;
            QVERIFY2(pixel(turned.get(), x, y) == expected,
                     qPrintable(QStringLiteral("pixel (%1,%2) of grey %3 is %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(level)
                                    .arg(describe(pixel(turned.get(), x, y)))));
        }
    // The page has pixels right at both sides of the threshold, and grey well inside either colour.
    for (const int level : {36, 37})
        QVERIFY2(seen.value(level) > 0, qPrintable(QStringLiteral("no pixel of grey %1").arg(level)));
    // Dark greys from 6 to 29 must turn black and light ones from 46 to 127 white. The second
    // group would be black with a limit at 128, so it shows that the limit is well below the
    // middle.
    int darkGrey = 0, lightGrey = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        darkGrey += it.key() > 5 && it.key() < 30 ? it.value() : 0;
        lightGrey += it.key() > 45 && it.key() < 128 ? it.value() : 0;
    }
    QVERIFY(darkGrey > 0 && lightGrey > 0);
}

void TestPageEdits::quarterTurnsSwapTheResolution() {
    for (const QString kind : {"24-bit", "1-bit", "8-bit", "32-bit"}) {
        const FreeImageBitmap page = fixture(kind);
        setUnequalResolution(page.get());
        for (const int degrees : {90, 180, 270}) {
            const FreeImageBitmap turned = PageEdits::rotated(page.get(), degrees);
            // A half turn leaves rows as rows, so only 90 and 270 degrees exchange the two
            // resolutions.
            const bool swapped = degrees != 180;
            QCOMPARE(FreeImage_GetDotsPerMeterX(turned.get()), swapped ? 23622u : 11811u);
            QCOMPARE(FreeImage_GetDotsPerMeterY(turned.get()), swapped ? 11811u : 23622u);
        }
    }
}

void TestPageEdits::quarterTurnsOfALargePageAreTheLibrarys() {
    // Large and odd enough to be turned in many bands at once.
    for (const int depth : {8, 24, 32}) {
        const FreeImageBitmap page = noiseBitmap(997, 1201, depth);
        for (const int degrees : {90, 180, 270}) {
            const FreeImageBitmap ours = PageEdits::rotated(page.get(), degrees);
            // The angle goes to the library with the same sign, as quarter turns count
            // counter-clockwise on both sides. The deskew comparison has to negate it.
            const FreeImageBitmap library(FreeImage_Rotate(page.get(), double(degrees)));
            QCOMPARE(QSize(width(ours.get()), height(ours.get())),
                     QSize(width(library.get()), height(library.get())));
            int differing = 0;
            // The return value is not needed. A quarter turn only moves pixels, so not one byte
            // may differ, unlike a free angle, where rounding is allowed.
            largestByteDifference(ours.get(), library.get(), &differing);
            QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 bits, %2 degrees: %3 bytes differ")
                                                    .arg(depth)
                                                    .arg(degrees)
                                                    .arg(differing)));
        }
    }
}

// `pos` is the first row or column of the second part, and so also the size of the first. Row 2 of
// the 6 x 5 page gives parts of 6 x 2 and 6 x 3.
void TestPageEdits::split_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("pos");
    QTest::newRow("24-bit at row 2") << "24-bit" << SplitMerge::SplitHorizontal << 2;
    QTest::newRow("24-bit at column 1") << "24-bit" << SplitMerge::SplitVertical << 1;
    // Columns 5 and 9 are not multiples of 8, so the second part begins in the middle of a byte
    // and its bits have to be shifted into place.
    QTest::newRow("1-bit at column 5") << "1-bit" << SplitMerge::SplitVertical << 5;
    QTest::newRow("1-bit, black first, at column 9")
        << "1-bit, black first" << SplitMerge::SplitVertical << 9;
    QTest::newRow("1-bit at row 1") << "1-bit" << SplitMerge::SplitHorizontal << 1;
    QTest::newRow("8-bit at column 3") << "8-bit" << SplitMerge::SplitVertical << 3;
    QTest::newRow("32-bit at row 4") << "32-bit" << SplitMerge::SplitHorizontal << 4;
}

void TestPageEdits::split() {
    QFETCH(QString, kind);
    QFETCH(int, direction);
    QFETCH(int, pos);
    const FreeImageBitmap page = fixture(kind);
    FreeImage_SetDotsPerMeterX(page.get(), 11811);
    FreeImage_SetDotsPerMeterY(page.get(), 11811);
    const int w = width(page.get()), h = height(page.get());
    FreeImageBitmap first, second;
    QVERIFY(SplitMerge::split(page.get(), pos, direction, &first, &second));
    const bool horizontal = direction == SplitMerge::SplitHorizontal;
    QCOMPARE(QSize(width(first.get()), height(first.get())), horizontal ? QSize(w, pos) : QSize(pos, h));
    QCOMPARE(QSize(width(second.get()), height(second.get())),
             horizontal ? QSize(w, h - pos) : QSize(w - pos, h));
    for (FIBITMAP* part : {first.get(), second.get()}) {
        QCOMPARE(bpp(part), bpp(page.get()));
        QCOMPARE(FreeImage_GetDotsPerMeterX(part), 11811u);
        // The palettes are compared byte by byte, because a part with the two entries exchanged
        // could still show the right colours if its bits were exchanged too.
        if (bpp(part) <= 8)
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(FreeImage_GetPalette(part)),
                                int(sizeof(RGBQUAD) * FreeImage_GetColorsUsed(part))),
                     QByteArray(reinterpret_cast<const char*>(FreeImage_GetPalette(page.get())),
                                int(sizeof(RGBQUAD) * FreeImage_GetColorsUsed(page.get()))));
    }
    QString difference =
        firstDifference(first.get(), [&](int x, int y) { return fixtureColour(kind, x, y); });
    QVERIFY2(difference.isEmpty(), qPrintable("first part: " + difference));
    difference = firstDifference(second.get(), [&](int x, int y) {
        // The second part starts at `pos`, so its row or column 0 must be that row or column of
        // the page: no line may be lost or appear twice.
        return horizontal ? fixtureColour(kind, x, pos + y) : fixtureColour(kind, pos + x, y);
    });
    QVERIFY2(difference.isEmpty(), qPrintable("second part: " + difference));
}

void TestPageEdits::splitRefusedAtTheEdges_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("pos");
    // The page is 6 x 5.
    QTest::newRow("top edge") << SplitMerge::SplitHorizontal << 0;
    // A split at row 5 would leave the second part without rows, just as 0 leaves the first
    // without any. Valid rows are 1 to 4 and valid columns 1 to 5.
    QTest::newRow("bottom edge") << SplitMerge::SplitHorizontal << 5;
    QTest::newRow("above the page") << SplitMerge::SplitHorizontal << -1;
    QTest::newRow("below the page") << SplitMerge::SplitHorizontal << 6;
    QTest::newRow("left edge") << SplitMerge::SplitVertical << 0;
    QTest::newRow("right edge") << SplitMerge::SplitVertical << 6;
    // 3 is neither of the two directions and must be refused even though 2 would be a good
    // position.
    QTest::newRow("no direction") << 3 << 2;
}

void TestPageEdits::splitRefusedAtTheEdges() {
    QFETCH(int, direction);
    QFETCH(int, pos);
    const FreeImageBitmap page = fixture("24-bit");
    QVERIFY(!SplitMerge::leavesTwoParts(6, 5, pos, direction));
    // The results start as real bitmaps, so the check below shows that a refused split empties
    // them and does not merely leave them alone.
    FreeImageBitmap first = colourBitmap(1, 1), second = colourBitmap(1, 1);
    QVERIFY(!SplitMerge::split(page.get(), pos, direction, &first, &second));
    QVERIFY(!first && !second);
}

void TestPageEdits::mergePadding_data() {
    QTest::addColumn<QString>("firstKind");
    QTest::addColumn<QSize>("firstSize");
    QTest::addColumn<QString>("secondKind");
    QTest::addColumn<QSize>("secondSize");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("firstAt");
    QTest::addColumn<QPoint>("secondAt");
    // The layouts are kept as int because the column is declared as int, and Qt Test needs the
    // type to match.
    const int side = SplitMerge::MergeSideBySide, stacked = SplitMerge::MergeOneAboveTheOther;
    // Side by side the shorter page gets floor(d/2) white rows below it and the rest above it; one above
    // the other the narrower gets floor(d/2) white columns left of it and the rest right of it.
    QTest::newRow("side by side, the second one row shorter")
        << "24-bit" << QSize(6, 5) << "24-bit" << QSize(4, 4) << side << QSize(10, 5) << QPoint(0, 0)
        << QPoint(6, 1);
    // Three rows are missing: floor(3/2) = 1 white row goes below and 2 above, so the first page
    // starts at row 2.
    QTest::newRow("side by side, the first three rows shorter")
        << "24-bit" << QSize(3, 2) << "24-bit" << QSize(4, 5) << side << QSize(7, 5) << QPoint(0, 2)
        << QPoint(3, 0);
    // Three columns are missing: 1 goes to the left and 2 to the right. The page starts at column
    // 1, and at row 5 because the first page is 5 rows high.
    QTest::newRow("one above the other, the second three columns narrower")
        << "24-bit" << QSize(6, 5) << "24-bit" << QSize(3, 2) << stacked << QSize(6, 7) << QPoint(0, 0)
        << QPoint(1, 5);
    QTest::newRow("one above the other, the first one column narrower")
        << "24-bit" << QSize(5, 2) << "24-bit" << QSize(6, 3) << stacked << QSize(6, 5) << QPoint(0, 0)
        << QPoint(0, 2);
    QTest::newRow("grey beside colour") << "8-bit" << QSize(7, 4) << "24-bit" << QSize(6, 5) << side
                                        << QSize(13, 5) << QPoint(0, 1) << QPoint(7, 0);
    // 17 - 6 = 11 columns are missing: 5 on the left and 6 on the right. The fourth byte of the
    // 32-bit page has no place in the 24-bit result.
    QTest::newRow("line art above colour") << "1-bit" << QSize(17, 3) << "32-bit" << QSize(6, 5) << stacked
                                           << QSize(17, 8) << QPoint(0, 0) << QPoint(5, 3);
}

void TestPageEdits::mergePadding() {
    QFETCH(QString, firstKind);
    QFETCH(QSize, firstSize);
    QFETCH(QString, secondKind);
    QFETCH(QSize, secondSize);
    QFETCH(int, layout);
    QFETCH(QSize, size);
    QFETCH(QPoint, firstAt);
    QFETCH(QPoint, secondAt);
    const FreeImageBitmap first = sized(firstKind, firstSize.width(), firstSize.height());
    const FreeImageBitmap second = sized(secondKind, secondSize.width(), secondSize.height());
    const FreeImageBitmap merged = SplitMerge::merged(first.get(), second.get(), layout);
    QVERIFY(merged);
    QCOMPARE(bpp(merged.get()), 24);
    QCOMPARE(QSize(width(merged.get()), height(merged.get())), size);
    const QRect firstArea(firstAt, firstSize), secondArea(secondAt, secondSize);
    // A pixel belongs to the first page, to the second or to the padding, and the padding must be
    // white. The offset is taken off so that the lookup is in the page's own coordinates.
    const QString difference = firstDifference(merged.get(), [&](int x, int y) {
        if (firstArea.contains(x, y))
            return fixtureColour(firstKind, x - firstAt.x(), y - firstAt.y());
        if (secondArea.contains(x, y))
            return fixtureColour(secondKind, x - secondAt.x(), y - secondAt.y());
        return White;
    });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // 3 is no layout, and the merge answers with an empty bitmap.
    QVERIFY(!SplitMerge::merged(first.get(), second.get(), 3));
}

void TestPageEdits::newPageFileNames_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("taken"); // "link:" names a dangling link
    QTest::addColumn<QString>("expected");
    QTest::newRow("first split") << "scan-0005.jpg" << QStringList() << "scan-0005-001.jpg";
    QTest::newRow("the first name is taken")
        << "scan-0005.jpg" << QStringList{"scan-0005-001.jpg"} << "scan-0005-002.jpg";
    QTest::newRow("a dangling link takes a name")
        << "scan-0005.jpg" << QStringList{"link:scan-0005-001.jpg"} << "scan-0005-002.jpg";
    // The extension has to be looked for in the file's name alone: the folder contains ".jpg" as
    // well and must stay as it is.
    QTest::newRow("a folder named like a page")
        << "scans.jpg.d/scan.jpg" << QStringList() << "scans.jpg.d/scan-001.jpg";
    QTest::newRow("two dots in the name") << "scan.v2.tiff" << QStringList() << "scan.v2-001.tiff";
    // Without an extension the number simply goes at the end.
    QTest::newRow("no extension") << "scan" << QStringList() << "scan-001";
    QTest::newRow("non-ASCII folder") << "扫描/页.bmp" << QStringList{"扫描/页-001.bmp"} << "扫描/页-002.bmp";
}

void TestPageEdits::newPageFileNames() {
    QFETCH(QString, page);
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pageFile = dir.filePath(page);
    // Some rows have a folder in the page's name, which must exist before files can be made in it.
    QVERIFY(QDir().mkpath(QFileInfo(pageFile).path()));
    QFile(pageFile).open(QIODevice::WriteOnly);
    for (const QString& name : taken) {
        if (name.startsWith("link:")) {
            // mid(5) cuts off "link:". The target "nowhere" does not exist, so a test for
            // existence that follows links would take the name for free.
            QVERIFY(::symlink("nowhere", QFile::encodeName(dir.filePath(name.mid(5))).constData()) == 0);
        } else {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    QCOMPARE(SplitMerge::newPageFileName(pageFile), dir.filePath(expected));
}

void TestPageEdits::saveOptionsPerFormat_data() {
    QTest::addColumn<QString>("extension");
    QTest::newRow("jpg") << "jpg";
    QTest::newRow("jpeg") << "jpeg";
    QTest::newRow("tiff") << "tiff";
    QTest::newRow("tif") << "tif";
    QTest::newRow("png") << "png";
    QTest::newRow("bmp") << "bmp";
}

void TestPageEdits::saveOptionsPerFormat() {
    QFETCH(QString, extension);
    QTemporaryDir dir;
    const QString target = dir.filePath("page." + extension);
    const FreeImageBitmap page = colourBitmap(64, 48);
    // The format comes from the extension and in turn decides the save flags, so the row's
    // extension is the only input.
    const FREE_IMAGE_FORMAT fif = EditImageFiles::formatFromName(target);
    QVERIFY(fif != FIF_UNKNOWN);
    const QString why = EditImageFiles::writePageFile(page.get(), target, EditImageFiles::saveFlags(fif));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const PageFile file(target);
    QVERIFY(file.loaded());
    QCOMPARE(QSize(file.width(), file.height()), QSize(64, 48));
    if (fif == FIF_JPEG) {
        // The standard table starts with 16, and quality 75 halves it: (16 * 50 + 50) / 100 = 8 in
        // whole numbers.
        QCOMPARE(jpegFirstQuantiser(file.bytes()), 8); // quality 75
    } else if (fif == FIF_TIFF) {
        // Tag 259 holds the compression. The pixels are not compared in this branch, nor for JPEG,
        // because this compression changes them.
        QCOMPARE(file.tiffTag(259), qint64(7)); // JPEG compression
    } else if (fif == FIF_PNG) {
        QCOMPARE(pngCompressionLevel(file.bytes()), 3);
        // PNG loses nothing, so the last pixel must come back exactly as (118, 98, 208).
        QCOMPARE(file.pixel(63, 47), colourAt(63, 47));
    } else {
        QCOMPARE(file.bytes().mid(0, 2), QByteArray("BM"));
        const QString difference = firstDifference(file.bitmap(), colourAt);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

// `depth` is what the file must have and `exact` whether its pixels must match. JPEG holds 8-bit
// grey or 24-bit colour, so other pages have to be converted before they are written.
void TestPageEdits::depthsAFormatCannotHold_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("exact");
    QTest::newRow("32-bit into JPEG") << "32-bit"
                                      << "jpg" << 24 << false;
    QTest::newRow("1-bit into JPEG") << "1-bit"
                                     << "jpg" << 24 << false;
    QTest::newRow("8-bit grey into JPEG") << "8-bit"
                                          << "jpg" << 8 << false;
    QTest::newRow("1-bit into BMP") << "1-bit"
                                    << "bmp" << 1 << true;
    QTest::newRow("1-bit into TIFF") << "1-bit"
                                     << "tiff" << 1 << true;
    QTest::newRow("32-bit into BMP") << "32-bit"
                                     << "bmp" << 32 << true;
}

void TestPageEdits::depthsAFormatCannotHold() {
    QFETCH(QString, kind);
    QFETCH(QString, extension);
    QFETCH(int, depth);
    QFETCH(bool, exact);
    QTemporaryDir dir;
    const QString target = dir.filePath("page." + extension);
    const FreeImageBitmap page = fixture(kind);
    const QString why = EditImageFiles::writePageFile(
        page.get(), target, EditImageFiles::saveFlags(EditImageFiles::formatFromName(target)));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const PageFile file(target);
    QVERIFY(file.loaded());
    // The depth is read from the written file, so it shows what was stored and not what was handed
    // over.
    QCOMPARE(file.bpp(), depth);
    QCOMPARE(QSize(file.width(), file.height()), QSize(width(page.get()), height(page.get())));
    if (exact) {
        const QString difference =
            firstDifference(file.bitmap(), [&](int x, int y) { return fixtureColour(kind, x, y); });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void TestPageEdits::cacheFileIsABmpOfTheResult() {
    QTemporaryDir dir;
    // A cache file is read by its content, whatever its name says.
    const QString cache = dir.filePath("cache_0.bmp");
    const FreeImageBitmap page = fixture("1-bit, black first");
    QCOMPARE(EditImageFiles::writeCacheFile(page.get(), cache), QString());
    QString error;
    const FreeImageBitmap back = EditImageFiles::load(cache, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(bpp(back.get()), 1);
    QCOMPARE(PageFile(cache).bytes().mid(0, 2), QByteArray("BM"));
    // fixtureColour gives the same colours for both 1-bit kinds, so a page with black first must
    // still look the same after the round trip.
    const QString difference =
        firstDifference(back.get(), [&](int x, int y) { return fixtureColour("1-bit", x, y); });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const QString misnamed = dir.filePath("really-a-bmp.jpg");
    QVERIFY(QFile::copy(cache, misnamed));
    QVERIFY(EditImageFiles::load(misnamed, &error));
    // A missing file gives an empty bitmap and a reason that says so.
    QVERIFY(!EditImageFiles::load(dir.filePath("missing.bmp"), &error));
    QVERIFY2(error.contains("does not exist"), qPrintable(error));
}

void TestPageEdits::cacheFileOfEveryDepth_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    for (const QString kind : {"1-bit", "1-bit, black first", "4-bit", "8-bit", "8-bit, colour palette",
                               "16-bit", "24-bit", "32-bit"}) {
        // At 17 pixels wide, rows need padding to a multiple of 4 bytes: 3 bytes become 4 at 1
        // bit, 34 become 36 at 16 bits and 51 become 52 at 24 bits.
        QTest::addRow("%s, 17 x 3", qPrintable(kind)) << kind << QSize(17, 3);
        QTest::addRow("%s, 81 x 51", qPrintable(kind)) << kind << QSize(81, 51);
    }
}

void TestPageEdits::cacheFileOfEveryDepth() {
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    const QString cache = dir.filePath("cache_0.bmp");
    const FreeImageBitmap page = anyDepth(kind, size.width(), size.height());
    QVERIFY(page);
    setUnequalResolution(page.get());
    QCOMPARE(EditImageFiles::writeCacheFile(page.get(), cache), QString());
    const PageFile file(cache);
    QVERIFY(file.loaded());
    QCOMPARE(file.bytes().mid(0, 2), QByteArray("BM"));
    // The four bytes from offset 2 of a BMP hold the file's length, lowest byte first. They must
    // agree with the real length, so neither a short write nor a wrong header passes.
    QCOMPARE(qint64(file.le32(2)), qint64(file.bytes().size()));
    QCOMPARE(file.bpp(), bpp(page.get()));
    QCOMPARE(QSize(file.width(), file.height()), size);
    // With two different resolutions, writing them in the wrong order would show.
    QCOMPARE(file.dpmX(), 11811u);
    QCOMPARE(file.dpmY(), 23622u);
    // Read back by the library, every pixel is the page's pixel, palettes and colour masks included.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            QVERIFY2(referenceColour(file.bitmap(), x, y) == referenceColour(page.get(), x, y),
                     qPrintable(QStringLiteral("pixel (%1,%2)").arg(x).arg(y)));
    // The conversion to 24 bits drops the fourth byte, so it is checked by itself. The fixture
    // stores it modulo 256: at (80, 50) the formula gives 950, stored as 182.
    if (bpp(page.get()) == 32)
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                QCOMPARE(alpha(file.bitmap(), x, y), alphaAt(x, y) % 256);
}

void TestPageEdits::cacheFileIsNeverWrittenOverAnother_data() {
    QTest::addColumn<QString>("taken");
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("a dangling link") << "dangling";
}

void TestPageEdits::cacheFileIsNeverWrittenOverAnother() {
    QFETCH(QString, taken);
    QTemporaryDir dir;
    const QString cache = dir.filePath("cache_0.bmp");
    const QString target = dir.filePath("precious.bmp");
    if (taken != "dangling")
        QCOMPARE(SafeImageFile::writeBytes(taken == "file" ? cache : target, "keep", 4), QString());
    if (taken != "file")
        QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(cache).constData()) == 0);
    const QString why = EditImageFiles::writeCacheFile(fixture("24-bit").get(), cache);
    // A file in the way and a link in the way are refused with different reasons, and the link is
    // named as such whether or not its target exists.
    const QString expected = taken == "file"
                                 ? cache + " cannot be created: File exists"
                                 : cache + " is a link; the program writes no file through a link";
    QVERIFY2(why == expected, qPrintable(why));
    if (taken == "file")
        QCOMPARE(PageFile(cache).bytes(), QByteArray("keep"));
    else
        QVERIFY(QFileInfo(cache).isSymLink());
    // The target must be untouched, and for a dangling link it must not have been created through
    // it.
    if (taken == "link")
        QCOMPARE(PageFile(target).bytes(), QByteArray("keep"));
    if (taken == "dangling")
        QVERIFY(!QFileInfo::exists(target));
}

void TestPageEdits::failedCacheWriteLeavesNoFile() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("disk");
    QVERIFY(QDir().mkpath(folder));
    TinyFileSystem disk(folder, 64);
    // Where the small file system cannot be mounted, the test is skipped with the reason and does
    // not fail.
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    // A page larger than the whole file system.
    const QString why = EditImageFiles::writeCacheFile(colourBitmap(200, 150).get(), folder + "/cache_0.bmp");
    QVERIFY2(why.contains("No space left on device"), qPrintable(why));
    // A half-written file would take a cache number and might be loaded later, so none may stay.
    // Hidden files are listed too, in case one was left under a temporary name.
    QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

void TestPageEdits::displayImageOfEveryDepth_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    for (const QString kind : {"1-bit", "1-bit, black first", "4-bit", "8-bit", "8-bit, colour palette",
                               "16-bit", "24-bit", "32-bit"})
        QTest::addRow("%s, 17 x 3", qPrintable(kind)) << kind << QSize(17, 3);
    // Tall enough to be converted on several threads at once.
    QTest::newRow("24-bit, 997 x 1201") << "24-bit" << QSize(997, 1201);
    // 1001 = 125 * 8 + 1, so the last byte of a row holds just one pixel.
    QTest::newRow("1-bit, 1001 x 777") << "1-bit" << QSize(1001, 777);
}

void TestPageEdits::displayImageOfEveryDepth() {
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    const FreeImageBitmap page = anyDepth(kind, size.width(), size.height());
    const QImage shown = BitmapImages::displayImage(page.get());
    QCOMPARE(shown.format(), QImage::Format_RGB32);
    QCOMPARE(shown.size(), size);
    // Converted once before the loops: the large page has more than a million pixels, too many for
    // a conversion at each one.
    const FreeImageBitmap colour(FreeImage_ConvertTo24Bits(page.get()));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QColor expected = pixel(colour.get(), x, y);
            // The text is put together only when a pixel differs, which keeps the loop quick on
            // the large pages.
            if (shown.pixel(x, y) != expected.rgb())
                QFAIL(qPrintable(QStringLiteral("pixel (%1,%2) shows %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(describe(QColor(shown.pixel(x, y))), describe(expected))));
        }
}

void TestPageEdits::thumbnailsFromMemory() {
    // 301 x 200: 150 x 100; every thumbnail pixel is the page's pixel under its centre.
    const FreeImageBitmap page = colourBitmap(301, 200);
    const QImage fromBitmap = BitmapImages::thumbnail(page.get());
    // The height is 100 and the width follows the page: 301 * 100 / 200 = 150, rounded down.
    QCOMPARE(fromBitmap.size(), QSize(150, 100));
    // The centre of thumbnail column x lies at (2x + 1) / 300 of the page's width. Column 0 shows
    // page column 1 and column 149 shows 299, so the index never leaves the page.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150; ++x)
            QCOMPARE(QColor(fromBitmap.pixel(x, y)),
                     colourAt((2 * x + 1) * 301 / 300, (2 * y + 1) * 200 / 200));
    // The same from the image the view shows, and from a line-art page through its palette.
    QCOMPARE(BitmapImages::thumbnail(BitmapImages::displayImage(page.get())), fromBitmap);
    const FreeImageBitmap lineArt = lineArtBitmap(17, 3, false);
    const QImage small = BitmapImages::thumbnail(lineArt.get());
    // A small page is enlarged by the same rule: 17 * 100 / 3 = 566, rounded down. The last
    // thumbnail pixel must come from the page's last one, (16, 2).
    QCOMPARE(small.size(), QSize(566, 100));
    QCOMPARE(QColor(small.pixel(0, 0)), fixtureColour("1-bit", 0, 0));
    QCOMPARE(QColor(small.pixel(565, 99)), fixtureColour("1-bit", 16, 2));
    // A page far higher than wide still gets a column.
    QCOMPARE(BitmapImages::thumbnail(colourBitmap(1, 500).get()).size(), QSize(1, 100));
    // A null image gives a null thumbnail.
    QVERIFY(BitmapImages::thumbnail(QImage()).isNull());
}

void TestPageEdits::failedWriteLeavesTheTargetIntact() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("disk");
    QVERIFY(QDir().mkpath(folder));
    TinyFileSystem disk(folder, 64);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString target = folder + "/page.bmp";
    // The first version has to be written while there is still room; its bytes are what the failed
    // write must leave in place.
    QCOMPARE(EditImageFiles::writePageFile(fixture("24-bit").get(), target, 0), QString());
    QFile original(target);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    {
        // Every free block taken.
        QFile filler(folder + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // The flush is needed to notice the full disk, because QFile first collects data in a
        // buffer and a write into that can succeed without any space. The loop ends at the first
        // block that does not fit.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QString why = EditImageFiles::writePageFile(colourBitmap(120, 90).get(), target, 0);
    QVERIFY(!why.isEmpty());
    QVERIFY2(why.contains("No space left on device"), qPrintable(why));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);
    // Exactly these two names may be there: the new version's unfinished file must be gone,
    // whether its name is hidden or not.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{"filler", "page.bmp"}));
}

void TestPageEdits::stagedFileReplacesTheTargetOnlyOnCommit() {
    QTemporaryDir dir;
    const QString target = dir.filePath("page.png");
    QCOMPARE(SafeImageFile::writeBytes(target, "old", 3), QString());
    {
        // The block ends the object's life before a commit, and that must drop the staged file and
        // leave the target with its old bytes.
        StagedImageFile staged(target);
        QCOMPARE(EditImageFiles::stagePageFile(fixture("8-bit").get(), staged, 0), QString());
        // Staging alone must not touch the target; the new content is in a file of its own until
        // the commit.
        QCOMPARE(PageFile(target).bytes(), QByteArray("old"));
        // Not committed: the staged file goes with the object.
    }
    QCOMPARE(PageFile(target).bytes(), QByteArray("old"));
    // The hidden files are listed as well, so a forgotten staged file would show up beside
    // page.png.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.png"});
    StagedImageFile staged(target);
    QCOMPARE(EditImageFiles::stagePageFile(fixture("8-bit").get(), staged, 0), QString());
    QCOMPARE(staged.commit(), QString());
    const PageFile written(target);
    QVERIFY(written.loaded());
    const QString difference =
        firstDifference(written.bitmap(), [](int x, int y) { return fixtureColour("8-bit", x, y); });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The staged file was used up by the first commit, so a second one has nothing to put in place
    // and must give a reason.
    QVERIFY(!staged.commit().isEmpty());
}

// No graphical application object is needed: the tests use QImage and QColor, which work without a
// display, and no QPixmap.
QTEST_GUILESS_MAIN(TestPageEdits)
#include "test_pageedits.moc"
