#include "GifWriter.h"
#include "MessageBoxAnswerer.h"

#include "mainwindow/CSplashScreen.h"
#include "scanning/WaitingDialog.h"
#include "scanning/scanDelay.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

class TestSmallDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countdownStartsTheNextBatch();
    void countdownCancelEndsTheChain();
    void countdownDismissedLikeCancel_data();
    void countdownDismissedLikeCancel();
    void countdownOfABatchEndingDuringTheHandOver();
    void countdownLabels_data();
    void countdownLabels();
    void countdownOnlyAfterAnUncancelledBatchWithDelayOn_data();
    void countdownOnlyAfterAnUncancelledBatchWithDelayOn();
    void busyBoxFollowsTheLastRequest();
    void splashShowsTheCurrentFrame();
    void splashOfAnUnreadableFileStaysEmpty();
    void gifFramesReadBackPixelForPixel();
};

namespace {

// Finds the label by object name, so the dialog has to keep the name label_remain for these tests
// to work.
QString remaining(scanDelay& dialog) {
    return dialog.findChild<QLabel*>(QStringLiteral("label_remain"))->text();
}

} // namespace

void TestSmallDialogs::countdownStartsTheNextBatch() {
    scanDelay dialog(nullptr);
    dialog.setDelayScanConfig(true, 1);
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QCOMPARE(bar->maximum(), 10);
    QCOMPARE(bar->value(), 10);
    QCOMPARE(remaining(dialog), QStringLiteral("1秒"));

    // The countdown is gone before the next scan command runs.
    bool openWhenFired = true;
    QSignalSpy fired(&dialog, &scanDelay::start_delayScan);
    connect(&dialog, &scanDelay::start_delayScan, this, [&] { openWhenFired = dialog.isVisible(); });
    QElapsedTimer clock;
    clock.start();
    dialog.startDelayTime(false);
    // Shown modal without a loop of its own: the call has returned, the countdown runs.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), &dialog);
    QVERIFY(dialog.timer()->isActive());
    QVERIFY(fired.wait(10000));
    QCOMPARE(fired.count(), 1);
    QVERIFY(!openWhenFired);
    QVERIFY(!dialog.isVisible());
    // 11 ticks of 100 ms.
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!dialog.timer()->isActive());
    QCOMPARE(remaining(dialog), QStringLiteral("0秒"));
    // The chain goes on while the setting stays on.
    QVERIFY(dialog.delayScanEnabled());
}

void TestSmallDialogs::countdownCancelEndsTheChain() {
    scanDelay dialog(nullptr);
    dialog.setDelayScanConfig(true, 3);
    QSignalSpy fired(&dialog, &scanDelay::start_delayScan);
    // 取消 at 2 s left.
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    connect(bar, &QProgressBar::valueChanged, &dialog, [&dialog](int value) {
        if (value == 20)
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    });
    dialog.startDelayTime(false);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
    QCOMPARE(bar->value(), 20);
    QCOMPARE(fired.count(), 0);
    // No tick is left to come, and the chain is off.
    QVERIFY(!dialog.timer()->isActive());
    QVERIFY(!dialog.delayScanEnabled());
    // Off until the next scan command configures it again.
    dialog.startDelayTime(false);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.timer()->isActive());
    QCOMPARE(fired.count(), 0);
}

void TestSmallDialogs::countdownDismissedLikeCancel_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window close button") << "close";
}

void TestSmallDialogs::countdownDismissedLikeCancel() {
    QFETCH(QString, how);
    scanDelay dialog(nullptr);
    dialog.setDelayScanConfig(true, 30);
    QSignalSpy fired(&dialog, &scanDelay::start_delayScan);
    dialog.startDelayTime(false);
    QVERIFY(dialog.isVisible() && dialog.timer()->isActive());
    if (how == QLatin1String("cancel")) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
        // What the window manager's close button sends.
        QCloseEvent close;
        QApplication::sendEvent(dialog.windowHandle(), &close);
    }
    QVERIFY(!dialog.isVisible());
    // No tick is left to come, and the next batch's end starts no countdown.
    QVERIFY(!dialog.timer()->isActive());
    QVERIFY(!dialog.delayScanEnabled());
    dialog.startDelayTime(false);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.timer()->isActive());
    QCOMPARE(fired.count(), 0);
    // The next scan command switches it on again.
    dialog.setDelayScanConfig(true, 30);
    QVERIFY(dialog.delayScanEnabled());
}

