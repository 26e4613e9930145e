#include "AdjustFixtures.h"

#include "view/imagemagick.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <cmath>

using namespace AdjustFixtures;

class TestDeskewWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void formAndControls();
    void fitRule_data();
    void fitRule();
    void angleControlsFollowEachOther();
    void okHandsOverTheAngleCancelDoesNot();
    void previewTurnsClockwiseAboutTheCentre_data();
    void previewTurnsClockwiseAboutTheCentre();
    void unloadablePageHasNoPicture();
    void pageLoadsInTheWorkerAndOkWaitsForIt();
    void textsFitTheirWidgets_data();
    void textsFitTheirWidgets();

private:
    QString page(const QString& name, const QImage& image) { return writeImage(m_files.path(), name, image); }
    QTemporaryDir m_files;
};

namespace {

// Finds by type and object name, at any depth below the window. A miss ends the whole run through
// qFatal, so callers may use the result without a null check.
template <typename T> T* child(QWidget* window, const char* name) {
    T* widget = window->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// The window loads its page in a worker: the tests look once it has shown it.
bool settle(imagemagick& window) {
    QSignalSpy idle(&window, &imagemagick::busyChanged);
    while (window.isBusy())
        if (!idle.wait(20000))
            return false;
    return true;
}

// A portrait page (800 x 1000, shown 320 x 400): blue, with a green block in its top-left corner, a tenth
// of each side (0 .. 80 across, 0 .. 100 down). Not square, so exchanged sides show.
QImage markedPage() {
    QImage image(800, 1000, QImage::Format_RGB888);
    image.fill(QColor(0, 0, 255));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 80; ++x)
            image.setPixelColor(x, y, QColor(0, 255, 0));
    return image;
}

// Allows less than 40 of difference per channel, for scaling and smoothing that blend colours;
// pure red, green and blue are still far apart.
bool near(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

} // namespace

void TestDeskewWindow::initTestCase() {
    QVERIFY(m_files.isValid());
}

void TestDeskewWindow::formAndControls() {
    imagemagick window(nullptr);
    QCOMPARE(window.windowTitle(), QStringLiteral("纠偏"));
    QCOMPARE(window.size(), QSize(440, 529));
    // Equal minimum and maximum sizes mean the user cannot resize the window, which the fixed
    // coordinates in the other tests rely on.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.windowModality(), Qt::ApplicationModal);
    QVERIFY(!window.isVisible());
    auto* slider = child<QSlider>(&window, "horizontalSlider");
    auto* spin = child<QSpinBox>(&window, "spinBox");
    QCOMPARE(slider->minimum(), -30);
    QCOMPARE(slider->maximum(), 30);
    QCOMPARE(spin->minimum(), -30);
    QCOMPARE(spin->maximum(), 30);
    QCOMPARE(window.getrotate(), 0);
    QCOMPARE(child<QLabel>(&window, "label")->styleSheet(), QStringLiteral("border:1px solid red;"));
}

void TestDeskewWindow::fitRule_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QPoint>("frame");
    // The longer side becomes 400 and the other is cut to a whole number: 2480 * 400 / 3508 is
    // about 282.8, so 282. Centring leaves (400 - 282) / 2 = 59 on each side, giving x = 20 + 59 =
    // 79.
    QTest::newRow("portrait A4") << QSize(2480, 3508) << QSize(282, 400) << QPoint(79, 40);
    QTest::newRow("landscape A4") << QSize(3508, 2480) << QSize(400, 282) << QPoint(20, 99);
    QTest::newRow("square") << QSize(1000, 1000) << QSize(400, 400) << QPoint(20, 40);
    // 5 * 400 / 4000 is 0.5, cut to 0, so the picture has no height and sits at y = 40 + 200 =
    // 240. Showing and grabbing such a window must still work.
    QTest::newRow("thin strip") << QSize(4000, 5) << QSize(400, 0) << QPoint(20, 240);
}

void TestDeskewWindow::fitRule() {
    QFETCH(QSize, size);
    QFETCH(QSize, picture);
    QFETCH(QPoint, frame);
    QImage image(size, QImage::Format_RGB888);
    image.fill(Qt::white);
    const QString path = page(QStringLiteral("fit.png"), image);
    imagemagick window(nullptr);
    window.setImage(QFile::encodeName(path).constData());
    QVERIFY(settle(window));
    QCOMPARE(window.pictureSize(), picture);
    QCOMPARE(child<QLabel>(&window, "label")->geometry(), QRect(frame, picture));
    QCOMPARE(child<QLabel>(&window, "label")->text(), QString());
    window.show();
    QVERIFY(!window.grab().isNull());
}

