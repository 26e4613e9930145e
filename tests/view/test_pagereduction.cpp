// The page view's smooth reduction: which halved copy a reduction reads, every reduced pixel against the
// exact mean of the page area it covers, tiles against the whole reduction, and flat pages kept exact.
#include "ViewTestSupport.h"
#include "view/PageReduction.h"

#include <QTest>

#include <cmath>

using namespace ViewTestSupport;

namespace {

// The exact mean of the page area that reduced pixel (i, j) covers, for a reduction to `size`.
QColor exactMean(const QImage& page, QSize size, int i, int j) {
    const double fx = double(page.width()) / size.width();
    const double fy = double(page.height()) / size.height();
    const double left = i * fx, right = (i + 1) * fx, top = j * fy, bottom = (j + 1) * fy;
    double sum[3] = {0, 0, 0};
    for (int y = int(top); y < std::ceil(bottom) && y < page.height(); ++y) {
        const double wy = std::min(bottom, y + 1.0) - std::max(top, double(y));
        for (int x = int(left); x < std::ceil(right) && x < page.width(); ++x) {
            const double w = wy * (std::min(right, x + 1.0) - std::max(left, double(x)));
            const QRgb p = page.pixel(x, y);
            sum[0] += w * qRed(p);
            sum[1] += w * qGreen(p);
            sum[2] += w * qBlue(p);
        }
    }
    const double area = (right - left) * (bottom - top);
    return QColor(int(std::lround(sum[0] / area)), int(std::lround(sum[1] / area)),
                  int(std::lround(sum[2] / area)));
}

int channelDifference(QColor a, QColor b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QSize reducedSize(QSize page, double scale) {
    return {int(std::lround(page.width() * scale)), int(std::lround(page.height() * scale))};
}

} // namespace

class TestPageReduction : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void copyForAReduction_data() {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("copy");
        // A copy is read only while it keeps two of its pixels per reduced pixel each way.
        QTest::newRow("almost 1:1") << QSize(1000, 1000) << QSize(999, 999) << 0;
        QTest::newRow("3.98 page pixels per reduced one") << QSize(1000, 1000) << QSize(251, 251) << 0;
        QTest::newRow("4: halved once") << QSize(1000, 1000) << QSize(250, 250) << 1;
        QTest::newRow("7.94") << QSize(1000, 1000) << QSize(126, 126) << 1;
        QTest::newRow("8: halved twice") << QSize(1000, 1000) << QSize(125, 125) << 2;
        QTest::newRow("1200 dpi A4 fitted") << QSize(9920, 14032) << QSize(530, 750) << 3;
        // The axis with fewer page pixels per reduced pixel decides.
        QTest::newRow("4 across, 8 down") << QSize(1000, 400) << QSize(250, 50) << 1;
        QTest::newRow("8 across, 4 down") << QSize(400, 1000) << QSize(50, 250) << 1;
        QTest::newRow("no size") << QSize(1000, 1000) << QSize(0, 0) << 0;
    }
    void copyForAReduction() {
        QFETCH(QSize, page);
        QFETCH(QSize, size);
        QTEST(PageReduction::copyFor(page, size), "copy");
    }

