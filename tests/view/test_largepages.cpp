// Pages at 600 and 1200 dpi, written by the program's own writers, open whole and get their thumbnails.
#include "LargePage.h"
#include "TestEnvironment.h"
#include "pages/PageImageLoader.h"
#include "pages/PageThumbnailLoader.h"

#include <QFile>
#include <QImage>
#include <QTest>

using LargePage::Kind;

// The test table stores each cell by its meta-type, so addColumn<Kind> and QFETCH need Kind
// declared to the meta-type system.
Q_DECLARE_METATYPE(LargePage::Kind)

namespace {

// Each channel may differ by up to 39; 40 already fails. JPEG compression and the scaling to a
// thumbnail both shift colours, so an exact comparison would not hold.
bool near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

// The centre of every quarter shows that quarter's colour; returns the first mismatch.
QString checkQuarters(const QImage& image, Kind kind) {
    // q counts left to right, then down: q % 2 picks the column, q / 2 the row. For a 100 x 200
    // image, q = 3 samples (25 + 50, 50 + 100) = (75, 150).
    for (int q = 0; q < 4; ++q) {
        const int x = image.width() / 4 + (q % 2) * image.width() / 2;
        const int y = image.height() / 4 + (q / 2) * image.height() / 2;
        const QColor seen = image.pixelColor(x, y);
        if (!near(seen, LargePage::quarterColour(kind, q)))
            return QStringLiteral("quarter %1 at (%2,%3) is %4").arg(q).arg(x).arg(y).arg(seen.name());
    }
    return {};
}

} // namespace

// For each table row, one page is written to a file, loaded whole and then loaded as a thumbnail.
// Both images go through checkQuarters, which samples at fractions of the image size and so works
// for either.
class TestLargePages : public QObject {
    Q_OBJECT

private:
    TestEnvironment m_env;

private Q_SLOTS:
    void openWholeAndThumbnail_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("depth");
        const QSize a4 = LargePage::A4At600;
        const QSize big = LargePage::A4At1200;
        // The last column is the depth the loader should report for the file, not for the image it
        // returns: 32 for this colour JPEG, 24 for the colour TIFF, 1 for line art.
        QTest::newRow("600 dpi colour JPEG") << "jpg" << Kind::Colour << 600 << a4 << 32;
        QTest::newRow("600 dpi grey JPEG") << "jpg" << Kind::Grey << 600 << a4 << 8;
        QTest::newRow("600 dpi colour BMP") << "bmp" << Kind::Colour << 600 << a4 << 32;
        QTest::newRow("600 dpi grey BMP") << "bmp" << Kind::Grey << 600 << a4 << 8;
        QTest::newRow("600 dpi line-art BMP") << "bmp" << Kind::LineArt << 600 << a4 << 1;
        QTest::newRow("600 dpi colour TIFF") << "tiff" << Kind::Colour << 600 << a4 << 24;
        // At 1200 dpi the writers enlarge every page to a colour file.
        QTest::newRow("1200 dpi colour JPEG") << "jpg" << Kind::Colour << 1200 << big << 32;
        QTest::newRow("1200 dpi grey BMP") << "bmp" << Kind::Grey << 1200 << big << 32;
    }
    void openWholeAndThumbnail() {
        QFETCH(QString, suffix);
        QFETCH(Kind, kind);
        QFETCH(int, dpi);
        QFETCH(QSize, size);
        QFETCH(int, depth);
        // The name holds non-ASCII characters, so the writer and both loaders must handle a
        // Unicode path.
        const QString file = m_env.home() + "/页面." + suffix;
        const QString error = LargePage::write(file, kind, dpi);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        {
            // The inner block frees the whole page before the thumbnail is loaded; an A4 page at
            // 1200 dpi can take hundreds of megabytes.
            int sourceDepth = 0;
            const QImage page = PageImageLoader::load(file, &sourceDepth);
            QVERIFY2(!page.isNull(), "the page cannot be opened");
            QCOMPARE(page.size(), size);
            QCOMPARE(sourceDepth, depth);
            const QString mismatch = checkQuarters(page, kind);
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
        const QImage thumbnail = PageThumbnailLoader::load(file);
        QVERIFY2(!thumbnail.isNull(), "the page gets no thumbnail");
        // The expected size is computed from the full page size, so the thumbnail must follow the
        // loader's own rule for that page.
        QCOMPARE(thumbnail.size(), PageThumbnailLoader::thumbnailSize(size));
        const QString mismatch = checkQuarters(thumbnail, kind);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QFile::remove(file);
    }
};

QTEST_MAIN(TestLargePages)
#include "test_largepages.moc"