// The end of the next batch can arrive while the hand-over is still on the stack (a batch of one sheet
// ends inside the loops of its own progress dialog). Its countdown is shown like any other, and Cancel
// stops it.
void TestSmallDialogs::countdownOfABatchEndingDuringTheHandOver() {
    scanDelay dialog(nullptr);
    dialog.setDelayScanConfig(true, 1);
    int fired = 0;
    bool shownDuringTheHandOver = false;
    bool countingDuringTheHandOver = false;
    connect(&dialog, &scanDelay::start_delayScan, &dialog, [&] {
        if (++fired > 1)
            return;
        // What the scan command does, then the end of the batch it started.
        dialog.setDelayScanConfig(true, 30);
        dialog.startDelayTime(false);
        shownDuringTheHandOver = dialog.isVisible();
        countingDuringTheHandOver = dialog.timer()->isActive();
    });
    dialog.startDelayTime(false);
    QTRY_VERIFY_WITH_TIMEOUT(fired == 1, 10000);
    QVERIFY(countingDuringTheHandOver);
    QVERIFY(shownDuringTheHandOver);
    QVERIFY(dialog.isVisible());
    QCOMPARE(QApplication::activeModalWidget(), &dialog);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.timer()->isActive());
    QCOMPARE(fired, 1);
}

void TestSmallDialogs::countdownLabels_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QStringList>("labels"); // after each tick, until the one that fires
    // The first tick still shows the full number and the next nine show one less. This matches
    // whole-number division of the tenths left before each tick: 30 / 10 is 3, while 29 down to 21
    // give 2.
    QStringList three{"3秒"};
    for (int tick = 2; tick <= 10; ++tick)
        three << "2秒";
    QTest::newRow("3 s, the first second") << 3 << three;
    // By the same count, 10 / 10 is 1 and 9 down to 1 give 0, so the label reads zero for nine
    // ticks before the signal.
    QStringList one{"1秒"};
    for (int tick = 2; tick <= 10; ++tick)
        one << "0秒";
    QTest::newRow("1 s, to the end") << 1 << one;
}

void TestSmallDialogs::countdownLabels() {
    QFETCH(int, seconds);
    QFETCH(QStringList, labels);
    scanDelay dialog(nullptr);
    dialog.setDelayScanConfig(true, seconds);
    QCOMPARE(remaining(dialog), QStringLiteral("%1秒").arg(seconds));
    QSignalSpy fired(&dialog, &scanDelay::start_delayScan);
    // The ticks one by one, as the 100 ms timer gives them.
    QStringList seen;
    // Calls the tick handler directly. The test runs no event loop of its own, so real timer ticks
    // cannot slip in between.
    for (int tick = 1; tick <= labels.size(); ++tick) {
        dialog.timerDone();
        seen << remaining(dialog);
    }
    QCOMPARE(seen, labels);
    QCOMPARE(fired.count(), 0);
    // Only the 1 s row has used up its tenths after ten ticks; the 3 s row still has 20 left.
    if (seconds == 1) {
        // The eleventh tick (1.1 s) starts the next batch.
        dialog.timerDone();
        QCOMPARE(fired.count(), 1);
    }
}

void TestSmallDialogs::countdownOnlyAfterAnUncancelledBatchWithDelayOn_data() {
    QTest::addColumn<bool>("delayOn");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("delay off") << false << false;
    QTest::newRow("delay off, cancelled") << false << true;
    // The fourth combination, delay on and not cancelled, does count down and is covered by
    // countdownStartsTheNextBatch.
    QTest::newRow("delay on, cancelled") << true << true;
}

void TestSmallDialogs::countdownOnlyAfterAnUncancelledBatchWithDelayOn() {
    QFETCH(bool, delayOn);
    QFETCH(bool, cancelled);
    scanDelay dialog(nullptr);
    dialog.setDelayScanConfig(delayOn, 1);
    QSignalSpy fired(&dialog, &scanDelay::start_delayScan);
    dialog.startDelayTime(cancelled);
    // Nothing counts down, so nothing can fire.
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.timer()->isActive());
    QCOMPARE(fired.count(), 0);
}

void TestSmallDialogs::busyBoxFollowsTheLastRequest() {
    WaitingDialog box(nullptr);
    QCOMPARE(box.windowTitle(), QStringLiteral("正在操作..."));
    QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(box.windowModality(), Qt::ApplicationModal);
    // Two shows followed by one hide must leave the box hidden: requests are not counted, the last
    // one wins. The calls also return at once although the box is modal.
    box.mshow(true);
    box.mshow(true);
    QVERIFY(box.isVisible());
    box.mshow(false);
    QVERIFY(!box.isVisible());
}

