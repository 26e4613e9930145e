/*
 * Drives the adjustment dialog through its own widgets and compares the result image, the preview
 * and the saved cache file with values worked out by hand or by OpenCV. A typical test opens a
 * page on one tab, sets a control, waits until the dialog is idle, reads the result, then saves
 * and reads the file back. The dialog computes in a worker, so a result is read after settle() or
 * through helpers that call it. Tests that need the dialog busy fetch its widgets with findChild()
 * instead. The test environment and the folder of input pages last for the whole run, while the
 * dialog and the cache folder start anew for each test. The preview label and the conversions
 * between QImage and cv::Mat are also tested on their own.
 */
#include "AdjustFixtures.h"
#include "MessageBoxAnswerer.h"
#include "PageFile.h"
#include "RegionFixtures.h"
#include "TestEnvironment.h"

#include "common/ImageTypes.h"
#include "regions/RegionDetection.h"
#include "view/AdvanceImageProcessing.h"
#include "view/PreviewLabel.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <FreeImage.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

#include <csignal>
#include <sys/resource.h>

using namespace AdjustFixtures;

// Qt Test runs init() and cleanup() around each test function and each data row, so a row never
// sees the controls or the cache files of the row before.
class TestAdjustDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void formAndNeutralControls();
    void tabsShowOnlyWhatWasEnabled();
    void previewKeepsTheAspectRatio_data();
    void previewKeepsTheAspectRatio();
    void brightnessContrastTable_data();
    void brightnessContrastTable();
    void gammaTable_data();
    void gammaTable();
    void sharpenAndBlur();
    void noiseReduction();
    void dragComputesOnceAtTheRelease_data();
    void dragComputesOnceAtTheRelease();
    void realMouseDragOfAHandle();
    void gammaArrowAndReadOut();
    void spinBoxBeyondTheSliderRange();
    void binariseTable_data();
    void binariseTable();
    void binarisedBaseStaysThroughResetAndAdjustments();
    void resetReturnsToTheBase();
    void saveWritesTheResultIntoTheCache();
    void saveAfterAnAdjustmentAndAReset();
    void saveKeepsTheResolutionAndTheGrey_data();
    void saveKeepsTheResolutionAndTheGrey();
    void failedSaveIsShownAndRecordsNothing();
    void failedWriteLeavesNoCacheFile();
    void escapeAndCancelCloseWithoutSaving();
    void deskewPreviewShowsTheUprightRegion();
    void deskewPreviewWithoutRegionClearsThePreview();
    void unreadableFileThroughEveryControl();
    void workIsShownBusyAndQueuedInOrder();
    void cancelWhileBusyShowsNothingMore();
    void previewPaintsWhatAScaledLabelPaints();
    void conversionsToPictures();
    void conversionsToMatrices();
    void textsFitTheirWidgets_data();
    void textsFitTheirWidgets();

private:
    // The dialog computes in its worker: the tests read and drive it once it has shown what was asked.
    bool settle() const {
        // The signal also reports the start of work, so one signal does not prove the dialog idle
        // and the loop asks isBusy() again. Waiting runs the event loop, which the worker's
        // results need in order to be shown. The 20 seconds bound one wait, not the whole loop.
        QSignalSpy idle(m_dialog.get(), &AdvanceImageProcessing::busyChanged);
        while (m_dialog->isBusy())
            if (!idle.wait(20000))
                return false;
        return true;
    }
    AdvanceImageProcessing* settled() const {
        // QVERIFY cannot be used in a function that returns a value, so a dialog that stays busy
        // ends the whole run here.
        if (!settle())
            qFatal("the adjustment dialog is still busy");
        return m_dialog.get();
    }
    template <typename T> T* child(const char* name) const {
        // Looking up a widget waits for pending work first. Two changes made through child() are
        // therefore computed one after the other, and a test that wants them queued has to take
        // its pointers beforehand. The widget belongs to the dialog, so the pointer ends with
        // cleanup().
        T* widget = settled()->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    // Opens the dialog as the main window does: the tab, the file, show().
    void open(int tab, const QImage& image);
    // Reads the computed result, not the preview; the two differ after a deskew preview.
    QColor resultAt(int x, int y) const { return settled()->getCurImage().pixelColor(x, y); }
    // Saves and returns the cache file written, read back.
    std::unique_ptr<PageFile> saveAndRead();
    // Lies under the home folder of the test environment, so it can be asked for only after
    // initTestCase().
    QString cacheFolder() const { return m_environment->home() + QStringLiteral("/.dorvane_cache"); }

    // Declared before the dialog, so it is destroyed after it.
    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<AdvanceImageProcessing> m_dialog;
    // Holds the input pages and is removed with them when the test object goes.
    QTemporaryDir m_files;
    QString m_lastFile;
};

void TestAdjustDialog::initTestCase() {
    m_environment = std::make_unique<TestEnvironment>();
    QVERIFY(m_files.isValid());
}

// The saving tests expect the numbering to begin with cache_0.bmp, which needs a cache folder
// without files from the test before.
void TestAdjustDialog::init() {
    m_dialog = std::make_unique<AdvanceImageProcessing>(nullptr);
    QDir(cacheFolder()).removeRecursively();
}

// Also runs after a failed test, so a dialog left open or full of changed values does not reach
// the next one.
void TestAdjustDialog::cleanup() {
    m_dialog.reset();
}

// Each call overwrites the same page.png; PNG is lossless, so the dialog reads exactly the pixels
// given here. A check that fails in here ends open() alone: the test is marked as failed but its
// function goes on.
void TestAdjustDialog::open(int tab, const QImage& image) {
    m_lastFile = writeImage(m_files.path(), QStringLiteral("page.png"), image);
    QVERIFY(!m_lastFile.isEmpty());
    m_dialog->setTabEnable(tab);
    m_dialog->setCurImage(m_lastFile);
    m_dialog->show();
    QVERIFY(settled()->isVisible());
}

// Returns null when the dialog stays busy or the signal did not come exactly once, which is why
// callers test the pointer before loaded(). The spy is set up before the click so that it cannot
// miss the signal. A successful save closes the dialog, so a further adjustment needs the page
// opened again.
std::unique_ptr<PageFile> TestAdjustDialog::saveAndRead() {
    QSignalSpy saved(m_dialog.get(), &AdvanceImageProcessing::sign_advanceimage_processing);
    QTest::mouseClick(child<QPushButton>("saveImage"), Qt::LeftButton);
    if (!settle() || saved.count() != 1)
        return nullptr;
    return std::make_unique<PageFile>(saved.at(0).at(0).toString());
}

void TestAdjustDialog::formAndNeutralControls() {
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("图像调整"));
    QCOMPARE(m_dialog->size(), QSize(530, 548));
    // Equal limits mean that the window cannot be resized.
    QCOMPARE(m_dialog->minimumSize(), m_dialog->maximumSize());
    QCOMPARE(m_dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(child<QScrollBar>("brightness_silder")->value(), 0);
    QCOMPARE(child<QScrollBar>("contrast_slider")->value(), 0);
    // The gamma slider counts hundredths: 100 stands for 1.0 and its single step of 10 for 0.1.
    QCOMPARE(child<QScrollBar>("gamma_slider")->value(), 100);
    QCOMPARE(child<QDoubleSpinBox>("gamma_value")->value(), 1.0);
    QCOMPARE(child<QSlider>("sharpen_slider")->value(), 0);
    QCOMPARE(child<QScrollBar>("hotpixel_slider")->value(), 0);
    QCOMPARE(child<QScrollBar>("gamma_slider")->singleStep(), 10);
    QCOMPARE(child<QSlider>("sharpen_slider")->minimum(), -5);
    QCOMPARE(child<QSlider>("sharpen_slider")->maximum(), 5);
    QCOMPARE(child<QScrollBar>("hotpixel_slider")->maximum(), 20);
    // The frames in previewKeepsTheAspectRatio_data() are worked out from this 470 x 370 area.
    QCOMPARE(child<QWidget>("imageBox_widget")->size(), QSize(470, 370));
    QVERIFY(settled()->getCurImage().isNull());
}

