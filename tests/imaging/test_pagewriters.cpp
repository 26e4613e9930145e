/*
 * Builds synthetic scanned pages, saves them through PageImageWriter into temporary folders and
 * compares what is read back with values worked out from the same pixel functions. The page
 * builders take a lambda for the pixel at (x, y), so a check can ask that lambda again for what it
 * expects, adding the contrast table or sourceOf where the writer changes or turns the page. Where
 * exact bytes matter, header offsets are read raw or two files go through difference(). A writer
 * keeps its settings and its last background estimate between saves, so it is configured before
 * saving and the estimate is read afterwards. A few checks, such as those of the contrast tables
 * and the row source, write no file at all.
 */
#include "PageFile.h"
#include "TinyFileSystem.h"

#include "imaging/ContrastTable.h"
#include "imaging/PageImageWriter.h"
#include "imaging/PageRowSource.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>

namespace {

// A scanned page as the scan thread hands it over: rows of bytesLine bytes, top row first. Bytes beyond
// the pixels of a row are filled with a marker so that a writer that copies them shows up.
struct Page {
    // Width in pixels, which bytesLine need not match: rows may be longer than the pixels need or
    // end before them.
    int width = 0;
    int height = 0;
    // Distance in bytes from one row to the next within bytes. Code that finds a row must multiply
    // by this, never by a length worked out from width.
    int bytesLine = 0;
    // Bits per pixel, not per channel: 1, 8 and 24 from the builders below, 16 and 48 in
    // sixteenBitSamples.
    int bpp = 0;
    QByteArray bytes;
    // Points into bytes, so it is valid only while the page lives and its bytes are left
    // unchanged.
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes.constData()); }
    int size() const { return int(bytes.size()); }
};

// Not zero, so a copied padding byte can be told from the zeros the file formats pad with. The
// cast is needed because 0xA5 (165) does not fit a signed char.
constexpr char kPadding = char(0xA5);

// Starts with every byte set to the marker and then overwrites the pixels that fit, so whatever
// the loops leave alone is padding. With width 33 and 36 bytes per row, bytes 33 to 35 keep the
// marker; with 20 bytes per row, pixels 20 to 32 have no data at all.
Page greyPage(int width, int height, int bytesLine, const std::function<int(int, int)>& value) {
    Page page{width, height, bytesLine, 8, QByteArray(bytesLine * height, kPadding)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < std::min(width, bytesLine); ++x)
            page.bytes[y * bytesLine + x] = char(value(x, y));
    return page;
}

// Line art as the device delivers it: (width / 8) + 1 bytes per line, MSB leftmost, 1 = black. Rows of
// fewer bytes than the width needs hold only the pixels that fit.
Page lineArtPage(int width, int height, const std::function<bool(int, int)>& black, int bytesLine = 0) {
    // Zero asks for the device's own row length, which has a byte to spare when the width is a
    // multiple of 8: 16 pixels get 3 bytes although 2 hold them.
    if (bytesLine == 0)
        bytesLine = width / 8 + 1;
    // Starts from zeros, not the marker, because black pixels are OR-ed in bit by bit and any bit
    // already set would read as black.
    Page page{width, height, bytesLine, 1, QByteArray(bytesLine * height, '\0')};
    for (int y = 0; y < height; ++y) {
        // The bound keeps short rows inside their own bytes: 37 pixels in 3 bytes stop at x = 23.
        // Without it the bits would run on into the next row, and past the buffer in the last one.
        for (int x = 0; x < std::min(width, 8 * bytesLine); ++x)
            if (black(x, y))
                page.bytes[y * bytesLine + x / 8] =
                    char(page.bytes[y * bytesLine + x / 8] | (0x80 >> (x % 8)));
        // Marks whole bytes beyond the pixels. For 37 pixels that starts at byte 5; the three
        // unused low bits of byte 4 stay 0 here, and samplePage sets them itself. Short rows have
        // no such byte, so the loop does not run.
        for (int b = (width + 7) / 8; b < bytesLine; ++b)
            page.bytes[y * bytesLine + b] = kPadding;
    }
    return page;
}

// Stores red, green, blue in that order, as many whole pixels as a row holds. A row of 40 bytes
// takes 13 pixels (39 bytes), and the odd byte left over keeps the marker.
Page colourPage(int width, int height, int bytesLine, const std::function<QColor(int, int)>& colour) {
    Page page{width, height, bytesLine, 24, QByteArray(bytesLine * height, kPadding)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < std::min(width, bytesLine / 3); ++x) {
            // Called once per pixel, row by row, so a lambda with state, like the noise in
            // fileSystemFailures, gives a repeatable page.
            const QColor c = colour(x, y);
            page.bytes[y * bytesLine + 3 * x] = char(c.red());
            page.bytes[y * bytesLine + 3 * x + 1] = char(c.green());
            page.bytes[y * bytesLine + 3 * x + 2] = char(c.blue());
        }
    return page;
}

// Fills whole rows, padding included, with bytes that depend on their place, for checks that
// compare raw rows and not pixels. The row number is weighted as well, so rows start differently:
// with 10 bytes per row, row 0 starts with 1 and row 1 with 70 + 13 + 1 = 84.
Page patternPage(int bpp, int width, int height, int bytesLine) {
    Page page{width, height, bytesLine, bpp, QByteArray(bytesLine * height, '\0')};
    for (int i = 0; i < page.bytes.size(); ++i)
        page.bytes[i] = char((i * 7 + i / bytesLine * 13 + 1) & 0xFF);
    return page;
}

// Takes the writer by reference because a save leaves its background estimate in it, which the
// caller may read afterwards. Note that bytesLine goes before width in the writer's argument list.
PageWriteResult save(PageImageWriter& writer, const QString& path, const Page& page) {
    return writer.SaveImageFile(path, page.bytesLine, page.width, page.height, page.bpp, page.data(),
                                page.size());
}

// Gives a writer with the quality index fixed at 3 and the rest plain unless asked for. It has
// left the state in which autoRemoveGray() is true, so checks of the older variant construct
// PageImageWriter directly.
PageImageWriter configured(int resolution = 300, int rotateIndex = 0, float gamma = 1.0f,
                           bool prevention = false, int background = 0, int sensitivity = 0, int fill = 0) {
    PageImageWriter writer;
    writer.SetImageConfig(gamma, 3, resolution, rotateIndex, prevention, background, sensitivity, fill);
    return writer;
}

// Where pixel (x, y) of the rotated page comes from; index 1 turns clockwise, 3 counter-clockwise.
QPoint sourceOf(int index, int width, int height, int x, int y) {
    // The arguments are the size of the page before turning, while x and y count in the turned
    // one, which for 1 and 3 is height wide and width high. For a 5 x 3 page, the turned pixel (0,
    // 0) comes from (0, 2), the bottom left, for index 1, and from (4, 0), the top right, for
    // index 3.
    switch (index) {
    case 1:
        return {y, height - 1 - x};
    case 2:
        return {width - 1 - x, height - 1 - y};
    case 3:
        return {width - 1 - y, x};
    default:
        return {x, y};
    }
}