void TestDeskewWindow::angleControlsFollowEachOther() {
    imagemagick window(nullptr);
    auto* slider = child<QSlider>(&window, "horizontalSlider");
    auto* spin = child<QSpinBox>(&window, "spinBox");
    spin->setValue(12);
    QCOMPARE(slider->value(), 12);
    slider->setValue(-7);
    QCOMPARE(spin->value(), -7);
    // Nothing outside -30 .. 30.
    spin->setValue(45);
    QCOMPARE(spin->value(), 30);
    QCOMPARE(slider->value(), 30);
    slider->setValue(-50);
    QCOMPARE(slider->value(), -30);
    QCOMPARE(spin->value(), -30);
    window.show();
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("-45"));
    QTest::keyClick(spin, Qt::Key_Return);
    // What remains of the typed -45 depends on how the spin box validates each key, so only the
    // range and the agreement of both controls are checked.
    QVERIFY(spin->value() >= -30 && spin->value() <= 30);
    QCOMPARE(slider->value(), spin->value());
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(spin->value(), slider->value());
    window.setrotate(9);
    QCOMPARE(window.getrotate(), 9);
    QCOMPARE(spin->value(), 9);
    QTest::mouseClick(child<QPushButton>(&window, "reset"), Qt::LeftButton);
    QCOMPARE(window.getrotate(), 0);
    QCOMPARE(spin->value(), 0);
}

void TestDeskewWindow::okHandsOverTheAngleCancelDoesNot() {
    imagemagick window(nullptr);
    QSignalSpy angles(&window, &imagemagick::mimagemagick);
    const QString path = page(QStringLiteral("ok.png"), markedPage());
    // As the main window uses it.
    window.setImage(QFile::encodeName(path).constData());
    QVERIFY(settle(window));
    window.setrotate(0);
    window.show();
    QTest::mouseClick(child<QPushButton>(&window, "sure"), Qt::LeftButton);
    QCOMPARE(angles.count(), 1);
    QCOMPARE(angles.at(0).at(0).toInt(), 0);
    QVERIFY(!window.isVisible());

    window.setImage(QFile::encodeName(path).constData());
    QVERIFY(settle(window));
    window.setrotate(0);
    window.show();
    child<QSpinBox>(&window, "spinBox")->setValue(-17);
    QTest::mouseClick(child<QPushButton>(&window, "sure"), Qt::LeftButton);
    QCOMPARE(angles.count(), 2);
    QCOMPARE(angles.at(1).at(0).toInt(), -17);

    // Opened again, the angle starts at 0.
    window.setrotate(0);
    window.show();
    QCOMPARE(child<QSpinBox>(&window, "spinBox")->value(), 0);
    child<QSlider>(&window, "horizontalSlider")->setValue(25);
    QTest::mouseClick(child<QPushButton>(&window, "cancel"), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    window.show();
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(angles.count(), 2);
}

void TestDeskewWindow::previewTurnsClockwiseAboutTheCentre_data() {
    QTest::addColumn<int>("angle");
    QTest::newRow("0") << 0;
    QTest::newRow("+10 clockwise") << 10;
    QTest::newRow("-10") << -10;
    QTest::newRow("+20") << 20;
}

void TestDeskewWindow::previewTurnsClockwiseAboutTheCentre() {
    QFETCH(int, angle);
    imagemagick window(nullptr);
    window.setImage(QFile::encodeName(page(QStringLiteral("marked.png"), markedPage())).constData());
    QVERIFY(settle(window));
    window.setrotate(angle);
    window.show();
    const QImage shot = window.grab().toImage();
    // The picture is 320 x 400 about (220, 240); the block's centre lies 144 px left of it and 180 px up,
    // and turns clockwise with the angle.
    const double radians = angle * M_PI / 180.0;
    const double mx = -144 * std::cos(radians) + 180 * std::sin(radians);
    const double my = -144 * std::sin(radians) - 180 * std::cos(radians);
    const QPoint marker(qRound(220 + mx), qRound(240 + my));
    QVERIFY2(
        near(shot.pixelColor(marker), QColor(0, 255, 0)),
        qPrintable(
            QStringLiteral("%1,%2: %3").arg(marker.x()).arg(marker.y()).arg(shot.pixelColor(marker).name())));
    QVERIFY(near(shot.pixelColor(220, 240), QColor(0, 0, 255)));
    if (angle != 0)
        QVERIFY(!near(shot.pixelColor(76, 58), QColor(0, 255, 0)));
    // The red frame stays on the unturned outline, 60 .. 379 across and 40 .. 439 down.
    for (const QPoint& edge : {QPoint(220, 40), QPoint(60, 240), QPoint(379, 300), QPoint(300, 439)})
        QVERIFY2(
            near(shot.pixelColor(edge), QColor(255, 0, 0)),
            qPrintable(
                QStringLiteral("%1,%2: %3").arg(edge.x()).arg(edge.y()).arg(shot.pixelColor(edge).name())));
    for (const QPoint& outside : {QPoint(220, 38), QPoint(58, 240), QPoint(381, 300), QPoint(300, 441)})
        QVERIFY(!near(shot.pixelColor(outside), QColor(255, 0, 0)));
}

void TestDeskewWindow::unloadablePageHasNoPicture() {
    const QString path = m_files.filePath(QStringLiteral("broken.jpg"));
    {
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("\xFF\xD8 not really a JPEG");
    }
    imagemagick window(nullptr);
    QSignalSpy angles(&window, &imagemagick::mimagemagick);
    // A good page first: a failed load afterwards must not keep its size.
    window.setImage(QFile::encodeName(page(QStringLiteral("good.png"), markedPage())).constData());
    QVERIFY(settle(window));
    QCOMPARE(window.pictureSize(), QSize(320, 400));
    window.setImage(QFile::encodeName(path).constData());
    QVERIFY(settle(window));
    QCOMPARE(window.pictureSize(), QSize(0, 0));
    auto* frame = child<QLabel>(&window, "label");
    QVERIFY(!frame->text().isEmpty());
    QCOMPARE(frame->geometry(), QRect(20, 40, 400, 400));
    window.setrotate(0);
    window.show();
    child<QSlider>(&window, "horizontalSlider")->setValue(5);
    const QImage shot = window.grab().toImage();
    QVERIFY(!near(shot.pixelColor(220, 240), QColor(0, 0, 255)));
    QTest::mouseClick(child<QPushButton>(&window, "sure"), Qt::LeftButton);
    QCOMPARE(angles.count(), 1);
    QCOMPARE(angles.at(0).at(0).toInt(), 5);
    window.setImage(nullptr);
    QVERIFY(settle(window));
    QCOMPARE(window.pictureSize(), QSize(0, 0));
    window.setImage(QFile::encodeName(m_files.filePath(QStringLiteral("missing.png"))).constData());
    QVERIFY(settle(window));
    QCOMPARE(window.pictureSize(), QSize(0, 0));
    // A good page again clears the message.
    window.setImage(QFile::encodeName(page(QStringLiteral("good.png"), markedPage())).constData());
    QVERIFY(settle(window));
    QVERIFY(frame->text().isEmpty());
    QCOMPARE(frame->geometry(), QRect(60, 40, 320, 400));
}

void TestDeskewWindow::textsFitTheirWidgets_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("as built") << false;
    QTest::newRow("English") << true;
}