void TestAdjustDialog::tabsShowOnlyWhatWasEnabled() {
    auto* tabs = child<QTabWidget>("tabWidget");
    // The five indices are the tabs named COLOR_CORRECT, GAMMA, SHARPENING, HOTPIXEL and BANDC
    // further down.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!tabs->isTabEnabled(i));

    open(BANDC, greyImage(4, 4, 100));
    QCOMPARE(tabs->currentIndex(), int(BANDC));
    QCOMPARE(tabs->tabText(BANDC), QStringLiteral("Brightness/Contrast"));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(tabs->isTabEnabled(i), i == BANDC);
    // A disabled tab takes no room in the bar; the shown title has room for its whole text.
    QTabBar* bar = tabs->tabBar();
    QCOMPARE(bar->tabRect(GAMMA).width(), 0);
    QFont titleFont = bar->font();
    // The title is measured in bold at 16 pixels, whatever size and weight the bar itself reports.
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    QVERIFY2(bar->tabRect(BANDC).width() >= QFontMetrics(titleFont).horizontalAdvance(tabs->tabText(BANDC)),
             qPrintable(QString::number(bar->tabRect(BANDC).width())));

    // Enabling a tab leaves the others as they are, so closing has to clear this one; otherwise
    // the Gamma check below would find two tabs enabled.
    m_dialog->close();
    QVERIFY(!settled()->isVisible());
    open(GAMMA, greyImage(4, 4, 100));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(tabs->isTabEnabled(i), i == GAMMA);
    QCOMPARE(tabs->tabText(GAMMA), QStringLiteral("Gamma"));
    QCOMPARE(tabs->tabText(BANDC), QString());
    m_dialog->close();

    // The file-adjustment command: three tabs, the last one current; all of them go at close.
    m_dialog->setTabEnable(COLOR_CORRECT);
    m_dialog->setTabEnable(GAMMA);
    m_dialog->setTabEnable(BANDC);
    QCOMPARE(tabs->currentIndex(), int(BANDC));
    QCOMPARE(tabs->tabText(COLOR_CORRECT), QStringLiteral("色彩修正"));
    QCOMPARE(tabs->tabText(GAMMA), QStringLiteral("Gamma"));
    QCOMPARE(tabs->tabText(SHARPENING), QString());
    QVERIFY(!tabs->isTabEnabled(SHARPENING) && !tabs->isTabEnabled(HOTPIXEL));
    m_dialog->show();
    m_dialog->close();
    for (int i = 0; i < 5; ++i)
        QVERIFY(!tabs->isTabEnabled(i));
    // The title appears as soon as the tab is enabled; neither a page nor a visible dialog is
    // needed.
    m_dialog->setTabEnable(SHARPENING);
    QCOMPARE(tabs->tabText(SHARPENING), QStringLiteral("Blur/Sharpen"));
    m_dialog->setTabEnable(HOTPIXEL);
    QCOMPARE(tabs->tabText(HOTPIXEL), QStringLiteral("Noise optimization"));
}

void TestAdjustDialog::previewKeepsTheAspectRatio_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("frame");
    // The height limits the picture: 370 * 2480 / 3508 = 261.6, cut to 261, and it is centred at
    // (470 - 261) / 2 = 104.5, cut to 104.
    QTest::newRow("portrait A4") << QSize(2480, 3508) << QRect(104, 0, 261, 370);
    QTest::newRow("tall") << QSize(200, 400) << QRect(142, 0, 185, 370);
    // Here the width is the limit: 470 * 100 / 400 = 117.5, cut to 117, with the top at (370 -
    // 117) / 2 = 126.5, cut to 126.
    QTest::newRow("wide") << QSize(400, 100) << QRect(0, 126, 470, 117);
    QTest::newRow("same shape") << QSize(470, 370) << QRect(0, 0, 470, 370);
}

void TestAdjustDialog::previewKeepsTheAspectRatio() {
    QFETCH(QSize, size);
    QFETCH(QRect, frame);
    open(BANDC, greyImage(size.width(), size.height(), 120));
    auto* box = child<QLabel>("imageBox");
    QCOMPARE(box->geometry(), frame);
    // The pixmap keeps the full page size; the label's geometry alone is fitted to the area.
    QCOMPARE(box->pixmap().size(), size);
    QCOMPARE(settled()->getCurImage().size(), size);
}

void TestAdjustDialog::brightnessContrastTable_data() {
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<QColor>("input");
    QTest::addColumn<QColor>("expected");
    // Each channel is multiplied by (contrast + 100) / 100, then the brightness is added and the
    // sum is bounded to 0..255. Here 10 * 2 + 100 = 120, while adding the brightness first would
    // give 220; 200 * 2 + 100 = 500 ends at 255.
    QTest::newRow("100/100") << 100 << 100 << QColor(200, 10, 0) << QColor(255, 120, 100);
    QTest::newRow("-100/-100 black") << -100 << -100 << QColor(200, 100, 50) << QColor(0, 0, 0);
    QTest::newRow("contrast -100 black") << 0 << -100 << QColor(200, 100, 50) << QColor(0, 0, 0);
    // 50.5 and 127.5 round to even, 51.5 too.
    QTest::newRow("contrast -50") << 0 << -50 << QColor(101, 103, 255) << QColor(50, 52, 128);
    QTest::newRow("neutral") << 0 << 0 << QColor(77, 0, 255) << QColor(77, 0, 255);
    QTest::newRow("brightness 50") << 50 << 0 << QColor(10, 205, 250) << QColor(60, 255, 255);
    // 100 * 1.1 - 30 = 80, 20 * 1.1 - 30 = -8 ends at 0, and 254 * 1.1 - 30 = 249.4 is rounded to
    // 249.
    QTest::newRow("-30 / +10") << -30 << 10 << QColor(100, 20, 254) << QColor(80, 0, 249);
}

void TestAdjustDialog::brightnessContrastTable() {
    QFETCH(int, brightness);
    QFETCH(int, contrast);
    QFETCH(QColor, input);
    QFETCH(QColor, expected);
    open(BANDC, rowImage({input, QColor(0, 0, 0), QColor(255, 255, 255)}));
    // The slider for one, the coupled spin box for the other.
    child<QScrollBar>("brightness_silder")->setValue(brightness);
    // The brightening is finished by the time child() returns. The contrast must still be applied
    // to the base image together with the brightness and not to the brightened result: at 100/100
    // an input of 10 has to give 120, not 220.
    child<QSpinBox>("contrast_value")->setValue(contrast);
    QCOMPARE(child<QScrollBar>("contrast_slider")->value(), contrast);
    QCOMPARE(child<QSpinBox>("brightness_value")->value(), brightness);
    QCOMPARE(resultAt(0, 0), expected);
    const std::unique_ptr<PageFile> file = saveAndRead();
    QVERIFY(file && file->loaded());
    QCOMPARE(file->pixel(0, 0), expected);
}

void TestAdjustDialog::gammaTable_data() {
    QTest::addColumn<int>("slider");
    QTest::addColumn<QColor>("input");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("1.0 identity") << 100 << QColor(64, 128, 200) << QColor(64, 128, 200);
    // A channel v becomes 255 * (v / 255) ^ gamma, rounded: 64 * 64 / 255 = 16.06, 128 * 128 / 255
    // = 64.25 and 200 * 200 / 255 = 156.9 give 16, 64 and 157.
    QTest::newRow("2.0") << 200 << QColor(64, 128, 200) << QColor(16, 64, 157);
    QTest::newRow("0.5") << 50 << QColor(1, 64, 0) << QColor(16, 128, 0);
    // The lowest gamma in the table lifts even a channel of 1 to 146.5, rounded to 147, while 0
    // and 255 map to themselves at any gamma here.
    QTest::newRow("0.1") << 10 << QColor(1, 255, 0) << QColor(147, 255, 0);
    QTest::newRow("1.5") << 150 << QColor(128, 255, 0) << QColor(91, 255, 0);
}

void TestAdjustDialog::gammaTable() {
    QFETCH(int, slider);
    QFETCH(QColor, input);
    QFETCH(QColor, expected);
    open(GAMMA, rowImage({input}));
    // Start away from the value so that the change is always seen.
    child<QScrollBar>("gamma_slider")->setValue(slider == 100 ? 120 : 100);
    child<QScrollBar>("gamma_slider")->setValue(slider);
    QCOMPARE(child<QDoubleSpinBox>("gamma_value")->value(), slider / 100.0);
    QCOMPARE(resultAt(0, 0), expected);
    const std::unique_ptr<PageFile> file = saveAndRead();
    QVERIFY(file && file->loaded());
    QCOMPARE(file->pixel(0, 0), expected);
}