void TestSmallDialogs::splashShowsTheCurrentFrame() {
    CSplashScreen splash(QStringLiteral(":/dorvane/picture/dorvane/loading.gif"));
    QMovie* movie = splash.movie();
    QVERIFY(movie);
    QCOMPARE(splash.timer()->interval(), 100);
    QVERIFY(splash.timer()->isActive());
    QVERIFY(movie->isValid());
    QCOMPARE(movie->state(), QMovie::Running);
    QVERIFY(movie->frameCount() >= 2);
    // After a tick the splash shows exactly the movie's frame of that moment. The splash's own slot runs
    // before the spy's, so when the spy has the tick the splash has shown the frame.
    movie->setPaused(true);
    QSignalSpy ticks(splash.timer(), &QTimer::timeout);
    QVERIFY(ticks.wait(5000));
    const QImage shown = splash.pixmap().toImage();
    QCOMPARE(shown.size(), QSize(96, 96));
    QCOMPARE(shown, movie->currentPixmap().toImage());
    // A new frame of the movie reaches the splash at the next tick of its timer, not when the movie moves.
    QVERIFY(movie->jumpToNextFrame()); // wraps round after the last frame
    const QImage next = movie->currentPixmap().toImage();
    QVERIFY(next != shown);
    QCOMPARE(splash.pixmap().toImage(), shown);
    QVERIFY(ticks.wait(5000));
    QCOMPARE(splash.pixmap().toImage(), next);
}

void TestSmallDialogs::splashOfAnUnreadableFileStaysEmpty() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.gif"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("GIF89a but nothing after it");
    file.close();
    // Several ticks later, each having set the splash to the movie's (empty) frame.
    const auto staysEmpty = [](CSplashScreen& splash) {
        QSignalSpy ticks(splash.timer(), &QTimer::timeout);
        while (ticks.count() < 3)
            if (!ticks.wait(5000))
                return false;
        return splash.pixmap().isNull();
    };
    CSplashScreen splash(path);
    QVERIFY(staysEmpty(splash));
    CSplashScreen missing(dir.filePath(QStringLiteral("missing.gif")));
    QVERIFY(staysEmpty(missing));
}

void TestSmallDialogs::gifFramesReadBackPixelForPixel() {
    // A palette of 128 distinct colours, and frames of random indices: large enough that the encoder
    // starts many fresh code tables, and odd-sized so rows do not line up with them.
    QList<QRgb> palette;
    // 37 is odd, so i * 37 modulo 256 never repeats within the 128 entries, and red alone keeps
    // the colours distinct. Entry 7, for example, is (3, 125, 122). Two equal entries would hide a
    // mixed-up index.
    for (int i = 0; i < GifWriter::PaletteSize; ++i)
        palette << qRgb((i * 37) % 256, (i * 91) % 256, (i * 53 + 7) % 256);
    const int width = 61, height = 37, frames = 3;
    GifWriter writer(width, height, palette);
    QList<QImage> drawn;
    // The fixed seed draws the same frames on every run, so a reported pixel can be found again.
    QRandomGenerator random(12345);
    for (int f = 0; f < frames; ++f) {
        QImage frame(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                frame.setPixel(x, y, palette[random.bounded(GifWriter::PaletteSize)]);
        }
        drawn << frame;
        writer.addFrame(frame, 10);
    }
    QByteArray bytes = writer.finish();
    // The buffer reads from bytes without owning it, so bytes must stay alive and unchanged while
    // the reader is in use. The reader opens the buffer itself.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "gif");
    QVERIFY(reader.canRead());
    QCOMPARE(reader.imageCount(), frames);
    for (int f = 0; f < frames; ++f) {
        // Each read() moves on to the next frame, so the order has to match the one written. A
        // failed read stays null through the conversion and is caught below. Converting to RGB32
        // gives both sides the same opaque alpha, which the pixel comparison includes.
        const QImage read = reader.read().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(read.size(), QSize(width, height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (read.pixel(x, y) != drawn[f].pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("frame %1 differs at %2,%3").arg(f).arg(x).arg(y)));
            }
        }
    }
}

QTEST_MAIN(TestSmallDialogs)
#include "test_smalldialogs.moc"
