// Use the std::shared_ptr interface of qpdf without its old PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include <QFile>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>

// The help manual the build writes from docs/manual.md: a real, readable A4 PDF of several pages.
class TestManual : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void manualIsARealPdf();
};

void TestManual::manualIsARealPdf() {
    const QString path =
        qEnvironmentVariable("VKD_BINARY_DIR") + QStringLiteral("/docs/vkdScan_for_linux_1_0.pdf");
    QVERIFY2(QFile::exists(path), qPrintable(path));
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(path).constData());
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        QVERIFY2(pages.size() >= 2, qPrintable(QString::number(pages.size())));
        for (QPDFPageObjectHelper page : pages) {
            QPDFObjectHandle box = page.getAttribute("/MediaBox", false);
            QVERIFY(box.isArray() && box.getArrayNItems() == 4);
            // A4 in points, within a point of rounding.
            QVERIFY(qAbs(box.getArrayItem(2).getNumericValue() - 595.0) < 1.5);
            QVERIFY(qAbs(box.getArrayItem(3).getNumericValue() - 842.0) < 1.5);
            QVERIFY(!page.getPageContents().empty() || page.getAttribute("/Contents", false).isStream());
        }
        QVERIFY(pdf.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value().find("user guide") !=
                std::string::npos);
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

QTEST_GUILESS_MAIN(TestManual)
#include "test_manual.moc"