void TestAdjustDialog::sharpenAndBlur() {
    auto* slider = child<QSlider>("sharpen_slider");
    // Flat areas become brighter by 1 + 0.2 k.
    open(SHARPENING, greyImage(5, 5, 100));
    slider->setValue(5);
    QCOMPARE(resultAt(2, 2), QColor(200, 200, 200));
    slider->setValue(1);
    QCOMPARE(resultAt(0, 0), QColor(120, 120, 120));
    m_dialog->close();
    open(SHARPENING, greyImage(5, 5, 200));
    slider->setValue(5);
    // The factor at level 5 is 1 + 0.2 * 5 = 2, so 200 would become 400 and is held at 255.
    QCOMPARE(resultAt(4, 4), QColor(255, 255, 255));
    m_dialog->close();

    // One point of 50 on 20: the centre weighs 5.2, each of its four neighbours -1.
    open(SHARPENING, greyImage(5, 5, 20, {{QPoint(2, 2), 50}}));
    slider->setValue(1);
    // 50 * 5.2 = 260 less four neighbours of 20 gives 180.
    QCOMPARE(resultAt(2, 2).red(), 180);
    QCOMPARE(resultAt(2, 1).red(), 0);  // 104 - 50 - 60 is clamped
    QCOMPARE(resultAt(0, 0).red(), 24); // flat, reflected at the border
    // Level 0 gives the base image back.
    slider->setValue(0);
    QCOMPARE(settled()->getCurImage(), greyImage(5, 5, 20, {{QPoint(2, 2), 50}}));
    m_dialog->close();

    // A box blur of 3 x 3 spreads one point of 90 over its neighbours.
    const QImage point = greyImage(5, 5, 0, {{QPoint(2, 2), 90}});
    open(SHARPENING, point);
    // Below zero the level's amount is the side of the blur box; a box of one pixel leaves the
    // page as it is.
    slider->setValue(-1);
    QCOMPARE(settled()->getCurImage(), point);
    slider->setValue(-3);
    // The box holds the point of 90 and eight zeros, so its mean is 90 / 9 = 10. The same holds
    // for the pixels around the point, while (0, 0) and (2, 0) lie two rows away, out of the box's
    // reach.
    QCOMPARE(resultAt(2, 2).red(), 10);
    QCOMPARE(resultAt(1, 1).red(), 10);
    QCOMPARE(resultAt(3, 2).red(), 10);
    QCOMPARE(resultAt(0, 0).red(), 0);
    QCOMPARE(resultAt(2, 0).red(), 0);
    const std::unique_ptr<PageFile> file = saveAndRead();
    QVERIFY(file && file->loaded());
    QCOMPARE(file->grey(1, 3), 10);
    QCOMPARE(file->grey(4, 4), 0);
}

void TestAdjustDialog::noiseReduction() {
    // The filter weighs colour by the sum of the three channel differences: 3 x 10 here.
    const QImage spike = greyImage(9, 9, 100, {{QPoint(4, 4), 110}});
    open(HOTPIXEL, spike);
    auto* slider = child<QScrollBar>("hotpixel_slider");
    // Level 1: a neighbourhood of one pixel changes nothing.
    slider->setValue(1);
    QCOMPARE(settled()->getCurImage(), spike);
    slider->setValue(10);
    const int centre = resultAt(4, 4).red();
    // A weighted mean of 100s and a single 110 cannot fall below 100, and at least five of the
    // point's ten levels of excess have to be gone.
    QVERIFY2(centre >= 100 && centre < 106, qPrintable(QString::number(centre)));
    QCOMPARE(resultAt(0, 0).red(), 100);
    slider->setValue(0);
    QCOMPARE(settled()->getCurImage(), spike);
    m_dialog->close();

    // On a noisy page each level is OpenCV's bilateral filter with diameter k, colour sigma 2k and space
    // sigma k / 2.
    cv::Mat noisy(40, 50, CV_8UC3);
    // The fixed seed gives the same noise on each run, so a differing pixel can be reproduced.
    cv::RNG random(17);
    random.fill(noisy, cv::RNG::NORMAL, cv::Scalar::all(128), cv::Scalar::all(12));
    const QString path = m_files.filePath(QStringLiteral("noisy.png"));
    QVERIFY(cv::imwrite(QFile::encodeName(path).toStdString(), noisy));
    // open() writes a QImage of its own, so for a file written by OpenCV its steps are repeated
    // here.
    m_dialog->setTabEnable(HOTPIXEL);
    m_dialog->setCurImage(path);
    m_dialog->show();
    for (int level : {3, 5, 20}) {
        slider->setValue(level);
        cv::Mat expected;
        // The space sigma comes from an integer division: level 5 gives diameter 5, colour sigma
        // 10 and space sigma 2, not 2.5.
        cv::bilateralFilter(noisy, expected, level, 2 * level, level / 2);
        const std::unique_ptr<PageFile> file = saveAndRead();
        QVERIFY(file && file->loaded());
        int differing = 0;
        for (int y = 0; y < noisy.rows; ++y)
            for (int x = 0; x < noisy.cols; ++x) {
                const cv::Vec3b want = expected.at<cv::Vec3b>(y, x);
                // OpenCV keeps blue first, so index 2 is the red that QColor takes first.
                if (file->pixel(x, y) != QColor(want[2], want[1], want[0]))
                    ++differing;
            }
        QCOMPARE(differing, 0);
        // Saving has closed the dialog, so the page is opened afresh for the next level, which
        // then starts from the noisy page and not from the filtered one.
        m_dialog->setTabEnable(HOTPIXEL);
        m_dialog->setCurImage(path);
        m_dialog->show();
    }
}

void TestAdjustDialog::dragComputesOnceAtTheRelease_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QList<int>>("drag");
    QTest::newRow("brightness") << "brightness_silder" << int(BANDC) << QList<int>{10, 25, 50};
    QTest::newRow("contrast") << "contrast_slider" << int(BANDC) << QList<int>{-20, 40};
    QTest::newRow("gamma") << "gamma_slider" << int(GAMMA) << QList<int>{170, 130};
    // This row and the next cross zero, so a value passed on the way asks for the opposite
    // operation, blurring instead of sharpening or the reverse; a trace of it in the result would
    // show.
    QTest::newRow("sharpen") << "sharpen_slider" << int(SHARPENING) << QList<int>{-2, 3};
    QTest::newRow("blur") << "sharpen_slider" << int(SHARPENING) << QList<int>{4, -3};
    QTest::newRow("noise") << "hotpixel_slider" << int(HOTPIXEL) << QList<int>{3, 9};
}

void TestAdjustDialog::dragComputesOnceAtTheRelease() {
    QFETCH(QString, slider);
    QFETCH(int, tab);
    QFETCH(QList<int>, drag);
    // One brighter point: every adjustment changes it.
    const QImage base = greyImage(9, 9, 100, {{QPoint(4, 4), 110}});
    // What the last value gives when set at once.
    open(tab, base);
    auto* control = child<QAbstractSlider>(slider.toLatin1().constData());
    control->setValue(drag.last());
    // The reference for the drag below. It has to differ from the base, or the check that nothing
    // is computed while dragging would prove nothing.
    const QImage direct = settled()->getCurImage();
    QVERIFY(direct != base);
    m_dialog->close();

    open(tab, base);
    // Marks the handle as held, as a mouse press does; the values set until it is let go are steps
    // of one drag.
    control->setSliderDown(true);
    for (int value : drag)
        control->setValue(value);
    // The controls follow the drag, the result does not; the gamma read-out follows as well.
    QCOMPARE(control->value(), drag.last());
    // settled() has waited for any work, so a result equal to the base means that none was done,
    // not that it is still on its way.
    QCOMPARE(settled()->getCurImage(), base);
    if (slider == "gamma_slider")
        QCOMPARE(child<QDoubleSpinBox>("gamma_value")->value(), drag.last() / 100.0);
    // Letting go is the one event that starts the computation here, since the value itself does
    // not change any more.
    control->setSliderDown(false);
    QCOMPARE(settled()->getCurImage(), direct);
    // Released, the next change computes at once again.
    control->setValue(control->minimum() + (drag.last() == control->minimum() ? 1 : 0));
    // The value just set is the minimum, or one above it had the drag ended there: setting an
    // unchanged value emits no signal and would compute nothing.
    QVERIFY(settled()->getCurImage() != direct);
}