// The first difference between two page files, as text; empty when their pixels (and, with `sameBytes`,
// their bytes) are the same.
QString difference(const QString& path, const QString& reference, bool sameBytes) {
    const PageFile file(path);
    const PageFile expected(reference);
    // Equal bytes need no decoding. Empty contents are excluded because a file that cannot be
    // opened also gives no bytes, and two missing files would otherwise count as equal.
    if (sameBytes && file.bytes() == expected.bytes() && !file.bytes().isEmpty())
        return {};
    if (!file.loaded() || !expected.loaded())
        return QStringLiteral("a file cannot be read back");
    // Must come before the pixel loop, which uses the size of one file to read both.
    if (file.width() != expected.width() || file.height() != expected.height() ||
        file.bpp() != expected.bpp())
        return QStringLiteral("%1 x %2 at %3 bits, expected %4 x %5 at %6 bits")
            .arg(file.width())
            .arg(file.height())
            .arg(file.bpp())
            .arg(expected.width())
            .arg(expected.height())
            .arg(expected.bpp());
    // Pixels are compared before bytes so that the message names a place and two colours whenever
    // the picture itself differs; the byte offset is left for files that differ in encoding alone.
    for (int y = 0; y < file.height(); ++y)
        for (int x = 0; x < file.width(); ++x)
            if (file.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel %1,%2 is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(file.pixel(x, y).name(), expected.pixel(x, y).name());
    if (sameBytes && file.bytes() != expected.bytes()) {
        // Ends at the first differing byte, or at the length of the shorter file when that one is
        // a prefix of the other.
        int at = 0;
        while (at < file.bytes().size() && at < expected.bytes().size() &&
               file.bytes()[at] == expected.bytes()[at])
            ++at;
        // A TIFF directory starts on an even offset; the byte that pads the image data up to it carries
        // nothing (the image library left whatever its memory held there).
        const bool tiffPad = file.bytes().size() == expected.bytes().size() &&
                             file.bytes().startsWith("II") && qint64(at) + 1 == qint64(file.le32(4)) &&
                             file.bytes().mid(at + 1) == expected.bytes().mid(at + 1);
        // Bytes 4 to 7 of a TIFF file hold the offset of its first directory. With a directory at
        // 500, a difference is excused at byte 499 alone, and then only if the sizes agree and
        // everything from byte 500 on is equal.
        if (!tiffPad)
            return QStringLiteral("same pixels, but the files differ from byte %1 on (%2 and %3 bytes)")
                .arg(at)
                .arg(file.bytes().size())
                .arg(expected.bytes().size());
    }
    return {};
}

// Pages of every kind the writers take: rows that carry bytes beyond their pixels (and line art with its
// spare bits set), and rows that stop short of the page's width.
Page samplePage(const QString& kind) {
    // The x * y term keeps rows from being plain shifted copies of each other, so a row taken from
    // the wrong place shows up.
    const auto value = [](int x, int y) { return (x * 37 + y * 91 + x * y) & 0xFF; };
    // Green swaps the coordinates and blue has its own formula, so exchanged channels change the
    // picture.
    const auto colour = [&](int x, int y) { return QColor(value(x, y), value(y, x), (x * 11 + 200) & 0xFF); };
    if (kind.startsWith("line art")) {
        const auto black = [](int x, int y) { return (x * 5 + y * 3) % 7 < 3; };
        // The 37 pixels need 5 bytes. Rows of 6 bytes carry one spare byte; rows of 3 bytes end
        // after 24 pixels and leave 13 without data.
        Page page = lineArtPage(37, 9, black, kind.endsWith("short rows") ? 3 : 6);
        // Byte 4 holds pixels 32 to 36 in its upper five bits, so 0x07 sets the three bits behind
        // the last pixel. The test on bytesLine matters: in a 3-byte row, index 4 would land in
        // the next row, or beyond the buffer in the last one.
        if (page.bytesLine > 4)
            for (int y = 0; y < page.height; ++y)
                page.bytes[y * page.bytesLine + 4] = char(page.bytes[y * page.bytesLine + 4] | 0x07);
        return page;
    }
    // Pages of more than a megabyte have their rows prepared ahead in a second thread.
    if (kind == "grey, large")
        return greyPage(1201, 900, 1204, value);
    // Rows of 2105 bytes times 520 make 1,094,600 bytes, just over a megabyte (1,048,576). Making
    // the page smaller could take it off the two-thread path without any check failing.
    if (kind == "colour, large")
        return colourPage(701, 520, 3 * 701 + 2, colour);
    if (kind == "line art, large") {
        const auto black = [](int x, int y) { return ((x / 3) ^ (y / 5)) % 3 == 0; };
        return lineArtPage(2999, 3000, black);
    }
    // Gives 33 pixels in 36 bytes, so 3 bytes of padding, or in 20 bytes, so 13 pixels without
    // data.
    if (kind.startsWith("grey"))
        return greyPage(33, 9, kind.endsWith("short rows") ? 20 : 36, value);
    if (kind == "colour, background") {
        // Wider than 1000 pixels, so the background estimate takes one sample per row: the few other
        // pixels, all lighter, can never move its mean by a whole unit, whichever columns it draws.
        const QColor background(100, 120, 140);
        // The lighter pixels lie in rows 7, 107 and 207, so at one sample per row at most 3 of 300
        // samples hit them. The largest excess is 29 in red: 3 * 29 / 300 is 0.29, which truncates
        // away. More such rows or lighter pixels would make the estimate, and the comparison built
        // on it, depend on chance.
        return colourPage(1003, 300, 3 * 1003, [&](int x, int y) {
            if (y % 100 == 7 && x < 30)
                return QColor(100 + x, 120 + x / 2, 140 + (x % 3) * 14);
            return background;
        });
    }
    // Gives 29 pixels in 92 bytes, so 5 bytes of padding, or in 40 bytes, so 13 pixels and one odd
    // byte.
    return colourPage(29, 7, kind.endsWith("short rows") ? 40 : 29 * 3 + 5, colour);
}

} // namespace