    void everyPixelIsTheMeanOfWhatItCovers_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("maximum"); // the largest difference from the exact mean, per channel
        QTest::addColumn<double>("mean");
        // From the page itself only the rounding differs.
        QTest::newRow("0.9") << 0.9 << 1 << 0.5;
        QTest::newRow("0.61") << 0.61 << 1 << 0.5;
        QTest::newRow("0.26") << 0.26 << 1 << 0.5;
        // From a halved copy the coarser grid may move an edge by up to a quarter of a reduced pixel; the
        // page's dense strokes show it.
        QTest::newRow("0.2, halved once") << 0.2 << 40 << 3.0;
        QTest::newRow("0.1, halved twice") << 0.1 << 40 << 3.0;
        QTest::newRow("0.04, halved three times") << 0.04 << 40 << 3.0;
    }
    void everyPixelIsTheMeanOfWhatItCovers() {
        QFETCH(double, scale);
        QFETCH(int, maximum);
        QFETCH(double, mean);
        const QImage page = scanLikePage();
        const QSize size = reducedSize(page.size(), scale);
        PageReduction reduction;
        reduction.setPage(page);
        const QImage reduced = reduction.reduced(size, {QRect(QPoint(0, 0), size)}).value(0);
        QCOMPARE(reduced.size(), size);
        int largest = 0;
        double total = 0;
        QString where;
        for (int j = 0; j < size.height(); ++j)
            for (int i = 0; i < size.width(); ++i) {
                const int difference =
                    channelDifference(reduced.pixelColor(i, j), exactMean(page, size, i, j));
                total += difference;
                if (difference > largest) {
                    largest = difference;
                    where = QStringLiteral("%1,%2").arg(i).arg(j);
                }
            }
        const double average = total / (size.width() * size.height());
        QVERIFY2(
            largest <= maximum && average <= mean,
            qPrintable(
                QStringLiteral("largest difference %1 at %2, mean %3").arg(largest).arg(where).arg(average)));
    }

    void tilesAreTheWholeReductionCutUp_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("from the page") << 0.47;
        QTest::newRow("from a halved copy") << 0.13;
    }
    void tilesAreTheWholeReductionCutUp() {
        QFETCH(double, scale);
        const QImage page = scanLikePage();
        const QSize size = reducedSize(page.size(), scale);
        PageReduction reduction;
        reduction.setPage(page);
        const QImage whole = reduction.reduced(size, {QRect(QPoint(0, 0), size)}).value(0);
        // Tiles of odd sizes, the last ones cut off by the edges, one beyond the page.
        QList<QRect> tiles;
        for (int y = 0; y < size.height(); y += 23)
            for (int x = 0; x < size.width(); x += 37)
                tiles.append(QRect(x, y, 37, 23));
        tiles.append(QRect(size.width() + 5, 0, 10, 10));
        const QList<QImage> pieces = reduction.reduced(size, tiles);
        QCOMPARE(pieces.size(), tiles.size());
        QVERIFY(pieces.last().isNull());
        for (int t = 0; t + 1 < tiles.size(); ++t) {
            const QRect area = tiles[t] & QRect(QPoint(0, 0), size);
            QCOMPARE(pieces[t].size(), area.size());
            QCOMPARE(pieces[t], whole.copy(area));
        }
    }

    void flatPagesStayExact() {
        QImage page(QSize(333, 171), QImage::Format_RGB32);
        page.fill(QColor(17, 200, 93));
        PageReduction reduction;
        reduction.setPage(page);
        for (double scale : {0.77, 0.3, 0.12, 0.05}) {
            const QSize size = reducedSize(page.size(), scale);
            const QImage reduced = reduction.reduced(size, {QRect(QPoint(0, 0), size)}).value(0);
            for (int j = 0; j < size.height(); ++j)
                for (int i = 0; i < size.width(); ++i)
                    QCOMPARE(reduced.pixel(i, j), page.pixel(0, 0));
        }
    }

    void copiesAreKeptUntilThePageChanges() {
        PageReduction reduction;
        reduction.setPage(scanLikePage(QSize(800, 800)));
        QCOMPARE(reduction.halvedCopies(), 0);
        reduction.reduced(QSize(100, 100), {QRect(0, 0, 10, 10)});
        QCOMPARE(reduction.halvedCopies(), 2);
        // A lighter reduction reads a copy already made.
        reduction.reduced(QSize(200, 200), {QRect(0, 0, 10, 10)});
        QCOMPARE(reduction.halvedCopies(), 2);
        reduction.setPage(scanLikePage(QSize(800, 800)));
        QCOMPARE(reduction.halvedCopies(), 0);
        // Any format is read as 32-bit pixels.
        QImage grey(QSize(64, 48), QImage::Format_Grayscale8);
        grey.fill(QColor(90, 90, 90));
        reduction.setPage(grey);
        QCOMPARE(reduction.reduced(QSize(16, 12), {QRect(0, 0, 16, 12)}).value(0).pixelColor(7, 5),
                 QColor(90, 90, 90));
    }
};

QTEST_MAIN(TestPageReduction)
#include "test_pagereduction.moc"