void TestAdjustDialog::realMouseDragOfAHandle() {
    const QImage base = greyImage(3, 3, 100);
    open(BANDC, base);
    auto* slider = child<QScrollBar>("contrast_slider");
    // The handle's place depends on the style, so it is asked for with an option filled from the
    // scroll bar. The option is filled by hand because the scroll bar's own initStyleOption() is
    // protected.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.subControls = QStyle::SC_All;
    const QRect handle =
        slider->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, slider);
    QVERIFY(!handle.isEmpty());
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
    // A scroll bar follows a move only while the left button is held, so the event names that
    // button among the pressed ones.
    QMouseEvent move(QEvent::MouseMove, QPointF(handle.center() + QPoint(60, 0)),
                     slider->mapToGlobal(QPointF(handle.center() + QPoint(60, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers the move at once, so the value read next already belongs to it.
    QApplication::sendEvent(slider, &move);
    const int dragged = slider->value();
    QVERIFY2(dragged > 0, qPrintable(QString::number(dragged)));
    QCOMPARE(settled()->getCurImage(), base);
    // Released at the point reached by the move, so the value stays and the release alone brings
    // the result.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle.center() + QPoint(60, 0));
    QCOMPARE(slider->value(), dragged);
    // How many steps 60 pixels make depends on the style, so the expected grey is worked out from
    // the value reached: 30, for instance, would give 100 * 1.3 = 130. Contrasts above 155 percent
    // would end at the limit of 255.
    const int expected = qRound(100 * float((dragged + 100) / 100.0));
    QCOMPARE(resultAt(0, 0).red(), qMin(expected, 255));
}

void TestAdjustDialog::gammaArrowAndReadOut() {
    open(GAMMA, rowImage({QColor(100, 100, 100)}));
    auto* gamma = child<QScrollBar>("gamma_slider");
    gamma->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(gamma->value(), 110);
    QCOMPARE(child<QDoubleSpinBox>("gamma_value")->text(), QStringLiteral("1.1"));
    // 255 (100 / 255)^1.1 = 91.06.
    QCOMPARE(resultAt(0, 0).red(), 91);
    // The page step takes the slider from 110 back to 100. The grey then returns to exactly 100,
    // because the result is computed from the base image and not from the 91 shown before.
    gamma->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(gamma->value(), 100);
    QCOMPARE(resultAt(0, 0).red(), 100);
}

void TestAdjustDialog::spinBoxBeyondTheSliderRange() {
    open(HOTPIXEL, greyImage(3, 3, 90));
    auto* spin = child<QSpinBox>("hotpixel_value");
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("50"));
    QTest::keyClick(spin, Qt::Key_Return);
    // The box accepts 50 as typed, the slider bounds it to its maximum of 20, and the box then
    // follows the slider back.
    QCOMPARE(child<QScrollBar>("hotpixel_slider")->value(), 20);
    QCOMPARE(spin->value(), 20);
    // Typing into the brightness box adjusts at once.
    auto* brightness = child<QSpinBox>("brightness_value");
    brightness->setValue(-40);
    QCOMPARE(child<QScrollBar>("brightness_silder")->value(), -40);
    // 90 - 40 = 50. The noise level of 20 set above does not show, since a flat page has nothing
    // to smooth.
    QCOMPARE(resultAt(0, 0), QColor(50, 50, 50));
}

void TestAdjustDialog::binariseTable_data() {
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QColor>("input");
    QTest::addColumn<QColor>("expected");
    // Text that is no number counts as threshold 0. Each channel is judged by itself: above the
    // threshold it becomes 255, otherwise 0, so here only the red of 0 stays dark.
    QTest::newRow("empty is 0") << "" << QColor(0, 1, 200) << QColor(0, 255, 255);
    QTest::newRow("not a number is 0") << "abc" << QColor(0, 1, 200) << QColor(0, 255, 255);
    // The threshold itself still counts as dark: 100 gives 0 and 101 gives 255.
    QTest::newRow("100") << "100" << QColor(100, 101, 0) << QColor(0, 255, 0);
    QTest::newRow("255 is all black") << "255" << QColor(255, 254, 0) << QColor(0, 0, 0);
    // A negative threshold is taken as it is and not raised to 0, so even a channel of 0 lies
    // above it.
    QTest::newRow("below 0 is all white") << "-5" << QColor(0, 1, 200) << QColor(255, 255, 255);
}

void TestAdjustDialog::binariseTable() {
    QFETCH(QString, threshold);
    QFETCH(QColor, input);
    QFETCH(QColor, expected);
    open(COLOR_CORRECT, rowImage({input}));
    child<QLineEdit>("thred")->setText(threshold);
    QTest::mouseClick(child<QPushButton>("bw"), Qt::LeftButton);
    QCOMPARE(resultAt(0, 0), expected);
    const std::unique_ptr<PageFile> file = saveAndRead();
    QVERIFY(file && file->loaded());
    QCOMPARE(file->pixel(0, 0), expected);
}

void TestAdjustDialog::binarisedBaseStaysThroughResetAndAdjustments() {
    // Several tabs are enabled before open() adds its own, so the controls of all three belong to
    // one session on the same page.
    m_dialog->setTabEnable(COLOR_CORRECT);
    m_dialog->setTabEnable(GAMMA);
    open(BANDC, rowImage({QColor(0, 1, 200)}));
    QTest::mouseClick(child<QPushButton>("bw"), Qt::LeftButton);
    QCOMPARE(resultAt(0, 0), QColor(0, 255, 255));
    child<QScrollBar>("brightness_silder")->setValue(-10);
    QCOMPARE(resultAt(0, 0), QColor(0, 245, 245));
    QTest::mouseClick(child<QPushButton>("reset"), Qt::LeftButton);
    // Reset takes back the brightening but returns to the binarised image, not to the (0, 1, 200)
    // of the file: a binarisation becomes the new base.
    QCOMPARE(resultAt(0, 0), QColor(0, 255, 255));
    // The threshold text stays.
    child<QLineEdit>("thred")->setText(QStringLiteral("7"));
    QTest::mouseClick(child<QPushButton>("reset"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>("thred")->text(), QStringLiteral("7"));
}

void TestAdjustDialog::resetReturnsToTheBase() {
    const QImage base = rowImage({QColor(10, 120, 240), QColor(60, 60, 60)});
    m_dialog->setTabEnable(SHARPENING);
    m_dialog->setTabEnable(HOTPIXEL);
    m_dialog->setTabEnable(GAMMA);
    open(BANDC, base);
    child<QScrollBar>("brightness_silder")->setValue(30);
    child<QScrollBar>("contrast_slider")->setValue(-20);
    child<QScrollBar>("gamma_slider")->setValue(170);
    child<QScrollBar>("hotpixel_slider")->setValue(4);
    child<QSlider>("sharpen_slider")->setValue(3);
    // Guards the checks below: had the controls left the page unchanged, reset would have nothing
    // to prove.
    QVERIFY(settled()->getCurImage() != base);
    QTest::mouseClick(child<QPushButton>("reset"), Qt::LeftButton);
    QCOMPARE(child<QScrollBar>("brightness_silder")->value(), 0);
    QCOMPARE(child<QSpinBox>("brightness_value")->value(), 0);
    QCOMPARE(child<QScrollBar>("contrast_slider")->value(), 0);
    QCOMPARE(child<QScrollBar>("gamma_slider")->value(), 100);
    QCOMPARE(child<QDoubleSpinBox>("gamma_value")->value(), 1.0);
    QCOMPARE(child<QSlider>("sharpen_slider")->value(), 0);
    QCOMPARE(child<QScrollBar>("hotpixel_slider")->value(), 0);
    QCOMPARE(child<QSpinBox>("hotpixel_value")->value(), 0);
    QCOMPARE(settled()->getCurImage(), base);
    // The pixmap holds the page at full size, so it can be compared pixel by pixel once converted
    // to the base's format; a QImage comparison of different formats would not do.
    QCOMPARE(QImage(child<QLabel>("imageBox")->pixmap().toImage().convertToFormat(QImage::Format_RGB888)),
             base);
}

void TestAdjustDialog::saveWritesTheResultIntoTheCache() {
    const QImage base = rowImage({QColor(1, 2, 3), QColor(250, 128, 7), QColor(0, 0, 0)});
    open(BANDC, base);
    QSignalSpy saved(m_dialog.get(), &AdvanceImageProcessing::sign_advanceimage_processing);
    // What the main window does inside the signal: the file is complete and getCurImage is the result.
    QImage shownBySlot;
    bool completeAtSignal = false;
    // The slot runs inside the signal and keeps what it finds in locals of this function for the
    // checks after settle(). It holds them by reference; the connection ends when cleanup()
    // destroys the dialog.
    connect(m_dialog.get(), &AdvanceImageProcessing::sign_advanceimage_processing, this,
            [&](const QString& path) {
                shownBySlot = m_dialog->getCurImage();
                const PageFile file(path);
                completeAtSignal =
                    file.loaded() && file.width() == 3 && file.pixel(1, 0) == QColor(250, 128, 7);
            });
    QTest::mouseClick(child<QPushButton>("saveImage"), Qt::LeftButton);
    QVERIFY(settle());
    QCOMPARE(saved.count(), 1);
    const QString path = saved.at(0).at(0).toString();
    // The numbering starts at 0 because init() has removed the cache folder.
    QCOMPARE(path, cacheFolder() + QStringLiteral("/cache_0.bmp"));
    QVERIFY(completeAtSignal);
    QCOMPARE(shownBySlot, base);
    QVERIFY(!settled()->isVisible());
    const PageFile file(path);
    // Checks the bytes themselves, so a file that merely carries the name .bmp would not pass.
    QCOMPARE(file.bytes().left(2), QByteArray("BM"));
    QCOMPARE(file.bpp(), 24);
    for (int x = 0; x < 3; ++x)
        QCOMPARE(file.pixel(x, 0), base.pixelColor(x, 0));
    // The result is still there for the main window after the close.
    QCOMPARE(settled()->getCurImage(), base);

    // The next save takes the next number.
    open(GAMMA, base);
    child<QScrollBar>("gamma_slider")->setValue(200);
    QTest::mouseClick(child<QPushButton>("saveImage"), Qt::LeftButton);
    QVERIFY(settle());
    QCOMPARE(saved.count(), 2);
    QCOMPARE(saved.at(1).at(0).toString(), cacheFolder() + QStringLiteral("/cache_1.bmp"));
    // Gamma 2.0 turns 250, 128 and 7 into 245.1, 64.3 and 0.2, rounded to 245, 64 and 0.
    QCOMPARE(PageFile(saved.at(1).at(0).toString()).pixel(1, 0), QColor(245, 64, 0));
    // The full listing also shows that neither save left another file beside the two.
    QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files), (QStringList{"cache_0.bmp", "cache_1.bmp"}));
}

void TestAdjustDialog::saveAfterAnAdjustmentAndAReset() {
    const QImage base = rowImage({QColor(30, 60, 90)});
    open(BANDC, base);
    child<QScrollBar>("brightness_silder")->setValue(70);
    QTest::mouseClick(child<QPushButton>("reset"), Qt::LeftButton);
    const std::unique_ptr<PageFile> file = saveAndRead();
    QVERIFY(file && file->loaded());
    // The brightened page would be (100, 130, 160); saving after a reset has to write the base
    // instead.
    QCOMPARE(file->pixel(0, 0), QColor(30, 60, 90));
    QCOMPARE(settled()->getCurImage(), base);
}

void TestAdjustDialog::saveKeepsTheResolutionAndTheGrey_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    QTest::addColumn<int>("bpp");
    QTest::newRow("grey JPEG") << "grey"
                               << "page.jpg" << 300 << 300 << 8;
    QTest::newRow("grey JPEG, unequal axes") << "grey"
                                             << "page.jpg" << 200 << 300 << 8;
    // The depth follows the kind of page, not its content: a colour page whose pixels all happen
    // to be grey stays at 24 bits.
    QTest::newRow("colour JPEG of grey content") << "colour"
                                                 << "page.jpg" << 150 << 600 << 24;
    // A one-bit page comes back with eight bits, which can hold the grey of 10 that brightening
    // makes of its black.
    QTest::newRow("line art TIFF") << "line art"
                                   << "page.tif" << 300 << 600 << 8;
    // Eight bits as well, but with colours in its palette, so the result needs 24.
    QTest::newRow("colour palette BMP") << "palette"
                                        << "page.bmp" << 600 << 100 << 24;
}