// Qt Test runs each private slot as a test, once per row that the slot of the same name ending in
// _data adds. QFETCH finds a column by name and type, so both must agree with addColumn. The class
// has no fields: every check makes its own writer and folder, and rows can run alone or in any
// order.
class TestPageWriters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void contrastTables_data() {
        QTest::addColumn<bool>("grayTable");
        QTest::addColumn<float>("gamma");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        // Gamma 1.0 does not leave values alone: 10 becomes 3 and 200 becomes 203, while 0, 127,
        // 128 and 255 stay put. That is why checks of colour pages look their expected values up
        // in the table. At 1.3 the ends clip, 10 to 0 and 230 to 255.
        const struct {
            float gamma;
            int in, out;
        } color[] = {{1.0f, 10, 3},    {1.0f, 64, 60},   {1.0f, 127, 127}, {1.0f, 128, 128},
                     {1.0f, 200, 203}, {1.0f, 255, 255}, {1.3f, 10, 0},    {1.3f, 64, 39},
                     {1.3f, 127, 126}, {1.3f, 200, 225}, {1.3f, 230, 255}, {1.0f, 0, 0}};
        for (const auto& c : color)
            QTest::addRow("color g=%.1f %d", double(c.gamma), c.in) << false << c.gamma << c.in << c.out;
        // The grey table takes no gamma, so these rows carry 0.0 merely to fill the column.
        const int gray[][2] = {{50, 18}, {100, 88}, {200, 228}, {0, 0}, {255, 255}};
        for (const auto& g : gray)
            QTest::addRow("gray %d", g[0]) << true << 0.0f << g[0] << g[1];
    }
    void contrastTables() {
        QFETCH(bool, grayTable);
        QFETCH(float, gamma);
        QFETCH(int, in);
        QFETCH(int, out);
        const ContrastTable::Table table = grayTable ? ContrastTable::gray() : ContrastTable::color(gamma);
        QCOMPARE(table[in], out);
    }

    // The flag halves with each quality step, from 2048 at 0 to 128 at 4. A quality outside that
    // range takes the nearest end (9 acts as 4, -1 as 0), whereas a rotation index outside it
    // means no turn.
    void settingsMapping_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("rotateIndex");
        QTest::addColumn<int>("degrees");
        QTest::newRow("worst, none") << 0 << 2048 << 0 << 0;
        // Negative degrees turn clockwise, so index 3 appears as -270, which is a quarter turn
        // counter-clockwise.
        QTest::newRow("25, clockwise") << 1 << 1024 << 1 << -90;
        QTest::newRow("50, half") << 2 << 512 << 2 << -180;
        QTest::newRow("75, counter-clockwise") << 3 << 256 << 3 << -270;
        QTest::newRow("best") << 4 << 128 << 0 << 0;
        QTest::newRow("damaged settings") << 9 << 128 << 7 << 0;
        QTest::newRow("negative settings") << -1 << 2048 << -1 << 0;
    }
    void settingsMapping() {
        QFETCH(int, quality);
        QFETCH(int, flag);
        QFETCH(int, rotateIndex);
        QFETCH(int, degrees);
        PageImageWriter writer;
        // A new writer starts with this true, and the first SetImageConfig call ends that state.
        QVERIFY(writer.autoRemoveGray());
        writer.SetImageConfig(1.0f, quality, 300, rotateIndex, false, 0, 0, 0);
        QVERIFY(!writer.autoRemoveGray());
        QCOMPARE(writer.imageQualityFlag(), flag);
        QCOMPARE(writer.rotationDegrees(), degrees);
    }

    // The own BMP writer: header, palette, and every row bounded by the shorter of input and file row.
    void ownBmpLayout_data() {
        // Each stride is the row's bits rounded up to whole groups of 4 bytes. 2480 pixels of line
        // art are 310 bytes and become 312, while the device sends 311; a colour row of 2481
        // pixels is 7443 bytes and becomes 7444.
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bytesLine");
        QTest::addColumn<int>("stride");
        QTest::newRow("line art 2480") << 1 << 2480 << 311 << 312;
        // The input row is longer than the file row, so the fifth byte has to be dropped. Copying
        // it would spill into the next row of the file.
        QTest::newRow("line art 32, extra byte beyond the stride") << 1 << 32 << 5 << 4;
        QTest::newRow("line art 16") << 1 << 16 << 3 << 4;
        QTest::newRow("grey 2481") << 8 << 2481 << 2481 << 2484;
        QTest::newRow("grey padded rows") << 8 << 6 << 10 << 8;
        QTest::newRow("grey short rows") << 8 << 7 << 5 << 8;
        QTest::newRow("colour 2481") << 24 << 2481 << 7443 << 7444;
        QTest::newRow("colour padded rows") << 24 << 3 << 12 << 12;
        QTest::newRow("colour short rows") << 24 << 4 << 9 << 12;
    }
    void ownBmpLayout() {
        QFETCH(int, bpp);
        QFETCH(int, width);
        QFETCH(int, bytesLine);
        QFETCH(int, stride);
        // Checked first because every offset and size below is worked out from the stride.
        QCOMPARE(PageImageWriter::bmpRowStride(width, bpp), stride);
        const int height = 3;
        const Page page = patternPage(bpp, width, height, bytesLine);
        QTemporaryDir dir;
        const QString path = dir.filePath("page.bmp");
        QCOMPARE(PageImageWriter::SaveImageFileAsBMP(path, bytesLine, width, height, bpp, page.data(),
                                                     page.size()),
                 0);

        const PageFile file(path);
        // Colour files have no palette, so their pixels follow the headers directly.
        const int entries = bpp == 1 ? 2 : (bpp == 8 ? 256 : 0);
        // 54 is the 14-byte file header plus the 40-byte info header, and a palette entry takes 4
        // bytes. Pixels therefore start at 62 for line art, 1078 for grey and 54 for colour.
        const int offset = 54 + 4 * entries;
        QCOMPARE(file.bytes().size(), offset + stride * height);
        QVERIFY(file.bytes().startsWith("BM"));
        QCOMPARE(file.le32(2), quint32(offset + stride * height));
        QCOMPARE(file.le32(6), 0u);
        QCOMPARE(file.le32(10), quint32(offset));
        QCOMPARE(file.le32(14), 40u);
        QCOMPARE(file.le32(18), quint32(width));
        // A positive height declares that the rows are stored bottom row first, which the row loop
        // below relies on.
        QCOMPARE(file.le32(22), quint32(height));
        QCOMPARE(file.le16(26), quint16(1));
        QCOMPARE(file.le16(28), quint16(bpp));
        QCOMPARE(file.le32(30), 0u);
        QCOMPARE(file.le32(34), quint32(stride * height));
        // Offsets 38 to 53 hold the two resolutions and the two colour counts. This static writer
        // gets no resolution and leaves them at zero; a page saved through SaveImageFile has its
        // resolution at 38 and 42, as dotsPerMetre checks.
        for (int field = 38; field < 54; field += 4)
            QCOMPARE(file.le32(field), 0u);
        for (int i = 0; i < entries; ++i) {
            // Line art has white at entry 0 and black at entry 1. The device's bits, where 1 is
            // black, can thus be copied without inverting them. The fourth byte of each entry must
            // be 0, which the comparison of all 32 bits covers.
            const quint32 grey = entries == 2 ? (i == 0 ? 255u : 0u) : quint32(i);
            QCOMPARE(file.le32(54 + 4 * i), grey | grey << 8 | grey << 16);
        }
        for (int y = 0; y < height; ++y) {
            // Page row 0 is the last one in the file: with 3 rows it starts at offset + 2 *
            // stride.
            const QByteArray row = file.bytes().mid(offset + stride * (height - 1 - y), stride);
            const QByteArray in = page.bytes.mid(y * bytesLine, bytesLine);
            // What the input does not reach must come out as zero, so zeros are the starting
            // point.
            QByteArray expected(stride, '\0');
            // BMP stores blue, green, red, so the outer two bytes change places. In the short-row
            // case 9 bytes give three pixels, and the fourth pixel of the 12-byte row stays zero.
            if (bpp == 24) {
                for (int x = 0; x < std::min(width, bytesLine / 3); ++x) {
                    expected[3 * x] = in[3 * x + 2];
                    expected[3 * x + 1] = in[3 * x + 1];
                    expected[3 * x + 2] = in[3 * x];
                }
            } else {
                // Grey and line art rows are copied as raw bytes, padding included, up to the
                // shorter length. For 6 grey pixels in 10 bytes and a stride of 8, bytes 6 and 7
                // of the input appear behind the pixels; readers ignore them.
                expected.replace(0, std::min(bytesLine, stride), in.left(stride));
            }
            QCOMPARE(row.toHex(), expected.toHex());
        }
        QCOMPARE(PageFile(path).loaded(), true);
    }

    void dotsPerMetre_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("dpm");
        // Dots per inch divided by 0.0254, cut off and not rounded: 75 gives 2952.76 and is stored
        // as 2952, 150 gives 5905.5 and is stored as 5905.
        const int table[][2] = {{75, 2952},   {100, 3937},  {150, 5905},  {200, 7874},
                                {300, 11811}, {600, 23622}, {1200, 47244}};
        for (const auto& row : table)
            QTest::addRow("bmp %d", row[0]) << "bmp" << row[0] << row[1];
        QTest::newRow("jpg 300") << "jpg" << 300 << 11811;
        QTest::newRow("tiff 200") << "tiff" << 200 << 7874;
    }
    void dotsPerMetre() {
        QFETCH(QString, ext);
        QFETCH(int, dpi);
        QFETCH(int, dpm);
        QCOMPARE(PageImageWriter::dotsPerMetre(dpi), unsigned(dpm));
        QTemporaryDir dir;
        const QString path = dir.filePath("page." + ext);
        PageImageWriter writer = configured(dpi);
        const PageWriteResult result =
            save(writer, path, greyPage(8, 4, 8, [](int x, int) { return x * 30; }));
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.signalProgress);
        const PageFile file(path);
        QVERIFY(file.loaded());
        // Each format keeps its resolution elsewhere and in its own unit: BMP as dots per metre in
        // its header, JPEG as dots per inch in the JFIF segment. Both are read from the raw bytes,
        // so no conversion by the image library can hide a wrong field.
        if (ext == "bmp") {
            QCOMPARE(file.le32(38), quint32(dpm));
            QCOMPARE(file.le32(42), quint32(dpm));
        } else if (ext == "jpg") {
            // The JFIF name starts at byte 6, after the two markers and the segment length. Byte
            // 13 is the unit, where 1 means dots per inch, and the densities behind it are
            // big-endian.
            QCOMPARE(file.bytes().mid(6, 5), QByteArray("JFIF\0", 5));
            QCOMPARE(int(uchar(file.bytes()[13])), 1);
            QCOMPARE(int(file.be16(14)), dpi);
            QCOMPARE(int(file.be16(16)), dpi);
        } else {
            QCOMPARE(file.dpmX(), unsigned(dpm));
            QCOMPARE(file.dpmY(), unsigned(dpm));
        }
    }

    void rotation_data() {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("index");
        for (int bpp : {8, 1, 24})
            for (int index = 0; index < 4; ++index)
                QTest::addRow("%d bits, index %d", bpp, index) << bpp << index;
    }
    void rotation() {
        QFETCH(int, bpp);
        QFETCH(int, index);
        // The sides differ so that a missing or wrong quarter turn shows in the size, and both are
        // odd so that the middle row and column have to land exactly.
        const int width = 5, height = 3;
        // Gives each of the 15 pixels its own value, from 10 to 118, so any misplaced pixel is
        // noticed.
        const auto value = [](int x, int y) { return 10 + 40 * y + 7 * x; };
        const auto black = [](int x, int y) { return (x * 3 + y * 5) % 4 == 0 || (x == 0 && y == 0); };
        // Has to use the gamma configured() defaults to, as the colour values expected below are
        // looked up in it.
        const ContrastTable::Table table = ContrastTable::color(1.0f);
        Page page;
        if (bpp == 8)
            page = greyPage(width, height, 8, value);
        else if (bpp == 1)
            page = lineArtPage(width, height, black);
        else
            page = colourPage(width, height, 16,
                              [&](int x, int y) { return QColor(value(x, y), x * 50, y * 90); });
        QTemporaryDir dir;
        // BMP loses nothing, so every pixel can be compared exactly.
        const QString path = dir.filePath("page.bmp");
        PageImageWriter writer = configured(300, index);
        const PageWriteResult result = save(writer, path, page);
        QVERIFY2(result.ok, qPrintable(result.error));
        const PageFile file(path);
        QVERIFY(file.loaded());
        QCOMPARE(file.bpp(), bpp);
        const bool quarter = index % 2 == 1;
        QCOMPARE(file.width(), quarter ? height : width);
        QCOMPARE(file.height(), quarter ? width : height);
        for (int y = 0; y < file.height(); ++y)
            for (int x = 0; x < file.width(); ++x) {
                // Walks the turned file and asks where each pixel came from, so the unturned page
                // never has to be turned by the check itself.
                const QPoint from = sourceOf(index, width, height, x, y);
                QColor expected;
                // Grey and line art are expected with their scanned values, colour with the values
                // from the table.
                if (bpp == 8)
                    expected = QColor(value(from.x(), from.y()), value(from.x(), from.y()),
                                      value(from.x(), from.y()));
                else if (bpp == 1)
                    expected = black(from.x(), from.y()) ? Qt::black : Qt::white;
                else
                    expected =
                        QColor(table[value(from.x(), from.y())], table[from.x() * 50], table[from.y() * 90]);
                QCOMPARE(file.pixel(x, y), expected);
            }
    }

    // Grey pages keep their scanned values unless bleed-through prevention is on; then every page of the
    // batch goes through the same table (configured gamma + 0.3), page 3 like page 1.
    void greyContrastAndPrevention() {
        // One row holds all 256 grey values, so a single page tests the whole table.
        const Page page = greyPage(256, 2, 256, [](int x, int) { return x; });
        for (bool prevention : {false, true}) {
            // Made outside the page loop on purpose: one writer saves all three pages. Were the
            // 0.3 added to the stored gamma at each save, page 2 would be written with 1.6 and
            // fail here.
            PageImageWriter writer = configured(300, 0, 1.0f, prevention);
            const ContrastTable::Table table = ContrastTable::color(1.3f);
            QTemporaryDir dir;
            for (int n = 1; n <= 3; ++n) {
                const QString path = dir.filePath(QString("page%1.bmp").arg(n));
                QVERIFY(save(writer, path, page).ok);
                const PageFile file(path);
                QCOMPARE(file.bpp(), 8);
                for (int x = 0; x < 256; ++x)
                    QCOMPARE(file.grey(x, 1), prevention ? table[x] : x);
            }
        }
    }

    // Colour pages always pass through the table; the input is R, G, B and must come out unswapped.
    void colourThroughTable() {
        // The channels cover ranges that do not overlap (20 to 22, 90 or 150, 248 to 250), so a
        // swap of red and blue cannot pass.
        const Page page =
            colourPage(3, 2, 9, [](int x, int y) { return QColor(20 + x, 90 + 60 * y, 250 - x); });
        PageImageWriter writer = configured(300, 0, 1.3f);
        const ContrastTable::Table table = ContrastTable::color(1.3f);
        QTemporaryDir dir;
        const QString path = dir.filePath("page.tiff");
        QVERIFY(save(writer, path, page).ok);
        const PageFile file(path);
        QCOMPARE(file.bpp(), 24);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                QCOMPARE(file.pixel(x, y), QColor(table[20 + x], table[90 + 60 * y], table[250 - x]));
    }

    // The limit is exclusive and applies to each channel: 30 at sensitivity 0, 60 at 2 and 90 at
    // 4. The rows sit on both sides of it, and a single channel that reaches the limit is enough
    // to keep the pixel.
    void backgroundTolerance_data() {
        QTest::addColumn<int>("sensitivity");
        QTest::addColumn<int>("fill");
        QTest::addColumn<int>("dr");
        QTest::addColumn<int>("dg");
        QTest::addColumn<int>("db");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("sens 0: 29 on every channel") << 0 << 0 << 29 << 29 << 29 << true;
        QTest::newRow("sens 0: red 30") << 0 << 0 << 30 << 0 << 0 << false;
        QTest::newRow("sens 0: green 30") << 0 << 0 << 0 << 30 << 0 << false;
        QTest::newRow("sens 0: blue 30") << 0 << 0 << 0 << 0 << 30 << false;
        // Fill 1 replaces with the estimated background colour, fill 0 with white.
        QTest::newRow("sens 0: 29, fill with background") << 0 << 1 << 29 << 29 << 29 << true;
        QTest::newRow("sens 2: 59") << 2 << 0 << 59 << 59 << 59 << true;
        QTest::newRow("sens 2: 60") << 2 << 0 << 60 << 0 << 0 << false;
        QTest::newRow("sens 4: 89") << 4 << 0 << 89 << 89 << 89 << true;
        QTest::newRow("sens 4: 90") << 4 << 0 << 0 << 0 << 90 << false;
    }
    void backgroundTolerance() {
        QFETCH(int, sensitivity);
        QFETCH(int, fill);
        QFETCH(int, dr);
        QFETCH(int, dg);
        QFETCH(int, db);
        QFETCH(bool, replaced);
        // A uniform background with one test pixel: every estimate from random samples truncates to the
        // background itself, since the test pixel adds less than one unit to the mean.
        const QColor background(100, 120, 140);
        // The largest offset in the rows is 90, on blue 140, so no channel passes 255.
        const QColor probe(100 + dr, 120 + dg, 140 + db);
        const int width = 20, height = 200;
        const Page page = colourPage(width, height, 3 * width,
                                     [&](int x, int y) { return x == 5 && y == 100 ? probe : background; });
        PageImageWriter writer = configured(300, 0, 1.0f, false, 1, sensitivity, fill);
        QTemporaryDir dir;
        const QString path = dir.filePath("page.bmp");
        QVERIFY(save(writer, path, page).ok);
        // Valid after a save with background removal on; the writer keeps the estimate. It is
        // checked first because the tolerance is measured from it, and a wrong estimate would make
        // the pixel checks below misleading.
        QCOMPARE(writer.backgroundColor().rgbRed, BYTE(100));
        QCOMPARE(writer.backgroundColor().rgbGreen, BYTE(120));
        QCOMPARE(writer.backgroundColor().rgbBlue, BYTE(140));

        const ContrastTable::Table t = ContrastTable::color(1.0f);
        // Replacement comes before the table, so the filled colour is looked up too. With fill 1
        // the file holds the table's values for 100, 120 and 140, not those numbers themselves.
        const auto mapped = [&](const QColor& c) { return QColor(t[c.red()], t[c.green()], t[c.blue()]); };
        const QColor filled = fill == 0 ? QColor(255, 255, 255) : background;
        const PageFile file(path);
        // The probe takes the fill colour when it is within tolerance and otherwise keeps its own,
        // through the table in both cases. Its neighbour and the corner show that the plain
        // background is replaced in every row.
        QCOMPARE(file.pixel(5, 100), mapped(replaced ? filled : probe));
        QCOMPARE(file.pixel(6, 100), mapped(filled));
        QCOMPARE(file.pixel(0, 0), mapped(filled));
    }

    void backgroundEstimateOfEmptyPageKeepsColour() {
        // The initialiser follows the order of the fields in memory, which with FreeImage on a
        // little-endian system is blue, green, red, reserved.
        RGBQUAD colour{1, 2, 3, 4};
        const unsigned char pixels[6] = {9, 9, 9, 9, 9, 9};
        // With height 0 there is nothing to sample, so the colour passed in has to survive. A mean
        // over no samples would divide by zero.
        PageImageWriter::GetBackgroundColor(pixels, 6, 2, 0, &colour, 24);
        QCOMPARE(colour.rgbBlue, BYTE(1));
        QCOMPARE(colour.rgbRed, BYTE(3));
        // The same buffer as one row of two pixels: now the colour is overwritten, and the
        // reserved byte is cleared from 4 to 0.
        PageImageWriter::GetBackgroundColor(pixels, 6, 2, 1, &colour, 24);
        QCOMPARE(colour.rgbRed, BYTE(9));
        QCOMPARE(colour.rgbReserved, BYTE(0));
    }

    // Line art, built in memory (no temporary file), as JPEG (24 bits) and TIFF (1 bit; uncompressed, or
    // CCITT group 4 in the older variant).
    void lineArtFormats_data() {
        // Compression is the value of TIFF tag 259, and -1 means there is none to check.
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("older");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("compression");
        QTest::newRow("jpg") << "jpg" << false << 24 << -1;
        QTest::newRow("tiff") << "tiff" << false << 1 << 1;
        QTest::newRow("tif") << "tif" << false << 1 << 1;
        QTest::newRow("tiff, older variant") << "tiff" << true << 1 << 4;
        QTest::newRow("jpg, older variant") << "jpg" << true << 24 << -1;
        QTest::newRow("bmp, older variant") << "bmp" << true << 1 << -1;
    }
    void lineArtFormats() {
        QFETCH(QString, ext);
        QFETCH(bool, older);
        QFETCH(int, bpp);
        QFETCH(int, compression);
        const int width = 40, height = 16;
        // The single black pixel at (39, 0) is the lowest bit of its byte at the right edge. A
        // reversed bit order, a lost last pixel or a page turned upside down would move it.
        const auto black = [](int x, int y) { return x < 20 || (x == 39 && y == 0); };
        const Page page = lineArtPage(width, height, black);
        // 40 / 8 + 1: five bytes of pixels and one spare, which the builder fills with the marker.
        // None of it may reach the picture.
        QCOMPARE(page.bytesLine, 6);
        // Left unconfigured for the older variant, since configuring it would end the state that
        // variant belongs to.
        PageImageWriter writer;
        if (!older)
            writer = configured(300);
        QTemporaryDir dir;
        const QString path = dir.filePath("page." + ext);
        const PageWriteResult result =
            older ? writer.SaveImageFile_Autormgray(path, page.bytesLine, width, height, 1, page.data(),
                                                    page.size())
                  : save(writer, path, page);
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.signalProgress);
        const PageFile file(path);
        QVERIFY(file.loaded());
        QCOMPARE(file.width(), width);
        QCOMPARE(file.height(), height);
        QCOMPARE(file.bpp(), bpp);
        if (compression != -1)
            QCOMPARE(file.tiffTag(259), qint64(compression));
        // One-bit files are exact. JPEG is lossy, so there one pixel well inside each half is
        // checked with some room instead.
        if (bpp == 1) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    QCOMPARE(file.pixel(x, y), black(x, y) ? QColor(Qt::black) : QColor(Qt::white));
        } else {
            QVERIFY(file.grey(5, 8) < 40);
            QVERIFY(file.grey(30, 8) > 215);
        }
        if (ext != "bmp" && !older)
            QCOMPARE(file.dpmX(), 11811u);
    }

    // Before the first settings arrive the older variant writes: grey pages always through the fixed
    // table, TIFF with JPEG compression, PNG at level 9.
    void olderVariantGrey_data() {
        // Tag 259 with the value 7 is JPEG compression inside TIFF. The tolerance is 0 where the
        // format loses nothing and 6 where JPEG is involved.
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("bmp") << "bmp" << -1 << 0;
        QTest::newRow("png") << "png" << -1 << 0;
        QTest::newRow("tiff") << "tiff" << 7 << 6;
        QTest::newRow("jpg") << "jpg" << -1 << 6;
    }
    void olderVariantGrey() {
        QFETCH(QString, ext);
        QFETCH(int, compression);
        QFETCH(int, tolerance);
        // Bands of 8 pixels, from 40 to 180 in steps of 20. They line up with the 8 x 8 blocks of
        // JPEG, so each block is flat and loses little; narrower bands would need a larger
        // tolerance.
        const auto value = [](int x, int) { return 40 + (x / 8) * 20; };
        const Page page = greyPage(64, 16, 64, value);
        PageImageWriter writer;
        QVERIFY(writer.autoRemoveGray());
        QTemporaryDir dir;
        const QString path = dir.filePath("page." + ext);
        const PageWriteResult result = writer.SaveImageFile_Autormgray(
            path, page.bytesLine, page.width, page.height, 8, page.data(), page.size());
        QVERIFY2(result.ok, qPrintable(result.error));
        const PageFile file(path);
        QVERIFY(file.loaded());
        QCOMPARE(file.bpp(), 8);
        if (compression != -1)
            QCOMPARE(file.tiffTag(259), qint64(compression));
        const ContrastTable::Table table = ContrastTable::gray();
        // Samples the inside of each band. At x = 28 the scanned value is 100 and the grey table
        // makes it 88, so a file that kept the scanned value would miss by 12, twice the largest
        // tolerance.
        for (int x = 4; x < 64; x += 8)
            QVERIFY2(
                std::abs(file.grey(x, 8) - table[value(x, 8)]) <= tolerance,
                qPrintable(QString("x %1: %2 for %3").arg(x).arg(file.grey(x, 8)).arg(table[value(x, 8)])));
    }

    // At 1200 dpi the 600-dpi scan is doubled in both directions, keeping its aspect, and the file says
    // 1200 dpi whatever its format.
    void enlargement1200_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("index");
        QTest::newRow("grey jpg") << "jpg" << 8 << 0;
        QTest::newRow("grey bmp") << "bmp" << 8 << 0;
        QTest::newRow("grey tiff") << "tiff" << 8 << 0;
        QTest::newRow("colour jpg, clockwise") << "jpg" << 24 << 1;
        QTest::newRow("line art bmp") << "bmp" << 1 << 0;
        QTest::newRow("line art tiff, clockwise") << "tiff" << 1 << 1;
    }
    void enlargement1200() {
        QFETCH(QString, ext);
        QFETCH(int, bpp);
        QFETCH(int, index);
        // Left half dark, right half light, 30 x 20 pixels.
        const int width = 30, height = 20;
        Page page;
        if (bpp == 8)
            page = greyPage(width, height, 32, [](int x, int) { return x < 15 ? 0 : 255; });
        else if (bpp == 24)
            page = colourPage(width, height, 90, [](int x, int) { return x < 15 ? Qt::black : Qt::white; });
        else
            page = lineArtPage(width, height, [](int x, int) { return x < 15; });
        PageImageWriter writer = configured(1200, index);
        QTemporaryDir dir;
        const QString path = dir.filePath("page." + ext);
        const PageWriteResult result = save(writer, path, page);
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.signalProgress);
        const PageFile file(path);
        QVERIFY(file.loaded());
        // Enlarged pages come out with 24 bits whatever they were scanned with, grey and line art
        // included.
        QCOMPARE(file.bpp(), 24);
        const bool quarter = index == 1;
        // 30 x 20 becomes 60 x 40, or 40 x 60 after the quarter turn.
        QCOMPARE(file.width(), 2 * (quarter ? height : width));
        QCOMPARE(file.height(), 2 * (quarter ? width : height));
        QCOMPARE(file.dpmX(), 47244u);
        QCOMPARE(file.dpmY(), 47244u);
        if (ext == "jpg") {
            QCOMPARE(file.bytes().mid(6, 5), QByteArray("JFIF\0", 5));
            QCOMPARE(int(uchar(file.bytes()[13])), 1);
            QCOMPARE(int(file.be16(14)), 1200);
            QCOMPARE(int(file.be16(16)), 1200);
        } else if (ext == "bmp") {
            QCOMPARE(file.le32(38), 47244u);
            QCOMPARE(file.le32(42), 47244u);
        }
        // Clockwise, the left half becomes the top half.
        const QPoint dark = quarter ? QPoint(20, 4) : QPoint(4, 20);
        // The border between the halves is at 30 in the enlarged file, so 4 and 55 are far from
        // it, and neither smoothing while scaling nor JPEG can reach them.
        const QPoint light = quarter ? QPoint(20, 55) : QPoint(55, 20);
        QVERIFY(file.grey(dark.x(), dark.y()) < 40);
        QVERIFY(file.grey(light.x(), light.y()) > 215);
    }

    // Pages streamed row by row into the encoders come out as the image library wrote them through a whole
    // bitmap: the same pixels and the same bytes (JPEG markers, tables, subsampling and density; BMP
    // headers; TIFF tags and strips), for every kind of page, turn and setting.
    void streamedAsThroughBitmap_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("rotateIndex");
        QTest::addColumn<float>("gamma");
        QTest::addColumn<bool>("prevention");
        QTest::addColumn<int>("background");
        QTest::addColumn<int>("fill");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("dpi");
        // Picked by turn number, as is the quality, so each turn comes with another resolution and
        // quality without multiplying the rows. Zero stands for a resolution that was never set to
        // something useful; both ways of writing have to treat it alike.
        const int dpis[] = {300, 0, 75, 200};
        for (const char* kind :
             {"line art", "line art, short rows", "grey", "grey, short rows", "colour", "colour, short rows"})
            for (const char* ext : {"jpg", "bmp", "tiff"})
                for (int index = 0; index < 4; ++index)
                    QTest::addRow("%s, %s, turn %d", kind, ext, index)
                        << kind << ext << index << 1.3f << false << 0 << 0 << index << dpis[index];
        // The large pages run at every turn, because a turned page reads its source in another
        // order than an unturned one.
        for (const char* ext : {"jpg", "bmp", "tiff"})
            for (int index = 0; index < 4; ++index) {
                QTest::addRow("colour, large, %s, turn %d", ext, index)
                    << "colour, large" << ext << index << 1.3f << false << 0 << 0 << 3 << 300;
                QTest::addRow("grey, large, bleed-through prevention, %s, turn %d", ext, index)
                    << "grey, large" << ext << index << 1.0f << true << 0 << 0 << 2 << 300;
            }
        QTest::newRow("line art, large, bmp, turn 1") << "line art, large"
                                                      << "bmp" << 1 << 1.0f << false << 0 << 0 << 3 << 300;
        QTest::newRow("line art, large, tiff, turn 2") << "line art, large"
                                                       << "tiff" << 2 << 1.0f << false << 0 << 0 << 3 << 300;
        QTest::newRow("line art, large, jpg, turn 3") << "line art, large"
                                                      << "jpg" << 3 << 1.0f << false << 0 << 0 << 3 << 300;
        // These rows cover the settings one at a time, each with no turn and with a quarter turn.
        for (const char* ext : {"jpg", "bmp", "tiff"})
            for (int index : {0, 1}) {
                // A table that maps 0 elsewhere: pixels beyond a short row stay 0 all the same.
                QTest::addRow("colour, short rows, gamma 0.6, %s, turn %d", ext, index)
                    << "colour, short rows" << ext << index << 0.6f << false << 0 << 0 << 4 << 600;
                QTest::addRow("grey, bleed-through prevention, %s, turn %d", ext, index)
                    << "grey" << ext << index << 1.0f << true << 0 << 0 << 3 << 300;
                for (int fill : {0, 1})
                    QTest::addRow("colour, background %s, %s, turn %d", fill ? "kept" : "white", ext, index)
                        << "colour, background" << ext << index << 1.0f << false << 1 << fill << 3 << 300;
            }
    }
    void streamedAsThroughBitmap() {
        QFETCH(QString, kind);
        QFETCH(QString, ext);
        QFETCH(int, rotateIndex);
        QFETCH(float, gamma);
        QFETCH(bool, prevention);
        QFETCH(int, background);
        QFETCH(int, fill);
        QFETCH(int, quality);
        QFETCH(int, dpi);
        const Page page = samplePage(kind);
        // One writer saves both files, so the settings cannot differ between them.
        PageImageWriter writer;
        writer.SetImageConfig(gamma, quality, dpi, rotateIndex, prevention, background, 1, fill);
        QTemporaryDir dir;
        const QString streamed = dir.filePath("streamed." + ext);
        const QString reference = dir.filePath("bitmap." + ext);
        const PageWriteResult a = save(writer, streamed, page);
        // Copied now because the second save makes an estimate of its own and stores it in the
        // same place.
        const RGBQUAD estimated = writer.backgroundColor();
        // The reference file: the same page through a whole bitmap and the image library.
        const PageWriteResult b = writer.SaveImageFileViaBitmap(
            reference, page.bytesLine, page.width, page.height, page.bpp, page.data(), page.size());
        // Both results are checked before the files are compared; otherwise a failed save would
        // show up as a confusing difference.
        QVERIFY2(a.ok, qPrintable(a.error));
        QVERIFY2(b.ok, qPrintable(b.error));
        QCOMPARE(a.signalProgress, b.signalProgress);
        // The estimate draws its samples at random; only this page is made so that every draw gives the same.
        if (background != 0)
            QCOMPARE(writer.backgroundColor().rgbRed, estimated.rgbRed);
        const QString diff = difference(streamed, reference, true);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Of 16-bit samples the high byte is saved: a 16-bit page whose low bytes are noise gives the file its
    // 8-bit page gives, streamed or through the bitmap (1200 dpi).
    void sixteenBitSamples_data() {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("rotateIndex");
        // The two resolutions stand for the two ways a page is written, and the quarter turn is
        // combined with 300 dpi alone.
        for (int bpp : {16, 48})
            for (const char* ext : {"jpg", "bmp", "tiff"})
                for (int dpi : {300, 1200})
                    QTest::addRow("%d bits, %s, %d dpi", bpp, ext, dpi)
                        << bpp << ext << dpi << (dpi == 300 ? 1 : 0);
    }
    void sixteenBitSamples() {
        QFETCH(int, bpp);
        QFETCH(QString, ext);
        QFETCH(int, dpi);
        QFETCH(int, rotateIndex);
        const Page narrow = samplePage(bpp == 16 ? "grey" : "colour");
        // The row length doubles with the sample size: the grey page goes from 36 to 72 bytes per
        // row, while width and height stay as they are.
        Page wide{narrow.width, narrow.height, 2 * narrow.bytesLine, bpp,
                  QByteArray(2 * narrow.size(), '\0')};
        for (int i = 0; i < narrow.size(); ++i) {
            // The narrow byte becomes the high byte and the low one varies with the position. A
            // sample 0x80 turns into something from 0x8000 to 0x80FF, so a writer that rounded or
            // took the wrong byte would not match the narrow file. Padding bytes are widened as
            // well.
            const quint16 sample = quint16(uchar(narrow.bytes[i]) << 8 | ((i * 53) & 0xFF));
            // Copies the sample in the machine's own byte order, which is therefore the order the
            // writer has to read. memcpy also avoids writing through a quint16 pointer into a byte
            // buffer.
            std::memcpy(wide.bytes.data() + 2 * i, &sample, 2);
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("wide." + ext);
        const QString reference = dir.filePath("narrow." + ext);
        PageImageWriter writer = configured(dpi, rotateIndex, 1.3f);
        const PageWriteResult written = save(writer, path, wide);
        QVERIFY2(written.ok, qPrintable(written.error));
        QVERIFY(save(writer, reference, narrow).ok);
        const QString diff = difference(path, reference, true);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Half the depth remains, 8 for 16 and 24 for 48, except at 1200 dpi, where the file has
        // 24 bits in any case.
        QCOMPARE(PageFile(path).bpp(), dpi == 1200 ? 24 : bpp / 2);
    }

    // A disk that fills up while a page is written, or that refuses writes: the page is not saved, the
    // reason is the system's own, and nothing is left behind, for every encoder.
    void fileSystemFailures_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        for (const char* ext : {"jpg", "bmp", "tiff"})
            for (int bpp : {8, 24, 1}) {
                QTest::addRow("%s, %d bits, full", ext, bpp)
                    << ext << bpp << false << "No space left on device";
                QTest::addRow("%s, %d bits, read-only", ext, bpp)
                    << ext << bpp << true << "Read-only file system";
            }
    }
    void fileSystemFailures() {
        QFETCH(QString, ext);
        QFETCH(int, bpp);
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString folder = dir.filePath("disk");
        QVERIFY(QDir().mkpath(folder));
        // Declared after dir, so it is destroyed first, before the temporary folder holding its
        // mount point is removed.
        TinyFileSystem disk(folder, 64);
        // Mounting may not be possible on the machine running this. The row is then skipped with
        // the reason, not failed, as it says nothing about the writer.
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        if (readOnly)
            QVERIFY(disk.makeReadOnly());
        // Noise, so no encoder gets the page into 64 KiB.
        unsigned seed = 7;
        // Ignores the coordinates and advances the captured seed at each call. Unsigned arithmetic
        // wraps by definition, and the top eight bits give 0 to 255. The fixed start value makes
        // each run write the same page.
        const auto noise = [&seed](int, int) {
            seed = seed * 1103515245u + 12345u;
            return int(seed >> 24);
        };
        Page page;
        // Unpacked, the pages are 630,000 bytes for grey, 600,000 for colour and 203,400 (226 *
        // 900) for line art, well above the 65,536 the disk can hold.
        if (bpp == 8)
            page = greyPage(900, 700, 900, noise);
        else if (bpp == 24)
            page = colourPage(500, 400, 1500,
                              [&](int x, int y) { return QColor(noise(x, y), noise(x, y), noise(x, y)); });
        else
            page = lineArtPage(1800, 900, [&](int x, int y) { return noise(x, y) < 128; });
        PageImageWriter writer;
        writer.SetImageConfig(1.0f, 4, 300, 0, false, 0, 0, 0);
        const PageWriteResult result = save(writer, folder + "/page." + ext, page);
        QVERIFY(!result.ok);
        // Searches within the message, since the writer may put text of its own around the
        // system's reason.
        QVERIFY2(result.error.contains(reason), qPrintable(result.error));
        // Hidden entries are listed too, because a half-written temporary file may be a hidden
        // one.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // shortBy is how many bytes fewer than bytesLine * height the writer is told it has. The other
    // rows vary the path, the depth or the width.
    void failuresAreReported_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("shortBy");
        QTest::newRow("missing folder") << "missing/page.jpg" << 8 << 8 << 0;
        QTest::newRow("folder is a file") << "file/page.bmp" << 24 << 8 << 0;
        QTest::newRow("line art into a file as folder") << "file/page.bmp" << 1 << 8 << 0;
        QTest::newRow("unknown extension") << "page.xyz" << 8 << 8 << 0;
        QTest::newRow("no extension") << "page" << 8 << 8 << 0;
        QTest::newRow("bit depth 12") << "page.jpg" << 12 << 8 << 0;
        QTest::newRow("data shorter than its lines") << "page.tiff" << 24 << 8 << 1;
        QTest::newRow("no pixels") << "page.jpg" << 8 << 0 << 0;
    }
    void failuresAreReported() {
        QFETCH(QString, name);
        QFETCH(int, bpp);
        QFETCH(int, width);
        QFETCH(int, shortBy);
        QTemporaryDir dir;
        {
            // An ordinary file that the rows starting with file/ use as if it were a folder, so
            // creating anything below it fails even for a user whom permissions do not stop.
            QFile blocker(dir.filePath("file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // Rows of 32 bytes are enough for 8 pixels at any depth used here (colour needs 24), so a
        // failure comes from the cause the row names and not from short rows.
        const int bytesLine = 32, height = 4;
        const QByteArray bytes(bytesLine * height, '\x40');
        PageImageWriter writer = configured(300, 1);
        const PageWriteResult result = writer.SaveImageFile(
            dir.filePath(name), bytesLine, width, height, bpp,
            reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size() - shortBy);
        QVERIFY(!result.ok);
        // A failed page must not be announced as progress.
        QVERIFY(!result.signalProgress);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(name)));
        // The blocker is the one entry left: no target, no temporary file and no folder made along
        // the way to missing/page.jpg.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"file"});
        // The static writer reports through its return value, -1 for failure where success is 0.
        QCOMPARE(PageImageWriter::SaveImageFileAsBMP(
                     dir.filePath("file/x.bmp"), bytesLine, 8, height, 8,
                     reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()),
                 -1);
    }

    // A page saved over an existing file replaces it whole.
    void overwriteReplacesWholeFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("page.bmp");
        PageImageWriter writer = configured(300);
        // The first page takes more than 120,000 bytes, so anything left of it behind the small
        // one would show in the size.
        QVERIFY(save(writer, path, greyPage(400, 300, 400, [](int x, int y) { return (x + y) & 0xFF; })).ok);
        QVERIFY(save(writer, path, greyPage(4, 3, 4, [](int, int) { return 77; })).ok);
        const PageFile file(path);
        // Headers, a palette of 256 * 4 bytes and three rows of 4 bytes: 1090 in all.
        QCOMPARE(file.bytes().size(), 54 + 1024 + 4 * 3);
        QCOMPARE(file.grey(3, 2), 77);
    }

    void nonAsciiFolder() {
        QTemporaryDir dir;
        // Mixes Chinese characters, a space and an umlaut, so a path cut at the space or converted
        // to a narrower character set does not lead to the file.
        const QString folder = dir.filePath(QString::fromUtf8("扫描 Seite ü"));
        QVERIFY(QDir().mkpath(folder));
        PageImageWriter writer = configured(300);
        for (const QString ext : {"jpg", "tiff"}) {
            const QString path = folder + "/page." + ext;
            QVERIFY(save(writer, path, lineArtPage(16, 8, [](int x, int) { return x < 4; })).ok);
            const PageFile file(path);
            QVERIFY(file.loaded());
            QCOMPARE(file.width(), 16);
        }
    }

    // PNM rows keep their own length even when the scanned lines carry an extra byte.
    void pnmRows_data() {
        // header is the exact text in front of the pixels, and rowBytes what each row may
        // contribute. P4, for line art, has no line for the largest value, unlike P5 and P6.
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bytesLine");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("rowBytes");
        QTest::newRow("line art 16") << 1 << 16 << 3 << QByteArray("P4\n16 2\n") << 2;
        QTest::newRow("grey padded") << 8 << 5 << 8 << QByteArray("P5\n5 2\n255\n") << 5;
        QTest::newRow("colour") << 24 << 2 << 6 << QByteArray("P6\n2 2\n255\n") << 6;
    }
    void pnmRows() {
        QFETCH(int, bpp);
        QFETCH(int, width);
        QFETCH(int, bytesLine);
        QFETCH(QByteArray, header);
        QFETCH(int, rowBytes);
        const Page page = patternPage(bpp, width, 2, bytesLine);
        QTemporaryDir dir;
        const QString path = dir.filePath("page.pnm");
        QCOMPARE(PageImageWriter::SaveImageFileAsPnm(path, width, 2, bpp, page.data(), page.size()), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The two rows follow each other directly. For 5 grey pixels in rows of 8, that is bytes 0
        // to 4 and then 8 to 12 of the input.
        QCOMPARE(file.readAll(), header + page.bytes.mid(0, rowBytes) + page.bytes.mid(bytesLine, rowBytes));
        // The return values tell failures apart: 1 for a depth PNM output does not take, 11 for a
        // file that cannot be created.
        QCOMPARE(PageImageWriter::SaveImageFileAsPnm(path, width, 2, 16, page.data(), page.size()), 1);
        QCOMPARE(PageImageWriter::SaveImageFileAsPnm(dir.filePath("no/page.pnm"), width, 2, bpp, page.data(),
                                                     page.size()),
                 11);
    }

    // The table gives the same bytes 64 at a time as one at a time: every input value, lengths on both
    // sides of the step, starts inside it, and nothing written beyond the end.
    void tableLookupMatchesByteByByte() {
        // Filled by multiplying with an odd number modulo 256, which reaches every value exactly
        // once.
        PixelTransform::Table table{};
        // Every entry different, so a byte looked up in the wrong place or the wrong half shows.
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = static_cast<unsigned char>((i * 167 + 59) & 0xFF);
        // Long enough for the furthest read: the largest start, 63, plus the longest run, 600,
        // ends at 663.
        QByteArray in(700, '\0');
        for (int i = 0; i < in.size(); ++i)
            in[i] = char((i * 73 + 11) & 0xFF);
        const auto* bytes = reinterpret_cast<const unsigned char*>(in.constData());
        for (int start : {0, 1, 7, 63})
            for (int n : {0, 1, 63, 64, 65, 127, 128, 129, 257, 600}) {
                // One byte longer than the run. The last byte keeps 0x5A unless a lookup writes
                // too far; for n = 0 it is the whole buffer.
                QByteArray out(n + 1, char(0x5A));
                QByteArray expected(n + 1, char(0x5A));
                applyTable(bytes + start, reinterpret_cast<unsigned char*>(out.data()), n, table);
                applyTableWithoutVectors(bytes + start, reinterpret_cast<unsigned char*>(expected.data()), n,
                                         table);
                // First the plain lookup is checked against the table, then the other against the
                // plain one, so both cannot be wrong in the same way unnoticed. The second
                // comparison includes the extra byte.
                for (int i = 0; i < n; ++i)
                    QCOMPARE(uchar(expected[i]), table[uchar(in[start + i])]);
                QVERIFY2(out == expected, qPrintable(QString("start %1, %2 bytes").arg(start).arg(n)));
            }
    }

    // Rows the table does not change (no table, or one that maps every value to itself) go to the encoder
    // as they were scanned, not copied; a table that changes them gives their looked-up bytes.
    void rowsPassAsScannedUnlessChanged_data() {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("asScanned");
        for (int bpp : {8, 24}) {
            // The identity rows differ from these in that a table is set. The row source has to
            // find out from its contents that it changes nothing.
            QTest::addRow("%d bits, no table", bpp) << bpp << "none" << true;
            QTest::addRow("%d bits, table that changes nothing", bpp) << bpp << "identity" << true;
            QTest::addRow("%d bits, contrast table", bpp) << bpp << "contrast" << false;
        }
    }
    void rowsPassAsScannedUnlessChanged() {
        QFETCH(int, bpp);
        QFETCH(QString, table);
        QFETCH(bool, asScanned);
        // Adds 3 bytes of padding, so rows are 70 bytes for grey and 204 for colour, and a row
        // found by its pixel length would be off from the second one on.
        const int width = 67, height = 5, bytesLine = bpp / 8 * width + 3;
        const Page page = patternPage(bpp, width, height, bytesLine);
        PixelTransform::Table values{};
        const ContrastTable::Table contrast = ContrastTable::color(1.0f);
        for (int i = 0; i < 256; ++i)
            values[size_t(i)] = static_cast<unsigned char>(table == "identity" ? i : contrast[size_t(i)]);
        PixelTransform transform;
        // Stores the address of a local, which stays valid because values is declared before rows
        // and so outlives it.
        if (table != "none")
            transform.table = &values;
        // Rgb is the order the page was scanned in; a layout with another order could not hand out
        // the scanned row itself.
        PageRowSource rows(ScannedPage{page.data(), bytesLine, width, height, bpp}, transform,
                           bpp == 8 ? RowLayout::Grey : RowLayout::Rgb);
        const int rowBytes = bpp / 8 * width;
        QCOMPARE(rows.rowBytes(), rowBytes);
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = rows.row(y);
            const unsigned char* scanned = page.data() + y * bytesLine;
            // Compares addresses, not contents: the same pointer proves that nothing was copied,
            // and a different one that the changed row lies in a buffer of its own.
            QCOMPARE(row == scanned, asScanned);
            // Reads the row before asking for the next one, so the check does not depend on
            // earlier rows staying valid.
            for (int i = 0; i < rowBytes; ++i)
                QCOMPARE(int(row[i]), table == "contrast" ? contrast[scanned[i]] : int(scanned[i]));
        }
    }
};

// Makes a main() with a QCoreApplication and no display, which is enough here. The moc file
// included after it is needed because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPageWriters)
#include "test_pagewriters.moc"