void TestDeskewWindow::textsFitTheirWidgets() {
    QFETCH(bool, english);
    QTranslator translator;
    if (english)
        QVERIFY(installEnglish(translator));
    imagemagick window(nullptr);
    // With the frame's message about a page that cannot be loaded.
    window.setImage(QFile::encodeName(m_files.filePath(QStringLiteral("missing.png"))).constData());
    QVERIFY(settle(window));
    window.show();
    const QStringList tooNarrow = textsTooNarrow(&window);
    QVERIFY2(tooNarrow.isEmpty(), qPrintable(tooNarrow.join('\n')));
    if (english) {
        QCOMPARE(window.windowTitle(), QStringLiteral("Deskew"));
        QCOMPARE(child<QPushButton>(&window, "sure")->text(), QStringLiteral("OK"));
        QCoreApplication::removeTranslator(&translator);
    }
}

void TestDeskewWindow::pageLoadsInTheWorkerAndOkWaitsForIt() {
    imagemagick window(nullptr);
    QSignalSpy angles(&window, &imagemagick::mimagemagick);
    QSignalSpy busy(&window, &imagemagick::busyChanged);
    QImage wide(1000, 500, QImage::Format_RGB888);
    wide.fill(Qt::white);
    const QString widePage = page(QStringLiteral("wide.png"), wide);
    const QString tallPage = page(QStringLiteral("tall.png"), markedPage());
    window.setImage(QFile::encodeName(widePage).constData());
    window.show();
    // Asked for, not yet shown (that takes the event loop): busy, and OK does nothing.
    auto* ok = child<QPushButton>(&window, "sure");
    QVERIFY(window.isBusy());
    QVERIFY(window.property("busy").toBool());
    QCOMPARE(window.cursor().shape(), Qt::BusyCursor);
    QVERIFY(!ok->isEnabled());
    QCOMPARE(window.pictureSize(), QSize(0, 0));
    QCOMPARE(child<QLabel>(&window, "label")->text(), QString());
    ok->click();
    QCOMPARE(angles.count(), 0);
    QVERIFY(window.isVisible());
    // The angle may be chosen meanwhile; a second page asked for is the one shown.
    window.setrotate(4);
    window.setImage(QFile::encodeName(tallPage).constData());
    QVERIFY(settle(window));
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    QCOMPARE(window.pictureSize(), QSize(320, 400));
    QCOMPARE(child<QLabel>(&window, "label")->geometry(), QRect(QPoint(60, 40), QSize(320, 400)));
    QVERIFY(ok->isEnabled());
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(angles.count(), 1);
    QCOMPARE(angles.at(0).at(0).toInt(), 4);
}

QTEST_MAIN(TestDeskewWindow)
#include "test_deskewwindow.moc"