void TestAdjustDialog::saveKeepsTheResolutionAndTheGrey() {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    // Odd sides and a pattern that no flip or shift maps onto itself.
    const int w = 37;
    const int h = 23;
    // The palette page has eight bits like the grey one; the two differ only in the palette built
    // below.
    const int bpp = kind == "line art" ? 1 : kind == "colour" ? 24 : 8;
    FreeImageBitmap page(FreeImage_Allocate(w, h, bpp));
    QVERIFY(page);
    if (bpp <= 8) {
        RGBQUAD* palette = FreeImage_GetPalette(page.get());
        for (int i = 0; i < (1 << bpp); ++i) {
            // With one bit the two entries are 0 and 255, black and white; with eight bits entry i
            // is the level i. The palette kind inverts green, so its entry 30 is (30, 225, 30), no
            // longer grey.
            const int level = bpp == 1 ? 255 * i : i;
            palette[i].rgbRed = BYTE(level);
            palette[i].rgbGreen = BYTE(kind == "palette" ? 255 - level : level);
            palette[i].rgbBlue = BYTE(level);
        }
    }
    for (int y = 0; y < h; ++y) {
        // FreeImage keeps the bottom row first, so row y counted from the top is scan line h - 1 -
        // y.
        BYTE* line = FreeImage_GetScanLine(page.get(), h - 1 - y);
        for (int x = 0; x < w; ++x) {
            // The values run from 20 to 219, so the brightening by 10 below never meets the limit
            // of 255 on the grey pages.
            const int value = (x * 7 + y * 13) % 200 + 20;
            // One-bit rows pack eight pixels to a byte with the leftmost in the highest bit: x =
            // 10 lies in byte 1 under the mask 0x20. A freshly allocated bitmap is zeroed, so
            // setting the white bits is enough.
            if (bpp == 1)
                line[x / 8] = BYTE(line[x / 8] | (value > 120 ? 0x80 >> (x % 8) : 0));
            else if (bpp == 8)
                line[x] = BYTE(value);
            else
                line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = BYTE(value);
        }
    }
    // FreeImage counts dots per metre: 300 dpi is 300 / 0.0254 = 11811.
    FreeImage_SetDotsPerMeterX(page.get(), unsigned(qRound(dpiX / 0.0254)));
    FreeImage_SetDotsPerMeterY(page.get(), unsigned(qRound(dpiY / 0.0254)));
    const QString path = m_files.filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(FreeImage_Save(FreeImage_GetFIFFromFilename(encoded.constData()), page.get(), encoded.constData(),
                           0));
    // The page is read back because its file may differ from the bitmap: JPEG changes pixel
    // values, and a format may round the resolution. The checks below compare with what the file
    // holds.
    const PageFile written(path);
    QVERIFY(written.loaded());

    m_dialog->setTabEnable(BANDC);
    m_dialog->setCurImage(path);
    m_dialog->show();
    child<QScrollBar>("brightness_silder")->setValue(10);
    const QImage adjusted = settled()->getCurImage();
    const std::unique_ptr<PageFile> file = saveAndRead();
    QVERIFY(file && file->loaded());
    // QTEST compares with the column of the current row, the depth expected after saving; the
    // local bpp is the depth of the page before it.
    QTEST(file->bpp(), "bpp");
    // With eight bits the file must be plain grey with black at 0, not a page with a palette of
    // colours.
    if (file->bpp() == 8)
        QCOMPARE(FreeImage_GetColorType(file->bitmap()), FIC_MINISBLACK);
    // The page's resolution along each axis, as the page file holds it.
    QCOMPARE(file->dpmX(), written.dpmX());
    QCOMPARE(file->dpmY(), written.dpmY());
    // Back in dots per inch, rounding absorbs what the whole numbers per metre lose.
    QCOMPARE(qRound(file->dpmX() * 0.0254), dpiX);
    QCOMPARE(qRound(file->dpmY() * 0.0254), dpiY);
    // And the result, pixel by pixel.
    QCOMPARE(QSize(file->width(), file->height()), QSize(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            QCOMPARE(file->pixel(x, y), adjusted.pixelColor(x, y));
    // Pixel (1, 0) was drawn as 27, which is black in the line art, so adding 10 stays within the
    // range. The palette page is left out because its channels differ and no single grey describes
    // it.
    if (kind != "palette")
        QCOMPARE(adjusted.pixelColor(1, 0).red(), written.grey(1, 0) + 10);
}

void TestAdjustDialog::failedSaveIsShownAndRecordsNothing() {
    // A file where the cache folder belongs: nothing can be written.
    {
        // The inner block closes the file before the dialog tries to use its path as a folder.
        QFile blocker(cacheFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    open(BANDC, rowImage({QColor(10, 20, 30)}));
    child<QScrollBar>("brightness_silder")->setValue(5);
    QSignalSpy saved(m_dialog.get(), &AdvanceImageProcessing::sign_advanceimage_processing);
    // Set up before the click, as the warning is answered while settle() runs the event loop.
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    QTest::mouseClick(child<QPushButton>("saveImage"), Qt::LeftButton);
    QVERIFY(settle());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Warning);
    QVERIFY2(answerer.seen().at(0).text.contains(cacheFolder()), qPrintable(answerer.seen().at(0).text));
    // The dialog stays open with the adjustment, so nothing is lost.
    QVERIFY(settled()->isVisible());
    QCOMPARE(resultAt(0, 0), QColor(15, 25, 35));

    // Once the folder can be made, Save works.
    QVERIFY(QFile::remove(cacheFolder()));
    // Saves without opening the page again, so the file can only hold (15, 25, 35) if the failed
    // attempt kept the adjustment.
    const std::unique_ptr<PageFile> file = saveAndRead();
    QVERIFY(file && file->loaded());
    QCOMPARE(file->pixel(0, 0), QColor(15, 25, 35));
}

void TestAdjustDialog::failedWriteLeavesNoCacheFile() {
    // The folder is fine but the file cannot be written whole: a file-size limit stands in for a full disk
    // (it holds for every user, root included).
    open(BANDC, greyImage(100, 100, 40));
    QSignalSpy saved(m_dialog.get(), &AdvanceImageProcessing::sign_advanceimage_processing);
    MessageBoxAnswerer answerer;
    answerer.clickStandard(QMessageBox::Ok);
    rlimit original{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, as it does on a full disk.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit stays, so the old value can be set again
    // without special rights.
    rlimit small = original;
    // The page has 100 x 100 pixels and takes at least 10000 bytes even at one byte each, so 1000
    // bytes cut the write off partway.
    small.rlim_cur = 1000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QTest::mouseClick(child<QPushButton>("saveImage"), Qt::LeftButton);
    QVERIFY(settle());
    // The limit holds for the whole process, the worker included, so it is lifted only once
    // settle() has seen the save end. It goes before the checks, which may leave the function, and
    // before the second save, which has to succeed.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &original), 0);
    signal(SIGXFSZ, previousHandler);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY2(answerer.seen().at(0).text.contains(QStringLiteral("cache_0.bmp")),
             qPrintable(answerer.seen().at(0).text));
    QVERIFY(settled()->isVisible());
    // Neither the cache file nor a half-written temporary is left behind.
    QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    const std::unique_ptr<PageFile> file = saveAndRead();
    QVERIFY(file && file->loaded());
    QCOMPARE(file->width(), 100);
}

void TestAdjustDialog::escapeAndCancelCloseWithoutSaving() {
    QSignalSpy saved(m_dialog.get(), &AdvanceImageProcessing::sign_advanceimage_processing);
    open(GAMMA, greyImage(3, 3, 100));
    child<QScrollBar>("gamma_slider")->setValue(150);
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    QVERIFY(!settled()->isVisible());
    // Escape cleaned up like a close: tab gone, controls neutral.
    QVERIFY(!child<QTabWidget>("tabWidget")->isTabEnabled(GAMMA));
    QCOMPARE(child<QScrollBar>("gamma_slider")->value(), 100);
    open(GAMMA, greyImage(3, 3, 100));
    QTest::mouseClick(child<QPushButton>("cancel"), Qt::LeftButton);
    QVERIFY(!settled()->isVisible());
    QCOMPARE(saved.count(), 0);
    // Since init() removed the folder, its absence shows that neither way of leaving wrote
    // anything.
    QVERIFY(!QFileInfo::exists(cacheFolder()));
}

void TestAdjustDialog::deskewPreviewShowsTheUprightRegion() {
    // A dark block turned by 10 degrees, marker in its top-left corner, drawn in blue-green-red.
    const cv::Mat page = RegionFixtures::blockPage({400, 300}, {200, 120}, {200, 150}, 10.0);
    const QString path = m_files.filePath(QStringLiteral("tilted.png"));
    QVERIFY(cv::imwrite(QFile::encodeName(path).toStdString(), page));
    m_dialog->setTabEnable(COLOR_CORRECT);
    m_dialog->setTabEnable(BANDC);
    m_dialog->setCurImage(path);
    m_dialog->show();
    // Darkened first, so that the result and the base image differ.
    child<QScrollBar>("brightness_silder")->setValue(-30);
    const QImage adjusted = settled()->getCurImage();
    QTest::mouseClick(child<QPushButton>("jiupian"), Qt::LeftButton);
    const QImage preview =
        child<QLabel>("imageBox")->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
    // The region found in the base image, cut from the result: what the region routines give for them.
    cv::Mat result = page.clone();
    // The type stays (-1), the factor is 1 and 30 is subtracted with the result held at 0 or
    // above, which is what the dialog's brightness of -30 does.
    result.convertTo(result, -1, 1.0, -30.0);
    cv::Mat grey;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    unsigned char* buffer = nullptr;
    cv::Rect rect;
    PackedGeometry geometry;
    // The grey matrix comes from the untouched page and the colours from the darkened one: the
    // first decides where the region lies, the second what is cut out.
    QCOMPARE(FindROI_1(result, grey, &buffer, rect, &geometry), 0);
    const cv::Mat region = RegionFixtures::unpack(buffer, geometry);
    QCOMPARE(preview.size(), QSize(region.cols, region.rows));
    for (int y = 0; y < region.rows; ++y)
        for (int x = 0; x < region.cols; ++x) {
            const cv::Vec3b want = region.at<cv::Vec3b>(y, x);
            QCOMPARE(preview.pixelColor(x, y), QColor(want[2], want[1], want[0]));
        }
    // The block was drawn 200 x 120 before it was turned; finding and turning it back may cost or
    // add up to three pixels a side.
    QVERIFY2(qAbs(preview.width() - 200) <= 3 && qAbs(preview.height() - 120) <= 3,
             qPrintable(QStringLiteral("%1 x %2").arg(preview.width()).arg(preview.height())));
    // Upright, the marker top left, the block's grey elsewhere.
    const cv::Mat shown(preview.height(), preview.width(), CV_8UC3, const_cast<uchar*>(preview.constBits()),
                        size_t(preview.bytesPerLine()));
    // The matrix looks at the preview's own pixels without copying them and takes the row step
    // from the image, because a QImage pads its rows to four bytes.
    const cv::Point2d marker = RegionFixtures::markerPosition(shown);
    QVERIFY2(marker.x > 0 && marker.x < 0.3 && marker.y > 0 && marker.y < 0.4,
             qPrintable(QStringLiteral("marker at %1, %2").arg(marker.x).arg(marker.y)));
    // Ten pixels in from the corner opposite the marker lies plain block, darkened by 30 like the
    // rest of the result.
    QCOMPARE(preview.pixelColor(preview.width() - 10, preview.height() - 10).green(),
             int(RegionFixtures::BlockGrey) - 30);
    // Shown only: the result is still the darkened page, and Save writes that.
    QCOMPARE(settled()->getCurImage(), adjusted);
    const std::unique_ptr<PageFile> file = saveAndRead();
    QVERIFY(file && file->loaded());
    QCOMPARE(file->width(), 400);
    QCOMPARE(file->height(), 300);
}

void TestAdjustDialog::deskewPreviewWithoutRegionClearsThePreview() {
    // Square: the outline of the whole image is not narrower than the image less 5 pixels.
    const QImage white = greyImage(60, 60, 255);
    open(COLOR_CORRECT, white);
    QTest::mouseClick(child<QPushButton>("jiupian"), Qt::LeftButton);
    QVERIFY(child<QLabel>("imageBox")->pixmap().isNull());
    // The preview alone is emptied; the result stays, ready for another adjustment or a save.
    QCOMPARE(settled()->getCurImage(), white);
}

void TestAdjustDialog::unreadableFileThroughEveryControl() {
    const QString path = m_files.filePath(QStringLiteral("broken.bmp"));
    {
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The first two letters are a bitmap's signature, so a look at the start of the file is
        // not enough to turn it away.
        broken.write("BM this is no bitmap at all");
    }
    QSignalSpy saved(m_dialog.get(), &AdvanceImageProcessing::sign_advanceimage_processing);
    for (int tab : {COLOR_CORRECT, GAMMA, SHARPENING, HOTPIXEL, BANDC})
        m_dialog->setTabEnable(tab);
    m_dialog->setCurImage(path);
    m_dialog->show();
    QVERIFY(settled()->getCurImage().isNull());
    auto* box = child<QLabel>("imageBox");
    QVERIFY2(box->text().contains(path), qPrintable(box->text()));

    child<QScrollBar>("brightness_silder")->setValue(40);
    child<QSpinBox>("contrast_value")->setValue(-40);
    child<QScrollBar>("gamma_slider")->setValue(30);
    // The drag has a path of its own, with the work put off until the release, so it is tried
    // without a page as well.
    child<QScrollBar>("gamma_slider")->setSliderDown(true);
    child<QScrollBar>("gamma_slider")->setValue(60);
    child<QScrollBar>("gamma_slider")->setSliderDown(false);
    for (int level : {3, -4, 0})
        child<QSlider>("sharpen_slider")->setValue(level);
    child<QScrollBar>("hotpixel_slider")->setValue(7);
    child<QLineEdit>("thred")->setText(QStringLiteral("90"));
    for (const char* button : {"bw", "jiupian", "jiupian_3", "reset"})
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    QVERIFY(settled()->getCurImage().isNull());
    QVERIFY(settled()->isVisible());
    // With no result there is nothing to write: no signal comes and no file appears, yet the
    // dialog closes. A failed write, in contrast, leaves it open.
    QTest::mouseClick(child<QPushButton>("saveImage"), Qt::LeftButton);
    QVERIFY(settle());
    QCOMPARE(saved.count(), 0);
    QVERIFY(!settled()->isVisible());
    QVERIFY(!QFileInfo::exists(cacheFolder() + QStringLiteral("/cache_0.bmp")));

    // A missing file the same way; then a good file works again.
    m_dialog->setCurImage(m_files.filePath(QStringLiteral("missing.png")));
    // The earlier failure must not linger and neither may an old page: the missing file leaves no
    // result, and the good file after it clears the message.
    QVERIFY(settled()->getCurImage().isNull());
    open(BANDC, rowImage({QColor(9, 9, 9)}));
    QVERIFY(box->text().isEmpty());
    QCOMPARE(resultAt(0, 0), QColor(9, 9, 9));
}

void TestAdjustDialog::workIsShownBusyAndQueuedInOrder() {
    const QImage base = rowImage({QColor(100, 50, 200), QColor(20, 220, 128)});
    // open() waits until the page is shown, which would skip the very state tested here, so the
    // steps are done one by one.
    const QString path = writeImage(m_files.path(), QStringLiteral("page.png"), base);
    QSignalSpy busy(m_dialog.get(), &AdvanceImageProcessing::busyChanged);
    m_dialog->setTabEnable(COLOR_CORRECT);
    m_dialog->setTabEnable(BANDC);
    m_dialog->setCurImage(path);
    m_dialog->show();
    // Asked for, not shown yet (that takes the event loop): the dialog says it is busy.
    QVERIFY(m_dialog->isBusy());
    QVERIFY(m_dialog->property("busy").toBool());
    QCOMPARE(m_dialog->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(busy.count(), 1);
    QVERIFY(m_dialog->getCurImage().isNull());
    QVERIFY(settle());
    // One change to busy and one back, with nothing in between, although the work passes through a
    // worker.
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    QCOMPARE(m_dialog->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(m_dialog->getCurImage(), base);

    // Asked while busy, the controls' work is done in order, as one after the other: a brightening (the
    // second value replaces the first), a binarisation of the base image (not of the brightened result),
    // then Save, which writes the binarised image.
    QSignalSpy saved(m_dialog.get(), &AdvanceImageProcessing::sign_advanceimage_processing);
    // Taken with findChild() because child() would wait until the dialog is idle, and the requests
    // below would never stand in the queue together.
    auto* brightness = m_dialog->findChild<QScrollBar*>(QStringLiteral("brightness_silder"));
    brightness->setValue(60);
    QVERIFY(m_dialog->isBusy());
    brightness->setValue(100);
    m_dialog->findChild<QLineEdit*>(QStringLiteral("thred"))->setText(QStringLiteral("128"));
    m_dialog->findChild<QPushButton*>(QStringLiteral("bw"))->click();
    m_dialog->findChild<QPushButton*>(QStringLiteral("saveImage"))->click();
    QVERIFY(m_dialog->isBusy());
    // The signal needs the event loop, which has not run since the click, so it cannot have come
    // yet.
    QCOMPARE(saved.count(), 0);
    QVERIFY(settle());
    QCOMPARE(saved.count(), 1);
    const PageFile file(saved.at(0).at(0).toString());
    QVERIFY(file.loaded());
    // Threshold 128 on the base (100, 50, 200) leaves only blue above it. Brightened by 100 the
    // pixel would be (200, 150, 255) and come out white. In the second pixel the blue of 128 is
    // not above the threshold and becomes 0.
    QCOMPARE(file.pixel(0, 0), QColor(0, 0, 255));
    QCOMPARE(file.pixel(1, 0), QColor(0, 255, 0));
    QCOMPARE(m_dialog->getCurImage(), rowImage({QColor(0, 0, 255), QColor(0, 255, 0)}));
    // What the page view is handed: the same pixels, already in its 32-bit form.
    QCOMPARE(m_dialog->savedImage().format(), QImage::Format_RGB32);
    QCOMPARE(m_dialog->savedImage().convertToFormat(QImage::Format_RGB888), m_dialog->getCurImage());
    QVERIFY(!m_dialog->isVisible());
}

void TestAdjustDialog::cancelWhileBusyShowsNothingMore() {
    const QImage base = rowImage({QColor(30, 60, 90)});
    open(BANDC, base);
    QSignalSpy saved(m_dialog.get(), &AdvanceImageProcessing::sign_advanceimage_processing);
    auto* brightness = m_dialog->findChild<QScrollBar*>(QStringLiteral("brightness_silder"));
    auto* save = m_dialog->findChild<QPushButton*>(QStringLiteral("saveImage"));
    auto* cancel = m_dialog->findChild<QPushButton*>(QStringLiteral("cancel"));
    // Cancelled while the brightening is computed (or waits to be shown): it is never shown.
    brightness->setValue(50);
    QVERIFY(m_dialog->isBusy());
    cancel->click();
    QVERIFY(!m_dialog->isVisible());
    // Cancelling closes the window at once but may leave the worker running; only when it is idle
    // does an unchanged result prove that the brightening was dropped.
    QVERIFY(settle());
    QCOMPARE(m_dialog->getCurImage(), base);
    QCOMPARE(saved.count(), 0);

    // A Save asked for is not cut short: Save and Cancel wait for it, Escape and a close are refused,
    // and the dialog closes itself once the file is written.
    open(BANDC, base);
    brightness->setValue(50);
    save->click();
    QVERIFY(!save->isEnabled() && !cancel->isEnabled());
    // A disabled button ignores click(), so this adds no second save; the signal count and the
    // single cache file below confirm it.
    save->click();
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    m_dialog->close();
    QVERIFY(m_dialog->isVisible());
    QVERIFY(settle());
    QCOMPARE(saved.count(), 1);
    // 30, 60 and 90 plus 50: the brightening asked for just before the save is in the file, so the
    // save waited for it.
    QCOMPARE(PageFile(saved.at(0).at(0).toString()).pixel(0, 0), QColor(80, 110, 140));
    QVERIFY(!m_dialog->isVisible());
    // The dialog is used again for the next page, so the buttons locked during the save have to
    // come back.
    QVERIFY(save->isEnabled() && cancel->isEnabled());
    QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files), QStringList{"cache_0.bmp"});
}

void TestAdjustDialog::previewPaintsWhatAScaledLabelPaints() {
    // Fine stripes and a gradient: a smoothing other than the label's own shows at once.
    QImage page(1003, 1417, QImage::Format_RGB32);
    // Green repeats every three columns and blue every four rows, finer than the reduction to 261
    // x 370 can keep, so the smoothing decides nearly every pixel.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            page.setPixel(x, y, qRgb((x * 255) / page.width(), (x % 3) * 120, ((y / 2) % 2) * 200));
    const QPixmap pixmap = QPixmap::fromImage(page);
    QWidget frame;
    // A style sheet without a selector also reaches the children, so both labels are painted under
    // the same translucent background.
    frame.setStyleSheet(QStringLiteral("background-color: rgba(97, 189, 255, 100)"));
    // The labels are declared after their parent and so are destroyed before it; a parent
    // destroyed first would try to delete them from the stack.
    QLabel plain(&frame);
    PreviewLabel preview(&frame);
    for (QLabel* label : {&plain, static_cast<QLabel*>(&preview)}) {
        label->setScaledContents(true);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(0, 0, 261, 370);
    }
    plain.setPixmap(pixmap);
    // The copy has to be made in device pixels: at ratio 2 it is 522 x 740 for the same label, and
    // any other size would not be painted.
    preview.setPreview(pixmap, PreviewLabel::stretched(page, QSize(261, 370) * preview.devicePixelRatio()));
    frame.show();
    QVERIFY(preview.paintsFittedCopy());
    QCOMPARE(preview.grab().toImage(), plain.grab().toImage());
    // At another size the copy does not fit: the label stretches the pixmap itself, as a label does.
    plain.resize(200, 300);
    preview.resize(200, 300);
    QVERIFY(!preview.paintsFittedCopy());
    QCOMPARE(preview.grab().toImage(), plain.grab().toImage());

    // The dialog hands its preview the copy with every result it shows, and it paints what a label would.
    open(BANDC, page.convertToFormat(QImage::Format_RGB888));
    // The page's shape gives a preview of 261 x 370 here as well: 370 * 1003 / 1417 = 261.9, cut
    // to 261.
    auto* box = child<PreviewLabel>("imageBox");
    QVERIFY(box->paintsFittedCopy());
    for (int value : {40, -25}) {
        child<QScrollBar>("brightness_silder")->setValue(value);
        QVERIFY(settle());
        QVERIFY(box->paintsFittedCopy());
        // A plain label with the same parent, place and pixmap serves as the reference; sharing
        // the parent gives it the same style sheet as the preview.
        QLabel label(child<QWidget>("imageBox_widget"));
        label.setScaledContents(true);
        label.setAlignment(Qt::AlignCenter);
        label.setGeometry(box->geometry());
        label.setPixmap(box->pixmap());
        QCOMPARE(box->grab().toImage(), label.grab().toImage());
    }
    m_dialog->setTabEnable(COLOR_CORRECT);
    child<QPushButton>("bw")->click();
    QVERIFY(settle());
    QVERIFY(box->paintsFittedCopy());
}

void TestAdjustDialog::conversionsToPictures() {
    cv::Mat grey(2, 3, CV_8UC1);
    // A new matrix has no gaps between its rows, so one index runs through both. The last value,
    // 200, belongs to column 2 of row 1.
    for (int i = 0; i < 6; ++i)
        grey.data[i] = uchar(40 * i);
    const QImage indexed = cvMat2QImage(grey);
    QCOMPARE(indexed.format(), QImage::Format_Indexed8);
    QCOMPARE(indexed.colorCount(), 256);
    QCOMPARE(indexed.color(77), qRgb(77, 77, 77));
    QCOMPARE(indexed.pixelIndex(2, 1), 200);

    // Blue-green-red in, red-green-blue out; a view with a row step of its own.
    cv::Mat wide(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
    wide.at<cv::Vec3b>(1, 2) = cv::Vec3b(10, 20, 30);
    // The view starts at the pixel set above, and its rows are 9 bytes long but still 18 bytes
    // apart. A conversion that took the width for the step would read the second row wrongly.
    const QImage colour = cvMat2QImage(wide(cv::Rect(2, 1, 3, 2)));
    QCOMPARE(colour.size(), QSize(3, 2));
    QCOMPARE(colour.pixelColor(0, 0), QColor(30, 20, 10));
    QCOMPARE(colour.pixelColor(2, 1), QColor(3, 2, 1));
    // Overwriting the source shows whether the picture still points into it.
    wide.setTo(cv::Scalar::all(0));
    QCOMPARE(colour.pixelColor(0, 0), QColor(30, 20, 10)); // a copy of its own

    cv::Mat alpha(1, 1, CV_8UC4, cv::Scalar(10, 20, 30, 40));
    QCOMPARE(cvMat2QImage(alpha).format(), QImage::Format_ARGB32);
    QCOMPARE(cvMat2QImage(alpha).pixel(0, 0), qRgba(30, 20, 10, 40));

    // Sixteen-bit samples, two channels and an empty matrix have no counterpart among the pictures
    // made here; the answer is a null image that callers can test for.
    QVERIFY(cvMat2QImage(cv::Mat(2, 2, CV_16UC1, cv::Scalar(1))).isNull());
    QVERIFY(cvMat2QImage(cv::Mat(2, 2, CV_8UC2, cv::Scalar(1))).isNull());
    QVERIFY(cvMat2QImage(cv::Mat()).isNull());
}

void TestAdjustDialog::conversionsToMatrices() {
    QImage indexed(2, 1, QImage::Format_Indexed8);
    // setPixel() refuses an index beyond the colour table, so the table needs its size before the
    // pixels are set.
    indexed.setColorCount(256);
    indexed.setPixel(0, 0, 5);
    indexed.setPixel(1, 0, 250);
    const cv::Mat grey = QImage2cvMat(indexed);
    QCOMPARE(grey.type(), CV_8UC1);
    // The index itself becomes the grey value; the colours in the table, not filled in here, play
    // no part.
    QCOMPARE(int(grey.at<uchar>(0, 1)), 250);

    QImage argb(1, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(30, 20, 10, 40));
    const cv::Mat four = QImage2cvMat(argb);
    QCOMPARE(four.type(), CV_8UC4);
    QCOMPARE(four.at<cv::Vec4b>(0, 0), cv::Vec4b(10, 20, 30, 40));
    // There and back again, the alpha of 40 included.
    QCOMPARE(cvMat2QImage(four).pixel(0, 0), qRgba(30, 20, 10, 40));

    // Red-green-blue becomes four channels, red and blue swapped, opaque.
    QImage rgb(1, 1, QImage::Format_RGB888);
    rgb.setPixelColor(0, 0, QColor(30, 20, 10));
    const cv::Mat swapped = QImage2cvMat(rgb);
    QCOMPARE(swapped.type(), CV_8UC4);
    QCOMPARE(swapped.at<cv::Vec4b>(0, 0), cv::Vec4b(10, 20, 30, 255));

    // One-bit pictures are not converted; they give an empty matrix, as a null picture does.
    QVERIFY(QImage2cvMat(QImage(4, 4, QImage::Format_Mono)).empty());
    QVERIFY(QImage2cvMat(QImage()).empty());
}

void TestAdjustDialog::textsFitTheirWidgets_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("as built") << false;
    QTest::newRow("English") << true;
}

void TestAdjustDialog::textsFitTheirWidgets() {
    QFETCH(bool, english);
    // The translator is installed before the dialog is built, because the texts are set during
    // construction. For the same reason the test makes a dialog of its own: m_dialog already
    // exists with the texts as built.
    QTranslator translator;
    if (english)
        QVERIFY(installEnglish(translator));
    AdvanceImageProcessing dialog(nullptr);
    // Disabled tabs have empty titles, so all five are enabled to have their texts in place.
    for (int tab = 0; tab < 5; ++tab)
        dialog.setTabEnable(tab);
    // Shown before measuring, so that the layouts have given the widgets their widths.
    dialog.show();
    const QStringList tooNarrow = textsTooNarrow(&dialog);
    QVERIFY2(tooNarrow.isEmpty(), qPrintable(tooNarrow.join('\n')));
    if (english) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Image adjustment"));
        QCOMPARE(dialog.findChild<QTabWidget*>()->tabText(COLOR_CORRECT),
                 QStringLiteral("Colour correction"));
        // Taken out again so that nothing built afterwards comes up in English.
        QCoreApplication::removeTranslator(&translator);
    }
}

// Makes the QApplication that widgets need and runs the tests. The class uses Q_OBJECT inside a
// .cpp, so its moc code is included below, after the class is complete.
QTEST_MAIN(TestAdjustDialog)
#include "test_adjustdialog.moc"
